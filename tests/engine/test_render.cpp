#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <limits>
#include <vector>

#include "EngineHarness.h"

namespace {

class Render : public ::testing::Test {
protected:
    test::Harness h{44100.0f, 1};

    // Instrument 0's bus carries `bus`; the others are silent.
    std::vector<float> Buses(const std::vector<float>& bus)
    {
        std::vector<float> b(bus.size() * 4, 0.0f);
        for (size_t i = 0; i < bus.size(); ++i)
            b[4 * i] = bus[i];
        return b;
    }
    // Renders the bus through everything after the voices, in blocks of 512.
    std::vector<float> Left(const std::vector<float>& bus)
    {
        std::vector<float> buses = Buses(bus), out(bus.size()), right(bus.size());
        for (size_t done = 0; done < bus.size(); done += 512) {
            const int n = static_cast<int>(std::min<size_t>(512, bus.size() - done));
            h->RenderBuses(&buses[4 * done], &out[done], &right[done], n);
        }
        return out;
    }
    // Output gain 1 and hard-left pan, so the left output is the bus itself
    // through the output stage.
    void Direct()
    {
        Program& p = h.program();
        p.outputGain = 1.0f;
        Instrument& i = p.insts[0];
        i.panCurrent = i.panTarget = 0.0f;
        i.panGainLeft = 1.0f;
        i.panGainRight = 0.0f;
    }
};

float Soft(float x)
{
    return 1.5f * x - 0.5f * x * x * x;
}

TEST_F(Render, DelayTimeRule)
{
    struct Case {
        float time;
        int sync;
        float samples;
    };
    const Case cases[] = {
        {0.0f, 0, 176400.0f},  // 4 s free
        {1.0f, 1, 198450.0f},  // nine beats at 120 bpm
        {0.5f, 1, 22050.0f},   // one beat
        {0.0f, 1, 22050.0f / 9.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(h->GetDelayTime(c.time, c.sync), c.samples) << c.time << " " << c.sync;
}

// The lines hold the longest delay up to the highest rate a host offers;
// above it a delay is held to its line.
TEST_F(Render, DelayLengthStaysInsideTheLine)
{
    struct Case {
        float rate;
        int32_t length;
    };
    const Case cases[] = {
        {384000.0f, 1728000},  // nine beats, as asked
        {500000.0f, 1728000},  // held to the line made for 384 kHz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        h->SelectProgram(0, c.rate);
        h->setParameter(42, 1.0f);
        h->setParameter(45, 1.0f);
        EXPECT_EQ(h->delayLength[0], c.length);
        EXPECT_EQ(h->delayLineLength, 1728001);
        h->delayPos[0] = h->delayLineLength + 500;  // a stale position from outside
        std::vector<float> bus(2048, 0.25f);
        h->setParameter(44, 1.0f);
        Left(bus);
        EXPECT_LE(h->delayPos[0], h->delayLength[0]);
    }
    h->SelectProgram(0, 44100.0f);
}

TEST_F(Render, DelayImpulseReturns)
{
    Direct();
    h->setParameter(44, 0.5f);   // delay gain
    h->setParameter(46, 0.25f);  // feedback
    h->setParameter(45, 1.0f);   // free time, shortest: 60 / 271 s
    const int L = h->delayLength[0];
    ASSERT_EQ(L, static_cast<int>(60.0f / 271.0f * 44100.0f));
    std::vector<float> bus(3 * (L + 1), 0.0f);
    bus[0] = 0.25f;
    const std::vector<float> out = Left(bus);
    EXPECT_FLOAT_EQ(out[0], Soft(0.25f));
    EXPECT_NEAR(out[L + 1], Soft(0.25f * 0.5f * 0.25f), 1e-6f);
    EXPECT_NEAR(out[2 * (L + 1)], Soft(0.25f * 0.5f * 0.25f * 0.25f), 1e-6f);
    EXPECT_NEAR(out[L], 0.0f, 1e-6f);
    EXPECT_NEAR(out[L + 2], 0.0f, 1e-6f);
}

TEST_F(Render, DelayFeedbackIsTheParameterItself)
{
    // Feedback 1: an impulse comes back at the same level on every pass.
    Direct();
    h->setParameter(44, 0.5f);
    h->setParameter(46, 1.0f);
    h->setParameter(45, 1.0f);
    const int L = h->delayLength[0];
    std::vector<float> bus(4 * (L + 1), 0.0f);
    bus[0] = 0.25f;
    const std::vector<float> out = Left(bus);
    for (int pass = 1; pass <= 3; ++pass)
        EXPECT_NEAR(out[pass * (L + 1)], Soft(0.25f * 0.5f), 1e-6f) << pass;
}

TEST_F(Render, OutputStage)
{
    struct Case {
        float in;
        float out;
        float peak;
        float clip;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.5f, 0.6875f, 0.5f, 0.0f},
        {2.0f, 1.0f, 2.0f, 1.0f},
        {-3.0f, -1.0f, 3.0f, 1.0f},
        {nan, 0.0f, 0.0f, 0.0f},
        {inf, 0.0f, 0.0f, 0.0f},
    };
    // One frame, and seven: four frames a vector and three alone.
    for (const int frames : {1, 7}) {
        for (const auto& c : cases) {
            Direct();
            h->ResetMetersFollow();
            const std::vector<float> out = Left(std::vector<float>(frames, c.in));
            for (const float y : out)
                EXPECT_EQ(y, c.out) << c.in << ", " << frames << " frames";
            EXPECT_EQ(h->peakLeft, c.peak) << c.in;
            EXPECT_EQ(h->clipFlag, c.clip) << c.in;
            h.program().insts[0].bassState = h.program().insts[0].trebleState = 0.0f;
        }
    }
}

TEST_F(Render, CentrePanGivesEqualGains)
{
    Program& p = h.program();
    p.outputGain = 1.0f;
    ASSERT_EQ(p.insts[0].panCurrent, 0.5f);  // starts at its target after selection
    std::vector<float> buses(4, 0.0f), l(1), r(1);
    buses[0] = 0.4f;
    h->RenderBuses(buses.data(), l.data(), r.data(), 1);
    EXPECT_FLOAT_EQ(l[0], Soft(0.4f * 0.6875f));
    EXPECT_FLOAT_EQ(r[0], Soft(0.4f * 0.6875f));
}

TEST_F(Render, ScopeCaptureSpansBlocks)
{
    h->scopeIndex = 0;
    Left(std::vector<float>(512, 0.1f));
    EXPECT_EQ(h->scopeIndex, 128);
    Left(std::vector<float>(512, 0.1f));
    EXPECT_EQ(h->scopeIndex, kScopeLength);
    Left(std::vector<float>(512, 0.1f));
    EXPECT_EQ(h->scopeIndex, kScopeLength);
}

TEST_F(Render, SilenceCounting)
{
    h->silenceCount = 0;
    h->effectEnergy = 0;
    Left(std::vector<float>(256, 0.0f));
    EXPECT_EQ(h->silenceCount, 20);
    h->silenceCount = 7;  // the editor counts down; a silent block keeps it
    Left(std::vector<float>(256, 0.0f));
    EXPECT_EQ(h->silenceCount, 7);
    Left(std::vector<float>(256, 0.1f));
    EXPECT_EQ(h->silenceCount, 0);
}

TEST_F(Render, EffectTailKeepsEffectsRunning)
{
    h->setParameter(61, 0.5f);  // reverb wet
    h->setParameter(63, 0.5f);
    h->setParameter(62, 1.0f);
    std::vector<float> bus(512, 0.0f);
    bus[0] = 0.8f;
    Left(bus);
    ASSERT_GT(h->effectEnergy, 1e-8f);
    h->silenceCount = 0;
    const std::vector<float> tail = Left(std::vector<float>(512, 0.0f));
    EXPECT_EQ(h->silenceCount, 0);
    EXPECT_GT(test::Peak(tail), 0.0f);
}

TEST_F(Render, LongCallsRenderInChunks)
{
    // More frames than the mix buffer holds in one go.
    h->SetMaxFrames(64);
    ASSERT_EQ(h->ChunkFrames(), 256);
    h->NoteOn(69, 100, 0);
    std::vector<float> l(5000), r(5000);
    float* out[2] = {l.data(), r.data()};
    h->DoProcessReplacing(out, out, 5000);
    EXPECT_TRUE(test::AllFinite(l));
    EXPECT_GT(test::Peak(l, 4000), 0.0f);
    h->SetMaxFrames(1024);
}

// The four-lane instrument mix equals the plain one-instrument-at-a-time
// loop bit for bit: outputs, the energy that decides silence, the EQ and
// delay state, across block lengths that are and are not multiples of four,
// with every instrument's EQ, delay and pan different, and through a pan
// glide (which the plain loop times); with delays, and with none (where the
// pan runs in the EQ loop).
class MixInstruments : public ::testing::TestWithParam<bool> {};

TEST_P(MixInstruments, FourLanesEqualThePlainLoopExactly)
{
    const bool delays = GetParam();
    const auto make = [delays](bool plain) {
        auto h = std::make_unique<test::Harness>(44100.0f, 4);
        (*h)->plainMixLoop = plain;
        Program& p = h->program();
        p.outputGain = 0.7f;
        for (int k = 0; k < kNumInstruments; ++k) {
            Instrument& inst = p.insts[k];
            inst.bassCoef = 0.99f - 0.01f * k;
            inst.bassInputCoef = 1.0f - inst.bassCoef;
            inst.bassGain = 0.5f * k;
            inst.trebleCoef = 0.3f + 0.1f * k;
            inst.trebleInputCoef = 1.0f - inst.trebleCoef;
            inst.trebleGain = 1.5f - 0.5f * k;
            inst.parDelay = k == 2 || !delays ? 0.0f : 0.2f + 0.2f * k;  // instrument 2 has none
            inst.parDelayFeedback = 0.3f + 0.1f * k;
            inst.parDelayTime = 0.9f - 0.1f * k;
            inst.parDelaySync = 0.0f;
            inst.panCurrent = inst.panTarget = -0.6f + 0.4f * k;
            inst.panGainLeft = PanGain(PanFold(inst.panCurrent + 1.0f));
            inst.panGainRight = PanGain(PanFold(inst.panCurrent));
        }
        p.insts[3].parInstOnOff = 0.0f;  // its delay is off with it
        (*h)->UpdateDelayTimes();
        return h;
    };
    auto fast = make(false);
    auto plain = make(true);
    const int blocks[] = {1, 3, 17, 100, 512, 64, 255};
    uint32_t seed = 5;
    int mismatches = 0;
    for (int round = 0; round < 40; ++round) {
        if (round == 20)  // a glide starts on instrument 1
            for (auto* h : {fast.get(), plain.get()})
                h->program().insts[1].panTarget = 0.9f;
        const int n = blocks[round % 7];
        std::vector<float> buses(4 * static_cast<size_t>(n));
        // Loud, silent, and quiet enough to stay under the silence threshold.
        const float level = round % 5 == 4 ? 0.0f : round % 5 == 3 ? 1e-5f : 0.5f;
        for (float& x : buses) {
            seed = seed * 1664525u + 1013904223u;
            x = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * level;
        }
        std::vector<float> fl(n), fr(n), pl(n), pr(n);
        (*fast)->RenderBuses(buses.data(), fl.data(), fr.data(), n);
        (*plain)->RenderBuses(buses.data(), pl.data(), pr.data(), n);
        // The fast loop's energy is the plain loop's up to the silence
        // threshold, past which it stops adding.
        const float fe = (*fast)->outputEnergy, pe = (*plain)->outputEnergy;
        const bool silent = pe <= LumraSorak::kSilentOutputEnergy;
        mismatches += fl != pl || fr != pr || silent != (fe <= LumraSorak::kSilentOutputEnergy) || (silent && fe != pe);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ((*fast)->blockCounter.load(), (*plain)->blockCounter.load());
    for (int k = 0; k < kNumInstruments; ++k) {
        const Instrument& a = fast->program().insts[k];
        const Instrument& b = plain->program().insts[k];
        EXPECT_EQ(a.bassState, b.bassState) << k;
        EXPECT_EQ(a.trebleState, b.trebleState) << k;
        EXPECT_EQ(a.panCurrent, b.panCurrent) << k;
        EXPECT_EQ((*fast)->delayPos[k], (*plain)->delayPos[k]) << k;
        EXPECT_EQ(std::memcmp((*fast)->delayLine[k], (*plain)->delayLine[k], sizeof(float) * static_cast<size_t>((*plain)->delayLineLength)), 0) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Render, MixInstruments, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithDelays" : "WithoutDelays");
                         });

}  // namespace
