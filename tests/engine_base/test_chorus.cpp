#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/FX_Chorus.h"
#include "engine/Processor.h"
#include "model/Globals.h"

namespace {

// Sets the process-wide rate for one test and puts 44.1 kHz back afterwards.
struct RateScope {
    explicit RateScope(float rate) { SetGlobalSampleRate(rate); }
    ~RateScope() { SetGlobalSampleRate(44100.0f); }
};

std::vector<float> Noise(int n, uint32_t seed)
{
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

TEST(FX_Chorus, InactiveUntilTheFirstSet)
{
    auto ch = std::make_unique<FX_Chorus>();
    std::vector<float> l = Noise(64, 1), r = Noise(64, 2);
    const std::vector<float> l0 = l, r0 = r;
    EXPECT_EQ(ch->Process(l.data(), r.data(), 64), 0.0f);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
}

// Mix 0 is dry gain 1 and wet 0 whatever the other settings.
TEST(FX_Chorus, MixZeroPassesTheInput)
{
    struct Case {
        float timeMs, speed, depth, feedback;
    };
    const Case cases[] = {
        {1.0f, 0.3f, 0.0f, 0.5f},
        {50.0f, 5.0f, 50.0f, 1.0f},
        {99.0f, 30.0f, 100.0f, 0.0f},
    };
    for (const auto& k : cases) {
        auto ch = std::make_unique<FX_Chorus>();
        ch->Set(0.0f, k.timeMs, k.speed, k.depth, k.feedback);
        ch->Resume();
        std::vector<float> l = Noise(3000, 3), r = Noise(3000, 4);
        const std::vector<float> l0 = l, r0 = r;
        float energy = 0.0f;
        for (int i = 0; i < 3000; ++i)
            energy = energy + r0[i] * r0[i] + l0[i] * l0[i];
        EXPECT_EQ(ch->Process(l.data(), r.data(), 3000), energy) << k.timeMs;
        EXPECT_EQ(l, l0) << k.timeMs;
        EXPECT_EQ(r, r0) << k.timeMs;
    }
}

TEST(FX_Chorus, FeedbackParameterMapping)
{
    struct Case {
        float parameter, gain;
    };
    const Case cases[] = {{0.5f, 0.0f}, {1.0f, 0.94f}, {0.0f, -0.94f}, {0.75f, 0.47f}};
    for (const auto& k : cases) {
        auto ch = std::make_unique<FX_Chorus>();
        ch->Set(0.5f, 10.0f, 1.0f, 20.0f, k.parameter);
        if (k.gain == 0.0f)
            EXPECT_EQ(ch->feedback, 0.0f);
        else
            EXPECT_FLOAT_EQ(ch->feedback, k.gain);
        ch->Resume();
        std::vector<float> l = Noise(2000, 5), r = Noise(2000, 6);
        ch->Process(l.data(), r.data(), 2000);
        // Without feedback its memory is never written.
        EXPECT_EQ(ch->feedbackLeft == 0.0f && ch->feedbackRight == 0.0f, k.gain == 0.0f) << k.parameter;
    }
}

// With depth 0 the left tap sits at the base delay and the right one a sample
// later, at every rate: the rings hold the longest time.
TEST(FX_Chorus, DepthZeroTapPositions)
{
    struct Case {
        float rate, timeMs;
        int leftAt;  // expected position of the echo of an impulse at 0
    };
    const Case cases[] = {
        {44100.0f, 1.0f, 44},
        {44100.0f, 10.0f, 441},
        {48000.0f, 99.0f, 4752},
        {192000.0f, 99.0f, 19008},
        {384000.0f, 99.0f, 38016},
    };
    for (const auto& k : cases) {
        RateScope rate(k.rate);
        auto ch = std::make_unique<FX_Chorus>();
        ch->Set(1.0f, k.timeMs, 1.0f, 0.0f, 0.5f);
        ch->Resume();
        const int n = k.leftAt + 16;
        std::vector<float> l(n, 0.0f), r(n, 0.0f);
        l[0] = r[0] = 1.0f;
        ch->Process(l.data(), r.data(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(l[i] > 0.5f, i == k.leftAt) << k.rate << " " << k.timeMs << " left " << i;
            EXPECT_EQ(r[i] > 0.5f, i == k.leftAt + 1) << k.rate << " " << k.timeMs << " right " << i;
        }
        EXPECT_EQ(l[k.leftAt], 1.0f);
        EXPECT_EQ(r[k.leftAt + 1], 1.0f);
    }
}

TEST(FX_Chorus, BaseDelayGlidesOneSamplePerSampleAndResumeJumps)
{
    auto ch = std::make_unique<FX_Chorus>();
    std::vector<float> l(1000, 0.0f), r(1000, 0.0f);
    ch->Set(0.5f, 10.0f, 1.0f, 5.0f, 0.5f);  // 441 samples
    ch->Resume();
    EXPECT_EQ(ch->delayOffset, 441);
    ch->Set(0.5f, 20.0f, 1.0f, 5.0f, 0.5f);  // 882 samples
    EXPECT_EQ(ch->delaySamples, 882);
    ch->Process(l.data(), r.data(), 30);
    EXPECT_EQ(ch->delayOffset, 471);
    ch->Process(l.data(), r.data(), 1000);
    EXPECT_EQ(ch->delayOffset, 882);
    ch->Set(0.5f, 10.0f, 1.0f, 5.0f, 0.5f);
    ch->Process(l.data(), r.data(), 10);
    EXPECT_EQ(ch->delayOffset, 872);
    ch->Resume();
    EXPECT_EQ(ch->delayOffset, 441);
}

// The sweep runs at 1.25 x speed Hz.
TEST(FX_Chorus, SweepRate)
{
    const float rate = 44100.0f;
    const int n = 100000;
    for (float speed : {0.3f, 1.0f, 7.5f, 30.0f}) {
        auto ch = std::make_unique<FX_Chorus>();
        ch->Set(0.5f, 10.0f, speed, 20.0f, 0.5f);
        const double omega = 2.0 * std::numbers::pi * 1.25 * speed / rate;
        EXPECT_NEAR(ch->omega, omega, omega * 1e-6) << speed;
        std::vector<float> l(n, 0.0f), r(n, 0.0f);
        ch->Process(l.data(), r.data(), n);
        EXPECT_NEAR(ch->oscY1, std::sin(n * omega), 1e-3) << speed;
    }
}

// The phase a later Set restarts the sweep from stays as precise after a day
// of playing as at the start: a sum that grew without bound would lose the
// step's low bits at every sample (1.3e-5 rad in 10 s from a day's 1e6 rad).
TEST(FX_Chorus, SweepPhaseKeepsItsPrecisionForDays)
{
    auto ch = std::make_unique<FX_Chorus>();
    ch->Set(0.5f, 10.0f, 7.5f, 20.0f, 0.5f);
    std::vector<float> l(512, 0.0f), r(512, 0.0f);
    ch->phase = 1.0e6;  // where a day of playing takes the sum
    ch->Process(l.data(), r.data(), 512);
    const long double start = ch->phase;
    const int blocks = 860;  // 10 s at 44.1 kHz
    for (int b = 0; b < blocks; ++b)
        ch->Process(l.data(), r.data(), 512);
    // Set's turn: 2 pi as single precision holds it.
    const long double cycle = 6.2831854820251465L;
    const long double exact = start + static_cast<long double>(ch->omega) * (blocks * 512);
    EXPECT_LT(ch->phase, 6.2831854820251465);
    EXPECT_NEAR(static_cast<double>(std::remainder(ch->phase - exact, cycle)), 0.0, 1e-9);
}

// The write position runs down for as long as the chorus plays; crossing the
// signed and unsigned 32-bit boundaries must not change the sound.
TEST(FX_Chorus, WritePositionWrapsSafely)
{
    auto run = [](uint32_t start) {
        auto ch = std::make_unique<FX_Chorus>();
        ch->Set(0.6f, 5.0f, 3.0f, 40.0f, 0.8f);
        ch->Resume();
        ch->writePos = start;
        std::vector<float> l = Noise(4096, 7), r = Noise(4096, 8);
        for (int b = 0; b < 4096; b += 512)
            ch->Process(l.data() + b, r.data() + b, 512);
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    const std::vector<float> reference = run(0);
    for (uint32_t start : {0x80000000u + 1000u, 1000u})  // crosses INT32_MIN, then zero
        EXPECT_EQ(run(start), reference) << start;
}

// Process works a batch of samples as vectors where the taps reach back past
// the batch, and one sample at a time elsewhere; either way it must give
// what ProcessPlain gives, bit for bit: output, energy, rings and state.
TEST(FX_Chorus, BatchesMatchThePlainLoop)
{
    struct Setting {
        float mix, timeMs, speed, depth, feedback;
    };
    struct Case {
        const char* name;
        float rate;
        Setting first, second;  // second is set halfway through, without a Resume
        float ringRate = 0.0f;  // the rate the rings are made for, if not the rate
    };
    const Case cases[] = {
        // Long delays: batches all the way, the taps sweeping fast or slowly.
        {"feedback", 44100.0f, {0.5f, 11.8f, 2.16f, 30.0f, 0.3f}, {0.5f, 11.8f, 2.16f, 30.0f, 0.3f}},
        {"no feedback", 44100.0f, {0.7f, 50.0f, 30.0f, 100.0f, 0.5f}, {0.7f, 50.0f, 30.0f, 100.0f, 0.5f}},
        {"negative feedback", 48000.0f, {0.4f, 3.0f, 7.5f, 12.5f, 0.0f}, {0.4f, 3.0f, 7.5f, 12.5f, 0.0f}},
        // The base delay glides over hundreds of samples, longer then shorter.
        {"delay grows", 44100.0f, {0.5f, 5.0f, 1.0f, 20.0f, 0.8f}, {0.5f, 20.0f, 1.0f, 20.0f, 0.8f}},
        {"delay shrinks", 44100.0f, {0.5f, 20.0f, 3.0f, 20.0f, 0.5f}, {0.5f, 2.0f, 3.0f, 20.0f, 0.2f}},
        // Depth (and with it the spread of the taps) changes, fractional depths
        // let the right tap land a sample ahead of the base delay.
        {"depth changes", 44100.0f, {0.6f, 8.0f, 4.0f, 2.5f, 0.9f}, {0.6f, 8.0f, 9.0f, 60.7f, 0.1f}},
        // Taps closer than a batch: one sample at a time throughout, or from
        // the glide's end on.
        {"short delay", 8000.0f, {0.5f, 0.25f, 2.0f, 1.5f, 0.7f}, {0.5f, 0.25f, 2.0f, 1.5f, 0.7f}},
        {"into a short delay", 8000.0f, {0.5f, 10.0f, 5.0f, 3.0f, 0.7f}, {0.5f, 0.5f, 5.0f, 3.0f, 0.7f}},
        // Rings made for 44.1 kHz at 192 kHz: the delays are held to the
        // rings, and the taps pass over the oldest samples they hold.
        {"held to the ring", 192000.0f, {0.5f, 90.0f, 6.0f, 40.0f, 0.6f}, {0.5f, 85.2f, 6.0f, 15.0f, 0.6f}, 44100.0f},
        {"a ring behind", 192000.0f, {0.5f, 85.328125f, 1.0f, 0.0f, 0.7f}, {0.5f, 85.328125f, 3.0f, 0.6f, 0.5f},
         44100.0f},
        // Rings longer than the usual length, whose batches take the length
        // from the settings: of the rate, and held at their end.
        {"rings of 192 kHz", 192000.0f, {0.5f, 90.0f, 6.0f, 40.0f, 0.6f}, {0.5f, 85.2f, 6.0f, 15.0f, 0.6f}},
        {"held to rings of 96 kHz", 192000.0f, {0.5f, 90.0f, 6.0f, 40.0f, 0.6f}, {0.5f, 85.2f, 3.0f, 0.6f, 0.5f},
         96000.0f},
    };
    // Block lengths that are not all a multiple of the batch.
    const int blocks[] = {512, 100, 7, 1, 333, 64, 8, 1024, 13, 512};

    struct Result {
        std::vector<float> out;
        std::vector<float> energy;
        std::unique_ptr<FX_Chorus> chorus;
    };
    const auto run = [&](const Case& k, uint32_t start, bool plain, bool wide) {
        RateScope rate(k.rate);
        Result r{{}, {}, std::make_unique<FX_Chorus>()};
        FX_Chorus& ch = *r.chorus;
        if (k.ringRate > 0.0f) {
            FX_Chorus::Rings rings = FX_Chorus::MakeRings(k.ringRate);
            ch.SwapRings(rings);
        }
        ch.wideBatches = wide;
        const Setting& a = k.first;
        ch.Set(a.mix, a.timeMs, a.speed, a.depth, a.feedback);
        ch.Resume();
        ch.writePos = start;
        uint32_t seed = 11;
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                const Setting& b = k.second;
                ch.Set(b.mix, b.timeMs, b.speed, b.depth, b.feedback);
            }
            for (int n : blocks) {
                std::vector<float> l = Noise(n, seed++), rr = Noise(n, seed++);
                float* pl = l.data();
                float* pr = rr.data();
                r.energy.push_back(plain ? ch.ProcessPlain(pl, pr, n) : ch.Process(pl, pr, n));
                r.out.insert(r.out.end(), l.begin(), l.end());
                r.out.insert(r.out.end(), rr.begin(), rr.end());
            }
        }
        return r;
    };
    const auto bits = [](const std::vector<float>& v) {
        std::vector<uint32_t> b(v.size());
        for (size_t i = 0; i < v.size(); ++i)
            b[i] = std::bit_cast<uint32_t>(v[i]);
        return b;
    };

    std::vector<bool> widths = {false};
    if (ProcessorHasAVX2())
        widths.push_back(true);
    // Every start of the writes against the batches: a batch's writes, or a
    // run of its taps, then meets the end of the ring in each possible place.
    for (const auto& k : cases) {
        for (uint32_t start = 0; start < FX_Chorus::kBatch; ++start) {
            const Result plain = run(k, start, true, false);
            for (bool wide : widths) {
                const Result fast = run(k, start, false, wide);
                const FX_Chorus& p = *plain.chorus;
                const FX_Chorus& f = *fast.chorus;
                const std::string at =
                    std::string(k.name) + (wide ? " (wide), start " : ", start ") + std::to_string(start);
                EXPECT_EQ(bits(fast.out), bits(plain.out)) << at;
                EXPECT_EQ(bits(fast.energy), bits(plain.energy)) << at;
                const size_t ring = sizeof(float) * (p.ringMask + 1);
                ASSERT_EQ(f.ringMask, p.ringMask) << at;
                EXPECT_EQ(std::memcmp(f.ringLeft, p.ringLeft, ring), 0) << at;
                EXPECT_EQ(std::memcmp(f.ringRight, p.ringRight, ring), 0) << at;
                EXPECT_EQ(f.writePos, p.writePos) << at;
                EXPECT_EQ(f.delayOffset, p.delayOffset) << at;
                EXPECT_EQ(f.modLeft, p.modLeft) << at;
                EXPECT_EQ(f.modRight, p.modRight) << at;
                EXPECT_EQ(std::bit_cast<uint32_t>(f.modFrac), std::bit_cast<uint32_t>(p.modFrac)) << at;
                EXPECT_EQ(std::bit_cast<uint32_t>(f.feedbackLeft), std::bit_cast<uint32_t>(p.feedbackLeft)) << at;
                EXPECT_EQ(std::bit_cast<uint32_t>(f.feedbackRight), std::bit_cast<uint32_t>(p.feedbackRight)) << at;
                EXPECT_EQ(std::bit_cast<uint64_t>(f.oscY1), std::bit_cast<uint64_t>(p.oscY1)) << at;
                EXPECT_EQ(std::bit_cast<uint64_t>(f.oscY2), std::bit_cast<uint64_t>(p.oscY2)) << at;
                EXPECT_EQ(std::bit_cast<uint64_t>(f.phase), std::bit_cast<uint64_t>(p.phase)) << at;
            }
        }
    }
}

}  // namespace
