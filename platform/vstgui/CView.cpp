/*
 * Gives views their default behaviour and runs the frame that holds them: repaint requests,
 * drawing, and mouse and key routing. A changed view is marked dirty, idle() or updateSurface()
 * turns that mark into a request on the platform control, and the control's drawing comes back
 * through HIViewDraw() to drawRegion(). Input enters by HIViewMouse() and HIViewKey() and goes to
 * one view, picked by capture, focus or position. The view list, capture and focus are shared by
 * all of this, so removal updates them before a view is released.
 */
#include "vstgui/CView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "vstgui/AEffGUIEditor.h"
#include "vstgui/CControl.h"

CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::~CView()
{
    if (pBackground)
        pBackground->forget();
}

void CView::draw(CDrawContext* context)
{
    if (pBackground) {
        CRect r = size;
        pBackground->draw(context, r);
    }
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect&)
{
    draw(context);
}

CMouseEventResult CView::onMouseDown(CPoint&, const long&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseUp(CPoint&, const long&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseMoved(CPoint&, const long&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseExited(CPoint&, const long&)
{
    return kMouseEventNotImplemented;
}

long CView::onKeyDown(VstKeyCode&)
{
    return -1;
}

long CView::onKeyUp(VstKeyCode&)
{
    return -1;
}

void CView::invalid()
{
    // The request goes straight to the frame, so the mark is dropped; left set, it would make the
    // next flush ask for the same rectangle again.
    setDirty(false);
    if (pParentFrame)
        pParentFrame->invalidate(size);
}

void CView::setViewSize(CRect& rect, bool invalidate)
{
    // The old rectangle has to be requested before size is overwritten, or the picture left there
    // would stay. The new one follows through the dirty mark at the next flush.
    if (invalidate && pParentFrame)
        pParentFrame->invalidate(size);
    size = rect;
    // A mouseable area set earlier is lost here and has to be set again after a resize.
    mouseableArea = rect;
    if (invalidate)
        setDirty(true);
}

CRect& CView::getViewSize(CRect& rect) const
{
    rect = size;
    return rect;
}

CRect& CView::getMouseableArea(CRect& rect) const
{
    rect = mouseableArea;
    return rect;
}

void CView::setVisible(bool val)
{
    if (bVisible == val)
        return;
    bVisible = val;
    // Requested directly, not through the dirty mark: flushDirtyViews() skips hidden views, so a
    // view being hidden would never be painted over.
    if (pParentFrame)
        pParentFrame->invalidate(size);
}

void CView::setBackground(CBitmap* background)
{
    // Remember comes before forget so that setting the bitmap already in place cannot drop its
    // last reference.
    if (background)
        background->remember();
    if (pBackground)
        pBackground->forget();
    pBackground = background;
    setDirty(true);
}

bool CView::attached(CFrame* frame)
{
    pParentFrame = frame;
    return true;
}

bool CView::removed(CFrame*)
{
    pParentFrame = nullptr;
    return true;
}

bool CView::isTypeOf(const char* type) const
{
    return type && std::strcmp(type, "CView") == 0;
}

// ---------------------------------------------------------------------------

CFrame::CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor)
    : CView(size), pSystemWindow(systemWindow), pEditor(editor)
{
    // The frame is its own parent, so inherited methods that go through pParentFrame, such as
    // setVisible(), work on it too.
    pParentFrame = this;
    platformControl = HIViewCreate(this, double(size.width()), double(size.height()));
    HIViewSetNeedsDisplay(platformControl, true);
}

CFrame::~CFrame()
{
    // The views go while the control still exists, since removeAll() ends with a repaint request
    // on it. The delegate is cleared before the release so that a control held elsewhere does not
    // call a destroyed frame.
    removeAll(true);
    HIViewSetDelegate(platformControl, nullptr);
    HIViewRelease(platformControl);
    pParentFrame = nullptr;
}

bool CFrame::addView(CView* view)
{
    // A view refused here is not forgotten; the caller keeps its reference.
    if (!view || view == this || isChild(view))
        return false;
    // The frame owns the view from here on, also when it cannot be listed.
    try {
        views.push_back(view);
    } catch (...) {
        view->forget();
        throw;
    }
    view->attached(this);
    view->setDirty(true);
    invalidate(view->size);
    return true;
}

bool CFrame::removeView(CView* view, const bool& withForget)
{
    auto it = std::find(views.begin(), views.end(), view);
    if (it == views.end())
        return false;
    // The list, capture and focus let go of the view before removed() and forget() run, as those
    // may call view code or destroy it. The repaint request reads view->size and so must also come
    // before forget().
    views.erase(it);
    if (mouseCapture == view)
        mouseCapture = nullptr;
    if (focusView == view)
        focusView = nullptr;
    invalidate(view->size);
    view->removed(this);
    if (withForget)
        view->forget();
    return true;
}

bool CFrame::removeAll(const bool& withForget)
{
    mouseCapture = nullptr;
    focusView = nullptr;
    // Views are released top first; a view's destructor may not touch the
    // frame's list.
    std::vector<CView*> gone;
    // After the swap the frame's list is empty, so isChild() denies the old views during the calls
    // below and a nested removeAll() finds none of them to release twice.
    gone.swap(views);
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        (*it)->removed(this);
        if (withForget)
            (*it)->forget();
    }
    invalid();
    return true;
}

bool CFrame::isChild(CView* view) const
{
    return view && std::find(views.begin(), views.end(), view) != views.end();
}

CView* CFrame::getView(long index) const
{
    return index >= 0 && index < long(views.size()) ? views[size_t(index)] : nullptr;
}

CView* CFrame::viewAt(const CPoint& where) const
{
    // The list runs bottom to top, so the search starts at its end. The mouseable area decides the
    // hit, not the drawn rectangle.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        CView* v = *it;
        CRect area;
        if (v->isVisible() && v->getMouseEnabled() && v->getMouseableArea(area).pointInside(where))
            return v;
    }
    return nullptr;
}

CView* CFrame::getCurrentView() const
{
    return mouseInside ? viewAt(mousePosition) : nullptr;
}

void CFrame::setFocusView(CView* view)
{
    if (view == focusView)
        return;
    CView* old = focusView;
    // The new focus is stored before either callback, so getFocusView() already answers with it
    // inside looseFocus().
    focusView = view;
    if (old)
        old->looseFocus();
    if (view)
        view->takeFocus();
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const long& buttons)
{
    mousePosition = where;
    mouseInside = CRect(0, 0, size.width(), size.height()).pointInside(where);
    // A new press ends any capture still held from an earlier one.
    mouseCapture = nullptr;
    CView* v = viewAt(where);
    if (!v)
        return kMouseEventNotHandled;
    // Handlers take the point by reference; the copy keeps their changes from the caller.
    CPoint p = where;
    const CMouseEventResult r = v->onMouseDown(p, buttons);
    // The view may have been removed inside the call.
    if (r == kMouseEventHandled && isChild(v))
        mouseCapture = v;
    return r;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const long& buttons)
{
    mousePosition = where;
    CView* v = mouseCapture;
    // Capture ends before the handler runs, so the handler sees none and one set by a nested press
    // is not wiped afterwards.
    mouseCapture = nullptr;
    if (!v || !isChild(v))
        return kMouseEventNotHandled;
    CPoint p = where;
    return v->onMouseUp(p, buttons);
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const long& buttons)
{
    mousePosition = where;
    mouseInside = true;
    if (mouseCapture) {
        if (!isChild(mouseCapture)) {
            mouseCapture = nullptr;
            return kMouseEventNotHandled;
        }
        CPoint p = where;
        return mouseCapture->onMouseMoved(p, buttons);
    }
    if (buttons & (kLButton | kMButton | kRButton))
        return kMouseEventNotHandled;
    CView* v = viewAt(where);
    if (!v)
        return kMouseEventNotHandled;
    CPoint p = where;
    return v->onMouseMoved(p, 0);
}

CMouseEventResult CFrame::onMouseExited(CPoint& where, const long&)
{
    mousePosition = where;
    mouseInside = false;
    return kMouseEventHandled;
}

long CFrame::onKeyDown(VstKeyCode& keyCode)
{
    // The focus view comes first, then the view under the mouse; with neither, the key counts as
    // unused.
    CView* v = focusView ? focusView : getCurrentView();
    return v ? v->onKeyDown(keyCode) : -1;
}

long CFrame::onKeyUp(VstKeyCode& keyCode)
{
    CView* v = focusView ? focusView : getCurrentView();
    return v ? v->onKeyUp(keyCode) : -1;
}

void CFrame::invalid()
{
    invalidate(CRect(0, 0, size.width(), size.height()));
}

void CFrame::invalidate(const CRect& rect)
{
    CRect r = rect;
    // Swapped edges are put in order first: left 30 and right 10 would otherwise give a width of
    // -20.
    r.normalize();
    if (r.isEmpty())
        return;
    HIViewSetNeedsDisplayInRect(platformControl, {double(r.left), double(r.top), double(r.width()), double(r.height())},
                                true);
}

bool CFrame::hasInvalidRegion(CRect* region)
{
    HIRect a;
    if (!HIViewGetNeedsDisplay(platformControl, &a))
        return false;
    // Rounds outward so that partly covered pixels are included: x 10.4 with width 5.2 becomes
    // left 10 and right 16.
    if (region)
        *region = CRect(CCoord(std::floor(a.x)), CCoord(std::floor(a.y)), CCoord(std::ceil(a.x + a.width)),
                        CCoord(std::ceil(a.y + a.height)));
    return true;
}

void CFrame::flushDirtyViews()
{
    // The mark is not cleared here but when the view draws, so a view not yet drawn is asked for
    // again at the next flush.
    for (CView* v : views)
        if (v->isVisible() && v->isDirty())
            invalidate(v->size);
}

void CFrame::idle()
{
    // A call made from within a running idle returns at once instead of nesting.
    if (inIdle)
        return;
    inIdle = true;
    flushDirtyViews();
    inIdle = false;
}

void CFrame::doIdleStuff()
{
    if (pEditor && pEditor->getFrame() == this)
        pEditor->doIdleStuff();
    else
        idle();
}

bool CFrame::drawRegion(cairo_t* cr, const CRect& region)
{
    CRect r = region;
    r.bound(CRect(0, 0, size.width(), size.height()));
    // Nothing to draw counts as success, since false would make HIViewDraw() throw.
    if (r.isEmpty())
        return true;
    CDrawContext context(this, cairo_get_target(cr));
    // The context draws in cr's user space: take over its transformation.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_set_matrix(context.getCairo(), &m);
    context.setBaseClip(r);
    // Black goes down first, so it shows wherever neither the background nor a view paints.
    context.setFillColor(kBlackCColor);
    context.drawRect(r, kDrawFilled);
    if (pBackground) {
        CRect all(0, 0, size.width(), size.height());
        pBackground->draw(&context, all);
    }
    // A view may add or remove views while drawing: walk a copy.
    std::vector<CView*> list = views;
    for (CView* v : list) {
        // A view drawn earlier may have removed this one. isChild() only compares the pointer, so
        // it has to be tested before the view is touched.
        if (!isChild(v) || !v->isVisible() || !v->size.rectOverlap(r))
            continue;
        // The clip is the part shared by view and region: a view from 10 to 50 in a region from 30
        // to 100 may paint 30 to 50.
        CRect area = v->size;
        area.normalize();
        area.bound(r);
        context.resetState();
        context.setBaseClip(area);
        v->drawRect(&context, area);
    }
    return context.isWhole();
}

void CFrame::drawRect(CDrawContext* context, const CRect& updateRect)
{
    if (!context)
        return;
    cairo_t* cr = context->getCairo();
    cairo_save(cr);
    // drawRegion() makes its own context and takes over only the cairo matrix, so the offset kept
    // in this context has to be put into that matrix.
    cairo_translate(cr, context->getOffset().h, context->getOffset().v);
    drawRegion(cr, updateRect);
    cairo_restore(cr);
}

void CFrame::draw(CDrawContext* context)
{
    drawRect(context, CRect(0, 0, size.width(), size.height()));
}

void CFrame::render(cairo_surface_t* surface, const CRect& region)
{
    if (!surface)
        return;
    CRect r = region == CRect() ? CRect(0, 0, size.width(), size.height()) : region;
    cairo_t* cr = cairo_create(surface);
    drawRegion(cr, r);
    cairo_destroy(cr);
    // Flushing completes pending drawing before the caller reads the pixels directly.
    cairo_surface_flush(surface);
}

bool CFrame::updateSurface(cairo_surface_t* surface)
{
    // Flushed before the query, so views marked since the last idle are part of this update.
    flushDirtyViews();
    CRect r;
    if (!surface || !hasInvalidRegion(&r))
        return false;
    cairo_t* cr = cairo_create(surface);
    HIViewRender(platformControl, cr, {double(r.left), double(r.top), double(r.width()), double(r.height())});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return true;
}

cairo_surface_t* CFrame::renderImage()
{
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::max<CCoord>(1, size.width())),
                                   int(std::max<CCoord>(1, size.height())));
    render(s);
    return s;
}

bool CFrame::setSize(CCoord width, CCoord height)
{
    // 32767 is the largest SInt16; a greater size would not survive the casts for SizeControl()
    // below.
    if (width < 0 || height < 0 || width > 32767 || height > 32767)
        return false;
    size.right = size.left + width;
    size.bottom = size.top + height;
    mouseableArea = size;
    SizeControl(platformControl, SInt16(width), SInt16(height));
    return true;
}

bool CFrame::getSize(CRect* rect) const
{
    if (!rect)
        return false;
    *rect = size;
    return true;
}

bool CFrame::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "CFrame") == 0) || CView::isTypeOf(type);
}

void CFrame::HIViewDraw(cairo_t* cr, const HIRect& area)
{
    // A region drawn short is told to whoever shows it, so that it is asked
    // for again rather than shown half drawn.
    if (!drawRegion(cr, CRect(CCoord(std::floor(area.x)), CCoord(std::floor(area.y)),
                              CCoord(std::ceil(area.x + area.width)), CCoord(std::ceil(area.y + area.height)))))
        throw std::bad_alloc();
}

bool CFrame::HIViewMouse(const HIMouseEvent& event)
{
    // Floor, not a plain cast: -0.5 becomes -1, outside the frame, where truncation would give 0,
    // inside it.
    CPoint p(CCoord(std::floor(event.x)), CCoord(std::floor(event.y)));
    const long buttons = event.buttons;
    switch (event.kind) {
    case HIMouseEvent::kDown:
        onMouseDown(p, buttons);
        return true;  // the frame takes every press: it gets the release
    case HIMouseEvent::kMoved:
        onMouseMoved(p, buttons);
        return true;
    case HIMouseEvent::kUp:
        onMouseUp(p, buttons);
        return true;
    case HIMouseEvent::kExited:
        onMouseExited(p, buttons);
        return true;
    }
    return false;
}

bool CFrame::HIViewKey(const HIKeyEvent& event)
{
    VstKeyCode k;
    k.character = event.character;
    k.virt = event.virt;
    k.modifier = event.modifier;
    // Only -1 means unused; a view answering 0 has taken the key.
    return (event.down ? onKeyDown(k) : onKeyUp(k)) != -1;
}

void CFrame::HIViewUpdate()
{
    // Dirty views wait for the frame's idle (the editor's timer), so that
    // what animates by redraws (meters) keeps the editor's pace.
}

bool CFrame::HIViewFindTag(long tag, HIRect& rect)
{
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        // The list also holds views that are not controls and have no tag. A hidden control is
        // passed over, so a visible one beneath it with the same tag is found.
        auto* control = dynamic_cast<CControl*>(*it);
        if (!control || !control->isVisible() || control->getTag() != tag)
            continue;
        rect = {double(control->size.left), double(control->size.top), double(control->size.width()),
                double(control->size.height())};
        return true;
    }
    return false;
}
