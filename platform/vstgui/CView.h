// Views and the frame.
//
// The frame owns the views added to it; views added later lie over earlier
// ones, for drawing and for mouse hits. Drawing a region repaints the frame's
// background under it and then every visible view that overlaps it, bottom
// to top, each with a fresh context state (offset 0, clip = region and the
// view's rectangle): what a view leaves undrawn shows what lies below.
//
// Mouse protocol: a press goes to the topmost mouse-enabled view under it;
// a result of kMouseEventHandled captures the mouse for that view, which
// then gets every move (with the buttons) and the release. Other results
// capture nothing and no release follows. Moves without a button (hover)
// go to the view under the mouse with a buttons word of 0; moves with a
// button and no capture go to nobody.
#pragma once

#include <vector>

#include <cairo.h>

#include "carbon/HIView.h"
#include "vstgui/CBitmap.h"
#include "vstgui/CDrawContext.h"
#include "vstgui/KitTypes.h"

class CFrame;
class AEffGUIEditor;

class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    virtual void draw(CDrawContext* context);
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);

    virtual CMouseEventResult onMouseDown(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseExited(CPoint& where, const long& buttons);
    // -1 when the key was not used.
    virtual long onKeyDown(VstKeyCode& keyCode);
    virtual long onKeyUp(VstKeyCode& keyCode);

    virtual void setDirty(const bool val = true) { bDirty = val; }
    virtual bool isDirty() const { return bDirty; }
    // Asks the frame to repaint the view's rectangle.
    virtual void invalid();

    virtual void setViewSize(CRect& rect, bool invalidate = true);
    virtual CRect& getViewSize(CRect& rect) const;
    CCoord getWidth() const { return size.width(); }
    CCoord getHeight() const { return size.height(); }
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    virtual CRect& getMouseableArea(CRect& rect) const;

    virtual void setMouseEnabled(const bool enable = true) { bMouseEnabled = enable; }
    bool getMouseEnabled() const { return bMouseEnabled; }
    virtual void setTransparency(bool val) { bTransparencyEnabled = val; }
    bool getTransparency() const { return bTransparencyEnabled; }
    virtual void setVisible(bool val);
    bool isVisible() const { return bVisible; }

    virtual void setBackground(CBitmap* background);
    CBitmap* getBackground() const { return pBackground; }

    CFrame* getFrame() const { return pParentFrame; }
    virtual bool attached(CFrame* frame);
    virtual bool removed(CFrame* frame);
    virtual void takeFocus() {}
    virtual void looseFocus() {}

    // Exact class-name test: "CView" here; every kit class adds its own.
    virtual bool isTypeOf(const char* type) const;
    // A copy of the view (null where a class has none).
    virtual CView* newCopy() const { return nullptr; }

    CRect size;
    CRect mouseableArea;

protected:
    CFrame* pParentFrame = nullptr;
    CBitmap* pBackground = nullptr;
    bool bDirty = false;
    bool bMouseEnabled = true;
    bool bTransparencyEnabled = false;
    bool bVisible = true;
};

class CFrame : public CView, public HIViewDelegate {
public:
    // systemWindow is kept for the editor; `editor` may be null.
    CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor);
    ~CFrame() override;

    // The frame owns the view from now on (releases it when removed with
    // withForget or when the frame goes). Adding a view twice does nothing.
    virtual bool addView(CView* view);
    virtual bool removeView(CView* view, const bool& withForget = true);
    virtual bool removeAll(const bool& withForget = true);
    bool isChild(CView* view) const;
    long getNbViews() const { return long(views.size()); }
    CView* getView(long index) const;
    // The topmost mouse-enabled view under the last known mouse position,
    // or null (also after the mouse left the frame).
    CView* getCurrentView() const;
    CPoint getMousePosition() const { return mousePosition; }
    bool isMouseInside() const { return mouseInside; }
    CView* getMouseCapture() const { return mouseCapture; }

    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }

    // Mouse and keys, frame coordinates.
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;
    long onKeyDown(VstKeyCode& keyCode) override;
    long onKeyUp(VstKeyCode& keyCode) override;

    // Repaint requests: the region is drawn when the frame is next shown
    // (a window, or updateSurface).
    void invalid() override;
    void invalidate(const CRect& rect);
    bool hasInvalidRegion(CRect* region = nullptr);
    // Turns dirty views into repaint requests and lets the window show them.
    virtual void idle();
    // The kit's idle step: the editor's doIdleStuff when there is an editor,
    // else idle().
    void doIdleStuff();

    // Draws the region (frame coordinates) with the context.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void draw(CDrawContext* context) override;
    // Headless: draws the region (all when empty) into `surface`, whose
    // origin is the frame's top left.
    void render(cairo_surface_t* surface, const CRect& region = CRect());
    // Turns dirty views into repaint requests (as idle does) and draws what
    // was asked to be repainted into `surface` (which holds the frame's
    // earlier picture); false when nothing was.
    bool updateSurface(cairo_surface_t* surface);
    // A new ARGB32 surface holding the whole frame (released by the caller).
    cairo_surface_t* renderImage();

    bool setSize(CCoord width, CCoord height);
    bool getSize(CRect* rect) const;
    AEffGUIEditor* getEditor() const { return pEditor; }
    void* getSystemWindow() const { return pSystemWindow; }
    // The frame as a control to embed in a host pane.
    HIViewRef getPlatformControl() const { return platformControl; }

    bool isTypeOf(const char* type) const override;

    // HIViewDelegate
    void HIViewDraw(cairo_t* cr, const HIRect& area) override;
    bool HIViewMouse(const HIMouseEvent& event) override;
    bool HIViewKey(const HIKeyEvent& event) override;
    void HIViewUpdate() override;
    // The topmost visible control with the tag.
    bool HIViewFindTag(long tag, HIRect& rect) override;

private:
    CView* viewAt(const CPoint& where) const;
    // False when the drawing ran short of memory (its context is not whole).
    bool drawRegion(cairo_t* cr, const CRect& region);
    void flushDirtyViews();

    void* pSystemWindow;
    AEffGUIEditor* pEditor;
    std::vector<CView*> views;  // bottom to top
    HIViewRef platformControl = nullptr;
    CView* mouseCapture = nullptr;
    CView* focusView = nullptr;
    CPoint mousePosition;
    bool mouseInside = false;
    bool inIdle = false;
};
