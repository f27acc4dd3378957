/*
 * Drives a target's notify() from a run loop timer. start() creates and schedules it, Fire()
 * passes each tick on, and stop() takes it down. The timer pointer doubles as the running state.
 */
#include "vstgui/CVSTGUITimer.h"

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, int fireTime) : target(target), fireTime(fireTime) {}

CVSTGUITimer::~CVSTGUITimer()
{
    stop();
}

void CVSTGUITimer::Fire(CFRunLoopTimerRef, void* info)
{
    auto* self = static_cast<CVSTGUITimer*>(info);
    if (self->target)
        self->target->notify(self, kMsgTimer);
}

bool CVSTGUITimer::start()
{
    if (timer || fireTime <= 0)
        return false;
    const double period = fireTime / 1000.0;
    // The context carries a bare pointer to this object, so the destructor has to stop the timer
    // first.
    CFRunLoopTimerContext context{0, this, nullptr, nullptr, nullptr};
    CFRunLoopTimerRef made = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + period, period,
                                                  0, 0, Fire, &context);
    if (!made)
        return false;
    // Kept only once scheduled: a timer that could not be (std::bad_alloc)
    // leaves this one stopped, ready to start again.
    try {
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), made, kCFRunLoopDefaultMode);
    } catch (...) {
        CFRelease(made);
        throw;
    }
    timer = made;
    return true;
}

bool CVSTGUITimer::stop()
{
    if (!timer)
        return false;
    // Invalidating ends the ticks; the release then gives back the reference from the create call.
    CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
    timer = nullptr;
    return true;
}

bool CVSTGUITimer::setFireTime(int newFireTime)
{
    if (newFireTime <= 0)
        return false;
    // Only start() reads this, so a running timer keeps its old period.
    fireTime = newFireTime;
    return true;
}
