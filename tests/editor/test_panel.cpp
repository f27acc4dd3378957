// The panel: envelope and waveform editing with the mouse and the drawing of
// its pages.
#include "editor/PanelFixture.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "editor/HelpPages.h"
#include "engine/LumraSorak.h"
#include "engine/Voice.h"
#include "vstgui/KitTestSupport.h"

namespace editor_test {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Envelope pages

struct EnvelopeCase {
    const char* name;
    // Of the pages in the table, 120 takes levels from -1 to 1, 121 levels from 0 to 1, and 122
    // has 0.5 at its middle height.
    int page;
    int point;          // breakpoint pressed
    double toX, toY;    // window point the drag ends at (NAN: where it was)
    long buttons;
    float level;        // expected level of the breakpoint
    float time;         // expected time (NAN: not checked)
};

TEST_F(Panel, EnvelopeDragTable)
{
    // Each row drags along one axis and checks that axis's value. The time limits follow from
    // pixels and neighbours: past the right edge the breakpoint stops at pixel 311, and 311 /
    // 37.44 is 8.306624. At the left edge breakpoint 2 cannot reach breakpoint 1, which sits at
    // time 2.0, so it stops at 2.0 + 0.12599.
    const EnvelopeCase cases[] = {
        {"pitch above the top stores 1", 120, 1, NAN, 2, kLButton, 1.0f, NAN},
        {"pitch below the bottom stores -1", 120, 1, NAN, 199, kLButton, -1.0f, NAN},
        {"pitch at y 90 stores 0", 120, 2, NAN, kTop + 90, kLButton, 0.0f, NAN},
        {"gain above the top stores 1", 121, 1, NAN, 2, kLButton, 1.0f, NAN},
        {"gain below the bottom stores 0", 121, 1, NAN, 199, kLButton, 0.0f, NAN},
        {"filter at the middle stores 0.5", 122, 2, NAN, kTop + 90, kLButton, 0.5f, NAN},
        {"command stores 0 on pitch", 120, 1, NAN, 30, kLButton | kControl, 0.0f, NAN},
        {"command stores 0 on gain", 121, 2, NAN, 30, kLButton | kControl, 0.0f, NAN},
        {"first breakpoint at the left edge", 121, 0, 0, NAN, kLButton, NAN, 0.12599f},
        {"later breakpoint at the left edge", 121, 2, 0, NAN, kLButton, NAN, 2.0f + 0.12599f},
        {"past the right edge", 121, 3, 600, NAN, kLButton, NAN, 8.306624f},
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        panel->page = c.page;
        float offset = 0, scale = 0;
        // PageEnvelope hands back the live envelope of the page and fills offset and scale, which
        // EnvY needs to find the height at which a level is drawn.
        ADSRgraph* g = panel->PageEnvelope(c.page, offset, scale);
        ASSERT_NE(g, nullptr);
        // After the first two arguments come level and time for breakpoints 0 to 3, so breakpoint
        // 0 starts at level 0.8 and time 1.0.
        g->Set(0, 1, 0.8f, 1.0f, 0.6f, 2.0f, 0.4f, 3.0f, 0.1f, 4.0f);
        // Pitch levels can be negative, so this page gets its own levels; the times are the same
        // as on the other pages.
        if (c.page == 120)
            g->Set(0, 1, 0.5f, 1.0f, 0.2f, 2.0f, -0.3f, 3.0f, 0.0f, 4.0f);
        // Copied before the press, because g points at the envelope that the drag rewrites.
        const ADSRgraph before = *g;
        const double x = EnvX(*g, c.point), y = EnvY(*g, c.point, offset, scale);
        // This result asks the kit to go on sending moves and the release, so a press that
        // returned anything else would make the rest of the row meaningless.
        ASSERT_EQ(Down(x, y, c.buttons), kMouseEventHandled);
        EXPECT_EQ(panel->selectedPoint, c.point);
        EXPECT_EQ(panel->envelopeHighlight, c.point);
        // A NAN target keeps the coordinate of the press, so the move changes one axis only.
        Move(std::isnan(c.toX) ? x : c.toX, std::isnan(c.toY) ? y : c.toY, c.buttons);
        Up();
        EXPECT_EQ(panel->envelopeHighlight, -1);
        if (!std::isnan(c.level)) {
            EXPECT_NEAR(g->Level(c.point), c.level, 1e-6f);
        }
        // When breakpoint 0 goes from 1.0 to 0.12599 it moves by -0.87401, so breakpoint 1 must go
        // from 2.0 to 1.12599, and so on. This keeps the distances between the later breakpoints.
        if (!std::isnan(c.time)) {
            EXPECT_FLOAT_EQ(g->Time(c.point), c.time);
            // Later breakpoints move by the same amount.
            for (int k = c.point + 1; k < 4; ++k)
                EXPECT_NEAR(g->Time(k) - before.Time(k), c.time - before.Time(c.point), 1e-5f) << k;
        } else {
            // The time stays where it was to within a pixel.
            EXPECT_NEAR(g->Time(c.point), before.Time(c.point), 1.0f / 37.44f);
        }
    }
}

TEST_F(Panel, EnvelopeClickPicksTheLowerOfEqualBreakpointsAndMissesChangeNothing)
{
    panel->page = 121;
    ADSRgraph& g = Inst().ampADSR;
    // Breakpoints 1 and 2 share level 0.5 and time 2.0, so they lie on the same pixel and only the
    // search order decides which one is picked.
    g.Set(0, 1, 1.0f, 1.0f, 0.5f, 2.0f, 0.5f, 2.0f, 0.0f, 3.0f);
    ASSERT_EQ(Down(EnvX(g, 1), EnvY(g, 1, -1, 2)), kMouseEventHandled);
    EXPECT_EQ(panel->selectedPoint, 1);
    Up();

    const ADSRgraph before = g;
    // Pixel 250 is about time 6.7, well past the last breakpoint at 3.0, so this press hits
    // nothing. A miss also clears the earlier selection to -1.
    EXPECT_EQ(Down(kLeft + 250, kTop + 20), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(panel->selectedPoint, -1);
    EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0);
    // The press the kit will not release ends its edit at once.
    EXPECT_FALSE(Editor()->editing);
    // Hover moves and middle-button presses do nothing.
    EXPECT_EQ(Move(kLeft + 40, kTop + 40, 0), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    // The press is right on breakpoint 1, so only the button can be the reason it is ignored.
    EXPECT_EQ(Down(EnvX(g, 1), EnvY(g, 1, -1, 2), 4), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0);
}

TEST_F(Panel, LfoDisplaySwitchMidDragEditsTheOtherEnvelopeAtTheSameIndex)
{
    panel->page = 124;
    CControl* gainSwitch = Control(kLfo2GainDisplay);
    // With the switch at 0 the page edits the speed envelope of LFO 2, which is lfo[1]; at 1 it
    // edits the gain envelope.
    gainSwitch->setValue(0);
    ADSRgraph& speed = Inst().lfo[1].speedADSR;
    ADSRgraph& gain = Inst().lfo[1].gainADSR;
    speed.Set(0, 1, 1.0f, 1.0f, 0.5f, 2.0f, 0.5f, 3.0f, 0.0f, 4.0f);
    gain.Set(0, 1, 0.2f, 1.0f, 0.2f, 2.0f, 0.2f, 3.0f, 0.0f, 4.0f);
    ASSERT_EQ(Down(EnvX(speed, 2), EnvY(speed, 2, -1, 2)), kMouseEventHandled);
    // Only the height changes, to a point above the graph, so the level goes to its upper limit of
    // 1 while the time stays.
    Move(EnvX(speed, 2), 2);
    EXPECT_FLOAT_EQ(speed.Level(2), 1.0f);
    gainSwitch->setValue(1);
    // The envelope is looked up again on this move, not remembered from the press, while the index
    // 2 is kept. The drag below the graph therefore sets gain breakpoint 2 to 0 and leaves speed
    // at the 1.0 it had reached.
    Move(EnvX(speed, 2), 199);
    Up();
    EXPECT_FLOAT_EQ(speed.Level(2), 1.0f);
    EXPECT_FLOAT_EQ(gain.Level(2), 0.0f);
    EXPECT_FLOAT_EQ(gain.Level(1), 0.2f);
}

// ---------------------------------------------------------------------------
// Waveform page

TEST_F(Panel, WaveformClickAddsAPointOfTheChosenTypeToTheInstrumentAndItsVoices)
{
    panel->page = 119;
    panel->newPointType = 2;
    Waveform({{0.0f, 0.0f}, {0.5f, 0.5f}});
    const auto voices = VoicesOf(0);
    ASSERT_EQ(voices.size(), 16u);
    // Moves the playback of each voice past the second point at 0.5, so that the return to segment
    // 0 and position 0 checked below can be seen.
    for (Voice* v : voices)
        v->pGraph->JumpTo(0.7f);
    // A press on an empty spot adds a point. Pixel 100 of 312 is x = 0.3205, between the points at
    // 0 and 0.5, so the new point takes index 1 and the old one moves up to index 2.
    ASSERT_EQ(Down(kLeft + 100, kTop + 50), kMouseEventHandled);
    const TimeGraph& g = Inst().pWaveform;
    ASSERT_EQ(g.numPoints, 3);
    EXPECT_EQ(panel->selectedPoint, 1);
    EXPECT_EQ(panel->waveHighlight, 1);
    EXPECT_FLOAT_EQ(g.points[1].x, 100 * 0.0032051282f);
    // Height is counted from the centre line at 90, with 77.4 pixels to one unit: 90 - 50 = 40
    // pixels, and 40 / 77.4 is about 0.517.
    EXPECT_FLOAT_EQ(g.points[1].y, 40 * 0.012919896f);
    EXPECT_EQ(g.points[1].type, 2);
    for (Voice* v : voices) {
        ASSERT_EQ(v->pGraph->numPoints, 3);
        EXPECT_FLOAT_EQ(v->pGraph->points[1].x, g.points[1].x);
        EXPECT_EQ(v->pGraph->points[1].type, 2);
        EXPECT_EQ(v->pGraph->segment, 0);  // restarted at phase 0
        EXPECT_FLOAT_EQ(v->pGraph->position, 0.0f);
    }
    // The other instruments' voices keep theirs.
    for (Voice* v : VoicesOf(1))
        EXPECT_EQ(v->pGraph->numPoints, Inst(1).pWaveform.numPoints);
    Up();
    EXPECT_EQ(panel->waveHighlight, -1);
    // After the edit the engine has to be in its rendering state with a kill count of zero; a
    // leftover in either would outlast the click.
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
    EXPECT_EQ(engine->killCount.load(), 0);
}

TEST_F(Panel, WaveformSeventeenthPointIsRefused)
{
    panel->page = 119;
    Waveform({{0.0f, 0.9f}});
    TimeGraph& g = Inst().pWaveform;
    // Fills the waveform to its limit of 16 points, all at height 0.9. The click below is at about
    // -0.78, far from all of them, so it can only be an attempt to add one.
    for (int i = 1; i < 16; ++i)
        g.AddPoint(i / 16.0f, 0.9f, 0);
    ASSERT_EQ(g.numPoints, 16);
    const TimeGraph before = g;
    // Cleared first, so that the check at the end shows the refused click asked for no redraw.
    panel->setDirty(false);
    EXPECT_EQ(Down(kLeft + 150, kTop + 150), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(g.numPoints, 16);
    EXPECT_EQ(std::memcmp(&before.points, &g.points, sizeof g.points), 0);
    EXPECT_FALSE(panel->isDirty());
}

TEST_F(Panel, WaveformRightClickRemovesAnyPointButTheFirst)
{
    panel->page = 119;
    // Point 1 is drawn at pixel 0.25 * 312 = 78 and height 90 - 0.5 * 77.4 = 51.3, and point 2 at
    // 156 and 128.7. The clicks below use these positions.
    Waveform({{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, -0.5f}});
    const TimeGraph& g = Inst().pWaveform;
    // The first point stays.
    Down(kLeft + 0, kTop + 90, kRButton);
    Up();
    EXPECT_EQ(g.numPoints, 3);
    // An empty spot: nothing, in paint mode too.
    panel->paintMode = 1;
    EXPECT_EQ(Down(kLeft + 200, kTop + 20, kRButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(g.numPoints, 3);
    panel->paintMode = 0;
    // Point 1 goes, from the instrument and its voices.
    EXPECT_EQ(Down(kLeft + 78, kTop + 90 - 0.5 * 77.4, kRButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_EQ(g.numPoints, 2);
    // The old point 2 has moved down to index 1, so an index kept from before a removal may name
    // another point or none.
    EXPECT_FLOAT_EQ(g.points[1].x, 0.5f);
    for (Voice* v : VoicesOf(0)) {
        ASSERT_EQ(v->pGraph->numPoints, 2);
        EXPECT_FLOAT_EQ(v->pGraph->points[1].x, 0.5f);
    }
    EXPECT_EQ(panel->waveHighlight, -1);
    // Shift with the left button removes as well.
    Down(kLeft + 156, kTop + 90 + 0.5 * 77.4, kLButton | kShift);
    EXPECT_EQ(g.numPoints, 1);
    EXPECT_EQ(engine->killCount.load(), 0);
}

TEST_F(Panel, WaveformDragPastANeighbourKeepsTheHighlightOnTheDraggedPoint)
{
    panel->page = 119;
    Waveform({{0.0f, 0.0f}, {0.3f, 0.2f}, {0.6f, -0.2f}});
    const TimeGraph& g = Inst().pWaveform;
    // The inverse of the panel's own conversion: 312 pixels to the full width and 77.4 pixels to
    // one unit of height, so the press lands on point 1.
    const double x1 = kLeft + 312 * 0.3, y1 = kTop + 90 - 77.4 * 0.2;
    ASSERT_EQ(Down(x1, y1), kMouseEventHandled);
    EXPECT_EQ(panel->selectedPoint, 1);
    // Moves in steps of 5 pixels, as a real drag would, and passes the neighbour at 0.6, which is
    // pixel 187, on the way to 250.
    for (int x = int(x1); x <= kLeft + 250; x += 5)
        Move(x, y1);
    Move(kLeft + 250, y1);
    // Points stay sorted by x. Once the dragged point passes 0.6 the two change places, and both
    // the selection and the highlight must follow from index 1 to 2, or the next move would drag
    // the neighbour.
    EXPECT_EQ(panel->selectedPoint, 2);
    EXPECT_EQ(panel->waveHighlight, 2);
    EXPECT_FLOAT_EQ(g.points[1].x, 0.6f);
    EXPECT_NEAR(g.points[2].x, 250 / 312.0f, 2 / 312.0f);
    EXPECT_NEAR(g.points[2].y, 0.2f, 0.02f);
    for (Voice* v : VoicesOf(0))
        EXPECT_NEAR(v->pGraph->points[2].x, g.points[2].x, 1e-6f);
    // Far past the right and left edges x stays within 0.005..1.
    Move(kLeft + 500, y1);
    // The pointer is held at pixel 311, so the largest x a drag can reach is 311 / 312, about
    // 0.9968.
    EXPECT_FLOAT_EQ(g.points[2].x, 311 * 0.0032051282f);
    // Going back past the neighbour swaps the indices again. The lower limit 0.005 keeps the
    // dragged point behind the first one, which stays at 0.
    Move(-100, y1);
    EXPECT_EQ(panel->selectedPoint, 1);
    EXPECT_FLOAT_EQ(g.points[1].x, 0.005f);
    // The first point only moves up and down.
    Up();
    Down(kLeft, kTop + 90);
    Move(kLeft + 100, kTop + 10);
    EXPECT_FLOAT_EQ(g.points[0].x, 0.0f);
    // Height 10 is 80 pixels above the centre line, which gives 80 / 77.4, about 1.034.
    EXPECT_NEAR(g.points[0].y, 80 * 0.012919896f, 1e-6f);
    Up();
}

TEST_F(Panel, PaintModeGivesTheClickedPointTheChosenTypeAndItFollowsTheDrag)
{
    panel->page = 119;
    panel->paintMode = 1;
    panel->newPointType = 3;
    Waveform({{0.0f, 0.0f}, {0.3f, 0.2f}, {0.6f, -0.2f}});
    const TimeGraph& g = Inst().pWaveform;
    const double y1 = kTop + 90 - 77.4 * 0.2;
    ASSERT_EQ(Down(kLeft + 312 * 0.3, y1), kMouseEventHandled);
    // In paint mode a press on a point changes its type in place and starts a normal drag; the
    // point count must stay at 3.
    EXPECT_EQ(g.points[1].type, 3);
    EXPECT_EQ(g.numPoints, 3);
    Move(kLeft + 250, y1);
    Up();
    // The drag ends past the point at 0.6, so the painted point is now index 2. Its type has to
    // travel with it, and index 1 must show the type 0 of the point it passed.
    ASSERT_EQ(g.points[2].type, 3);
    EXPECT_EQ(g.points[1].type, 0);
    for (Voice* v : VoicesOf(0)) {
        EXPECT_EQ(v->pGraph->points[2].type, 3);
        EXPECT_EQ(v->pGraph->points[1].type, 0);
    }
}

TEST_F(Panel, MovesAfterAPageInstrumentOrProgramChangeWriteNothing)
{
    panel->page = 119;
    Waveform({{0.0f, 0.0f}, {0.3f, 0.2f}, {0.6f, -0.2f}});
    // Instrument 1 holds a single point.
    TimeGraph& other = Inst(1).pWaveform;
    // With one point here, the index 2 held by the drag is out of range for this instrument, so a
    // move that still used it would write past the point in use.
    other.numPoints = 0;
    other.AddPoint(0, 0.1f, 0);
    const TimeGraph otherBefore = other;
    ASSERT_EQ(Down(kLeft + 312 * 0.6, kTop + 90 + 77.4 * 0.2), kMouseEventHandled);
    ASSERT_EQ(panel->selectedPoint, 2);
    // The instrument changes while the button is held, so the captured press no longer belongs to
    // the waveform on screen.
    Prog().parCurrentInstrument = 1;
    Move(kLeft + 20, kTop + 20);
    EXPECT_EQ(std::memcmp(&otherBefore, &other, sizeof other), 0);
    Prog().parCurrentInstrument = 0;
    // The page changes to an envelope mid-drag: breakpoint 2 is not touched.
    const ADSRgraph ampBefore = Inst().ampADSR;
    panel->page = 121;
    Move(kLeft + 20, kTop + 20);
    EXPECT_EQ(std::memcmp(&ampBefore, &Inst().ampADSR, sizeof ampBefore), 0);
    Up();
    // A move with a button but no captured press.
    panel->page = 119;
    // The release has ended the capture. The page is the waveform again and a button is reported,
    // so the lack of a captured press is all that stops this move.
    const TimeGraph before = Inst().pWaveform;
    Move(kLeft + 20, kTop + 20);
    EXPECT_EQ(std::memcmp(&before, &Inst().pWaveform, sizeof before), 0);
}

TEST_F(Panel, AddingAndRemovingPointsWhileRenderingKeepsPlaybackInsideThePoints)
{
    panel->page = 119;
    Waveform({{0.0f, 0.0f}, {0.5f, 0.8f}});
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        std::vector<float> l(256), r(256);
        // The same two buffers serve as input and output, so each block is processed in place.
        float* out[2] = {l.data(), r.data()};
        engine->NoteOn(60, 100, 0);
        engine->NoteOn(67, 100, 0);
        while (!stop.load()) {
            engine->DoProcessReplacing(out, out, 256);
            blocks.fetch_add(1);
            for (float v : l)
                ASSERT_TRUE(std::isfinite(v));
        }
    });
    // Waits until two blocks are done, so that the edits below really overlap with rendering.
    while (blocks.load() < 2)
        std::this_thread::yield();
    // Each round adds four points at pixels 40, 100, 160 and 220 and removes them from right to
    // left. The count goes from 2 to 6 and back, well below the limit of 16, so no click is
    // refused and only the two original points remain.
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 4; ++i) {
            Down(kLeft + 40 + 60 * i, kTop + 150);
            Up();
        }
        for (int i = 3; i >= 0; --i) {
            Down(kLeft + 40 + 60 * i, kTop + 150, kRButton);
            Up();
        }
    }
    // The thread is stopped and joined before the results are read, so no block can still be
    // running when the engine's state is checked.
    stop = true;
    render.join();
    EXPECT_EQ(Inst().pWaveform.numPoints, 2);
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
    EXPECT_EQ(engine->killCount.load(), 0);
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(Panel, EmptyOrDamagedWaveformDrawsAFlatLineAndReturns)
{
    float values[LumraPanel::kCurveSamples];
    TimeGraph g;
    g.numPoints = 0;
    LumraPanel::SampleCurve(g, true, 0, values);
    for (float v : values)
        EXPECT_EQ(v, 0.0f);
    // A count of 40 is more than the 16 points a waveform can hold; it must give zeros, not reads
    // beyond the array.
    g.numPoints = 40;
    LumraPanel::SampleCurve(g, true, 0, values);
    EXPECT_EQ(values[100], 0.0f);
    // Segment ends that never move forward.
    g.numPoints = 2;
    // A search for the segment whose end lies beyond the phase would find none here, and the NAN
    // below would spread through the interpolation. Sampling has to return anyway, with values
    // inside -1 to 1.
    g.points[0].xEnd = -INFINITY;
    g.points[1].xEnd = -INFINITY;
    g.points[0].invLen = NAN;
    LumraPanel::SampleCurve(g, true, 0, values);
    for (float v : values)
        EXPECT_TRUE(v >= -1.0f && v <= 1.0f);

    // Draw returns a surface that the caller must destroy. These two draws pass simply by coming
    // back, first with the damaged segments and then with no points.
    panel->page = 119;
    Inst().pWaveform = g;
    cairo_surface_destroy(Draw());
    Inst().pWaveform.numPoints = 0;
    panel->page = 126;
    cairo_surface_destroy(Draw());
}

TEST_F(Panel, PulseRunsBetween76And156)
{
    panel->page = 121;
    panel->fadeCount = 0;
    std::vector<int> seen;
    for (int i = 0; i < 14; ++i) {
        cairo_surface_destroy(Draw());
        seen.push_back(panel->pulse);
    }
    // The value moves by 16 on each draw and turns at both ends without repeating them: five draws
    // down from 156 to 76 and five up, so the cycle takes ten draws.
    EXPECT_EQ(seen, (std::vector<int>{156, 140, 124, 108, 92, 76, 92, 108, 124, 140, 156, 140, 124, 108}));
}

TEST_F(Panel, VersionTextFadesOverTheFirst127PageDrawsOnly)
{
    panel->page = 121;
    panel->screenMode = LumraPanel::kShowHelp;
    cairo_surface_destroy(Draw());
    EXPECT_EQ(panel->fadeCount, 127);  // help draws do not count
    panel->screenMode = LumraPanel::kShowPages;
    // The text's pixels are brightest on the first draw and gone at the end.
    auto brightness = [&](cairo_surface_t* s) {
        // Sums the green channel over the 87 by 8 pixels where the text is drawn.
        long sum = 0;
        for (int y = kTop + 3; y < kTop + 11; ++y)
            for (int x = kLeft + 3; x < kLeft + 90; ++x) {
                const CColor c = kittest::Pixel(s, x, y);
                sum += c.green;
            }
        return sum;
    };
    cairo_surface_t* first = Draw();
    EXPECT_EQ(panel->fadeCount, 126);
    // With the first draw before this loop and the last one after it, 1 + 125 + 1 makes the 127
    // draws of the fade.
    for (int i = 0; i < 125; ++i)
        cairo_surface_destroy(Draw());
    EXPECT_EQ(panel->fadeCount, 1);
    cairo_surface_t* last = Draw();
    EXPECT_EQ(panel->fadeCount, 0);
    cairo_surface_t* after = Draw();
    EXPECT_EQ(panel->fadeCount, 0);
    EXPECT_GT(brightness(first), brightness(after) + 2000);
    // The draw that takes the count from 1 to 0 already shows no text, so it must equal the one
    // after it exactly.
    EXPECT_EQ(brightness(last), brightness(after));
    cairo_surface_destroy(first);
    cairo_surface_destroy(last);
    cairo_surface_destroy(after);
}

TEST_F(Panel, SilentOscilloscopeDrawsEachRowAsOneSegment)
{
    struct Recording : CDrawContext {
        using CDrawContext::CDrawContext;
        std::vector<std::vector<CPoint>> lines;
    };
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    CPoint points[LumraPanel::kCurveSamples];
    for (int i = 0; i < LumraPanel::kCurveSamples; ++i)
        points[i] = CPoint(2 * i, 52);
    CDrawContext context(nullptr, s);
    // The array is rewritten by the call, so a caller must not expect its points to be intact
    // afterwards.
    LumraPanel::drawOptLines(&context, points, LumraPanel::kCurveSamples);
    // Compacted in place: the run's ends and the final point, one straight
    // segment from (0, 52) to (312, 52).
    EXPECT_EQ(points[0], CPoint(0, 52));
    EXPECT_EQ(points[1], CPoint(310, 52));
    EXPECT_EQ(points[2], CPoint(312, 52));
    // A flat run inside a curve keeps its ends.
    CPoint run[6] = {{0, 5}, {2, 7}, {4, 7}, {6, 7}, {8, 7}, {10, 3}};
    // Points (4, 7) and (6, 7) are dropped. Both ends of the run must stay: without (8, 7) the
    // line would slope straight from (2, 7) to (10, 3).
    LumraPanel::drawOptLines(&context, run, 6);
    EXPECT_EQ(run[0], CPoint(0, 5));
    EXPECT_EQ(run[1], CPoint(2, 7));
    EXPECT_EQ(run[2], CPoint(8, 7));
    EXPECT_EQ(run[3], CPoint(10, 3));
    cairo_surface_destroy(s);

    // On the page: rows at 52 and 128 in the curve colour, the capture
    // restarted once complete.
    std::fill(&engine->scopeBuffer[0][0], &engine->scopeBuffer[0][0] + 2 * kScopeLength, 0.000001f);
    engine->scopeIndex = 157;
    panel->page = 127;
    panel->fadeCount = 0;
    cairo_surface_t* picture = Draw();
    EXPECT_EQ(engine->scopeIndex, 0);
    const CColor curve{170, 225, 195, 255};
    // Checks three places across the width, and a height of 70 between the two rows, so that
    // neither a gap nor a filled area would pass.
    for (int x : {40, 150, 290}) {
        const CColor a = kittest::Pixel(picture, kLeft + x, kTop + 52);
        const CColor b = kittest::Pixel(picture, kLeft + x, kTop + 128);
        EXPECT_TRUE(kittest::Near(a, curve, 60)) << kittest::Str(a);
        EXPECT_TRUE(kittest::Near(b, curve, 60)) << kittest::Str(b);
        EXPECT_FALSE(kittest::Near(kittest::Pixel(picture, kLeft + x, kTop + 70), curve, 60));
    }
    cairo_surface_destroy(picture);
}

// ---------------------------------------------------------------------------
// Pictures

// Compares with the reviewed picture in tests/editor/golden; with
// LUMRA_UPDATE_GOLDEN set, writes it instead.
void ExpectGolden(cairo_surface_t* window, const std::string& name)
{
    cairo_surface_t* crop = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 312, 180);
    cairo_t* cr = cairo_create(crop);
    // The negative offset puts the top left corner of the panel at (0, 0) of the crop, which
    // leaves the rest of the window out of the comparison.
    cairo_set_source_surface(cr, window, -kLeft, -kTop);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(crop);
    const fs::path golden = fs::path(LUMRA_GOLDEN_DIR) / (name + ".png");
    // In update mode nothing is compared, so the test passes whatever was drawn. The window
    // surface still belongs to the caller.
    if (std::getenv("LUMRA_UPDATE_GOLDEN")) {
        cairo_surface_write_to_png(crop, golden.c_str());
        cairo_surface_destroy(crop);
        return;
    }
    // Cairo reports a missing or unreadable file through the status of the returned surface, not
    // with a null pointer.
    cairo_surface_t* want = cairo_image_surface_create_from_png(golden.c_str());
    ASSERT_EQ(cairo_surface_status(want), CAIRO_STATUS_SUCCESS) << golden;
    int differing = 0, worst = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 312; ++x) {
            const CColor a = kittest::Pixel(crop, x, y), b = kittest::Pixel(want, x, y);
            const int d = std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
            worst = std::max(worst, d);
            // A pixel counts as different when its worst channel is off by more than 16; exactly
            // 16 still passes. More than 60 such pixels out of 312 * 180 = 56160 fail the test.
            differing += d > 16;
        }
    // Small differences of text rendering between Cairo versions are allowed.
    if (differing > 60) {
        std::error_code ignored;
        // The error_code form does not throw, so a directory that cannot be created still leads to
        // the failure message below.
        fs::create_directories(LUMRA_PICTURES_DIR, ignored);
        const fs::path actual = fs::path(LUMRA_PICTURES_DIR) / (name + ".actual.png");
        cairo_surface_write_to_png(crop, actual.c_str());
        ADD_FAILURE() << name << ": " << differing << " pixels differ, worst channel difference " << worst
                      << "; the picture drawn is " << actual;
    }
    cairo_surface_destroy(want);
    cairo_surface_destroy(crop);
}

TEST_F(Panel, OscilloscopeDrawsOnlyCompleteCaptures)
{
    panel->page = kPageGlobal;
    panel->fadeCount = 0;
    const CColor curve{170, 225, 195, 255};
    // Whether the left row's trace passes x = 150 at a level (the rows are
    // centred at 52 and scaled by 38.7).
    const auto traced = [&](cairo_surface_t* picture, float level) {
        // Level 0.5 gives 52 - 19.35 = 32.65, cut to row 32. The row below is accepted too, since
        // the line may fall between them.
        const int y = kTop + int(52 - 38.7f * level);
        return kittest::Near(kittest::Pixel(picture, kLeft + 150, y), curve, 60) ||
               kittest::Near(kittest::Pixel(picture, kLeft + 150, y + 1), curve, 60);
    };
    // Plays the part of the recording engine: fills both channels from one index up to another and
    // leaves scopeIndex at the end, which is how the panel tells a complete capture from a partial
    // one.
    const auto capture = [&](int from, int to, float level) {
        for (int i = from; i < to; ++i)
            engine->scopeBuffer[0][i] = engine->scopeBuffer[1][i] = level;
        engine->scopeIndex = to;
    };
    // A complete capture is drawn and the next one started.
    capture(0, kScopeLength, 0.5f);
    cairo_surface_t* picture = Draw();
    EXPECT_EQ(engine->scopeIndex, 0);
    EXPECT_TRUE(traced(picture, 0.5f));
    cairo_surface_destroy(picture);
    // A capture in progress, its first part at another level already past
    // x = 150, is not drawn: the complete one stays, and so does the index.
    capture(0, 100, -0.5f);
    // Samples are two pixels apart, so x = 150 is sample 75, already overwritten with -0.5. Seeing
    // 0.5 there shows that the panel keeps the last complete trace and does not draw from the live
    // buffer.
    picture = Draw();
    EXPECT_EQ(engine->scopeIndex, 100);
    EXPECT_TRUE(traced(picture, 0.5f));
    EXPECT_FALSE(traced(picture, -0.5f));
    cairo_surface_destroy(picture);
    // Once complete, it is.
    capture(100, kScopeLength, -0.5f);
    picture = Draw();
    EXPECT_EQ(engine->scopeIndex, 0);
    EXPECT_TRUE(traced(picture, -0.5f));
    cairo_surface_destroy(picture);
}

class PanelPictures : public Panel {
protected:
    // A fixed state: factory program 0 with a waveform of four points using
    // shapers, known envelopes, shaper outputs and a scope capture.
    void SetUp() override
    {
        // Must come first, since the lines below use the panel and engine that the base fixture
        // provides.
        Panel::SetUp();
        panel->fadeCount = 0;
        // The voice page draws the waveform through the saturation, so its
        // amount is fixed here rather than taken from the factory program.
        engine->setParameter(kParamWaveShaper1, 0.6f);
        Waveform({{0.0f, 0.0f}, {0.2f, 0.9f}, {0.55f, -0.6f}, {0.8f, 0.3f}});
        TimeGraph& g = Inst().pWaveform;
        g.points[1].type = 1;
        g.points[3].type = 3;
        g.interpolation = kInterpCosine;
        engine->lastGroup = 0;
        engine->voices[0]->pShaper[0]->smoothed = -0.3f;
        engine->voices[0]->pShaper[2]->smoothed = 0.25f;
        // Called after both smoothed values are written, so that they are included in what is
        // published.
        engine->voices[0]->PublishShapers();
        Inst().pitchADSR.Set(0, 1, 0.6f, 0.8f, -0.4f, 2.5f, 0.2f, 4.0f, 0.0f, 6.0f);
        Inst().ampADSR.Set(0, 1, 1.0f, 0.5f, 0.7f, 1.8f, 0.7f, 3.5f, 0.0f, 5.5f);
        Inst().filterADSR.Set(0, 1, 0.3f, 1.2f, 0.9f, 2.2f, 0.5f, 4.2f, 0.1f, 7.0f);
        // The gain envelopes are shifted by n, so a page that showed the wrong LFO's gain would
        // not match its picture. The latest time, 8.0, still fits the 312 / 37.44 = 8.33 that the
        // graph shows.
        for (int n = 0; n < 3; ++n) {
            Inst().lfo[n].gainADSR.Set(0, 1, 0.5f, 1.0f + n, 0.8f, 3.0f + n, 0.6f, 4.5f + n, 0.0f, 6.0f + n);
            Inst().lfo[n].speedADSR.Set(0, 1, 0.9f, 0.7f, 0.3f, 2.0f, 0.3f, 3.0f, 0.2f, 5.0f);
        }
        for (int k = 0; k < 4; ++k)
            Prog().insts[k].parInstOnOff = 1;
        // The channels differ in height and frequency, so swapped rows would show up in the
        // picture.
        for (int i = 0; i < kScopeLength; ++i) {
            engine->scopeBuffer[0][i] = 0.8f * std::sin(i * 0.12f);
            engine->scopeBuffer[1][i] = 0.5f * std::sin(i * 0.31f + 1.0f);
        }
        engine->scopeIndex = kScopeLength;  // the capture is complete
    }
};

TEST_F(PanelPictures, EachPageMatchesItsReviewedPicture)
{
    Control(kLfo2GainDisplay)->setValue(1);  // LFO 2 shows its gain envelope
    Control(kLfo3GainDisplay)->setValue(0);  // LFO 3 its speed envelope
    for (int page = 119; page <= 127; ++page) {
        SCOPED_TRACE(page);
        panel->page = page;
        panel->waveHighlight = page == 119 ? 2 : -1;
        panel->envelopeHighlight = page == 121 ? 1 : -1;
        // Set again for every page, because each draw moves the pulse on and the pictures would
        // otherwise depend on the order of the pages.
        panel->pulse = 140;
        panel->pulseStep = 16;
        cairo_surface_t* s = Draw();
        ExpectGolden(s, "panel_" + std::to_string(page));
        cairo_surface_destroy(s);
    }
}

TEST_F(PanelPictures, HelpMatchesItsReviewedPicture)
{
    panel->screenMode = LumraPanel::kShowHelp;
    cairo_surface_t* s = Draw();
    ExpectGolden(s, "panel_help");
    cairo_surface_destroy(s);
}

}  // namespace
}  // namespace editor_test
