/*
 * Checks the coefficients of a second-order EQ section and the frequency response they give. The
 * tests read the five values of `current`: three feed-forward terms, then two feedback terms,
 * already divided by a0. One test compares them with the formulas directly, and another turns them
 * into a magnitude at chosen frequencies, so no audio is run. The last two cover unknown kinds and
 * the moves from `current` to `target`.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "engine/EQfilter.h"

namespace {

// Magnitude assumes this rate, so a filter passed to it must be built at 44100 too.
constexpr double kRate = 44100.0;

// Magnitude of the section's response at f Hz (a1 and a2 keep the usual sign).
double Magnitude(const EQfilter& e, double f)
{
    // One sample of delay at f, as a point on the unit circle. At 22050 Hz it is -1, so a low pass
    // gives c0 - c1 + c2 = 0 there.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / kRate);
    const std::complex<double> z2 = z1 * z1;
    double c[5];
    for (int i = 0; i < 5; ++i)
        c[i] = e.current[i];
    return std::abs((c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2));
}

TEST(EQfilter, CookbookLowPassExample)
{
    const EQfilter e(EQfilter::kLowPass, 0.0f, 1000.0f, 44100.0f, 0.7071f, false);
    const double w = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    // For these settings w is about 0.1425 and alpha about 0.1004, so the first expected
    // coefficient is about 0.0046.
    const double alpha = std::sin(w) / (2.0 * 0.7071);
    const double a0 = 1.0 + alpha;
    const double expected[5] = {(1.0 - std::cos(w)) / 2.0 / a0, (1.0 - std::cos(w)) / a0, (1.0 - std::cos(w)) / 2.0 / a0,
                                -2.0 * std::cos(w) / a0, (1.0 - alpha) / a0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(e.current[i], expected[i], 1e-5 * std::fabs(expected[i])) << i;  // single precision, 1 - cos cancels
}

// The response of every kind at its defining frequencies. Gain is in dB over
// 20: gain 6 gives A = 1.995 and a boost of A^2 (about +12 dB).
TEST(EQfilter, ResponseOfEachKind)
{
    const double boost = std::pow(10.0, 0.6);
    struct Case {
        int kind;
        float gain, q;
        bool bandwidth;
        double probeHz, magnitude, tolerance;
    };
    // A low or high pass has magnitude q at its 1000 Hz corner, hence 2.0 for q 2. With bandwidth
    // set, q counts octaves: 1 puts the band pass edges near 707 and 1414 Hz.
    const Case cases[] = {
        {EQfilter::kLowPass, 0, 0.7071f, false, 0.0, 1.0, 1e-5},
        {EQfilter::kLowPass, 0, 0.7071f, false, 1000.0, 0.7071, 1e-4},
        {EQfilter::kLowPass, 0, 0.7071f, false, 22050.0, 0.0, 1e-5},
        {EQfilter::kHighPass, 0, 0.7071f, false, 0.0, 0.0, 1e-5},
        {EQfilter::kHighPass, 0, 2.0f, false, 1000.0, 2.0, 1e-4},
        {EQfilter::kHighPass, 0, 0.7071f, false, 22050.0, 1.0, 1e-5},
        {EQfilter::kBandPass, 0, 2.0f, false, 1000.0, 1.0, 1e-5},
        {EQfilter::kBandPass, 0, 2.0f, false, 0.0, 0.0, 1e-5},
        {EQfilter::kBandPass, 0, 1.0f, true, 1000.0 / std::numbers::sqrt2, 0.7071, 2e-3},  // one octave wide
        {EQfilter::kBandPass, 0, 1.0f, true, 1000.0 * std::numbers::sqrt2, 0.7071, 2e-3},
        {EQfilter::kNotch, 0, 2.0f, false, 1000.0, 0.0, 1e-4},
        {EQfilter::kNotch, 0, 2.0f, false, 0.0, 1.0, 1e-5},
        {EQfilter::kPeaking, 6, 1.0f, true, 1000.0, boost, 1e-3},
        {EQfilter::kPeaking, 6, 1.0f, false, 1000.0, boost, 1e-3},  // always a bandwidth
        {EQfilter::kPeaking, 6, 1.0f, false, 0.0, 1.0, 1e-5},
        {EQfilter::kPeaking, -6, 1.0f, false, 1000.0, 1.0 / boost, 1e-4},
        {EQfilter::kLowShelf, 6, 0.7071f, false, 0.0, boost, 1e-3},
        {EQfilter::kLowShelf, 6, 0.7071f, false, 22050.0, 1.0, 1e-4},
        {EQfilter::kHighShelf, 6, 0.7071f, false, 0.0, 1.0, 1e-4},
        {EQfilter::kHighShelf, -6, 0.7071f, false, 22050.0, 1.0 / boost, 1e-4},
    };
    for (const auto& k : cases) {
        const EQfilter e(k.kind, k.gain, 1000.0f, 44100.0f, k.q, k.bandwidth);
        EXPECT_NEAR(Magnitude(e, k.probeHz), k.magnitude, k.tolerance)
            << "kind " << k.kind << " gain " << k.gain << " at " << k.probeHz << " Hz";
    }
}

TEST(EQfilter, KindOutsideTheTableIsAPassThrough)
{
    for (int kind : {-1, 7, 1000}) {
        // The gain of 6 would show in the coefficients if an unknown kind were treated as a peak
        // or shelf.
        EQfilter e(kind, 6.0f, 1000.0f, 44100.0f, 0.7071f, false);
        EXPECT_EQ(e.current[0], 1.0f) << kind;
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(e.current[i], 0.0f) << kind << " " << i;
    }
}

TEST(EQfilter, TargetStartsAtTheConstructedCoefficients)
{
    EQfilter e(EQfilter::kPeaking, 3.0f, 2000.0f, 48000.0f, 1.0f, true);
    // A copy is needed because Set overwrites `current` below.
    float constructed[5];
    for (int i = 0; i < 5; ++i) {
        constructed[i] = e.current[i];
        EXPECT_EQ(e.target[i], e.current[i]) << i;
    }
    for (float h : e.history)
        EXPECT_EQ(h, 0.0f);

    // Both moves land exactly on the target.
    for (auto move : {&EQfilter::SlideValues, &EQfilter::ForceValues}) {
        // Set changes `current` and leaves `target` alone, so each move has to bring the
        // constructed values back.
        e.Set(EQfilter::kHighPass, 0.0f, 300.0f, 48000.0f, 0.7071f, false);
        // Without this difference, a move that did nothing would pass.
        ASSERT_NE(e.current[0], constructed[0]);
        (e.*move)();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(e.current[i], constructed[i]) << i;
    }
}

}  // namespace
