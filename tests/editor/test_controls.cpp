// The editor's own controls: step and nudge knobs, the clip lamp, the info
// line; and the idle work that drives meters, lamp and silence count.
#include "editor/EditorHarness.h"

#include <cmath>
#include <functional>

#include "engine/LumraSorak.h"
#include "vstgui/KitTestSupport.h"

namespace editor_test {
namespace {

struct Recorder : CControlListener {
    // One entry for each notification, in order and with repeats kept, so a test can tell a value
    // sent twice from one sent once.
    std::vector<float> values;
    int begins = 0, ends = 0;
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
};

class Knobs : public ::testing::Test {
protected:
    // The drags below count vertical pixels, which needs linear mode. The mode is static, so
    // TearDown puts the circular one back.
    void SetUp() override { AEffGUIEditor::setKnobMode(kLinearMode); }
    void TearDown() override { AEffGUIEditor::setKnobMode(kCircularMode); }
    // A linear drag from (10, 200) by dy pixels up, one pixel per move.
    static void DragUp(CKnob& knob, int from, int to, long buttons = kLButton)
    {
        // No button release follows, so the knob stays pressed and a test can carry on the same
        // drag with moves of its own.
        CPoint p(10, 200 - from);
        knob.onMouseDown(p, buttons);
        for (int y = from + 1; y <= to; ++y) {
            CPoint q(10, 200 - y);
            knob.onMouseMoved(q, buttons);
        }
    }
    Recorder listener;
    CPoint origin{0, 0};
};

// The unshifted range is 200 pixels, so 100 pixels give 0.5, which is three of the six steps. The
// drag then runs to 260 pixels, 60 beyond the range, to show that the value is held at 1.
TEST_F(Knobs, OctaveKnobLandsOnSixthsAndStopsAtOne)
{
    CStepKnob knob(CRect(0, 0, 22, 22), &listener, 20, 65, 22, nullptr, origin, 6.f);
    knob.setValue(0.f);
    CPoint down(10, 200);
    knob.onMouseDown(down, kLButton);
    for (int y = 1; y <= 100; ++y) {
        CPoint q(10, 200 - y);
        knob.onMouseMoved(q, kLButton);
    }
    EXPECT_EQ(knob.getValue(), 3.f / 6.f);
    for (int y = 101; y <= 260; ++y) {
        CPoint q(10, 200 - y);
        knob.onMouseMoved(q, kLButton);
    }
    EXPECT_EQ(knob.getValue(), 1.f);
    // Checks every value the listener was sent on the way, not just the two resting points: v
    // times 6 has to be a whole number.
    for (float v : listener.values) {
        const float steps = v * 6.f;
        EXPECT_EQ(steps, std::round(steps)) << v;
    }
    CPoint up(10, -60);
    knob.onMouseUp(up, kLButton);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
}

// With 15 steps over 200 pixels a step takes about 13.3 pixels, so most moves leave the snapped
// value as it was. Comparing the whole list shows that the listener hears each step once, in
// order, with none skipped or repeated.
TEST_F(Knobs, PolyphonyReachesExactlyEachFifteenth)
{
    CStepKnob knob(CRect(0, 0, 34, 34), &listener, 72, 65, 34, nullptr, origin, 15.f);
    knob.setValue(0.f);
    DragUp(knob, 0, 200);
    std::vector<float> expected;
    for (int k = 1; k <= 15; ++k)
        expected.push_back(float(k) / 15.f);
    EXPECT_EQ(listener.values, expected);
}

TEST_F(Knobs, ShiftMidDragDoesNotJumpAndThenCountsFiner)
{
    CStepKnob step(CRect(0, 0, 22, 22), &listener, 20, 65, 22, nullptr, origin, 6.f);
    step.setValue(0.f);
    DragUp(step, 0, 100);
    ASSERT_EQ(step.getValue(), 0.5f);
    CPoint q(10, 200 - 101);
    step.onMouseMoved(q, kLButton | kShift);  // one more pixel, now four times finer
    EXPECT_EQ(step.getValue(), 0.5f);
    // These 132 further pixels at 800 to the range add 0.165, about one sixth, so the value goes
    // up by a single step from 3/6.
    for (int y = 102; y <= 101 + 4 * 33; ++y) {
        CPoint r(10, 200 - y);
        step.onMouseMoved(r, kLButton | kShift);
    }
    EXPECT_EQ(step.getValue(), 4.f / 6.f);  // 33 px at 800 px per range is a sixth

    Recorder l2;
    CNudgeKnob nudge(CRect(0, 0, 26, 26), &l2, 45, 64, 26, nullptr, origin, 16.f);
    nudge.setValue(0.f);
    DragUp(nudge, 0, 400);
    EXPECT_FLOAT_EQ(nudge.getValue(), 0.5f);  // 800 px for the range
    // The pixel that comes with shift still counts at the old scale; the
    // next one ten times finer.
    CPoint s(10, 200 - 401);
    nudge.onMouseMoved(s, kLButton | kShift);
    EXPECT_NEAR(nudge.getValue(), 401.f / 800.f, 1e-6f);
    CPoint s2(10, 200 - 402);
    nudge.onMouseMoved(s2, kLButton | kShift);
    EXPECT_NEAR(nudge.getValue(), 401.f / 800.f + 1.f / 8000.f, 1e-6f);
    // Changing scale mid-drag moves the entry value so that the knob does not jump: at 401 pixels
    // it becomes 401/800 - 401/8000 = 0.451125. Going back to the press point therefore gives that
    // value and not the 0 the drag began with.
    CPoint back(10, 200);  // back on the press point: the entry value
    nudge.onMouseMoved(back, kLButton | kShift);
    EXPECT_NEAR(nudge.getValue(), 401.f * (1.f / 800.f - 1.f / 8000.f), 1e-6f);
}

TEST_F(Knobs, RightButtonDragChangesNothing)
{
    CStepKnob step(CRect(0, 0, 22, 22), &listener, 20, 65, 22, nullptr, origin, 6.f);
    CNudgeKnob nudge(CRect(0, 0, 26, 26), &listener, 45, 64, 26, nullptr, origin, 16.f);
    step.setValue(0.5f);
    nudge.setValue(0.5f);
    DragUp(step, 0, 100, kRButton);
    DragUp(nudge, 0, 100, kRButton);
    EXPECT_EQ(step.getValue(), 0.5f);
    EXPECT_EQ(nudge.getValue(), 0.5f);
    // This also relies on setValue not notifying the listener; otherwise the two calls above would
    // have left entries.
    EXPECT_TRUE(listener.values.empty());
}

TEST_F(Knobs, SpinnerWrapsItsValueAndGathersTheTurn)
{
    CSpinnerKnob spinner(CRect(0, 0, 26, 26), &listener, 1, 64, 26, nullptr, origin);
    CPoint down(10, 200);
    EXPECT_EQ(spinner.onMouseDown(down, kLButton), kMouseEventHandled);
    EXPECT_EQ(listener.begins, 1);
    // Each move counts from the previous one; 200 pixels make a whole turn,
    // up or right turning the value up.
    const struct {
        CCoord x, y;
        long buttons;
        float value;
    } moves[] = {
        {10, 150, kLButton, 0.25f},           // 50 up
        {10, -50, kLButton, 0.25f},           // a whole turn more: the value wraps
        {60, -50, kLButton, 0.5f},            // 50 right
        {60, 150, kLButton, 0.5f},            // a turn back down
        {60, 250, kLButton, 0.f},             // back to where it started
        {60, 290, kLButton, 1.f - 0.2f},      // below the start: wraps from the top
        {60, 290, kLButton, 1.f - 0.2f},      // the same point again: nothing
        {60, 250, kLButton | kShift, 0.9f},   // shift: 400 pixels a turn
        {60, 100, kRButton, 0.9f},            // another button: nothing
    };
    // Traced in turns: +0.25, +1, +0.25, -1, -0.5, -0.2, +0.1, which add up to -0.1. The value
    // keeps only the fraction, while the differential keeps the signed sum with its whole turns.
    for (const auto& m : moves) {
        CPoint p(m.x, m.y);
        EXPECT_EQ(spinner.onMouseMoved(p, m.buttons), kMouseEventHandled);
        EXPECT_EQ(spinner.getValue(), m.value) << m.x << " " << m.y;
    }
    // The spin went from 0 to 0.1 turns down.
    EXPECT_EQ(spinner.GetDifferential(), -0.2f + 0.1f);
    // Reading the differential also clears it, so a second read with no move between gives 0.
    EXPECT_EQ(spinner.GetDifferential(), 0.f);
    CPoint up(60, 150);  // from the last left-button point: 100 up
    // At 400 pixels a turn, 100 up is 0.25. Had the right-button move to y = 100 shifted the
    // reference point, this would be 50 pixels down, or -0.125.
    EXPECT_EQ(spinner.onMouseMoved(up, kLButton | kShift), kMouseEventHandled);
    EXPECT_EQ(spinner.GetDifferential(), 0.25f);
}

// The frame is the value times 64, rounded up and wrapped at 64: 0.26 gives 16.64 and so frame 17,
// while 0.999 gives 63.9, rounds up to 64 and wraps to frame 0. Negative values and NaN have to
// land on frame 0 too.
TEST_F(Knobs, SpinnerFilmstripShowsTheCeilingFrame)
{
    CSpinnerKnob spinner(CRect(0, 0, 26, 26), &listener, 1, 64, 26, nullptr, origin);
    const struct {
        float value;
        long frame;
    } rows[] = {{0.f, 0},    {-1.f, 0},          {0.25f, 16},     {0.26f, 17}, {1.f / 1664.f, 1},
                {0.999f, 0}, {63.f / 64.f, 63},  {NAN, 0}};
    for (const auto& r : rows) {
        spinner.setValue(r.value);
        EXPECT_EQ(spinner.FrameForValue(), r.frame) << r.value;
    }
}

// The rotary classes' own entries to the kit's angle coefficients.
template <class Knob>
struct Coefficients : Knob {
    using Knob::Knob;
    // The base is a template parameter, so its members are found only through this->. The wrapper
    // also lets the test read them from outside the class.
    float A() const { return this->aCoef; }
    float B() const { return this->bCoef; }
    float Half() const { return this->halfAngle; }
    void Compute() { this->compute(); }
};

// The coefficients turn an angle into a value: a is the value range over the range angle, and b
// makes the start angle give the minimum. For the nudge knob a = 1 / -4.712389 = -0.2122 and b =
// 3.9269907 * 0.2122 = 0.8333.
TEST_F(Knobs, EachRotaryKeepsTheKitsAngleCoefficients)
{
    const CRect r(0, 0, 26, 26);
    Coefficients<CNudgeRotary> nudge(r, &listener, 45, nullptr, nullptr, origin, 16.f);
    Coefficients<CStepRotary> step(r, &listener, 20, nullptr, nullptr, origin, 6.f);
    Coefficients<CSpinnerKnobRotary> spinner(r, &listener, 1, nullptr, nullptr, origin);
    // The three wrappers are different types, so the accessors are held as std::function to let
    // one loop run over them all.
    struct Row {
        const char* name;
        CKnob& knob;
        std::function<float()> a, b, half;
        std::function<void()> compute;
        float start, rangeAngle, zoom, aCoef, bCoef, aCoef2, bCoef2;
    };
    const auto row = [](const char* name, auto& k, float start, float rangeAngle, float zoom, float a, float b,
                        float a2, float b2) {
        // The closures and the knob reference point at the caller's knobs, which have to outlive
        // the rows.
        return Row{name, k, [&k] { return k.A(); }, [&k] { return k.B(); }, [&k] { return k.Half(); },
                   [&k] { k.Compute(); }, start, rangeAngle, zoom, a, b, a2, b2};
    };
    const Row rows[] = {
        row("nudge", nudge, 3.9269907f, -4.712389f, 10.f, -0.21220659f, 0.8333333f, -0.42441318f, 1.6666666f),
        row("step", step, 3.9269907f, -4.712389f, 4.f, -0.21220659f, 0.8333333f, -0.42441318f, 1.6666666f),
        row("spinner", spinner, 6.2831855f, -6.2831855f, 2.f, -0.15915494f, 1.f, -0.31830987f, 2.f),
    };
    for (const Row& k : rows) {
        EXPECT_EQ(k.knob.getStartAngle(), k.start) << k.name;
        EXPECT_EQ(k.knob.getRangeAngle(), k.rangeAngle) << k.name;
        EXPECT_EQ(k.knob.getZoomFactor(), k.zoom) << k.name;
        EXPECT_FLOAT_EQ(k.a(), k.aCoef) << k.name;
        EXPECT_FLOAT_EQ(k.b(), k.bCoef) << k.name;
        // Half the angle the knob does not sweep.
        EXPECT_NEAR(k.half(), (6.2831853 - std::fabs(double(k.rangeAngle))) * 0.5, 1e-6) << k.name;
        // Doubling the maximum doubles the value range, and with a minimum of 0 both coefficients
        // double as well.
        k.knob.setMax(2.f);
        k.compute();
        EXPECT_FLOAT_EQ(k.a(), k.aCoef2) << k.name;
        EXPECT_FLOAT_EQ(k.b(), k.bCoef2) << k.name;
        EXPECT_TRUE(k.knob.isDirty()) << k.name;
    }
}

// Sixteen turns of 64 frames make 1024 positions over the range, rounded up and wrapped at 64:
// 1/2048 is half a position and gives frame 1, 3/64 is position 48, and 1/16 completes a turn and
// gives frame 0.
TEST_F(Knobs, NudgeFilmstripTurnsSixteenTimesOverTheRange)
{
    CNudgeKnob nudge(CRect(0, 0, 26, 26), &listener, 45, 64, 26, nullptr, origin, 16.f);
    const struct {
        float value;
        long frame;
    } rows[] = {{0.f, 0},          {-1.f, 0},         {1.f / 16.f, 0}, {1.f / 32.f, 32}, {1.f / 1024.f, 1},
                {1.f / 2048.f, 1}, {3.f / 64.f, 48},  {1.f, 0},        {NAN, 0}};
    for (const auto& r : rows) {
        nudge.setValue(r.value);
        EXPECT_EQ(nudge.FrameForValue(), r.frame) << r.value;
    }
    // The step knob has 65 frames, does not wrap and rounds down. Its offset is in pixels, 22 to a
    // frame: 1/6 of 64 is 10.67, so frame 10 at 220.
    CStepKnob step(CRect(0, 0, 22, 22), &listener, 20, 65, 22, nullptr, origin, 6.f);
    const struct {
        float value;
        long offset;
    } steps[] = {{0.f, 0}, {-0.5f, 0}, {1.f, 64 * 22}, {0.5f, 32 * 22}, {1.f / 6.f, 10 * 22}};
    for (const auto& r : steps) {
        step.setValue(r.value);
        EXPECT_EQ(step.FrameOffsetForValue(), r.offset) << r.value;
    }
}

TEST(Selector, StepsFromAnyValueAndDrawsNothingOutsideItsFilmstrip)
{
    KitSetResourceDirectory(LUMRA_RESOURCE_DIR);
    CBitmap* strip = new CBitmap(kBitmapLfoWaveform);
    const long h = strip->getHeight() / 5;
    ASSERT_GT(h, 0);
    Recorder listener;
    CPoint origin(0, 0);
    CInstSelect select(CRect(0, 0, strip->getWidth(), h), &listener, 47, 5, h, strip, origin);
    // Gives up the test's own reference; the selector goes on using the strip, so it has to hold
    // one itself.
    strip->forget();
    select.setValue(2.7f);
    CPoint p(1, 1);
    // The whole edit happens within the press, so begin and end are both counted without any
    // button release. The step adds exactly 1 and keeps the fraction: 2.7 becomes 3.7.
    EXPECT_EQ(select.onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_FLOAT_EQ(select.getValue(), 3.7f);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(select.onMouseDown(p, kRButton), kMouseEventNotHandled);
    EXPECT_FLOAT_EQ(select.getValue(), 3.7f);
    // Position 4 is the last of five, so the next press wraps to 0.
    select.setValue(4.f);
    select.onMouseDown(p, kLButton);
    EXPECT_EQ(select.getValue(), 0.f);

    auto drawnPixels = [&](float value) {
        select.setValue(value);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
        {
            CDrawContext context(nullptr, s);
            select.draw(&context);
        }
        // A new cairo image surface starts fully transparent, so any pixel with alpha was drawn by
        // the selector.
        int drawn = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                drawn += kittest::Pixel(s, x, y).alpha != 0;
        cairo_surface_destroy(s);
        return drawn;
    };
    EXPECT_GT(drawnPixels(2.f), 0);
    // 5 is the first position past the strip's end. 1e30 does not fit an integer and NaN has no
    // position, so both have to be rejected before the value is turned into a frame.
    for (float outside : {5.f, 7.f, -1.f, -3.f, 1e30f, NAN})
        EXPECT_EQ(drawnPixels(outside), 0) << outside;
}

// --- lamp and info line -----------------------------------------------------

TEST(Lamp, FadesFromFullInTenDrawsThenShowsTheBackground)
{
    KitSetResourceDirectory(LUMRA_RESOURCE_DIR);
    CBitmap* glow = new CBitmap(kBitmapClipLamp);
    ASSERT_GT(glow->getWidth(), 0);
    const int cx = int(glow->getWidth() / 2), cy = int(glow->getHeight() / 2);
    const CColor full = kittest::Pixel(glow->getSurface(), cx, cy);
    // The expected fade is in proportion to 255, so the sampled centre pixel has to start opaque.
    ASSERT_EQ(full.alpha, 255);
    CGlowLamp lamp(CRect(0, 0, glow->getWidth(), glow->getHeight()), nullptr, glow);
    glow->forget();
    lamp.setValue(1.f);
    // Each draw moves the fade on by a tenth: 255, 229.5, 204, 178.5 and so on. The eleventh draw
    // reaches 0 and the twelfth shows that it stays there. The halves may round either way, hence
    // the tolerance of 1.
    const int expected[] = {255, 230, 204, 179, 153, 127, 102, 76, 51, 25, 0, 0};
    for (int alpha : expected) {
        // A fresh surface for each draw, so the pixel shows that draw alone and not a blend with
        // the ones before.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
        {
            CDrawContext context(nullptr, s);
            lamp.draw(&context);
        }
        EXPECT_NEAR(kittest::Pixel(s, cx, cy).alpha, alpha, 1);
        cairo_surface_destroy(s);
    }
}

// Holds the editor just past its first idle, so that each Tick after it stands for one run of the
// idle work.
class Idle : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        CreateUI();
        start = time.now();
        time.run(1.0005);  // the first idle
    }
    // Runs through n more timer periods (the timer's own dates, so that no
    // rounding of the period drops or doubles a tick).
    void Tick(int n = 1)
    {
        // The count is kept over the whole test and the target time is worked out from start, so
        // rounding does not build up from call to call. The extra 0.0005 s puts the clock just
        // past the tick's due time.
        ticks += n;
        time.run(start + 1.0 + ticks * double(1.0f / 15.0f) + 0.0005 - time.now());
    }
    double start = 0;
    int ticks = 0;
};

// The expected values fit 1 + log10(peak): a peak of 1 gives 1 and a peak of 0.01 gives -1.
TEST_F(Idle, MetersTakeTheLogOfThePeaksAndTheLampLightsOnClipping)
{
    EffectEditor* editor = Editor();
    // The idle work skips metering while it is counting silence, so the count has to be 0 for the
    // peaks to be read.
    engine->silenceCount = 0;
    engine->peakLeft = 1.0f;
    engine->peakRight = 0.01f;
    engine->clipFlag = 1.f;
    Tick();
    EXPECT_EQ(editor->meters[0]->getValue(), 1.f);
    EXPECT_EQ(editor->meters[1]->getValue(), -1.f);
    EXPECT_EQ(editor->clipLamp->getValue(), 1.f);
    // The idle work takes the peaks and the clip flag and zeroes them, so the next tick sees only
    // what has arrived since.
    EXPECT_EQ(engine->peakLeft, 0.f);
    EXPECT_EQ(engine->clipFlag, 0.f);
    // The display value follows the set value when the meter is drawn, so the frame is rendered
    // before it is read. The returned surface is the caller's to destroy.
    cairo_surface_destroy(Frame()->renderImage());
    EXPECT_EQ(editor->meters[0]->getDisplayValue(), 1.f);
    EXPECT_EQ(editor->meters[1]->getDisplayValue(), 0.f);  // -1 shows as nothing
    // Silent blocks leave the meters to fall on their own.
    Tick();
    EXPECT_EQ(editor->meters[0]->getValue(), 1.f);
    cairo_surface_destroy(Frame()->renderImage());
    EXPECT_LT(editor->meters[0]->getDisplayValue(), 1.f);
}

// The count drops by one each idle: 18 ticks take it from 20 to 2 and one more to 1, where it
// waits. Only with the help page shown does it go on to 0.
TEST_F(Idle, SilenceCountRunsDownToOneAndStopsUnlessHelpIsShown)
{
    EffectEditor* editor = Editor();
    engine->silenceCount = 20;
    Tick(18);
    EXPECT_EQ(engine->silenceCount, 2);
    Tick(1);
    EXPECT_EQ(engine->silenceCount, 1);
    engine->clipFlag = 1.f;
    Tick(5);
    EXPECT_EQ(engine->silenceCount, 1);
    EXPECT_NE(editor->clipLamp->getValue(), 1.f);  // no metering while silent
    editor->panel->screenMode = LumraPanel::kShowHelp;
    Tick(1);
    EXPECT_EQ(engine->silenceCount, 0);
    // The clip flag set six idles earlier was left untouched during the silence, and the same idle
    // that ends the count picks it up.
    EXPECT_EQ(editor->clipLamp->getValue(), 1.f);
}

// Hovering alone changes nothing in the line; the idle work writes it, so each hover is followed
// by a Tick before the text is read. The text outlasts the hover by twelve idles and goes on the
// thirteenth.
TEST_F(Idle, InfoLineDescribesTheHoveredControlAndClearsTwelveIdlesAfter)
{
    EffectEditor* editor = Editor();
    Hover(Control(23));
    Tick();
    char expected[64] = {};
    engine->GetParameterPanelInfo(23, expected);
    // With an empty description the comparisons below could not tell a written line from a cleared
    // one.
    ASSERT_NE(expected[0], 0);
    EXPECT_STREQ(editor->infoPanel->getText(), expected);
    HoverNothing();
    Tick(12);
    EXPECT_STREQ(editor->infoPanel->getText(), expected);
    Tick(1);
    EXPECT_STREQ(editor->infoPanel->getText(), "");
    Hover(Control(23));
    Tick();
    // Moving straight to a control without a description clears the line at the next idle, without
    // the twelve idles of grace.
    Hover(editor->prevButton);
    Tick();
    EXPECT_STREQ(editor->infoPanel->getText(), "");
}

TEST_F(Idle, ADraggedKnobKeepsTheInfoLineAndAnEditLeftOpenDoesNot)
{
    EffectEditor* editor = Editor();
    const CRect k = Control(23)->size;
    Mouse(HIMouseEvent::kMoved, k.left + 4, k.top + 4, 0);
    Tick();
    Mouse(HIMouseEvent::kDown, k.left + 4, k.top + 4, kHIMouseLeft);
    Tick();
    // Dragged onto another control: the info line stays with the knob.
    const CRect other = Control(24)->size;
    Mouse(HIMouseEvent::kMoved, other.left + 4, other.top + 4, kHIMouseLeft);
    Tick();
    char knobText[64] = {};
    // Fetched after the drag, because the drag may have changed the value that the text contains.
    engine->GetParameterPanelInfo(23, knobText);
    EXPECT_TRUE(editor->editing);
    EXPECT_STREQ(editor->infoPanel->getText(), knobText);
    Mouse(HIMouseEvent::kUp, other.left + 4, other.top + 4, kHIMouseLeft);
    EXPECT_FALSE(editor->editing);

    // A control that began an edit on a press it did not keep.
    editor->controlBeginEdit(Control(24));
    // This move comes with no button down, so the next idle drops the edit left open and the line
    // follows the mouse again.
    Hover(Control(2));
    Tick();
    EXPECT_FALSE(editor->editing);
    char panText[64] = {};
    engine->GetParameterPanelInfo(2, panText);
    EXPECT_STREQ(editor->infoPanel->getText(), panText);
}

}  // namespace
}  // namespace editor_test
