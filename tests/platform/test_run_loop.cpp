// Run loops: timers fire only while their thread runs its loop, in date
// order, in their mode; repeating timers skip what they missed; stopping,
// invalidating and thread exit.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cf/CoreFoundation.h"

namespace {

// Shared by all the timers of one test, so `tags` gives their firing order across timers. The two
// references are optional actions for Record and are not owned here.
struct Fired {
    std::vector<int> tags;
    CFRunLoopRef stopOnFire = nullptr;
    CFRunLoopTimerRef invalidateOnFire = nullptr;
};

// Passed to a timer as its info pointer. No retain callback is given, so it must outlive the
// timer; tests declare it first so that it is destroyed last.
struct Tagged {
    Fired* fired;
    int tag;
};

// The tag is stored before stopping or invalidating, so the firing that ends a run is still
// counted.
void Record(CFRunLoopTimerRef, void* info)
{
    auto* t = static_cast<Tagged*>(info);
    t->fired->tags.push_back(t->tag);
    if (t->fired->stopOnFire)
        CFRunLoopStop(t->fired->stopOnFire);
    if (t->fired->invalidateOnFire)
        CFRunLoopTimerInvalidate(t->fired->invalidateOnFire);
}

// A timer scheduled on the current thread's loop; released (and so, with the
// loop's reference gone, destroyed) by the owner.
class Timer {
public:
    Timer(Tagged* info, CFAbsoluteTime fireDate, CFTimeInterval interval = 0,
          CFStringRef mode = kCFRunLoopDefaultMode, CFRunLoopRef loop = CFRunLoopGetCurrent())
    {
        CFRunLoopTimerContext context{0, info, nullptr, nullptr, nullptr};
        // The context is given without retain or release callbacks, so the timer holds `info` as a
        // bare pointer.
        ref = CFRunLoopTimerCreate(kCFAllocatorDefault, fireDate, interval, 0, 0, Record, &context);
        if (ref)
            CFRunLoopAddTimer(loop, ref, mode);
    }
    ~Timer()
    {
        // Invalidating first takes the timer off its loop. With only the release, the loop would
        // keep it and could later fire it with a pointer to a Tagged that is gone.
        CFRunLoopTimerInvalidate(ref);
        CFRelease(ref);
    }
    // A copy would invalidate and release the same reference twice.
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    CFRunLoopTimerRef ref = nullptr;
};

// The caller owns the string and must release it.
CFStringRef MakeString(const char* s)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, s, kCFStringEncodingASCII);
}

TEST(RunLoop, DueTimersFireOnlyWhenTheLoopRunsInDateOrder)
{
    Fired fired;
    Tagged a{&fired, 1}, b{&fired, 2}, c{&fired, 3};
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    // Created in the order 3, 1, 2, so a result of 1, 2, 3 can come only from the fire dates and
    // not from the order of adding.
    Timer late(&c, now - 0.1), early(&a, now - 0.3), middle(&b, now - 0.2);
    EXPECT_TRUE(fired.tags.empty());
    // Zero seconds means one pass without waiting: due timers fire. The result is Finished, not
    // TimedOut, because the mode is empty afterwards.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(fired.tags, (std::vector<int>{1, 2, 3}));
    // One-shot timers are spent: nothing is left in the mode.
    EXPECT_FALSE(CFRunLoopTimerIsValid(early.ref));
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(fired.tags.size(), 3u);
}

TEST(RunLoop, ATimerNotYetDueWaitsAndTheRunTimesOut)
{
    Fired fired;
    Tagged a{&fired, 1};
    Timer far(&a, CFAbsoluteTimeGetCurrent() + 3600);
    const CFAbsoluteTime before = CFAbsoluteTimeGetCurrent();
    // TimedOut tells that a timer is still waiting in the mode; an empty mode would have returned
    // Finished at once.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false), kCFRunLoopRunTimedOut);
    EXPECT_GE(CFAbsoluteTimeGetCurrent() - before, 0.02 - 1e-9);  // never early
    EXPECT_TRUE(fired.tags.empty());
    EXPECT_TRUE(CFRunLoopTimerIsValid(far.ref));
}

TEST(RunLoop, ARepeatingTimerThatFellBehindFiresOnceAndKeepsItsPhase)
{
    Fired fired;
    Tagged a{&fired, 1};
    // With a period of 0.25, the dates at 0, 0.25, 0.5, 0.75 and 1.0 seconds after `start` have
    // all passed, yet only one firing is expected.
    const CFAbsoluteTime start = CFAbsoluteTimeGetCurrent() - 1.0;
    Timer repeating(&a, start, 0.25);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(fired.tags.size(), 1u);
    const CFAbsoluteTime next = CFRunLoopTimerGetNextFireDate(repeating.ref);
    EXPECT_GT(next, CFAbsoluteTimeGetCurrent() - 0.001);
    // The next date must be a whole number of periods from `start`. If the run comes just after
    // 1.0 second, the next date is start + 1.25, which is 5 periods. Counting from the moment of
    // firing would give a fraction.
    const double periods = (next - start) / 0.25;
    EXPECT_NEAR(periods, std::round(periods), 1e-6);
    EXPECT_TRUE(CFRunLoopTimerIsValid(repeating.ref));
}

TEST(RunLoop, TimersFireOnlyInTheirMode)
{
    Fired fired;
    Tagged a{&fired, 1}, b{&fired, 2};
    // Two separate strings with the same text: the timer is added under one and run under the
    // other.
    CFStringRef other = MakeString("other");
    CFStringRef otherAgain = MakeString("other");  // modes compare by value
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    {
        // The inner block ends the timers before their mode strings are released.
        Timer inOther(&a, now - 1, 0, other);
        // The timer is overdue, but in another mode. The default mode counts as empty, so the run
        // returns Finished without using its half second.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.5, false), kCFRunLoopRunFinished);
        EXPECT_TRUE(fired.tags.empty());
        Timer inDefault(&b, now - 1, 0, nullptr);  // null: the default mode
        EXPECT_EQ(CFRunLoopRunInMode(nullptr, 0, false), kCFRunLoopRunFinished);
        EXPECT_EQ(fired.tags, std::vector<int>{2});
        EXPECT_EQ(CFRunLoopRunInMode(otherAgain, 0, false), kCFRunLoopRunFinished);
        EXPECT_EQ(fired.tags, (std::vector<int>{2, 1}));
    }
    CFRelease(other);
    CFRelease(otherAgain);
}

TEST(RunLoop, StopEndsTheRunEvenWhenCalledBeforeIt)
{
    Fired fired;
    Tagged a{&fired, 1};
    Timer far(&a, CFAbsoluteTimeGetCurrent() + 3600);
    // No run is active yet, so the stop has to be kept for the next one. If it were lost, the run
    // below would wait an hour.
    CFRunLoopStop(CFRunLoopGetCurrent());
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 3600, false), kCFRunLoopRunStopped);
    // Used up by that run.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);

    // From a callout: the run returns after it.
    Tagged b{&fired, 2};
    fired.stopOnFire = CFRunLoopGetCurrent();
    // Repeats every millisecond, so a single tag 2 shows that the stop took effect right after the
    // first callout.
    Timer soon(&b, CFAbsoluteTimeGetCurrent(), 0.001);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 3600, false), kCFRunLoopRunStopped);
    EXPECT_EQ(fired.tags, std::vector<int>{2});
}

TEST(RunLoop, ACalloutMayInvalidateItsOwnTimer)
{
    Fired fired;
    Tagged a{&fired, 1};
    Timer repeating(&a, CFAbsoluteTimeGetCurrent() - 1, 0.001);
    // Set only now because the reference doesn't exist until the timer is built. Nothing can fire
    // before the run below, so this is early enough.
    fired.invalidateOnFire = repeating.ref;
    // The timer is a second behind and would repeat, but once invalid it leaves the mode empty,
    // which ends the run as Finished.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.5, false), kCFRunLoopRunFinished);
    EXPECT_EQ(fired.tags, std::vector<int>{1});
    EXPECT_FALSE(CFRunLoopTimerIsValid(repeating.ref));
}

TEST(RunLoop, TheContextIsRetainedForTheTimersLife)
{
    // Static, so that the lambdas can use them without capturing; a lambda with captures can't
    // become a C callback. They are reset because statics keep their values if the test is
    // repeated in one process.
    static int retains, releases;
    retains = releases = 0;
    int info = 0;
    CFRunLoopTimerContext context{0, &info,
                                  [](const void* p) {
                                      ++retains;
                                      return p;
                                  },
                                  [](const void*) { ++releases; }, nullptr};
    CFRunLoopTimerRef t = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + 3600, 0, 0, 0,
                                               [](CFRunLoopTimerRef, void*) {}, &context);
    ASSERT_NE(t, nullptr);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), t, kCFRunLoopDefaultMode);
    CFRelease(t);  // the loop still holds it
    EXPECT_EQ(retains, 1);
    EXPECT_EQ(releases, 0);
    // The loop held the last reference, so `t` must not be used after this. The info is released
    // exactly once, matching the one retain.
    CFRunLoopTimerInvalidate(t);
    EXPECT_EQ(releases, 1);
}

// What a callout throws ends that callout: the run goes on, the timers
// after it fire, and a repeating one that threw keeps its schedule.
TEST(RunLoop, ACalloutThatThrowsEndsThereAndTheRunGoesOn)
{
    struct Thrower {
        int calls = 0;
        int throws = 0;  // 0 out of memory, 1 an error, 2 anything else
    };
    // Captures nothing, so it can serve as a C callback; which exception to throw comes in through
    // `info`.
    const auto callout = [](CFRunLoopTimerRef, void* info) {
        auto* t = static_cast<Thrower*>(info);
        ++t->calls;
        switch (t->throws) {
        case 0:
            throw std::bad_alloc();
        case 1:
            throw std::runtime_error("callout");
        default:
            throw 7;
        }
    };
    Thrower throwers[3] = {{0, 0}, {0, 1}, {0, 2}};
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    std::vector<CFRunLoopTimerRef> timers;
    for (Thrower& t : throwers) {
        CFRunLoopTimerContext context{0, &t, nullptr, nullptr, nullptr};
        // Fire dates are now - 0.3, - 0.2 and - 0.1, so the three throw in array order. The fourth
        // timer, due at `now`, comes last, and its tag proves that the run got past all three.
        timers.push_back(CFRunLoopTimerCreate(kCFAllocatorDefault, now - 0.3 + 0.1 * double(timers.size()), 3600, 0,
                                              0, callout, &context));
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), timers.back(), kCFRunLoopDefaultMode);
    }
    Fired fired;
    Tagged last{&fired, 1};
    Timer after(&last, now);
    // The one-shot timer is spent, but the three hourly ones are still valid, so the run ends as
    // TimedOut.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(fired.tags, std::vector<int>{1});
    for (size_t i = 0; i < timers.size(); ++i) {
        EXPECT_EQ(throwers[i].calls, 1) << i;
        EXPECT_TRUE(CFRunLoopTimerIsValid(timers[i])) << i;
        // The next date is the timer's own old date plus 3600, not the time of the throw plus
        // 3600.
        EXPECT_NEAR(CFRunLoopTimerGetNextFireDate(timers[i]), now - 0.3 + 0.1 * double(i) + 3600, 1e-6) << i;
        CFRunLoopTimerInvalidate(timers[i]);
        CFRelease(timers[i]);
    }
}

TEST(RunLoop, RefusesTimersItCannotRun)
{
    const auto callout = [](CFRunLoopTimerRef, void*) {};
    const double inf = INFINITY, nan = NAN;
    struct Case {
        double fireDate, interval;
        bool callout;
    };
    // Each case has a single fault, so each check is tested alone: no callout, a fire date that is
    // not finite, then an interval that is negative or not finite.
    const Case cases[] = {{0, 0, false}, {nan, 0, true}, {inf, 0, true}, {0, -1, true}, {0, nan, true}, {0, inf, true}};
    for (const Case& c : cases)
        EXPECT_EQ(CFRunLoopTimerCreate(kCFAllocatorDefault, c.fireDate, c.interval, 0, 0, c.callout ? +callout : nullptr,
                                       nullptr),
                  nullptr)
            << c.fireDate << " " << c.interval;
}

TEST(RunLoopThreaded, EachThreadHasItsOwnLoopAndItsEndInvalidatesItsTimers)
{
    // Asking twice on one thread must give the same loop.
    const CFRunLoopRef mine = CFRunLoopGetCurrent();
    EXPECT_EQ(CFGetTypeID(mine), CFRunLoopGetTypeID());
    EXPECT_EQ(CFRunLoopGetCurrent(), mine);

    Fired fired;
    Tagged a{&fired, 1};
    CFRunLoopRef theirs = nullptr;
    CFRunLoopTimerRef leftBehind = nullptr;
    std::thread t([&] {
        theirs = CFRunLoopGetCurrent();
        // A timer for this thread's loop, added from another thread's code
        // below, and one left on the ending thread's own loop.
        CFRunLoopTimerContext context{0, &a, nullptr, nullptr, nullptr};
        // The thread ends without running its loop. The reference from creation is kept, so the
        // timer can still be asked about after the thread and its loop have ended.
        leftBehind = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + 3600, 1, 0, 0, Record,
                                          &context);
        CFRunLoopAddTimer(theirs, leftBehind, kCFRunLoopDefaultMode);
    });
    // Must come before `theirs` and `leftBehind` are read, as the thread writes both. `theirs` is
    // then used only as an address to compare.
    t.join();
    EXPECT_NE(theirs, mine);
    EXPECT_FALSE(CFRunLoopTimerIsValid(leftBehind));
    CFRelease(leftBehind);

    // A timer added from another thread to this thread's loop fires here.
    std::thread adder([&] {
        CFRunLoopTimerContext context{0, &a, nullptr, nullptr, nullptr};
        CFRunLoopTimerRef timer =
            CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent(), 0, 0, 0, Record, &context);
        CFRunLoopAddTimer(mine, timer, kCFRunLoopDefaultMode);
        // The loop's own reference keeps the timer alive until it fires.
        CFRelease(timer);
    });
    // Joining first makes sure the timer is in the mode. If the run came earlier it could find the
    // mode empty and return Finished with nothing fired.
    adder.join();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(fired.tags, std::vector<int>{1});
}

TEST(RunLoopThreaded, AStopFromAnotherThreadEndsAWaitingRun)
{
    Fired fired;
    Tagged a{&fired, 1};
    // Keeps the mode from being empty, so the run really waits instead of returning Finished.
    Timer far(&a, CFAbsoluteTimeGetCurrent() + 3600);
    const CFRunLoopRef mine = CFRunLoopGetCurrent();
    // The stop may land before the run starts or while it waits. Both orders must give Stopped,
    // because an early stop is kept for the next run, so the test needs no timing between the
    // threads.
    std::thread stopper([mine] { CFRunLoopStop(mine); });
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 3600, false), kCFRunLoopRunStopped);
    stopper.join();
}

}  // namespace
