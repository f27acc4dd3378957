// The Carbon pane pieces: embedding a frame's control in a host pane,
// sizing, visibility, redraw requests, drawing at the embedded place and
// mouse events reaching the frame in its own coordinates.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "KitTestSupport.h"
#include "carbon/HIView.h"

using namespace kittest;

namespace {

class Tap : public CView {
public:
    using CView::CView;
    CMouseEventResult onMouseDown(CPoint& p, const long& b) override
    {
        last = p;
        buttons = b;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& p, const long&) override
    {
        released = p;
        return kMouseEventHandled;
    }
    CPoint last{-1, -1}, released{-1, -1};
    long buttons = 0;
};

TEST(Pane, FrameEmbeddedInAHostPaneDrawsAndTakesTheMouseInItsCoordinates)
{
    HIViewRef pane = HIViewCreate(nullptr, 10, 10);
    auto* frame = new CFrame(CRect(0, 0, 60, 40), nullptr, nullptr);
    CBitmap* back = Bands(60, 40, {CColor{0, 0, 255, 255}});
    frame->setBackground(back);
    back->forget();
    auto* tap = new Tap(CRect(10, 10, 30, 30));
    frame->addView(tap);

    HIViewRef control = frame->getPlatformControl();
    ASSERT_EQ(EmbedControl(control, pane), noErr);
    EXPECT_EQ(HIViewGetSuperview(control), pane);
    EXPECT_EQ(EmbedControl(pane, control), paramErr);  // no cycles
    SizeControl(pane, 60, 40);
    const HIRect f = HIViewGetFrame(pane);
    EXPECT_EQ(f.width, 60);
    EXPECT_EQ(f.height, 40);
    MoveControl(control, 0, 0);
    EXPECT_EQ(HIViewSetVisible(control, true), noErr);
    EXPECT_EQ(HIViewSetNeedsDisplay(control, true), noErr);
    HIRect area;
    ASSERT_TRUE(HIViewGetNeedsDisplay(pane, &area));
    EXPECT_EQ(area.width, 60);

    cairo_surface_t* s = WhiteSurface(60, 40);
    cairo_t* cr = cairo_create(s);
    HIViewRender(pane, cr, {0, 0, 60, 40});
    cairo_destroy(cr);
    EXPECT_EQ(Str(Pixel(s, 30, 20)), Str(CColor{0, 0, 255, 255}));
    EXPECT_FALSE(HIViewGetNeedsDisplay(pane));

    // Hidden: not drawn, no mouse.
    HIViewSetVisible(control, false);
    EXPECT_FALSE(HIViewIsVisible(control));
    cairo_surface_destroy(s);
    s = WhiteSurface(60, 40);
    cr = cairo_create(s);
    HIViewRender(pane, cr, {0, 0, 60, 40});
    cairo_destroy(cr);
    EXPECT_EQ(Str(Pixel(s, 30, 20)), Str(CColor{255, 255, 255, 255}));
    HIMouseEvent down;
    down.kind = HIMouseEvent::kDown;
    down.x = 15;
    down.y = 15;
    down.buttons = kHIMouseLeft;
    HIViewDispatchMouse(pane, down);
    EXPECT_EQ(tap->last, CPoint(-1, -1));

    // Moved inside a larger pane: events arrive in frame coordinates, and
    // the release follows the press even outside the frame.
    HIViewSetVisible(control, true);
    SizeControl(pane, 200, 200);
    MoveControl(control, 100, 50);
    down.x = 115;
    down.y = 65;
    down.buttons = kHIMouseLeft | kHIModShift;
    EXPECT_TRUE(HIViewDispatchMouse(pane, down));
    EXPECT_EQ(tap->last, CPoint(15, 15));
    EXPECT_EQ(tap->buttons, kLButton | kShift);
    HIMouseEvent up = down;
    up.kind = HIMouseEvent::kUp;
    up.x = 5;
    up.y = 5;
    HIViewDispatchMouse(pane, up);
    EXPECT_EQ(tap->released, CPoint(-95, -45));

    // Hover: leaving the frame's place in the pane, or the window, leaves
    // the frame with no current view.
    HIMouseEvent hover;
    hover.kind = HIMouseEvent::kMoved;
    hover.x = 115;
    hover.y = 65;
    HIViewDispatchMouse(pane, hover);
    EXPECT_EQ(frame->getCurrentView(), tap);
    hover.x = 5;
    HIViewDispatchMouse(pane, hover);
    EXPECT_EQ(frame->getCurrentView(), nullptr);
    hover.x = 115;
    HIViewDispatchMouse(pane, hover);
    EXPECT_EQ(frame->getCurrentView(), tap);
    hover.kind = HIMouseEvent::kExited;
    HIViewDispatchMouse(pane, hover);
    EXPECT_EQ(frame->getCurrentView(), nullptr);

    cairo_surface_destroy(s);
    frame->forget();  // releases its control, which leaves the pane
    HIViewRelease(pane);
}

// Records what reaches it, and throws after it when told to.
class ThrowingDelegate : public HIViewDelegate {
public:
    enum Throws { kNothing, kOutOfMemory, kError, kOther };
    explicit ThrowingDelegate(Throws throws = kNothing) : throws(throws) {}

    void HIViewDraw(cairo_t*, const HIRect&) override
    {
        ++draws;
        Throw();
    }
    bool HIViewMouse(const HIMouseEvent&) override
    {
        ++mice;
        Throw();
        return true;
    }
    bool HIViewKey(const HIKeyEvent&) override
    {
        ++keys;
        Throw();
        return true;
    }
    void HIViewUpdate() override
    {
        ++updates;
        Throw();
    }
    bool HIViewFindTag(long, HIRect& rect) override
    {
        ++finds;
        Throw();
        rect = {1, 2, 3, 4};
        return true;
    }

    Throws throws;
    int draws = 0, mice = 0, keys = 0, updates = 0, finds = 0;

private:
    void Throw() const
    {
        switch (throws) {
        case kOutOfMemory:
            throw std::bad_alloc();
        case kError:
            throw std::runtime_error("delegate");
        case kOther:
            throw 7;
        case kNothing:
            break;
        }
    }
};

// A delegate that throws (a window's event handler in a host) has taken
// nothing: the event goes on to the views below it, and the rest of the
// tree is drawn and updated.
TEST(Pane, ADelegateThatThrowsTakesNothingAndTheTreeGoesOn)
{
    for (const auto throws :
         {ThrowingDelegate::kOutOfMemory, ThrowingDelegate::kError, ThrowingDelegate::kOther}) {
        SCOPED_TRACE(int(throws));
        ThrowingDelegate below, thrower(throws), above;
        HIViewRef root = HIViewCreate(nullptr, 40, 40);
        HIViewRef views[] = {HIViewCreate(&below, 40, 40), HIViewCreate(&thrower, 20, 20),
                             HIViewCreate(&above, 10, 10)};
        for (HIViewRef v : views)
            ASSERT_EQ(EmbedControl(v, root), noErr);
        MoveControl(views[2], 30, 30);  // beside the thrower: drawn after it

        HIViewUpdateTree(root);
        EXPECT_EQ(below.updates + thrower.updates + above.updates, 3);
        cairo_surface_t* s = WhiteSurface(40, 40);
        cairo_t* cr = cairo_create(s);
        HIViewRender(root, cr, {0, 0, 40, 40});
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        EXPECT_EQ(below.draws + thrower.draws + above.draws, 3);

        HIMouseEvent down;
        down.kind = HIMouseEvent::kDown;
        down.x = down.y = 5;
        EXPECT_TRUE(HIViewDispatchMouse(root, down));
        EXPECT_EQ(thrower.mice, 1);
        EXPECT_EQ(below.mice, 1);
        // Keys and tags go to every visible view from the top.
        HIViewSetVisible(views[2], false);
        HIKeyEvent key;
        key.character = 'a';
        EXPECT_TRUE(HIViewDispatchKey(root, key));
        EXPECT_EQ(thrower.keys, 1);
        EXPECT_EQ(below.keys, 1);
        HIRect where;
        ASSERT_TRUE(HIViewFindTag(root, 3, &where));
        EXPECT_EQ(thrower.finds, 1);
        EXPECT_EQ(below.finds, 1);
        EXPECT_EQ(where.width, 3);

        HIViewRelease(root);
        for (HIViewRef v : views)
            HIViewRelease(v);
    }
}

}  // namespace
