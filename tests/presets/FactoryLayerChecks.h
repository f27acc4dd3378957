/*
 * Checks factory programs against a Block's tables and against bounds shared by the whole range.
 * The table, routing and relation checks walk expected rows, while ExpectBlockRules sends each
 * program of the block to ExpectProgramRules, which needs no rows, only the category. Stated
 * values are compared with exact float equality, so the tables must hold numbers that round to the
 * stored floats. Layers in the rows count from 0 and index insts directly; only the trace messages
 * add 1. None of the functions changes the bank, so they can run in any order once it is filled,
 * sources of relations included.
 */
#pragma once
// Checks shared by the tests of the factory programs 156-207: the rows of
// their stated values, the comparison of two layers and the value rules
// every filler of the block keeps. All on the raw program a filler writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "PresetTestSupport.h"
#include "ProgramData.h"
#include "model/ProgramFields.h"
#include "presets/Presets.h"

namespace factory_test {

using preset_test::OneOf;

struct ProgramRow {
    int number;
    const char* name;
    float volume, polyphony, portamento, envTrigger, reverbWet, reverbDry, chorusGain;
};

struct LayerRow {
    int program, layer, on, points, interpolation, filter;
    float cutoff, resonance, filterEnv, octave, fine, volume, pan, delay, saturation;
    int ringBy;
};

// Routings the bank states; NAN where the value is left to the design.
struct RoutingRow {
    int program, layer;
    // Index i is the case number in RoutingValue: v[0] is the filter LFO number, v[13] the first
    // LFO's trigger. Adding a value means changing this size, that switch and the loop in
    // ExpectRoutings together.
    float v[14];
};

// Layer `layer` of `program` equals layer `sourceLayer` of `source`: in the
// listed fields only (`only`), or in every field but the listed ones.
struct RelationRow {
    int program, layer, source, sourceLayer;
    bool only;
    const char* fields;
};

inline float RoutingValue(const Instrument& inst, int i)
{
    switch (i) {
    case 0: return inst.parFiltLfoNumber;
    case 1: return inst.parFiltLfoGain;
    case 2: return inst.parAmpLfoNumber;
    case 3: return inst.parAmpLfoGain;
    case 4: return inst.parPitchLfoNumber;
    case 5: return inst.parPitchLfoGain;
    case 6: return inst.parPitchEnvGain;
    case 7: return inst.parNoiseGain;
    case 8: return inst.parModOptionsFilter;
    case 9: return inst.parModGainFilter;
    case 10: return inst.parModOptionsVolume;
    case 11: return inst.parModGainVolume;
    case 12: return inst.lfo[0].waveform;
    // Index 13 lands here, as would anything else outside 0 to 12, so callers must keep i below
    // 14.
    default: return inst.lfo[0].parTrigger;
    }
}

inline std::set<std::string> Words(const char* text)
{
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.insert(w);
    return words;
}

inline bool SamePoint(const TimePoint& a, const TimePoint& b)
{
    return a.x == b.x && a.y == b.y && a.type == b.type;
}

// Compares eight values, then mode and interval, which no entry in `skip` can exclude. Entries
// name single values, so listing "ampADSR[5]" drops one number and leaves the other seven
// compared.
inline bool SameEnvelope(const ADSRgraph& a, const ADSRgraph& b, const std::set<std::string>& skip, const char* name)
{
    for (int i = 0; i < 8; ++i) {
        if (skip.count(std::string(name) + "[" + std::to_string(i) + "]"))
            continue;
        // Even indices are levels and odd ones times of stage i / 2, so i = 4 reads Level(2) and i
        // = 5 reads Time(2).
        const float va = i % 2 ? a.Time(i / 2) : a.Level(i / 2);
        const float vb = i % 2 ? b.Time(i / 2) : b.Level(i / 2);
        if (va != vb)
            return false;
    }
    return a.mode == b.mode && a.interval == b.interval;
}

// Compares the fields a relation names (only) or all fields but them.
inline void ExpectRelation(const Instrument& a, const Instrument& b, bool only, const char* fields)
{
    const std::set<std::string> listed = Words(fields);
    // One test serves both forms of a relation. With fields "parPan", `only` true compares parPan
    // and no other parameter, and `only` false compares the other parameters and leaves parPan
    // out.
    const auto compared = [&](const std::string& name) { return only ? listed.count(name) > 0 : !listed.count(name); };
    for (const InstrumentField& f : kInstrumentFields) {
        if (compared(f.name)) {
            EXPECT_EQ(a.*f.member, b.*f.member) << f.name;
        }
    }
    if (compared("points")) {
        // Stops before the loop when the counts differ, because b may have fewer points in use
        // than a. The assert leaves ExpectRelation alone, and ExpectRelations goes on with its
        // next row.
        ASSERT_EQ(a.pWaveform.numPoints, b.pWaveform.numPoints);
        for (int p = 0; p < a.pWaveform.numPoints; ++p)
            EXPECT_TRUE(SamePoint(a.pWaveform.points[p], b.pWaveform.points[p])) << "point " << p;
    }
    // Single points such as "points[4]" are looked up for the `only` form. The loop runs over the
    // full capacity, not numPoints, so a named point is compared even when the two layers use
    // different numbers of points.
    for (int p = 0; p < TimeGraph::kMaxPoints; ++p) {
        if (only && listed.count("points[" + std::to_string(p) + "]")) {
            EXPECT_TRUE(SamePoint(a.pWaveform.points[p], b.pWaveform.points[p])) << "point " << p;
        }
    }
    if (only)
        return;
    std::set<std::string> skip = listed;
    EXPECT_TRUE(SameEnvelope(a.ampADSR, b.ampADSR, skip, "ampADSR"));
    EXPECT_TRUE(SameEnvelope(a.pitchADSR, b.pitchADSR, skip, "pitchADSR"));
    EXPECT_TRUE(SameEnvelope(a.filterADSR, b.filterADSR, skip, "filterADSR"));
    for (int j = 0; j < kNumLfos; ++j) {
        const std::string l = "lfo[" + std::to_string(j) + "]";
        const LFOblock& x = a.lfo[j];
        const LFOblock& y = b.lfo[j];
        EXPECT_EQ(x.waveform, y.waveform) << l;
        EXPECT_EQ(x.parTrigger, y.parTrigger) << l;
        EXPECT_EQ(x.parModOptionsLfo, y.parModOptionsLfo) << l;
        EXPECT_EQ(x.parModGainLfo, y.parModGainLfo) << l;
        // An LFO envelope is left out as a whole, by a name such as "lfo[1].gainADSR". When it is
        // compared, the empty skip set makes all eight values count.
        if (!skip.count(l + ".gainADSR")) {
            EXPECT_TRUE(SameEnvelope(x.gainADSR, y.gainADSR, {}, "")) << l;
        }
        if (!skip.count(l + ".speedADSR")) {
            EXPECT_TRUE(SameEnvelope(x.speedADSR, y.speedADSR, {}, "")) << l;
        }
    }
}

// Adds a bool per point, so each type other than kPointPlain counts 1. Entries past numPoints are
// ignored, whatever type they hold.
inline int MovedPoints(const TimeGraph& g)
{
    int moved = 0;
    for (int i = 0; i < g.numPoints; ++i)
        moved += g.points[i].type != kPointPlain;
    return moved;
}

// Both ends are allowed. A NaN fails both expectations, since ordered comparisons with it are
// false.
inline void ExpectIn(float v, float lo, float hi, const char* what)
{
    EXPECT_GE(v, lo) << what;
    EXPECT_LE(v, hi) << what;
}

// The bounds every program of the block keeps (the raw values the fillers store).
inline void ExpectProgramRules(const Program& p, float category)
{
    EXPECT_EQ(p.parGlobalCategory, category);
    EXPECT_EQ(p.parSoloOnOff, 0.0f);
    EXPECT_TRUE(OneOf(p.parReverbDry, {0.68f, 0.695f, 1.0f}));
    EXPECT_TRUE(OneOf(p.parPolyphony, {0.0f, 0.066667f, 0.4f, 0.6f, 1.0f}));
    EXPECT_TRUE(OneOf(p.parGlobalEnvTrigger, {0.0f, 1.0f}));
    ExpectIn(p.parGlobalVolume, 0.3f, 1.0f, "volume");
    ExpectIn(p.parGlobalPortaSpeed, 0.0f, 0.8f, "portamento");
    ExpectIn(p.parChorusGain, 0.0f, 0.565f, "chorus gain");
    ExpectIn(p.parReverbTime, 0.02f, 1.0f, "reverb time");

    for (int k = 0; k < kNumInstruments; ++k) {
        SCOPED_TRACE(testing::Message() << "layer " << k + 1);
        const Instrument& inst = p.insts[k];
        // Parameters that take a few distinct values are held to exact lists, the others to
        // ranges. A new program using another value fails here until the list or range is widened.
        EXPECT_TRUE(OneOf(inst.parInstOnOff, {0, 1}));
        EXPECT_TRUE(OneOf(inst.parShaperType, {0, 1, 2}));
        EXPECT_TRUE(OneOf(inst.parFilterType, {0, 1, 2, 3, 4, 5}));
        EXPECT_TRUE(OneOf(inst.parFiltLfoNumber, {0, 1, 2}));
        EXPECT_TRUE(OneOf(inst.parAmpLfoNumber, {0, 1, 2}));
        EXPECT_TRUE(OneOf(inst.parPitchLfoNumber, {0, 1}));
        EXPECT_TRUE(OneOf(inst.parXby, {0, 1, 3}));
        EXPECT_TRUE(OneOf(inst.parDelaySync, {0, 1}));
        EXPECT_TRUE(OneOf(inst.parOctaveTune, {0, 0.166667f, 0.333333f, 0.5f, 0.666667f, 0.833333f, 1}));
        EXPECT_TRUE(OneOf(inst.parCoarseTune, {0.5f, 0.505f, 0.51f, 0.515f, 0.525f, 0.53f, 0.54f}));
        EXPECT_TRUE(OneOf(inst.parPitchEnvVolSens, {0.495f, 0.5f, 0.695f, 0.71f}));
        EXPECT_TRUE(OneOf(inst.parModGainVolume, {0, 0.5f, 0.72f, 0.75f, 0.76f, 0.765f, 0.845f, 1}));
        EXPECT_TRUE(OneOf(inst.parModOptionsFilter, {0, 2}));
        EXPECT_TRUE(OneOf(inst.parModOptionsVolume, {0, 2}));
        EXPECT_EQ(inst.parModOptionsPitch, 1.0f);
        EXPECT_EQ(inst.parModGainPitch, 1.0f);
        EXPECT_EQ(inst.parTuneKeyFollow, 0.5f);
        ExpectIn(inst.parShaperFreqA, 0.045f, 0.95f, "shaper A speed");
        ExpectIn(inst.parShaperFreqB, 0.055f, 0.815f, "shaper B speed");
        ExpectIn(inst.parShaperFreqC, 0.065f, 0.86f, "shaper C speed");
        ExpectIn(inst.parShaperFreqD, 0.115f, 1.0f, "shaper D speed");
        ExpectIn(inst.parShaperPhaseB, 0.0f, 0.945f, "shaper B phase");
        ExpectIn(inst.parFiltVolSens, 0.305f, 1.0f, "filter velocity");
        ExpectIn(inst.parFiltSpeedSens, 0.31f, 0.86f, "filter speed");
        ExpectIn(inst.parFiltLfoGain, 0.0f, 0.84f, "filter LFO gain");
        ExpectIn(inst.parFiltKeyFollow, 0.21f, 0.885f, "filter key follow");
        ExpectIn(inst.parAmpKeyFollow, 0.0f, 0.5f, "level key follow");
        ExpectIn(inst.parNoiseGain, 0.0f, 0.53f, "noise");
        ExpectIn(inst.parAmpVolSens, 0.495f, 1.0f, "level velocity");
        ExpectIn(inst.parAmpSpeedSens, 0.485f, 1.0f, "level speed");
        ExpectIn(inst.parPitchEnvSpeedSens, 0.5f, 1.0f, "pitch speed");
        ExpectIn(inst.parFineTune, 0.455f, 0.57f, "fine tune");
        ExpectIn(inst.parEQtreb, 0.0f, 0.865f, "treble");
        ExpectIn(inst.parDelay, 0.0f, 0.805f, "delay gain");
        ExpectIn(inst.parDelayTime, 0.0625f, 1.0f, "delay time");
        ExpectIn(inst.parDelayFeedback, 0.0f, 0.975f, "delay feedback");
        ExpectIn(inst.parModGainFilter, 0.265f, 0.76f, "filter controller gain");
        for (const InstrumentField& f : kInstrumentFields) {
            // Fields are told apart by their address within this layer instead of by name. The
            // seven exempted ones are selectors that can exceed 1 and have their own lists above.
            // parPitchLfoNumber and parModOptionsPitch need no exemption because their rules
            // already keep them at 1 or below.
            const float* v = &(inst.*f.member);
            if (v != &inst.parFilterType && v != &inst.parShaperType && v != &inst.parXby &&
                v != &inst.parModOptionsFilter && v != &inst.parModOptionsVolume && v != &inst.parFiltLfoNumber &&
                v != &inst.parAmpLfoNumber)
                ExpectIn(*v, 0.0f, 1.0f, f.name);
        }

        const TimeGraph& g = inst.pWaveform;
        EXPECT_GE(g.numPoints, 2);
        EXPECT_LE(g.numPoints, 16);
        EXPECT_EQ(g.points[0].x, 0.0f);
        for (int i = 0; i < g.numPoints; ++i) {
            ExpectIn(g.points[i].x, 0.0f, 0.996795f, "point x");
            if (i > 0) {
                // Equal neighbours pass, so two points may share an x and form a vertical step; a
                // point to the left of its predecessor fails.
                EXPECT_GE(g.points[i].x, g.points[i - 1].x) << "point " << i;
            }
            ExpectIn(g.points[i].y, -1.191432f, 1.204819f, "point level");
            EXPECT_GE(g.points[i].type, 0);
            EXPECT_LE(g.points[i].type, 4);
        }

        // Envelope bounds: mode, interval, levels and times of each kind.
        const ADSRgraph& amp = inst.ampADSR;
        EXPECT_EQ(amp.mode, 1);
        EXPECT_EQ(amp.interval, 1.0f);
        EXPECT_TRUE(OneOf(amp.Level(3), {0, 0.002584f, 0.004685f}));
        ExpectIn(amp.Time(0), 0.091324f, 1.068376f, "amp T0");
        ExpectIn(amp.Time(1), 0.250124f, 2.372282f, "amp T1");
        ExpectIn(amp.Time(2), 0.694444f, 4.082073f, "amp T2");
        ExpectIn(amp.Time(3), 1.333706f, 5.181625f, "amp T3");
        const ADSRgraph& pitch = inst.pitchADSR;
        EXPECT_EQ(pitch.mode, 0);
        EXPECT_EQ(pitch.interval, 16.0f);
        ExpectIn(pitch.Level(0), -1.0f, 1.0f, "pitch L0");
        // Pitch levels are signed, unlike those of the LFO envelopes. Levels 1 and 2 may both be
        // 0.529716, but Level(3) has to come back to exactly 0.
        EXPECT_TRUE(OneOf(pitch.Level(1), {-0.271318f, -0.014245f, 0, 0.529716f}));
        EXPECT_TRUE(OneOf(pitch.Level(2), {0, 0.529716f}));
        EXPECT_EQ(pitch.Level(3), 0.0f);
        ExpectIn(pitch.Time(0), 0.00001f, 0.347222f, "pitch T0");
        ExpectIn(pitch.Time(1), 0.114155f, 1.201923f, "pitch T1");
        ExpectIn(pitch.Time(2), 0.614316f, 2.980769f, "pitch T2");
        ExpectIn(pitch.Time(3), 1.568298f, 4.140084f, "pitch T3");
        const ADSRgraph& filter = inst.filterADSR;
        EXPECT_EQ(filter.mode, 1);
        EXPECT_EQ(filter.interval, 16.0f);
        ExpectIn(filter.Time(0), 0.00001f, 1.469017f, "filter T0");
        ExpectIn(filter.Time(1), 0.25198f, 2.216871f, "filter T1");
        ExpectIn(filter.Time(2), 1.016424f, 3.666745f, "filter T2");
        ExpectIn(filter.Time(3), 1.442308f, 6.730769f, "filter T3");
        // The time ranges of neighbouring stages overlap: by range alone the amplitude envelope
        // could have T0 at 1.0 and T1 at 0.3. This loop rejects such an order, while equal times
        // pass.
        for (const ADSRgraph* e : {&amp, &pitch, &filter}) {
            for (int s = 1; s < 4; ++s)
                EXPECT_GE(e->Time(s), e->Time(s - 1));
        }

        for (int j = 0; j < kNumLfos; ++j) {
            const LFOblock& b = inst.lfo[j];
            // The choice narrows with the LFO index: waveforms 0 to 4 for the first, 0 or 1 for
            // the second, 0 for the third. The list type is spelled out because a bare braced list
            // cannot be an operand of the conditional operator.
            EXPECT_TRUE(OneOf(b.waveform, j == 0 ? std::initializer_list<float>{0, 1, 2, 3, 4}
                                                 : (j == 1 ? std::initializer_list<float>{0, 1}
                                                           : std::initializer_list<float>{0})));
            EXPECT_TRUE(OneOf(b.parTrigger, j == 2 ? std::initializer_list<float>{0} : std::initializer_list<float>{0, 1}));
            EXPECT_TRUE(OneOf(b.parModOptionsLfo, j == 2 ? std::initializer_list<float>{0} : std::initializer_list<float>{0, 2}));
            EXPECT_TRUE(OneOf(b.parModGainLfo, j == 0 ? std::initializer_list<float>{0.5f, 0.735f, 0.775f}
                                                      : (j == 1 ? std::initializer_list<float>{0.5f, 0.855f}
                                                                : std::initializer_list<float>{0.5f})));
            EXPECT_EQ(static_cast<float>(b.LFO.type), b.waveform);
            EXPECT_EQ(b.LFO.frequency, 100.0f);
            EXPECT_EQ(b.LFO.volume, 1.0f);
            EXPECT_EQ(b.LFO.startPhase, 0.0f);
            for (const ADSRgraph* e : {&b.gainADSR, &b.speedADSR}) {
                EXPECT_EQ(e->mode, 1);
                EXPECT_EQ(e->interval, 16.0f);
                for (int s = 0; s < 4; ++s) {
                    ExpectIn(e->Level(s), 0.0f, 1.0f, "LFO envelope level");
                    ExpectIn(e->Time(s), 0.0f, 4.887821f, "LFO envelope time");
                    if (s > 0) {
                        EXPECT_GE(e->Time(s), e->Time(s - 1));
                    }
                }
            }
            // These limits come on top of the shared 0 to 4.887821 and apply to the speed envelope
            // alone. A last time of 4.8 is within range for gainADSR but fails here, where
            // 4.727569 is the maximum.
            ExpectIn(b.speedADSR.Time(0), 0.0f, 0.801282f, "speed T0");
            ExpectIn(b.speedADSR.Time(1), 0.08f, 1.842949f, "speed T1");
            ExpectIn(b.speedADSR.Time(2), 0.820434f, 3.498932f, "speed T2");
            ExpectIn(b.speedADSR.Time(3), 1.032438f, 4.727569f, "speed T3");
        }
    }
}

// The checks every block of the programs 156-207 runs on its tables: the
// block's programs, their stated program and layer values, routings and
// relations, and the value rules.
struct Block {
    // Both ends belong to the block. The spans and the `moved` pointer own nothing, so the tables
    // must outlive it. The pointer carries no length and has to lead to last - first + 1 rows of
    // four counts.
    int first, last;
    float category;
    std::span<const ProgramRow> programs;
    std::span<const LayerRow> layers;
    const int (*moved)[4];  // moved waveform points, by program from `first` and layer
    std::span<const RoutingRow> routings;
    std::span<const RelationRow> relations;
};

// Uses EXPECT so that one run lists each number without a filler instead of stopping at the first.
inline void ExpectEveryFiller(const Block& b)
{
    for (int n = b.first; n <= b.last; ++n)
        EXPECT_NE(FactoryFiller(n), nullptr) << n;
}

inline void ExpectProgramTable(const ProgramData& bank, const Block& b)
{
    // For programs 156 to 160 that is 5 rows. The loop below visits rows, not programs, so a short
    // table would go unnoticed without this count.
    ASSERT_EQ(b.programs.size(), static_cast<size_t>(b.last - b.first + 1));
    for (const ProgramRow& row : b.programs) {
        SCOPED_TRACE(testing::Message() << "program " << row.number);
        const Program& p = bank.programs[row.number];
        EXPECT_STREQ(p.name, row.name);
        EXPECT_EQ(p.parGlobalCategory, b.category);
        EXPECT_EQ(p.parSoloOnOff, 0.0f);
        EXPECT_EQ(p.parGlobalVolume, row.volume);
        EXPECT_EQ(p.parPolyphony, row.polyphony);
        EXPECT_EQ(p.parGlobalPortaSpeed, row.portamento);
        EXPECT_EQ(p.parGlobalEnvTrigger, row.envTrigger);
        EXPECT_EQ(p.parReverbWet, row.reverbWet);
        EXPECT_EQ(p.parReverbDry, row.reverbDry);
        EXPECT_EQ(p.parChorusGain, row.chorusGain);
    }
}

inline void ExpectLayerTable(const ProgramData& bank, const Block& b)
{
    ASSERT_EQ(b.layers.size(), 4 * b.programs.size());
    for (const LayerRow& row : b.layers) {
        SCOPED_TRACE(testing::Message() << "program " << row.program << " layer " << row.layer + 1);
        const Instrument& inst = bank.programs[row.program].insts[row.layer];
        EXPECT_EQ(inst.parInstOnOff, static_cast<float>(row.on));
        EXPECT_EQ(inst.pWaveform.numPoints, row.points);
        // Rows of `moved` start at the block's first program: with first = 156, program 158 at
        // layer 0 reads moved[2][0]. A layer row must therefore name a program inside the block,
        // or the index leaves the table.
        EXPECT_EQ(MovedPoints(inst.pWaveform), b.moved[row.program - b.first][row.layer]);
        EXPECT_EQ(inst.parShaperType, static_cast<float>(row.interpolation));
        EXPECT_EQ(inst.parFilterType, static_cast<float>(row.filter));
        EXPECT_EQ(inst.parFilterFreq, row.cutoff);
        EXPECT_EQ(inst.parFilterReso, row.resonance);
        EXPECT_EQ(inst.parFiltEnvGain, row.filterEnv);
        EXPECT_EQ(inst.parOctaveTune, row.octave);
        EXPECT_EQ(inst.parFineTune, row.fine);
        EXPECT_EQ(inst.parVolumeGain, row.volume);
        EXPECT_EQ(inst.parPan, row.pan);
        EXPECT_EQ(inst.parDelay, row.delay);
        EXPECT_EQ(inst.parWaveShaper1, row.saturation);
        EXPECT_EQ(inst.parXby, static_cast<float>(row.ringBy));
    }
}

inline void ExpectRoutings(const ProgramData& bank, const Block& b)
{
    for (const RoutingRow& row : b.routings) {
        SCOPED_TRACE(testing::Message() << "program " << row.program << " layer " << row.layer + 1);
        for (int i = 0; i < 14; ++i) {
            // NaN is unequal even to itself, so comparing such an entry would fail for any stored
            // value. It has to be skipped before EXPECT_EQ.
            if (!std::isnan(row.v[i])) {
                EXPECT_EQ(RoutingValue(bank.programs[row.program].insts[row.layer], i), row.v[i]) << "value " << i;
            }
        }
    }
}

inline void ExpectRelations(const ProgramData& bank, const Block& b)
{
    for (const RelationRow& r : b.relations) {
        SCOPED_TRACE(testing::Message() << r.program << " layer " << r.layer + 1 << " against " << r.source
                                        << " layer " << r.sourceLayer + 1);
        // The source may lie outside first..last, in which case the bank has to be filled for it
        // too; FilledBank leaves programs outside its range at their defaults.
        ExpectRelation(bank.programs[r.program].insts[r.layer], bank.programs[r.source].insts[r.sourceLayer], r.only,
                       r.fields);
    }
}

inline void ExpectBlockRules(const ProgramData& bank, const Block& b)
{
    // Walks the number range instead of the tables, so the rules are applied even to a program
    // that has no row.
    for (int n = b.first; n <= b.last; ++n) {
        SCOPED_TRACE(testing::Message() << "program " << n);
        ExpectProgramRules(bank.programs[n], b.category);
    }
}

}  // namespace factory_test
