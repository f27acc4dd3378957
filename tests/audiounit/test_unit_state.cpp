/*
 * Checks that an audio unit's saved state carries its whole program bank out and back. The tests
 * save through the class-info property, change the engine or the saved dictionary, restore, then
 * compare the engine's memory, the parameter values and the rendered audio. Some dictionaries are
 * rebuilt with a replaced bank entry: missing, of the wrong length or type, filled with extreme or
 * scrambled values, or in an older layout. The last two tests cover presets, including one thread
 * naming them while another reads. Property lists and strings are reference counted, and the tests
 * release what they create or receive.
 */
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <thread>
#include <vector>

#include "UnitHarness.h"
#include "support/Watchdog.h"
#include "model/Program120.h"

namespace unit_test {
namespace {

using UnitState = UnitFixture;

// Creates a new string on each call, so the caller must release it. A dictionary lookup needs the
// key only for the call itself, which is why callers release it straight afterwards.
CFStringRef BankKey()
{
    return CFStringCreateWithCString(nullptr, kBankStateKey, kCFStringEncodingASCII);
}

// The unit's saved state as the host takes it.
CFPropertyListRef SaveState(AudioUnit unit)
{
    CFPropertyListRef state = nullptr;
    // The size goes in as the room available, which is one reference and not the size of the
    // dictionary behind it.
    UInt32 size = sizeof(state);
    // A failure here is recorded without ending the test, since a fatal assertion cannot be used
    // in a function that returns a value. The reference may then still be null, so callers that
    // depend on it check it themselves.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    // The caller owns the state and releases it.
    return state;
}

OSStatus RestoreState(AudioUnit unit, CFPropertyListRef state)
{
    // The property's value is the reference itself, so its address is passed, with the size of a
    // pointer.
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                sizeof(state));
}

// A copy of a saved state with the bank entry replaced (null: removed).
CFMutableDictionaryRef WithBank(CFPropertyListRef state, CFTypeRef bank)
{
    CFDictionaryRef dict = static_cast<CFDictionaryRef>(state);
    // The type callbacks make the copy retain its keys and values, so it stays valid whatever the
    // caller does with the source state or the bank entry.
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Only these six entries are carried over. The bank is deliberately not among them, so passing
    // null for it yields a state without a bank.
    static const char* const kKeys[] = {"version", "type", "subtype", "manufacturer", "data", "name"};
    for (const char* k : kKeys) {
        CFStringRef key = CFStringCreateWithCString(nullptr, k, kCFStringEncodingASCII);
        // An entry the source lacks is left out, because a dictionary with these callbacks cannot
        // hold a null value.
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

// Takes a raw image of the engine's live bank, padding included. It is a copy, so one taken before
// an edit can be compared with the bank after a restore.
std::vector<uint8_t> BankBytes(const LumraSorak& e)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&e.programData);
    return std::vector<uint8_t>(b, b + sizeof(ProgramData));
}

// Saves with program 7 selected, disturbs the selection, the parameters and an unselected program,
// then expects the restore to undo all of it.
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
    // The name is copied out before the rename below, as the engine's own buffer is about to be
    // overwritten.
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
    // Start of program 7 within the bank. The first comparison covers everything before it,
    // including programs 0 to 6; the second starts one Program later and runs to the end, so only
    // program 7 is exempt.
    const size_t selected = offsetof(ProgramData, programs) + 7 * sizeof(Program);
    EXPECT_EQ(std::memcmp(now.data(), saved.data(), selected), 0);
    EXPECT_EQ(std::memcmp(now.data() + selected + sizeof(Program), saved.data() + selected + sizeof(Program),
                          now.size() - selected - sizeof(Program)),
              0);
    // Program 3 already lies inside the first compared range; this check shows the name itself
    // when the rename was not undone.
    EXPECT_STREQ(engine->programData.programs[3].name, name3);
    CFRelease(state);
}

// A restore must be all or nothing: a refused state changes neither the bank nor the parameter
// values, even though the rest of its dictionary is well formed.
TEST_F(UnitState, RefusedStatesLeaveTheBankAlone)
{
    Initialize();
    CFPropertyListRef state = SaveState(unit);
    // The state's parameter record holds another filter frequency: a refused
    // state must not bring it either.
    const float frequency = Get(23) == 0.75f ? 0.25f : 0.75f;
    // The value is chosen to differ from the current one: 0.75 becomes 0.25, and anything else
    // becomes 0.75. As the state was saved before this call, applying its parameter record would
    // show.
    ASSERT_EQ(Set(23, frequency), noErr);
    const std::vector<uint8_t> before = BankBytes(*engine);

    // One byte less than a full bank, the smallest shortfall a length check has to catch.
    std::vector<uint8_t> shortBank(sizeof(ProgramData) - 1, 0);
    CFDataRef shortData = CFDataCreate(nullptr, shortBank.data(), static_cast<CFIndex>(shortBank.size()));
    CFStringRef notData = CFStringCreateWithCString(nullptr, "bank", kCFStringEncodingASCII);
    struct Case {
        const char* what;
        CFTypeRef bank;
    };
    const Case cases[] = {{"missing key", nullptr}, {"one byte short", shortData}, {"not data", notData}};
    // Nothing is reset between cases, because each refusal must leave the unit exactly as the next
    // case expects to find it.
    for (const auto& c : cases) {
        CFMutableDictionaryRef bad = WithBank(state, c.bank);
        EXPECT_EQ(RestoreState(unit, bad), kAudioUnitErr_InvalidPropertyValue) << c.what;
        EXPECT_EQ(BankBytes(*engine), before) << c.what;
        EXPECT_EQ(Get(23), frequency) << c.what;
        EXPECT_EQ(Stored(23), frequency) << c.what;
        CFRelease(bad);
    }
    CFRelease(shortData);
    CFRelease(notData);
    CFRelease(state);
}

// Writes raw values straight into the bank, past the parameter entry point, so that the saved
// state really contains them and the restore has to convert them.
TEST_F(UnitState, RestoredRawSelectorsAreNormalised)
{
    Initialize();
    // Raw category indices of the saved current program; 9.0 is divided
    // down before anything could clamp it to the last category.
    struct Case {
        float raw;
        float normalised;
    };
    // The expected values fit (raw + 0.5) / 9. For 3.0 that is 3.5 / 9 = 0.3888889. For 9.0 it is
    // 9.5 / 9 = 1.0556, still above one, and a further division by 9 gives 0.11728396. A value
    // already within range, such as 0.5, stays as it is.
    for (const Case& c : {Case{3.0f, 0.3888889f}, Case{9.0f, 0.11728396f}, Case{0.5f, 0.5f}}) {
        engine->programData.programs[5].parGlobalCategory = c.raw;
        engine->currentProgram = 5;
        CFPropertyListRef state = SaveState(unit);
        ASSERT_EQ(RestoreState(unit, state), noErr);
        EXPECT_FLOAT_EQ(engine->programData.programs[5].parGlobalCategory, c.normalised) << c.raw;
        CFRelease(state);
    }
}

// Whole-number selectors saved with fractions come back whole: the
// parameters show what plays, and a state saved again carries no fraction.
TEST_F(UnitState, RestoredWholeNumberSelectorsLoseTheirFractions)
{
    Initialize();
    Program& p = engine->programData.programs[5];
    // Makes instrument 1 the current one, so the parameter reads below can be set against the
    // fields written in insts[1].
    p.parCurrentInstrument = 1.0f;
    p.insts[1].parXby = 3.4577f;
    // Just under 1, and expected back as 0: fractions are cut off, not rounded. In the same way
    // 2.99999 comes back as 2.
    p.insts[1].parFilterType = 0.99999f;
    p.insts[1].parFiltLfoNumber = 2.99999f;
    p.insts[1].parAmpLfoNumber = 1e-30f;
    p.insts[1].lfo[0].waveform = 1.5f;
    engine->currentProgram = 5;
    CFPropertyListRef state = SaveState(unit);
    ASSERT_EQ(RestoreState(unit, state), noErr);
    CFRelease(state);
    const struct {
        AudioUnitParameterID id;
        float value;
    } cases[] = {{89, 3.0f}, {22, 0.0f}, {29, 2.0f}, {33, 0.0f}, {47, 1.0f}, {93, 1.0f}};
    const Instrument& inst = engine->programData.programs[5].insts[1];
    for (const auto& c : cases)
        EXPECT_EQ(Get(c.id), c.value) << c.id;
    EXPECT_EQ(inst.parXby, 3.0f);
    EXPECT_EQ(inst.parFilterType, 0.0f);
    EXPECT_EQ(inst.parFiltLfoNumber, 2.0f);
    EXPECT_EQ(inst.parAmpLfoNumber, 0.0f);
    EXPECT_EQ(inst.lfo[0].waveform, 1.0f);
    // Saved again: the bank holds the whole numbers.
    CFPropertyListRef again = SaveState(unit);
    CFStringRef key = BankKey();
    // The dictionary keeps ownership of the data, so this pointer and the bytes read through it
    // last only until the state is released at the end.
    auto bank = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(again), key));
    CFRelease(key);
    ASSERT_NE(bank, nullptr);
    // The bank entry is a plain image of ProgramData, so the saved fields can be read in place.
    const auto* saved = reinterpret_cast<const ProgramData*>(CFDataGetBytePtr(bank));
    EXPECT_EQ(saved->programs[5].insts[1].parXby, 3.0f);
    EXPECT_EQ(saved->programs[5].insts[1].parFiltLfoNumber, 2.0f);
    CFRelease(again);
}

// Every selector set through the unit, saved and loaded into another unit:
// the same values, the same bank saved again, the same sound. The fraction-
// coded ones at exactly 1.0 (one past their last member) and fractions of the
// whole-number ones are the cases a load used to change.
TEST_F(UnitState, SelectorsPlayTheSameAfterSaveAndLoad)
{
    // Two units side by side: one saves, the other loads.
    struct Unit : UnitFixture {
        using UnitFixture::Get, UnitFixture::Initialize, UnitFixture::left, UnitFixture::Midi,
            UnitFixture::Render, UnitFixture::right, UnitFixture::Set, UnitFixture::SetUp, UnitFixture::Stored,
            UnitFixture::TearDown, UnitFixture::unit;
        // The fixture inherits a pure virtual TestBody from the test framework; an empty one lets
        // the test create units as ordinary objects. The using declarations above make the
        // fixture's members callable from outside.
        void TestBody() override {}
    };
    struct Case {
        AudioUnitParameterID id;
        float value;
    };
    const Case cases[] = {
        {60, 1.0f},  {60, 0.5f},  {74, 1.0f},  {74, 0.4f},  {75, 1.0f},  {76, 1.0f}, {77, 1.0f},  {78, 1.0f},
        {79, 1.0f},  {80, 0.6f},  {22, 2.5f},  {22, 5.0f},  {29, 1.75f}, {33, 2.9f}, {38, 0.5f},  {47, 3.5f},
        {49, 1.0f},  {51, 4.0f},  {89, 2.5f},  {89, 0.5f},  {93, 2.7f},
    };
    constexpr int kProgram = 5;
    // Plays two notes and collects 24 blocks of 512 frames, 12,288 frames in all, appending left
    // and then right for each block. Both units get the same notes in the same order, so the
    // outputs can be compared sample for sample.
    const auto render = [](Unit& u) {
        u.Midi(0x90, 60, 100);
        u.Midi(0x90, 67, 90);
        std::vector<float> out;
        for (int b = 0; b < 24; ++b) {
            EXPECT_EQ(u.Render(512), noErr);
            out.insert(out.end(), u.left.begin(), u.left.end());
            out.insert(out.end(), u.right.begin(), u.right.end());
        }
        return out;
    };
    // Copies the bank out of a state, or gives an empty vector when the state has no such entry.
    const auto bankOf = [](CFPropertyListRef state) {
        CFStringRef key = BankKey();
        auto data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), key));
        CFRelease(key);
        const UInt8* bytes = data ? CFDataGetBytePtr(data) : nullptr;
        return bytes ? std::vector<uint8_t>(bytes, bytes + CFDataGetLength(data)) : std::vector<uint8_t>{};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.id << " = " << c.value);
        // Each case gets a new pair of units, so no sounding note or earlier value reaches the
        // next case. The framework does not run SetUp and TearDown for these objects, so the test
        // calls them itself.
        Unit a, b;
        a.SetUp();
        b.SetUp();
        a.Initialize();
        b.Initialize();
        uint32_t select = kProgram;
        ASSERT_EQ(AudioUnitSetProperty(a.unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4), noErr);
        ASSERT_EQ(a.Set(c.id, c.value), noErr);
        if (c.id == kParamCurrentInstrument) {
            ASSERT_EQ(a.Set(kTagInstrumentRefresh, 1.0f), noErr);  // as the editor follows a selection
        }
        CFPropertyListRef state = SaveState(a.unit);
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(RestoreState(b.unit, state), noErr);
        // Compares every parameter, not only the one set, to catch a load that disturbs its
        // neighbours.
        for (AudioUnitParameterID id = 0; id < kNumParams; ++id) {
            EXPECT_EQ(b.Get(id), a.Get(id)) << id;
            EXPECT_EQ(b.Stored(id), a.Stored(id)) << id;
        }
        CFPropertyListRef again = SaveState(b.unit);
        EXPECT_TRUE(bankOf(again) == bankOf(state)) << "the bank saved again differs";
        // Rendering comes last: both states have been taken by then, so the notes played cannot
        // affect the bank comparison.
        EXPECT_TRUE(render(b) == render(a)) << "the sound differs";
        CFRelease(again);
        CFRelease(state);
        a.TearDown();
        b.TearDown();
    }
}

// Which entries of two saved states differ ("" when none does).
std::string StateDifference(CFPropertyListRef a, CFPropertyListRef b)
{
    std::string differ;
    for (const char* k : {"version", "type", "subtype", "manufacturer", "data", "name", kBankStateKey}) {
        CFStringRef key = CFStringCreateWithCString(nullptr, k, kCFStringEncodingASCII);
        // Both states must contain every listed key, as CFEqual does not accept null. The result
        // names the differing entries, for example "data, name", which makes a failure readable.
        if (!CFEqual(CFDictionaryGetValue(static_cast<CFDictionaryRef>(a), key),
                     CFDictionaryGetValue(static_cast<CFDictionaryRef>(b), key)))
            differ += std::string(differ.empty() ? "" : ", ") + k;
        CFRelease(key);
    }
    return differ;
}

// Every parameter set to each end of its range through the unit's entry
// point, as the host's --set and the editor's controls do, then saved, loaded
// into another unit and saved again: the same state, byte for byte, and the
// same stored values. Each case starts from the same state.
TEST_F(UnitState, EdgeValuesOfEveryParameterSurviveSaveAndLoad)
{
    // The fixture's own unit does the saving here and this second one the loading. A single loader
    // serves all cases, since each restore replaces what the last one left.
    struct Unit : UnitFixture {
        using UnitFixture::Initialize, UnitFixture::SetUp, UnitFixture::Stored, UnitFixture::TearDown,
            UnitFixture::unit;
        void TestBody() override {}
    };
    // Each save copies the 3 MB bank twice into new memory: keep what is
    // freed for the next, instead of faulting every page in anew.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Both settings act on the whole process. This one lets up to 256 MB of free memory stay at
    // the top of the heap before it is handed back to the system.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Unit loader;
    loader.SetUp();
    loader.Initialize();
    Initialize();
    uint32_t select = 5;
    ASSERT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4), noErr);
    // The common starting point, restored before each case so that one parameter's edge value does
    // not linger into the next.
    CFPropertyListRef start = SaveState(unit);
    ASSERT_NE(start, nullptr);
    for (AudioUnitParameterID id = 0; id < kNumParams; ++id) {
        const float top = kParamTable[id].max;
        for (const float value : {0.0f, top}) {
            SCOPED_TRACE(testing::Message() << "parameter " << id << " = " << value);
            ASSERT_EQ(RestoreState(unit, start), noErr);
            ASSERT_EQ(Set(id, value), noErr);
            CFPropertyListRef saved = SaveState(unit);
            ASSERT_NE(saved, nullptr);
            ASSERT_EQ(RestoreState(loader.unit, saved), noErr);
            CFPropertyListRef again = SaveState(loader.unit);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(StateDifference(saved, again), "");
            // Comparing bit patterns is stricter than comparing floats: it tells -0.0 from 0.0,
            // and a NaN matches an identical NaN.
            for (AudioUnitParameterID p = 0; p < kNumParams; ++p)
                EXPECT_EQ(std::bit_cast<uint32_t>(loader.Stored(p)), std::bit_cast<uint32_t>(Stored(p))) << p;
            CFRelease(again);
            CFRelease(saved);
        }
    }
    CFRelease(start);
    loader.TearDown();
}

// Stored values that feed integer conversions and indices, far outside what
// the engine ever stores: the restore bounds them, and the selected program
// plays (the sanitizer build reports any undefined conversion or overflow).
TEST_F(UnitState, HostileStoredValuesAreBoundedBeforeTheyPlay)
{
    Initialize();
    CFPropertyListRef state = SaveState(unit);
    auto bank = std::make_unique<ProgramData>();
    // Starts from a valid bank, so only the fields overwritten below are out of range.
    std::memcpy(static_cast<void*>(bank.get()), &engine->programData, sizeof(ProgramData));
    bank->savedProgram = 9;
    // Program 9 is the one the restore selects; program 10 gets the same values but stays
    // unselected until later.
    for (int n : {9, 10}) {
        Program& p = bank->programs[n];
        for (int k = 0; k < kNumInstruments; ++k) {
            Instrument& inst = p.insts[k];
            // Odd instruments get the largest integer and even ones the smallest, so both ends are
            // tried in each program.
            inst.octaveOffset = k % 2 ? INT32_MAX : INT32_MIN;
            inst.coarseOffset = k % 2 ? INT32_MAX : INT32_MIN;
            for (WaveShaper& sh : inst.shaper) {
                // Far beyond any integer type, so converting it unbounded would be undefined
                // behaviour.
                sh.randomState = 1e300;
                sh.type = kLfoRandom;
            }
            for (LFOblock& b : inst.lfo) {
                b.LFO.randomState = -1e300;
                b.waveform = kLfoRandom;
            }
            inst.parShaperGainA = 1.0f;
            inst.parShaperFreqA = 1e30f;
            inst.parDelaySync = 1e30f;
            inst.parDelayTime = 1e30f;
            inst.parInstOnOff = 1.0f;
        }
        p.parChorusGain = 1e30f;
        p.parChorusTime = 1e30f;
        p.parChorusSpeed = 1e30f;
        p.parChorusDepth = 1e30f;
        p.parChorusFeedback = -1e30f;
        p.chorusTimeMs = p.chorusDepth = p.chorusSpeed = 1e30f;
        p.parReverbTime = 1e30f;
        p.parGlobalVolume = 1e30f;
        p.parPolyphony = 1e30f;
    }
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bank.get()), sizeof(ProgramData));
    CFMutableDictionaryRef hostile = WithBank(state, data);
    ASSERT_EQ(RestoreState(unit, hostile), noErr);
    ASSERT_EQ(engine->currentProgram, 9);
    // Program 10 is not selected: the restore alone has bounded it.
    const Program& other = engine->programData.programs[10];
    // The bounds are checked before anything selects program 10, so a selection cannot have done
    // the work.
    for (const Instrument& inst : other.insts) {
        EXPECT_LE(std::abs(inst.octaveOffset), 36);
        EXPECT_LE(std::abs(inst.coarseOffset), 12);
        for (const WaveShaper& sh : inst.shaper) {
            const double rs = sh.randomState;
            EXPECT_TRUE(rs >= 0.0 && rs < 46341.0) << rs;
        }
        EXPECT_LE(inst.parDelaySync, 1.0f);
        EXPECT_LE(inst.parShaperFreqA, 1.0f);
    }
    EXPECT_LE(other.parChorusTime, 1.0f);
    EXPECT_LE(other.parChorusDepth, 1.0f);
    EXPECT_GE(other.parChorusFeedback, 0.0f);
    // Ten notes, 40 to 85 in steps of five.
    for (int n = 40; n < 88; n += 5)
        Midi(0x90, n, 100);
    for (int b = 0; b < 20; ++b) {
        ASSERT_EQ(Render(512), noErr);
        // A fatal check stops at the first bad sample instead of reporting thousands.
        for (float x : left)
            ASSERT_TRUE(std::isfinite(x));
    }
    // Now the other program plays too, running its bounded values through the render code.
    uint32_t select = 10;
    ASSERT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4), noErr);
    for (int n = 40; n < 88; n += 5)
        Midi(0x90, n, 100);
    for (int b = 0; b < 20; ++b)
        ASSERT_EQ(Render(512), noErr);
    CFRelease(hostile);
    CFRelease(data);
    CFRelease(state);
}

// Scrambles bytes throughout the bank while keeping its length right. The restore must accept it,
// end with a valid selection and render finite audio.
TEST_F(UnitState, HostileBankIsRepairedAndPlays)
{
    Initialize();
    CFPropertyListRef state = SaveState(unit);
    std::vector<uint8_t> bank = BankBytes(*engine);
    uint32_t seed = 5;
    // Overwrites every third byte from offset 4 on, so most multi-byte fields end up part old and
    // part new.
    for (size_t i = 4; i < bank.size(); i += 3) {
        // The unsigned arithmetic wraps by definition and the seed is fixed, so each run produces
        // the same bytes. The top byte is used because the low bits of such a generator repeat
        // quickly.
        seed = seed * 1664525u + 1013904223u;
        bank[i] = static_cast<uint8_t>(seed >> 24);
    }
    const int16_t saved = 300;  // out of range: a program is still selected
    // The saved program number sits in bytes 2 and 3, which the loop above leaves alone.
    std::memcpy(&bank[2], &saved, 2);
    CFDataRef data = CFDataCreate(nullptr, bank.data(), static_cast<CFIndex>(bank.size()));
    CFMutableDictionaryRef hostile = WithBank(state, data);
    ASSERT_EQ(RestoreState(unit, hostile), noErr);
    EXPECT_GE(engine->currentProgram, 0);
    EXPECT_LT(engine->currentProgram, kNumPrograms);
    // The index and the pointer to the selected program must agree, or parameters and sound would
    // come from different programs.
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

// Builds a bank of 128 programs in the older layout and restores it under the same key. The values
// must land in the matching fields of the current layout, and programs beyond the old bank must
// keep theirs.
TEST_F(UnitState, OldLayoutBankIsUpgraded)
{
    Initialize();
    CFPropertyListRef state = SaveState(unit);
    auto old = std::make_unique<ProgramData120>();
    // Clears padding as well, so every byte of the image handed over is defined.
    std::memset(static_cast<void*>(old.get()), 0, sizeof(ProgramData120));
    old->savedProgram = 5;
    for (int i = 0; i < 128; ++i) {
        Program120& p = old->programs[i];
        // Gives each program its own volume, so a program landing in the wrong slot shows. Steps
        // of 1/1024 are exact in a float, which permits the exact comparison later: program 31 has
        // 0.2802734375.
        p.programPar[10] = 0.25f + i / 1024.0f;  // volume
        p.parGlobalCategory = 2.0f;
        Instrument120& inst = p.insts[0];
        inst.pWaveform.numPoints = 2;
        inst.pWaveform.points[0] = {0.0f, 0, 0, 0, 0.5f, 0, 0};
        inst.pWaveform.points[1] = {0.5f, 0, 0, 0, -0.5f, 0, 0};
        inst.par[48] = 1.0f;  // parInstOnOff
        inst.par[0] = 0.0f;
        std::snprintf(p.name, sizeof(p.name), "Old %d", i);
    }
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(old.get()), sizeof(ProgramData120));
    CFMutableDictionaryRef restored = WithBank(state, data);
    // Read before the restore. Program 200 has no counterpart among the 128 old ones.
    const float untouched = engine->programData.programs[200].parGlobalVolume;
    ASSERT_EQ(RestoreState(unit, restored), noErr);
    EXPECT_EQ(engine->currentProgram, 5);
    // Samples programs 0, 31, 62, 93 and 124.
    for (int i = 0; i < 128; i += 31) {
        EXPECT_EQ(engine->programData.programs[i].parGlobalVolume, 0.25f + i / 1024.0f) << i;
        EXPECT_EQ(engine->programData.programs[i].insts[0].pWaveform.numPoints, 2) << i;
        // The raw category 2.0 is normalised on this path too: 2.5 / 9 = 0.2777778.
        EXPECT_FLOAT_EQ(engine->programData.programs[i].parGlobalCategory, 0.2777778f) << i;
        EXPECT_EQ(std::string(engine->programData.programs[i].name), "Old " + std::to_string(i));
    }
    EXPECT_EQ(engine->programData.programs[200].parGlobalVolume, untouched);
    CFRelease(restored);
    CFRelease(data);
    CFRelease(state);
}

// Covers the preset list, refused preset numbers, and a choice made under the host's own name.
TEST_F(UnitState, FactoryPresets)
{
    Initialize();
    CFArrayRef presets = nullptr;
    UInt32 size = sizeof(presets);
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets,
                                   &size),
              noErr);
    ASSERT_EQ(CFArrayGetCount(presets), kNumPrograms);
    // The array's elements are plain AUPreset records, not reference-counted objects. The pointer
    // is borrowed, so it is read before the array is released.
    const auto* p2 = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, 2));
    EXPECT_EQ(p2->presetNumber, 2);
    CFRelease(presets);
    // Passing no output pointer only asks whether presets are available.
    EXPECT_EQ(au->GetPresets(nullptr), noErr);

    // One number above the accepted range and one below it.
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
    // Compares the references, not the text: the unit keeps the very string object the host passed
    // in.
    EXPECT_EQ(au->presets[3].presetName, name);
    CFRelease(name);
}

// One host thread chooses presets under names of its own, two preset numbers
// in turn, while another reads the present preset: every name handed out is
// alive (the reader holds its own reference; the unit has let go of most of
// them by the time it is read) and goes with the number it was chosen with.
TEST_F(UnitState, ThreadedPresentPresetReadWhileChosen)
{
    const test_support::Watchdog watchdog("present preset");
    // Clears the parameter change callback before the second thread starts, so no callback runs
    // from that thread.
    AudioUnitSetParameterChangeProc(unit, nullptr, nullptr);
    Initialize();
    constexpr int kChoices = 300;
    std::atomic<bool> done{false};
    std::thread chooser([&] {
        for (int n = 0; n < kChoices; ++n) {
            // Alternates between 3 and 4, so a name paired with the wrong number can be
            // recognised: choice 1 is "Preset 4 #1".
            const SInt32 number = 3 + n % 2;
            const std::string text = "Preset " + std::to_string(number) + " #" + std::to_string(n);
            CFStringRef name = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingASCII);
            AUPreset choice{number, name};
            AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &choice,
                                 sizeof choice);
            // Gives up the chooser's reference at once. From here on the name lives only through
            // references held by the unit or the reader.
            CFRelease(name);
        }
        done = true;
    });
    int reads = 0, mismatched = 0;
    // Reads at least once, even if the chooser has already finished. The continue below jumps to
    // the loop condition, so a failed read cannot keep the loop going.
    do {
        AUPreset present{};
        UInt32 size = sizeof present;
        ++reads;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present,
                                 &size) != noErr) {
            ++mismatched;
            continue;
        }
        char text[64] = {};
        CFStringGetCString(present.presetName, text, sizeof text, kCFStringEncodingASCII);
        // A negative number means no preset has been chosen yet, and its name is "Untitled".
        // Otherwise the name must begin with its own number; the counter after the # is not
        // checked, since the reader cannot know which choice it caught.
        const std::string expected =
            present.presetNumber < 0 ? "Untitled" : "Preset " + std::to_string(present.presetNumber) + " #";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (std::string(text).rfind(expected, 0) != 0)
            ++mismatched;
        // The get hands over a reference with the name, and the reader must release it on each
        // successful pass.
        CFRelease(present.presetName);
    } while (!done.load());
    chooser.join();
    EXPECT_EQ(mismatched, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace unit_test
