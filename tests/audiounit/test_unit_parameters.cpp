#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <thread>

#include "UnitHarness.h"
#include "support/AllocationCounter.h"

namespace unit_test {
namespace {

using UnitParameters = UnitFixture;

TEST_F(UnitParameters, RangeFixOfRawSelectors)
{
    struct Case {
        const char* what;
        float raw;
        float fixed;
        float Program::*programField;
        float Instrument::*instrumentField;
    };
    const Case cases[] = {
        {"category 2", 2.0f, 0.2777778f, &Program::parGlobalCategory, nullptr},
        {"category 0.5", 0.5f, 0.5f, &Program::parGlobalCategory, nullptr},
        {"category 9", 9.0f, 0.11728396f, &Program::parGlobalCategory, nullptr},
        {"mod option 3", 3.0f, 0.75f, nullptr, &Instrument::parModOptionsPitch},
        {"mod option 4", 4.0f, 0.25f, nullptr, &Instrument::parModOptionsVolume},
        {"shaper type 2", 2.0f, 0.6666667f, nullptr, &Instrument::parShaperType},
        {"shaper type 1", 1.0f, 0.33333334f, nullptr, &Instrument::parShaperType},
        {"category 1", 1.0f, 0.16666667f, &Program::parGlobalCategory, nullptr},
    };
    for (const auto& c : cases) {
        Program& p = engine->programData.programs[40];
        float& field = c.programField ? p.*c.programField : p.insts[1].*c.instrumentField;
        field = c.raw;
        au->SetRange1Params(40, LumraSorak::SelectorOne::kRawIndex);
        EXPECT_FLOAT_EQ(field, c.fixed) << c.what;
        au->SetRange1Params(40, LumraSorak::SelectorOne::kRawIndex);  // idempotent on normalised values
        EXPECT_FLOAT_EQ(field, c.fixed) << c.what;
    }
}

TEST_F(UnitParameters, RingSourceNeverPointsAtItself)
{
    Initialize();
    struct Case {
        float instrument;
        float set;
        float stored;
    };
    const Case cases[] = {{2, 3.0f, 4.0f}, {3, 4.0f, 0.0f}, {0, 2.0f, 2.0f}, {1, 2.0f, 3.0f}};
    for (const auto& c : cases) {
        ASSERT_EQ(Set(93, c.instrument), noErr);
        notices.clear();
        ASSERT_EQ(Set(89, c.set), noErr);
        EXPECT_EQ(Get(89), c.stored) << c.instrument;
        EXPECT_EQ(Stored(89), c.stored) << c.instrument;
        if (c.set != c.stored) {
            EXPECT_EQ(NoticeIds(), std::vector<AudioUnitParameterID>{89});
        }
    }
}

TEST_F(UnitParameters, SelectionPushesOtherInstrumentsFirst)
{
    Initialize();
    engine->programData.programs[9].parCurrentInstrument = 2.6f;
    notices.clear();
    uint32_t select = 9;
    // The host hears of the values once the selection is over; the engine's
    // pushes show the order. Id 5 opens every instrument push: note which
    // instrument was current.
    {
        struct Recorder final : LumraSorak::ParameterSink {
            LumraSorak& engine;
            std::vector<int> order;
            explicit Recorder(LumraSorak& e) : engine(e) {}
            void SetAndNotify(int id, float value) override
            {
                if (id == 5)
                    order.push_back(engine.SelectedInstrument());
                engine.setParameter(id, value);
                engine.FollowParameter(id, value, *this);
            }
        } recorder(*engine);
        engine->SelectProgram(9, 44100.0f, recorder);
        ASSERT_GE(recorder.order.size(), 4u);
        EXPECT_EQ(std::vector<int>(recorder.order.begin(), recorder.order.begin() + 4), (std::vector<int>{0, 1, 3, 2}));
        engine->programData.programs[9].parCurrentInstrument = 2.6f;
    }
    ASSERT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4), noErr);
    EXPECT_EQ(engine->programData.programs[9].parCurrentInstrument, 2.0f);
    EXPECT_EQ(Stored(93), 2.0f);
    // The program values follow the instruments, in a fixed order.
    const auto ids = NoticeIds();
    const std::vector<AudioUnitParameterID> programOrder = {93, 74, 61, 62, 63, 64, 65, 66,
                                                            67, 68, 69, 70, 71, 72, 73, 87};
    const auto at = std::search(ids.begin(), ids.end(), programOrder.begin(), programOrder.end());
    EXPECT_NE(at, ids.end());
    // The host's store holds the selected instrument's values.
    EXPECT_EQ(Stored(23), engine->programData.programs[9].insts[2].parFilterFreq);
}

// Once parameter 93 selects another instrument, every parameter the unit
// reports is that instrument's (or the program's) value: through the entry
// point, in the host's store that a saved state holds, and to listeners.
TEST_F(UnitParameters, ChoosingAnInstrumentReportsItsValues)
{
    Initialize();
    uint32_t select = 5;
    ASSERT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4), noErr);
    Program& P = engine->programData.programs[5];
    ASSERT_EQ(Get(93), 0.0f);
    for (const int k : {3, 1, 2, 0}) {
        SCOPED_TRACE(testing::Message() << "instrument " << k);
        notices.clear();
        ASSERT_EQ(Set(93, static_cast<float>(k)), noErr);
        const auto heard = NoticeIds();
        Instrument& inst = P.insts[k];
        for (AudioUnitParameterID id = 0; id < kNumParams; ++id) {
            const ParamInfo& row = kParamTable[id];
            if (row.field) {
                const float value = *row.field(P, inst);
                EXPECT_EQ(Get(id), value) << id;
                EXPECT_EQ(Stored(id), value) << id;
                if (row.scope == ParamScope::kInstrument) {
                    EXPECT_NE(std::find(heard.begin(), heard.end(), id), heard.end()) << id;
                }
            } else if (id == kParamDelayFree) {
                EXPECT_EQ(Stored(id), 1.0f - inst.parDelaySync);
            }
        }
    }
}

// A negative zero is stored as zero: in the program, in the host's store and
// so in a saved state.
TEST_F(UnitParameters, NegativeZeroIsStoredAsZero)
{
    Initialize();
    for (AudioUnitParameterID id = 0; id < kNumParams; ++id) {
        ASSERT_EQ(Set(id, -0.0f), noErr);
        EXPECT_FALSE(std::signbit(Get(id))) << id;
        EXPECT_FALSE(std::signbit(Stored(id))) << id;
    }
}

TEST_F(UnitParameters, OutOfRangeProgramsChangeNothing)
{
    Initialize();
    notices.clear();
    const int before = engine->currentProgram;
    au->setProgram(256);
    au->setProgram(-1);
    for (int32_t bad : {256, -1}) {
        EXPECT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &bad, 4),
                  kAudioUnitErr_InvalidPropertyValue);
    }
    EXPECT_EQ(engine->currentProgram, before);
    EXPECT_TRUE(NoticeIds().empty());
}

TEST_F(UnitParameters, Properties)
{
    UInt32 size = 0;
    Boolean writable = false;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &size, &writable),
              noErr);
    EXPECT_EQ(size, sizeof(void*));
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &size, &writable),
              noErr);
    EXPECT_EQ(size, 4u);
    // Installing an outside pointer as the engine is refused.
    void* other = this;
    EXPECT_EQ(AudioUnitSetProperty(unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &other, sizeof(other)),
              kAudioUnitErr_InvalidPropertyValue);
    LumraSorak* still = nullptr;
    size = sizeof(still);
    ASSERT_EQ(AudioUnitGetProperty(unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &still, &size), noErr);
    EXPECT_EQ(still, engine);
    // Too little data is refused before the unit sees it.
    int16_t small = 3;
    EXPECT_NE(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &small, 2), noErr);
    EXPECT_EQ(au->GetPropertyInfo(kMusicDeviceProperty_GroupOutputBus, kAudioUnitScope_Global, 0, size, writable),
              kAudioUnitErr_InvalidScope);
    EXPECT_EQ(au->GetPropertyInfo(kMusicDeviceProperty_GroupOutputBus, kAudioUnitScope_Group, 0, size, writable),
              kAudioUnitErr_Generic);
}

TEST_F(UnitParameters, ProgramNamePropertyRenamesTheCurrentProgramOnly)
{
    constexpr size_t kField = sizeof(Program::name);
    UInt32 size = 0;
    Boolean writable = false;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kProgramNameProperty, kAudioUnitScope_Global, 0, &size, &writable),
              noErr);
    EXPECT_EQ(size, kField);
    EXPECT_TRUE(writable);

    SInt32 select = 40;
    ASSERT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4), noErr);
    Program& current = engine->programData.programs[40];
    // The bytes behind a name's terminator are the program's own and stay.
    current.name[30] = 'Q';
    const std::string neighbour = engine->programData.programs[41].name;

    std::string filled(kField, 'n');  // no zero byte anywhere
    struct Case {
        const char* what;
        std::string data;
        std::string name;
    };
    const Case cases[] = {
        {"a short name", std::string("Bass Line\0", 10), "Bass Line"},
        {"stops at the first zero", std::string("Lead\0Tail", 9), "Lead"},
        {"empty", std::string(1, '\0'), ""},
        {"unterminated", filled, filled.substr(0, kField - 1)},
    };
    for (const Case& c : cases) {
        std::string record = c.data;
        record.resize(std::max(record.size(), kField), '\0');
        ASSERT_EQ(AudioUnitSetProperty(unit, kProgramNameProperty, kAudioUnitScope_Global, 0, record.data(),
                                       UInt32(record.size())),
                  noErr)
            << c.what;
        EXPECT_EQ(std::string(current.name, strnlen(current.name, kField)), c.name) << c.what;
        if (c.name.size() < 30) {
            EXPECT_EQ(current.name[30], 'Q') << c.what;
        }
        EXPECT_EQ(engine->programData.programs[41].name, neighbour) << c.what;
    }
    // Less than a whole field is refused before the unit sees it; the unit
    // itself reads no further than the data it is given.
    char small[8] = "Short";
    EXPECT_EQ(AudioUnitSetProperty(unit, kProgramNameProperty, kAudioUnitScope_Global, 0, small, sizeof small),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(std::string(current.name, strnlen(current.name, kField)), filled.substr(0, kField - 1));
    ASSERT_EQ(au->SetProperty(kProgramNameProperty, kAudioUnitScope_Global, 0, small, 3), noErr);
    EXPECT_STREQ(current.name, "Sho");
}

TEST_F(UnitParameters, ParameterInfo)
{
    UInt32 count = 0;
    EXPECT_EQ(au->GetParameterList(kAudioUnitScope_Global, nullptr, count), noErr);
    EXPECT_EQ(count, 94u);
    for (AudioUnitParameterID id = 0; id < 94; ++id) {
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof(info);
        ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info,
                                       &size),
                  noErr);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
        EXPECT_EQ((info.flags & kAudioUnitParameterFlag_IsElementMeta) != 0, id == 93) << id;
        ASSERT_NE(info.cfNameString, nullptr);
        EXPECT_TRUE(info.flags & kAudioUnitParameterFlag_CFNameRelease);
        CFRelease(info.cfNameString);  // the caller owns it
        if (id == 23) {
            EXPECT_STREQ(info.name, "Filter frequency");
        }
    }
    // The editor's controls above the host's parameters are described too
    // (hosts ask around the editor's gestures); ids past them have no name.
    struct Above {
        AudioUnitParameterID id;
        const char* name;
    };
    for (const Above& a : {Above{94, ""}, Above{138, ""}, Above{151, "Filter Type"}, Above{152, ""},
                           Above{100000, ""}, Above{0xFFFFFFFFu, ""}}) {
        AudioUnitParameterInfo info{};
        ASSERT_EQ(au->GetParameterInfo(kAudioUnitScope_Global, a.id, info), noErr) << a.id;
        EXPECT_STREQ(info.name, a.name) << a.id;
        EXPECT_EQ(info.maxValue, 1.0f);
        EXPECT_FALSE(info.flags & kAudioUnitParameterFlag_IsElementMeta);
        ASSERT_NE(info.cfNameString, nullptr);
        CFRelease(info.cfNameString);
    }
    AudioUnitParameterInfo info{};
    EXPECT_EQ(au->GetParameterInfo(kAudioUnitScope_Input, 3, info), kAudioUnitErr_InvalidParameter);
}

TEST_F(UnitParameters, HostileValuesAreCheckedAtTheUnit)
{
    Initialize();
    Set(23, 0.25f);
    EXPECT_EQ(Set(23, std::nanf("")), noErr);
    EXPECT_EQ(Get(23), 0.25f);
    EXPECT_EQ(Stored(23), 0.25f);
    Set(22, 17.0f);
    EXPECT_EQ(Get(22), 5.0f);
    EXPECT_EQ(Stored(22), 5.0f);
    Set(94, 1.0f);  // dropped: nothing stored
    EXPECT_FALSE(au->Globals()->HasParameter(94));
}

TEST_F(UnitParameters, CategorySortOrdersBucketsThenNames)
{
    Initialize();
    uint32_t select = 2;
    AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4);
    char current[32];
    engine->pCurrentProgram->GetName(current, sizeof(current));
    engine->programData.programs[250].parGlobalCategory = 0.0f;  // an "Init" among the basses
    engine->programData.programs[250].SetName("aaa lower case");
    ASSERT_EQ(Set(kTagCategorySort, 1.0f), noErr);
    const Program* p = engine->programData.programs;
    for (int i = 1; i < kNumPrograms; ++i) {
        const int a = static_cast<int>(9.0f * p[i - 1].parGlobalCategory);
        const int b = static_cast<int>(9.0f * p[i].parGlobalCategory);
        ASSERT_LE(a, b) << i;
        if (a == b) {
            ASSERT_LE(strcasecmp(p[i - 1].name, p[i].name), 0) << i;
        }
    }
    EXPECT_STREQ(p[0].name, "aaa lower case");
    EXPECT_STREQ(engine->pCurrentProgram->name, current);
}

TEST_F(UnitParameters, CategorySortSelectsTheFirstProgramOfTheName)
{
    // Several programs named "Init", with other bytes after the terminator:
    // the name ends there, so the first "Init" in the sorted order is chosen.
    Initialize();
    Program* p = engine->programData.programs;
    for (int i : {7, 90, 200}) {
        p[i].SetName("Init");
        p[i].parGlobalCategory = 4.0f / 9.0f;
        std::memset(p[i].name + 5, 'a' + i % 26, 10);
    }
    uint32_t select = 200;
    AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, 4);
    ASSERT_EQ(Set(kTagCategorySort, 1.0f), noErr);
    int first = -1;
    for (int i = 0; i < kNumPrograms && first < 0; ++i)
        if (std::strcmp(p[i].name, "Init") == 0)
            first = i;
    ASSERT_GE(first, 0);
    EXPECT_EQ(engine->currentProgram, first);
    EXPECT_EQ(engine->pCurrentProgram, &p[first]);
}

TEST_F(UnitParameters, NotifyListenersNotifiesEveryHostParameterInOrder)
{
    Initialize();
    {
        std::lock_guard lock(noticesMutex);
        notices.clear();
    }
    au->NotifyListeners();
    std::lock_guard lock(noticesMutex);
    ASSERT_EQ(notices.size(), 94u);
    for (AudioUnitParameterID id = 0; id < 94; ++id)
        EXPECT_EQ(notices[id].id, id);
}

TEST_F(UnitParameters, MigrateVstProgramsRenamesThePresets)
{
    Initialize();
    CFStringRef previous = au->presets[3].presetName;
    CFRetain(previous);
    const CFIndex held = CFGetRetainCount(previous);
    engine->programData.programs[3].SetName("Renamed");
    au->MigrateVstPrograms();
    char name[32];
    ASSERT_TRUE(CFStringGetCString(au->presets[3].presetName, name, sizeof(name), kCFStringEncodingUTF8));
    EXPECT_STREQ(name, "Renamed");
    EXPECT_EQ(au->presets[3].presetNumber, 3);
    EXPECT_EQ(CFGetRetainCount(previous), held - 1);  // the unit let go of the name it replaced
    CFRelease(previous);

    // A UTF-8 name is read as UTF-8; any other as Latin-1, one byte a character.
    const struct {
        const char* stored;
        const char* shown;  // UTF-8
    } cases[] = {
        {"S\xC3\xA4gezahn", "S\xC3\xA4gezahn"},
        {"S\xE4gezahn", "S\xC3\xA4gezahn"},
        {"\xC3\x9C\xFF", "\xC3\x83\xC2\x9C\xC3\xBF"},
    };
    for (const auto& c : cases) {
        engine->programData.programs[3].SetName(c.stored);
        au->MigrateVstPrograms();
        ASSERT_TRUE(CFStringGetCString(au->presets[3].presetName, name, sizeof(name), kCFStringEncodingUTF8));
        EXPECT_STREQ(name, c.shown) << c.stored;
    }
}

TEST_F(UnitParameters, AutomationOnTheAudioThreadDoesNotAllocate)
{
    if (!LUMRA_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizers replace operator new";
    Initialize();
    AudioUnitSetParameterChangeProc(unit, nullptr, nullptr);  // the fixture's keeps notices in a vector
    ASSERT_EQ(Render(256), noErr);  // this thread renders
    Midi(0x90, 60, 100);
    allocation_counter::Scope counting;
    // Every parameter, the ring source and the program reload among them.
    for (AudioUnitParameterID id = 0; id < kNumParams; ++id)
        Set(id, 0.5f * kParamTable[id].max);
    ASSERT_EQ(RenderBlock(unit, left.data(), right.data(), 256, sampleTime), noErr);
    EXPECT_EQ(counting.count(), 0);
}

// The category sort set on the audio thread between blocks allocates
// nothing, and leaves the bank in the order of a stable sort: by bucket and
// name, programs that compare equal (names that differ only in case) in the
// order they had. The first program of the current name is selected.
TEST_F(UnitParameters, CategorySortOnTheAudioThreadAllocatesNothingAndKeepsEqualProgramsInOrder)
{
    Initialize();
    AudioUnitSetParameterChangeProc(unit, nullptr, nullptr);  // the fixture's keeps notices in a vector
    Program* p = engine->programData.programs;
    // Out of order: the bank reversed, with equal programs spread over it.
    std::reverse(p, p + kNumPrograms);
    for (int i : {5, 40, 77, 130, 199, 240}) {
        p[i].SetName(i % 2 ? "twin" : "TWIN");
        p[i].parGlobalCategory = 2.0f / 9.0f;
    }
    // Each record marked with where it stood, in bytes the sort carries
    // along and nothing else writes.
    for (int i = 0; i < kNumPrograms; ++i)
        std::memcpy(p[i].unused10376, &i, sizeof i);
    const std::vector<Program> before(p, p + kNumPrograms);
    std::vector<const Program*> expected;
    for (const Program& q : before)
        expected.push_back(&q);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Program* a, const Program* b) { return EffectBaseAU::compare(a, b) < 0; });
    SInt32 select = 77;
    ASSERT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &select, sizeof select),
              noErr);
    ASSERT_EQ(Render(256), noErr);  // this thread renders

    int allocations = 0;
    {
        allocation_counter::Scope counting;
        ASSERT_EQ(Set(kTagCategorySort, 1.0f), noErr);
        ASSERT_EQ(RenderBlock(unit, left.data(), right.data(), 256, sampleTime), noErr);
        allocations = counting.count();
    }
    if (LUMRA_COUNTS_ALLOCATIONS) {
        EXPECT_EQ(allocations, 0);
    }
    int firstTwin = -1;
    for (int i = 0; i < kNumPrograms; ++i) {
        int mark = -1;
        std::memcpy(&mark, p[i].unused10376, sizeof mark);
        ASSERT_EQ(mark, expected[i] - before.data()) << i;
        if (firstTwin < 0 && std::strcmp(p[i].name, "twin") == 0)
            firstTwin = i;
    }
    EXPECT_EQ(engine->currentProgram, firstTwin);
    EXPECT_EQ(engine->pCurrentProgram, &p[firstTwin]);
}

TEST_F(UnitParameters, AHostThatRendersAndEditsOnOneThreadChangesUnderItsOwnStop)
{
    // The thread that renders holds rendering stopped itself (an editor on
    // the host's only thread pastes): its changes are made at once, not
    // held for a block that thread cannot render until it restarts.
    Initialize();
    ASSERT_EQ(Render(256), noErr);
    engine->KillProcess();
    ASSERT_EQ(Set(kParamFilterFreq, 0.25f), noErr);
    EXPECT_EQ(engine->pCurrentProgram->insts[0].parFilterFreq, 0.25f);
    EXPECT_EQ(Get(kParamFilterFreq), 0.25f);
    engine->RestartProcess();
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
}

TEST_F(UnitParameters, DelaySyncAndDelayFreeAnnounceEachOther)
{
    // Either switch set by the host moves the other's stored side, so the
    // editor's other switch hears of it too.
    Initialize();
    struct Case {
        AudioUnitParameterID set;
        float value;
        AudioUnitParameterID announced;
        float sync;
    };
    const Case cases[] = {{kParamDelaySync, 1.0f, kParamDelayFree, 1.0f},
                          {kParamDelaySync, 0.0f, kParamDelayFree, 0.0f},
                          {kParamDelayFree, 0.0f, kParamDelaySync, 0.0f}};
    for (const Case& c : cases) {
        notices.clear();
        ASSERT_EQ(Set(c.set, c.value), noErr);
        const std::vector<AudioUnitParameterID> ids = NoticeIds();
        EXPECT_NE(std::find(ids.begin(), ids.end(), c.announced), ids.end()) << c.set;
        EXPECT_EQ(Stored(kParamDelaySync), c.sync) << c.set;
        EXPECT_EQ(Stored(kParamDelayFree), 1.0f - c.sync) << c.set;
    }
}

// Selections, state restores and parameter changes from one thread while
// another renders.
TEST_F(UnitParameters, ThreadedSelectionsRestoresAndParameters)
{
    Initialize();
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof(state);
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    std::atomic<bool> done{false}, finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        double time = 0;
        int n = 0;
        while (!done.load()) {
            if (n++ % 8 == 0)
                MusicDeviceMIDIEvent(unit, 0x90, 40 + n % 40, 100, 0);
            if (n % 8 == 4)
                MusicDeviceMIDIEvent(unit, 0x80, 40 + (n - 4) % 40, 0, 0);
            if (RenderBlock(unit, l.data(), r.data(), 256, time) == noErr) {
                for (int i = 0; i < 256; ++i)
                    if (!std::isfinite(l[i]) || !std::isfinite(r[i]))
                        finite = false;
            }
            if (blocks.fetch_add(1) == 0)
                blocks.notify_all();
        }
    });
    // The calls below overlap rendering only once it has begun: on a loaded
    // machine the thread may start after they would all have been made.
    blocks.wait(0);
    for (int i = 0; i < 150; ++i) {
        if (i % 10 == 0) {
            uint32_t program = static_cast<uint32_t>(i % 22);
            AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program, 4);
        }
        if (i % 25 == 7)
            AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                 sizeof(state));
        AudioUnitSetParameter(unit, 1 + i % 88, kAudioUnitScope_Global, 0, (i % 5) / 5.0f, 0);
        if (i % 9 == 3) {
            AudioUnitSetParameter(unit, 93, kAudioUnitScope_Global, 0, static_cast<float>(i % 4), 0);
            AudioUnitSetParameter(unit, 89, kAudioUnitScope_Global, 0, static_cast<float>(i % 5), 0);
            AudioUnitSetParameter(unit, kTagInstrumentRefresh, kAudioUnitScope_Global, 0, 1.0f, 0);
        }
        if (i % 20 == 11) {
            CFPropertyListRef saved = nullptr;
            UInt32 savedSize = sizeof(saved);
            if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved,
                                     &savedSize) == noErr)
                CFRelease(saved);
        }
        float v;
        AudioUnitGetParameter(unit, 23, kAudioUnitScope_Global, 0, &v);
    }
    done = true;
    audio.join();
    CFRelease(state);
    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 0);
}

}  // namespace
}  // namespace unit_test
