#include <gtest/gtest.h>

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

TEST(WaveShaper, UnknownTypeHoldsRaw)
{
    WaveShaper s;
    s.Set(7, 10.0f, 1.0f, 0.0f);
    s.raw = 0.3f;
    s.Tick();
    EXPECT_EQ(s.raw, 0.3f);
}

}  // namespace
