/*
 * Compares the raw programs of a bank with a NoteBlock's tables: stated values by exact float
 * equality, the value rules by ranges and lists of permitted values. The Expect functions only
 * read their arguments, so they can run in any order, but the bank must already be filled,
 * including the source programs of relations. Program rows match kProgramFields by position and
 * single values by name, while relations go through Items, which turns a layer into a map of named
 * values for InGroup to pick from. Row layers count from 1, so access to insts subtracts 1.
 */
#pragma once
// Checks of the factory programs 22-87 (the last Bass programs, every Keys
// program and the first Pads programs), whose values the build notes state:
// the rows of the program and layer tables, single values by field name and
// the relations between layers, with the value rules every filler of these
// programs keeps. Each category's test file holds its rows and runs these
// checks over them on the raw programs the fillers write.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "model/ProgramFields.h"
#include "presets/Presets.h"

namespace note_test {

using preset_test::OneOf;

struct ProgramRow {
    int number;
    const char* name;
    float values[16];  // the program fields in the order the filler stores them
};

// One layer's stated columns: switch, point count, interpolation, filter
// type, cut-off, resonance, octave, coarse, fine, pan, volume, ring source,
// delay, saturation, noise; the three LFO waveforms; the amplitude envelope.
struct LayerRow {
    int number;
    int layer;  // 1..4
    int points;
    // The point count is kept apart as an int, so these are the other columns in the order of
    // `got` in ExpectLayerValues: col[0] the switch, col[1] the interpolation, col[13] the noise.
    // The two lists must be changed together.
    float col[14];
    int lfo[3];
    float amp[8];
};

struct FieldValue {
    int number;
    int layer;
    const char* field;
    float value;
};

// Layer `target` holds the values of layer `source`: only the groups listed
// in `only` (all when empty), except the groups listed in `except`.
struct Relation {
    int target, targetLayer, source, sourceLayer;
    const char* only;
    const char* except;
};

// ExpectProgramValues walks all of kProgramFields and indexes values with the same counter, so a
// field added there without widening the array would read past its end.
static_assert(std::size(kProgramFields) == 16, "ProgramRow::values holds every program field");

// One category's programs first..last and its rows.
struct NoteBlock {
    int first, last;
    std::span<const ProgramRow> programs;
    std::span<const LayerRow> layers;
    std::span<const FieldValue> notes;
    std::span<const Relation> relations;
};

inline const char* const kEnvelopeNames[] = {"ampADSR", "pitchADSR", "filterADSR"};

// Accepts the three names in kEnvelopeNames and the LFO names Items builds. Any other text falls
// through to the LFO branch, where its fifth character is taken as a digit, so names must come
// from those two sources.
inline const ADSRgraph& Envelope(const Instrument& inst, const std::string& name)
{
    if (name == "ampADSR")
        return inst.ampADSR;
    if (name == "pitchADSR")
        return inst.pitchADSR;
    if (name == "filterADSR")
        return inst.filterADSR;
    // In "lfo[2].gainADSR" the character at index 4 is '2', giving k = 2, and the word gain picks
    // gainADSR; without it the speed envelope is returned.
    const int k = name[4] - '0';
    return name.find("gain") != std::string::npos ? inst.lfo[k].gainADSR : inst.lfo[k].speedADSR;
}

// Every stored value of a layer by name: the parameter floats, the point
// count and each point's x, y and type, each envelope value, the LFO fields.
inline std::map<std::string, float> Items(const Instrument& inst)
{
    std::map<std::string, float> items;
    for (const InstrumentField& f : kInstrumentFields)
        items[f.name] = inst.*f.member;
    items["pointCount"] = static_cast<float>(inst.pWaveform.numPoints);
    for (int p = 0; p < inst.pWaveform.numPoints; ++p) {
        const TimePoint& pt = inst.pWaveform.points[p];
        const std::string at = "points[" + std::to_string(p) + "]";
        items[at + ".x"] = pt.x;
        items[at + ".y"] = pt.y;
        items[at + ".type"] = pt.type;
    }
    std::vector<std::string> envs(std::begin(kEnvelopeNames), std::end(kEnvelopeNames));
    for (int j = 0; j < kNumLfos; ++j) {
        const std::string at = "lfo[" + std::to_string(j) + "].";
        envs.push_back(at + "gainADSR");
        envs.push_back(at + "speedADSR");
        for (const LfoField& f : kLfoFields)
            items[at + f.name] = inst.lfo[j].*f.member;
    }
    for (const std::string& e : envs) {
        for (int i = 0; i < 8; ++i)
            items[e + "[" + std::to_string(i) + "]"] = Envelope(inst, e).lt[i];
    }
    return items;
}

// The item names a group of a relation stands for.
inline bool InGroup(const std::string& item, const std::string& group)
{
    // The bracket limits the match to stored envelope values. Both ampADSR[0] and
    // lfo[1].speedADSR[7] contain "ADSR[", so the group takes in the LFO envelopes too.
    if (group == "envelopes")
        return item.find("ADSR[") != std::string::npos;
    // The count belongs to the group because Items lists only the points in use: a target with
    // extra points would otherwise agree on everything the source holds.
    if (group == "points")
        return item == "pointCount" || item.rfind("points[", 0) == 0;
    // "ampADSR" covers ampADSR[0..7], "points[4]" covers points[4].x/.y/.type
    return item == group || item.rfind(group + "[", 0) == 0 || item.rfind(group + ".", 0) == 0;
}

// Splits at white space and keeps order and repeats. Text without words gives an empty vector,
// which ExpectRelationsHold reads as no restriction for `only` and no exclusion for `except`. The
// pointer must not be null, as a string is built from it.
inline std::vector<std::string> Words(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

inline void ExpectProgramValues(const ProgramData& bank, const NoteBlock& b)
{
    // A block of programs 22 to 32 needs 32 - 22 + 1 = 11 rows. The loop below visits rows, so
    // without this count a missing row would leave its program unchecked with no failure.
    ASSERT_EQ(b.programs.size(), static_cast<size_t>(b.last - b.first + 1));
    for (const ProgramRow& row : b.programs) {
        SCOPED_TRACE(testing::Message() << "program " << row.number);
        ASSERT_NE(FactoryFiller(row.number), nullptr);
        const Program& p = bank.programs[row.number];
        EXPECT_STREQ(p.name, row.name);
        EXPECT_LE(std::strlen(p.name), 20u);
        // The limits are inclusive: program 32 is still category 0, 66 still 1 and 67 the first of
        // category 2. They are fixed bank numbers and do not follow the block's first and last.
        const float category = row.number <= 32 ? 0.0f : (row.number <= 66 ? 1.0f : 2.0f);
        EXPECT_EQ(p.parGlobalCategory, category);
        for (size_t i = 0; i < std::size(kProgramFields); ++i)
            EXPECT_EQ(p.*kProgramFields[i].member, row.values[i]) << kProgramFields[i].name;
    }
}

inline void ExpectLayerValues(const ProgramData& bank, const NoteBlock& b)
{
    ASSERT_EQ(b.layers.size(), static_cast<size_t>(4 * (b.last - b.first + 1)));
    for (const LayerRow& row : b.layers) {
        SCOPED_TRACE(testing::Message() << "program " << row.number << " layer " << row.layer);
        const Instrument& inst = bank.programs[row.number].insts[row.layer - 1];
        const float got[14] = {inst.parInstOnOff, inst.parShaperType, inst.parFilterType, inst.parFilterFreq,
                               inst.parFilterReso, inst.parOctaveTune, inst.parCoarseTune, inst.parFineTune,
                               inst.parPan,        inst.parVolumeGain, inst.parXby,        inst.parDelay,
                               inst.parWaveShaper1, inst.parNoiseGain};
        for (int c = 0; c < 14; ++c)
            EXPECT_EQ(got[c], row.col[c]) << "column " << c;
        EXPECT_EQ(inst.pWaveform.numPoints, row.points);
        for (int j = 0; j < kNumLfos; ++j) {
            EXPECT_EQ(inst.lfo[j].waveform, static_cast<float>(row.lfo[j]));
            EXPECT_EQ(inst.lfo[j].LFO.type, row.lfo[j]);
        }
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(inst.ampADSR.lt[i], row.amp[i]) << "amplitude envelope value " << i;
    }
}

inline void ExpectNoteValues(const ProgramData& bank, const NoteBlock& b)
{
    for (const FieldValue& v : b.notes) {
        const InstrumentField* f = FindInstrumentField(v.field);
        // Asserted first because the next statement dereferences f.
        ASSERT_NE(f, nullptr) << v.field;
        EXPECT_EQ(bank.programs[v.number].insts[v.layer - 1].*f->member, v.value)
            << "program " << v.number << " layer " << v.layer << " " << v.field;
    }
}

inline void ExpectRelationsHold(const ProgramData& bank, const NoteBlock& b)
{
    for (const Relation& r : b.relations) {
        SCOPED_TRACE(testing::Message() << "program " << r.target << " layer " << r.targetLayer << " from program "
                                        << r.source << " layer " << r.sourceLayer);
        const auto target = Items(bank.programs[r.target].insts[r.targetLayer - 1]);
        const auto source = Items(bank.programs[r.source].insts[r.sourceLayer - 1]);
        const std::vector<std::string> only = Words(r.only), except = Words(r.except);
        int compared = 0;
        for (const auto& [item, value] : source) {
            // An empty `only` starts every item as wanted, and `except` is applied last so that it
            // wins. With only "envelopes" and except "ampADSR", ampADSR[0] is picked and then
            // dropped, while pitchADSR[0] stays.
            bool wanted = only.empty();
            for (const std::string& g : only)
                wanted = wanted || InGroup(item, g);
            for (const std::string& g : except)
                wanted = wanted && !InGroup(item, g);
            if (!wanted)
                continue;
            ++compared;
            // A source with more points than the target has keys the target lacks, such as
            // points[5].x. Asserting here keeps at() from throwing, and it also ends the loop over
            // the remaining relations.
            ASSERT_TRUE(target.count(item)) << item;
            EXPECT_EQ(target.at(item), value) << item;
        }
        // A relation whose words select nothing would pass without comparing a value, so an empty
        // selection counts as a failure.
        EXPECT_GT(compared, 0);
    }
}

// Every value a filler of these programs stores keeps these bounds.
inline void ExpectNoteValueRules(const ProgramData& bank, const NoteBlock& b)
{
    for (int n = b.first; n <= b.last; ++n) {
        const Program& p = bank.programs[n];
        EXPECT_EQ(p.parSoloOnOff, 0.0f);
        EXPECT_TRUE(OneOf(p.parPolyphony, {0, 0.2f, 0.266667f, 0.333333f, 0.466667f, 0.533333f, 0.6f, 1}));
        EXPECT_TRUE(OneOf(p.parGlobalEnvTrigger, {0, 1}));
        for (int part = 0; part < 4; ++part) {
            SCOPED_TRACE(testing::Message() << "program " << n << " layer " << part + 1);
            const Instrument& inst = p.insts[part];
            EXPECT_TRUE(OneOf(inst.parInstOnOff, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parDelaySync, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parFilterType, {0, 1, 2, 3, 4, 5}));
            EXPECT_TRUE(OneOf(inst.parShaperType, {0, 1, 2}));
            EXPECT_TRUE(OneOf(inst.parFiltLfoNumber, {0, 1, 2}));
            EXPECT_TRUE(OneOf(inst.parPitchLfoNumber, {0, 1, 2}));
            EXPECT_TRUE(OneOf(inst.parAmpLfoNumber, {0, 1, 2, 3}));
            EXPECT_TRUE(OneOf(inst.parXby, {0, 1, 2, 3}));
            EXPECT_EQ(inst.parModOptionsPitch, 1.0f);
            EXPECT_TRUE(OneOf(inst.parModOptionsFilter, {0, 2, 3}));
            EXPECT_TRUE(OneOf(inst.parModOptionsVolume, {0, 2}));
            EXPECT_TRUE(OneOf(inst.parOctaveTune, {0, 0.166667f, 0.333333f, 0.5f, 0.666667f, 0.833333f, 1}));
            for (const InstrumentField& f : kInstrumentFields) {
                const std::string name = f.name;
                const float value = inst.*f.member;
                // These fields hold a mode or an index instead of a fraction and may exceed 1, as
                // filter type 5 does. Their upper limits come from the lists above; the other
                // fields must stay within 0 to 1.
                const bool selector = name == "parFilterType" || name == "parShaperType" || name == "parXby" ||
                                      name == "parModOptionsFilter" || name == "parModOptionsVolume" ||
                                      name == "parModOptionsPitch" || name.find("LfoNumber") != std::string::npos;
                EXPECT_GE(value, 0.0f) << name;
                if (!selector) {
                    EXPECT_LE(value, 1.0f) << name;
                }
            }

            const TimeGraph& g = inst.pWaveform;
            EXPECT_GE(g.numPoints, 1);
            EXPECT_LE(g.numPoints, 16);
            EXPECT_EQ(g.points[0].x, 0.0f);
            for (int i = 0; i < g.numPoints; ++i) {
                // The largest x and the smallest gap add up to 1 (0.996795 + 0.003205), so even
                // the last point keeps that distance from 1.
                EXPECT_LE(g.points[i].x, 0.996795f);
                if (i > 0) {
                    EXPECT_GE(g.points[i].x - g.points[i - 1].x, 0.003205f) << "point " << i;
                }
                EXPECT_GE(g.points[i].y, -1.085271f);
                EXPECT_LE(g.points[i].y, 1.111111f);
                EXPECT_GE(g.points[i].type, 0);
                EXPECT_LE(g.points[i].type, 4);
            }

            // One row for each envelope of the layer. Only the first and last times have limits
            // here, and the check that times do not decrease puts the two between them in the same
            // range. Pitch alone has mode 0 and levels down to -1.
            const struct {
                const ADSRgraph* env;
                int mode;
                float interval, lowest, highest, firstTime, lastTime;
            } envs[] = {
                {&inst.ampADSR, 1, 1.0f, 0.0f, 1.0f, 0.06342f, 4.961722f},
                {&inst.pitchADSR, 0, 16.0f, -1.0f, 1.0f, 0.080128f, 5.074787f},
                {&inst.filterADSR, 1, 16.0f, 0.0f, 1.0f, 0.00001f, 5.982911f},
                {&inst.lfo[0].gainADSR, 1, 16.0f, 0.0f, 1.0f, 0.0f, 4.539272f},
                {&inst.lfo[0].speedADSR, 1, 16.0f, 0.0f, 1.0f, 0.0f, 4.139958f},
                {&inst.lfo[1].gainADSR, 1, 16.0f, 0.0f, 1.0f, 0.0f, 4.539272f},
                {&inst.lfo[1].speedADSR, 1, 16.0f, 0.0f, 1.0f, 0.0f, 4.139958f},
                {&inst.lfo[2].gainADSR, 1, 16.0f, 0.0f, 1.0f, 0.0f, 4.539272f},
                {&inst.lfo[2].speedADSR, 1, 16.0f, 0.0f, 1.0f, 0.0f, 4.139958f},
            };
            for (const auto& e : envs) {
                EXPECT_EQ(e.env->mode, e.mode);
                EXPECT_EQ(e.env->interval, e.interval);
                EXPECT_GE(e.env->Time(0), e.firstTime);
                EXPECT_LE(e.env->Time(3), e.lastTime);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_GE(e.env->Level(k), e.lowest);
                    EXPECT_LE(e.env->Level(k), e.highest);
                    if (k > 0) {
                        EXPECT_GE(e.env->Time(k), e.env->Time(k - 1));
                    }
                }
            }
            EXPECT_LE(inst.ampADSR.Level(3), 0.004685f);

            for (int j = 0; j < kNumLfos; ++j) {
                const LFOblock& b = inst.lfo[j];
                EXPECT_TRUE(OneOf(b.waveform, {0, 1, 3, 4}));
                EXPECT_EQ(b.parModOptionsLfo, 0.0f);
                EXPECT_EQ(static_cast<float>(b.LFO.type), b.waveform);
                EXPECT_EQ(b.LFO.frequency, 100.0f);
                EXPECT_EQ(b.LFO.volume, 1.0f);
                EXPECT_EQ(b.LFO.startPhase, 0.0f);
                // The first two LFOs have this gain fixed at 0.5 and may use any waveform in the
                // list above. The third has no rule for its gain but must use waveform 0. Only the
                // first may have its trigger set, which the check after the loop limits to 0 or 1.
                if (j < 2) {
                    EXPECT_EQ(b.parModGainLfo, 0.5f);
                } else {
                    EXPECT_EQ(b.waveform, 0.0f);
                }
                if (j > 0) {
                    EXPECT_EQ(b.parTrigger, 0.0f);
                }
            }
            EXPECT_TRUE(OneOf(inst.lfo[0].parTrigger, {0, 1}));
        }
    }
}

}  // namespace note_test
