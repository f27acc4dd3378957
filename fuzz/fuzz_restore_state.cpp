// Restores hostile saved states into one open unit, kept from run to run,
// plays the program the state selects, and upgrades hostile old program
// records. Any crash, sanitizer report, inconsistent selection, program that
// needs a second repair or non-finite output is a finding.
//
// Input: byte 0 chooses the case; the rest is a list of patches, 6 bytes
// each (a 32-bit little-endian offset and a 16-bit value), written over a
// sound bank. The seeds in fuzz/corpus/restore_state hold the known hostile
// values (fuzz/make_restore_seeds.py writes them).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "aubase/AudioUnitAPI.h"
#include "audiounit/EffectBaseAU.h"
#include "model/Program120.h"
#include "model/Repair.h"
#include "support/UnitRender.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace {

constexpr int kBlock = 64;

struct Fixture {
    AudioUnit unit = nullptr;
    LumraSorak* engine = nullptr;
    CFMutableDictionaryRef state = nullptr;  // the unit's own entries; the bank is set per run
    CFStringRef bankKey = nullptr;
    // A sound bank of the current layout and one of the previous layout
    // (zero), each a CFData made once and patched in place for a run: a new
    // 3 MB value per run would cost more than the restore itself.
    CFMutableDataRef bankData = nullptr;
    CFMutableDataRef oldBankData = nullptr;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    double sampleTime = 0;

    Fixture()
    {
        if (OpenComponentInstance(EffectBaseAUEntry, &unit) != noErr)
            __builtin_trap();
        UInt32 size = sizeof(engine);
        AudioUnitGetProperty(unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &engine, &size);
        AudioUnitInitialize(unit);
        CFPropertyListRef saved = nullptr;
        size = sizeof(saved);
        AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, &size);
        state = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        static const char* const kKeys[] = {"version", "type", "subtype", "manufacturer", "data", "name"};
        for (const char* k : kKeys) {
            CFStringRef key = CFStringCreateWithCString(nullptr, k, kCFStringEncodingASCII);
            if (const void* v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(saved), key))
                CFDictionarySetValue(state, key, v);
            CFRelease(key);
        }
        CFRelease(saved);
        bankKey = CFStringCreateWithCString(nullptr, kBankStateKey, kCFStringEncodingASCII);
        bankData = CFDataCreateMutable(nullptr, 0);
        CFDataAppendBytes(bankData, reinterpret_cast<const UInt8*>(&engine->programData), sizeof(ProgramData));
        oldBankData = CFDataCreateMutable(nullptr, 0);
        const std::vector<UInt8> zero(sizeof(ProgramData120), 0);
        CFDataAppendBytes(oldBankData, zero.data(), static_cast<CFIndex>(zero.size()));
    }

    // The bytes of a value this harness made mutable.
    static uint8_t* Bytes(CFMutableDataRef data) { return const_cast<UInt8*>(CFDataGetBytePtr(data)); }
    static size_t Size(CFMutableDataRef data) { return static_cast<size_t>(CFDataGetLength(data)); }

    bool Render()
    {
        if (unit_test::RenderBlock(unit, left.data(), right.data(), kBlock, sampleTime) != noErr)
            return false;
        for (int i = 0; i < kBlock; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                return false;
        return true;
    }
};

Fixture& TheFixture()
{
    static Fixture* f = new Fixture();  // one unit for the whole run
    return *f;
}

// Writes the patches over bytes[base, base + span) and records what they
// replaced, so the bank can be put back after the run.
struct Patches {
    struct Undo {
        size_t at;
        uint8_t was[2];
    };
    std::vector<Undo> undo;

    void Apply(uint8_t* bytes, size_t base, size_t span, const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i + 6 <= size; i += 6) {
            uint32_t offset;
            std::memcpy(&offset, data + i, 4);
            const size_t at = base + offset % (span - 1);
            Undo u{at, {bytes[at], bytes[at + 1]}};
            undo.push_back(u);
            std::memcpy(&bytes[at], data + i + 4, 2);
        }
    }
    void Revert(uint8_t* bytes)
    {
        for (auto u = undo.rbegin(); u != undo.rend(); ++u)
            std::memcpy(&bytes[u->at], u->was, 2);
        undo.clear();
    }
};

void Restore(Fixture& f, CFDataRef bank)
{
    CFDictionarySetValue(f.state, f.bankKey, bank);
    CFPropertyListRef list = f.state;
    const OSStatus status =
        AudioUnitSetProperty(f.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &list, sizeof(list));
    LumraSorak& e = *f.engine;
    if (status != noErr || e.currentProgram < 0 || e.currentProgram >= kNumPrograms ||
        e.pCurrentProgram != &e.programData.programs[e.currentProgram])
        __builtin_trap();
    // The program that plays was repaired and selected: nothing left to mend.
    if (RepairProgram(*e.pCurrentProgram) != 0)
        __builtin_trap();
}

// A few notes of the selected program, with the controllers moved.
void Play(Fixture& f)
{
    static const uint8_t kNotes[] = {24, 60, 100};
    for (uint8_t n : kNotes)
        MusicDeviceMIDIEvent(f.unit, 0x90, n, 100, 0);
    MusicDeviceMIDIEvent(f.unit, 0xE0, 0x7F, 0x7F, 0);
    MusicDeviceMIDIEvent(f.unit, 0xB0, 1, 127, 0);
    MusicDeviceMIDIEvent(f.unit, 0xB0, 2, 64, 0);
    bool finite = f.Render();
    for (uint8_t n : kNotes)
        MusicDeviceMIDIEvent(f.unit, 0x80, n, 0, 0);
    finite = f.Render() && finite;
    MusicDeviceMIDIEvent(f.unit, 0xB0, 123, 0, 0);
    if (!finite)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Fixture& f = TheFixture();
    Patches patches;
    switch (data[0] % 4) {
    case 0: {  // the saved program of a current-layout bank, which is selected and played
        uint8_t* bytes = Fixture::Bytes(f.bankData);
        int16_t saved;
        std::memcpy(&saved, bytes + offsetof(ProgramData, savedProgram), sizeof(saved));
        const size_t base = offsetof(ProgramData, programs) + sizeof(Program) * static_cast<size_t>(saved & 0xFF);
        patches.Apply(bytes, base, sizeof(Program), data + 1, size - 1);
        Restore(f, f.bankData);
        Play(f);
        patches.Revert(bytes);
        break;
    }
    case 1: {  // anywhere in a current-layout bank, the header included
        uint8_t* bytes = Fixture::Bytes(f.bankData);
        patches.Apply(bytes, 0, Fixture::Size(f.bankData), data + 1, size - 1);
        Restore(f, f.bankData);
        Play(f);
        patches.Revert(bytes);
        break;
    }
    case 2: {  // a bank of the previous layout
        uint8_t* bytes = Fixture::Bytes(f.oldBankData);
        patches.Apply(bytes, 0, Fixture::Size(f.oldBankData), data + 1, size - 1);
        Restore(f, f.oldBankData);
        Play(f);
        patches.Revert(bytes);
        break;
    }
    default: {  // one old record, upgraded and repaired
        auto old = std::make_unique<unsigned char[]>(sizeof(Program120));
        std::memset(old.get(), 0, sizeof(Program120));
        std::memcpy(old.get(), data + 1, std::min(size - 1, sizeof(Program120)));
        auto program = std::make_unique<Program>();
        program->Set(nullptr, 0);
        program->Upgrade(reinterpret_cast<const Program120*>(old.get()));
        RepairProgram(*program);
        if (RepairProgram(*program) != 0)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
