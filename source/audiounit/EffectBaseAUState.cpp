// The unit's saved state (the whole bank beside the base's parameter record)
// and its factory presets.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "audiounit/EffectBaseAU.h"
#include "engine/RateBuffers.h"
#include "model/Program120.h"
#include "model/Repair.h"

namespace {

constexpr CFIndex kBankBytes = sizeof(ProgramData);
constexpr CFIndex kOldBankBytes = sizeof(ProgramData120);

}  // namespace

OSStatus EffectBaseAU::SaveState(CFPropertyListRef* outData)
{
    const LumraSorak::ControlLock turn(*engine);
    // The store takes a change as it is made: what others queued is made
    // before the base class saves the store.
    engine->SyncBeforeSave();
    const OSStatus status = MusicDeviceBase::SaveState(outData);
    if (status != noErr)
        return status;
    if (!outData || !*outData || CFGetTypeID(*outData) != CFDictionaryGetTypeID())
        return kAudioUnitErr_Generic;
    // The state goes out with its bank or not at all: a host given one
    // without it would store a state that cannot be loaded, and lose the bank.
    CFHolder state(*outData);
    *outData = nullptr;
    engine->programData.savedProgram = static_cast<int16_t>(engine->currentProgram);
    // Raw storage: the copy overwrites every byte.
    auto bank = std::make_unique_for_overwrite<UInt8[]>(kBankBytes);
    engine->CopyBank(reinterpret_cast<ProgramData*>(bank.get()));
    // The current program's playing state is saved as a load starts it: a
    // state loaded and saved again is the same.
    for (Instrument& inst : reinterpret_cast<ProgramData*>(bank.get())->programs[engine->currentProgram].insts)
        LumraSorak::StartAtRest(inst);
    const CFHolder data(CFDataCreate(kCFAllocatorDefault, bank.get(), kBankBytes));
    const CFHolder key(CFStringCreateWithCString(kCFAllocatorDefault, kBankStateKey, kCFStringEncodingASCII));
    if (!data || !key)
        return memFullErr;
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(state.get())), key.get(), data.get());
    *outData = state.release();
    return noErr;
}

OSStatus EffectBaseAU::RestoreState(CFPropertyListRef state)
{
    const LumraSorak::ControlLock turn(*engine);
    // The bank is checked before the base class stores the parameter
    // record, so that a refused state changes nothing.
    if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, kBankStateKey, kCFStringEncodingASCII);
    if (!key)
        return memFullErr;
    const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), key);
    CFRelease(key);
    if (!value || CFGetTypeID(value) != CFDataGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    auto bank = static_cast<CFDataRef>(value);
    const CFIndex size = CFDataGetLength(bank);
    if ((size != kBankBytes && size != kOldBankBytes) || !CFDataGetBytePtr(bank))
        return kAudioUnitErr_InvalidPropertyValue;
    const OSStatus status = MusicDeviceBase::RestoreState(state);
    if (status != noErr)
        return status;
    return RestoreBank(bank);
}

OSStatus EffectBaseAU::RestoreBank(CFDataRef bank)
{
    const CFIndex size = CFDataGetLength(bank);
    const UInt8* bytes = CFDataGetBytePtr(bank);
    if ((size != kBankBytes && size != kOldBankBytes) || !bytes)
        return kAudioUnitErr_InvalidPropertyValue;

    // What the selection below needs for the unit's rate is made before the
    // bank changes, so that it allocates nothing and a failure leaves the
    // unit as it was.
    RateBuffers made = engine->MakeRateBuffers(OutputRate());
    // The bank is replaced with rendering held; every program that came from
    // outside is checked and repaired before anything plays it.
    LumraSorak::StopHold stop(*engine);
    engine->TakeRateBuffers(made);
    ProgramData& data = engine->programData;
    int16_t saved = 0;
    if (size == kBankBytes) {
        std::memcpy(static_cast<void*>(&data), bytes, offsetof(ProgramData, programs));
        saved = data.savedProgram;
        // Only records that differ from the ones held are copied, and only
        // those need a check (a host restores what it saved, mostly
        // unchanged). Raw selector indices are divided down before the
        // repair would clamp them to their last member.
        const UInt8* records = bytes + offsetof(ProgramData, programs);
        for (int i = 0; i < kNumPrograms; ++i) {
            Program& p = data.programs[i];
            const UInt8* record = records + sizeof(Program) * static_cast<size_t>(i);
            const bool same = std::memcmp(&p, record, sizeof(Program)) == 0;
            if (!same)
                std::memcpy(static_cast<void*>(&p), record, sizeof(Program));
            // A selector at 1.0 is what the setter stored: the state keeps it.
            if (i == saved)
                SetRange1Params(i, LumraSorak::SelectorOne::kFraction);
            if (!same || i == saved)
                RepairProgram(p);
        }
    } else {
        std::memcpy(&saved, bytes + offsetof(ProgramData120, savedProgram), sizeof(saved));
        data.savedProgram = saved;
        // Each record is copied out to be read in place (the file packs them).
        alignas(Program120) unsigned char old[sizeof(Program120)];
        for (int i = 0; i < 128; ++i) {
            std::memcpy(old, bytes + offsetof(ProgramData120, programs) + i * sizeof(Program120),
                        sizeof(Program120));
            Program& p = data.programs[i];
            p.Upgrade(reinterpret_cast<const Program120*>(old));
            SetRange1Params(i, LumraSorak::SelectorOne::kRawIndex);
            RepairProgram(p);
        }
    }
    // The current program may have moved under the voices: point them at the
    // bank again before rendering resumes.
    const int select = saved >= 0 && saved < kNumPrograms ? saved : std::clamp(engine->currentProgram, 0, 255);
    engine->setProgram(select);
    stop.Release();
    setProgram(select);
    return noErr;
}

OSStatus EffectBaseAU::GetPresets(CFArrayRef* outData) const
{
    if (!outData)
        return noErr;
    // Made with room for every preset, so the appends take no memory.
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, kNumPrograms, nullptr);
    if (!array)
        return memFullErr;
    for (const AUPreset& p : presets)
        CFArrayAppendValue(array, &p);
    *outData = array;
    return noErr;
}

OSStatus EffectBaseAU::NewFactoryPresetSet(const AUPreset& preset)
{
    const LumraSorak::ControlLock turn(*engine);
    const SInt32 n = preset.presetNumber;
    if (n < 0 || n >= kNumPrograms)
        return kAudioUnitErr_InvalidPropertyValue;
    if (preset.presetName) {
        CFRetain(preset.presetName);
        if (presets[n].presetName)
            CFRelease(presets[n].presetName);
        presets[n].presetName = preset.presetName;
    }
    setProgram(n);
    return noErr;
}
