// The editor at work on its own thread while a host's audio thread renders
// sounding notes: the timer (meters, clip lamp, silence count), the panel's
// drawing on every page, knob drags, program changes, drags of waveform points
// and envelope breakpoints, and parameters the host sets on its audio thread
// between blocks while the panel draws or the info line describes them. Run
// under ThreadSanitizer (label "threaded") this shows every engine value the two
// threads share is handed over without a data race.
#include "editor/PanelScale.h"
#include "editor/RenderingPanel.h"
#include "support/Watchdog.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace editor_test {
namespace {

class EditorThreads : public RenderingPanel {
protected:
    // Chords held over many blocks, each released later, so that voices
    // sound, steal and end throughout.
    void BeforeBlock(unsigned n) override
    {
        if (n % 16 == 0) {
            for (int k = 0; k < 3; ++k)
                MusicDeviceMIDIEvent(unit, 0x90, 48 + (n / 16 * 5 + 4 * k) % 30, 110, 0);
        }
        if (n % 16 == 12)
            MusicDeviceMIDIEvent(unit, 0x80, 48 + (n / 16 * 5) % 30, 0, 0);
    }
    // One knob dragged up by a few pixels, through the window as a user does.
    void DragKnob(int tag, int pixels)
    {
        const CRect r = Control(tag)->size;
        const double x = double(r.left + r.right) / 2, y = double(r.top + r.bottom) / 2;
        Mouse(HIMouseEvent::kMoved, x, y, 0);
        Mouse(HIMouseEvent::kDown, x, y, kHIMouseLeft);
        for (int i = 1; i <= pixels; ++i)
            Mouse(HIMouseEvent::kMoved, x, y - i, kHIMouseLeft);
        Mouse(HIMouseEvent::kUp, x, y - pixels, kHIMouseLeft);
    }
    // Every instrument's waveform follows shapers A..D, so that the panel
    // reads the voices' shaper outputs on its wave and voice pages.
    void ShaperWaveforms()
    {
        for (Instrument& inst : Prog().insts) {
            TimeGraph& g = inst.pWaveform;
            g.numPoints = 0;
            g.AddPoint(0.0f, 0.0f, 0);
            for (int s = 0; s < 4; ++s)
                g.AddPoint(0.15f + 0.2f * s, 0.5f - 0.3f * s, s + 1);
            inst.parInstOnOff = 1;
            for (int s = 0; s < 4; ++s)
                inst.shaper[s].Set(kLfoSine, 3.0f + s, 0.4f, 0.0f);
        }
    }
};

TEST_F(EditorThreads, TimerDrawingKnobsAndProgramChangesWhileRendering)
{
    ShaperWaveforms();
    engine->setProgram(engine->currentProgram);  // the voices take the instruments over
    const int knobs[] = {kParamShaperGainA, kParamShaperFreqB, kParamFilterFreq, kParamVolumeGain};
    for (int tag : knobs)
        ASSERT_NE(dynamic_cast<CKnob*>(Control(tag)), nullptr) << tag;

    const int program = engine->currentProgram;
    StartAudio();
    AwaitBlocks(4);
    const double start = time.now();
    for (int round = 0; round < 6; ++round) {
        for (int p = 0; p < 9; ++p) {
            const int page = kTagPanelSelect + p;
            ClickControl(page);
            AwaitBlocks(2);
            // The timer: meters, clip lamp, silence count and a redraw.
            time.run(start + 1.0 + (round * 9 + p + 1) / 15.0 - time.now());
            cairo_surface_destroy(Draw());
            DragKnob(knobs[(round + p) % 4], 3 + p);
            AwaitBlocks(1);
            cairo_surface_destroy(Draw());
        }
        // A program change in every other round; the editor keeps drawing.
        if (round % 2 == 1) {
            const CRect r = Editor()->nextButton->size;
            Click(double(r.left + r.right) / 2, double(r.top + r.bottom) / 2);
        }
    }
    StopAudio();
    EXPECT_GT(blocks.load(), 100u);
    EXPECT_GE(gestures.size(), 2u * 6 * 9);  // each drag began and ended an edit
    EXPECT_EQ(engine->currentProgram, program + 3);
    EXPECT_EQ(engine->killCount.load(), 0);
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
}

TEST_F(EditorThreads, WaveformPointAndEnvelopeDragsWhileRendering)
{
    // Instrument 0 alone sounds, so every note plays the shapes dragged.
    for (int k = 0; k < kNumInstruments; ++k)
        Inst(k).parInstOnOff = k == 0 ? 1.0f : 0.0f;
    Prog().parCurrentInstrument = 0;
    Waveform({{0.0f, 0.0f}, {0.25f, 0.8f}, {0.5f, 0.0f}, {0.75f, -0.8f}});
    ASSERT_EQ(VoicesOf(0).size(), 16u);
    StartAudio();
    AwaitBlocks(4);

    // Point 1 dragged to and fro past its neighbours, so that moves re-sort
    // the copies the voices play; the page is drawn as the drag goes.
    panel->page = kPageWave;
    Down(kLeft + 312 * 0.25, kTop + 90 - 77.4 * 0.8);
    ASSERT_EQ(panel->selectedPoint, 1);
    for (int i = 0; i < 60; ++i) {
        const int step = i % 30 < 15 ? i % 30 : 30 - i % 30;
        Move(kLeft + 78 + 14 * step, kTop + 30 + 4 * step);
        if (i % 5 == 0)
            cairo_surface_destroy(Draw());
        if (i % 7 == 0)
            AwaitBlocks(1);
    }
    Up();
    // Breakpoint 1 of the gain envelope, which sounding notes read as they
    // pass it and each note-on reads whole.
    panel->page = kPageGain;
    engine->SyncParameters();
    const ADSRgraph& amp = Inst().ampADSR;
    Down(EnvX(amp, 1), EnvY(amp, 1, -1.0f, 2.0f));
    ASSERT_EQ(panel->selectedPoint, 1);
    for (int i = 0; i < 40; ++i) {
        Move(kLeft + 40 + 3 * (i % 20), kTop + 40 + 2 * (i % 13));
        if (i % 5 == 0)
            cairo_surface_destroy(Draw());
        if (i % 7 == 0)
            AwaitBlocks(1);
    }
    Up();
    // The last moves reach the sounding notes within two blocks.
    AwaitBlocks(2);
    StopAudio();

    const TimeGraph& g = Inst().pWaveform;
    EXPECT_EQ(g.numPoints, 4);
    for (const Voice* v : VoicesOf(0)) {
        ASSERT_EQ(v->pGraph->numPoints, g.numPoints);
        for (int i = 0; i < g.numPoints; ++i) {
            EXPECT_EQ(v->pGraph->points[i].x, g.points[i].x) << i;
            EXPECT_EQ(v->pGraph->points[i].y, g.points[i].y) << i;
        }
        EXPECT_EQ(v->pGraph->dcOffset, VoicesOf(0)[0]->pGraph->dcOffset);
    }
    // The dragged point and breakpoint ended where the last moves put them:
    // the point at 92 px across and 34 down, back between its neighbours;
    // the breakpoint 40 px down.
    using namespace panelscale;
    ASSERT_EQ(panel->selectedPoint, 1);
    EXPECT_EQ(g.points[1].x, 92.0f * kWaveXInverse);
    EXPECT_EQ(g.points[1].y, (90.0f - 34.0f) * kLevelInverse);
    EXPECT_EQ(Inst().ampADSR.Level(1), ((90.0f - 40.0f) * kLevelInverse + 1.0f) / 2.0f);
    EXPECT_EQ(engine->killCount.load(), 0);
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
}

TEST_F(EditorThreads, ParametersSetOnTheAudioThreadWhileThePanelDrawsEveryPage)
{
    ShaperWaveforms();
    // Every parameter in turn, as a host's automation sets them between
    // blocks on its audio thread, each to a value of its own range. The
    // program reload is a program change, not a parameter.
    std::atomic<int> lastId{-1};
    std::atomic<float> lastValue{0.0f};
    betweenBlocks = [&](unsigned n) {
        for (int j = 0; j < 3; ++j) {
            const int id = static_cast<int>((3 * n + j) % kNumParams);
            if (id == kTagProgramReload)
                continue;
            const float value = std::fmod(0.618034f * float(n + j), 1.0f) * kParamTable[id].max;
            AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
            lastId = id;
            lastValue = value;
        }
    };
    StartAudio();
    for (int round = 0; round < 8; ++round) {
        for (int page = kPageWave; page <= kPageGlobal; ++page) {
            panel->page = page;
            cairo_surface_destroy(Draw());
            AwaitBlocks(1);
        }
    }
    StopAudio();
    EXPECT_GT(blocks.load(), 2u * kNumParams / 3);
    // The last value set stands (a stored one: the refreshes store nothing,
    // a ring source may move on).
    const int id = lastId.load();
    if (kParamTable[id].field && id != kParamRingSource) {
        EXPECT_EQ(engine->getParameter(id), LumraSorak::ClampParameter(id, lastValue.load()));
    }
}

TEST_F(EditorThreads, InfoLineDescribesEachParameterWhileTheAudioThreadSetsIt)
{
    // Each parameter in turn is automated between blocks on the audio thread
    // while the info line describes it, so that the line formats the values
    // and derived words that each set writes at once. A parameter without a
    // control of its own is formatted through the engine calls the line
    // makes. The program reload is a program change, not a parameter.
    std::atomic<int> automated{-1};
    betweenBlocks = [&](unsigned n) {
        if (const int id = automated.load(); id >= 0) {
            const float value = std::fmod(0.618034f * float(n), 1.0f) * kParamTable[id].max;
            AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
        }
    };
    CInfoPanel* info = Editor()->infoPanel;
    char text[CInfoPanel::kTextSize];
    int last = -1;  // the last automated with a control
    StartAudio();
    for (int id = 0; id < kNumParams; ++id) {
        if (id == kTagProgramReload)
            continue;
        automated = id;
        last = Control(id) ? id : last;
        // The idle work's call, as often as it can be made, over three sets.
        const unsigned end = blocks.load() + 3;
        while (blocks.load() < end) {
            if (CControl* control = Control(id)) {
                info->Update(control);
            } else {
                engine->SyncParameters();
                engine->GetParameterPanelInfo(id, text);
            }
        }
    }
    StopAudio();
    EXPECT_GE(blocks.load(), 3u * (kNumParams - 1));
    // The line shows the value the audio thread set last.
    ASSERT_GE(last, 0);
    engine->GetParameterPanelInfo(last, text);
    info->Update(Control(last));
    EXPECT_STREQ(info->getText(), text);
}

// The editor opened again and again while another host thread restores two
// saved states in turn, whose programs differ in their names, and renames
// the current program between restores, as the audio thread renders:
// opening reads the bank for the program menus and the name field while
// the other thread writes it. The field shows a name the program had.
TEST_F(EditorThreads, OpeningTheEditorWhileAnotherThreadRestoresStates)
{
    const test_support::Watchdog watchdog("editor openings");
    auto save = [this] {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
                  noErr);
        return state;
    };
    CFPropertyListRef states[2] = {save(), nullptr};
    char restored[2][64];
    Prog().GetName(restored[0], sizeof restored[0]);
    for (int i = 0; i < kNumPrograms; ++i)
        engine->programData.programs[i].SetName(("Renamed " + std::to_string(i)).c_str());
    Prog().GetName(restored[1], sizeof restored[1]);
    states[1] = save();
    ASSERT_NE(states[0], nullptr);
    ASSERT_NE(states[1], nullptr);
    CloseView();
    panel = nullptr;

    const std::string names[] = {restored[0], restored[1], "Other name", "Other name again"};
    StartAudio();
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (unsigned n = 0; !done.load(); ++n) {
            if (n % 32 == 0) {
                AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &states[n / 32 % 2],
                                     sizeof(CFPropertyListRef));
            } else {
                char name[sizeof(Program::name)] = {};
                names[2 + n % 2].copy(name, sizeof name - 1);
                AudioUnitSetProperty(unit, kProgramNameProperty, kAudioUnitScope_Global, 0, name, sizeof name);
            }
        }
    });
    for (int n = 0; n < 20; ++n) {
        EXPECT_EQ(OpenComponentInstance(VSTGUIAUViewEntry, &viewInstance),
                  noErr);
        CreateUI();
        if (HasFatalFailure())
            break;
        char shown[256] = {};
        Editor()->nameField->getText(shown);
        EXPECT_NE(std::find(std::begin(names), std::end(names), shown), std::end(names)) << shown;
        CloseView();
    }
    done = true;
    other.join();
    StopAudio();
    for (CFPropertyListRef state : states)
        CFRelease(state);
}

}  // namespace
}  // namespace editor_test
