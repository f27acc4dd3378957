#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "model/Globals.h"
#include "model/WaveShaper.h"

namespace {

TEST(WaveShaper, ConstructedState)
{
    WaveShaper s;
    EXPECT_EQ(s.frequency, -1.0f);
    EXPECT_EQ(s.volume, 0.0f);
    EXPECT_DOUBLE_EQ(s.randomState, 19.0 + 19.0 / 99.0);
}

TEST(WaveShaper, IncrementIsRateIndependentInCycles)
{
    WaveShaper s;
    s.Set(kLfoSine, 100.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(s.increment, 100.0f * (1.0f / 44100.0f) * kPi);
}

TEST(WaveShaper, SineRecursion)
{
    WaveShaper s;
    s.Set(kLfoSine, 100.0f, 1.0f, 0.0f);
    const float inc = s.increment;
    float smoothed = 0.0f;
    for (int k = 0; k < 5; ++k) {
        smoothed = 0.02f * std::sin(k * inc) + 0.98f * smoothed;
        EXPECT_NEAR(s.Tick(), smoothed, 1e-6f) << k;
        EXPECT_NEAR(s.raw, std::sin(k * inc), 3e-7f) << k;
    }
}

// Sets the process's sample rate for a scope.
struct RateScope {
    explicit RateScope(float rate) { SetGlobalSampleRate(rate); }
    ~RateScope() { SetGlobalSampleRate(44100.0f); }
};

// A stretch of a sine's raw output: its peak and one cycle's length in ticks
// between two rising zero crossings (interpolated), after `ticks` ticks.
struct Window {
    double peak = 0, period = 0;
    uint64_t ticks = 0;
};

// Ticks until the second rising crossing, or `limit` ticks.
Window Measure(WaveShaper& s, double limit)
{
    Window w;
    double crossing[2];
    int found = 0;
    s.Tick();
    double prev = s.raw;
    for (w.ticks = 1; w.ticks < limit && found < 2; ++w.ticks) {
        s.Tick();
        const double r = s.raw;
        w.peak = std::max(w.peak, std::fabs(r));
        if (prev < 0.0 && r >= 0.0)
            crossing[found++] = static_cast<double>(w.ticks) - 1.0 + prev / (prev - r);
        prev = r;
    }
    if (found == 2)
        w.period = crossing[1] - crossing[0];
    return w;
}

// Every sine keeps its depth (volume 1) and its stated rate, one cycle per
// 2 x rate / frequency ticks, at the unit's rates, from the slowest settings
// up to the fastest LFO (600): at the start, after more than a day of ticks
// and after a frequency change there, which goes on from where the wave
// stands. The long run is a jump of the whole-number phase, which the test
// first checks against ticking.
TEST(WaveShaper, SineKeepsDepthAndRateThroughLongRuns)
{
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const float frequencies[] = {0.05f, 0.1f, 0.5f, 2.0f, 5.0f, 10.0f, 20.0f, 60.0f, 160.0f, 256.0f, 600.0f};
    for (const float rate : rates) {
        const RateScope scope(rate);
        // 29 hours of LFO ticks (16 samples each; a shaper's are fewer).
        const uint64_t late = static_cast<uint64_t>(29.0 * 3600.0 * rate / 16.0) + 12345;
        for (const float f : frequencies) {
            SCOPED_TRACE(::testing::Message() << "rate " << rate << ", frequency " << f);
            const double cycle = 2.0 * rate / f;
            WaveShaper s;
            s.Set(kLfoSine, f, 1.0f, 0.0f);
            s.Start();
            WaveShaper jumped = s;
            const Window early = Measure(s, 3.0 * cycle);
            jumped.SetSinePhase(jumped.SinePhase() + jumped.SineStep() * early.ticks);
            EXPECT_EQ(jumped.SinePhase(), s.SinePhase()) << "a jump is not the ticks it stands for";
            s.SetSinePhase(s.SinePhase() + s.SineStep() * late);
            const Window after = Measure(s, 3.0 * cycle);
            for (const Window& w : {early, after}) {
                EXPECT_NEAR(w.peak, 1.0, 0.005);
                EXPECT_NEAR(w.period / cycle, 1.0, 0.01);
            }
            // The change moves the wave no further than a tick at either rate.
            const float f2 = f < 300.0f ? f * 1.5f : f / 1.5f;
            const float last = s.raw;
            const float movement = std::max(s.increment, f2 * kPi / rate);
            s.Frequency(f2);
            s.Tick();
            EXPECT_LE(std::fabs(s.raw - last), movement + 1e-6f);
            const Window changed = Measure(s, 3.0 * 2.0 * rate / f2);
            EXPECT_NEAR(changed.peak, 1.0, 0.005);
            EXPECT_NEAR(changed.period * f2 / (2.0 * rate), 1.0, 0.01);
        }
        // Slower still, a cycle outlasts the run: the phase the sine reaches
        // shows its rate.
        for (const float f : {1e-3f, 1e-4f, 1e-6f}) {
            SCOPED_TRACE(::testing::Message() << "rate " << rate << ", frequency " << f);
            WaveShaper s;
            s.Set(kLfoSine, f, 1.0f, 0.0f);
            s.Start();
            s.SetSinePhase(s.SinePhase() + s.SineStep() * late);
            s.Tick();
            const double expected = std::sin(static_cast<double>(late) * f * kPi / rate);
            EXPECT_NEAR(s.raw, expected, 0.005 * std::fabs(expected) + 1e-6);
        }
    }
}

// The smoother's time constant is a time: a step reaches 1 - 1/e of its
// height after the same time at every rate (within a tick), 18 ms at an
// LFO's 16-sample tick as at 44.1 kHz, where the coefficients are 0.02 and
// 0.98 themselves.
TEST(WaveShaper, SmootherTimeIsTheSameAtEveryRate)
{
    EXPECT_EQ(float(WaveShaper::smoothGain), 0.02f);
    EXPECT_EQ(float(WaveShaper::smoothPole), 0.98f);
    const double seconds = -16.0 / (44100.0 * std::log(0.98));
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        const RateScope scope(rate);
        WaveShaper s;
        s.Set(kLfoSquare, 0.0f, 1.0f, 4.0f);  // raw holds at the volume
        int ticks = 1;
        while (s.Tick() < 1.0f - std::exp(-1.0f) && ticks < 100000)
            ++ticks;
        const double tick = 16.0 / rate;
        EXPECT_NEAR(ticks * tick, seconds, tick) << "rate " << rate;
    }
}

TEST(WaveShaper, ShapesAtKnownPhases)
{
    struct Case {
        int type;
        float phaseAfterTick;  // running phase after one tick of increment 0
        float raw;
    };
    const Case cases[] = {
        {kLfoSquare, 0.0f, -1.0f},
        {kLfoSquare, 4.0f, 1.0f},
        {kLfoSaw, kPi / 2, 0.5f},        // t = 0.25
        {kLfoTriangle, 0.0f, -1.0f},
        {kLfoTriangle, kPi, 1.0f},
        {kLfoTriangle, kPi / 4, -0.5f},
    };
    for (const auto& c : cases) {
        WaveShaper s;
        s.Set(c.type, 0.0f, 1.0f, c.phaseAfterTick);
        s.Tick();
        EXPECT_NEAR(s.raw, c.raw, 1e-5f) << c.type << " " << c.phaseAfterTick;
        EXPECT_NEAR(s.smoothed, 0.02f * c.raw, 1e-6f);
    }
}

TEST(WaveShaper, TriangleResetStartsAtQuarterPi)
{
    WaveShaper s;
    s.Set(kLfoTriangle, 0.0f, 2.0f, 0.0f);
    s.Reset();
    EXPECT_EQ(s.phase, 0.785398185f);
    s.Tick();
    EXPECT_NEAR(s.raw, -0.5f * 2.0f, 1e-5f);
}

TEST(WaveShaper, RandomDrawsOnWrapOnly)
{
    WaveShaper s;
    s.Set(kLfoRandom, 0.0f, 1.0f, 0.0f);
    s.increment = 0.7f;
    double state = 19.0 + 19.0 / 99.0;
    const auto draw = [&state] {
        const double sq = state * state;
        const double f = sq - static_cast<double>(static_cast<int32_t>(sq));
        state = f + 19.0;
        return 2.0f * static_cast<float>(f) - 1.0f;
    };
    for (int tick = 1; tick <= 27; ++tick) {
        const float before = s.raw;
        s.Tick();
        if (tick % 9 == 0)
            EXPECT_EQ(s.raw, draw()) << tick;
        else
            EXPECT_EQ(s.raw, before) << tick;
    }
    EXPECT_GE(s.randomState, 19.0);
    EXPECT_LT(s.randomState, 20.0);
    // Reset draws an unscaled value.
    s.volume = 0.25f;
    s.Reset();
    EXPECT_EQ(s.raw, draw());
}

TEST(WaveShaper, ZeroVolumeFreezes)
{
    WaveShaper s;
    s.Set(kLfoSquare, 0.0f, 1.0f, 4.0f);
    for (int i = 0; i < 10; ++i)
        s.Tick();
    const float held = s.smoothed;
    const float phase = s.phase;
    s.Volume(0.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(s.Tick(), held);
    EXPECT_EQ(s.raw, 0.0f);
    EXPECT_EQ(s.phase, phase);
}

TEST(WaveShaper, SameFrequencyChangesNothing)
{
    WaveShaper s;
    s.Set(kLfoSine, 100.0f, 1.0f, 0.0f);
    s.phase = 20.0f;
    s.Frequency(100.0f);
    EXPECT_EQ(s.phase, 20.0f);
    s.Frequency(200.0f);
    EXPECT_NEAR(s.phase, std::fmod(20.0f, kTwoPi), 1e-5f);
    EXPECT_NEAR(s.sineY1, std::sin(s.phase), 1e-5f);
    EXPECT_EQ(s.startY1, s.sineY1);
}

// A record that has not run, as every record the bank and the states save,
// holds the sine recursion's restart point as older builds wrote it, so a
// saved file keeps its bytes; its first tick starts it from that restart.
TEST(WaveShaper, ARecordThatHasNotRunKeepsTheWordsOlderBuildsSaved)
{
    WaveShaper s;
    const auto restartPoint = [&s](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(s.running, 0);
        EXPECT_EQ(s.sineK, 2.0f * std::cos(s.increment));
        EXPECT_EQ(s.sineY1, std::sin(s.phase));
        EXPECT_EQ(s.sineY2, std::sin(s.phase - s.increment));
        EXPECT_EQ(s.startK, s.sineK);
        EXPECT_EQ(s.startY1, s.sineY1);
        EXPECT_EQ(s.startY2, s.sineY2);
        EXPECT_EQ(s.unused20, 0.0f);
        EXPECT_EQ(s.unused36, 0.0f);
        EXPECT_EQ(s.scratch, 0.0f);
    };
    s.Set(kLfoSine, 100.0f, 1.0f, 0.3f);
    restartPoint("Set");
    s.Frequency(37.0f);
    restartPoint("Frequency");
    s.Phase(1.2f);
    restartPoint("Phase");
    s.WaveformType(kLfoSaw);
    s.WaveformType(kLfoSine);
    restartPoint("WaveformType");
    EXPECT_EQ(s.phase, 1.2f);
    const float inc = s.increment;
    s.Volume(0.5f);
    s.Tick();
    EXPECT_EQ(s.running, WaveShaper::kRunning);
    EXPECT_NEAR(s.raw, 0.5f * std::sin(1.2f), 3e-7f);
    s.Tick();
    EXPECT_NEAR(s.raw, 0.5f * std::sin(1.2f + inc), 3e-7f);
}

TEST(WaveShaper, UnknownTypeHoldsRaw)
{
    WaveShaper s;
    s.Set(7, 10.0f, 1.0f, 0.0f);
    s.raw = 0.3f;
    s.Tick();
    EXPECT_EQ(s.raw, 0.3f);
}

}  // namespace
