#include "cf/CFRunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include <pthread.h>

#include "cf/CFObject.h"
#include "core/RoomForOne.h"

using namespace cfobject;

struct CFRunLoopTimerObject;

struct CFRunLoopObject : CFObjectBase {
    CFRunLoopObject() : CFObjectBase(kRunLoopTypeID) {}
    std::condition_variable wake;
    std::vector<CFRunLoopTimerObject*> timers;  // scheduled, each retained
    bool stopRequested = false;
};

struct CFRunLoopTimerObject : CFObjectBase {
    CFRunLoopTimerObject() : CFObjectBase(kRunLoopTimerTypeID) {}
    ~CFRunLoopTimerObject() override
    {
        if (context.release)
            context.release(context.info);
    }
    CFAbsoluteTime fireDate = 0;
    CFTimeInterval interval = 0;
    CFRunLoopTimerCallBack callout = nullptr;
    CFRunLoopTimerContext context{};
    bool valid = true;
    CFRunLoopObject* runLoop = nullptr;  // retained while scheduled
    CFStringRef mode = nullptr;          // retained while scheduled
};

const CFStringRef kCFRunLoopDefaultMode =
    CFStringCreateWithCString(kCFAllocatorDefault, "kCFRunLoopDefaultMode", kCFStringEncodingASCII);

namespace {

// One lock for every run loop and timer: the work under it is a few
// comparisons, and one lock leaves no order to get wrong. Never held during a
// callout or a release (which may run a timer's release callback).
std::mutex gLock;

// References to give back once the lock is released: those of one timer
// taken off its run loop, and the one a firing holds. Kept in place, so that
// taking them can neither fail nor leave a timer half unscheduled (a
// reference of its run loop's given back twice would end the loop under
// its thread).
struct Releases {
    Releases() = default;
    Releases(const Releases&) = delete;
    Releases& operator=(const Releases&) = delete;
    ~Releases() { Flush(); }
    void Add(CFTypeRef r) noexcept { refs[count++] = r; }
    void Flush() noexcept
    {
        while (count > 0) {
            const CFTypeRef r = refs[--count];
            refs[count] = nullptr;
            CFRelease(r);
        }
    }
    CFTypeRef refs[4] = {};
    int count = 0;
};

// Takes a scheduled timer off its run loop; the caller holds gLock. Adds at
// most three references to `later`.
void Unschedule(CFRunLoopTimerObject* t, Releases& later) noexcept
{
    t->valid = false;
    CFRunLoopObject* rl = t->runLoop;
    if (!rl)
        return;
    auto it = std::find(rl->timers.begin(), rl->timers.end(), t);
    if (it != rl->timers.end()) {
        rl->timers.erase(it);
        later.Add(t);  // the run loop's reference
    }
    later.Add(rl);
    later.Add(t->mode);
    t->runLoop = nullptr;
    t->mode = nullptr;
    rl->wake.notify_all();
}

// The thread's run loop, made on first use. When the thread ends its timers
// are invalidated, which also breaks the loop <-> timer reference cycle.
// That end comes through a thread-specific key made as the library loads:
// a thread_local object with a destructor would register it at the
// thread's first touch, which takes memory, and the C library ends the
// process when it finds none.
void EndRunLoop(void* current)
{
    auto* loop = static_cast<CFRunLoopObject*>(current);
    // One timer at a time, its references given back with the lock let go.
    for (bool more = true; more;) {
        Releases later;
        std::lock_guard lock(gLock);
        more = !loop->timers.empty();
        if (more)
            Unschedule(loop->timers.back(), later);
    }
    CFRelease(loop);
}

// Without a key (the process has used up its keys) a thread's loop lives on
// after it.
struct RunLoopKey {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, EndRunLoop) == 0;
};
const RunLoopKey gRunLoopKey;
thread_local CFRunLoopObject* tCurrentLoop __attribute__((tls_model("initial-exec"))) = nullptr;

// Virtual time for tests and scripted runs: while on, the clock stands still
// except where a run loop moves it (see LumraVirtualTimeBegin).
std::atomic<bool> gVirtual{false};
std::atomic<double> gVirtualNow{0};

double Now()
{
    if (gVirtual.load(std::memory_order_acquire))
        return gVirtualNow.load(std::memory_order_acquire);
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point TimePoint(double seconds)
{
    return std::chrono::steady_clock::time_point(
        std::chrono::ceil<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}

// The default mode's name is null when the process had no memory for it
// as it loaded: null then stands for that mode throughout.
bool InMode(const CFRunLoopTimerObject* t, CFStringRef mode)
{
    return t->mode == mode || CFEqual(t->mode, mode);
}

// A callout's exception ends the callout, not the run: it would otherwise
// leave through the loop of the thread that runs it (a host's, whose
// timers a unit's view, listeners and editor share). The timer stays as
// the run set it.
void Callout(CFRunLoopTimerObject* t) noexcept
{
    try {
        t->callout(t, t->context.info);
    } catch (...) {
    }
}

}  // namespace

CFAbsoluteTime CFAbsoluteTimeGetCurrent()
{
    return Now();
}

CFTypeID CFRunLoopGetTypeID()
{
    return kRunLoopTypeID;
}

CFTypeID CFRunLoopTimerGetTypeID()
{
    return kRunLoopTimerTypeID;
}

CFRunLoopRef CFRunLoopGetCurrent()
{
    if (!tCurrentLoop) {
        auto* loop = new CFRunLoopObject;
        // The key's slot may take memory of its own (past the first keys).
        if (gRunLoopKey.made && pthread_setspecific(gRunLoopKey.key, loop) != 0) {
            CFRelease(loop);
            throw std::bad_alloc();
        }
        tCurrentLoop = loop;
    }
    return tCurrentLoop;
}

SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean)
{
    // A thread that never asked for its run loop has no timers: none is made
    // here, so that a run needs no memory.
    CFRunLoopObject* rl = tCurrentLoop;
    if (!rl)
        return kCFRunLoopRunFinished;
    if (!mode)
        mode = kCFRunLoopDefaultMode;
    const double start = Now();
    const double deadline = seconds > 0 ? start + std::min(seconds, 1e9) : start;
    std::unique_lock lock(gLock);
    for (;;) {
        if (rl->stopRequested) {
            rl->stopRequested = false;
            return kCFRunLoopRunStopped;
        }
        const double now = Now();
        bool any = false;
        double next = std::numeric_limits<double>::infinity();
        CFRunLoopTimerObject* due = nullptr;
        for (CFRunLoopTimerObject* t : rl->timers) {
            if (!InMode(t, mode))
                continue;
            any = true;
            next = std::min(next, t->fireDate);
            // Past the deadline only what was due when the run began still
            // fires, so timers slower than their interval cannot hold it.
            const bool eligible = t->fireDate <= now && (now < deadline || t->fireDate <= start);
            if (eligible && (!due || t->fireDate < due->fireDate))
                due = t;
        }
        if (!any)
            return kCFRunLoopRunFinished;
        if (due) {
            Releases later;
            if (due->interval > 0) {
                double f = due->fireDate + due->interval;
                if (f <= now)
                    f += std::ceil((now - f) / due->interval) * due->interval;
                if (f <= now)
                    f = now + due->interval;
                due->fireDate = f;
            } else {
                Unschedule(due, later);
            }
            CFRetain(due);
            later.Add(due);
            lock.unlock();
            Callout(due);
            later.Flush();
            lock.lock();
            continue;
        }
        if (now >= deadline)
            return kCFRunLoopRunTimedOut;
        // Long waits are cut into hours so the clock conversion stays in range.
        const double until = std::min({deadline, next, now + 3600.0});
        if (gVirtual.load(std::memory_order_acquire)) {
            // Nothing to wait for: the clock jumps to the next event.
            double expected = now;
            gVirtualNow.compare_exchange_strong(expected, std::max(now, until));
            continue;
        }
        rl->wake.wait_until(lock, TimePoint(until));
    }
}

void CFRunLoopRun()
{
    for (;;) {
        const SInt32 result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e9, false);
        if (result == kCFRunLoopRunStopped || result == kCFRunLoopRunFinished)
            return;
    }
}

void CFRunLoopStop(CFRunLoopRef runLoop)
{
    if (!runLoop || CFGetTypeID(runLoop) != kRunLoopTypeID)
        return;
    std::lock_guard lock(gLock);
    runLoop->stopRequested = true;
    runLoop->wake.notify_all();
}

void CFRunLoopWakeUp(CFRunLoopRef runLoop)
{
    if (!runLoop || CFGetTypeID(runLoop) != kRunLoopTypeID)
        return;
    std::lock_guard lock(gLock);
    runLoop->wake.notify_all();
}

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags, CFIndex, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context)
{
    if (!callout || !std::isfinite(fireDate) || !std::isfinite(interval) || interval < 0)
        return nullptr;
    auto* t = new CFRunLoopTimerObject;
    t->fireDate = fireDate;
    t->interval = interval;
    t->callout = callout;
    if (context) {
        t->context = *context;
        if (t->context.retain)
            t->context.info = const_cast<void*>(t->context.retain(t->context.info));
    }
    return t;
}

void CFRunLoopAddTimer(CFRunLoopRef runLoop, CFRunLoopTimerRef timer, CFStringRef mode)
{
    if (!runLoop || !timer || CFGetTypeID(runLoop) != kRunLoopTypeID ||
        CFGetTypeID(timer) != kRunLoopTimerTypeID)
        return;
    std::lock_guard lock(gLock);
    if (!timer->valid || timer->runLoop)
        return;
    // Room first: a failure (std::bad_alloc) leaves the timer unscheduled.
    RoomForOne(runLoop->timers);
    timer->runLoop = static_cast<CFRunLoopObject*>(const_cast<void*>(CFRetain(runLoop)));
    timer->mode = static_cast<CFStringRef>(CFRetain(mode ? mode : kCFRunLoopDefaultMode));
    runLoop->timers.push_back(static_cast<CFRunLoopTimerObject*>(const_cast<void*>(CFRetain(timer))));
    runLoop->wake.notify_all();
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer)
{
    if (!timer || CFGetTypeID(timer) != kRunLoopTimerTypeID)
        return;
    Releases later;
    std::lock_guard lock(gLock);
    Unschedule(timer, later);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer)
{
    if (!timer || CFGetTypeID(timer) != kRunLoopTimerTypeID)
        return false;
    std::lock_guard lock(gLock);
    return timer->valid;
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer)
{
    if (!timer || CFGetTypeID(timer) != kRunLoopTimerTypeID)
        return 0;
    std::lock_guard lock(gLock);
    return timer->fireDate;
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate)
{
    if (!timer || CFGetTypeID(timer) != kRunLoopTimerTypeID || !std::isfinite(fireDate))
        return;
    std::lock_guard lock(gLock);
    if (!timer->valid)
        return;
    timer->fireDate = fireDate;
    if (timer->runLoop)
        timer->runLoop->wake.notify_all();
}

void LumraVirtualTimeBegin(CFAbsoluteTime start)
{
    gVirtualNow.store(start, std::memory_order_release);
    gVirtual.store(true, std::memory_order_release);
}

void LumraVirtualTimeEnd()
{
    gVirtual.store(false, std::memory_order_release);
}

Boolean LumraVirtualTimeIsOn()
{
    return gVirtual.load(std::memory_order_acquire);
}

void LumraVirtualTimeAdvance(CFTimeInterval seconds)
{
    if (!gVirtual.load(std::memory_order_acquire) || !(seconds > 0) || !std::isfinite(seconds))
        return;
    double now = gVirtualNow.load(std::memory_order_acquire);
    while (!gVirtualNow.compare_exchange_weak(now, now + seconds)) {
    }
}
