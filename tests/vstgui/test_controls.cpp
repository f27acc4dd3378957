// Controls: knob drags and modes, filmstrip frames, switches and push
// buttons, option menus and submenus, the text field, the file selector and
// the meter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "testing/KitScript.h"

using namespace kittest;

namespace {

// Records what the controls tell their listener, and the kit's idle steps.
class Recorder : public CControlListener, public AEffGUIEditor {
public:
    Recorder() : AEffGUIEditor(nullptr) {}
    void valueChanged(CControl* c) override
    {
        log.push_back("changed " + std::to_string(c->getTag()) + " " + Value(c->getValue()));
    }
    void controlBeginEdit(CControl* c) override { log.push_back("begin " + std::to_string(c->getTag())); }
    void controlEndEdit(CControl* c) override { log.push_back("end " + std::to_string(c->getTag())); }
    void doIdleStuff() override { log.push_back("idle"); }
    static std::string Value(float v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%.6g", v);
        return b;
    }
    void attach(CFrame* f) { frame = f; }
    std::vector<std::string> log;
};

struct Controls : ::testing::Test {
    Controls()
    {
        frame = new CFrame(CRect(0, 0, 400, 300), nullptr, &recorder);
        recorder.attach(frame);
        AEffGUIEditor::setKnobMode(kLinearMode);
    }
    ~Controls() override
    {
        recorder.attach(nullptr);
        frame->forget();
        AEffGUIEditor::setKnobMode(kCircularMode);
    }
    CMouseEventResult down(CCoord x, CCoord y, long b)
    {
        CPoint p(x, y);
        return frame->onMouseDown(p, b);
    }
    void move(CCoord x, CCoord y, long b)
    {
        CPoint p(x, y);
        frame->onMouseMoved(p, b);
    }
    void up(CCoord x, CCoord y, long b)
    {
        CPoint p(x, y);
        frame->onMouseUp(p, b);
    }
    Recorder recorder;
    CFrame* frame;
};

CAnimKnob* Knob(CFrame* frame, CControlListener* l, long tag, CCoord x, CCoord y)
{
    CBitmap* strip = Bands(20, 20, {CColor{0, 0, 0, 255}, CColor{255, 0, 0, 255}, CColor{0, 255, 0, 255}});
    auto* k = new CAnimKnob(CRect(x, y, x + 20, y + 20), l, tag, 3, 20, strip);
    strip->forget();
    frame->addView(k);
    return k;
}

TEST_F(Controls, KnobDragOf200PixelsCoversTheRangeAndShiftScalesIt)
{
    CAnimKnob* k = Knob(frame, &recorder, 7, 100, 100);
    k->setValue(0);
    EXPECT_EQ(down(110, 110, kLButton), kMouseEventHandled);
    move(110, 10, kLButton);  // 100 up
    EXPECT_FLOAT_EQ(k->getValue(), 0.5f);
    move(60, 10, kLButton);  // 50 left takes back 50
    EXPECT_FLOAT_EQ(k->getValue(), 0.25f);
    move(210, -90, kLButton);  // 200 up and 100 right: past the end
    EXPECT_FLOAT_EQ(k->getValue(), 1.f);
    up(210, -90, kLButton);
    EXPECT_EQ(recorder.log.front(), "begin 7");
    EXPECT_EQ(recorder.log.back(), "end 7");

    // With shift the range is 1.5 x 200 pixels.
    k->setValue(0);
    down(110, 110, kLButton | kShift);
    move(110, 10, kLButton | kShift);
    EXPECT_NEAR(k->getValue(), 1.f / 3.f, 1e-6);
    // Letting go of shift mid-drag moves nothing at that instant...
    move(110, 10, kLButton);
    EXPECT_NEAR(k->getValue(), 1.f / 3.f, 1e-6);
    // ...and later pixels count at the plain rate.
    move(110, -90, kLButton);
    EXPECT_NEAR(k->getValue(), 1.f / 3.f + 0.5f, 1e-6);
    up(110, -90, kLButton);
}

TEST_F(Controls, KnobDefaultClickRightButtonAndCircularMode)
{
    CAnimKnob* k = Knob(frame, &recorder, 3, 100, 100);
    k->setValue(0.9f);
    EXPECT_EQ(down(110, 110, kLButton | kControl), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_FLOAT_EQ(k->getValue(), 0.5f);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 3", "changed 3 0.5", "end 3"}));

    // A right-button drag changes nothing.
    k->setValue(0.2f);
    down(110, 110, kRButton);
    move(110, 10, kRButton);
    up(110, 10, kRButton);
    EXPECT_FLOAT_EQ(k->getValue(), 0.2f);

    // Alt in linear mode turns to the angle: straight up is the middle of
    // the sweep, the left end (down-left) is 0.
    down(110, 100, kLButton | kAlt);
    EXPECT_NEAR(k->getValue(), 0.5f, 1e-5);
    move(100, 120, kLButton | kAlt);
    EXPECT_NEAR(k->getValue(), 0.f, 1e-5);
    up(100, 120, kLButton | kAlt);
}

TEST_F(Controls, CircularDragAcrossTheGapKeepsTheNearerEnd)
{
    // The sweep runs clockwise from down-left (0) over the top to
    // down-right (1); the gap between the ends lies below the centre
    // (110, 110). A move across the gap keeps the end it came from until the
    // mouse is back within half the range of the last value followed.
    AEffGUIEditor::setKnobMode(kCircularMode);
    struct Step {
        CCoord x, y;
        float value;
    };
    const Step fromTheLowEnd[] = {
        {100, 110, 1.f / 6.f},  // left
        {103, 117, 0.f},        // down-left: the low end
        {117, 117, 0.f},        // across the gap to down-right: stays low
        {119, 110, 0.f},        // right (5/6) is still too far from 0
        {104, 104, 1.f / 3.f},  // up-left: followed again
        {119, 110, 5.f / 6.f},
    };
    const Step fromTheHighEnd[] = {
        {119, 110, 5.f / 6.f},
        {117, 117, 1.f},        // down-right: the high end
        {103, 117, 1.f},        // across the gap to down-left: stays high
        {100, 110, 1.f},        // left (1/6) is still too far from 1
        {116, 104, 2.f / 3.f},  // up-right: followed again
    };
    // Each walk has a knob of its own, the second one 100 pixels to the right.
    const std::vector<Step> walks[] = {{std::begin(fromTheLowEnd), std::end(fromTheLowEnd)},
                                       {std::begin(fromTheHighEnd), std::end(fromTheHighEnd)}};
    CCoord dx = 0;
    for (const std::vector<Step>& steps : walks) {
        CAnimKnob* k = Knob(frame, &recorder, 5, 100 + dx, 100);
        down(steps[0].x + dx, steps[0].y, kLButton);
        for (const Step& st : steps) {
            move(st.x + dx, st.y, kLButton);
            EXPECT_NEAR(k->getValue(), st.value, 1e-5) << st.x << "," << st.y;
        }
        up(steps.back().x + dx, steps.back().y, kLButton);
        dx += 100;
    }
}

TEST_F(Controls, FilmstripFrameStaysInsideTheStrip)
{
    CAnimKnob* k = Knob(frame, &recorder, 1, 0, 0);
    struct Row {
        float value;
        CColor colour;
    };
    const Row rows[] = {
        {0.f, {0, 0, 0, 255}},         {0.49f, {0, 0, 0, 255}},  {0.5f, {255, 0, 0, 255}},
        {0.99f, {255, 0, 0, 255}},     {1.f, {0, 255, 0, 255}},  {7.5f, {0, 255, 0, 255}},
        {-1.f, {0, 0, 0, 255}},        {std::numeric_limits<float>::quiet_NaN(), {0, 0, 0, 255}},
    };
    for (const Row& r : rows) {
        k->setValue(r.value);
        cairo_surface_t* s = frame->renderImage();
        EXPECT_EQ(Str(Pixel(s, 10, 10)), Str(r.colour)) << r.value;
        EXPECT_EQ(Str(Pixel(s, 10, 25)), Str(CColor{0, 0, 0, 255})) << r.value;  // nothing below the knob
        cairo_surface_destroy(s);
    }
}

TEST_F(Controls, OnOffButtonTogglesAndTellsTheListenerBeforeOrAfterTheIdleStep)
{
    CBitmap* img = Bands(10, 10, {CColor{255, 0, 0, 255}, CColor{0, 0, 255, 255}});
    auto* post = new COnOffButton(CRect(0, 0, 10, 10), &recorder, 40, img, kPostListenerUpdate);
    auto* pre = new COnOffButton(CRect(20, 0, 30, 10), &recorder, 41, img, kPreListenerUpdate);
    img->forget();
    frame->addView(post);
    frame->addView(pre);
    EXPECT_EQ(down(5, 5, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(down(25, 5, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(down(25, 5, kRButton), kMouseEventNotHandled);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 40", "changed 40 1", "end 40", "idle", "idle",
                                                     "begin 41", "changed 41 1", "end 41"}));
    cairo_surface_t* s = frame->renderImage();
    EXPECT_EQ(Str(Pixel(s, 5, 5)), Str(CColor{0, 0, 255, 255}));  // on: the lower half
    cairo_surface_destroy(s);
    // Any value of 0.5 or more counts as on and turns off; below, on.
    for (float v : {0.7f, -1.f, 0.2f}) {
        post->setValue(v);
        down(5, 5, kLButton);
        EXPECT_FLOAT_EQ(post->getValue(), v >= 0.5f ? 0.f : 1.f) << v;
    }
}

TEST_F(Controls, KickButtonReportsThePressAndTheRelease)
{
    CBitmap* img = Bands(10, 10, {CColor{255, 0, 0, 255}, CColor{0, 0, 255, 255}});
    auto* kick = new CKickButton(CRect(0, 0, 10, 10), &recorder, 149, 10, img);
    img->forget();
    frame->addView(kick);
    EXPECT_EQ(down(5, 5, kLButton), kMouseEventHandled);
    cairo_surface_t* s = frame->renderImage();
    EXPECT_EQ(Str(Pixel(s, 5, 5)), Str(CColor{0, 0, 255, 255}));
    cairo_surface_destroy(s);
    up(5, 5, kLButton);
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{"begin 149", "changed 149 1", "changed 149 0", "end 149"}));
}

TEST_F(Controls, OptionMenuValueTable)
{
    auto* m = new COptionMenu(CRect(0, 0, 50, 15), &recorder, 74, nullptr, nullptr, kCheckStyle | kNoFrame);
    frame->addView(m);
    for (const char* t : {"Bass", "Keys", "Pads", "Perc", "SFX", "Solo", "String", "Wind", "Misc"})
        m->addEntry(t);
    struct Row {
        float value;
        long index;
    };
    const Row rows[] = {{0.f, 0},       {8.f / 9.f, 8}, {1.f, 8},      {0.05f, 0}, {0.06f, 1},
                        {1.5f, 1},      {-0.1f, 1},     {2.f / 9.f, 2}, {0.5f, 5}};
    for (const Row& r : rows) {
        m->setValue(r.value);
        EXPECT_EQ(m->getCurrentIndex(true), r.index) << r.value;
    }
    m->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m->getCurrentIndex(true), 5);
    char text[256];
    EXPECT_EQ(m->getCurrent(text), 5);
    EXPECT_STREQ(text, "Solo");
}

TEST_F(Controls, MenuPickReportsIndexOverCountAndSubmenusReportThroughTheirOwnTag)
{
    ScriptedPopup popup;
    auto* file = new COptionMenu(CRect(10, 10, 60, 25), &recorder, 138, nullptr, nullptr, 0x1200);
    auto* bass = new COptionMenu(CRect(10, 10, 60, 25), &recorder, 139, nullptr, nullptr, 0x1200);
    frame->addView(bass);
    frame->addView(file);
    for (const char* t : {"Load preset", "Save preset", "Reset current", "Category sort"})
        file->addEntry(t);
    file->addSeparator(4);
    file->addEntry(bass, "Bass:");
    for (const char* t : {"Acid", "Deep", "Fat"})
        bass->addEntry(t);

    popup.pick({1});
    EXPECT_EQ(down(20, 20, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 138", "changed 138 0.166667", "end 138"}));
    EXPECT_EQ(file->getCurrentIndex(true), 1);
    EXPECT_FLOAT_EQ(file->getValue(), 1.f / 6.f);

    // The request the list shows: entries, the separator, the submenu.
    ASSERT_EQ(popup.requests.size(), 1u);
    const KitMenuRequest& r = popup.requests[0];
    EXPECT_EQ(r.tag, 138);
    EXPECT_EQ(r.y, 10);  // 0x200: at the control's top edge
    ASSERT_EQ(r.entries.size(), 6u);
    EXPECT_TRUE(r.entries[4].separator);
    EXPECT_EQ(r.entries[5].title, "Bass:");
    ASSERT_EQ(r.entries[5].submenu, 0);
    EXPECT_EQ(r.submenus[0].entries[2].title, "Fat");

    recorder.log.clear();
    popup.pick({5, 2});
    down(20, 20, kLButton);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 139", "changed 139 0.666667", "end 139"}));
    EXPECT_EQ(bass->getCurrentIndex(true), 2);
    EXPECT_EQ(file->getCurrentIndex(true), 1);  // the top menu keeps its entry
    long idx = -1;
    EXPECT_EQ(file->getLastItemMenu(idx), bass);
    EXPECT_EQ(idx, 2);

    // Cancel, a separator, a submenu title, an index past the end: nothing.
    recorder.log.clear();
    popup.cancel();
    popup.pick({4});
    popup.pick({5});
    popup.pick({9});
    popup.pick({5, 3});
    for (int i = 0; i < 5; ++i)
        down(20, 20, kLButton);
    EXPECT_TRUE(recorder.log.empty());
    // Only the left and right buttons open the list.
    EXPECT_EQ(down(20, 20, kMButton), kMouseEventNotHandled);
}

TEST_F(Controls, MenuListTicksTheCurrentEntryWithTheCheckStyle)
{
    ScriptedPopup popup;
    auto* m = new COptionMenu(CRect(0, 0, 50, 15), &recorder, 151, nullptr, nullptr, 0x5C00);
    frame->addView(m);
    for (const char* t : {"LP 12dB", "BP 12dB", "HP 12dB", "LP 24dB", "BP 24dB", "HP 24dB"})
        m->addEntry(t);
    m->setValue(5.f * (1.f / 6.f));
    down(5, 5, kLButton);
    ASSERT_EQ(popup.requests.size(), 1u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(popup.requests[0].entries[size_t(i)].checked, i == 5) << i;
    EXPECT_EQ(popup.requests[0].y, 15);  // below the control
}

TEST_F(Controls, TextFieldTakesTypedTextAndKeepsItOnCancel)
{
    ScriptedText typing;
    auto* field = new CTextEdit(CRect(11, 208, 325, 226), &recorder, 137, "Init");
    frame->addView(field);
    typing.type("Warm Pad");
    down(20, 215, kLButton);
    char text[256];
    field->getText(text);
    EXPECT_STREQ(text, "Warm Pad");
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin 137", "changed 137 0", "end 137"}));
    ASSERT_EQ(typing.requests.size(), 1u);
    EXPECT_EQ(typing.requests[0].text, "Init");
    EXPECT_EQ(typing.requests[0].left, 11);

    recorder.log.clear();
    typing.cancel();
    down(20, 215, kLButton);
    field->getText(text);
    EXPECT_STREQ(text, "Warm Pad");
    EXPECT_TRUE(recorder.log.empty());

    // Texts keep at most 255 bytes.
    field->setText(std::string(400, 'x').c_str());
    field->getText(text);
    EXPECT_EQ(std::string(text), std::string(255, 'x'));
}

TEST_F(Controls, FileSelectorReturnsTheChosenPathOrNothing)
{
    ScriptedFile files;
    CFileSelector selector(nullptr);
    VstFileType fxp("VST Effect FXP", ".fxp", "FXP", "", "", "");
    VstFileSelect request;
    request.command = kVstFileSave;
    request.nbFileTypes = 1;
    request.fileTypes = &fxp;
    std::snprintf(request.title, sizeof request.title, "Select filename to SAVE");

    files.choosePath("/tmp/bass.txt");
    EXPECT_EQ(selector.run(&request), 1);
    ASSERT_NE(request.returnPath, nullptr);
    EXPECT_STREQ(request.returnPath, "/tmp/bass.txt");
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_TRUE(files.requests[0].save);
    EXPECT_EQ(files.requests[0].title, "Select filename to SAVE");
    EXPECT_EQ(files.requests[0].extensions, (std::vector<std::string>{"fxp"}));

    files.cancel();
    EXPECT_EQ(selector.run(&request), 0);
    EXPECT_EQ(request.returnPath, nullptr);
    // A path that would not fit the 1,024-byte buffer is refused, not cut.
    files.choosePath("/" + std::string(1100, 'a'));
    EXPECT_EQ(selector.run(&request), 0);
    EXPECT_EQ(request.returnPath, nullptr);
    files.choosePath(std::string(1023, 'b'));
    EXPECT_EQ(selector.run(&request), 1);
    EXPECT_EQ(std::string(request.returnPath).size(), 1023u);
}

TEST_F(Controls, MeterShowsEmptyForZeroNaNAndNegativeAndDecaysOnItsOwn)
{
    CBitmap* leds = Bands(7, 120, {CColor{0, 255, 0, 255}});
    auto* meter = new CVuMeter(CRect(0, 0, 7, 120), leds, nullptr, 120, kVertical);
    leds->forget();
    meter->setDecreaseStepValue(0.05f);
    frame->addView(meter);
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {0.f, std::numeric_limits<float>::quiet_NaN(), -1.f, -inf}) {
        meter->setValue(v);
        cairo_surface_t* s = frame->renderImage();
        EXPECT_EQ(meter->getLitLeds(), 0) << v;
        EXPECT_EQ(Str(Pixel(s, 3, 119)), Str(CColor{0, 0, 0, 255})) << v;
        cairo_surface_destroy(s);
    }
    meter->setValue(1.f);
    cairo_surface_t* s = frame->renderImage();
    EXPECT_EQ(meter->getLitLeds(), 120);
    EXPECT_EQ(Str(Pixel(s, 3, 0)), Str(CColor{0, 255, 0, 255}));
    // No new value: each draw lowers the display by the step.
    frame->render(s);
    EXPECT_EQ(meter->getLitLeds(), 114);
    EXPECT_EQ(Str(Pixel(s, 3, 5)), Str(CColor{0, 0, 0, 255}));
    EXPECT_EQ(Str(Pixel(s, 3, 6)), Str(CColor{0, 255, 0, 255}));
    EXPECT_TRUE(meter->isDirty());  // keeps redrawing while it falls
    meter->setValue(std::numeric_limits<float>::quiet_NaN());
    frame->render(s);
    EXPECT_NEAR(meter->getDisplayValue(), 0.9f, 1e-6);
    meter->setValue(inf);
    frame->render(s);
    EXPECT_FLOAT_EQ(meter->getDisplayValue(), 1.f);
    cairo_surface_destroy(s);
}

}  // namespace
