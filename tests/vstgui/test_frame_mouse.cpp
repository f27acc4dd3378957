// The frame: drawing regions bottom to top over the background, and the
// mouse protocol (capture, hover, overlapping views, current view).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitTestSupport.h"

using namespace kittest;

namespace {

// A view that records its mouse calls and answers presses with `result`.
class Probe : public CView {
public:
    Probe(const CRect& r, std::string name, std::vector<std::string>& log, CMouseEventResult result)
        : CView(r), name(std::move(name)), log(log), result(result)
    {
    }
    CMouseEventResult onMouseDown(CPoint& p, const long& b) override
    {
        record("down", p, b);
        return result;
    }
    CMouseEventResult onMouseMoved(CPoint& p, const long& b) override
    {
        record("moved", p, b);
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& p, const long& b) override
    {
        record("up", p, b);
        return kMouseEventHandled;
    }
    void draw(CDrawContext* context) override
    {
        // Leaves state behind on purpose: the next view must not inherit it.
        context->setOffset(CPoint(50, 50));
        context->setClipRect(CRect(0, 0, 1, 1));
        context->setFillColor(colour);
        ++draws;
        setDirty(false);
    }
    void drawRect(CDrawContext* context, const CRect& r) override
    {
        CView::drawRect(context, r);
        context->setOffset(CPoint(0, 0));
        context->resetClipRect();
        context->setFillColor(colour);
        context->drawRect(size, kDrawFilled);
        context->setOffset(CPoint(50, 50));
        context->setClipRect(CRect(0, 0, 1, 1));
    }
    void record(const char* what, const CPoint& p, long b)
    {
        log.push_back(name + " " + what + " " + std::to_string(p.h) + "," + std::to_string(p.v) + " " +
                      std::to_string(b));
    }
    std::string name;
    std::vector<std::string>& log;
    CMouseEventResult result;
    CColor colour{0, 0, 255, 255};
    int draws = 0;
};

struct Frame : ::testing::Test {
    Frame() : frame(new CFrame(CRect(0, 0, 100, 80), nullptr, nullptr)) {}
    ~Frame() override { frame->forget(); }
    Probe* add(const CRect& r, const char* name, CMouseEventResult result)
    {
        auto* p = new Probe(r, name, log, result);
        frame->addView(p);
        return p;
    }
    void down(CCoord x, CCoord y, long b)
    {
        CPoint p(x, y);
        frame->onMouseDown(p, b);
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
    CFrame* frame;
    std::vector<std::string> log;
};

TEST_F(Frame, MouseProtocolTable)
{
    add(CRect(0, 0, 40, 40), "capturing", kMouseEventHandled);
    add(CRect(50, 0, 90, 40), "once", kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    add(CRect(0, 50, 40, 80), "refusing", kMouseEventNotHandled);

    struct Row {
        const char* what;
        std::vector<std::string> expected;
    };
    // Press on the capturing view: every move (outside it too) and the
    // release go to it, with the buttons.
    down(10, 10, kLButton);
    move(70, 20, kLButton | kShift);
    move(200, 300, kLButton);
    up(70, 20, kLButton);
    move(60, 10, 0);  // hover again
    EXPECT_EQ(log, (std::vector<std::string>{"capturing down 10,10 2", "capturing moved 70,20 18",
                                            "capturing moved 200,300 2", "capturing up 70,20 2",
                                            "once moved 60,10 0"}));
    log.clear();
    // Result 3 and result 2: neither moves with the button nor a release.
    down(60, 10, kLButton);
    move(65, 15, kLButton);
    up(65, 15, kLButton);
    down(10, 60, kRButton);
    move(15, 65, kRButton);
    up(15, 65, kRButton);
    EXPECT_EQ(log, (std::vector<std::string>{"once down 60,10 2", "refusing down 10,60 8"}));
    log.clear();
    // A press on no view, then moves with the button: nobody hears them.
    down(95, 75, kLButton);
    move(10, 10, kLButton);
    up(10, 10, kLButton);
    EXPECT_TRUE(log.empty());
}

TEST_F(Frame, HoverReachesTheTopViewWithButtonsZero)
{
    Probe* below = add(CRect(0, 0, 60, 60), "below", kMouseEventHandled);
    Probe* above = add(CRect(30, 30, 90, 70), "above", kMouseEventHandled);
    EXPECT_EQ(frame->getCurrentView(), nullptr);  // the mouse was never seen
    move(40, 40, kShift);                         // overlap: the later view
    move(10, 10, 0);
    move(95, 75, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"above moved 40,40 0", "below moved 10,10 0"}));
    EXPECT_EQ(frame->getCurrentView(), nullptr);
    move(45, 45, 0);
    EXPECT_EQ(frame->getCurrentView(), above);
    move(5, 5, 0);
    EXPECT_EQ(frame->getCurrentView(), below);
    // A view that takes no mouse is passed over.
    above->setMouseEnabled(false);
    move(45, 45, 0);
    EXPECT_EQ(frame->getCurrentView(), below);
    CPoint out(45, 45);
    frame->onMouseExited(out, 0);
    EXPECT_EQ(frame->getCurrentView(), nullptr);
    // Presses too go to the topmost view.
    above->setMouseEnabled(true);
    log.clear();
    down(45, 45, kLButton);
    up(45, 45, kLButton);
    EXPECT_EQ(log, (std::vector<std::string>{"above down 45,45 2", "above up 45,45 2"}));
}

TEST_F(Frame, RemovedViewLosesTheCaptureAndIsNotReleased)
{
    Probe* p = add(CRect(0, 0, 40, 40), "p", kMouseEventHandled);
    down(10, 10, kLButton);
    p->remember();
    EXPECT_TRUE(frame->removeView(p, true));  // our reference keeps it
    EXPECT_FALSE(frame->isChild(p));
    move(12, 12, kLButton);
    up(12, 12, kLButton);
    EXPECT_EQ(log, (std::vector<std::string>{"p down 10,10 2"}));
    // Removing without release and adding again keeps the same object.
    frame->addView(p);
    EXPECT_TRUE(frame->removeView(p, false));
    EXPECT_EQ(p->getNbReference(), 1);
    p->forget();
}

TEST_F(Frame, DrawsBackgroundThenViewsBottomToTopEachWithFreshState)
{
    CBitmap* back = Bands(100, 80, {CColor{200, 200, 200, 255}});
    frame->setBackground(back);
    back->forget();
    Probe* a = add(CRect(10, 10, 50, 50), "a", kMouseEventHandled);
    Probe* b = add(CRect(30, 30, 70, 70), "b", kMouseEventHandled);
    a->colour = CColor{255, 0, 0, 255};
    b->colour = CColor{0, 255, 0, 255};
    cairo_surface_t* s = frame->renderImage();
    Save(s, "kit_frame_layers.png");
    EXPECT_EQ(Str(Pixel(s, 5, 5)), Str(CColor{200, 200, 200, 255}));
    EXPECT_EQ(Str(Pixel(s, 15, 15)), Str(CColor{255, 0, 0, 255}));
    EXPECT_EQ(Str(Pixel(s, 40, 40)), Str(CColor{0, 255, 0, 255}));  // later view on top
    EXPECT_EQ(Str(Pixel(s, 65, 65)), Str(CColor{0, 255, 0, 255}));
    EXPECT_EQ(a->draws, 1);

    // A region redraw touches only the views that overlap it, and keeps the
    // drawing inside the region.
    frame->updateSurface(s);  // settle what adding asked for
    a->colour = CColor{0, 0, 0, 255};
    a->draws = b->draws = 0;
    frame->render(s, CRect(10, 10, 20, 20));
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 0);
    EXPECT_EQ(Str(Pixel(s, 15, 15)), Str(CColor{0, 0, 0, 255}));
    EXPECT_EQ(Str(Pixel(s, 25, 25)), Str(CColor{255, 0, 0, 255}));  // outside the region: as before
    cairo_surface_destroy(s);
}

TEST_F(Frame, DirtyViewsAreRepaintedByTheNextUpdate)
{
    Probe* a = add(CRect(10, 10, 50, 50), "a", kMouseEventHandled);
    cairo_surface_t* s = frame->renderImage();
    frame->updateSurface(s);
    EXPECT_FALSE(frame->hasInvalidRegion());
    EXPECT_FALSE(frame->updateSurface(s));
    a->colour = CColor{255, 255, 0, 255};
    a->setDirty(true);
    frame->idle();
    CRect region;
    ASSERT_TRUE(frame->hasInvalidRegion(&region));
    EXPECT_EQ(region, CRect(10, 10, 50, 50));
    EXPECT_TRUE(frame->updateSurface(s));
    EXPECT_EQ(Str(Pixel(s, 20, 20)), Str(CColor{255, 255, 0, 255}));
    EXPECT_FALSE(a->isDirty());
    // The updated picture equals a fresh render.
    cairo_surface_t* fresh = frame->renderImage();
    for (int y = 0; y < 80; y += 3)
        for (int x = 0; x < 100; x += 3)
            ASSERT_EQ(Str(Pixel(s, x, y)), Str(Pixel(fresh, x, y))) << x << "," << y;
    cairo_surface_destroy(fresh);
    cairo_surface_destroy(s);
}

}  // namespace
