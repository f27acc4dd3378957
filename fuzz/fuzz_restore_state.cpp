// Restores hostile saved states into one open unit while another thread
// renders, and upgrades hostile old program records. Any crash, sanitizer
// report, inconsistent selection or non-finite output is a finding.
//
// Input: byte 0 chooses the case; the rest is a list of patches, 6 bytes
// each (a 32-bit offset and a 16-bit value), written over a sound bank.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audiounit/AudioUnitAPI.h"
#include "audiounit/EffectBaseAU.h"
#include "model/Program120.h"
#include "model/Repair.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace {

struct Fixture {
    AudioUnit unit = nullptr;
    LumraSorak* engine = nullptr;
    CFPropertyListRef baseline = nullptr;
    std::vector<uint8_t> bank;
    std::atomic<bool> renderedNonFinite{false};
    std::thread audio;

    Fixture()
    {
        if (OpenComponentInstance(EffectBaseAUEntry, &unit) != noErr)
            __builtin_trap();
        UInt32 size = sizeof(engine);
        AudioUnitGetProperty(unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &engine, &size);
        AudioUnitInitialize(unit);
        size = sizeof(baseline);
        AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &baseline, &size);
        const auto* b = reinterpret_cast<const uint8_t*>(&engine->programData);
        bank.assign(b, b + sizeof(ProgramData));
        // Rendering goes on throughout, as in a host; it also lets every
        // program change find its stop quickly.
        audio = std::thread([this] {
            std::vector<float> l(128), r(128);
            double time = 0;
            for (unsigned n = 0;; ++n) {
                if (n % 16 == 0)
                    MusicDeviceMIDIEvent(unit, 0x90, 36 + n % 60, 100, 0);
                AudioBufferList list{};
                list.mNumberBuffers = 2;
                list.mBuffers[0] = {1, 128 * 4, l.data()};
                list.mBuffers[1] = {1, 128 * 4, r.data()};
                AudioTimeStamp ts{time, 0, kAudioTimeStampSampleTimeValid, 0};
                time += 128;
                AudioUnitRenderActionFlags flags = 0;
                AudioUnitRender(unit, &flags, &ts, 0, 128, &list);
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite(l[i]) || !std::isfinite(r[i]))
                        renderedNonFinite = true;
            }
        });
        audio.detach();
    }
};

Fixture& TheFixture()
{
    static Fixture* f = new Fixture();  // lives for the process: the render thread uses it
    return *f;
}

void Patch(std::vector<uint8_t>& bytes, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 6 <= size; i += 6) {
        uint32_t offset;
        std::memcpy(&offset, data + i, 4);
        const size_t at = offset % (bytes.size() - 1);
        std::memcpy(&bytes[at], data + i + 4, 2);
    }
}

void RestoreBank(Fixture& f, const std::vector<uint8_t>& bytes)
{
    CFDictionaryRef base = static_cast<CFDictionaryRef>(f.baseline);
    CFMutableDictionaryRef state =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    static const char* const kKeys[] = {"version", "type", "subtype", "manufacturer", "data", "name"};
    for (const char* k : kKeys) {
        CFStringRef key = CFStringCreateWithCString(nullptr, k, kCFStringEncodingASCII);
        if (const void* v = CFDictionaryGetValue(base, key))
            CFDictionarySetValue(state, key, v);
        CFRelease(key);
    }
    CFStringRef key = CFStringCreateWithCString(nullptr, kBankStateKey, kCFStringEncodingASCII);
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFDictionarySetValue(state, key, data);
    CFPropertyListRef list = state;
    const OSStatus status =
        AudioUnitSetProperty(f.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &list, sizeof(list));
    CFRelease(data);
    CFRelease(key);
    CFRelease(state);
    LumraSorak& e = *f.engine;
    if (status != noErr || e.currentProgram < 0 || e.currentProgram >= kNumPrograms ||
        e.pCurrentProgram != &e.programData.programs[e.currentProgram])
        __builtin_trap();
    for (Program& p : e.programData.programs)
        if (RepairProgram(p) != 0)  // a restored bank is already sound
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Fixture& f = TheFixture();
    switch (data[0] % 3) {
    case 0: {  // a patched bank of the current layout
        std::vector<uint8_t> bytes = f.bank;
        Patch(bytes, data + 1, size - 1);
        RestoreBank(f, bytes);
        break;
    }
    case 1: {  // a patched bank of the previous layout
        std::vector<uint8_t> bytes(sizeof(ProgramData120), 0);
        Patch(bytes, data + 1, size - 1);
        RestoreBank(f, bytes);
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
    if (f.renderedNonFinite.load())
        __builtin_trap();
    return 0;
}
