// Timers on virtual time: the kit timer, the view's event-loop timer and the
// tick count, with no sleeping.
#include <gtest/gtest.h>

#include <vector>

#include "carbon/HIView.h"
#include "testing/KitScript.h"
#include "vstgui/vstgui.h"

namespace {

// Drives timers by advancing a virtual clock and checks how many ticks came and at what time. A
// target or a plain callback notes the clock at each tick, and ticks arrive only while the clock
// is being run, so every expected count follows from the periods and the time run so far.
class Target : public CBaseObject {
public:
    long notify(CBaseObject* sender, const char* message) override
    {
        // Compares pointers, not text, so a different string that merely reads alike falls through
        // to 0.
        if (message == kMsgTimer) {  // by address
            times.push_back(CFAbsoluteTimeGetCurrent());
            senders.push_back(sender);
            // Calling an empty std::function would throw, and most tests here set none.
            if (onTick)
                onTick();
            return 1;
        }
        return 0;
    }
    std::vector<double> times;
    std::vector<CBaseObject*> senders;
    std::function<void()> onTick;
};

TEST(Timers, KitTimerFiresAtItsPeriodAndStops)
{
    VirtualTime time(1000.0);
    Target target;
    auto* timer = new CVSTGUITimer(&target, 25);
    EXPECT_TRUE(timer->start());
    time.run(0.024);
    EXPECT_TRUE(target.times.empty());
    time.run(0.001);
    ASSERT_EQ(target.times.size(), 1u);
    EXPECT_NEAR(target.times[0], 1000.025, 1e-9);
    EXPECT_EQ(target.senders[0], timer);
    // Four more periods fit, at 1000.050, .075, .100 and .125, which makes five ticks in all.
    time.run(0.100);
    ASSERT_EQ(target.times.size(), 5u);
    EXPECT_NEAR(target.times[4], 1000.125, 1e-9);
    EXPECT_TRUE(timer->stop());
    time.run(1.0);
    EXPECT_EQ(target.times.size(), 5u);
    // Started again: the first tick one period after the new start.
    timer->start();
    // The clock stands at 1001.125 after the stopped second, so one 25 ms period ends at 1001.150.
    time.run(0.025);
    ASSERT_EQ(target.times.size(), 6u);
    EXPECT_NEAR(target.times[5], 1001.150, 1e-9);
    // Released while running: no more ticks.
    timer->forget();
    time.run(1.0);
    EXPECT_EQ(target.times.size(), 6u);
    // A message other than the timer's is not understood.
    EXPECT_EQ(target.notify(nullptr, "timer"), 0);
}

TEST(Timers, TargetMayStopItsTimerInsideTheTick)
{
    VirtualTime time;
    Target target;
    CVSTGUITimer timer(&target, 10);
    // The time is recorded before this runs, so the size is already 3 inside the third tick.
    // Without the stop, a second at 10 ms would give far more.
    target.onTick = [&] {
        if (target.times.size() == 3)
            timer.stop();
    };
    timer.start();
    time.run(1.0);
    EXPECT_EQ(target.times.size(), 3u);
}

TEST(Timers, EventLoopTimerFirstAfterOneSecondThenFifteenTimesASecond)
{
    VirtualTime time(50.0);
    std::vector<double> ticks;
    EventLoopTimerRef timer = nullptr;
    // Captures nothing, so it converts to a plain function pointer; the vector comes in through
    // the user data pointer.
    auto proc = [](EventLoopTimerRef, void* data) {
        static_cast<std::vector<double>*>(data)->push_back(CFAbsoluteTimeGetCurrent());
    };
    ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 1.0, 1.0 / 15.0, NewEventLoopTimerUPP(proc), &ticks,
                                    &timer),
              noErr);
    time.run(0.999);
    EXPECT_TRUE(ticks.empty());
    time.run(0.001);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_NEAR(ticks[0], 51.0, 1e-9);
    // Ticks fall at 51 + k/15. Stopping a microsecond short of 52.0 takes in k = 0 to 14 and
    // leaves out the sixteenth, which is due exactly at 52.0.
    time.run(1.0 - 1e-6);
    ASSERT_EQ(ticks.size(), 15u);
    EXPECT_NEAR(ticks[14], 51.0 + 14.0 / 15.0, 1e-9);
    EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
    time.run(1.0);
    EXPECT_EQ(ticks.size(), 15u);
    // A negative first delay is refused, and the reference, still holding the removed timer, is
    // set to null.
    EXPECT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), -1, 0.1, NewEventLoopTimerUPP(proc), &ticks, &timer),
              paramErr);
    EXPECT_EQ(timer, nullptr);
}

TEST(Timers, TicksFollowVirtualTime)
{
    VirtualTime time(100.0);
    // Ticks run at 60 a second: 100 s gives 6000, and the half second below adds 30.
    const UInt32 ticks = TickCount();
    const UInt32 ms = AEffGUIEditor::getTicks();
    EXPECT_EQ(ticks, 6000u);
    EXPECT_EQ(ms, 100000u);
    time.run(0.5);
    EXPECT_EQ(TickCount() - ticks, 30u);
    EXPECT_EQ(AEffGUIEditor::getTicks() - ms, 500u);
    // Far along, milliseconds still count on evenly (no 32-bit overflow of
    // ticks x 1000).
    VirtualTime later(3600.0 * 24);
    // A day is 5,184,000 ticks; times 1000 that is 5,184,000,000, above the 32-bit limit of
    // 4,294,967,295, while the 86,400,000 ms result fits.
    const UInt32 a = AEffGUIEditor::getTicks();
    later.run(1.0);
    EXPECT_EQ(AEffGUIEditor::getTicks() - a, 1000u);
}

}  // namespace
