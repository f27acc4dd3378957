#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/FX_Reverb.h"
#include "engine/Processor.h"
#include "model/Globals.h"

namespace {

struct Settings {
    float rate = 44100.0f;
    float time = 0.5f, dry = 1.0f, wet = 0.5f;
    float lowPass = 0.8f, highPass = 0.1f;
    float size = 0.5f;
    float ringRate = 0.0f;  // the rate the rings are made for, if not the rate
};

// Set up the way the engine does: rings for the rate (and the size), rate and
// fixed network, then the program's reverb parameters, then the restart of a
// program change.
std::unique_ptr<FX_Reverb> MakeReverb(const Settings& s)
{
    auto r = std::make_unique<FX_Reverb>();
    FX_Reverb::Rings rings = FX_Reverb::MakeRings(s.ringRate > 0.0f ? s.ringRate : s.rate, s.size);
    r->SwapRings(rings);
    r->SampleRate(s.rate);
    r->SetDelayLines(s.size);
    r->SetModulation(0.55f);
    r->SetModulationGain(0.5f);
    r->SetLenDryWet(s.time, s.dry, s.wet);
    r->SetEQ(s.lowPass, s.highPass);
    r->Resume();
    return r;
}

std::vector<float> Noise(int n, uint32_t seed)
{
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

// Renders left and right input in blocks of 512 and returns the output,
// left then right.
std::vector<float> Render(FX_Reverb& r, std::vector<float> l, std::vector<float> rt)
{
    const int n = static_cast<int>(l.size());
    for (int b = 0; b < n; b += 512) {
        float* io[2] = {l.data() + b, rt.data() + b};
        r.Process(io, io, std::min(512, n - b));
    }
    l.insert(l.end(), rt.begin(), rt.end());
    return l;
}

double LoopGainPerUnit(float time)  // b, the gain per 0.10884354 s
{
    return 0.6370253 * std::atan(40.0 * (0.5 * std::pow(time, 1.5) + 0.002));
}

TEST(FX_Reverb, ZeroFramesWriteNothing)
{
    auto r = MakeReverb({});
    float l[4] = {1, 2, 3, 4}, rt[4] = {5, 6, 7, 8};
    float* in[2] = {l, rt};
    float ol[4] = {9, 9, 9, 9}, orr[4] = {9, 9, 9, 9};
    float* out[2] = {ol, orr};
    EXPECT_EQ(r->Process(in, out, 0), 0.0f);
    EXPECT_EQ(r->Process(in, out, -5), 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ol[i] == 9.0f && orr[i] == 9.0f);
}

TEST(FX_Reverb, WetZeroIsTheInputTimesDryCubed)
{
    for (float dry : {0.0f, 0.3f, 0.8f, 1.0f}) {
        Settings s;
        s.wet = 0.0f;
        s.dry = dry;
        s.time = 1.0f;
        auto r = MakeReverb(s);
        std::vector<float> l = Noise(5000, 1), rt = Noise(5000, 2);
        std::vector<float> ol(5000), orr(5000);
        float* in[2] = {l.data(), rt.data()};
        float* out[2] = {ol.data(), orr.data()};
        r->Process(in, out, 5000);
        const float g = dry * dry * dry;
        for (int i = 0; i < 5000; ++i) {
            ASSERT_EQ(ol[i], l[i] * g) << dry << " " << i;
            ASSERT_EQ(orr[i], rt[i] * g) << dry << " " << i;
        }
    }
}

TEST(FX_Reverb, InstancesSetUpAlikeSoundAlike)
{
    for (float rate : {44100.0f, 96000.0f}) {
        Settings s;
        s.rate = rate;
        s.time = 0.8f;
        auto a = MakeReverb(s);
        auto b = MakeReverb(s);
        const std::vector<float> l = Noise(20000, 3), rt = Noise(20000, 4);
        EXPECT_EQ(Render(*a, l, rt), Render(*b, l, rt)) << rate;
    }
}

// The line lengths spread from the size term down by 8^(-7/8), plus up to
// 35 ms of jitter; at the engine's size 0.5 every line is under 91 ms.
TEST(FX_Reverb, NetworkLayout)
{
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
        Settings s;
        s.rate = rate;
        auto r = MakeReverb(s);
        for (const ReverbLine& line : r->lines) {
            EXPECT_GT(line.length, 0.001f * rate * 0.16f * 56.0f) << rate;  // the smallest size term alone
            EXPECT_LT(line.length, 0.091f * rate) << rate;
            EXPECT_EQ(line.readPos - line.writePos, static_cast<uint32_t>(line.length));
        }
        // The generator is re-seeded: the same size and rate give the same lengths.
        float lengths[FX_Reverb::kLineCount];
        for (int i = 0; i < FX_Reverb::kLineCount; ++i)
            lengths[i] = r->lines[i].length;
        r->UpdateDelayLines();
        for (int i = 0; i < FX_Reverb::kLineCount; ++i)
            EXPECT_EQ(r->lines[i].length, lengths[i]);
        EXPECT_NEAR(r->rng, 19.7181846130797, 1e-12);
        for (int c = 0; c < 2; ++c) {
            int seen = 0;
            for (int k = 0; k < 8; ++k)
                seen |= 1 << r->lineOrder[c][k];
            EXPECT_EQ(seen, 0xFF) << "channel " << c;
        }
    }
}

// Each line's gain (times sqrt 8) is b raised to its length in units of
// 0.10884354 s; b runs from 0.0508 at time 0 to 0.9689 at time 1.
TEST(FX_Reverb, LineGainsFollowTheTime)
{
    struct Case {
        float time;
        double b;
    };
    const Case cases[] = {{0.0f, 0.0508}, {0.5f, LoopGainPerUnit(0.5f)}, {1.0f, 0.9689}};
    for (const auto& k : cases) {
        Settings s;
        s.time = k.time;
        auto r = MakeReverb(s);
        for (const ReverbLine& line : r->lines) {
            const double units = line.length / (0.10884354 * s.rate);
            EXPECT_NEAR(std::pow(line.gain * std::sqrt(8.0), 1.0 / units), k.b, 1e-3) << k.time;
        }
    }
}

// After Resume the network is empty: the wet output of an impulse starts
// only once the shortest line has delivered it.
TEST(FX_Reverb, WetOutputStartsAfterTheShortestLine)
{
    Settings s;
    s.dry = 0.0f;
    s.wet = 1.0f;
    s.lowPass = 1.0f;
    s.highPass = 0.0f;
    auto r = MakeReverb(s);
    float shortest = 1e9f;
    for (const ReverbLine& line : r->lines)
        shortest = std::min(shortest, line.length);
    const int n = static_cast<int>(shortest) + 200;
    std::vector<float> l(n, 0.0f), rt(n, 0.0f);
    l[0] = rt[0] = 1.0f;
    const std::vector<float> out = Render(*r, l, rt);
    float early = 0.0f, late = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float a = std::max(std::fabs(out[i]), std::fabs(out[n + i]));
        if (i < shortest)
            early = std::max(early, a);
        else
            late = std::max(late, a);
    }
    EXPECT_LT(early, 1e-15f);
    EXPECT_GT(late, 1e-3f);
}

// An impulse falls by 60 dB in about 0.10884354 s * ln(1e-3) / ln(b), at the
// usual rate and at the highest a host offers.
TEST(FX_Reverb, ImpulseDecaysBelowMinus60dB)
{
    for (const auto& [rate, time] : {std::pair{44100.0f, 0.0f}, std::pair{44100.0f, 0.5f}, std::pair{44100.0f, 1.0f},
                                     std::pair{384000.0f, 0.5f}, std::pair{384000.0f, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz, time " << time);
        Settings s;
        s.rate = rate;
        s.time = time;
        s.dry = 0.0f;
        s.wet = 1.0f;
        s.lowPass = 1.0f;
        s.highPass = 0.0f;
        auto r = MakeReverb(s);
        const double expected = 0.10884354 * std::log(1e-3) / std::log(LoopGainPerUnit(time));
        const int window = static_cast<int>(rate) / 10;  // 0.1 s
        std::vector<float> l(window), rt(window);
        float* io[2] = {l.data(), rt.data()};
        double peak = 0.0, lastLoud = 0.0;
        const int windows = static_cast<int>(expected * 1.5 / 0.1) + 10;
        for (int w = 0; w < windows; ++w) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(rt.begin(), rt.end(), 0.0f);
            if (w == 0)
                l[0] = rt[0] = 1.0f;
            const double e = r->Process(io, io, window);
            ASSERT_TRUE(std::isfinite(e));
            peak = std::max(peak, e);
            if (e > peak * 1e-6)
                lastLoud = (w + 1) * 0.1;
        }
        EXPECT_NEAR(lastLoud, expected, 0.15 * expected + 0.1);
    }
}

TEST(FX_Reverb, ModulationDepthWaitsForResume)
{
    Settings s;
    auto a = MakeReverb(s);
    auto b = MakeReverb(s);
    EXPECT_FLOAT_EQ(b->modDepth, 27.5f);
    b->SetModulationGain(1.0f);
    EXPECT_FLOAT_EQ(b->modDepth, 27.5f);
    const std::vector<float> l = Noise(8000, 5), rt = Noise(8000, 6);
    EXPECT_EQ(Render(*a, l, rt), Render(*b, l, rt));
    b->Resume();
    EXPECT_FLOAT_EQ(b->modDepth, 110.0f);
}

// A reverb configured before it is given a rate works at the process rate.
TEST(FX_Reverb, SetUpBeforeSampleRate)
{
    for (float global : {44100.0f, 48000.0f}) {
        SetGlobalSampleRate(global);
        auto r = std::make_unique<FX_Reverb>();
        SetGlobalSampleRate(44100.0f);
        EXPECT_EQ(r->sampleRate, global);
        r->SetDelayLines(0.5f);
        r->SetModulation(0.55f);
        r->SetLenDryWet(0.7f, 1.0f, 1.0f);
        r->SetEQ(0.0f, 0.0f);
        for (const ReverbLine& line : r->lines) {
            EXPECT_TRUE(std::isfinite(line.gain) && line.gain > 0.0f) << global;
            EXPECT_TRUE(std::isfinite(line.oscCoef)) << global;
        }
        EXPECT_TRUE(std::isfinite(r->lpPole) && std::isfinite(r->hpPole));
        std::vector<float> l = Noise(4000, 7), rt = Noise(4000, 8);
        for (float x : Render(*r, l, rt))
            ASSERT_TRUE(std::isfinite(x));
    }
}

// The line positions run down for as long as the reverb plays; crossing the
// signed and unsigned 32-bit boundaries must not change the sound.
TEST(FX_Reverb, PositionsWrapSafely)
{
    const Settings s;
    const std::vector<float> l = Noise(6000, 9), rt = Noise(6000, 10);
    auto reference = MakeReverb(s);
    const std::vector<float> expected = Render(*reference, l, rt);
    for (uint32_t start : {0x80000000u + 2000u, 2000u}) {
        auto r = MakeReverb(s);
        for (ReverbLine& line : r->lines) {
            line.writePos = start;
            line.readPos = start + static_cast<uint32_t>(line.length);
        }
        EXPECT_EQ(Render(*r, l, rt), expected) << start;
    }
}

// The rings are made for the rate: every line is as long in time as at
// 44.1 kHz (to within the whole samples it is cut to), up to the highest rate
// a host offers, also at the largest size, and its taps stay within its ring.
TEST(FX_Reverb, LinesAreTheSameTimeAtEveryRate)
{
    for (float size : {0.5f, 1.0f}) {
        Settings usual;
        usual.size = size;
        const auto reference = MakeReverb(usual);
        for (float rate : {8000.0f, 22050.0f, 96000.0f, 192000.0f, 384000.0f}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, size " << size);
            Settings s;
            s.rate = rate;
            s.size = size;
            auto r = MakeReverb(s);
            for (int k = 0; k < FX_Reverb::kLineCount; ++k) {
                const double seconds = r->lines[k].length / rate;
                EXPECT_NEAR(seconds, reference->lines[k].length / 44100.0, 1.0 / rate + 1.0 / 44100.0) << k;
                EXPECT_LE(r->lines[k].length + 2.0f * r->modDepth + 2.0f, static_cast<float>(r->ringMask + 1)) << k;
            }
            std::vector<float> l = Noise(40000, 11), rt = Noise(40000, 12);
            for (float x : Render(*r, l, rt))
                ASSERT_TRUE(std::isfinite(x));
        }
    }
}

TEST(FX_Reverb, NextPrime)
{
    struct Case {
        int x, result;
    };
    // Divisors are tried up to int(sqrt(x)) of the argument.
    const Case cases[] = {{-7, -7}, {0, 0}, {3, 3}, {4, 5}, {9, 11}, {25, 29}, {97, 97}, {100, 101}, {1000, 1009}};
    for (const auto& k : cases)
        EXPECT_EQ(FX_Reverb::NextPrime(k.x), k.result) << k.x;
}

}  // namespace

namespace {

// Resume empties the network whatever it held: after sound, after an
// earlier Resume with nothing rendered since, and after a zero-frame call.
TEST(FX_Reverb, ResumeAlwaysEmptiesTheNetwork)
{
    auto r = MakeReverb(Settings{});
    const auto empty = [&r] {
        for (const ReverbLine& line : r->lines)
            for (uint32_t i = 0; i <= r->ringMask; ++i)
                if (line.samples[i] != 0.0f)
                    return false;
        return true;
    };
    struct Case {
        const char* name;
        int renderedFrames;
        int resumes;
    };
    for (const Case c : {Case{"after sound", 6000, 1}, Case{"twice after sound", 6000, 2},
                         Case{"after nothing", 0, 1}, Case{"after sound then zero frames", 6000, -1}}) {
        SCOPED_TRACE(c.name);
        Render(*r, Noise(c.renderedFrames, 9), Noise(c.renderedFrames, 10));
        if (c.resumes < 0) {
            r->Resume();
            float x = 0.0f;
            float* io[2] = {&x, &x};
            r->Process(io, io, 0);
        }
        for (int i = 0; i < std::abs(c.resumes); ++i)
            r->Resume();
        EXPECT_TRUE(empty());
    }
}

}  // namespace

namespace {

// Process reproduces ProcessPlain bit for bit: every output sample, the
// returned energy, and the state left behind, over long runs (the
// oscillators drift through many periods) at rates where lines are short,
// and where they are long; with its batches four samples a vector and, where
// the processor has AVX2, eight. The smallest network has a line too short
// for the longest batches; at 204.2 and 204.5 kHz on rings made for 44.1 kHz
// the lines are held to their rings, and the taps reach the oldest samples
// the rings hold; the shortest decay lets the wet filters fall to where
// their tiny offset counts; fast, deep modulation moves the taps' offsets
// inside the batches.
class ReverbBatches : public ::testing::TestWithParam<bool> {};

TEST_P(ReverbBatches, ProcessEqualsThePlainLoopExactly)
{
    const bool wide = GetParam();
    if (wide && !ProcessorHasAVX2())
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Case {
        float rate, time, speed, modGain;
        int block, seconds;
        float size = 0.5f;
        float ringRate = 0.0f;
    };
    for (const Case c : {Case{44100.0f, 0.7f, 0.55f, 0.5f, 512, 10}, Case{48000.0f, 1.0f, 1.0f, 1.0f, 100, 4},
                         Case{384000.0f, 0.3f, 0.2f, 0.7f, 4096, 2}, Case{8000.0f, 0.0f, 0.0f, 0.0f, 1, 3},
                         Case{44100.0f, 0.5f, 0.8f, 0.9f, 44, 3}, Case{44100.0f, 0.6f, 0.4f, 0.6f, 512, 3, 0.0f},
                         Case{44100.0f, 0.0f, 0.3f, 0.5f, 256, 8, 0.2f}, Case{96000.0f, 0.5f, 1.0f, 1.0f, 1000, 2, 1.0f},
                         Case{204200.0f, 0.8f, 0.5f, 0.5f, 512, 1, 0.5f, 44100.0f},
                         Case{204500.0f, 0.8f, 0.5f, 0.5f, 512, 1, 0.5f, 44100.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, block " << c.block << ", size " << c.size);
        Settings s;
        s.rate = c.rate;
        s.time = c.time;
        s.size = c.size;
        s.ringRate = c.ringRate;
        const auto make = [&] {
            auto r = MakeReverb(s);
            r->SetModulation(c.speed);
            r->SetModulationGain(c.modGain);
            r->Resume();
            return r;
        };
        auto fast = make();
        fast->wideBatches = wide;
        auto plain = make();
        const int n = static_cast<int>(c.rate) * c.seconds;
        std::vector<float> l = Noise(n, 11), rt = Noise(n, 12);
        // Quiet stretches and a loud one: the tails and the full range.
        for (int i = n / 4; i < n / 2; ++i)
            l[i] = rt[i] = 0.0f;
        for (int i = n / 2; i < n / 2 + n / 16; ++i)
            l[i] *= 30.0f;
        std::vector<float> fl = l, fr = rt, pl = l, pr = rt;
        int mismatches = 0;
        for (int b = 0; b < n; b += c.block) {
            const int m = std::min(c.block, n - b);
            float* fio[2] = {fl.data() + b, fr.data() + b};
            float* pio[2] = {pl.data() + b, pr.data() + b};
            const float fe = fast->Process(fio, fio, m);
            const float pe = plain->ProcessPlain(pio, pio, m);
            mismatches += fe != pe;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(fl, pl);
        EXPECT_EQ(fr, pr);
        for (int k = 0; k < FX_Reverb::kLineCount; ++k) {
            EXPECT_EQ(fast->lines[k].writePos, plain->lines[k].writePos) << k;
            EXPECT_EQ(fast->lines[k].oscY1, plain->lines[k].oscY1) << k;
            EXPECT_EQ(fast->lines[k].oscY2, plain->lines[k].oscY2) << k;
            EXPECT_EQ(fast->lines[k].modOffset, plain->lines[k].modOffset) << k;
            EXPECT_EQ(fast->lines[k].modFrac, plain->lines[k].modFrac) << k;
            EXPECT_EQ(fast->lines[k].modPhase, plain->lines[k].modPhase) << k;
        }
        EXPECT_EQ(fast->lpLeft, plain->lpLeft);
        EXPECT_EQ(fast->hpRight, plain->hpRight);
    }
}

INSTANTIATE_TEST_SUITE_P(FX_Reverb, ReverbBatches, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "EightSamplesAVector" : "FourSamplesAVector");
                         });

}  // namespace
