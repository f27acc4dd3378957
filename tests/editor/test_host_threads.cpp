// Threads as a host drives them: automation set on the audio thread between
// blocks at any moment, while the editor pastes, selects or saves, while other
// threads hold rendering stopped, and while another host thread restores a
// state, selects a preset or changes the rate as the panel draws. Run under
// ThreadSanitizer (label "threaded"), each in a process of its own, these show
// that the render state has one writer at a time; the stop cases also check
// by the output that no block sounds under a stop and that none is lost.
#include "editor/RenderingPanel.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/Watchdog.h"
#include "testing/KitScript.h"

namespace editor_test {
namespace {

class HostThreads : public RenderingPanel {
protected:
    ScriptedPopup popup;
    // The stops other threads hold: how many are in force, and a count that
    // moves whenever that number does.
    std::atomic<int> holds{0};
    std::atomic<unsigned> holdChanges{0};
    // Blocks rendered wholly under a stop that were not silent.
    std::atomic<unsigned> soundedUnderStop{0};
    // Stops that ended while held, or under which a change was applied.
    std::atomic<unsigned> brokenStops{0};
    std::atomic<unsigned> soundedBlocks{0};
    std::atomic<bool> automating{true};
    // The stops in force as the block began.
    unsigned changesBefore = 0;
    int heldBefore = 0;

    // A chord struck again and again, so that a block that runs has
    // something to sound.
    void BeforeBlock(unsigned n) override
    {
        if (n % 8 == 0) {
            for (int k = 0; k < 3; ++k)
                MusicDeviceMIDIEvent(unit, 0x90, 48 + 4 * k, 110, 0);
        }
        changesBefore = holdChanges.load();
        heldBefore = holds.load();
    }
    void AfterBlock(const std::vector<float>& l, const std::vector<float>& r) override
    {
        float peak = 0.0f;
        for (size_t i = 0; i < l.size(); ++i)
            peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
        if (heldBefore > 0 && holdChanges.load() == changesBefore && peak != 0.0f)
            soundedUnderStop.fetch_add(1);
        soundedBlocks.fetch_add(peak != 0.0f ? 1 : 0);
    }
    void Automate(std::function<void(unsigned)> automation)
    {
        betweenBlocks = [this, automation = std::move(automation)](unsigned n) {
            if (automating.load())
                automation(n);
        };
    }
    // One stop held while the audio thread comes round: it stays stopped,
    // and what the audio thread sets meanwhile is not applied under it.
    void HoldStop()
    {
        engine->KillProcess();
        holds.fetch_add(1);
        holdChanges.fetch_add(1);
        const float source = Inst(1).parXby;
        AwaitBlocks(1);
        if (engine->processState.load() != kProcessStopped || Inst(1).parXby != source)
            brokenStops.fetch_add(1);
        holds.fetch_sub(1);
        holdChanges.fetch_add(1);
        engine->RestartProcess();
    }
    // Every parameter in turn, three a block, each to a value of its range
    // (the program reload too when asked).
    void AutomateEveryParameter(bool reload)
    {
        Automate([this, reload](unsigned n) {
            for (int j = 0; j < 3; ++j) {
                const int id = static_cast<int>((3 * n + j) % kNumParams);
                if (id == kTagProgramReload && !reload)
                    continue;
                const float value = std::fmod(0.618034f * float(n + j), 1.0f) * kParamTable[id].max;
                AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
            }
        });
    }
    void CopyMenu(int tag, long entry)
    {
        popup.pick({entry});
        const CRect r = Editor()->copyMenus[tag - kTagCopyMenu]->size;
        Click(double(r.left + r.right) / 2, double(r.top + r.bottom) / 2);
    }
    void DrawEveryPage()
    {
        for (int page = kPageWave; page <= kPageGlobal; ++page) {
            panel->page = page;
            cairo_surface_destroy(Draw());
        }
    }
    // Rendering runs again once the work is done: with the automation over
    // and a program chosen afresh, the unit sounds. Automation of every
    // parameter writes the current program with values of its own
    // (instruments switched off among them): with `factory`, program 0 is
    // chosen as the factory made it.
    void ExpectRunningAndSounding(bool factory = false)
    {
        automating = false;
        AwaitBlocks(1);
        EXPECT_EQ(engine->killCount.load(), 0);
        EXPECT_EQ(engine->processState.load(), kProcessRendering);
        if (factory) {
            const auto factory = std::make_unique<LumraSorak>();
            engine->KillProcess();
            std::memcpy(static_cast<void*>(&engine->programData.programs[0]), &factory->programData.programs[0],
                        sizeof(Program));
            engine->RestartProcess();
        }
        SInt32 program = 0;
        AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program, sizeof program);
        const unsigned sounded = soundedBlocks.load();
        AwaitBlocks(16);
        EXPECT_GT(soundedBlocks.load(), sounded);
    }
};

// Which parameters the audio thread automates while two threads hold stops.
struct Automated {
    const char* name;
    bool ring;
    bool reload;
};

class StopsHeld : public HostThreads, public ::testing::WithParamInterface<Automated> {};

TEST_P(StopsHeld, ByTwoThreadsWhileTheAudioThreadAutomates)
{
    const Automated c = GetParam();
    // Instrument 1 selected: ring sources 3 and 4 stand as they are set.
    AudioUnitSetParameter(unit, kParamCurrentInstrument, kAudioUnitScope_Global, 0, 1.0f, 0);
    std::atomic<float> lastRing{-1.0f};
    Automate([&, c](unsigned n) {
        // A host's ramp: several values between two blocks.
        for (int j = 0; c.ring && j < 8; ++j) {
            const float source = (n + j) % 2 == 0 ? 3.0f : 4.0f;
            AudioUnitSetParameter(unit, kParamRingSource, kAudioUnitScope_Global, 0, source, 0);
            lastRing = source;
        }
        if (c.reload && n % 3 == 0)
            AudioUnitSetParameter(unit, kTagProgramReload, kAudioUnitScope_Global, 0, 1.0f, 0);
    });
    StartAudio();
    AwaitBlocks(4);
    std::thread other([this] {
        for (int i = 0; i < 150; ++i)
            HoldStop();
    });
    for (int i = 0; i < 150; ++i)
        HoldStop();
    other.join();
    ExpectRunningAndSounding();
    StopAudio();
    EXPECT_EQ(soundedUnderStop.load(), 0u);
    EXPECT_EQ(brokenStops.load(), 0u);
    if (c.ring) {
        // A source set under a stop is applied before the next block.
        std::vector<float> l(64), r(64);
        double t = 1e9;
        unit_test::RenderBlock(unit, l.data(), r.data(), 64, t);
        EXPECT_EQ(Inst(1).parXby, lastRing.load());
    }
}

INSTANTIATE_TEST_SUITE_P(HostThreads, StopsHeld,
                         ::testing::Values(Automated{"RingSource", true, false},
                                           Automated{"ProgramReload", false, true},
                                           Automated{"Both", true, true}),
                         [](const ::testing::TestParamInfo<Automated>& info) { return std::string(info.param.name); });

// What the editor's thread (or the host's main thread) does while the host's
// audio thread automates every parameter between blocks.
enum class Work { kSectionPaste, kInstrumentPaste, kCategoryMenuSelection, kHostPresetSelection, kStateSave };

std::string WorkName(const ::testing::TestParamInfo<Work>& info)
{
    const char* const names[] = {"SectionPaste", "InstrumentPaste", "CategoryMenuSelection", "HostPresetSelection",
                                 "StateSave"};
    return names[static_cast<int>(info.param)];
}

class AutomationDuring : public HostThreads, public ::testing::WithParamInterface<Work> {
protected:
    void Do(Work work, int i)
    {
        switch (work) {
        case Work::kSectionPaste:
            CopyMenu(kTagCopyMenu + 4, 0);  // the LFO 1 panel
            CopyMenu(kTagCopyMenu + 4, 4);
            break;
        case Work::kInstrumentPaste:
            CopyMenu(kTagCopyMenu, 2);
            CopyMenu(kTagCopyMenu, 5);
            break;
        case Work::kCategoryMenuSelection:
            popup.pick({5 + i % 9, 0});
            Click(45, 355);
            break;
        case Work::kHostPresetSelection: {
            const AUPreset preset{i % 16, nullptr};
            AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                 sizeof preset);
            break;
        }
        case Work::kStateSave: {
            CFPropertyListRef state = nullptr;
            UInt32 size = sizeof state;
            ASSERT_EQ(
                AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
                noErr);
            CFRelease(state);
            break;
        }
        }
    }
};

TEST_P(AutomationDuring, TheEditorsWork)
{
    // The program reload too where the work does not select programs itself.
    const Work work = GetParam();
    AutomateEveryParameter(work == Work::kStateSave);
    StartAudio();
    AwaitBlocks(2);
    for (int i = 0; i < 12; ++i) {
        Do(work, i);
        AwaitBlocks(1);
    }
    ExpectRunningAndSounding(true);
}

INSTANTIATE_TEST_SUITE_P(HostThreads, AutomationDuring,
                         ::testing::Values(Work::kSectionPaste, Work::kInstrumentPaste, Work::kCategoryMenuSelection,
                                           Work::kHostPresetSelection, Work::kStateSave),
                         WorkName);

TEST_F(HostThreads, ReloadAutomatedWhileThePanelDrawsEveryPage)
{
    AutomateEveryParameter(true);
    StartAudio();
    for (int round = 0; round < 6; ++round) {
        DrawEveryPage();
        AwaitBlocks(1);
    }
    ExpectRunningAndSounding(true);
}

// What another host thread does while the editor's thread draws the panel
// and runs its timer, and the audio thread renders.
enum class HostWork { kStateRestore, kPresetSelection, kRateChange };

std::string HostWorkName(const ::testing::TestParamInfo<HostWork>& info)
{
    const char* const names[] = {"StateRestore", "PresetSelection", "RateChange"};
    return names[static_cast<int>(info.param)];
}

class AnotherHostThread : public HostThreads, public ::testing::WithParamInterface<HostWork> {};

TEST_P(AnotherHostThread, WorksWhileThePanelDraws)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    const HostWork work = GetParam();
    StartAudio();
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < 8; ++i) {
            if (work == HostWork::kStateRestore) {
                AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                     sizeof state);
            } else if (work == HostWork::kPresetSelection) {
                const AUPreset preset{3 * i % 40, nullptr};
                AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                     sizeof preset);
            } else {
                AudioUnitUninitialize(unit);
                const AudioStreamBasicDescription format = MakeFloatFormat(i % 2 ? 48000.0 : 44100.0, 2);
                AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                     sizeof format);
                AudioUnitInitialize(unit);
            }
            AwaitBlocks(1);
        }
        done = true;
    });
    // The editor's timer too: meters, the info line, a redraw.
    while (!done.load()) {
        DrawEveryPage();
        time.run(1.0 / 15.0);
    }
    host.join();
    ExpectRunningAndSounding();
    StopAudio();
    CFRelease(state);
}

INSTANTIATE_TEST_SUITE_P(HostThreads, AnotherHostThread,
                         ::testing::Values(HostWork::kStateRestore, HostWork::kPresetSelection,
                                           HostWork::kRateChange),
                         HostWorkName);

TEST_F(HostThreads, EditorOpenedAndClosedWhileTheHostAutomates)
{
    AutomateEveryParameter(false);
    StartAudio();
    for (int i = 0; i < 6; ++i) {
        CloseView();
        ASSERT_EQ(OpenComponentInstance(VSTGUIAUViewEntry, &viewInstance),
                  noErr);
        CreateUI();
        AwaitBlocks(2);
    }
    panel = Editor()->panel;
    DrawEveryPage();
    ExpectRunningAndSounding(true);
}

// The editor opened again and again while another host thread restores
// saved states, which replace the bank and the current program: each
// opening shows the current program's name of one state or of the other,
// read whole. The editor's thread is one that never rendered, or one that
// rendered before (a host that bounced offline on it).
class OpenedDuringStateRestores : public HostThreads, public ::testing::WithParamInterface<bool> {};

TEST_P(OpenedDuringStateRestores, ShowsOneStateWhole)
{
    const bool openerRendered = GetParam();
    test_support::Watchdog watchdog("HostThreads/OpenedDuringStateRestores", 60);
    const auto save = [this] {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
                  noErr);
        return state;
    };
    char factoryName[64] = {};
    Prog().GetName(factoryName, sizeof factoryName);
    CFPropertyListRef states[2] = {save(), nullptr};
    const char renamed[sizeof(Program::name)] = "Opened While Restored";
    ASSERT_EQ(AudioUnitSetProperty(unit, kProgramNameProperty, kAudioUnitScope_Global, 0, renamed, sizeof renamed),
              noErr);
    states[1] = save();
    ASSERT_TRUE(states[0] && states[1]);
    if (openerRendered) {
        std::vector<float> l(256), r(256);
        double t = 0;
        unit_test::RenderBlock(unit, l.data(), r.data(), 256, t);
    }
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; !done.load(); ++i) {
            AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &states[i % 2],
                                 sizeof states[0]);
        }
    });
    int torn = 0;
    std::string firstTorn;
    for (int i = 0; i < 16; ++i) {
        CloseView();
        ASSERT_EQ(OpenComponentInstance(VSTGUIAUViewEntry, &viewInstance),
                  noErr);
        CreateUI();
        char shown[256] = {};
        Editor()->nameField->getText(shown);
        if (std::strcmp(shown, factoryName) != 0 && std::strcmp(shown, renamed) != 0 && torn++ == 0)
            firstTorn = shown;
    }
    done = true;
    host.join();
    EXPECT_EQ(torn, 0) << "an opening showed \"" << firstTorn << "\"";
    panel = Editor()->panel;
    DrawEveryPage();
    StartAudio();
    ExpectRunningAndSounding();
    CFRelease(states[0]);
    CFRelease(states[1]);
}

INSTANTIATE_TEST_SUITE_P(HostThreads, OpenedDuringStateRestores, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnAThreadThatRendered" : "OnTheEditorsThread");
                         });

// Everything at once: host threads make nested stops through the unit's
// calls (a program selection, a state saved or restored, a preset, a rate
// or block size changed, a reset, some inside a stop of their own) while
// the editor opens, draws every page and pastes, and the audio thread
// automates the reload, the ring source, the instrument selection, the
// category sort and other parameters between its blocks. Nothing deadlocks, no block sounds under a
// stop, the values the audio thread sets last stand, and the unit sounds.
enum class Nested { kProgram, kStateSave, kStateRestore, kPreset, kRate, kBlockSize, kReset };
constexpr int kNestedKinds = 7;

class Stress : public HostThreads, public ::testing::WithParamInterface<int> {
protected:
    CFPropertyListRef state = nullptr;

    void Do(Nested work, int i)
    {
        switch (work) {
        case Nested::kProgram: {
            SInt32 program = i % 24;
            AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program, sizeof program);
            break;
        }
        case Nested::kStateSave: {
            CFPropertyListRef saved = nullptr;
            UInt32 size = sizeof saved;
            if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, &size) ==
                noErr)
                CFRelease(saved);
            break;
        }
        case Nested::kStateRestore:
            AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
            break;
        case Nested::kPreset: {
            const AUPreset preset{3 * i % 40, nullptr};
            AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                 sizeof preset);
            break;
        }
        case Nested::kRate: {
            AudioUnitUninitialize(unit);
            const AudioStreamBasicDescription format = MakeFloatFormat(i % 2 ? 48000.0 : 44100.0, 2);
            AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                 sizeof format);
            AudioUnitInitialize(unit);
            break;
        }
        case Nested::kBlockSize: {
            AudioUnitUninitialize(unit);
            const UInt32 frames = i % 2 ? 512 : 4096;
            AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                 sizeof frames);
            AudioUnitInitialize(unit);
            break;
        }
        case Nested::kReset:
            AudioUnitReset(unit, kAudioUnitScope_Global, 0);
            break;
        }
    }
    // The work inside a stop of this thread's own: rendering stays stopped
    // through it, and until the audio thread has come round once more.
    void DoUnderOwnStop(Nested work, int i)
    {
        engine->KillProcess();
        holds.fetch_add(1);
        holdChanges.fetch_add(1);
        Do(work, i);
        AwaitBlocks(1);
        if (engine->processState.load() != kProcessStopped)
            brokenStops.fetch_add(1);
        holds.fetch_sub(1);
        holdChanges.fetch_add(1);
        engine->RestartProcess();
    }
};

TEST_P(Stress, HostThreadsEditorAndAutomationAtOnce)
{
    const int hostThreads = GetParam();
    test_support::Watchdog watchdog("HostThreads/Stress/" + std::to_string(hostThreads), 120);
    UInt32 size = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    // The audio thread's automation, and once asked, its last values.
    std::atomic<bool> finalAsked{false}, finalMade{false};
    betweenBlocks = [this, &finalAsked, &finalMade](unsigned n) {
        const auto set = [this](AudioUnitParameterID id, float value) {
            AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
        };
        if (automating.load()) {
            if (n % 3 == 0)
                set(kTagProgramReload, 1.0f);
            if (n % 16 == 5)
                set(kTagCategorySort, 1.0f);
            set(kParamCurrentInstrument, float(n % 4));
            set(kParamRingSource, float(n % 5));
            set(kParamFilterFreq, float(n % 50) / 50.0f);
            set(kParamGlobalVolume, 0.5f + float(n % 10) / 40.0f);
            set(1 + n % 88, std::fmod(0.618034f * float(n), 1.0f) * kParamTable[1 + n % 88].max);
        } else if (finalAsked.load() && !finalMade.load()) {
            set(kParamCurrentInstrument, 1.0f);
            set(kParamFilterFreq, 0.375f);
            set(kParamRingSource, 3.0f);
            set(kParamGlobalVolume, 0.625f);
            finalMade = true;
        }
    };
    StartAudio();
    AwaitBlocks(2);
    std::vector<std::thread> hosts;
    for (int t = 0; t < hostThreads; ++t) {
        hosts.emplace_back([this, t] {
            for (int i = 0; i < 8; ++i) {
                const auto work = static_cast<Nested>((t + i) % kNestedKinds);
                if ((t + i) % 2 == 0)
                    DoUnderOwnStop(work, i);
                else
                    Do(work, i);
            }
        });
    }
    // The editor's thread: opens the editor anew, draws every page, pastes
    // an instrument and runs its timer.
    for (int round = 0; round < 5; ++round) {
        CloseView();
        ASSERT_EQ(OpenComponentInstance(VSTGUIAUViewEntry, &viewInstance),
                  noErr);
        CreateUI();
        panel = Editor()->panel;
        DrawEveryPage();
        CopyMenu(kTagCopyMenu, 2);
        CopyMenu(kTagCopyMenu, 5);
        time.run(1.0 / 15.0);
    }
    for (std::thread& t : hosts)
        t.join();
    // The audio thread's last values stand, in the engine and the store.
    automating = false;
    AwaitBlocks(2);
    finalAsked = true;
    while (!finalMade.load())
        std::this_thread::yield();
    AwaitBlocks(2);
    EXPECT_EQ(Param(kParamCurrentInstrument), 1.0f);
    EXPECT_EQ(Param(kParamFilterFreq), 0.375f);
    EXPECT_EQ(Param(kParamRingSource), 3.0f);
    EXPECT_EQ(Param(kParamGlobalVolume), 0.625f);
    StopAudio();
    EXPECT_EQ(Inst(1).parFilterFreq, 0.375f);
    EXPECT_EQ(Inst(1).parXby, 3.0f);
    EXPECT_EQ(Prog().parGlobalVolume, 0.625f);
    EXPECT_EQ(soundedUnderStop.load(), 0u);
    EXPECT_EQ(brokenStops.load(), 0u);
    StartAudio();
    ExpectRunningAndSounding();
    StopAudio();
    CFRelease(state);
}

INSTANTIATE_TEST_SUITE_P(HostThreads, Stress, ::testing::Values(3, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "HostThreads";
                         });

}  // namespace
}  // namespace editor_test
