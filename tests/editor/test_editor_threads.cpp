// The editor at work on its own thread while a host's audio thread renders
// sounding notes: the timer (meters, clip lamp, silence count), the panel's
// drawing on every page, knob drags and program changes. Run under
// ThreadSanitizer (label "threaded") this shows every engine value the two
// threads share is handed over without a data race.
#include "editor/PanelFixture.h"
#include "support/UnitRender.h"

#include <atomic>
#include <thread>

namespace editor_test {
namespace {

class EditorThreads : public Panel {
protected:
    std::atomic<bool> stop{false};
    std::atomic<unsigned> blocks{0};
    std::thread audio;

    void StartAudio()
    {
        audio = std::thread([this] {
            std::vector<float> l(256), r(256);
            double t = 0;
            for (unsigned n = 0; !stop.load(); ++n) {
                // Chords held over many blocks, each released later, so that
                // voices sound, steal and end throughout.
                if (n % 16 == 0) {
                    for (int k = 0; k < 3; ++k)
                        MusicDeviceMIDIEvent(unit, 0x90, 48 + (n / 16 * 5 + 4 * k) % 30, 110, 0);
                }
                if (n % 16 == 12)
                    MusicDeviceMIDIEvent(unit, 0x80, 48 + (n / 16 * 5) % 30, 0, 0);
                unit_test::RenderBlock(unit, l.data(), r.data(), 256, t);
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
};

TEST_F(EditorThreads, TimerDrawingKnobsAndProgramChangesWhileRendering)
{
    // The waveform of every instrument follows shapers A..D, so that the
    // panel reads the voices' shaper outputs on its wave and voice pages.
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

}  // namespace
}  // namespace editor_test
