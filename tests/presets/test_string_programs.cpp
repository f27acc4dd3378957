// Factory programs 208-218, the last String programs: names, program and
// layer tables of their telling values, the relations and constraints their
// sheets state, checked on the raw programs the fillers write.
#include <gtest/gtest.h>

#include <cmath>

#include "SheetProgramSupport.h"

namespace {

using namespace sheet_test;

// Columns: number, name, category, layers on, volume, polyphony, envelope
// trigger, reverb wet, chorus gain, portamento, reverb dry.
const ProgramRow kPrograms[] = {
    {208, "Oldtimer Tension", 6, 0xf, 0.555f, 0.6f, 0, 0.675f, 0.505f, 0, 1},
    {209, "Pluck Nylon", 6, 0x7, 0.62f, 0.6f, 1, 0.565f, 0, 0, 1},
    {210, "Prologue", 6, 0x7, 0.405f, 0.6f, 1, 0.58f, 0.385f, 0, 1},
    {211, "Raspy Wire", 6, 0xf, 0.55f, 0.6f, 1, 0.27f, 0.425f, 0, 1},
    {212, "Sad Sad Story", 6, 0x3, 0.505f, 0.6f, 1, 0.675f, 0.195f, 0, 1},
    {213, "San Xian Cousin", 6, 0xf, 0.67f, 0.666667f, 1, 0.57f, 0.385f, 0, 1},
    {214, "Soft Saw", 6, 0x3, 0.665f, 0.6f, 1, 0.44f, 0.495f, 0, 1},
    {215, "Symphonic Moods", 6, 0xf, 0.515f, 0.6f, 1, 0.8f, 0.265f, 0, 1},
    {216, "Violin Analogue", 6, 0x3, 0.505f, 0.333333f, 1, 0.675f, 0.195f, 0, 1},
    {217, "Water pluck", 6, 0x3, 0.795f, 0.6f, 0, 0.56f, 0.17f, 0, 1},
    {218, "Wire Hammer", 6, 0x7, 0.44f, 0.6f, 1, 0.43f, 0, 0, 1},
};

// There is one row for each layer switched on in kPrograms: program 212 has the mask 0x3, so bits
// 0 and 1 give rows for layers 0 and 1 and none for 2 and 3. When a mask changes, the rows must
// follow. Fields are filled by position, so a value that slips one column can still compile; the
// column order stands above the LayerTable test.
const LayerRow kLayers[] = {
    {208, 0, 13, 0, 4, 0.419158f, 0, 1, 0.666667f, 0.485f, 0, 0.13f, 0, 0.488281f, 1, 1, 0, 0},
    {208, 1, 13, 0, 4, 0.419158f, 0, 1, 0.666667f, 0.515f, 1, 0.13f, 0, 0.488281f, 1, 1, 0, 0},
    {208, 2, 13, 0, 4, 0.419158f, 0, 1, 0.666667f, 0.53f, 0.295f, 0.13f, 0, 0.488281f, 1, 1, 0, 0},
    {208, 3, 13, 0, 4, 0.419158f, 0.2f, 1, 0.666667f, 0.46875f, 0.7075f, 0.13f, 0, 0.488281f, 1, 1, 0, 0},
    {209, 0, 10, 1, 3, 0.6525f, 0, 0, 0.5f, 0.5f, 0.57f, 0, 0, 0, 1, 1, 1, 0},
    {209, 1, 10, 1, 3, 0.35915f, 0, 1, 0.666667f, 0.5f, 0.43f, 0, 1, 0, 1, 0, 1, 0.52f},
    {209, 2, 7, 0, 3, 0.172f, 0, 0.79f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0.6f},
    {210, 0, 9, 1, 1, 0.196275f, 0.185f, 1, 0.333333f, 0.5f, 0.5f, 0.07f, 0, 0, 1, 0, 0, 0.59f},
    {210, 1, 9, 1, 1, 0.251275f, 0.085f, 1, 0.333333f, 0.52f, 0.5f, 0.185f, 0, 0, 1, 0, 0, 0.52f},
    {210, 2, 9, 1, 1, 0.101275f, 0.13f, 1, 0.333333f, 0.47f, 0.5f, 0, 0, 0, 1, 0, 0, 0.41f},
    {211, 0, 8, 0, 2, 0.14f, 0, 1, 0.5f, 0.47f, 0, 0, 0, 0.475f, 1, 1, 0, 0},
    {211, 1, 8, 0, 2, 0.14f, 0, 1, 0.5f, 0.53f, 1, 0, 0, 0.455f, 1, 1, 0, 0},
    {211, 2, 8, 0, 2, 0.14f, 0, 1, 0.333333f, 0.525f, 0, 0, 1, 0.535f, 1, 1, 0, 0},
    {211, 3, 8, 0, 2, 0.14f, 0, 1, 0.333333f, 0.475f, 1, 0, 0, 0.52f, 1, 1, 0, 0},
    {212, 0, 7, 2, 1, 0.234158f, 0, 0.815f, 0.5f, 0.5f, 1, 0.24f, 0, 0.488281f, 1, 1, 1, 0},
    {212, 1, 7, 2, 1, 0.269158f, 0, 0.815f, 0.5f, 0.5f, 0, 0, 0, 0.488281f, 1, 1, 1, 0},
    {213, 0, 4, 1, 3, 0.35905f, 0, 0.895f, 0.666667f, 0.49f, 1, 0, 0, 0.315f, 0, 1, 1, 0},
    {213, 1, 4, 1, 3, 0.35905f, 0, 0.895f, 0.666667f, 0.51f, 0, 0, 0, 0.395f, 0, 1, 1, 0},
    {213, 2, 4, 1, 3, 0.35905f, 0, 0.895f, 0.666667f, 0.473333f, 0.67f, 0, 0, 0.37f, 0, 1, 1, 0},
    {213, 3, 4, 1, 3, 0.35905f, 0, 0.895f, 0.666667f, 0.526667f, 0.335f, 0, 0, 0.465f, 0, 1, 1, 0},
    {214, 0, 3, 2, 3, 0.3674f, 0, 0.855f, 0.5f, 0.475f, 0.3f, 0, 0, 0.488281f, 0, 0, 0, 0},
    {214, 1, 3, 2, 3, 0.3674f, 0, 0.855f, 0.5f, 0.53f, 0.645f, 0, 0, 0.488281f, 0, 0, 0, 0},
    {215, 0, 11, 0, 3, 0.42585f, 0, 0.855f, 0.333333f, 0.49f, 0.26f, 0.115f, 0, 0, 0, 1, 0, 0},
    {215, 1, 14, 0, 3, 0.363225f, 0, 0.855f, 0.333333f, 0.5f, 0.735f, 0.115f, 0, 0, 0, 1, 0, 0},
    {215, 2, 11, 0, 3, 0.3841f, 0, 0.855f, 0.166667f, 0.5f, 0.38f, 0.09f, 0, 0, 0, 1, 0, 0},
    {215, 3, 14, 0, 3, 0.3674f, 0, 0.855f, 0.166667f, 0.5f, 0.635f, 0.05f, 0, 0, 0, 1, 0, 0},
    {216, 0, 6, 2, 5, 0.124158f, 0, 0.815f, 0.666667f, 0.475f, 0.5f, 0, 0, 0.488281f, 1, 1, 0, 0},
    {216, 1, 6, 2, 0, 0.124158f, 0, 0.815f, 0.666667f, 0.525f, 0.5f, 0, 0, 0.488281f, 1, 1, 0, 0},
    {217, 0, 4, 0, 0, 0.09f, 0, 0.82f, 0.666667f, 0.5f, 0.5f, 0.485f, 0, 0.545f, 0, 0, 0, 1},
    {217, 1, 3, 0, 0, 0.31f, 0, 1, 0.666667f, 0.5f, 0.5f, 0.625f, 0, 0.5f, 0, 0, 0, 1},
    {218, 0, 12, 0, 0, 0.15f, 0.195f, 0.935f, 0.166667f, 0.5f, 0.5f, 0.33f, 0, 0, 0, 0, 0, 0},
    {218, 1, 12, 0, 0, 0.485f, 0, 1, 0.666667f, 0.52f, 0.5f, 0, 1, 0, 0, 0, 0, 1},
    {218, 2, 16, 2, 0, 0.545f, 0.205f, 1, 0.833333f, 0.5f, 0.57f, 0, 0, 0, 0, 0, 0, 0.365f},
};

// The range goes past 218, the last program tested here, because the Water pluck test reads the
// init program through P(255).
class StringPrograms : public preset_test::LoadedPrograms<208, 255> {};

TEST_F(StringPrograms, NamesAndProgramTable)
{
    ExpectProgramRows(*bank, kPrograms);
}

// Columns: program, layer, points, interpolation, filter type, frequency,
// resonance, amp gain, octave, fine tune, pan, noise, ring mod by, delay,
// LFO numbers of pitch, filter and amp, pitch envelope gain.
TEST_F(StringPrograms, LayerTable)
{
    ExpectLayerRows(*bank, kLayers);
}

TEST_F(StringPrograms, ValueRules)
{
    // The bounds stop at 218, so the init program 255 stays out of these rules although the
    // fixture's range extends to it.
    ExpectValueRules(*bank, 208, 218);
}

// What programs 208-213 share: coarse tune and key follow 0.5 and neutral
// controllers on every sounding layer, and LFO 1 the only one ever routed.
TEST_F(StringPrograms, SharedRulesOf208To213)
{
    for (int n = 208; n <= 213; ++n) {
        // Program 210 is the one exception in the group. Both branches are float literals, so the
        // comparison is exact, with no rounding through double.
        EXPECT_EQ(P(n).parChorusFeedback, n == 210 ? 0.495f : 0.5f) << n;
        for (int k = 0; k < 4; ++k) {
            const Instrument& i = L(n, k);
            SCOPED_TRACE(testing::Message() << "program " << n << " layer " << k);
            // The LFO numbers are checked before the on/off test below, so they must be 0 or 1 on
            // switched-off layers too.
            EXPECT_TRUE(OneOf(i.parPitchLfoNumber, {0, 1}));
            EXPECT_TRUE(OneOf(i.parFiltLfoNumber, {0, 1}));
            EXPECT_TRUE(OneOf(i.parAmpLfoNumber, {0, 1}));
            // Switched-off layers need not follow the rest. The test looks at the switch and not
            // at loudness: layer 0 of program 209 has volume gain 0 but is switched on, so it is
            // still checked.
            if (i.parInstOnOff == 0.0f)
                continue;
            EXPECT_EQ(i.parCoarseTune, 0.5f);
            EXPECT_EQ(i.parTuneKeyFollow, 0.5f);
            EXPECT_EQ(i.parModOptionsPitch, 1.0f);
            EXPECT_EQ(i.parModGainPitch, 1.0f);
            EXPECT_EQ(i.parModOptionsFilter, 0.0f);
            EXPECT_EQ(i.parModGainFilter, 0.5f);
            EXPECT_EQ(i.parModOptionsVolume, 0.0f);
            EXPECT_EQ(i.parModGainVolume, 0.5f);
            // LFOs are numbered from 1 in the parameters but indexed from 0 here, so lfo[0] is LFO
            // 1.
            EXPECT_EQ(i.lfo[0].parModOptionsLfo, 0.0f);
            EXPECT_EQ(i.lfo[0].parModGainLfo, 0.5f);
        }
    }
}

// What programs 214-218 share: reverb dry and low pass 1 with some wet, the
// pitch controller on every sounding layer, every LFO block untriggered and
// without controller, and only LFO 1 (sine) routed.
TEST_F(StringPrograms, SharedRulesOf214To218)
{
    for (int n = 214; n <= 218; ++n) {
        EXPECT_EQ(P(n).parReverbLowPass, 1.0f) << n;
        EXPECT_GT(P(n).parReverbWet, 0.0f) << n;
        for (int k = 0; k < 4; ++k) {
            const Instrument& i = L(n, k);
            SCOPED_TRACE(testing::Message() << "program " << n << " layer " << k);
            // This loop runs before the on/off test, so the LFO blocks of switched-off layers must
            // be untriggered and without controller as well.
            for (const LFOblock& b : i.lfo) {
                EXPECT_EQ(b.parTrigger, 0.0f);
                EXPECT_EQ(b.parModOptionsLfo, 0.0f);
                EXPECT_EQ(b.parModGainLfo, 0.5f);
            }
            if (i.parInstOnOff == 0.0f)
                continue;
            EXPECT_EQ(i.parModOptionsPitch, 1.0f);
            EXPECT_EQ(i.parModGainPitch, 1.0f);
            for (const float number : {i.parPitchLfoNumber, i.parFiltLfoNumber, i.parAmpLfoNumber})
                EXPECT_TRUE(OneOf(number, {0, 1}));
            // The waveform matters only when some destination uses LFO 1. By the layer table that
            // is so for programs 215 and 216; the rows of 214, 217 and 218 have 0 for all three
            // destinations, so their waveform is not checked here.
            if (i.parPitchLfoNumber == 1 || i.parFiltLfoNumber == 1 || i.parAmpLfoNumber == 1) {
                EXPECT_EQ(i.lfo[0].waveform, 0.0f);
            }
        }
    }
}

TEST_F(StringPrograms, OldtimerTensionIsOneRampOnFourLayers)
{
    // Indexed by layer. The height of the first point is what sets the four ramps apart, so each
    // layer has its own expected value.
    const float firstY[] = {0.981912f, 1.072351f, 1.020672f, 1.007752f};
    for (int k = 0; k < 4; ++k) {
        const TimeGraph& g = L(208, k).pWaveform;
        // This has to be an ASSERT: the loop below reads points 0 to 12, and a wrong count must
        // end the test before that.
        ASSERT_EQ(g.numPoints, 13);
        EXPECT_EQ(g.points[0].y, firstY[k]) << k;  // above 1 on layers 1-3, stored unchanged
        for (int i = 0; i < 13; ++i) {
            EXPECT_GE(g.points[i].type, 1) << "every point moves with a shaper";
            // Point 0 is left out because its height differs from layer to layer. Points 1 to 12
            // must equal those of layer 0 exactly, in position, height and type.
            if (i > 0) {
                EXPECT_EQ(g.points[i].x, L(208, 0).pWaveform.points[i].x);
                EXPECT_EQ(g.points[i].y, L(208, 0).pWaveform.points[i].y);
                EXPECT_EQ(g.points[i].type, L(208, 0).pWaveform.points[i].type);
            }
        }
    }
    // Checking layer 0 is enough, since the loop above has tied point 12 of the other layers to
    // it.
    EXPECT_EQ(L(208, 0).pWaveform.points[12].y, -0.968992f);
    // The LFO 1 speed envelopes of layers 1-3 differ slightly from layer 0's
    // and start at (0, 0) like it.
    for (int k = 1; k < 4; ++k) {
        const ADSRgraph& s = L(208, k).lfo[0].speedADSR;
        // The envelopes must be close but not equal, so copying layer 0's envelope to the other
        // layers would not meet this.
        ExpectSlightlyDifferent(s, L(208, 0).lfo[0].speedADSR, "208 LFO 1 speed");
        EXPECT_EQ(s.Level(0), 0.0f);
        EXPECT_EQ(s.Time(0), 0.0f);
    }
}

TEST_F(StringPrograms, PluckNylonRingModulatesBySilentLayer)
{
    // Layer 0 has to stay switched on although its volume gain is 0: it is not heard itself but
    // serves as the ring modulation source for layer 1.
    EXPECT_EQ(L(209, 0).parInstOnOff, 1.0f);
    EXPECT_EQ(L(209, 0).parVolumeGain, 0.0f);
    // LFO 1 is routed to pitch with a gain of 0. Both values are kept as stored, so a zero gain
    // must not be tidied into an LFO number of 0.
    EXPECT_EQ(L(209, 0).parPitchLfoNumber, 1.0f);
    EXPECT_EQ(L(209, 0).parPitchLfoGain, 0.0f);
    // The source is numbered from 1, so the value 1 on layer 1 means layer 0, while 0 in the layer
    // table means no ring modulation.
    EXPECT_EQ(L(209, 1).parXby, 1.0f);
    EXPECT_TRUE(SamePoints(L(209, 1).pWaveform, L(209, 0).pWaveform));
    EXPECT_EQ(L(209, 1).pitchADSR.Level(0), -0.697674f);
    EXPECT_EQ(L(209, 2).pitchADSR.Level(1), -0.607235f);
    // Gains of destinations without an LFO are stored as stated.
    EXPECT_EQ(L(209, 2).parPitchLfoGain, 0.125f);
    // The layer table gives this layer amp LFO number 0, yet the gain must survive. A filler that
    // cleared the gains of unrouted destinations would fail here.
    EXPECT_EQ(L(209, 2).parAmpLfoGain, 0.385f);
    // This value belongs to program 210 and stands here because it shows the same rule: its layer
    // 1 has filter LFO number 0 and still a filter LFO gain.
    EXPECT_EQ(L(210, 1).parFiltLfoGain, 0.01f);
}

TEST_F(StringPrograms, ProloguePitchEnvelopesAreFlat)
{
    for (int k = 0; k < 3; ++k) {
        // The gain is nonzero while all four levels are 0, so the flatness comes from the envelope
        // itself and not from a gain that switches it off.
        EXPECT_NE(L(210, k).parPitchEnvGain, 0.0f);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(L(210, k).pitchADSR.Level(i), 0.0f);
    }
}

TEST_F(StringPrograms, SanXianLayersDifferSlightly)
{
    // Layer 0 is the reference, so the loop starts at 1.
    for (int k = 1; k < 4; ++k) {
        ExpectSlightlyDifferent(L(213, k).ampADSR, L(213, 0).ampADSR, "213 amp");
        ExpectSlightlyDifferent(L(213, k).lfo[0].speedADSR, L(213, 0).lfo[0].speedADSR, "213 LFO 1 speed");
        EXPECT_EQ(L(213, k).pWaveform.points[0].y, 0.200803f);
        EXPECT_EQ(L(213, k).lfo[0].waveform, 3.0f);
    }
}

TEST_F(StringPrograms, SymphonicMoodsEnvelopeVariants)
{
    // Layer 2's filter envelope keeps layer 0's last three levels, its times later.
    const ADSRgraph& f0 = L(215, 0).filterADSR;
    const ADSRgraph& f2 = L(215, 2).filterADSR;
    // The first level is left out, as only levels 1 to 3 are shared. The times are compared for
    // all four points and must each be strictly later.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(f2.Level(i), f0.Level(i));
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(f2.Time(i), f0.Time(i));
    // Layer 3's keeps layer 1's last two levels, its times earlier.
    const ADSRgraph& f1 = L(215, 1).filterADSR;
    const ADSRgraph& f3 = L(215, 3).filterADSR;
    // Only levels 2 and 3 are shared with layer 1, so the loop starts at 2.
    for (int i = 2; i < 4; ++i)
        EXPECT_EQ(f3.Level(i), f1.Level(i));
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(f3.Time(i), f1.Time(i));
    // LFO 1 gain: layer 2 keeps layer 0's second and last levels; layer 3 has layer 1's.
    const ADSRgraph& g2 = L(215, 2).lfo[0].gainADSR;
    // The two kept levels are compared with their stated numbers. The EnvEqual check that follows
    // makes sure the whole envelope is still not a plain copy of layer 0's.
    EXPECT_EQ(g2.Level(1), 0.407407f);
    EXPECT_EQ(g2.Level(3), 0.006173f);
    EXPECT_FALSE(EnvEqual(g2, L(215, 0).lfo[0].gainADSR));
    EXPECT_TRUE(EnvEqual(L(215, 3).lfo[0].gainADSR, L(215, 1).lfo[0].gainADSR));
    // Layer 3's LFO 1 speed envelope: another third level.
    EXPECT_NE(L(215, 3).lfo[0].speedADSR.Level(2), L(215, 1).lfo[0].speedADSR.Level(2));
    // The second level must match while the third differs, which keeps this a variant of layer 1's
    // envelope and not an unrelated one.
    EXPECT_EQ(L(215, 3).lfo[0].speedADSR.Level(1), L(215, 1).lfo[0].speedADSR.Level(1));
    // Shapers C and D at gain 0 under points of types 3 and 4.
    EXPECT_EQ(L(215, 0).parShaperGainC, 0.0f);
    EXPECT_EQ(L(215, 0).parShaperGainD, 0.0f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(L(215, k).parFiltLfoNumber, 1.0f);
        // Even layers have 0.645 and odd layers 0.59: for k = 3, k % 2 is 1 and 0.59 is expected.
        EXPECT_EQ(L(215, k).parFiltLfoGain, k % 2 ? 0.59f : 0.645f);
        // The pitch LFO number is 0 on these four layers in the layer table, so this is again a
        // gain stored without a routed LFO.
        EXPECT_EQ(L(215, k).parPitchLfoGain, 0.67f);
        EXPECT_NE(L(215, k).parNoiseGain, 0.0f);
        EXPECT_EQ(L(215, k).ampADSR.Level(1), 0.983539f);
    }
}

TEST_F(StringPrograms, ViolinAnalogueFilters)
{
    EXPECT_EQ(L(216, 0).parFilterType, 5.0f);
    EXPECT_EQ(L(216, 1).parFilterType, 0.0f);
    // The frequencies are equal, so the two layers' filter settings are told apart by type and not
    // by cutoff.
    EXPECT_EQ(L(216, 0).parFilterFreq, L(216, 1).parFilterFreq);
    EXPECT_EQ(L(216, 1).filterADSR.Level(0), 0.319121f);
    EXPECT_EQ(L(216, 0).pWaveform.points[0].y, L(216, 1).pWaveform.points[0].y);
}

TEST_F(StringPrograms, WireHammer)
{
    // Layer 3 is switched off and so has no row in the layer table, but its stored data is still
    // checked: it repeats the waveform and the amp and pitch envelopes of layer 2.
    const Instrument& off = L(218, 3);
    EXPECT_EQ(off.parInstOnOff, 0.0f);
    EXPECT_EQ(off.pWaveform.numPoints, 16);
    EXPECT_TRUE(SamePoints(off.pWaveform, L(218, 2).pWaveform));
    EXPECT_TRUE(EnvEqual(off.ampADSR, L(218, 2).ampADSR));
    EXPECT_TRUE(EnvEqual(off.pitchADSR, L(218, 2).pitchADSR));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(L(218, 0).filterADSR.Level(i), 1.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(L(218, k).ampADSR.Level(2), 0.0f);
    EXPECT_EQ(L(218, 0).parAmpKeyFollow, 0.0f);
    // A height above 1 must be stored as it is, without clamping.
    EXPECT_EQ(L(218, 0).pWaveform.points[2].y, 1.007752f);
    EXPECT_EQ(L(218, 0).parAmpLfoGain, 0.935f);
}

// Program 217 differs from the init program 255 in exactly the listed values.
TEST_F(StringPrograms, WaterPluckIsTheInitProgramWithListedChanges)
{
    const Program& p = P(217);
    const Program& init = P(255);
    // Every comparison below depends on program 255 being the init program, so a wrong name ends
    // the test at once.
    ASSERT_STREQ(init.name, "Param Reset");
    // Pointers to members let one loop compare the same field in both programs, as p.*f against
    // init.*f.
    const float Program::*same[] = {&Program::parReverbDry, &Program::parReverbLowPass, &Program::parGlobalVolume,
                                    &Program::parGlobalPortaSpeed, &Program::parSoloOnOff};
    for (auto f : same)
        EXPECT_EQ(p.*f, init.*f);
    const float Program::*changed[] = {
        &Program::parReverbWet,        &Program::parReverbTime,     &Program::parReverbHighPass,
        &Program::parChorusGain,       &Program::parChorusTime,     &Program::parChorusSpeed,
        &Program::parChorusDepth,      &Program::parChorusFeedback, &Program::parPolyphony,
        &Program::parGlobalEnvTrigger, &Program::parGlobalCategory};
    // This only asks that the values differ from the init program. Exact numbers for some of them,
    // such as the reverb wet and polyphony, are in kPrograms.
    for (auto f : changed)
        EXPECT_NE(p.*f, init.*f);

    using F = float Instrument::*;
    const std::vector<F> both = {&Instrument::parShaperType,  &Instrument::parFilterType,   &Instrument::parFilterFreq,
                                 &Instrument::parFiltEnvGain, &Instrument::parPitchEnvGain, &Instrument::parOctaveTune,
                                 &Instrument::parNoiseGain,   &Instrument::parDelay,        &Instrument::parDelayTime};
    // Both lists start as copies of the nine shared fields, and each then gets five of its own,
    // which makes 14 for either layer.
    std::vector<F> layer0 = both, layer1 = both;
    for (F f : {&Instrument::parVolumeGain, &Instrument::parFiltKeyFollow, &Instrument::parEQbass,
                &Instrument::parEQtrebGain, &Instrument::parAmpLfoGain})
        layer0.push_back(f);
    // The on/off switch is listed for layer 1 but not for layer 0, so layer 0 must have the same
    // switch value as in the init program.
    for (F f : {&Instrument::parInstOnOff, &Instrument::parFiltSpeedSens, &Instrument::parAmpVolSens,
                &Instrument::parAmpSpeedSens, &Instrument::parPitchEnvVolSens})
        layer1.push_back(f);
    // Layers 2 and 3 are switched off but still differ from the init program in these three
    // sensitivities, which layer 1 also lists.
    const std::vector<F> offLayers = {&Instrument::parAmpVolSens, &Instrument::parAmpSpeedSens,
                                      &Instrument::parPitchEnvVolSens};
    // Indexed by layer; layers 2 and 3 share one list.
    const std::vector<F>* changedPar[4] = {&layer0, &layer1, &offLayers, &offLayers};

    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "layer " << k);
        Instrument a = p.insts[k], b = init.insts[k];
        for (int i = 0; i < Instrument::kParCount; ++i) {
            bool listed = false;
            // A member pointer has no index, so a field is matched to its parameter by address.
            // This works only while Params() gives access to the fields of this same object; with
            // a copied array nothing would match and every parameter would count as unlisted.
            for (F f : *changedPar[k])
                listed = listed || &(a.*f) == &a.Params()[i];
            // The check works both ways: a listed parameter that equals the init value fails, and
            // so does an unlisted one that differs. On layer 2 just three parameters must differ
            // and all the others must be equal.
            if (listed)
                EXPECT_NE(a.Params()[i], b.Params()[i]) << "parameter " << i;
            else
                EXPECT_EQ(a.Params()[i], b.Params()[i]) << "parameter " << i;
        }
        const bool sounding = k < 2;
        // Equality is expected exactly when the layer is off: for k = 0 SamePoints must be false,
        // for k = 2 it must be true. The envelope checks below work the same way.
        EXPECT_EQ(SamePoints(a.pWaveform, b.pWaveform), !sounding);
        EXPECT_EQ(EnvEqual(a.ampADSR, b.ampADSR), !sounding);
        EXPECT_EQ(EnvEqual(a.pitchADSR, b.pitchADSR), !sounding);
        EXPECT_EQ(EnvEqual(a.filterADSR, b.filterADSR), !sounding);
        for (int j = 0; j < 3; ++j) {
            // Of the twelve LFO blocks only the first one of layer 0 has changed envelopes. Its
            // waveform, trigger and controller values must still equal the init program's, as in
            // the other blocks.
            const bool changedLfo = k == 0 && j == 0;
            EXPECT_EQ(EnvEqual(a.lfo[j].gainADSR, b.lfo[j].gainADSR), !changedLfo) << "LFO " << j;
            EXPECT_EQ(EnvEqual(a.lfo[j].speedADSR, b.lfo[j].speedADSR), !changedLfo) << "LFO " << j;
            EXPECT_EQ(a.lfo[j].waveform, b.lfo[j].waveform);
            EXPECT_EQ(a.lfo[j].parTrigger, b.lfo[j].parTrigger);
            EXPECT_EQ(a.lfo[j].parModOptionsLfo, b.lfo[j].parModOptionsLfo);
            EXPECT_EQ(a.lfo[j].parModGainLfo, b.lfo[j].parModGainLfo);
        }
    }
    EXPECT_EQ(p.insts[0].pWaveform.points[3].y, 1.059432f);
    // Heights below -1 are kept as well, so neither end of the range is clamped.
    EXPECT_EQ(p.insts[1].pWaveform.points[1].y, -1.007752f);
}

}  // namespace
