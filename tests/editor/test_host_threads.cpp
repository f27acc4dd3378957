// Threads as a host drives them: automation set on the audio thread between
// blocks at any moment, while the editor pastes, selects or saves, while other
// threads hold rendering stopped, and while another host thread restores a
// state, selects a preset or changes the rate as the panel draws. Run under
// ThreadSanitizer (label "threaded"), each in a process of its own, these show
// that the render state has one writer at a time; the stop cases also check
// by the output that no block sounds under a stop and that none is lost.
#include "editor/PanelFixture.h"
#include "support/UnitRender.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "testing/KitScript.h"

namespace editor_test {
namespace {

float PeakOf(const std::vector<float>& l, const std::vector<float>& r)
{
    float peak = 0.0f;
    for (size_t i = 0; i < l.size(); ++i)
        peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
    return peak;
}

class HostThreads : public Panel {
protected:
    ScriptedPopup popup;
    std::atomic<bool> stop{false};
    std::atomic<unsigned> blocks{0};
    std::thread audio;
    // Called on the audio thread after each block, with the block's number.
    std::function<void(unsigned)> betweenBlocks;
    // The stops other threads hold: how many are in force, and a count that
    // moves whenever that number does.
    std::atomic<int> holds{0};
    std::atomic<unsigned> holdChanges{0};
    // Blocks rendered wholly under a stop that were not silent.
    std::atomic<unsigned> soundedUnderStop{0};
    std::atomic<unsigned> soundedBlocks{0};
    std::atomic<bool> automating{true};

    void StartAudio()
    {
        stop = false;
        automating = true;
        audio = std::thread([this] {
            std::vector<float> l(256), r(256);
            double t = 0;
            for (unsigned n = 0; !stop.load(); ++n) {
                // A chord struck again and again, so that a block that runs
                // has something to sound.
                if (n % 8 == 0) {
                    for (int k = 0; k < 3; ++k)
                        MusicDeviceMIDIEvent(unit, 0x90, 48 + 4 * k, 110, 0);
                }
                const unsigned changes = holdChanges.load();
                const int held = holds.load();
                unit_test::RenderBlock(unit, l.data(), r.data(), 256, t);
                const float peak = PeakOf(l, r);
                if (held > 0 && holdChanges.load() == changes && peak != 0.0f)
                    soundedUnderStop.fetch_add(1);
                soundedBlocks.fetch_add(peak != 0.0f ? 1 : 0);
                if (automating.load() && betweenBlocks)
                    betweenBlocks(n);
                blocks.fetch_add(1);
            }
        });
    }
    void StopAudio()
    {
        stop = true;
        if (audio.joinable())
            audio.join();
    }
    void TearDown() override
    {
        StopAudio();
        Panel::TearDown();
    }
    void AwaitBlocks(unsigned count)
    {
        const unsigned target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    }
    // One stop held while the audio thread comes round a few times.
    void HoldStop()
    {
        engine->KillProcess();
        holds.fetch_add(1);
        holdChanges.fetch_add(1);
        AwaitBlocks(2);
        holds.fetch_sub(1);
        holdChanges.fetch_add(1);
        engine->RestartProcess();
    }
    // Every parameter in turn, three a block, each to a value of its range
    // (the program reload too when asked).
    void AutomateEveryParameter(bool reload)
    {
        betweenBlocks = [this, reload](unsigned n) {
            for (int j = 0; j < 3; ++j) {
                const int id = static_cast<int>((3 * n + j) % kNumParams);
                if (id == kParamProgramReload && !reload)
                    continue;
                const float value = std::fmod(0.618034f * float(n + j), 1.0f) * kParamTable[id].max;
                AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
            }
        };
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
    // and a program chosen afresh, the unit sounds.
    void ExpectRunningAndSounding()
    {
        automating = false;
        AwaitBlocks(1);
        EXPECT_EQ(engine->killCount.load(), 0);
        EXPECT_EQ(engine->processState.load(), kProcessRendering);
        SInt32 program = 0;
        AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program, sizeof program);
        const unsigned sounded = soundedBlocks.load();
        AwaitBlocks(16);
        EXPECT_GT(soundedBlocks.load(), sounded);
    }
};

TEST_F(HostThreads, StopsHeldByTwoThreadsWhileTheAudioThreadAutomates)
{
    // Instrument 1 selected: ring sources 3 and 4 stand as they are set.
    AudioUnitSetParameter(unit, kParamCurrentInstrument, kAudioUnitScope_Global, 0, 1.0f, 0);
    struct Case {
        const char* what;
        bool ring;
        bool reload;
    };
    const Case cases[] = {
        {"the ring source", true, false},
        {"the program reload", false, true},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<float> lastRing{-1.0f};
        betweenBlocks = [&, c](unsigned n) {
            if (c.ring) {
                const float source = n % 2 == 0 ? 3.0f : 4.0f;
                AudioUnitSetParameter(unit, kParamRingSource, kAudioUnitScope_Global, 0, source, 0);
                lastRing = source;
            }
            if (c.reload && n % 3 == 0)
                AudioUnitSetParameter(unit, kParamProgramReload, kAudioUnitScope_Global, 0, 1.0f, 0);
        };
        soundedUnderStop = 0;
        StartAudio();
        AwaitBlocks(4);
        std::thread other([this] {
            for (int i = 0; i < 40; ++i)
                HoldStop();
        });
        for (int i = 0; i < 40; ++i)
            HoldStop();
        other.join();
        ExpectRunningAndSounding();
        StopAudio();
        EXPECT_EQ(soundedUnderStop.load(), 0u);
        if (c.ring) {
            // A source set under a stop is applied before the next block.
            std::vector<float> l(64), r(64);
            double t = 1e9;
            unit_test::RenderBlock(unit, l.data(), r.data(), 64, t);
            EXPECT_EQ(engine->pCurrentProgram->insts[1].parXby, lastRing.load());
        }
    }
}

TEST_F(HostThreads, AutomationWhileTheEditorAndTheHostWork)
{
    // What the editor's thread does while the host's audio thread automates
    // every parameter between blocks (the program reload too where the work
    // does not select programs itself).
    struct Case {
        const char* what;
        bool reload;
        std::function<void(int)> work;
    };
    const Case cases[] = {
        {"a section paste", false, [this](int) {
             CopyMenu(kTagCopyMenu + 4, 0);  // the LFO 1 panel
             CopyMenu(kTagCopyMenu + 4, 4);
         }},
        {"an instrument paste", false, [this](int) {
             CopyMenu(kTagCopyMenu, 2);
             CopyMenu(kTagCopyMenu, 5);
         }},
        {"a category-menu selection", false,
         [this](int i) {
             popup.pick({5 + i % 9, 0});
             Click(45, 355);
         }},
        {"a host preset selection", false,
         [this](int i) {
             const AUPreset preset{i % 16, nullptr};
             AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                  sizeof preset);
         }},
        {"a state save", true,
         [this](int) {
             CFPropertyListRef state = nullptr;
             UInt32 size = sizeof state;
             ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                            &size),
                       noErr);
             CFRelease(state);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AutomateEveryParameter(c.reload);
        StartAudio();
        AwaitBlocks(2);
        for (int i = 0; i < 12; ++i) {
            c.work(i);
            AwaitBlocks(1);
        }
        ExpectRunningAndSounding();
        StopAudio();
    }
}

TEST_F(HostThreads, ReloadAutomatedWhileThePanelDrawsEveryPage)
{
    AutomateEveryParameter(true);
    StartAudio();
    for (int round = 0; round < 6; ++round) {
        DrawEveryPage();
        AwaitBlocks(1);
    }
    ExpectRunningAndSounding();
}

TEST_F(HostThreads, AnotherHostThreadWorksWhileThePanelDraws)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    struct Case {
        const char* what;
        std::function<void(int)> work;
    };
    const Case cases[] = {
        {"a state restore",
         [&](int) {
             AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
         }},
        {"a preset selection",
         [&](int i) {
             const AUPreset preset{3 * i % 40, nullptr};
             AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                  sizeof preset);
         }},
        {"a rate change",
         [&](int i) {
             AudioUnitUninitialize(unit);
             const AudioStreamBasicDescription format = MakeFloatFormat(i % 2 ? 48000.0 : 44100.0, 2);
             AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                  sizeof format);
             AudioUnitInitialize(unit);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        betweenBlocks = nullptr;
        StartAudio();
        std::atomic<bool> done{false};
        std::thread host([&] {
            for (int i = 0; i < 8; ++i) {
                c.work(i);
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
    }
    CFRelease(state);
}

TEST_F(HostThreads, EditorOpenedAndClosedWhileTheHostAutomates)
{
    AutomateEveryParameter(false);
    StartAudio();
    for (int i = 0; i < 6; ++i) {
        CloseView();
        ASSERT_EQ(OpenComponentInstance(reinterpret_cast<ComponentEntryProc>(VSTGUIAUViewEntry), &viewInstance),
                  noErr);
        CreateUI();
        AwaitBlocks(2);
    }
    panel = Editor()->panel;
    DrawEveryPage();
    ExpectRunningAndSounding();
}

}  // namespace
}  // namespace editor_test
