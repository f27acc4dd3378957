// Timers scheduled on a run loop that has to make room for them (a thread's
// empty loop), each allocation failing in turn.
//
// A kit timer's start either runs the timer or throws and leaves it
// stopped, ready to start again: a timer that said it ran but was never
// scheduled would keep a held scroll arrow from ever repeating again.
//
// A parameter listener is either made whole or not at all: one left in the
// registry after its making failed would be read there, freed, by the next
// change of anyone's registrations.
//
// A unit's close makes the listeners forget it whatever memory is left: a
// registration of a closed unit left in the registry would be read, freed,
// by the next delivery round, and would tell of a later unit at its address.
#include <gtest/gtest.h>

#include <new>
#include <thread>

#include "allocation/FailingAllocator.h"
#include "aubase/AUListener.h"
#include "aubase/AudioUnitAPI.h"
#include "testing/KitScript.h"
#include "vstgui/CVSTGUITimer.h"

namespace {

namespace fa = failing_allocator;

class Ticks : public CBaseObject {
public:
    long notify(CBaseObject*, const char* message) override
    {
        count += message == kMsgTimer ? 1 : 0;
        return 1;
    }
    int count = 0;
};

struct StartRun {
    long allocations = 0;
    bool injected = false;
    bool threw = false;
    bool runningAfterFailure = false;
    bool startsAgain = false;
    int ticks = 0;
};

// On a new thread: the timer started with its failAt-th allocation failing
// (0: none), then, where that failed, started again; then the run loop run.
StartRun StartOnANewThread(long failAt)
{
    StartRun run;
    std::thread([&] {
        VirtualTime time;
        // The thread's run loop made, empty: scheduling makes room in it.
        CFRunLoopGetCurrent();
        Ticks target;
        auto* timer = new CVSTGUITimer(&target, 10);
        fa::Arm(failAt);
        try {
            timer->start();
        } catch (const std::bad_alloc&) {
            run.threw = true;
        }
        run.allocations = fa::Disarm();
        run.injected = fa::Injected();
        if (run.threw) {
            run.runningAfterFailure = timer->isRunning();
            run.startsAgain = timer->start();
        }
        time.run(0.1);
        run.ticks = target.count;
        timer->forget();
    }).join();
    return run;
}

TEST(TimerStart, ThatRunsShortLeavesTheTimerStoppedAndReadyToStart)
{
    const StartRun clean = StartOnANewThread(0);
    ASSERT_FALSE(clean.threw);
    ASSERT_EQ(clean.ticks, 10);
    ASSERT_GE(clean.allocations, 2);  // the timer and room in the run loop
    for (long n = 1; n <= clean.allocations; ++n) {
        const StartRun run = StartOnANewThread(n);
        ASSERT_TRUE(run.injected) << "allocation " << n;
        EXPECT_TRUE(run.threw) << "allocation " << n << " failed and the start went on";
        EXPECT_FALSE(run.runningAfterFailure) << "allocation " << n << " failed and the timer says it runs";
        EXPECT_TRUE(run.startsAgain) << "allocation " << n;
        EXPECT_EQ(run.ticks, 10) << "allocation " << n;
    }
}

struct CreateRun {
    long allocations = 0;
    bool injected = false;
    OSStatus status = noErr;
    bool listenerHandedOut = false;
};

// On a new thread with its run loop made: a listener created there, its
// failAt-th allocation failing (0: none), and disposed of when made.
CreateRun CreateOnANewThread(long failAt)
{
    CreateRun run;
    std::thread([&] {
        CFRunLoopGetCurrent();
        AUParameterListenerRef listener = nullptr;
        const auto proc = [](void*, void*, const AudioUnitParameter*, float) {};
        fa::Arm(failAt);
        run.status = AUListenerCreate(proc, nullptr, nullptr, nullptr, 0.01f, &listener);
        run.allocations = fa::Disarm();
        run.injected = fa::Injected();
        run.listenerHandedOut = listener != nullptr;
        if (listener)
            AUListenerDispose(listener);
    }).join();
    return run;
}

TEST(ListenerCreate, ThatRunsShortLeavesNoListenerInTheRegistry)
{
    // The registry's tables grow to their size on the first makings.
    CreateOnANewThread(0);
    const CreateRun clean = CreateOnANewThread(0);
    ASSERT_EQ(clean.status, noErr);
    ASSERT_GE(clean.allocations, 3);  // the listener, its timer, room in the run loop
    for (long n = 1; n <= clean.allocations; ++n) {
        const CreateRun run = CreateOnANewThread(n);
        ASSERT_TRUE(run.injected) << "allocation " << n;
        EXPECT_EQ(run.status, memFullErr) << "allocation " << n;
        EXPECT_FALSE(run.listenerHandedOut) << "allocation " << n;
        // A change of the registry reads every listener in it.
        AUParameterListenerRef other = nullptr;
        ASSERT_EQ(AUListenerCreate([](void*, void*, const AudioUnitParameter*, float) {}, nullptr, nullptr, nullptr,
                                   1.0f, &other),
                  noErr)
            << "allocation " << n;
        EXPECT_EQ(AUListenerDispose(other), noErr) << "allocation " << n;
    }
}

// A unit that answers 0.5 for every parameter.
OSStatus HalfEntry(ComponentParameters* params, void*)
{
    if (params->what == kComponentOpenSelect)
        SetComponentInstanceStorage(params->instance, params->instance);
    else if (params->what == kAudioUnitGetParameterSelect)
        *static_cast<AudioUnitGetParameterArgs*>(params->args)->outValue = 0.5f;
    return noErr;
}

struct ForgetRun {
    long allocations = 0;
    bool injected = false;
    int heardOnceForgotten = 0;
    OSStatus addedAgain = noErr;
    int heardOnceAddedAgain = 0;
};

// On a new thread: a unit's registration with a notice pending, the unit
// forgotten with its failAt-th allocation failing (0: none), then the
// registration made again and the notice sent again. The unit is left open:
// it stands for a later unit at the same address.
ForgetRun ForgetOnANewThread(long failAt)
{
    ForgetRun run;
    std::thread([&] {
        VirtualTime time;
        AudioUnit unit = nullptr;
        ASSERT_EQ(OpenComponentInstance(HalfEntry, &unit), noErr);
        int heard = 0;
        const auto proc = [](void* refCon, void*, const AudioUnitParameter*, float) { ++*static_cast<int*>(refCon); };
        AUParameterListenerRef listener = nullptr;
        EXPECT_EQ(AUListenerCreate(proc, &heard, nullptr, nullptr, 0.01f, &listener), noErr);
        const AudioUnitParameter p{unit, 3, kAudioUnitScope_Global, 0};
        EXPECT_EQ(AUListenerAddParameter(listener, nullptr, &p), noErr);
        EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
        fa::Arm(failAt);
        AUListenerForgetUnit(unit);
        run.allocations = fa::Disarm();
        run.injected = fa::Injected();
        time.run(0.1);
        run.heardOnceForgotten = heard;
        run.addedAgain = AUListenerAddParameter(listener, nullptr, &p);
        EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
        time.run(0.1);
        run.heardOnceAddedAgain = heard - run.heardOnceForgotten;
        EXPECT_EQ(AUListenerDispose(listener), noErr);
        EXPECT_EQ(CloseComponent(unit), noErr);
    }).join();
    return run;
}

TEST(ListenerForgetUnit, ThatRunsShortStillForgetsTheUnit)
{
    ForgetOnANewThread(0);
    const ForgetRun clean = ForgetOnANewThread(0);
    ASSERT_EQ(clean.heardOnceForgotten, 0);
    ASSERT_EQ(clean.addedAgain, noErr);
    ASSERT_EQ(clean.heardOnceAddedAgain, 1);
    ASSERT_GE(clean.allocations, 1);  // the registry's new tables
    for (long n = 1; n <= clean.allocations; ++n) {
        const ForgetRun run = ForgetOnANewThread(n);
        ASSERT_TRUE(run.injected) << "allocation " << n;
        EXPECT_EQ(run.heardOnceForgotten, 0) << "allocation " << n << " failed and the forgotten unit was heard of";
        EXPECT_EQ(run.addedAgain, noErr) << "allocation " << n;
        EXPECT_EQ(run.heardOnceAddedAgain, 1) << "allocation " << n << " failed and the new registration was heard "
                                              << run.heardOnceAddedAgain << " times";
    }
}

}  // namespace
