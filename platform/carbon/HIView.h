// The Carbon pieces the editor's view stands on: a control (HIView) tree
// inside a host window, embedding, sizing, visibility and redraw requests,
// the event-loop timers of the view base class, and TickCount.
//
// A view here is a rectangle with an optional delegate that draws it (with
// Cairo, in the view's own coordinates) and takes its mouse and key events;
// subviews lie over their parent in the order they were embedded. What shows
// the tree (a real window, or a headless render) calls HIViewRender and
// HIViewDispatchMouse / HIViewDispatchKey and polls HIViewGetNeedsDisplay.
// An exception a delegate throws goes no further than the tree's call of it:
// that view has drawn what it drew and takes nothing, and the rest of the
// tree goes on. Everything runs on the user-interface thread.
#pragma once

#include <cairo.h>

#include "cf/CFRunLoop.h"
#include "core/MacTypes.h"

struct HIViewObject;
typedef HIViewObject* HIViewRef;
typedef HIViewRef ControlRef;

struct HIRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Mouse buttons word of the events, the GUI kit's encoding.
enum : long {
    kHIMouseLeft = 2,
    kHIMouseMiddle = 4,
    kHIMouseRight = 8,
    kHIModShift = 16,
    kHIModCommand = 32,
    kHIModOption = 64,
    kHIModControl = 128,
    kHIMouseDoubleClick = 1024,
};

struct HIMouseEvent {
    enum Kind { kDown, kMoved, kUp, kExited } kind = kMoved;
    double x = 0, y = 0;  // in the coordinates of the view receiving it
    long buttons = 0;
};

struct HIKeyEvent {
    bool down = true;
    long character = 0;          // a printable character, or 0
    unsigned char virt = 0;      // a virtual key (the GUI kit's VKEY codes), or 0
    unsigned char modifier = 0;  // 1 shift, 2 alternate, 4 command, 8 control
};

// What a view's owner supplies. draw gets a context whose origin is the
// view's top left and whose clip is the area to repaint.
class HIViewDelegate {
public:
    virtual ~HIViewDelegate() = default;
    virtual void HIViewDraw(cairo_t* cr, const HIRect& area) = 0;
    // True when the view took the event.
    virtual bool HIViewMouse(const HIMouseEvent&) { return false; }
    virtual bool HIViewKey(const HIKeyEvent&) { return false; }
    // The view's periodic housekeeping (pending redraws); called by the
    // window between events.
    virtual void HIViewUpdate() {}
    // Where the view shows the control carrying `tag` (its own coordinates),
    // for scripts that address controls by tag; false when it has none.
    virtual bool HIViewFindTag(long tag, HIRect& rect)
    {
        (void)tag;
        (void)rect;
        return false;
    }
};

// A new view of the given size at (0, 0) (released by the caller, which must
// outlive the delegate's use: HIViewSetDelegate(view, nullptr) detaches it).
HIViewRef HIViewCreate(HIViewDelegate* delegate, double width, double height);
void HIViewSetDelegate(HIViewRef view, HIViewDelegate* delegate);
// Removes the view from its parent, releases its subviews' parent link and
// frees it.
void HIViewRelease(HIViewRef view);

// Puts `control` into `container` at its present position, over the
// container's other subviews. paramErr for a null view or a cycle.
OSStatus EmbedControl(ControlRef control, ControlRef container);
void HIViewRemoveFromSuperview(HIViewRef view);
HIViewRef HIViewGetSuperview(HIViewRef view);

void SizeControl(ControlRef control, SInt16 width, SInt16 height);
void MoveControl(ControlRef control, SInt16 x, SInt16 y);
HIRect HIViewGetFrame(HIViewRef view);  // position in the parent and size

OSStatus HIViewSetVisible(HIViewRef view, Boolean visible);
Boolean HIViewIsVisible(HIViewRef view);

// Asks for the whole view to be drawn again (true) or withdraws the request.
OSStatus HIViewSetNeedsDisplay(HIViewRef view, Boolean needsDisplay);
// Asks for part of the view (its own coordinates) to be drawn again.
OSStatus HIViewSetNeedsDisplayInRect(HIViewRef view, const HIRect& area, Boolean needsDisplay);
// True when the view or a subview asked to be drawn; the area (in the given
// view's coordinates) is the union of what was asked.
Boolean HIViewGetNeedsDisplay(HIViewRef view, HIRect* area = nullptr);

// Lets every visible view of the tree do its housekeeping (HIViewUpdate).
void HIViewUpdateTree(HIViewRef view);
// Draws the view and its visible subviews, clipped to `area` (the view's
// coordinates), onto cr whose origin is the view's top left, and clears the
// redraw requests inside it. False when a delegate's drawing failed (threw):
// the area is not whole, and a window asks for it again.
Boolean HIViewRender(HIViewRef view, cairo_t* cr, const HIRect& area);
// Sends an event (coordinates of `view`) to the topmost visible subview under
// it that takes it, else to the view itself. A press that is taken makes that
// view the target of the moves and the release that follow.
bool HIViewDispatchMouse(HIViewRef view, const HIMouseEvent& event);
// The rectangle (coordinates of `view`) of the control carrying `tag`,
// searching the visible views from the top; false when none has it.
Boolean HIViewFindTag(HIViewRef view, long tag, HIRect* rect);
// Sends a key to the subviews from the top, then the view itself.
bool HIViewDispatchKey(HIViewRef view, const HIKeyEvent& event);

// 60 Hz tick counter of the process clock (virtual time included).
UInt32 TickCount();

// Event-loop timers: repeating timers on the calling thread's run loop (its
// default mode), first fire one delay after installing. A zero interval
// fires once.
typedef CFRunLoopRef EventLoopRef;
typedef double EventTimerInterval;  // seconds
struct EventLoopTimerObject;
typedef EventLoopTimerObject* EventLoopTimerRef;
typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef timer, void* userData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;
inline EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr proc)
{
    return proc;
}
inline void DisposeEventLoopTimerUPP(EventLoopTimerUPP) {}
EventLoopRef GetCurrentEventLoop();
EventLoopRef GetMainEventLoop();
// paramErr for a null procedure or out-pointer, or a delay or interval that
// is negative or not a finite number.
OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* outTimer);
// Stops and frees the timer.
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer);
