#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineHarness.h"

namespace {

struct RateCase {
    float rate;
};

class VoiceAtRate : public ::testing::TestWithParam<float> {};

TEST_P(VoiceAtRate, Note69PlaysA440)
{
    const float rate = GetParam();
    test::Harness h(rate);
    h->NoteOn(69, 100, 0);
    h.Render(static_cast<int>(rate));
    const double hz = test::CrossingRate(h.left, static_cast<size_t>(rate * 0.1f), static_cast<size_t>(rate * 0.8f), rate);
    EXPECT_NEAR(hz, 440.0, 0.5) << rate;
    h->SelectProgram(0, 44100.0f);
}

TEST_P(VoiceAtRate, EnvelopeDurationsDoNotDependOnRate)
{
    const float rate = GetParam();
    test::Harness h(rate);
    // Attack of 1 s (time 1.0 on the cube-root axis), release of 1 s.
    Instrument& inst = h.program().insts[0];
    inst.ampADSR.Set(1, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 2.0f);
    h->NoteOn(60, 127, 0);
    h.Render(static_cast<int>(rate / 2));
    const float half = h->voices[0]->ampEnv->cur;
    EXPECT_NEAR(half, 0.5f * 127 / 128.0f, 0.01f);
    h.Render(static_cast<int>(rate / 2));
    h->NoteOff(60);
    h.Render(static_cast<int>(rate * 0.99f));
    EXPECT_FALSE(h.AllVoicesFree());
    h.Render(static_cast<int>(rate * 0.02f));
    EXPECT_TRUE(h.AllVoicesFree());
    h->SelectProgram(0, 44100.0f);
}

TEST_P(VoiceAtRate, LfoRateDoesNotDependOnRate)
{
    const float rate = GetParam();
    test::Harness h(rate);
    Instrument& inst = h.program().insts[0];
    // LFO 1 as a square on the pitch: speed envelope level 0.5 held.
    inst.lfo[0].speedADSR.Set(0, 16.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.1f);
    inst.lfo[0].gainADSR.Set(0, 16.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.1f);
    h->setParameter(47, 2.0f);  // square
    h->setParameter(38, 1.0f);
    h->setParameter(39, 1.0f);
    h->NoteOn(60, 100, 0);
    // Count LFO half-cycles through the smoothed output's sign over 2 s.
    const float* lfo = &h->voices[0]->lfoState[0].pShaper->smoothed;
    int flips = 0;
    float prev = 0;
    for (int b = 0; b < static_cast<int>(rate * 2) / 64; ++b) {
        h.Render(64, 64);
        if ((*lfo > 0) != (prev > 0) && b > 0)
            ++flips;
        prev = *lfo;
    }
    // 0.5 x 600 = 300 on the rate scale: 300 / 32 = 9.375 Hz.
    EXPECT_NEAR(flips / 2.0 / 2.0, 9.375, 0.6) << rate;
    h.left.clear();
    h->SelectProgram(0, 44100.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, VoiceAtRate, ::testing::Values(44100.0f, 48000.0f, 96000.0f));

// A sine LFO at full speed (18.75 Hz) and a shaper at full speed (4 Hz)
// pass the smoother, whose time constant is 18 ms for the LFO's ticks of
// 16 samples and 36 ms for the shaper's of 32, at every rate: their depth
// is that of a one-pole filter of that time, the same at every rate.
TEST(Voice, FastSineModulationHasTheSameDepthAtEveryRate)
{
    const double tau = -16.0 / (44100.0 * std::log(0.98));
    const auto smoothedDepth = [](double hz, double seconds) {
        const double w = 2.0 * 3.14159265358979 * hz * seconds;
        return 1.0 / std::sqrt(1.0 + w * w);
    };
    for (const float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        test::Harness h(rate);
        Instrument& inst = h.program().insts[0];
        inst.lfo[0].speedADSR.Set(0, 16.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.1f);
        inst.lfo[0].gainADSR.Set(0, 16.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.1f);
        h->setParameter(5, 1.0f);  // shaper A: gain 1, frequency 256
        h->setParameter(6, 1.0f);
        h->NoteOn(60, 100, 0);
        const Voice& v = *h->voices[0];
        h.Render(static_cast<int>(rate / 2), 32);  // past the smoothers' settling
        float lfoPeak = 0, shaperPeak = 0;
        for (int b = 0; b < static_cast<int>(rate) / 32; ++b) {
            h.Render(32, 32);
            lfoPeak = std::max(lfoPeak, std::fabs(v.lfoState[0].pShaper->smoothed));
            shaperPeak = std::max(shaperPeak, std::fabs(v.pShaper[0]->smoothed));
        }
        EXPECT_NEAR(lfoPeak / smoothedDepth(600.0 / 32.0, tau), 1.0, 0.005) << rate;
        EXPECT_NEAR(shaperPeak / smoothedDepth(256.0 / 64.0, 2.0 * tau), 1.0, 0.005) << rate;
        h.left.clear();
        h->SelectProgram(0, 44100.0f);
    }
}

TEST(Voice, FreesItselfAfterRelease)
{
    test::Harness h;
    h->NoteOn(60, 100, 0);
    h.Render(1000);
    h->NoteOff(60);
    h.Render(200);  // release of 2 ms
    EXPECT_TRUE(h.AllVoicesFree());
    // The call that ends the voice returns 0 and the next note starts at the phase.
    EXPECT_EQ(h->voices[0]->pGraph->segment, 0);
}

TEST(Voice, SilentEnvelopeStillEndsAtRelease)
{
    test::Harness h;
    h.program().insts[0].ampADSR.Set(1, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0.1f);
    h->NoteOn(60, 100, 0);
    h.Render(100);
    h->NoteOff(60);
    h.Render(10);
    EXPECT_TRUE(h.AllVoicesFree());
}

TEST(Voice, SilentFilterEnvelopeKeepsTheCutoffModulatedInTheRelease)
{
    // The plain instrument's filter envelope is silent; LFO 1 sweeps the
    // cut-off of a low-pass filter.
    test::Harness h;
    Instrument& inst = h.program().insts[0];
    inst.ampADSR.Set(1, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.5f);  // a long release
    inst.lfo[0].gainADSR.Set(0, 16.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 2.0f);
    inst.lfo[0].speedADSR.Set(0, 16.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 2.0f);
    h->setParameter(22, 1.0f);
    h->setParameter(23, 0.5f);
    h->setParameter(29, 1.0f);
    h->setParameter(30, 1.0f);
    h->NoteOn(60, 100, 0);
    h.Render(4096);
    h->NoteOff(60);
    const Voice& v = *h->voices[0];
    h.Render(512);
    ASSERT_NE(v.age, 0);
    std::vector<float> coefficients;
    for (int b = 0; b < 20; ++b) {
        h.Render(512);
        coefficients.push_back(v.filter.b0);
    }
    ASSERT_NE(v.age, 0);
    EXPECT_NE(*std::min_element(coefficients.begin(), coefficients.end()),
              *std::max_element(coefficients.begin(), coefficients.end()));
}

TEST(Voice, ReleasedVoiceKeepsItsNoteWhenRetuned)
{
    test::Harness h;
    h.program().insts[0].ampADSR.Set(1, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.5f);
    h->NoteOn(69, 100, 0);
    h.Render(512);
    h->NoteOff(69);
    h.Render(512);
    const Voice& v = *h->voices[0];
    ASSERT_NE(v.age, 0);
    ASSERT_EQ(v.note, -1);
    const float released = v.targetInc;
    struct Case {
        int index;
        float value;
        int semitones;  // from the note played
    };
    const Case cases[] = {{19, 0.5f, 0}, {19, 13.0f / 24.0f, 1}, {20, 0.5f + 1.0f / 6.0f, 13}, {21, 0.5f, 13}};
    for (const Case& c : cases) {
        h->setParameter(c.index, c.value);
        const float expected = h->noteFrequency[69 + c.semitones] * fGlobalSampleRateOver;
        EXPECT_FLOAT_EQ(v.targetInc, c.semitones == 0 ? released : expected) << c.index << " " << c.value;
        EXPECT_EQ(v.note, -1);  // still released: a note-off of 69 finds nothing
    }
}

TEST(Voice, HighKeyFollowKeepsLowNotesPlaying)
{
    test::Harness h;
    h->setParameter(21, 1.0f);  // key follow factor 2
    h->NoteOn(24, 100, 0);
    EXPECT_GT(h->voices[0]->targetInc, 0.0f);
    h.Render(44100);
    // The waveform keeps moving: the output is not stuck at one level.
    float lo = 1, hi = -1;
    for (size_t i = 22050; i < h.left.size(); ++i) {
        lo = std::min(lo, h.left[i]);
        hi = std::max(hi, h.left[i]);
    }
    EXPECT_GT(hi - lo, 0.1f);
}

TEST(Voice, PortamentoWithZeroLengthDoesNotDivideByZero)
{
    test::Harness h;
    h->setParameter(72, 0.0f);  // one group: the second note plays on the same voices
    Program& p = h.program();
    p.parGlobalPortaSpeed = 0.5f;
    p.portaLength = 0.0f;  // a stale derived value
    h->NoteOn(60, 100, 0);
    h.Render(64);
    h->NoteOn(72, 100, 0);
    EXPECT_TRUE(std::isfinite(h->voices[0]->glideStep));
    h.Render(256);
    EXPECT_FLOAT_EQ(h->voices[0]->currentInc, h->voices[0]->targetInc);
}

TEST(Voice, PortamentoGlidesAndStopsAtTarget)
{
    test::Harness h;
    h->setParameter(72, 0.0f);
    h->setParameter(73, 0.2f);  // 0.04 x 44100 / 32 = 55.125 updates
    h->NoteOn(60, 100, 0);
    h.Render(64);
    h->NoteOn(72, 100, 0);
    Voice& v = *h->voices[0];
    EXPECT_GT(v.glideStep, 0.0f);
    h.Render(16 * 40);
    EXPECT_LT(v.currentInc, v.targetInc);
    h.Render(16 * 20);
    EXPECT_EQ(v.currentInc, v.targetInc);
    EXPECT_EQ(v.glideStep, 0.0f);
}

// A glide of a fraction of a cent (key follow 0.001 makes a semitone 0.1
// cent) over the longest portamento at 192 kHz: each step is below half the
// rounding of the pitch, so adding it leaves the pitch where it is. The
// glide ends at the note's pitch all the same (at once: no one hears a
// fraction of a cent glide).
TEST(Voice, PortamentoTooFineToStepEndsAtTarget)
{
    constexpr float kRate = 192000.0f;
    test::Harness h(kRate);
    h->setParameter(72, 0.0f);
    h->setParameter(21, 0.0005f);
    h->setParameter(73, 1.0f);  // 6000 updates of 16 samples: 0.5 s
    h->NoteOn(60, 100, 0);
    h.Render(64);
    h->NoteOn(61, 100, 0);
    Voice& v = *h->voices[0];
    const float start = v.currentInc;
    ASSERT_NE(v.glideStep, 0.0f);
    ASSERT_EQ(start + v.glideStep, start);
    h.Render(static_cast<int>(kRate * 0.6f), 256);
    EXPECT_EQ(v.currentInc, v.targetInc);
    EXPECT_EQ(v.glideStep, 0.0f);
    h.left.clear();
    h->SelectProgram(0, 44100.0f);
}

TEST(Voice, VelocityAndKeyFollowLevels)
{
    test::Harness h;
    struct Case {
        float velSens;  // parameter value
        int note;
        int velocity;
        float level;
    };
    const Case cases[] = {
        {0.5f, 60, 1, 1.0f},       // no sensitivity: full level
        {1.0f, 60, 0, 0.0f},       // full sensitivity, velocity 0
        {0.0f, 60, 127, 0.0078125f},
        {1.0f, 60, 64, 0.5f},
    };
    for (const auto& c : cases) {
        h->setParameter(31, c.velSens);
        h->NoteOn(c.note, c.velocity, 0);
        EXPECT_FLOAT_EQ(h->voices[h->lastGroup]->ampLevel, c.level) << c.velSens << " " << c.velocity;
        h->NoteAllOff();
    }
}

TEST(Voice, RingModulatedOutputIsLimited)
{
    test::Harness h(44100.0f, 2);
    h->setParameter(93, 1.0f);
    h->setParameter(24, 1.0f);
    h->setParameter(23, 0.3f);
    h->setParameter(89, 1.0f);
    ASSERT_EQ(h->voices[1]->ringPartner, h->voices[0]);
    h->NoteOn(40, 127, 0);
    for (int i = 0; i < 2000; ++i) {
        h->voices[1]->PlayRun();
        ASSERT_LE(std::fabs(h->voices[1]->lastOsc), 1.0f);
    }
}

// Key follow, a filter controller below its middle or a filter LFO push the
// cut-off control below zero: the filter stays closed there, however far
// below, instead of opening again as the control's square of a square.
TEST(Voice, FilterControlBelowZeroStaysClosed)
{
    // The level of a note's last 0.1 s, its mean (any DC the filter passes)
    // aside.
    const auto level = [](float cutoff, float keyFollow, float wheel, int key) {
        test::Harness h;
        h->setParameter(23, cutoff);
        h->setParameter(28, keyFollow);
        h->setParameter(76, 0.5f);  // the filter follows the mod wheel
        h->setParameter(82, 0.0f);  // at depth -1
        h->ModulationCC(wheel);
        h->NoteOn(key, 127, 0);
        h.Render(13230);
        double mean = 0, power = 0;
        const size_t from = h.left.size() - 4410;
        for (size_t i = from; i < h.left.size(); ++i)
            mean += h.left[i] / 4410.0;
        for (size_t i = from; i < h.left.size(); ++i)
            power += (h.left[i] - mean) * (h.left[i] - mean) / 4410.0;
        return std::sqrt(power);
    };
    struct Case {
        float cutoff, keyFollow, wheel;
        int key;
        bool open;
    };
    // Key follow 0 lowers the control by 0.0125 a key above 60: cut-off 0.3
    // reaches 0 at key 84. The mod wheel at depth -1 lowers cut-off 0.5 to 0
    // at half way.
    const Case cases[] = {
        {0.3f, 0.0f, 0.0f, 60, true},   {0.3f, 0.0f, 0.0f, 84, false},  {0.3f, 0.0f, 0.0f, 120, false},
        {0.3f, 0.0f, 0.0f, 127, false}, {0.5f, 0.5f, 0.0f, 60, true},   {0.5f, 0.5f, 0.5f, 60, false},
        {0.5f, 0.5f, 1.0f, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cut-off " << c.cutoff << ", key follow " << c.keyFollow << ", key "
                                          << c.key << ", wheel " << c.wheel);
        // The same key with the control at 0 exactly: the closed filter.
        const double closed = level(0.0f, 0.5f, 0.0f, c.key);
        const double got = level(c.cutoff, c.keyFollow, c.wheel, c.key);
        // Open, these tones pass at 30 times the closed level or more; closed,
        // they filter at the floor as the control at 0 does, and come out at
        // its level (a filter opened again passes 656 Hz at key 120, 5,000
        // times the closed level).
        if (c.open)
            EXPECT_GT(got, 30.0 * closed);
        else
            EXPECT_NEAR(got, closed, 0.01 * closed);
    }
}

}  // namespace
