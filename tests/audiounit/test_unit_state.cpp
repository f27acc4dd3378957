#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "UnitHarness.h"
#include "model/Program120.h"

namespace unit_test {
namespace {

using UnitState = UnitFixture;

CFStringRef BankKey()
{
    return CFStringCreateWithCString(nullptr, kBankStateKey, kCFStringEncodingASCII);
}

// The unit's saved state as the host takes it.
CFPropertyListRef SaveState(AudioUnit unit)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof(state);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    return state;
}

OSStatus RestoreState(AudioUnit unit, CFPropertyListRef state)
{
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                sizeof(state));
}

// A copy of a saved state with the bank entry replaced (null: removed).
CFMutableDictionaryRef WithBank(CFPropertyListRef state, CFTypeRef bank)
{
    CFDictionaryRef dict = static_cast<CFDictionaryRef>(state);
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    static const char* const kKeys[] = {"version", "type", "subtype", "manufacturer", "data", "name"};
    for (const char* k : kKeys) {
        CFStringRef key = CFStringCreateWithCString(nullptr, k, kCFStringEncodingASCII);
        if (const void* v = CFDictionaryGetValue(dict, key))
            CFDictionarySetValue(copy, key, v);
        CFRelease(key);
    }
    if (bank) {
        CFStringRef key = BankKey();
        CFDictionarySetValue(copy, key, bank);
        CFRelease(key);
    }
    return copy;
}

std::vector<uint8_t> BankBytes(const LumraSorak& e)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&e.programData);
    return std::vector<uint8_t>(b, b + sizeof(ProgramData));
}

TEST_F(UnitState, SaveEditRestoreGivesTheBankBack)
{
    Initialize();
    uint32_t select = 7;
    ASSERT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4), noErr);
    ASSERT_EQ(Set(23, 0.3125f), noErr);
    CFPropertyListRef state = SaveState(unit);
    ASSERT_NE(state, nullptr);
    const std::vector<uint8_t> saved = BankBytes(*engine);
    EXPECT_EQ(engine->programData.savedProgram, 7);

    char name3[32];
    engine->programData.programs[3].GetName(name3, sizeof(name3));
    // Edit: other program, other values, a renamed program.
    select = 12;
    AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4);
    Set(23, 0.9f);
    Set(71, 0.1f);
    engine->programData.programs[3].SetName("Changed");

    ASSERT_EQ(RestoreState(unit, state), noErr);
    EXPECT_EQ(engine->currentProgram, 7);
    EXPECT_EQ(Get(23), 0.3125f);
    EXPECT_EQ(Stored(23), 0.3125f);  // the host's store follows the selection
    // Byte for byte, but for what a selection recomputes (derived values and
    // playing state of the selected program).
    const std::vector<uint8_t> now = BankBytes(*engine);
    const size_t selected = offsetof(ProgramData, programs) + 7 * sizeof(Program);
    EXPECT_EQ(std::memcmp(now.data(), saved.data(), selected), 0);
    EXPECT_EQ(std::memcmp(now.data() + selected + sizeof(Program), saved.data() + selected + sizeof(Program),
                          now.size() - selected - sizeof(Program)),
              0);
    EXPECT_STREQ(engine->programData.programs[3].name, name3);
    CFRelease(state);
}

TEST_F(UnitState, RefusedStatesLeaveTheBankAlone)
{
    Initialize();
    CFPropertyListRef state = SaveState(unit);
    const std::vector<uint8_t> before = BankBytes(*engine);

    std::vector<uint8_t> shortBank(sizeof(ProgramData) - 1, 0);
    CFDataRef shortData = CFDataCreate(nullptr, shortBank.data(), static_cast<CFIndex>(shortBank.size()));
    CFStringRef notData = CFStringCreateWithCString(nullptr, "bank", kCFStringEncodingASCII);
    struct Case {
        const char* what;
        CFTypeRef bank;
    };
    const Case cases[] = {{"missing key", nullptr}, {"one byte short", shortData}, {"not data", notData}};
    for (const auto& c : cases) {
        CFMutableDictionaryRef bad = WithBank(state, c.bank);
        EXPECT_EQ(RestoreState(unit, bad), kAudioUnitErr_InvalidPropertyValue) << c.what;
        EXPECT_EQ(BankBytes(*engine), before) << c.what;
        CFRelease(bad);
    }
    CFRelease(shortData);
    CFRelease(notData);
    CFRelease(state);
}

TEST_F(UnitState, RestoredRawSelectorsAreNormalised)
{
    Initialize();
    engine->programData.programs[5].parGlobalCategory = 3.0f;
    engine->currentProgram = 5;
    CFPropertyListRef state = SaveState(unit);
    ASSERT_EQ(RestoreState(unit, state), noErr);
    EXPECT_EQ(engine->programData.programs[5].parGlobalCategory, 0.3888889f);
    CFRelease(state);
}

TEST_F(UnitState, HostileBankIsRepairedAndPlays)
{
    Initialize();
    CFPropertyListRef state = SaveState(unit);
    std::vector<uint8_t> bank = BankBytes(*engine);
    uint32_t seed = 5;
    for (size_t i = 4; i < bank.size(); i += 3) {
        seed = seed * 1664525u + 1013904223u;
        bank[i] = static_cast<uint8_t>(seed >> 24);
    }
    const int16_t saved = 300;  // out of range: a program is still selected
    std::memcpy(&bank[2], &saved, 2);
    CFDataRef data = CFDataCreate(nullptr, bank.data(), static_cast<CFIndex>(bank.size()));
    CFMutableDictionaryRef hostile = WithBank(state, data);
    ASSERT_EQ(RestoreState(unit, hostile), noErr);
    EXPECT_GE(engine->currentProgram, 0);
    EXPECT_LT(engine->currentProgram, kNumPrograms);
    EXPECT_EQ(engine->pCurrentProgram, &engine->programData.programs[engine->currentProgram]);
    for (int n = 40; n < 88; n += 3)
        Midi(0x90, n, 100);
    for (int b = 0; b < 40; ++b) {
        ASSERT_EQ(Render(512), noErr);
        for (float x : left)
            ASSERT_TRUE(std::isfinite(x));
    }
    CFRelease(hostile);
    CFRelease(data);
    CFRelease(state);
}

TEST_F(UnitState, OldLayoutBankIsUpgraded)
{
    Initialize();
    CFPropertyListRef state = SaveState(unit);
    auto old = std::make_unique<ProgramData120>();
    std::memset(static_cast<void*>(old.get()), 0, sizeof(ProgramData120));
    old->savedProgram = 5;
    for (int i = 0; i < 128; ++i) {
        Program120& p = old->programs[i];
        p.programPar[10] = 0.25f + i / 1024.0f;  // volume
        p.parGlobalCategory = 2.0f;
        Instrument120& inst = p.insts[0];
        inst.pWaveform.numPoints = 2;
        inst.pWaveform.points[0] = {0.0f, 0, 0, 0, 0.5f, 0, 0};
        inst.pWaveform.points[1] = {0.5f, 0, 0, 0, -0.5f, 0, 0};
        inst.par[48] = 1.0f;  // parInstOnOff
        inst.par[0] = 0.0f;
    }
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(old.get()), sizeof(ProgramData120));
    CFMutableDictionaryRef restored = WithBank(state, data);
    const float untouched = engine->programData.programs[200].parGlobalVolume;
    ASSERT_EQ(RestoreState(unit, restored), noErr);
    EXPECT_EQ(engine->currentProgram, 5);
    for (int i = 0; i < 128; i += 31) {
        EXPECT_EQ(engine->programData.programs[i].parGlobalVolume, 0.25f + i / 1024.0f) << i;
        EXPECT_EQ(engine->programData.programs[i].insts[0].pWaveform.numPoints, 2) << i;
        EXPECT_FLOAT_EQ(engine->programData.programs[i].parGlobalCategory, 0.2777778f) << i;
    }
    EXPECT_EQ(engine->programData.programs[200].parGlobalVolume, untouched);
    CFRelease(restored);
    CFRelease(data);
    CFRelease(state);
}

TEST_F(UnitState, FactoryPresets)
{
    Initialize();
    CFArrayRef presets = nullptr;
    UInt32 size = sizeof(presets);
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets,
                                   &size),
              noErr);
    ASSERT_EQ(CFArrayGetCount(presets), kNumPrograms);
    const auto* p2 = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, 2));
    EXPECT_EQ(p2->presetNumber, 2);
    CFRelease(presets);
    EXPECT_EQ(au->GetPresets(nullptr), noErr);

    for (SInt32 bad : {256, -1}) {
        AUPreset preset{bad, nullptr};
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                       sizeof(preset)),
                  kAudioUnitErr_InvalidPropertyValue);
    }
    CFStringRef name = CFStringCreateWithCString(nullptr, "Host Name", kCFStringEncodingASCII);
    AUPreset choice{3, name};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &choice,
                                   sizeof(choice)),
              noErr);
    EXPECT_EQ(engine->currentProgram, 3);
    EXPECT_EQ(au->presets[3].presetName, name);
    CFRelease(name);
}

}  // namespace
}  // namespace unit_test
