/*
 * Compares filled programs with tables of expected values and checks a program's fields against
 * fixed ranges. A test passes its bank and rows to the row helpers, which find each program by
 * number and hand it to the matching check; the range rules run over a span of numbers instead.
 * The envelope and waveform helpers stand apart and compare two objects directly. None of the
 * helpers changes the bank or keeps state between calls, so they can run in any order once the
 * bank is filled.
 */
#pragma once
// Shared checks of the factory programs 208-255: a bank filled with their raw
// values, the program and layer table rows, envelope comparisons and the value
// bounds every filler of the block keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "PresetTestSupport.h"
#include "presets/Presets.h"

namespace sheet_test {

using preset_test::OneOf;

using preset_test::FilledBank;

// Floats are compared exactly, so a row must use the same literal as the filler: 0.066667f, not
// 1.0f / 15.
struct ProgramRow {
    int number;
    const char* name;
    int category;
    unsigned layersOn;  // bit k: layer k sounds
    float volume, polyphony, envTrigger, reverbWet, chorusGain, portamento, reverbDry;
};

inline void CheckProgramRow(const Program& p, const ProgramRow& row)
{
    SCOPED_TRACE(testing::Message() << "program " << row.number);
    EXPECT_STREQ(p.name, row.name);
    EXPECT_EQ(p.parGlobalCategory, static_cast<float>(row.category));
    EXPECT_EQ(p.parGlobalVolume, row.volume);
    EXPECT_EQ(p.parPolyphony, row.polyphony);
    EXPECT_EQ(p.parGlobalEnvTrigger, row.envTrigger);
    EXPECT_EQ(p.parReverbWet, row.reverbWet);
    EXPECT_EQ(p.parChorusGain, row.chorusGain);
    EXPECT_EQ(p.parGlobalPortaSpeed, row.portamento);
    EXPECT_EQ(p.parReverbDry, row.reverbDry);
    EXPECT_EQ(p.parSoloOnOff, 0.0f);
    // Silent layers are checked too: layersOn 0x5 demands 1 for layers 0 and 2 and 0 for the rest.
    for (int k = 0; k < kNumInstruments; ++k)
        EXPECT_EQ(p.insts[k].parInstOnOff, (row.layersOn >> k) & 1u ? 1.0f : 0.0f) << "layer " << k;
}

// The telling values of one sounding layer.
struct LayerRow {
    int program, layer, points;
    float interpolation, filterType, filterFreq, filterReso, volumeGain, octave, fine, pan, noise, xby, delay, pitchLfo,
        filterLfo, ampLfo, pitchEnvGain;
};

// Only a sounding layer can have a row, since the first check demands parInstOnOff 1.
inline void CheckLayerRow(const Instrument& i, const LayerRow& row)
{
    SCOPED_TRACE(testing::Message() << "program " << row.program << " layer " << row.layer);
    EXPECT_EQ(i.parInstOnOff, 1.0f);
    EXPECT_EQ(i.pWaveform.numPoints, row.points);
    EXPECT_EQ(i.parShaperType, row.interpolation);
    EXPECT_EQ(i.parFilterType, row.filterType);
    EXPECT_EQ(i.parFilterFreq, row.filterFreq);
    EXPECT_EQ(i.parFilterReso, row.filterReso);
    EXPECT_EQ(i.parVolumeGain, row.volumeGain);
    EXPECT_EQ(i.parOctaveTune, row.octave);
    EXPECT_EQ(i.parFineTune, row.fine);
    EXPECT_EQ(i.parPan, row.pan);
    EXPECT_EQ(i.parNoiseGain, row.noise);
    EXPECT_EQ(i.parXby, row.xby);
    EXPECT_EQ(i.parDelay, row.delay);
    EXPECT_EQ(i.parPitchLfoNumber, row.pitchLfo);
    EXPECT_EQ(i.parFiltLfoNumber, row.filterLfo);
    EXPECT_EQ(i.parAmpLfoNumber, row.ampLfo);
    EXPECT_EQ(i.parPitchEnvGain, row.pitchEnvGain);
}

// Compares the bytes of the breakpoint values, so even 0.0f and -0.0f count as different. Mode and
// interval are left out of the comparison.
inline bool EnvEqual(const ADSRgraph& a, const ADSRgraph& b)
{
    return std::memcmp(a.lt, b.lt, sizeof(a.lt)) == 0;
}

// Every breakpoint value of a lies at most d from b's.
inline bool EnvWithin(const ADSRgraph& a, const ADSRgraph& b, float d)
{
    for (int i = 0; i < 8; ++i) {
        // The extra 1e-6 absorbs float rounding, so values written 0.05 apart still pass with d =
        // 0.05.
        if (std::fabs(a.lt[i] - b.lt[i]) > d + 1e-6f)
            return false;
    }
    return true;
}

// "Differs slightly": close to the reference, yet not the same envelope.
inline void ExpectSlightlyDifferent(const ADSRgraph& a, const ADSRgraph& b, const char* what)
{
    // Both conditions are needed: a value moved from 0.50 to 0.54 passes, one moved to 0.56 breaks
    // the first check, and an untouched copy breaks the second. The 0.05 applies to levels and
    // times alike.
    EXPECT_TRUE(EnvWithin(a, b, 0.05f)) << what;
    EXPECT_FALSE(EnvEqual(a, b)) << what;
}

inline bool SamePoints(const TimeGraph& a, const TimeGraph& b)
{
    // Equal counts come first, so the loop can index both graphs by a's count. Points beyond
    // numPoints are ignored, and so is yNow.
    if (a.numPoints != b.numPoints)
        return false;
    for (int i = 0; i < a.numPoints; ++i) {
        if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y || a.points[i].type != b.points[i].type)
            return false;
    }
    return true;
}

inline bool WholeIn(float v, int lo, int hi)
{
    // With the range 0 to 3, 2.0f passes, while 1.5f fails the floor test and 4.0f the upper
    // bound. Both ends are included.
    return v == std::floor(v) && v >= static_cast<float>(lo) && v <= static_cast<float>(hi);
}

// The bounds that every filler of programs 208-255 keeps: the raw stored form
// of each field and the ranges the factory bank holds.
inline void CheckValueRules(const Program& p, int number)
{
    SCOPED_TRACE(testing::Message() << "program " << number);
    // strnlen stops at the size of the array, so a name without a terminator fails the upper bound
    // instead of being read past its end.
    const size_t len = strnlen(p.name, sizeof(p.name));
    EXPECT_GE(len, 3u);
    EXPECT_LE(len, 20u);
    // The steps are fifteenths written with six decimals, from 0 to 11/15 (0.733333), and then 1.
    // The steps 12/15 to 14/15 are not accepted.
    EXPECT_TRUE(OneOf(p.parPolyphony, {0.0f, 0.066667f, 0.133333f, 0.2f, 0.266667f, 0.333333f, 0.4f, 0.466667f,
                                       0.533333f, 0.6f, 0.666667f, 0.733333f, 1.0f}));
    EXPECT_TRUE(OneOf(p.parGlobalEnvTrigger, {0.0f, 1.0f}));
    EXPECT_GE(p.parGlobalVolume, 0.3f);
    EXPECT_LE(p.parGlobalVolume, 1.0f);
    EXPECT_GE(p.parGlobalPortaSpeed, 0.0f);
    EXPECT_LE(p.parGlobalPortaSpeed, 0.8f);
    for (const float v : {p.parReverbWet, p.parReverbDry, p.parReverbTime, p.parReverbLowPass, p.parReverbHighPass,
                          p.parChorusGain, p.parChorusTime, p.parChorusSpeed, p.parChorusDepth, p.parChorusFeedback}) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    for (int k = 0; k < kNumInstruments; ++k) {
        SCOPED_TRACE(testing::Message() << "layer " << k);
        // The selector test below compares addresses, so par and the named fields must come from
        // this same copy.
        Instrument inst = p.insts[k];
        EXPECT_TRUE(WholeIn(inst.parShaperType, 0, 2));
        EXPECT_TRUE(WholeIn(inst.parFilterType, 0, 5));
        EXPECT_TRUE(WholeIn(inst.parPitchLfoNumber, 0, 3));
        EXPECT_TRUE(WholeIn(inst.parFiltLfoNumber, 0, 3));
        EXPECT_TRUE(WholeIn(inst.parAmpLfoNumber, 0, 3));
        EXPECT_TRUE(WholeIn(inst.parXby, 0, 3));
        EXPECT_TRUE(OneOf(inst.parModOptionsPitch, {0.0f, 1.0f}));
        EXPECT_TRUE(WholeIn(inst.parModOptionsFilter, 0, 3));
        // The value 1 is not accepted here, which is why this is a list and not a whole-number
        // range.
        EXPECT_TRUE(OneOf(inst.parModOptionsVolume, {0.0f, 2.0f, 3.0f}));
        EXPECT_TRUE(OneOf(inst.parInstOnOff, {0.0f, 1.0f}));
        EXPECT_TRUE(OneOf(inst.parDelaySync, {0.0f, 1.0f}));
        EXPECT_TRUE(OneOf(inst.parOctaveTune, {0.0f, 0.166667f, 0.333333f, 0.5f, 0.666667f, 0.833333f, 1.0f}));
        const float* par = inst.Params();
        for (int i = 0; i < Instrument::kParCount; ++i) {
            // Selectors are recognised by address, not by index, so reordering the parameters does
            // not shift the exemption. They hold whole numbers that may exceed 1, such as filter
            // type 5, and have had their own checks above. A new parameter of that kind must be
            // added to this list.
            const bool selector = &par[i] == &inst.parShaperType || &par[i] == &inst.parFilterType ||
                                  &par[i] == &inst.parPitchLfoNumber || &par[i] == &inst.parFiltLfoNumber ||
                                  &par[i] == &inst.parAmpLfoNumber || &par[i] == &inst.parXby ||
                                  &par[i] == &inst.parModOptionsPitch || &par[i] == &inst.parModOptionsFilter ||
                                  &par[i] == &inst.parModOptionsVolume;
            if (!selector) {
                EXPECT_GE(par[i], 0.0f) << "parameter " << i;
                EXPECT_LE(par[i], 1.0f) << "parameter " << i;
            }
        }

        const TimeGraph& g = inst.pWaveform;
        EXPECT_GE(g.numPoints, 1);
        EXPECT_LE(g.numPoints, 16);
        EXPECT_EQ(g.points[0].x, 0.0f);
        for (int i = 0; i < g.numPoints; ++i) {
            EXPECT_LE(g.points[i].x, 0.996795f);
            // Equal x values are allowed, so two points may form a vertical step; only a step
            // backwards fails.
            if (i > 0) {
                EXPECT_GE(g.points[i].x, g.points[i - 1].x) << "point " << i;
            }
            EXPECT_GE(g.points[i].y, -1.191432f);
            EXPECT_LE(g.points[i].y, 1.204819f);
            EXPECT_GE(g.points[i].type, 0);
            EXPECT_LE(g.points[i].type, 4);
        }

        // One row of limits for an envelope: the exact mode and interval, the lowest level, and
        // the range of its times. The highest level is 1 for all of them.
        struct Env {
            const ADSRgraph* env;
            int mode;
            float interval, lowest, earliest, latest;
            bool strictTimes;  // equal consecutive times only in LFO gain envelopes
        };
        // The pointers refer to the local copy inst, which outlives this list. Only the pitch
        // envelope may go below zero, and the amplitude envelope must have its first breakpoint
        // later than time 0.
        std::vector<Env> envs = {
            {&inst.ampADSR, 1, 1.0f, 0.0f, 0.038052f, 7.211538f, true},
            {&inst.pitchADSR, 0, 16.0f, -1.0f, 1e-05f, 9.250542f, true},
            {&inst.filterADSR, 1, 16.0f, 0.0f, 1e-05f, 7.420082f, true},
        };
        for (const LFOblock& b : inst.lfo) {
            envs.push_back({&b.gainADSR, 1, 16.0f, 0.0f, 0.0f, 5.6621f, false});
            envs.push_back({&b.speedADSR, 1, 16.0f, 0.0f, 0.0f, 6.250002f, true});
        }
        for (const Env& e : envs) {
            EXPECT_EQ(e.env->mode, e.mode);
            EXPECT_EQ(e.env->interval, e.interval);
            for (int i = 0; i < 4; ++i) {
                EXPECT_GE(e.env->Level(i), e.lowest);
                EXPECT_LE(e.env->Level(i), 1.0f);
                EXPECT_GE(e.env->Time(i), e.earliest);
                EXPECT_LE(e.env->Time(i), e.latest);
                if (i > 0) {
                    // Times 0.4 and 0.4 in a row pass for an LFO gain envelope and fail for the
                    // others; going back in time fails everywhere.
                    if (e.strictTimes)
                        EXPECT_GT(e.env->Time(i), e.env->Time(i - 1)) << "breakpoint " << i;
                    else
                        EXPECT_GE(e.env->Time(i), e.env->Time(i - 1)) << "breakpoint " << i;
                }
            }
        }
        for (const LFOblock& b : inst.lfo) {
            EXPECT_TRUE(WholeIn(b.waveform, 0, 4));
            EXPECT_TRUE(OneOf(b.parTrigger, {0.0f, 1.0f}));
            EXPECT_TRUE(OneOf(b.parModOptionsLfo, {0.0f, 2.0f}));
            EXPECT_GE(b.parModGainLfo, 0.0f);
            EXPECT_LE(b.parModGainLfo, 1.0f);
            // The waveform is stored twice, as a float parameter and as the oscillator's type, and
            // a filler must set both alike.
            EXPECT_EQ(static_cast<float>(b.LFO.type), b.waveform);
            EXPECT_EQ(b.LFO.frequency, 100.0f);
            EXPECT_EQ(b.LFO.volume, 1.0f);
            EXPECT_EQ(b.LFO.startPhase, 0.0f);
        }
    }
}

// The program table, the layer table and the value rules of a block.
inline void ExpectProgramRows(const ProgramData& bank, std::span<const ProgramRow> rows)
{
    for (const ProgramRow& row : rows) {
        // A number without a filler ends this helper at once, so the remaining rows are not
        // compared. The assertion returns from the helper only, not from the test that called it.
        ASSERT_NE(FactoryFiller(row.number), nullptr) << row.number;
        CheckProgramRow(bank.programs[row.number], row);
    }
}

inline void ExpectLayerRows(const ProgramData& bank, std::span<const LayerRow> rows)
{
    for (const LayerRow& row : rows)
        CheckLayerRow(bank.programs[row.program].insts[row.layer], row);
}

// Both ends are included: 208 and 255 cover 48 programs.
inline void ExpectValueRules(const ProgramData& bank, int first, int last)
{
    for (int n = first; n <= last; ++n)
        CheckValueRules(bank.programs[n], n);
}

}  // namespace sheet_test
