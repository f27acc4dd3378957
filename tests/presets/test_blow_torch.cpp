// Program 2, "Blow Torch": every value its filler stores, compared one by one.
#include <gtest/gtest.h>

#include <cstring>

#include "PresetTestSupport.h"
#include "presets/Presets.h"

namespace {

// A field as the filler names it, and its value in each of the four parts.
struct InstrumentRow {
    // The field is given as text, so a misspelt name still compiles and can only come to light
    // when the test runs. A row needs all four values, because a shorter list would be filled up
    // with zeros.
    const char* field;
    float parts[4];
};

// Each of the three LFO blocks has four rows here, for trigger, waveform, option and gain, which
// makes 12; the other 57 rows are the parameters. A parameter added to the filler needs a row here
// and a new total in the assertion below the table.
const InstrumentRow kInstrumentRows[] = {
    {"parShaperGainA", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parShaperFreqA", {1.0f, 0.92f, 0.865f, 0.815f}},
    {"parShaperPhaseA", {0.0f, 0.695f, 0.21f, 0.545f}},
    {"parShaperGainB", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parShaperFreqB", {0.885f, 0.87f, 0.75f, 0.96f}},
    {"parShaperPhaseB", {0.195f, 0.685f, 0.855f, 0.585f}},
    {"parShaperGainC", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parShaperFreqC", {0.955f, 0.93f, 0.825f, 0.965f}},
    {"parShaperPhaseC", {0.645f, 0.4f, 0.355f, 0.4f}},
    {"parShaperGainD", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parShaperFreqD", {1.0f, 1.0f, 0.875f, 0.87f}},
    {"parShaperPhaseD", {0.815f, 0.365f, 1.0f, 0.255f}},
    {"parShaperType", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"lfo[0].parTrigger", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"lfo[1].parTrigger", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"lfo[2].parTrigger", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parFilterType", {3.0f, 3.0f, 3.0f, 3.0f}},
    {"parFilterFreq", {0.2171f, 0.15865f, 0.2171f, 0.15865f}},
    {"parFilterReso", {0.46f, 0.46f, 0.46f, 0.46f}},
    {"parFiltEnvGain", {0.334f, 0.334f, 0.334f, 0.334f}},
    {"parFiltVolSens", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parFiltSpeedSens", {0.5f, 0.855f, 0.5f, 0.855f}},
    {"parFiltLfoNumber", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"parFiltLfoGain", {0.325f, 0.325f, 0.325f, 0.325f}},
    {"parFiltKeyFollow", {0.635f, 0.6f, 0.635f, 0.6f}},
    {"parVolumeGain", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"parAmpKeyFollow", {0.245f, 0.245f, 0.245f, 0.245f}},
    {"parNoiseGain", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parAmpVolSens", {0.75f, 0.75f, 0.75f, 0.75f}},
    {"parAmpSpeedSens", {0.66f, 0.66f, 0.66f, 0.66f}},
    {"parAmpLfoNumber", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parAmpLfoGain", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parInstOnOff", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"parPitchEnvGain", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parPitchEnvVolSens", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parPitchEnvSpeedSens", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parPitchLfoNumber", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parPitchLfoGain", {0.67f, 0.67f, 0.67f, 0.67f}},
    {"parOctaveTune", {0.166667f, 0.166667f, 0.166667f, 0.166667f}},
    {"parCoarseTune", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parFineTune", {0.51f, 0.49f, 0.52f, 0.49f}},
    {"parTuneKeyFollow", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parPan", {0.66f, 0.34f, 0.66f, 0.34f}},
    {"parPhase", {0.0f, 0.245f, 0.505f, 0.75f}},
    {"parEQbass", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parEQbassGain", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parEQtreb", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parEQtrebGain", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"parWaveShaper1", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"parXby", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parDelay", {0.43f, 0.455f, 0.455f, 0.455f}},
    {"parDelayTime", {0.261719f, 0.261719f, 0.261719f, 0.261719f}},
    {"parDelayFeedback", {0.415f, 0.375f, 0.375f, 0.375f}},
    {"parDelaySync", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"lfo[0].waveform", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"lfo[1].waveform", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"lfo[2].waveform", {2.0f, 0.0f, 0.0f, 0.0f}},
    {"lfo[0].parModOptionsLfo", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"lfo[1].parModOptionsLfo", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"lfo[2].parModOptionsLfo", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"lfo[0].parModGainLfo", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"lfo[1].parModGainLfo", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"lfo[2].parModGainLfo", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"parModOptionsPitch", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"parModOptionsFilter", {2.0f, 2.0f, 2.0f, 2.0f}},
    {"parModOptionsVolume", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"parModGainPitch", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"parModGainFilter", {0.42f, 0.45f, 0.47f, 0.465f}},
    {"parModGainVolume", {0.5f, 0.5f, 0.5f, 0.5f}},
};

// The 57 parameter floats and the 12 LFO block fields of the filler form.
static_assert(std::size(kInstrumentRows) == 69);

using preset_test::ExpectEnvelope;

// GoogleTest builds a new fixture object for each test, so every test gets its own bank and cannot
// see changes made by another.
class BlowTorch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bank has to exist before program 2 is written into it. The call receives a plain
        // pointer, while the fixture keeps ownership and frees the bank after the test.
        bank = preset_test::DefaultBank();
        PresetOneProgram(bank.get(), 2);
    }
    // The reference points into the bank and is valid only while the fixture lives.
    const Program& program() const { return bank->programs[2]; }
    std::unique_ptr<ProgramData> bank;
};

TEST_F(BlowTorch, ProgramFields)
{
    const Program& p = program();
    // The name is text and does not fit the table of float fields, so it is compared on its own.
    EXPECT_STREQ(p.name, "Blow Torch");
    const preset_test::NamedValue rows[] = {
        {"parReverbWet", 0.0f},
        {"parReverbDry", 1.0f},
        {"parReverbTime", 0.71f},
        {"parReverbLowPass", 0.475f},
        {"parReverbHighPass", 0.0f},
        {"parChorusGain", 0.195f},
        {"parChorusTime", 0.22f},
        {"parChorusSpeed", 0.775f},
        {"parChorusDepth", 0.21f},
        {"parChorusFeedback", 0.5f},
        {"parGlobalVolume", 0.63f},
        {"parPolyphony", 0.0f},
        {"parGlobalPortaSpeed", 0.235f},
        {"parGlobalEnvTrigger", 0.0f},
        {"parGlobalCategory", 0.0f},
        {"parSoloOnOff", 0.0f},
    };
    preset_test::ExpectProgramFields(p, rows);
}

TEST_F(BlowTorch, InstrumentFields)
{
    // Each of the 69 rows is compared in four parts, 276 values in all. The trace adds the part to
    // a failure message, since the call below is given only the field name and the value.
    for (const InstrumentRow& row : kInstrumentRows) {
        for (int part = 0; part < 4; ++part) {
            SCOPED_TRACE(testing::Message() << "part " << part + 1);
            preset_test::ExpectInstrumentFloat(program().insts[part], row.field, row.parts[part]);
        }
    }
}

TEST_F(BlowTorch, WaveformTheSameFourPointsInEveryPart)
{
    // The columns are x, y and type. The y values swing between -0.481928 and 0.508702 at roughly
    // every quarter of the width. The type is written as a float, which is exact for such small
    // whole numbers.
    const float expected[4][3] = {{0.0f, -0.481928f, 1}, {0.246795f, 0.508702f, 2}, {0.50641f, -0.481928f, 3},
                                  {0.75641f, 0.508702f, 4}};
    for (int part = 0; part < 4; ++part) {
        const TimeGraph& g = program().insts[part].pWaveform;
        // This must hold before the points are read, because the loop always visits four of them.
        // A wrong count ends the test, so later parts are not checked.
        ASSERT_EQ(g.numPoints, 4) << "part " << part + 1;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g.points[i].x, expected[i][0]) << "part " << part + 1 << " point " << i;
            EXPECT_EQ(g.points[i].y, expected[i][1]) << "part " << part + 1 << " point " << i;
            // A filler stores each height twice, and yNow has to start equal to y.
            EXPECT_EQ(g.points[i].yNow, expected[i][1]) << "part " << part + 1 << " point " << i;
            EXPECT_EQ(g.points[i].type, expected[i][2]) << "part " << part + 1 << " point " << i;
        }
    }
}

TEST_F(BlowTorch, Envelopes)
{
    // Each array alternates level and time. The amplitude envelope therefore starts at level
    // 0.952196 at time 0.614316 and ends at level 0 at time 3.357034.
    const float amp[8] = {0.952196f, 0.614316f, 0.881137f, 1.556703f, 0.894057f, 2.625077f, 0.0f, 3.357034f};
    const float pitch[8] = {0.0f, 0.32344f, 0.0f, 0.961538f, 0.0f, 2.720799f, 0.0f, 3.878209f};
    const float filter[8] = {1.0f, 0.12599f, 0.894913f, 1.221075f, 0.868217f, 2.297009f, 0.835917f, 3.178419f};
    // This is the only envelope that differs from part to part, so it has one row for each. The
    // times are shifted, with first breakpoints at 0.320513, 0.42735, 0.293803 and 0.400641, while
    // the levels of the last three breakpoints are the same in all rows.
    const float lfo1Gain[4][8] = {
        {0.726098f, 0.320513f, 0.971576f, 1.075933f, 1.0f, 1.930634f, 0.009044f, 2.651788f},
        {0.739018f, 0.42735f, 0.971576f, 1.182771f, 1.0f, 2.037472f, 0.009044f, 2.758625f},
        {0.706718f, 0.293803f, 0.971576f, 1.049224f, 1.0f, 1.903925f, 0.009044f, 2.625078f},
        {0.706718f, 0.400641f, 0.971576f, 1.156062f, 1.0f, 2.056624f, 0.009044f, 2.777777f},
    };
    const float lfo1Speed[8] = {0.0f, 0.0f, 1.0f, 0.12599f, 0.997416f, 1.381332f, 1.0f, 1.896368f};
    // The third level is 0.002584, small but not zero, so this envelope is not simply flat.
    const float idleGain[8] = {0.0f, 0.667735f, 0.0f, 1.469017f, 0.002584f, 2.21688f, 0.0f, 2.67094f};
    const float idleSpeed[8] = {0.0f, 0.0f, 0.0f, 0.42735f, 0.0f, 0.82735f, 0.0f, 1.32735f};
    for (int part = 0; part < 4; ++part) {
        SCOPED_TRACE(testing::Message() << "part " << part + 1);
        const Instrument& inst = program().insts[part];
        // The numbers after the envelope are its mode and interval. Amplitude is the only one with
        // the interval 1, and pitch the only one with mode 0.
        ExpectEnvelope(inst.ampADSR, 1, 1.0f, amp, "ampADSR");
        ExpectEnvelope(inst.pitchADSR, 0, 16.0f, pitch, "pitchADSR");
        ExpectEnvelope(inst.filterADSR, 1, 16.0f, filter, "filterADSR");
        ExpectEnvelope(inst.lfo[0].gainADSR, 1, 16.0f, lfo1Gain[part], "LFO 1 gain");
        ExpectEnvelope(inst.lfo[0].speedADSR, 1, 16.0f, lfo1Speed, "LFO 1 speed");
        // The filter uses LFO 1, and the amplitude and pitch LFO numbers are 0, so blocks 2 and 3
        // are not routed in any part. They still have to hold these stored values.
        for (int k = 1; k < 3; ++k) {
            ExpectEnvelope(inst.lfo[k].gainADSR, 1, 16.0f, idleGain, "idle gain");
            ExpectEnvelope(inst.lfo[k].speedADSR, 1, 16.0f, idleSpeed, "idle speed");
        }
    }
}

TEST_F(BlowTorch, LfoOscillators)
{
    for (int part = 0; part < 4; ++part) {
        for (int k = 0; k < 3; ++k) {
            const WaveShaper& osc = program().insts[part].lfo[k].LFO;
            // Block 1 is the triangle in every part. Of the others, only block 3 of part 1 is a
            // square and the rest are sines, which matches the lfo[2].waveform row 2, 0, 0, 0 in
            // the table above.
            const int type = k == 0 ? kLfoTriangle : (k == 2 && part == 0 ? kLfoSquare : kLfoSine);
            EXPECT_EQ(osc.type, type) << "part " << part + 1 << " block " << k + 1;
            EXPECT_EQ(osc.frequency, 100.0f);
            EXPECT_EQ(osc.volume, 1.0f);
            EXPECT_EQ(osc.startPhase, 0.0f);
        }
    }
}

}  // namespace
