/*
 * Keeps a tree of rectangular views and runs drawing, input and timers over it. Each view stores
 * its frame in its parent's coordinates, so calls going down subtract a child's origin and results
 * coming up add it. Changes are recorded as one dirty rectangle per view, which
 * HIViewGetNeedsDisplay gathers and HIViewRender draws and clears. Mouse, key and tag lookups try
 * the topmost child first and the view's own delegate last, with delegate calls wrapped in
 * Shielded. The event-loop timers at the end wrap run-loop timers and must be removed by their
 * owner.
 */
#include "carbon/HIView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/RoomForOne.h"

// One node of the tree. No pointer in it owns anything: children, parent and delegate have
// lifetimes of their own, and Detach and HIViewRelease keep the links consistent.
struct HIViewObject {
    HIViewDelegate* delegate = nullptr;
    HIViewObject* parent = nullptr;
    std::vector<HIViewObject*> children;  // bottom to top
    double x = 0, y = 0, width = 0, height = 0;
    bool visible = true;
    bool needsDisplay = false;
    HIRect dirty;  // own coordinates; meaningful while needsDisplay
    HIViewObject* mouseTarget = nullptr;  // the child that took the last press
    HIViewObject* hoverTarget = nullptr;  // the child the mouse was last over
};

namespace {

// Smallest rectangle around both. An empty side is ignored, since a default one would otherwise
// drag the result towards its own origin. {0,0,10,10} with {20,5,10,10} gives {0,0,30,15}, gap
// included.
HIRect Union(const HIRect& a, const HIRect& b)
{
    if (a.width <= 0 || a.height <= 0)
        return b;
    if (b.width <= 0 || b.height <= 0)
        return a;
    const double l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    const double r = std::max(a.x + a.width, b.x + b.width), bo = std::max(a.y + a.height, b.y + b.height);
    return {l, t, r - l, bo - t};
}

HIRect Intersect(const HIRect& a, const HIRect& b)
{
    const double l = std::max(a.x, b.x), t = std::max(a.y, b.y);
    const double r = std::min(a.x + a.width, b.x + b.width), bo = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that merely touch share nothing: {0,0,10,10} and {10,0,5,5} give l = 10 and r =
    // 10, hence the empty result.
    if (r <= l || bo <= t)
        return {};
    return {l, t, r - l, bo - t};
}

bool Empty(const HIRect& r)
{
    // Written as a negation so that a NaN size counts as empty too.
    return !(r.width > 0 && r.height > 0);
}

// Cuts the link in both directions. The parent's press and hover targets are cleared with it, or
// the next mouse event would go to a view that has left the tree and may be deleted.
void Detach(HIViewObject* v)
{
    if (!v->parent)
        return;
    auto& c = v->parent->children;
    c.erase(std::remove(c.begin(), c.end(), v), c.end());
    if (v->parent->mouseTarget == v)
        v->parent->mouseTarget = nullptr;
    if (v->parent->hoverTarget == v)
        v->parent->hoverTarget = nullptr;
    v->parent = nullptr;
}

bool Contains(const HIViewObject* v, double x, double y)
{
    // The right and bottom edges are excluded: a view at x 10 with width 20 takes 10 up to, but
    // not including, 30. Neighbours that share an edge therefore never both claim a point.
    return x >= v->x && y >= v->y && x < v->x + v->width && y < v->y + v->height;
}

// A delegate's exception ends its own part of the event: its view has drawn
// what it drew, takes nothing and finds nothing, and the rest of the tree
// goes on. It would otherwise leave through the window's event handling (a
// host's).
template <class Call>
bool Shielded(Call call) noexcept
{
    try {
        // A void call has no answer of its own, so true means that it finished; a call with a
        // result passes that result on.
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            return true;
        } else {
            return call();
        }
    } catch (...) {
        return false;
    }
}

}  // namespace

HIViewRef HIViewCreate(HIViewDelegate* delegate, double width, double height)
{
    auto* v = new HIViewObject;
    v->delegate = delegate;
    // With 0.0 as the first argument, NaN also ends up as 0, because the comparison inside
    // std::max is then false.
    v->width = std::max(0.0, width);
    v->height = std::max(0.0, height);
    return v;
}

void HIViewSetDelegate(HIViewRef view, HIViewDelegate* delegate)
{
    if (view)
        view->delegate = delegate;
}

void HIViewRelease(HIViewRef view)
{
    if (!view)
        return;
    Detach(view);
    // Children are orphaned, not deleted: each becomes a root and still needs its own release.
    // Without this step their parent pointers would dangle.
    for (HIViewObject* c : view->children)
        c->parent = nullptr;
    delete view;
}

OSStatus EmbedControl(ControlRef control, ControlRef container)
{
    if (!control || !container || control == container)
        return paramErr;
    // Walks up from the container to refuse a control that is one of its ancestors. Such a cycle
    // would make the recursive walks endless.
    for (HIViewObject* p = container; p; p = p->parent)
        if (p == control)
            return paramErr;
    // Room first: a failure (std::bad_alloc) leaves both as they were.
    RoomForOne(container->children);
    // Also handles a control that already sits in this container: it is taken out and put back at
    // the end, which makes it the topmost child.
    Detach(control);
    control->parent = container;
    container->children.push_back(control);
    HIViewSetNeedsDisplay(control, true);
    return noErr;
}

void HIViewRemoveFromSuperview(HIViewRef view)
{
    if (!view)
        return;
    HIViewObject* p = view->parent;
    // Has to happen before Detach, while the parent is still known, so that the area the view
    // covered gets redrawn.
    if (p)
        HIViewSetNeedsDisplayInRect(p, {view->x, view->y, view->width, view->height}, true);
    Detach(view);
}

HIViewRef HIViewGetSuperview(HIViewRef view)
{
    return view ? view->parent : nullptr;
}

void SizeControl(ControlRef control, SInt16 width, SInt16 height)
{
    if (!control)
        return;
    control->width = std::max<SInt16>(0, width);
    control->height = std::max<SInt16>(0, height);
    HIViewSetNeedsDisplay(control, true);
}

void MoveControl(ControlRef control, SInt16 x, SInt16 y)
{
    if (!control)
        return;
    control->x = x;
    control->y = y;
    HIViewSetNeedsDisplay(control, true);
}

HIRect HIViewGetFrame(HIViewRef view)
{
    if (!view)
        return {};
    return {view->x, view->y, view->width, view->height};
}

OSStatus HIViewSetVisible(HIViewRef view, Boolean visible)
{
    if (!view)
        return paramErr;
    view->visible = visible != 0;
    // The parent's area is marked, not the view's own, because a hidden child is skipped when
    // dirty areas are gathered and what lay beneath it has to be drawn again.
    if (view->parent)
        HIViewSetNeedsDisplayInRect(view->parent, {view->x, view->y, view->width, view->height}, true);
    return noErr;
}

Boolean HIViewIsVisible(HIViewRef view)
{
    return view && view->visible;
}

OSStatus HIViewSetNeedsDisplay(HIViewRef view, Boolean needsDisplay)
{
    if (!view)
        return paramErr;
    return HIViewSetNeedsDisplayInRect(view, {0, 0, view->width, view->height}, needsDisplay);
}

OSStatus HIViewSetNeedsDisplayInRect(HIViewRef view, const HIRect& area, Boolean needsDisplay)
{
    if (!view)
        return paramErr;
    // Clearing ignores the given area: the whole request of this view is dropped, while its
    // children keep theirs.
    if (!needsDisplay) {
        view->needsDisplay = false;
        view->dirty = {};
        return noErr;
    }
    const HIRect r = Intersect(area, {0, 0, view->width, view->height});
    if (Empty(r))
        return noErr;
    // There is one rectangle per view, so two distant changes grow into their bounding box. The
    // old value counts only while needsDisplay is set.
    view->dirty = view->needsDisplay ? Union(view->dirty, r) : r;
    view->needsDisplay = true;
    return noErr;
}

Boolean HIViewGetNeedsDisplay(HIViewRef view, HIRect* area)
{
    if (!view)
        return false;
    bool any = view->needsDisplay;
    HIRect r = view->needsDisplay ? view->dirty : HIRect{};
    for (HIViewObject* c : view->children) {
        if (!c->visible)
            continue;
        HIRect cr;
        if (HIViewGetNeedsDisplay(c, &cr)) {
            // From the child's coordinates into this view's: a child at 20, 10 with {5,5,10,10}
            // dirty reports {25,15,10,10}, then cut to this view's bounds.
            cr.x += c->x;
            cr.y += c->y;
            r = Union(r, Intersect(cr, {0, 0, view->width, view->height}));
            any = true;
        }
    }
    if (area)
        *area = r;
    return any;
}

void HIViewUpdateTree(HIViewRef view)
{
    if (!view || !view->visible)
        return;
    // A view updates before its children do, so what it changes in their state is in place when
    // they are reached.
    if (HIViewDelegate* d = view->delegate)
        Shielded([d] { d->HIViewUpdate(); });
    // The list may change under a delegate's update: walk a copy (none
    // without the memory for one).
    std::vector<HIViewObject*> children;
    Shielded([&] { children = view->children; });
    for (HIViewObject* c : children)
        HIViewUpdateTree(c);
}

Boolean HIViewRender(HIViewRef view, cairo_t* cr, const HIRect& area)
{
    if (!view || !cr)
        return true;
    const HIRect r = Intersect(area, {0, 0, view->width, view->height});
    // Nothing to draw counts as drawn completely, so an area beside the view does not make the
    // result false.
    if (Empty(r))
        return true;
    bool whole = true;
    if (view->visible) {
        cairo_save(cr);
        // The clip confines the delegate to the requested part of its view. It is undone before
        // the children, each of which sets a clip of its own.
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_clip(cr);
        if (HIViewDelegate* d = view->delegate)
            whole = Shielded([&] { d->HIViewDraw(cr, r); });
        cairo_restore(cr);
        for (HIViewObject* c : view->children) {
            cairo_save(cr);
            cairo_translate(cr, c->x, c->y);
            // The child is drawn first and whole tested second, so that one failed view does not
            // stop its later siblings from drawing. For r = {30,20,40,40} and a child at 25, 10
            // the area passed is {5,10,40,40}, which the child cuts to its size.
            whole = HIViewRender(c, cr, {r.x - c->x, r.y - c->y, r.width, r.height}) && whole;
            cairo_restore(cr);
        }
    }
    if (view->needsDisplay) {
        // What lies outside the drawn area stays asked for.
        const HIRect left = view->dirty;
        // All or nothing: with {0,0,50,50} dirty and {0,0,40,50} drawn, the full rectangle stays
        // recorded, not just the strip that was left out.
        const bool covered = left.x >= r.x && left.y >= r.y && left.x + left.width <= r.x + r.width &&
                             left.y + left.height <= r.y + r.height;
        if (covered) {
            view->needsDisplay = false;
            view->dirty = {};
        }
    }
    return whole;
}

bool HIViewDispatchMouse(HIViewRef view, const HIMouseEvent& event)
{
    if (!view || !view->visible)
        return false;
    // Takes the event by value, so moving it into the child's coordinates leaves the original
    // intact for the next child and for the view itself.
    auto forward = [&](HIViewObject* c, HIMouseEvent e) {
        e.x -= c->x;
        e.y -= c->y;
        return HIViewDispatchMouse(c, e);
    };
    // The child the mouse was over hears that it left: when it is left for
    // another place, and when the mouse leaves the window.
    auto leaveHover = [&](HIViewObject* next) {
        HIViewObject* old = view->hoverTarget;
        // Stored before the old child is told, so a delegate that dispatches again from its exit
        // handler does not cause a second exit.
        view->hoverTarget = next;
        if (old && old != next) {
            HIMouseEvent e = event;
            e.kind = HIMouseEvent::kExited;
            forward(old, e);
        }
    };
    auto own = [&] { return view->delegate && Shielded([&] { return view->delegate->HIViewMouse(event); }); };
    if (event.kind == HIMouseEvent::kExited) {
        leaveHover(nullptr);
        return own();
    }
    // A press captures the mouse: until the release, events go to the child that took it, even
    // outside its frame, which keeps a drag alive. The target is cleared before the release is
    // forwarded. kExited was handled above and does not end the capture.
    if (event.kind != HIMouseEvent::kDown && view->mouseTarget) {
        HIViewObject* t = view->mouseTarget;
        if (event.kind == HIMouseEvent::kUp)
            view->mouseTarget = nullptr;
        return forward(t, event);
    }
    for (auto it = view->children.rbegin(); it != view->children.rend(); ++it) {
        HIViewObject* c = *it;
        if (!c->visible || !Contains(c, event.x, event.y))
            continue;
        // A child that declines does not block the event: siblings below it are tried next, and
        // the view's own delegate after them.
        if (forward(c, event)) {
            if (event.kind == HIMouseEvent::kDown)
                view->mouseTarget = c;
            leaveHover(c);
            return true;
        }
    }
    leaveHover(nullptr);
    return own();
}

Boolean HIViewFindTag(HIViewRef view, long tag, HIRect* rect)
{
    if (!view || !view->visible || !rect)
        return false;
    for (auto it = view->children.rbegin(); it != view->children.rend(); ++it) {
        if (HIViewFindTag(*it, tag, rect)) {
            // The rectangle arrives in the child's coordinates, and each level adds one origin on
            // the way up, so the caller gets it in the coordinates of the view it asked.
            rect->x += (*it)->x;
            rect->y += (*it)->y;
            return true;
        }
    }
    return view->delegate && Shielded([&] { return view->delegate->HIViewFindTag(tag, *rect); });
}

bool HIViewDispatchKey(HIViewRef view, const HIKeyEvent& event)
{
    if (!view || !view->visible)
        return false;
    // Keys carry no position, so visible views are offered the key depth first, topmost branch
    // first, until one takes it.
    for (auto it = view->children.rbegin(); it != view->children.rend(); ++it)
        if (HIViewDispatchKey(*it, event))
            return true;
    return view->delegate && Shielded([&] { return view->delegate->HIViewKey(event); });
}

UInt32 TickCount()
{
    // Sixtieths of a second, rounded down: 100.5 seconds give 6030. The low 32 bits are kept, so
    // the count wraps after about 828 days; compare ticks by unsigned difference.
    return UInt32(std::llround(std::floor(CFAbsoluteTimeGetCurrent() * 60.0)) & 0xFFFFFFFFll);
}

struct EventLoopTimerObject {
    CFRunLoopTimerRef timer = nullptr;
    EventLoopTimerUPP proc = nullptr;
    void* userData = nullptr;
};

namespace {

void FireEventLoopTimer(CFRunLoopTimerRef, void* info)
{
    auto* t = static_cast<EventLoopTimerObject*>(info);
    // The object must not be used after this call, since the callback may remove its own timer and
    // thereby delete it.
    t->proc(t, t->userData);
}

}  // namespace

EventLoopRef GetCurrentEventLoop()
{
    return CFRunLoopGetCurrent();
}

EventLoopRef GetMainEventLoop()
{
    return CFRunLoopGetCurrent();
}

OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* outTimer)
{
    if (!outTimer)
        return paramErr;
    *outTimer = nullptr;
    if (!proc || !std::isfinite(fireDelay) || !std::isfinite(interval) || fireDelay < 0 || interval < 0)
        return paramErr;
    auto t = std::make_unique<EventLoopTimerObject>();
    t->proc = proc;
    t->userData = userData;
    // Without retain and release callbacks the run-loop timer holds a bare pointer to the object,
    // which must outlive it until RemoveEventLoopTimer.
    CFRunLoopTimerContext context{0, t.get(), nullptr, nullptr, nullptr};
    // An interval of 0 makes a timer that fires once; its object still has to be removed by the
    // owner.
    t->timer = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + fireDelay, interval, 0, 0,
                                    FireEventLoopTimer, &context);
    if (!t->timer)
        return paramErr;
    try {
        // Added to the default mode alone, so the timer does not fire while the loop runs in
        // another mode.
        CFRunLoopAddTimer(loop ? loop : CFRunLoopGetCurrent(), t->timer, kCFRunLoopDefaultMode);
    } catch (...) {
        // The unique_ptr frees the object on this path, but the run-loop timer is a plain
        // reference and has to be released by hand.
        CFRelease(t->timer);
        throw;
    }
    *outTimer = t.release();
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer)
{
    if (!timer)
        return paramErr;
    // Invalidating comes first because the run loop holds its own reference: a release alone would
    // leave the timer firing with a pointer to the deleted object.
    CFRunLoopTimerInvalidate(timer->timer);
    CFRelease(timer->timer);
    delete timer;
    return noErr;
}
