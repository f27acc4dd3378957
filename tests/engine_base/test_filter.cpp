#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/FilterBank.h"

namespace {

constexpr double kTwoPiD = 2.0 * std::numbers::pi;

// Amplitude of the filter's steady-state response to a unit sine of `period`
// sub-samples: settle, then project an exact number of periods on sin and cos.
double SineGain(FilterBank& f, int period, int settle = 40000)
{
    const int measure = period * 200;
    double s = 0, c = 0;
    for (int n = 0; n < settle + measure; ++n) {
        const double ph = kTwoPiD * n / period;
        const float y = f.Process(static_cast<float>(std::sin(ph)));
        if (n >= settle) {
            s += y * std::sin(ph);
            c += y * std::cos(ph);
        }
    }
    return 2.0 * std::hypot(s, c) / measure;
}

TEST(FilterBank, CutoffFromControl)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float c, scale, cutoff;
    };
    const Case cases[] = {
        {1.0f, FilterBank::kCutoffScale, 32000.0f},
        {1.0f, FilterBank::kCutoffScaleNoteOn, 16000.0f},
        {1.2f, FilterBank::kCutoffScale, 32000.0f},  // limited
        {0.5f, FilterBank::kCutoffScaleNoteOn, 1000.0f},
        {0.0f, FilterBank::kCutoffScale, 0.0f},
        // At or below zero the filter is closed, however far below.
        {-0.5f, FilterBank::kCutoffScale, 0.0f},
        {-1.0e-6f, FilterBank::kCutoffScale, 0.0f},
        {-1.2f, FilterBank::kCutoffScaleNoteOn, 0.0f},
        {-0.0f, FilterBank::kCutoffScale, 0.0f},
        {-inf, FilterBank::kCutoffScale, 0.0f},
        {nan, FilterBank::kCutoffScale, 32000.0f},   // limited like any overflow
        {inf, FilterBank::kCutoffScale, 32000.0f},
    };
    for (const auto& k : cases)
        EXPECT_EQ(FilterBank::CutoffFromControl(k.c, k.scale), k.cutoff) << k.c << " " << k.scale;
}

TEST(FilterBank, ConstructedFilterIsUntypedAndSilent)
{
    FilterBank f;
    EXPECT_EQ(f.type, -1);
    EXPECT_EQ(f.b0, 0.0f);
    f.UpdateCoefficients(1000.0f, 0.5f);  // no type yet: nothing to compute
    EXPECT_EQ(f.b0, 0.0f);
    for (int n = 0; n < 100; ++n)
        EXPECT_LE(std::fabs(f.Process(1.0f)), 1e-19f);
}

TEST(FilterBank, SetTypeState)
{
    struct Case {
        int type;
        float rate;
        int storedType;
        bool is24dB;
        float minCut, maxCut;
    };
    // The floor is the same cut-off at every rate, the ceiling 0.75 x the rate.
    const Case cases[] = {
        {0, 44100.0f, 0, false, 17.64f, 66150.0f},
        {1, 44100.0f, 1, false, 17.64f, 66150.0f},
        {2, 48000.0f, 2, false, 17.64f, 72000.0f},
        {3, 44100.0f, 3, true, 17.64f, 66150.0f},
        {4, 96000.0f, 4, true, 17.64f, 144000.0f},
        {5, 44100.0f, 5, true, 17.64f, 66150.0f},
        {0, 8000.0f, 0, false, 17.64f, 12000.0f},
        {4, 11025.0f, 4, true, 17.64f, 16537.5f},
        {1, 384000.0f, 1, false, 17.64f, 576000.0f},
        // Out-of-range types from stored data become the nearest valid type.
        {9, 44100.0f, 5, true, 17.64f, 66150.0f},
        {-3, 44100.0f, 0, false, 17.64f, 66150.0f},
    };
    for (const auto& k : cases) {
        FilterBank f;
        f.SetType(k.type, k.rate);
        EXPECT_EQ(f.type, k.storedType) << k.type;
        EXPECT_EQ(f.is24dB, k.is24dB) << k.type;
        EXPECT_FLOAT_EQ(f.minCut, k.minCut) << k.type;
        EXPECT_FLOAT_EQ(f.maxCut, k.maxCut) << k.type;
        EXPECT_FLOAT_EQ(f.rate4, 4.0f * k.rate);
        EXPECT_FLOAT_EQ(f.invRate4 * f.rate4, 1.0f);
        f.UpdateCoefficients(4000.0f, 0.5f);
        for (int n = 0; n < 1000; ++n)
            ASSERT_TRUE(std::isfinite(f.Process(n % 7 == 0 ? 1.0f : -0.25f))) << k.type;
    }
}

TEST(FilterBank, SetTypeKeepsHistoryOnlyWhenNothingChanges)
{
    // Filled at 44.1 kHz (the direct form's history) or 96 kHz (the
    // precise form's).
    auto filled = [](float rate) {
        FilterBank f;
        f.SetType(kFilterLowPass24, rate);
        f.UpdateCoefficients(8000.0f, 0.3f);
        for (int n = 0; n < 10; ++n)
            f.Process(1.0f);
        return f;
    };
    auto cleared = [](const FilterBank& f) {
        return f.x1 == 0 && f.x2 == 0 && f.y1 == 0 && f.y2 == 0 && f.sx1 == 0 && f.sx2 == 0 && f.sy1 == 0 &&
               f.sy2 == 0 && f.px1 == 0 && f.px2 == 0 && f.py1 == 0 && f.py2 == 0 && f.psx1 == 0 && f.psx2 == 0 &&
               f.psy1 == 0 && f.psy2 == 0;
    };
    struct Case {
        float filledAt;
        int type;
        float rate;
        bool clears;
    };
    const Case cases[] = {
        {44100.0f, kFilterLowPass24, 44100.0f, false},
        {44100.0f, kFilterLowPass24, 48000.0f, true},
        {44100.0f, kFilterLowPass12, 44100.0f, true},
        {44100.0f, 7, 44100.0f, true},  // taken as high pass 24 dB: a change
        {96000.0f, kFilterLowPass24, 96000.0f, false},
        {96000.0f, kFilterLowPass24, 192000.0f, true},
        {96000.0f, kFilterHighPass24, 96000.0f, true},
    };
    for (const auto& k : cases) {
        FilterBank f = filled(k.filledAt);
        ASSERT_FALSE(cleared(f));
        f.SetType(k.type, k.rate);
        EXPECT_EQ(cleared(f), k.clears) << k.filledAt << ": " << k.type << " " << k.rate;
    }
    for (float rate : {44100.0f, 96000.0f}) {
        FilterBank f = filled(rate);
        f.ResetHistory();
        EXPECT_TRUE(cleared(f)) << rate;
    }
}

TEST(FilterBank, BandPassMakeupGain)
{
    struct Case {
        int type;
        float resonance;
        float gain;
    };
    const Case cases[] = {
        {kFilterBandPass12, 0.0f, 1.0f},   // Q 0.7
        {kFilterBandPass12, 1.0f, 13.0f},  // Q 24.7
        {kFilterBandPass24, 0.0f, 1.0f},
        {kFilterBandPass24, 1.0f, 4.0f},   // Q 6.7
        {kFilterLowPass12, 1.0f, 1.0f},
        {kFilterHighPass24, 1.0f, 1.0f},
    };
    for (const auto& k : cases) {
        FilterBank f;
        f.SetType(k.type, 44100.0f);
        f.UpdateCoefficients(5000.0f, k.resonance);
        EXPECT_FLOAT_EQ(f.gain, k.gain) << k.type << " " << k.resonance;
    }
}

// A cut-off value F filters at F / 2 Hz: the filter runs on two sub-samples
// per sample with its frequency scale set for four times the sample rate.
// At the cut-off a 12 dB low or high pass has gain Q, the band pass its
// makeup gain, and a 24 dB type the square of its stage.
TEST(FilterBank, SineGainAtCutoff)
{
    const float rate = 44100.0f;
    const int period = 40;                       // sub-samples per cycle at 2 x rate
    const float realHz = 2.0f * rate / period;   // 2205 Hz
    const float cutoff = 2.0f * realHz;          // the control value for it
    struct Case {
        int type;
        float resonance;
        double gain;
    };
    const Case cases[] = {
        {kFilterLowPass12, 0.0f, 0.7},
        {kFilterLowPass12, 0.5f, 12.7},
        {kFilterHighPass12, 0.0f, 0.7},
        {kFilterHighPass12, 0.25f, 6.7},
        {kFilterBandPass12, 0.0f, 1.0},
        {kFilterBandPass12, 1.0f, 13.0},
        {kFilterLowPass24, 0.0f, 0.7 * 0.7},
        {kFilterLowPass24, 0.5f, 3.7 * 3.7},
        {kFilterHighPass24, 0.0f, 0.7 * 0.7},
        {kFilterBandPass24, 1.0f, 4.0},
    };
    for (const auto& k : cases) {
        FilterBank f;
        f.SetType(k.type, rate);
        f.UpdateCoefficients(cutoff, k.resonance);
        EXPECT_NEAR(SineGain(f, period), k.gain, k.gain * 2e-3) << k.type << " " << k.resonance;
    }
}

TEST(FilterBank, PassAndStopBands)
{
    struct Case {
        int type;
        int period;  // sub-samples per cycle of the test tone
        double gain;
        double tolerance;
    };
    // Cut-off 4410 at 44.1 kHz: omega = 2 pi / 40 per sub-sample.
    const Case cases[] = {
        {kFilterLowPass12, 4000, 1.0, 2e-3},   // far below: passes
        {kFilterHighPass12, 4, 1.0, 2e-3},     // far above: passes
        {kFilterLowPass12, 4, 0.00619, 5e-5},  // 10 x above: -44 dB (warped towards Nyquist)
        {kFilterHighPass12, 400, 0.00996, 5e-5}, // 10 x below: -40 dB
    };
    for (const auto& k : cases) {
        FilterBank f;
        f.SetType(k.type, 44100.0f);
        f.UpdateCoefficients(4410.0f, 0.0f);
        EXPECT_NEAR(SineGain(f, k.period), k.gain, k.tolerance) << k.type << " " << k.period;
    }
}

// Switching from 12 dB to 24 dB of the same kind (same Q at resonance 0)
// squares the stop-band attenuation.
TEST(FilterBank, TwentyFourDbDoublesTheFiltering)
{
    struct Pair {
        int type12, type24, period;
    };
    const Pair pairs[] = {
        {kFilterLowPass12, kFilterLowPass24, 8},
        {kFilterHighPass12, kFilterHighPass24, 200},
        {kFilterBandPass12, kFilterBandPass24, 400},
    };
    for (const auto& p : pairs) {
        FilterBank f;
        f.SetType(p.type12, 44100.0f);
        f.UpdateCoefficients(4410.0f, 0.0f);
        const double g12 = SineGain(f, p.period);
        f.SetType(p.type24, 44100.0f);
        f.UpdateCoefficients(4410.0f, 0.0f);
        const double g24 = SineGain(f, p.period);
        EXPECT_LT(g12, 0.5) << p.type12;
        EXPECT_NEAR(g24, g12 * g12, g12 * g12 * 0.01) << p.type12;
    }
}

// Below the floor every rate filters at the floor's cut-off, a real 8.82 Hz
// (the angle 2 pi * 0.0001 per sub-sample of 44.1 kHz): a closed filter is
// as closed at every rate.
TEST(FilterBank, CutoffFloorIsTheSameFrequencyAtEveryRate)
{
    EXPECT_EQ(FilterBank::kFloorCutoff, 176400.0f * 0.0001f);
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f, 384000.0f}) {
        for (int type : {kFilterLowPass12, kFilterBandPass12, kFilterHighPass24}) {
            FilterBank closed, floor;
            closed.SetType(type, rate);
            floor.SetType(type, rate);
            EXPECT_EQ(closed.minCut, FilterBank::kFloorCutoff) << rate;
            closed.UpdateCoefficients(0.0f, 0.2f);
            floor.UpdateCoefficients(17.64f, 0.2f);
            EXPECT_EQ(closed.b0, floor.b0) << rate << " " << type;
            EXPECT_EQ(closed.a1, floor.a1) << rate << " " << type;
            EXPECT_EQ(closed.a2, floor.a2) << rate << " " << type;
            // The angle per sub-sample, two sub-samples a sample: in Hz.
            EXPECT_NEAR(closed.minCut * closed.invRate4 * 2.0f * rate, 8.82f, 1e-3f) << rate;
        }
    }
}

// The top of the cut-off range is a real 16 kHz, at or past the sub-sample
// Nyquist at rates of 16 kHz and below. The ceiling holds the angle at
// 3/4 pi there, so every type stays stable up to the top with full
// resonance; from 21.4 kHz up the ceiling is above the range and nothing is
// held.
TEST(FilterBank, CeilingKeepsLowRatesStable)
{
    for (float rate : {8000.0f, 11025.0f, 16000.0f, 20000.0f}) {
        for (int type = kFilterLowPass12; type <= kFilterHighPass24; ++type) {
            FilterBank f;
            f.SetType(type, rate);
            for (float cutoff : {12000.0f, FilterBank::kCutoffScaleNoteOn, 24000.0f, FilterBank::kCutoffScale}) {
                f.ResetHistory();
                f.UpdateCoefficients(cutoff, 1.0f);
                float peak = 0;
                for (int n = 0; n < 20000; ++n)
                    peak = std::max(peak, std::fabs(f.Process(n % 7 == 0 ? 1.0f : -0.25f)));
                EXPECT_LT(peak, 1000.0f) << "rate " << rate << " type " << type << " cutoff " << cutoff;
            }
        }
    }
    for (float rate : {21334.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
        FilterBank held, open;
        held.SetType(kFilterLowPass12, rate);
        open.SetType(kFilterLowPass12, rate);
        open.maxCut = std::numeric_limits<float>::infinity();
        held.UpdateCoefficients(FilterBank::kCutoffScale, 0.5f);
        open.UpdateCoefficients(FilterBank::kCutoffScale, 0.5f);
        EXPECT_EQ(held.b0, open.b0) << rate;
        EXPECT_EQ(held.a1, open.a1) << rate;
        EXPECT_EQ(held.a2, open.a2) << rate;
    }
    // At 8 kHz the top is held at the ceiling: the coefficients are those
    // of a cut-off of 12000.
    FilterBank top, ceiling;
    top.SetType(kFilterBandPass24, 8000.0f);
    ceiling.SetType(kFilterBandPass24, 8000.0f);
    top.UpdateCoefficients(FilterBank::kCutoffScale, 0.3f);
    ceiling.UpdateCoefficients(12000.0f, 0.3f);
    EXPECT_EQ(top.b0, ceiling.b0);
    EXPECT_EQ(top.a1, ceiling.a1);
    EXPECT_EQ(top.a2, ceiling.a2);
}

TEST(FilterBank, NaNCutoffFallsToTheFloor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FilterBank a, b;
    a.SetType(kFilterLowPass24, 44100.0f);
    b.SetType(kFilterLowPass24, 44100.0f);
    a.UpdateCoefficients(nan, 0.4f);
    b.UpdateCoefficients(0.0f, 0.4f);
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);
    for (int n = 0; n < 1000; ++n)
        ASSERT_TRUE(std::isfinite(a.Process(1.0f)));
}

// Four filters at once: each lane asked for gets bit for bit what its
// filter's own update gives, over every type, cut-offs from the floor (and
// NaN) to the top and resonances from 0 to 1, with untyped filters and
// lanes not asked for mixed in.
TEST(FilterBank, FourAtOnceEqualOneByOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cutoffs[] = {0.0f, nan, 17.0f, 440.0f, 2500.5f, 9000.0f, 31999.0f, 32000.0f};
    const float resonances[] = {0.0f, 0.13f, 0.5f, 0.97f, 1.0f};
    const auto bits = [](float b0, float b1, float b2, float a1, float a2, float gain) {
        return std::vector<uint32_t>{std::bit_cast<uint32_t>(b0), std::bit_cast<uint32_t>(b1),
                                     std::bit_cast<uint32_t>(b2), std::bit_cast<uint32_t>(a1),
                                     std::bit_cast<uint32_t>(a2), std::bit_cast<uint32_t>(gain)};
    };
    int n = 0;
    for (float rate : {44100.0f, 96000.0f, 8000.0f, 384000.0f}) {  // at 8 kHz the top two cut-offs are held
        for (int round = 0; round < 40; ++round) {
            FilterBank one[4];
            FilterBank::Lanes4 lanes;
            unsigned asked = 0;
            alignas(16) float cutoff[4], resonance[4];
            for (int k = 0; k < 4; ++k, ++n) {
                // Types -1 (untyped, never asked for) to 5; every eleventh
                // lane is left out.
                const int type = n % 7 - 1;
                if (type >= 0)
                    one[k].SetType(type, rate);
                one[k].ToLane(lanes, k);
                cutoff[k] = cutoffs[n % 8];
                resonance[k] = resonances[n % 5];
                if (type >= 0 && n % 11 != 3) {
                    asked |= 1u << k;
                    one[k].UpdateCoefficients(cutoff[k], resonance[k]);
                }
            }
            const FilterBank::Coefficients4 c = FilterBank::Coefficients(lanes, cutoff, resonance, asked);
            alignas(16) float out[6][4];
            for (const auto& [row, v] : {std::pair{0, c.b0}, {1, c.b1}, {2, c.b2}, {3, c.a1}, {4, c.a2}, {5, c.gain}})
                _mm_store_ps(out[row], v);
            for (int k = 0; k < 4; ++k) {
                if (!(asked >> k & 1))
                    continue;
                const FilterBank& f = one[k];
                EXPECT_EQ(bits(out[0][k], out[1][k], out[2][k], out[3][k], out[4][k], out[5][k]),
                          bits(f.b0, f.b1, f.b2, f.a1, f.a2, f.gain))
                    << "rate " << rate << " type " << f.type << " cutoff " << cutoff[k] << " resonance "
                    << resonance[k];
            }
        }
    }
}

// Above 44.1 kHz the filter runs its difference equation in the precise
// form, with the direct form's response: at the cut-off a 12 dB low or high
// pass has gain Q, the band pass its makeup gain, a 24 dB type the square of
// its stage. And the floor's real 8.82 Hz holds where the direct form's
// single precision cannot: a closed low pass lets a 65 Hz tone through at
// the exact filter's level, where that form's coefficients round to silence
// at 192 kHz (and, at 384 kHz, to poles outside the unit circle); held there
// with full resonance and fed noise for ten seconds, it stays bounded. And
// while the cut-off moves, each update a new set of coefficients on the same
// four samples of history, it sounds as the direct form does: a resonant
// filter swept fast rings with bursts of its own (a low or high pass, tens
// of times its input's energy), the same in both (their samples part, as
// such a burst makes the last bits of a sample count).
TEST(FilterBank, PreciseFormAboveTheUsualRate)
{
    struct Case {
        int type;
        float resonance;
        double gain;
    };
    const Case atCutoff[] = {
        {kFilterLowPass12, 0.0f, 0.7},          {kFilterHighPass12, 0.25f, 6.7},   {kFilterBandPass12, 1.0f, 13.0},
        {kFilterLowPass24, 0.5f, 3.7 * 3.7},   {kFilterBandPass24, 1.0f, 4.0},
    };
    for (float rate : {48000.0f, 96000.0f, 192000.0f, 384000.0f}) {
        SCOPED_TRACE(rate);
        for (const auto& k : atCutoff) {
            FilterBank f;
            f.SetType(k.type, rate);
            ASSERT_TRUE(f.preciseForm);
            f.UpdateCoefficients(2.0f * (2.0f * rate / 40.0f), k.resonance);  // 40 sub-samples a cycle
            EXPECT_NEAR(SineGain(f, 40), k.gain, k.gain * 2e-3) << k.type << " " << k.resonance;
        }
        // The closed low pass against the exact bilinear filter at 65 Hz
        // (the nearest whole number of sub-samples a cycle).
        FilterBank closed;
        closed.SetType(kFilterLowPass12, rate);
        closed.UpdateCoefficients(0.0f, 0.0f);
        const int period = static_cast<int>(std::lround(2.0 * rate / 65.0));
        const double w = kTwoPiD * 8.82 / (2.0 * rate), q = 0.7, alpha = std::sin(w) / (2.0 * q);
        const double one = 2.0 * std::sin(w / 2.0) * std::sin(w / 2.0);  // 1 - cos w
        const std::complex<double> z = std::polar(1.0, -kTwoPiD / period);
        const std::complex<double> h =
            one / 2.0 * (1.0 + 2.0 * z + z * z) / ((1.0 + alpha) - 2.0 * std::cos(w) * z + (1.0 - alpha) * z * z);
        // To 0.01 dB at every rate: the outputs are held in double precision.
        EXPECT_NEAR(20.0 * std::log10(SineGain(closed, period, static_cast<int>(2.0f * rate))),
                    20.0 * std::log10(std::abs(h)), 0.01);
    }
    FilterBank held;
    held.SetType(kFilterLowPass24, 384000.0f);
    held.UpdateCoefficients(0.0f, 1.0f);
    uint32_t seed = 7;
    float peak = 0.0f;
    for (int n = 0; n < 2 * 384000 * 10; ++n) {
        seed = seed * 1664525u + 1013904223u;
        peak = std::max(peak, std::fabs(held.Process(static_cast<float>(seed >> 8) / 8388608.0f - 1.0f)));
    }
    EXPECT_GT(peak, 1e-3f);
    EXPECT_LT(peak, 100.0f);

    // A resonant cut-off falling fast from the top (to a tenth in 10 ms),
    // noise in, the coefficients renewed every 16 samples, at 48 kHz where
    // the direct form still holds: the same energy to 0.5 dB.
    for (int type : {kFilterLowPass12, kFilterBandPass24, kFilterHighPass12}) {
        FilterBank precise, direct;
        precise.SetType(type, 48000.0f);
        direct.SetType(type, 48000.0f);
        direct.preciseForm = false;
        double in = 0.0, a = 0.0, b = 0.0;
        seed = 11;
        for (int n = 0; n < 2 * 48000 / 5; ++n) {
            if (n % 32 == 0) {
                const float c = 0.1f + 0.5f * std::exp(-static_cast<float>(n) / (2.0f * 48000.0f * 0.01f));
                const float cutoff = FilterBank::CutoffFromControl(c, FilterBank::kCutoffScale);
                precise.UpdateCoefficients(cutoff, 0.36f);
                direct.UpdateCoefficients(cutoff, 0.36f);
            }
            seed = seed * 1664525u + 1013904223u;
            const float x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            const double p = precise.Process(x), d = direct.Process(x);
            in += double(x) * x;
            a += p * p;
            b += d * d;
        }
        if (type != kFilterBandPass24) {
            EXPECT_GT(b, 10.0 * in) << type;
        }
        EXPECT_NEAR(10.0 * std::log10(a), 10.0 * std::log10(b), 0.5) << type;
    }
}

// The mean and the peak of a filter's output at a fixed cut-off control and
// resonance, fed a 65.4 Hz saw (key 36) on a DC of 0.25 for two seconds
// (the mean over the last 1.3).
struct SawRun {
    double mean;
    float peak;
};

SawRun SawThrough(int type, float control, float resonance, float rate)
{
    FilterBank f;
    f.SetType(type, rate);
    f.UpdateCoefficients(FilterBank::CutoffFromControl(control, FilterBank::kCutoffScale), resonance);
    const int n = static_cast<int>(2.0f * rate * 2.0f), from = n / 3;
    const double step = 65.406 / (2.0 * rate);
    double phase = 0.0, sum = 0.0;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float y = f.Process(static_cast<float>(2.0 * phase - 0.75));
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
        peak = std::max(peak, std::fabs(y));
        if (i >= from)
            sum += y;
    }
    return {sum / (n - from), peak};
}

// At the floor (a real 8.82 Hz at every rate) and just above it, each type
// holds its DC and its level at every rate from 8 to 384 kHz as well as at
// 44.1 kHz, over the seconds in which single-precision steps used to drift:
// a low pass passes the input's DC, a band or high pass takes it away, and
// none runs away. (At 44.1 kHz the direct form's own rounding moves the DC a
// resonant low pass passes by up to 0.15 at the floor; that rate keeps its
// sound.)
TEST(FilterBank, TrueAtAndNearTheFloorAtEveryRate)
{
    // Closed (at the floor), and a real 16.8 and 37.5 Hz.
    const float controls[] = {0.0f, 0.18f, 0.22f};
    for (int type = kFilterLowPass12; type <= kFilterHighPass24; ++type) {
        const double dc = type == kFilterLowPass12 || type == kFilterLowPass24 ? 0.25 : 0.0;
        for (float control : controls) {
            for (float resonance : {0.0f, 1.0f}) {
                const SawRun usual = SawThrough(type, control, resonance, 44100.0f);
                for (float rate : {8000.0f, 96000.0f, 176400.0f, 192000.0f, 384000.0f}) {
                    SCOPED_TRACE(::testing::Message() << "type " << type << ", control " << control << ", resonance "
                                                      << resonance << ", " << rate << " Hz");
                    const SawRun run = SawThrough(type, control, resonance, rate);
                    EXPECT_LE(std::fabs(run.mean - dc), std::max(0.01, std::fabs(usual.mean - dc)))
                        << run.mean << " (" << usual.mean << " at 44.1 kHz)";
                    EXPECT_LE(run.peak, 1.25f * usual.peak) << usual.peak << " at 44.1 kHz";
                    EXPECT_GE(run.peak, 0.5f * usual.peak) << usual.peak << " at 44.1 kHz";
                }
            }
        }
    }
}

}  // namespace
