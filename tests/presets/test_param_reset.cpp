// Program 255, "Param Reset", the init program: every value its filler
// stores, compared one by one, and what the install and the single-program
// refill make of it.
#include <gtest/gtest.h>

#include <cstring>

#include "PresetTestSupport.h"
#include "presets/Presets.h"

namespace {

struct Row {
    const char* field;
    float (*get)(const Instrument&);
    float value;
};

#define LUMRA_ROW(name, v)                                   \
    {                                                        \
#name, [](const Instrument& i) { return i.name; }, v \
    }
#define LUMRA_LFO_ROW(k, name, v)                                                  \
    {                                                                              \
        "lfo[" #k "]." #name, [](const Instrument& i) { return i.lfo[k].name; }, v \
    }

// Layer 0; layers 1-3 hold the same but for parInstOnOff.
const Row kLayerRows[] = {
    LUMRA_ROW(parShaperGainA, 0.0f),
    LUMRA_ROW(parShaperFreqA, 0.5f),
    LUMRA_ROW(parShaperPhaseA, 0.0f),
    LUMRA_ROW(parShaperGainB, 0.0f),
    LUMRA_ROW(parShaperFreqB, 0.5f),
    LUMRA_ROW(parShaperPhaseB, 0.0f),
    LUMRA_ROW(parShaperGainC, 0.0f),
    LUMRA_ROW(parShaperFreqC, 0.5f),
    LUMRA_ROW(parShaperPhaseC, 0.0f),
    LUMRA_ROW(parShaperGainD, 0.0f),
    LUMRA_ROW(parShaperFreqD, 0.5f),
    LUMRA_ROW(parShaperPhaseD, 0.0f),
    LUMRA_ROW(parShaperType, 2.0f),
    LUMRA_LFO_ROW(0, parTrigger, 0.0f),
    LUMRA_LFO_ROW(1, parTrigger, 0.0f),
    LUMRA_LFO_ROW(2, parTrigger, 0.0f),
    LUMRA_ROW(parFilterType, 3.0f),
    LUMRA_ROW(parFilterFreq, 0.221275f),
    LUMRA_ROW(parFilterReso, 0.0f),
    LUMRA_ROW(parFiltEnvGain, 0.47595f),
    LUMRA_ROW(parFiltVolSens, 0.5f),
    LUMRA_ROW(parFiltSpeedSens, 0.5f),
    LUMRA_ROW(parFiltLfoNumber, 0.0f),
    LUMRA_ROW(parFiltLfoGain, 0.005f),
    LUMRA_ROW(parFiltKeyFollow, 0.5f),
    LUMRA_ROW(parVolumeGain, 1.0f),
    LUMRA_ROW(parAmpKeyFollow, 0.5f),
    LUMRA_ROW(parNoiseGain, 0.0f),
    LUMRA_ROW(parAmpVolSens, 0.5f),
    LUMRA_ROW(parAmpSpeedSens, 0.5f),
    LUMRA_ROW(parAmpLfoNumber, 0.0f),
    LUMRA_ROW(parAmpLfoGain, 0.0f),
    LUMRA_ROW(parPitchEnvGain, 0.0f),
    LUMRA_ROW(parPitchEnvVolSens, 0.5f),
    LUMRA_ROW(parPitchEnvSpeedSens, 0.5f),
    LUMRA_ROW(parPitchLfoNumber, 0.0f),
    LUMRA_ROW(parPitchLfoGain, 0.0f),
    LUMRA_ROW(parOctaveTune, 0.333333f),
    LUMRA_ROW(parCoarseTune, 0.5f),
    LUMRA_ROW(parFineTune, 0.5f),
    LUMRA_ROW(parTuneKeyFollow, 0.5f),
    LUMRA_ROW(parPan, 0.5f),
    LUMRA_ROW(parPhase, 0.0f),
    LUMRA_ROW(parEQbass, 0.0f),
    LUMRA_ROW(parEQbassGain, 0.0f),
    LUMRA_ROW(parEQtreb, 0.0f),
    LUMRA_ROW(parEQtrebGain, 0.0f),
    LUMRA_ROW(parWaveShaper1, 0.0f),
    LUMRA_ROW(parXby, 0.0f),
    LUMRA_ROW(parDelay, 0.0f),
    LUMRA_ROW(parDelayTime, 0.125f),
    LUMRA_ROW(parDelayFeedback, 0.375f),
    LUMRA_ROW(parDelaySync, 1.0f),
    LUMRA_LFO_ROW(0, waveform, 0.0f),
    LUMRA_LFO_ROW(1, waveform, 0.0f),
    LUMRA_LFO_ROW(2, waveform, 0.0f),
    LUMRA_LFO_ROW(0, parModOptionsLfo, 0.0f),
    LUMRA_LFO_ROW(1, parModOptionsLfo, 0.0f),
    LUMRA_LFO_ROW(2, parModOptionsLfo, 0.0f),
    LUMRA_LFO_ROW(0, parModGainLfo, 0.5f),
    LUMRA_LFO_ROW(1, parModGainLfo, 0.5f),
    LUMRA_LFO_ROW(2, parModGainLfo, 0.5f),
    LUMRA_ROW(parModOptionsPitch, 1.0f),
    LUMRA_ROW(parModOptionsFilter, 0.0f),
    LUMRA_ROW(parModOptionsVolume, 0.0f),
    LUMRA_ROW(parModGainPitch, 1.0f),
    LUMRA_ROW(parModGainFilter, 0.5f),
    LUMRA_ROW(parModGainVolume, 0.5f),
};
#undef LUMRA_ROW
#undef LUMRA_LFO_ROW

// The 56 parameter floats besides the on switch and the 12 LFO block fields.
static_assert(std::size(kLayerRows) == 68);

void ExpectEnvelope(const ADSRgraph& env, int mode, float interval, const float (&lt)[8], const char* what)
{
    EXPECT_EQ(env.mode, mode) << what;
    EXPECT_EQ(env.interval, interval) << what;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(env.lt[i], lt[i]) << what << " value " << i;
}

class ParamReset : public ::testing::Test {
protected:
    void SetUp() override
    {
        bank = preset_test::DefaultBank();
        ASSERT_NE(FactoryFiller(255), nullptr);
        PresetOneProgram(bank.get(), 255);
    }
    const Program& program() const { return bank->programs[255]; }
    std::unique_ptr<ProgramData> bank;
};

TEST_F(ParamReset, ProgramFields)
{
    const Program& p = program();
    EXPECT_STREQ(p.name, "Param Reset");
    const struct {
        const char* field;
        float value;
        float actual;
    } rows[] = {
        {"parReverbWet", 0.0f, p.parReverbWet},
        {"parReverbDry", 1.0f, p.parReverbDry},
        {"parReverbTime", 0.635f, p.parReverbTime},
        {"parReverbLowPass", 1.0f, p.parReverbLowPass},
        {"parReverbHighPass", 0.415f, p.parReverbHighPass},
        {"parChorusGain", 0.0f, p.parChorusGain},
        {"parChorusTime", 0.55f, p.parChorusTime},
        {"parChorusSpeed", 0.185f, p.parChorusSpeed},
        {"parChorusDepth", 0.77f, p.parChorusDepth},
        {"parChorusFeedback", 0.5f, p.parChorusFeedback},
        {"parGlobalVolume", 0.795f, p.parGlobalVolume},
        {"parPolyphony", 0.0f, p.parPolyphony},
        {"parGlobalPortaSpeed", 0.0f, p.parGlobalPortaSpeed},
        {"parGlobalEnvTrigger", 1.0f, p.parGlobalEnvTrigger},
        {"parGlobalCategory", 8.0f, p.parGlobalCategory},
        {"parSoloOnOff", 0.0f, p.parSoloOnOff},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.value) << row.field;
}

TEST_F(ParamReset, OneSoundingLayerAndThreeOffCopies)
{
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "layer " << k);
        const Instrument& inst = program().insts[k];
        EXPECT_EQ(inst.parInstOnOff, k == 0 ? 1.0f : 0.0f);
        for (const Row& row : kLayerRows)
            EXPECT_EQ(row.get(inst), row.value) << row.field;

        const float points[4][3] = {
            {0.0f, 0.0f, 0}, {0.246795f, -0.981912f, 0}, {0.496795f, 0.0f, 0}, {0.753205f, 0.956072f, 0}};
        ASSERT_EQ(inst.pWaveform.numPoints, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(inst.pWaveform.points[i].x, points[i][0]) << "point " << i;
            EXPECT_EQ(inst.pWaveform.points[i].y, points[i][1]) << "point " << i;
            EXPECT_EQ(inst.pWaveform.points[i].type, points[i][2]) << "point " << i;
        }

        const float amp[8] = {1.0f, 0.091324f, 1.0f, 1.415598f, 1.0f, 3.12539f, 0.0f, 3.764651f};
        const float pitch[8] = {0.0f, 0.32344f, 0.0f, 0.961538f, 0.0f, 2.136752f, 0.0f, 3.294161f};
        const float filter[8] = {1.0f, 1e-05f, 0.848837f, 1.068376f, 0.835917f, 2.24359f, 0.835917f, 3.418803f};
        const float gain12[8] = {0.0f, 0.347222f, 0.0f, 1.068376f, 0.0f, 1.78953f, 0.0f, 2.804487f};
        const float gain3[8] = {0.0f, 0.641026f, 0.0f, 1.36218f, 0.0f, 2.083333f, 0.0f, 3.098291f};
        const float speed1[8] = {0.0f, 0.534188f, 0.0f, 1.575855f, 0.0f, 2.510683f, 0.0f, 3.418803f};
        const float speed2[8] = {0.0f, 0.614316f, 0.0f, 1.655983f, 0.0f, 2.590812f, 0.0f, 3.498931f};
        const float speed3[8] = {0.0f, 0.801282f, 0.0f, 1.842949f, 0.0f, 2.777777f, 0.0f, 3.685897f};
        ExpectEnvelope(inst.ampADSR, 1, 1.0f, amp, "ampADSR");
        ExpectEnvelope(inst.pitchADSR, 0, 16.0f, pitch, "pitchADSR");
        ExpectEnvelope(inst.filterADSR, 1, 16.0f, filter, "filterADSR");
        ExpectEnvelope(inst.lfo[0].gainADSR, 1, 16.0f, gain12, "LFO 1 gain");
        ExpectEnvelope(inst.lfo[1].gainADSR, 1, 16.0f, gain12, "LFO 2 gain");
        ExpectEnvelope(inst.lfo[2].gainADSR, 1, 16.0f, gain3, "LFO 3 gain");
        ExpectEnvelope(inst.lfo[0].speedADSR, 1, 16.0f, speed1, "LFO 1 speed");
        ExpectEnvelope(inst.lfo[1].speedADSR, 1, 16.0f, speed2, "LFO 2 speed");
        ExpectEnvelope(inst.lfo[2].speedADSR, 1, 16.0f, speed3, "LFO 3 speed");
        for (const LFOblock& b : inst.lfo) {
            EXPECT_EQ(b.LFO.type, 0);
            EXPECT_EQ(b.LFO.frequency, 100.0f);
            EXPECT_EQ(b.LFO.volume, 1.0f);
            EXPECT_EQ(b.LFO.startPhase, 0.0f);
        }
    }
}

// The bank install scales the category and interpolation; the refill alone
// leaves the raw indices.
TEST(ParamResetInstall, InstallScalesSelectorsRefillDoesNot)
{
    auto bank = preset_test::DefaultBank();
    PresetPrograms(bank.get());
    const Program& p = bank->programs[255];
    EXPECT_EQ(p.parGlobalCategory, 0.8888889f);
    for (const Instrument& inst : p.insts) {
        EXPECT_EQ(inst.parShaperType, 0.6666667f);
        EXPECT_EQ(inst.parModOptionsPitch, 0.25f);
        EXPECT_EQ(inst.parFilterType, 3.0f);
    }
    PresetOneProgram(bank.get(), 255);
    EXPECT_EQ(p.parGlobalCategory, 8.0f);
    EXPECT_EQ(p.insts[0].parShaperType, 2.0f);
    EXPECT_EQ(p.insts[0].parModOptionsPitch, 1.0f);
}

}  // namespace
