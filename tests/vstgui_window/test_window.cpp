// A real window under an X server (Xvfb in CI): it shows a frame exactly as
// the headless render draws it, and synthetic input (XTest) reaches the
// controls, the kit's pop-up list and its text field.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vstgui/KitTestSupport.h"
#include "vstgui/X11Window.h"

using namespace kittest;

namespace {

class Listener : public CControlListener {
public:
    void valueChanged(CControl* c) override { changes.push_back({c->getTag(), c->getValue()}); }
    std::vector<std::pair<long, float>> changes;
};

// Records the buttons word of every press, move with a button, and release.
class Pad : public CView {
public:
    using CView::CView;
    CMouseEventResult onMouseDown(CPoint&, const long& b) override
    {
        presses.push_back(b);
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint&, const long& b) override
    {
        if (b)
            moves.push_back(b);
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const long& b) override
    {
        releases.push_back(b);
        return kMouseEventHandled;
    }
    std::vector<long> presses, moves, releases;
};

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Window::DisplayAvailable())
            GTEST_SKIP() << "no X display (the CI runs these tests under Xvfb)";
        AEffGUIEditor::setKnobMode(kLinearMode);
        frame = new CFrame(CRect(0, 0, 240, 160), nullptr, nullptr);
        CBitmap* back = Bands(240, 40, {CColor{40, 60, 50, 255}, CColor{60, 90, 70, 255}, CColor{40, 60, 50, 255},
                                        CColor{30, 40, 35, 255}});
        frame->setBackground(back);
        back->forget();
        CBitmap* sw = Bands(30, 15, {CColor{90, 0, 0, 255}, CColor{255, 80, 80, 255}});
        button = new COnOffButton(CRect(20, 20, 50, 35), &listener, 40, sw, kPostListenerUpdate);
        sw->forget();
        frame->addView(button);
        CBitmap* strip = Bands(20, 20, {CColor{0, 0, 0, 255}, CColor{128, 128, 0, 255}, CColor{255, 255, 0, 255}});
        knob = new CAnimKnob(CRect(80, 120, 100, 140), &listener, 7, 3, 20, strip);
        strip->forget();
        frame->addView(knob);
        menu = new COptionMenu(CRect(120, 20, 200, 36), &listener, 74, nullptr, nullptr, kCheckStyle | kNoFrame);
        for (const char* t : {"Bass", "Keys", "Pads", "Perc"})
            menu->addEntry(t);
        menu->setFont(kNormalFontSmaller);
        menu->setFontColor(CColor{189, 210, 191, 255});
        menu->setBackColor(CColor{0, 0, 0, 0});
        frame->addView(menu);
        field = new CTextEdit(CRect(20, 100, 220, 118), &listener, 137, "Init");
        field->setFont(kNormalFont);
        field->setFontColor(CColor{189, 210, 191, 255});
        field->setBackColor(CColor{88, 105, 88, 255});
        field->setHoriAlign(kLeftText);
        frame->addView(field);
        pad = new Pad(CRect(180, 125, 240, 160));
        frame->addView(pad);
        window.reset(X11Window::open(frame->getPlatformControl(), "kit test"));
        ASSERT_TRUE(window);
        dpy = static_cast<Display*>(window->display());
        int eventBase, errorBase, major, minor;
        haveXTest = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
        window->runFor(0.1);
    }
    void TearDown() override
    {
        window.reset();
        if (frame)
            frame->forget();
        AEffGUIEditor::setKnobMode(kCircularMode);
    }
    // Root coordinates of a window point.
    void to(int x, int y)
    {
        int rx = 0, ry = 0;
        ::Window child;
        XTranslateCoordinates(dpy, ::Window(window->windowId()), DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
    }
    void button1(bool down) { XTestFakeButtonEvent(dpy, 1, down ? True : False, 0); }
    void key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, 0);
        XTestFakeKeyEvent(dpy, code, False, 0);
    }
    void flush()
    {
        XSync(dpy, False);
        window->runFor(0.15);
    }
    // Whether the window shows exactly the headless render of the frame.
    void expectScreenEqualsRender(const char* name)
    {
        window->runFor(0.1);
        cairo_surface_t* shot = window->screenshot();
        ASSERT_NE(shot, nullptr);
        cairo_surface_t* render = frame->renderImage();
        Save(shot, std::string("kit_window_") + name + ".png");
        Save(render, std::string("kit_render_") + name + ".png");
        int differing = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) {
                const CColor a = Pixel(shot, x, y), b = Pixel(render, x, y);
                if (a.red != b.red || a.green != b.green || a.blue != b.blue)
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << name;
        cairo_surface_destroy(shot);
        cairo_surface_destroy(render);
    }

    Listener listener;
    CFrame* frame = nullptr;
    COnOffButton* button = nullptr;
    CAnimKnob* knob = nullptr;
    COptionMenu* menu = nullptr;
    CTextEdit* field = nullptr;
    Pad* pad = nullptr;
    std::unique_ptr<X11Window> window;
    Display* dpy = nullptr;
    bool haveXTest = false;
};

TEST_F(Window, ShowsTheFrameAsTheHeadlessRenderDoes)
{
    expectScreenEqualsRender("initial");
    knob->setValue(1.f);
    menu->setValue(2.f / 4.f);
    frame->idle();
    expectScreenEqualsRender("changed");
}

TEST_F(Window, SyntheticClickReachesTheControlUnderIt)
{
    if (!haveXTest)
        GTEST_SKIP() << "no XTest extension";
    to(30, 25);
    button1(true);
    button1(false);
    flush();
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].first, 40);
    EXPECT_EQ(listener.changes[0].second, 1.f);
    expectScreenEqualsRender("clicked");

    // A drag of 100 pixels up turns the knob half way.
    listener.changes.clear();
    knob->setValue(0);
    to(90, 130);
    button1(true);
    to(90, 30);
    button1(false);
    flush();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
    ASSERT_FALSE(listener.changes.empty());
    EXPECT_EQ(listener.changes.back().first, 7);
}

TEST_F(Window, ButtonsModifiersAndDoubleClicksArriveInTheKitsWord)
{
    if (!haveXTest)
        GTEST_SKIP() << "no XTest extension";
    to(200, 140);
    button1(true);
    button1(false);
    button1(true);  // at once, same place: a double click
    button1(false);
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    XTestFakeKeyEvent(dpy, shift, True, 0);
    XTestFakeButtonEvent(dpy, 3, True, 0);
    to(210, 150);
    XTestFakeButtonEvent(dpy, 3, False, 0);
    XTestFakeKeyEvent(dpy, shift, False, 0);
    flush();
    EXPECT_EQ(pad->presses, (std::vector<long>{kLButton, kLButton | kDoubleClick, kRButton | kShift}));
    EXPECT_EQ(pad->moves, (std::vector<long>{kRButton | kShift}));
    EXPECT_EQ(pad->releases, (std::vector<long>{kLButton, kLButton, kRButton | kShift}));
}

TEST_F(Window, PopUpListDrawnInTheWindowTakesAPick)
{
    if (!haveXTest)
        GTEST_SKIP() << "no XTest extension";
    menu->setValue(0);
    // Open the list, then pick the third entry: the list opens below the
    // menu, 16 pixels a row from 2 pixels down.
    to(150, 28);
    button1(true);
    button1(false);
    to(150, 36 + 2 + 2 * 16 + 8);
    button1(true);
    button1(false);
    flush();
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].first, 74);
    EXPECT_FLOAT_EQ(listener.changes[0].second, 0.5f);
    EXPECT_EQ(menu->getCurrentIndex(true), 2);
    expectScreenEqualsRender("picked");
}

// A list that opens over its control: a click that strays up to 3 pixels
// either way between press and release leaves it open with nothing picked
// (Escape then closes it, or a click on an entry picks that); a drag past
// that picks the entry it ends on. The input is queued before the window
// runs: the list opened by the press takes the rest.
TEST_F(Window, AClickThatStraysLeavesAListOverItsControlOpen)
{
    if (!haveXTest)
        GTEST_SKIP() << "no XTest extension";
    auto* over = new COptionMenu(CRect(20, 60, 100, 76), &listener, 76, nullptr, nullptr, kPopupStyle);
    for (const char* t : {"Bass", "Keys", "Pads", "Perc"})
        over->addEntry(t);
    frame->addView(over);
    window->runFor(0.1);
    // Rows of 16 pixels from y = 62: the press at y = 68 is on the first.
    constexpr int kRowY[] = {70, 86, 102, 118};
    const struct {
        const char* name;
        int toX, toY;  // where the release goes
        int click;     // the entry clicked after it, or -1 for Escape
        int picked;    // -1: nothing
    } rows[] = {
        {"1 pixel, then Escape", 61, 68, -1, -1},
        {"3 pixels both ways, then a click", 63, 71, 2, 2},
        {"a drag past 3 pixels", 60, kRowY[3], -1, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        listener.changes.clear();
        over->setValue(0);
        to(60, 68);
        button1(true);
        to(row.toX, row.toY);
        button1(false);
        if (row.click >= 0) {
            to(60, kRowY[row.click]);
            button1(true);
            button1(false);
        }
        // Closes a list still open; after a pick it only reaches the frame.
        key(XK_Escape);
        flush();
        if (row.picked < 0) {
            EXPECT_TRUE(listener.changes.empty());
            EXPECT_EQ(over->getCurrentIndex(true), 0);
            continue;
        }
        ASSERT_EQ(listener.changes.size(), 1u);
        EXPECT_EQ(listener.changes[0].first, 76);
        EXPECT_EQ(over->getCurrentIndex(true), row.picked);
    }
}

// A list taller than the window fills its height and scrolls, so its last
// entry can be picked: by the wheel, by resting on the arrow at its foot, or
// by the keys. The input comes from another connection on a thread of its
// own while this thread runs the window (the list is modal).
TEST_F(Window, EveryEntryOfAListTallerThanTheWindowCanBePicked)
{
    if (!haveXTest)
        GTEST_SKIP() << "no XTest extension";
    auto* tall = new COptionMenu(CRect(20, 60, 100, 76), &listener, 75);
    for (int i = 0; i < 36; ++i)
        tall->addEntry(("Program " + std::to_string(i)).c_str());
    frame->addView(tall);
    window->runFor(0.1);
    // The list fills the 160-pixel window: arrow strips of 14 pixels inside
    // a 2-pixel frame leave eight 16-pixel rows from y = 16; scrolled to
    // its end, the last entry is the eighth row.
    constexpr int kLastRowY = 16 + 7 * 16 + 8, kDownArrowY = 160 - 2 - 7;
    using Input = std::function<void(Display*, std::function<void(int, int)>)>;
    auto button = [](Display* d, unsigned b) {
        XTestFakeButtonEvent(d, b, True, 0);
        XTestFakeButtonEvent(d, b, False, 0);
    };
    auto press = [](Display* d, KeySym sym) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
    };
    auto wait = [](Display* d, int ms) {
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    const struct {
        const char* way;
        Input input;
    } rows[] = {
        {"wheel",
         [&](Display* d, std::function<void(int, int)> at) {
             at(60, 80);
             for (int i = 0; i < 12; ++i)
                 button(d, 5);
             wait(d, 200);
             at(60, kLastRowY);
             button(d, 1);
         }},
        {"arrow",
         [&](Display* d, std::function<void(int, int)> at) {
             at(60, kDownArrowY);
             wait(d, 2500);  // 28 rows, one each 50 ms
             at(60, kLastRowY);
             button(d, 1);
         }},
        {"keys",
         [&](Display* d, std::function<void(int, int)>) {
             press(d, XK_End);
             press(d, XK_Return);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.way);
        listener.changes.clear();
        tall->setValue(0);
        std::atomic<bool> sent{false};
        std::thread user([&] {
            Display* d = XOpenDisplay(nullptr);
            if (!d) {
                ADD_FAILURE() << "no second connection to the display";
                sent = true;
                return;
            }
            auto at = [&](int x, int y) {
                int rx = 0, ry = 0;
                ::Window child;
                XTranslateCoordinates(d, ::Window(window->windowId()), DefaultRootWindow(d), x, y, &rx, &ry, &child);
                XTestFakeMotionEvent(d, -1, rx, ry, 0);
            };
            at(60, 68);
            button(d, 1);  // opens the list
            wait(d, 400);
            row.input(d, at);
            wait(d, 100);
            // A list still open after the input would hold the test: close it.
            press(d, XK_Escape);
            wait(d, 100);
            XCloseDisplay(d);
            sent = true;
        });
        // The click opens the list, which runs here until the pick.
        while (!sent.load())
            window->runFor(0.05);
        user.join();
        window->runFor(0.1);
        ASSERT_EQ(listener.changes.size(), 1u);
        EXPECT_EQ(listener.changes[0].first, 75);
        EXPECT_FLOAT_EQ(listener.changes[0].second, 35.f / 36.f);
        EXPECT_EQ(tall->getCurrentIndex(true), 35);
    }
}

TEST_F(Window, TextFieldEditedInTheWindow)
{
    if (!haveXTest)
        GTEST_SKIP() << "no XTest extension";
    to(60, 108);
    button1(true);
    button1(false);
    key(XK_BackSpace);
    key(XK_a);
    key(XK_b);
    key(XK_Return);
    flush();
    char text[256];
    field->getText(text);
    EXPECT_STREQ(text, "Iniab");
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].first, 137);
    // Escape keeps the text.
    to(60, 108);
    button1(true);
    button1(false);
    key(XK_x);
    key(XK_Escape);
    flush();
    field->getText(text);
    EXPECT_STREQ(text, "Iniab");
    expectScreenEqualsRender("typed");
}

TEST_F(Window, BackSpaceTakesAWholeCharacterOfAUtf8Text)
{
    if (!haveXTest)
        GTEST_SKIP() << "no XTest extension";
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"Ini\xC3\x9C", "Ini"},             // Ü
        {"Ini\xF0\x9F\x98\x80", "Ini"},     // four bytes
        {"\xC3\x9C\xDC", "\xC3\x9C"},         // not UTF-8: one byte, as Latin-1
    };
    for (const auto& c : cases) {
        field->setText(c.before);
        to(60, 108);
        button1(true);
        button1(false);
        key(XK_BackSpace);
        key(XK_Return);
        flush();
        char text[256];
        field->getText(text);
        EXPECT_STREQ(text, c.after) << c.before;
    }
}

TEST_F(Window, FileSelectorTakesATypedPathWhenNoDesktopDialogIsInstalled)
{
    if (!haveXTest)
        GTEST_SKIP() << "no XTest extension";
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);  // no zenity
    to(120, 80);
    key(XK_a);
    key(XK_period);
    key(XK_f);
    key(XK_Return);
    XSync(dpy, False);
    CFileSelector selector(nullptr);
    VstFileSelect request;
    request.command = kVstFileLoad;
    char initial[] = "/tmp/";
    request.initialPath = initial;
    const long chosen = selector.run(&request);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(chosen, 1);
    EXPECT_STREQ(request.returnPath, "/tmp/a.f");
}

}  // namespace
