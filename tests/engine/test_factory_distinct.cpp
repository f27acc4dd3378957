// No two factory programs sound alike: a held note of each program gives a
// fingerprint of its spectral shape and of its level over time, both
// independent of the overall level, and every pair of programs differs in at
// least one of the two.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "FactoryPlaying.h"
#include "presets/Presets.h"

namespace {

using test::kPlayRate;

constexpr int kHold = kPlayRate / 2, kTail = kPlayRate / 5;
constexpr int kFft = 4096;
constexpr int kBands = 32;
constexpr int kFrame = kPlayRate / 50;  // 20 ms
constexpr int kFrames = (kHold + kTail) / kFrame;

struct Fingerprint {
    // Band levels, 40 Hz to 16 kHz in equal steps of log frequency, in dB
    // under the strongest band.
    std::array<double, kBands> spectrum{};
    // 20 ms levels over the held note and its release, in dB under the
    // loudest; below -30 dB the tails of two releases differ more than
    // anyone hears.
    std::array<double, kFrames> envelope{};
};

void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Levels in dB under the largest, never below `floorDb`.
template <size_t N>
void ToRelativeDb(std::array<double, N>& power, double floorDb)
{
    double top = 0;
    for (double p : power)
        top = std::max(top, p);
    for (double& p : power)
        p = top > 0 && p > 0 ? std::max(floorDb, 10.0 * std::log10(p / top)) : floorDb;
}

Fingerprint Take(LumraSorak& engine, int program)
{
    std::vector<float> left, right;
    test::Render(engine, program, test::Note(48, 100, kHold, kTail), left, right);
    std::vector<double> mono(left.size());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5 * (double(left[i]) + right[i]);

    Fingerprint f;
    // Four Hann windows spread over the held part.
    std::array<double, kBands> bands{};
    for (int start = 1024; start + kFft <= kHold; start += (kHold - kFft - 1024) / 3) {
        std::vector<std::complex<double>> x(kFft);
        for (int i = 0; i < kFft; ++i)
            x[size_t(i)] = mono[size_t(start + i)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFft));
        Fft(x);
        for (int bin = 1; bin < kFft / 2; ++bin) {
            const double hz = double(bin) * kPlayRate / kFft;
            const int band = int(std::floor(kBands * std::log(hz / 40.0) / std::log(16000.0 / 40.0)));
            if (band >= 0 && band < kBands)
                bands[size_t(band)] += std::norm(x[size_t(bin)]);
        }
    }
    f.spectrum = bands;
    ToRelativeDb(f.spectrum, -60.0);
    for (int k = 0; k < kFrames; ++k) {
        double power = 0;
        for (int i = k * kFrame; i < (k + 1) * kFrame; ++i)
            power += mono[size_t(i)] * mono[size_t(i)];
        f.envelope[size_t(k)] = power;
    }
    ToRelativeDb(f.envelope, -30.0);
    return f;
}

template <size_t N>
double MeanDistance(const std::array<double, N>& a, const std::array<double, N>& b)
{
    double sum = 0;
    for (size_t i = 0; i < N; ++i)
        sum += std::fabs(a[i] - b[i]);
    return sum / N;
}

// Two takes of one program, its noise and LFOs at other states, differ by a
// median of 0.8 dB in spectrum and 0.6 dB in level over time. "Cone Checker"
// (4) and "Simple Sub" (20), when both were a sine two octaves down under a
// quieter skewed sine, were 1.46 dB apart in spectrum and 1.60 dB in level;
// the closest pair of the bank now lies 2.4 dB apart in spectrum.
constexpr double kAlikeDb = 1.75;

TEST(FactoryBank, NoTwoProgramsSoundAlike)
{
    auto engine = std::make_unique<LumraSorak>();
    std::vector<Fingerprint> prints;
    for (int program = 0; program < 256; ++program) {
        ASSERT_TRUE(FactoryFiller(program)) << program;
        prints.push_back(Take(*engine, program));
    }
    for (int a = 0; a < 256; ++a) {
        for (int b = a + 1; b < 256; ++b) {
            const double spectrum = MeanDistance(prints[size_t(a)].spectrum, prints[size_t(b)].spectrum);
            const double envelope = MeanDistance(prints[size_t(a)].envelope, prints[size_t(b)].envelope);
            EXPECT_TRUE(spectrum >= kAlikeDb || envelope >= kAlikeDb)
                << "programs " << a << " and " << b << ": spectra " << spectrum << " dB apart, envelopes "
                << envelope << " dB apart";
        }
    }
}

}  // namespace
