// Program 255, "Param Reset", the init program: every value its filler
// stores, compared one by one, and what the install and the single-program
// refill make of it.
#include <gtest/gtest.h>

#include <cstring>

#include "PresetTestSupport.h"
#include "presets/Presets.h"

namespace {

// Layer 0; layers 1-3 hold the same but for parInstOnOff.
const preset_test::NamedValue kLayerRows[] = {
    {"parShaperGainA", 0.0f},
    {"parShaperFreqA", 0.5f},
    {"parShaperPhaseA", 0.0f},
    {"parShaperGainB", 0.0f},
    {"parShaperFreqB", 0.5f},
    {"parShaperPhaseB", 0.0f},
    {"parShaperGainC", 0.0f},
    {"parShaperFreqC", 0.5f},
    {"parShaperPhaseC", 0.0f},
    {"parShaperGainD", 0.0f},
    {"parShaperFreqD", 0.5f},
    {"parShaperPhaseD", 0.0f},
    {"parShaperType", 2.0f},
    {"lfo[0].parTrigger", 0.0f},
    {"lfo[1].parTrigger", 0.0f},
    {"lfo[2].parTrigger", 0.0f},
    {"parFilterType", 3.0f},
    {"parFilterFreq", 0.221275f},
    {"parFilterReso", 0.0f},
    {"parFiltEnvGain", 0.47595f},
    {"parFiltVolSens", 0.5f},
    {"parFiltSpeedSens", 0.5f},
    {"parFiltLfoNumber", 0.0f},
    {"parFiltLfoGain", 0.005f},
    {"parFiltKeyFollow", 0.5f},
    {"parVolumeGain", 1.0f},
    {"parAmpKeyFollow", 0.5f},
    {"parNoiseGain", 0.0f},
    {"parAmpVolSens", 0.5f},
    {"parAmpSpeedSens", 0.5f},
    {"parAmpLfoNumber", 0.0f},
    {"parAmpLfoGain", 0.0f},
    {"parPitchEnvGain", 0.0f},
    {"parPitchEnvVolSens", 0.5f},
    {"parPitchEnvSpeedSens", 0.5f},
    {"parPitchLfoNumber", 0.0f},
    {"parPitchLfoGain", 0.0f},
    {"parOctaveTune", 0.333333f},
    {"parCoarseTune", 0.5f},
    {"parFineTune", 0.5f},
    {"parTuneKeyFollow", 0.5f},
    {"parPan", 0.5f},
    {"parPhase", 0.0f},
    {"parEQbass", 0.0f},
    {"parEQbassGain", 0.0f},
    {"parEQtreb", 0.0f},
    {"parEQtrebGain", 0.0f},
    {"parWaveShaper1", 0.0f},
    {"parXby", 0.0f},
    {"parDelay", 0.0f},
    {"parDelayTime", 0.125f},
    {"parDelayFeedback", 0.375f},
    {"parDelaySync", 1.0f},
    {"lfo[0].waveform", 0.0f},
    {"lfo[1].waveform", 0.0f},
    {"lfo[2].waveform", 0.0f},
    {"lfo[0].parModOptionsLfo", 0.0f},
    {"lfo[1].parModOptionsLfo", 0.0f},
    {"lfo[2].parModOptionsLfo", 0.0f},
    {"lfo[0].parModGainLfo", 0.5f},
    {"lfo[1].parModGainLfo", 0.5f},
    {"lfo[2].parModGainLfo", 0.5f},
    {"parModOptionsPitch", 1.0f},
    {"parModOptionsFilter", 0.0f},
    {"parModOptionsVolume", 0.0f},
    {"parModGainPitch", 1.0f},
    {"parModGainFilter", 0.5f},
    {"parModGainVolume", 0.5f},
};

// The 56 parameter floats besides the on switch and the 12 LFO block fields.
static_assert(std::size(kLayerRows) == 68);

using preset_test::ExpectEnvelope;

// Each test gets its own bank in which program 255 alone has been refilled, so the values are seen
// raw, before the scaling that PresetPrograms applies.
class ParamReset : public ::testing::Test {
protected:
    void SetUp() override
    {
        bank = preset_test::DefaultBank();
        // A fatal failure in SetUp makes gtest skip the test body, so a missing filler shows up as
        // one failure and not as a long list of wrong values.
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
    // The category is the raw index 8 here; after the bank install the last test finds 8/9 =
    // 0.8888889 in the same field.
    const preset_test::NamedValue rows[] = {
        {"parReverbWet", 0.0f},
        {"parReverbDry", 1.0f},
        {"parReverbTime", 0.635f},
        {"parReverbLowPass", 1.0f},
        {"parReverbHighPass", 0.415f},
        {"parChorusGain", 0.0f},
        {"parChorusTime", 0.55f},
        {"parChorusSpeed", 0.185f},
        {"parChorusDepth", 0.77f},
        {"parChorusFeedback", 0.5f},
        {"parGlobalVolume", 0.795f},
        {"parPolyphony", 0.0f},
        {"parGlobalPortaSpeed", 0.0f},
        {"parGlobalEnvTrigger", 1.0f},
        {"parGlobalCategory", 8.0f},
        {"parSoloOnOff", 0.0f},
    };
    preset_test::ExpectProgramFields(p, rows);
}

TEST_F(ParamReset, OneSoundingLayerAndThreeOffCopies)
{
    for (int k = 0; k < 4; ++k) {
        // The same rows are checked four times, so without the trace a failure would not tell
        // which layer it came from.
        SCOPED_TRACE(testing::Message() << "layer " << k);
        const Instrument& inst = program().insts[k];
        EXPECT_EQ(inst.parInstOnOff, k == 0 ? 1.0f : 0.0f);
        for (const preset_test::NamedValue& row : kLayerRows)
            preset_test::ExpectInstrumentFloat(inst, row.field, row.value);

        // The points trace one cycle in steps of about a quarter, down first: 0, -0.981912, 0,
        // 0.956072. The third column is the point type, held as a float so that it fits the array;
        // 0 compares equal to the stored type.
        const float points[4][3] = {
            {0.0f, 0.0f, 0}, {0.246795f, -0.981912f, 0}, {0.496795f, 0.0f, 0}, {0.753205f, 0.956072f, 0}};
        // Fatal, because the loop below reads four points whatever the count says.
        ASSERT_EQ(inst.pWaveform.numPoints, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(inst.pWaveform.points[i].x, points[i][0]) << "point " << i;
            EXPECT_EQ(inst.pWaveform.points[i].y, points[i][1]) << "point " << i;
            EXPECT_EQ(inst.pWaveform.points[i].type, points[i][2]) << "point " << i;
        }

        // Each array holds four breakpoints as level, time pairs. The amp envelope is at 1 at time
        // 0.091324, stays at 1 at 1.415598 and 3.12539, and reaches 0 at 3.764651. Times rise from
        // pair to pair.
        const float amp[8] = {1.0f, 0.091324f, 1.0f, 1.415598f, 1.0f, 3.12539f, 0.0f, 3.764651f};
        const float pitch[8] = {0.0f, 0.32344f, 0.0f, 0.961538f, 0.0f, 2.136752f, 0.0f, 3.294161f};
        const float filter[8] = {1.0f, 1e-05f, 0.848837f, 1.068376f, 0.835917f, 2.24359f, 0.835917f, 3.418803f};
        const float gain12[8] = {0.0f, 0.347222f, 0.0f, 1.068376f, 0.0f, 1.78953f, 0.0f, 2.804487f};
        // The third LFO's depth envelope is the shared one of the first two moved later by about
        // 0.2938 throughout: 0.347222 becomes 0.641026 and 2.804487 becomes 3.098291.
        const float gain3[8] = {0.0f, 0.641026f, 0.0f, 1.36218f, 0.0f, 2.083333f, 0.0f, 3.098291f};
        const float speed1[8] = {0.0f, 0.534188f, 0.0f, 1.575855f, 0.0f, 2.510683f, 0.0f, 3.418803f};
        // Moved later in the same way: speed2 is speed1 plus about 0.0801, and speed3 is speed1
        // plus about 0.2671, so the three LFOs differ in timing and not in level.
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
    // The install maps an index to a fraction: category 8 becomes 8/9, shaper type 2 becomes 2/3
    // and pitch option 1 becomes 1/4. The filter type is left at its raw 3, so not every selector
    // is converted.
    EXPECT_EQ(p.parGlobalCategory, 0.8888889f);
    for (const Instrument& inst : p.insts) {
        EXPECT_EQ(inst.parShaperType, 0.6666667f);
        EXPECT_EQ(inst.parModOptionsPitch, 0.25f);
        EXPECT_EQ(inst.parFilterType, 3.0f);
    }
    // Refilling an installed bank puts raw indices back over the scaled ones. As p refers into the
    // bank, it sees the new values without being fetched again. Code that expects scaled selectors
    // must therefore not read a program straight after a refill.
    PresetOneProgram(bank.get(), 255);
    EXPECT_EQ(p.parGlobalCategory, 8.0f);
    EXPECT_EQ(p.insts[0].parShaperType, 2.0f);
    EXPECT_EQ(p.insts[0].parModOptionsPitch, 1.0f);
}

}  // namespace
