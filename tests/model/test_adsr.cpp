/*
 * Checks an envelope made of a shared graph, which holds levels and times, and a voice that walks
 * it one tick at a time. Building a voice on a graph already turns the segment lengths into tick
 * counts, and Calc works them out again with a level scale. Reset then starts the run, Tick
 * advances it while the key is held, and ToReleasePoint jumps to the last segment. Most expected
 * numbers rest on the 2 ms floor, which is 88 ticks at 44100 Hz.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/ADSR.h"
#include "model/Globals.h"

namespace {

struct CountCase {
    float interval;
    float t0;  // segment 0 length on the cube-root axis
    int32_t expected;
};

TEST(ADSR, SegmentTickCounts)
{
    // The expected counts are worked out for this global rate, so with another one the table means
    // nothing.
    ASSERT_EQ(fGlobalSampleRate, 44100.0f);
    const CountCase cases[] = {
        {1.0f, 0.0f, 88},      // zero length: the 2 ms floor, 88.2 truncated
        {16.0f, 1.0f, 2756},   // 44100 / 16 = 2756.25
        {1.0f, 1.0f, 44100},
        {32.0f, 0.5f, 172},    // 1378.125 * 0.125
        {1.0f, -3.0f, 88},     // negative length still has the floor
    };
    for (const auto& c : cases) {
        ADSRgraph g;
        // After the mode and the interval come four level and time pairs. Equal times leave only
        // segment 0 with a length of its own.
        g.Set(0, c.interval, 1.0f, c.t0, 1.0f, c.t0, 1.0f, c.t0, 0.0f, c.t0);
        ADSRvoice v(&g);
        EXPECT_EQ(v.count[0], c.expected) << c.interval << " " << c.t0;
    }
}

// A zero interval makes the division infinite, 1e20 cubed overflows a float, and equal infinite
// times subtract to NaN. Converting such a value to an integer is undefined in C++, so the count
// has to be bounded before the conversion.
TEST(ADSR, HostileIntervalsAndTimesStayDefined)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float intervals[] = {0.0f, -0.0f, nan, 1e-30f};
    const float times[] = {inf, nan, 1e20f};
    for (float iv : intervals) {
        for (float t : times) {
            ADSRgraph g;
            g.Set(1, iv, 1.0f, t, 0.5f, t, 0.5f, t, 0.0f, t);
            ADSRvoice v(&g);
            for (int k = 0; k < 4; ++k) {
                EXPECT_GE(v.count[k], 1);
            }
        }
    }
}

TEST(ADSR, SetOneKeepsMinimumSpacing)
{
    ADSRgraph g;
    g.Set(1, 1.0f, 0.1f, 0.5f, 0.2f, 1.0f, 0.3f, 1.5f, 0.0f, 2.0f);
    // Time 0 is raised to the minimum spacing 0.12599, and the later points move by the same
    // amount to keep their distances: time 1 goes from 1.0 to 0.62599.
    g.SetOne(0, 0.9f, 0.0f);
    EXPECT_EQ(g.Level(0), 0.9f);
    EXPECT_FLOAT_EQ(g.Time(0), 0.12599f);
    EXPECT_FLOAT_EQ(g.Time(1), 1.0f - 0.5f + 0.12599f);
    EXPECT_FLOAT_EQ(g.Time(3), 2.0f - 0.5f + 0.12599f);

    g.Set(1, 1.0f, 0.1f, 0.5f, 0.2f, 1.0f, 0.3f, 1.5f, 0.0f, 2.0f);
    // The asked time 0.2 becomes 1.0 + 0.12599. Point 3 follows to 1.62599, while the points
    // before the edited one stay put.
    g.SetOne(2, 0.4f, 0.2f);  // below time1 + spacing
    EXPECT_FLOAT_EQ(g.Time(2), 1.12599f);
    EXPECT_FLOAT_EQ(g.Time(3), 2.0f - 1.5f + 1.12599f);
    EXPECT_FLOAT_EQ(g.Time(1), 1.0f);
}

TEST(ADSR, RunsHoldsAndReleases)
{
    ADSRgraph g;
    g.Set(0, 1.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f);
    ADSRvoice v(&g);
    v.Reset();
    float out = 0;
    for (int i = 0; i < 88; ++i)
        out = v.Tick(true);
    // Adding 88 rounded steps need not give exactly 1, so the exact comparison depends on the
    // snap.
    EXPECT_EQ(out, 1.0f);  // snapped to the breakpoint
    for (int i = 0; i < 2 * 88; ++i)
        out = v.Tick(true);
    EXPECT_EQ(out, 0.25f);
    EXPECT_EQ(v.stage, 3);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(v.Tick(true), 0.25f);  // sustain holds
    // Stage 3 is both the sustain and the release: it holds while the key is down and counts its
    // 88 ticks once released. The envelope turns off on the last of them, not one later.
    v.ToReleasePoint();
    for (int i = 0; i < 87; ++i)
        v.Tick(false);
    EXPECT_TRUE(v.on);
    EXPECT_EQ(v.Tick(false), 0.0f);
    EXPECT_FALSE(v.on);
    EXPECT_EQ(v.stage, 4);
}

TEST(ADSR, ModeOneSquares)
{
    ADSRgraph g;
    g.Set(1, 1.0f, -0.5f, 0.0f, -0.5f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f);
    ADSRvoice v(&g);
    v.Reset();
    float out = 0;
    for (int i = 0; i < 88; ++i)
        out = v.Tick(true);
    // The ramp itself runs on the unsquared level, so cur stays negative and only the output is
    // squared.
    EXPECT_EQ(v.cur, -0.5f);
    EXPECT_EQ(out, 0.25f);
}

TEST(ADSR, ReleaseStartsFromCurrentValue)
{
    ADSRgraph g;
    g.Set(0, 1.0f, 1.0f, 1.0f, 0.5f, 1.5f, 0.5f, 2.0f, 0.0f, 2.0f);
    ADSRvoice v(&g);
    v.Reset();
    // Segment 0 lasts 44100 ticks, so a quarter of it brings the level to about 0.25, short of the
    // breakpoint.
    for (int i = 0; i < 11025; ++i)
        v.Tick(true);
    const float mid = v.cur;
    EXPECT_NEAR(mid, 0.25f, 1e-3f);
    v.ToReleasePoint();
    EXPECT_EQ(v.stage, 3);
    EXPECT_EQ(v.remaining, 88);
    // The slope is worked out afresh from the level reached, about -0.25 / 88, and not from the
    // sustain level 0.5, so the release starts without a jump.
    EXPECT_FLOAT_EQ(v.inc[3], -mid / 88.0f);
}

TEST(ADSR, RetriggerRampsFromCurrentValue)
{
    ADSRgraph g;
    g.Set(0, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    ADSRvoice v(&g);
    // A level left over from an earlier note must survive Calc and Reset. The first tick then
    // gives about 0.5057, where a start from zero would give about 0.0114.
    v.cur = 0.5f;
    v.Calc(1.0f, 1.0f);
    v.Reset();
    EXPECT_FLOAT_EQ(v.Tick(true), 0.5f + 0.5f / 88.0f);
}

TEST(ADSR, SilentEnvelopeEndsAtReleaseOnlyWhereItFreesAVoice)
{
    // The amplitude envelope's end frees its voice; every other envelope
    // stays on when silent, as its readers expect.
    for (const bool amplitude : {true, false}) {
        ADSRgraph g;
        g.Set(1, 1.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.2f, 0.0f, 0.3f);
        ADSRvoice v(&g);
        v.endsWhenSilent = amplitude;
        v.Reset();
        EXPECT_FALSE(v.nonZero);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(v.Tick(true), 0.0f);
        EXPECT_TRUE(v.on);  // held: still sounding (silently)
        v.ToReleasePoint();
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(v.Tick(false), 0.0f);
        EXPECT_EQ(v.on, !amplitude) << amplitude;
    }
}

// Holds names the states a tick leaves alone (callers skip the tick there):
// in every one of them the tick gives back `out` and changes nothing, and in
// every other it moves something on.
TEST(ADSR, HoldsExactlyWhereATickChangesNothing)
{
    ADSRgraph g;
    g.Set(0, 1.0f, 1.0f, 0.2f, 0.5f, 0.4f, 0.5f, 0.6f, 0.0f, 0.8f);
    struct State {
        int32_t stage, remaining;
        bool on;
        float cur, out;
        bool operator==(const State&) const = default;
    };
    const auto state = [](const ADSRvoice& v) { return State{v.stage, v.remaining, v.on, v.cur, v.out}; };
    for (const bool silent : {false, true})
        for (const bool amplitude : {false, true})
            for (const bool keyHeld : {false, true})
                for (int stage = 0; stage <= 4; ++stage) {
                    ADSRvoice v(&g);
                    v.endsWhenSilent = amplitude;
                    v.Reset();
                    // With cur and out off zero, a tick that clears or moves either one shows up
                    // in the comparison.
                    v.Tick(true);  // under way, off zero
                    v.stage = stage;
                    // Five ticks left means one tick counts down without reaching the end of the
                    // segment.
                    v.remaining = 5;
                    v.nonZero = !silent;
                    const State before = state(v);
                    // Holds is asked first because Tick may change the state it judges.
                    const bool holds = v.Holds(keyHeld);
                    const float out = v.Tick(keyHeld);
                    EXPECT_EQ(holds, state(v) == before && out == before.out)
                        << "silent " << silent << " amplitude " << amplitude << " key " << keyHeld << " stage "
                        << stage;
                }
}

TEST(ADSR, LevelScaleAppliesToBreakpoints)
{
    ADSRgraph g;
    g.Set(0, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    ADSRvoice v(&g);
    // The second argument scales the levels, so the first breakpoint becomes 1.0 * 0.5.
    v.Calc(1.0f, 0.5f);
    v.Reset();
    float out = 0;
    for (int i = 0; i < 88; ++i)
        out = v.Tick(true);
    EXPECT_EQ(out, 0.5f);
}

}  // namespace
