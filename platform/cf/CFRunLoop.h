// Run loops: each thread has one, which does the thread's deferred work when
// the thread runs it. Here that work is timers; the parameter listeners
// (audiounit/AUListener.h) deliver through them.
//
// - CFRunLoopGetCurrent() is the calling thread's run loop, made on first use
//   and kept for the thread's life (the caller does not release it).
// - A timer fires only while its run loop's thread is inside
//   CFRunLoopRunInMode (or CFRunLoopRun) in the timer's mode, never inside
//   the call that added it. Timers due at once fire in fire-date order, one
//   callout at a time, with nothing locked during the callout: a callout may
//   add, invalidate and release timers, run the loop again, or stop it. An
//   exception a callout throws ends that callout and goes no further: the
//   run goes on. A run, and taking a timer off its loop
//   (CFRunLoopTimerInvalidate, a thread's end), need no memory of their own:
//   they cannot fail.
// - A repeating timer's next fire date is its fire date plus the interval,
//   moved on by whole intervals past the present when the loop ran late (no
//   bursts of catch-up fires); it is set before the callout, which may change
//   it with CFRunLoopTimerSetNextFireDate. A timer of interval 0 fires once
//   and is then invalid.
// - When a thread ends, the timers of its run loop are invalidated.
// - Times are seconds of a steady clock (CFAbsoluteTimeGetCurrent); only
//   differences between them mean anything.
//
// Everything here is thread-safe: timers may be added to, and invalidated on,
// any thread's run loop from any thread.
#pragma once

#include "cf/CoreFoundation.h"
#include "core/ProcessWide.h"

typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;
typedef unsigned long CFOptionFlags;

struct CFRunLoopObject;
struct CFRunLoopTimerObject;
typedef CFRunLoopObject* CFRunLoopRef;
typedef CFRunLoopTimerObject* CFRunLoopTimerRef;

typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer, void* info);

// info is handed to the callout; retain (when not null) is called on it when
// the timer is made and release when the timer is destroyed.
struct CFRunLoopTimerContext {
    CFIndex version;
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
};

// Results of CFRunLoopRunInMode.
enum : SInt32 {
    kCFRunLoopRunFinished = 1,  // no valid timer in the mode
    kCFRunLoopRunStopped = 2,   // CFRunLoopStop
    kCFRunLoopRunTimedOut = 3,  // the given time has passed
    kCFRunLoopRunHandledSource = 4,
};

// The mode everything here uses unless told otherwise. Modes compare by value
// (CFEqual); a null mode means this one.
LUMRA_PROCESS_API extern const CFStringRef kCFRunLoopDefaultMode;

LUMRA_PROCESS_API CFAbsoluteTime CFAbsoluteTimeGetCurrent();

LUMRA_PROCESS_API CFTypeID CFRunLoopGetTypeID();
LUMRA_PROCESS_API CFRunLoopRef CFRunLoopGetCurrent();

// Runs the calling thread's run loop in `mode` until `seconds` have passed
// (kCFRunLoopRunTimedOut), CFRunLoopStop was called (kCFRunLoopRunStopped:
// also when it was called before this run began) or the mode holds no valid
// timer (kCFRunLoopRunFinished). With seconds <= 0 it fires what is due and
// returns. There are no input sources in this subset, so
// returnAfterSourceHandled changes nothing.
LUMRA_PROCESS_API SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds,
                                            Boolean returnAfterSourceHandled);
// Runs in the default mode until stopped or finished.
LUMRA_PROCESS_API void CFRunLoopRun();
// Makes the loop's present (or, if none, its next) run return.
LUMRA_PROCESS_API void CFRunLoopStop(CFRunLoopRef runLoop);
// Makes a waiting loop look at its timers again.
LUMRA_PROCESS_API void CFRunLoopWakeUp(CFRunLoopRef runLoop);

LUMRA_PROCESS_API CFTypeID CFRunLoopTimerGetTypeID();
// A new timer (released by the caller) for one run loop. flags and order are
// not used. Null for a null callout, a fire date or interval that is not a
// finite number, or a negative interval.
LUMRA_PROCESS_API CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                                         CFTimeInterval interval, CFOptionFlags flags,
                                                         CFIndex order, CFRunLoopTimerCallBack callout,
                                                         CFRunLoopTimerContext* context);
// The run loop keeps the timer (retained) until it is invalidated. A timer
// belongs to the first run loop and mode it is added to; adding an invalid
// timer or adding it again does nothing.
LUMRA_PROCESS_API void CFRunLoopAddTimer(CFRunLoopRef runLoop, CFRunLoopTimerRef timer, CFStringRef mode);
// Stops the timer for good and takes it off its run loop. A callout already
// running on another thread finishes.
LUMRA_PROCESS_API void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
LUMRA_PROCESS_API Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);
LUMRA_PROCESS_API CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);
LUMRA_PROCESS_API void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate);

// Virtual time, for tests and scripted host runs that must not sleep.
// LumraVirtualTimeBegin stops the clock at `start` (CFAbsoluteTimeGetCurrent
// returns it from then on). A run loop run in virtual time does not wait:
// CFRunLoopRunInMode(mode, s, ...) moves the clock on to each timer's fire
// date in turn and fires it, exactly as real time would, and returns with the
// clock s seconds later (at once, the clock unchanged, when the mode holds no
// timer). LumraVirtualTimeAdvance moves the clock without
// firing anything (timers then fire, once each, at the next run).
// LumraVirtualTimeEnd returns to the steady clock; timers keep the dates they
// had, so a test ends virtual time only after invalidating its timers.
LUMRA_PROCESS_API void LumraVirtualTimeBegin(CFAbsoluteTime start);
LUMRA_PROCESS_API void LumraVirtualTimeEnd();
LUMRA_PROCESS_API Boolean LumraVirtualTimeIsOn();
LUMRA_PROCESS_API void LumraVirtualTimeAdvance(CFTimeInterval seconds);
