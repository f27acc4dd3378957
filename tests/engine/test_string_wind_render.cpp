// Factory programs 208-255 (the last String programs, the Wind programs and
// the init program) selected and played in the engine: every program sounds,
// ends and stays below the clip level, and no designed value moves a
// program's level away from what its stated values give.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "engine/LumraSorak.h"
#include "engine/Voice.h"
#include "presets/Presets.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr int kFirst = 208;
constexpr int kLast = 255;

int Category(int program)
{
    return program == 255 ? 8 : program <= 218 ? 6 : 7;
}

// A note in the program's natural range: the low winds one octave down.
int NaturalNote(int program)
{
    switch (program) {
        case 220:  // Bass Brass
        case 221:  // Bassoonish
        case 227:  // Danger To Shipping
        case 231:  // Fierce Digeri
        case 235:  // Giant Pipeworks
        case 239:  // Low sections
            return 48;
        default:
            return 60;
    }
}

// Where a sheet leaves a sounding layer's envelope (or key follow) open
// except for its closeness to another layer, the designed value stands in
// that layer's place. Copying the reference layer's stated values over them
// gives the program as its stated values alone make it.
enum What : unsigned {
    kAmp = 1,
    kFilter = 2,
    kLfo1Gain = 4,
    kLfo1Speed = 8,
    kLfo2 = 16,
    kLfo2Speed = 32,
    kKeyFollow = 64
};
struct DesignedLevelPath {
    int program, layer, reference;
    unsigned what;
};
const DesignedLevelPath kDesigned[] = {
    {208, 1, 0, kLfo1Speed},
    {208, 2, 0, kLfo1Speed},
    {208, 3, 0, kLfo1Speed},
    {213, 1, 0, kAmp | kLfo1Speed},
    {213, 2, 0, kAmp | kLfo1Speed},
    {213, 3, 0, kAmp | kLfo1Speed},
    {215, 2, 0, kFilter | kLfo1Gain | kLfo1Speed},
    {215, 3, 1, kFilter | kLfo1Speed},
    {219, 1, 0, kFilter},
    {221, 1, 0, kFilter},
    {223, 1, 0, kFilter},
    {223, 2, 0, kFilter},
    {223, 3, 0, kFilter},
    {225, 1, 0, kAmp | kFilter | kKeyFollow},
    {227, 1, 0, kFilter | kLfo1Gain | kLfo1Speed | kLfo2},
    {227, 2, 0, kFilter | kLfo1Gain | kLfo1Speed | kLfo2},
    {229, 1, 0, kAmp | kFilter | kLfo1Gain | kLfo1Speed},
    {229, 2, 0, kAmp | kFilter | kLfo1Gain | kLfo1Speed},
    {229, 3, 0, kAmp | kFilter | kLfo1Gain | kLfo1Speed},
    {232, 1, 0, kLfo1Gain},
    {232, 2, 0, kLfo1Gain},
    {232, 3, 0, kLfo1Gain},
    {233, 1, 0, kLfo1Speed},
    {236, 1, 0, kLfo1Speed},
    {237, 1, 0, kFilter},
    {237, 3, 2, kFilter | kLfo1Speed},
    {245, 1, 0, kAmp},
    {246, 1, 0, kFilter},
    {247, 1, 0, kLfo1Speed},
    {247, 2, 0, kLfo1Speed},
    {247, 3, 0, kLfo1Speed},
    {248, 1, 0, kFilter},
    {250, 1, 0, kFilter},
    {250, 2, 0, kAmp | kLfo1Gain | kLfo2Speed},
};

bool HasDesignedLevelPath(int program)
{
    for (const DesignedLevelPath& d : kDesigned)
        if (d.program == program)
            return true;
    return false;
}

void UseStatedValuesOnly(Program& p, int program)
{
    for (const DesignedLevelPath& d : kDesigned) {
        if (d.program != program)
            continue;
        Instrument& i = p.insts[d.layer];
        const Instrument& r = p.insts[d.reference];
        if (d.what & kAmp)
            i.ampADSR = r.ampADSR;
        if (d.what & kFilter)
            i.filterADSR = r.filterADSR;
        if (d.what & kLfo1Gain)
            i.lfo[0].gainADSR = r.lfo[0].gainADSR;
        if (d.what & kLfo1Speed)
            i.lfo[0].speedADSR = r.lfo[0].speedADSR;
        if (d.what & kLfo2) {
            i.lfo[1].gainADSR = r.lfo[1].gainADSR;
            i.lfo[1].speedADSR = r.lfo[1].speedADSR;
        }
        if (d.what & kLfo2Speed)
            i.lfo[1].speedADSR = r.lfo[1].speedADSR;
        if (d.what & kKeyFollow) {
            i.parFiltKeyFollow = r.parFiltKeyFollow;
            i.parAmpKeyFollow = r.parAmpKeyFollow;
        }
    }
}

struct Take {
    bool finite = true;
    double holdRms = 0;  // RMS of both channels while the keys are held
    double energy = 0;
    float peak = 0;  // the engine's peak meter (before the output clip)
    bool clipped = false;
    bool voicesFree = false;
};

// An engine whose programs hold only their stated values on the level path.
// The noise generators, the chorus and the LFO copies run on across program
// changes, so it is compared with an engine that has played the same takes.
std::unique_ptr<LumraSorak> StatedValuesEngine()
{
    auto engine = std::make_unique<LumraSorak>();
    for (int program = kFirst; program <= kLast; ++program)
        UseStatedValuesOnly(engine->programData.programs[program], program);
    return engine;
}

Take Play(LumraSorak& engine, int program, const std::vector<int>& notes, int velocity, double hold, double tail)
{
    engine.SelectProgram(program, kRate);
    engine.ResetMetersFollow();
    for (const int note : notes)
        engine.NoteOn(note, velocity, 0);
    float l[kBlock], r[kBlock];
    float* out[2] = {l, r};
    const int holdBlocks = static_cast<int>(hold * kRate / kBlock);
    const int blocks = holdBlocks + static_cast<int>(tail * kRate / kBlock);
    Take t;
    double holdSum = 0;
    for (int b = 0; b < blocks; ++b) {
        if (b == holdBlocks) {
            for (const int note : notes)
                engine.NoteOff(note);
        }
        engine.DoProcessReplacing(out, out, kBlock);
        for (int i = 0; i < kBlock; ++i) {
            t.finite = t.finite && std::isfinite(l[i]) && std::isfinite(r[i]);
            const double e = double(l[i]) * l[i] + double(r[i]) * r[i];
            t.energy += e;
            if (b < holdBlocks)
                holdSum += e;
        }
    }
    t.holdRms = std::sqrt(holdSum / (2.0 * holdBlocks * kBlock));
    t.peak = std::max(engine.peakLeft, engine.peakRight);
    t.clipped = engine.clipFlag != 0.0f;
    t.voicesFree = true;
    for (const Voice* v : engine.voices)
        t.voicesFree = t.voicesFree && v->age == 0;
    return t;
}

bool Listed(int program, std::initializer_list<int> list)
{
    for (const int p : list)
        if (p == program)
            return true;
    return false;
}

// Programs whose stated values alone (levels, envelopes, filters, saturation,
// layer count) take a held four-note chord at velocity 100 over the clip
// level; the fully stated 217, 220 and 253 among them.
const std::initializer_list<int> kChordClipsByStatedValues = {
    209, 212, 213, 214, 215, 216, 217, 218, 220, 222, 223, 224, 225, 226, 227, 230, 232,
    233, 234, 235, 236, 238, 239, 243, 244, 246, 247, 248, 249, 250, 251, 252, 253, 254};
// ... and one note at velocity 127.
const std::initializer_list<int> kLoudNoteClipsByStatedValues = {213, 225};

class StringWindRender : public ::testing::TestWithParam<int> {};

// Held 2 s at velocity 100, 4 s of tail: finite, audible, every voice free at
// the end, below the clip level. A four-note chord at velocity 100 and one
// note at velocity 127, each held 2 s, stay below the clip level too, except where the
// stated values alone exceed it: then the program with its designed values
// replaced by the stated ones they stand beside exceeds it as well.
TEST_P(StringWindRender, PlaysCleanlyEndsAndStaysBelowClip)
{
    const int program = GetParam();
    ASSERT_NE(FactoryFiller(program), nullptr);
    const int note = NaturalNote(program);
    const std::vector<int> chordNotes = {note, note + 4, note + 7, note + 12};
    const auto takes = [&](LumraSorak& engine) {
        // The peaks come with the attacks: the chord and the loud note need
        // only a short tail.
        return std::vector<Take>{Play(engine, program, {note}, 100, 2.0, 4.0),
                                 Play(engine, program, chordNotes, 100, 2.0, 0.5),
                                 Play(engine, program, {note}, 127, 2.0, 0.5)};
    };
    auto engine = std::make_unique<LumraSorak>();
    const std::vector<Take> t = takes(*engine);
    const Take &single = t[0], &chord = t[1], &loud = t[2];

    EXPECT_TRUE(single.finite);
    EXPECT_GT(single.energy, 1.0);
    EXPECT_TRUE(single.voicesFree);
    EXPECT_LT(single.peak, 1.0f);
    EXPECT_TRUE(chord.finite);
    EXPECT_TRUE(loud.finite);

    const bool chordForced = Listed(program, kChordClipsByStatedValues);
    const bool loudForced = Listed(program, kLoudNoteClipsByStatedValues);
    if (chordForced || loudForced || HasDesignedLevelPath(program)) {
        // Without designed values on the level path the program is its stated values.
        std::vector<Take> s = t;
        if (HasDesignedLevelPath(program)) {
            auto statedEngine = StatedValuesEngine();
            s = takes(*statedEngine);
        }
        // Designed values on the level path keep the level of the stated ones.
        EXPECT_NEAR(20.0 * std::log10(single.holdRms / s[0].holdRms), 0.0, 1.0) << "held-note level, dB";
        if (chordForced) {
            EXPECT_GE(s[1].peak, 1.0f) << "chord, stated values";
        }
        if (loudForced) {
            EXPECT_GE(s[2].peak, 1.0f) << "velocity 127, stated values";
        }
    }
    if (!chordForced) {
        EXPECT_LT(chord.peak, 1.0f) << "chord";
        EXPECT_FALSE(chord.clipped) << "chord";
    }
    if (!loudForced) {
        EXPECT_LT(loud.peak, 1.0f) << "velocity 127";
        EXPECT_FALSE(loud.clipped) << "velocity 127";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, StringWindRender, ::testing::Range(kFirst, kLast + 1),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Stepping through a category does not jump in level because of a designed
// value. The held-note levels (RMS, dB) of the programs whose level path is
// entirely stated set the category's reference (their mean); a program with
// designed values on its level path lies within 6 dB of it unless its
// stated values alone put it further away. (That its designed values keep
// its stated level is checked per program above.)
TEST(StringWindLoudness, DesignedProgramsSitNearTheStatedOnes)
{
    // San Xian Cousin (about 8 dB above the String reference), Brass Stab
    // (7 dB below the Wind reference) and Clarinet (11 dB above it): their
    // levels come from stated volumes, gains and envelopes.
    const std::initializer_list<int> kLevelSetByStatedValues = {213, 223, 225};
    const auto level = [](const Take& t) { return 20.0 * std::log10(t.holdRms); };
    auto engine = std::make_unique<LumraSorak>();
    std::map<int, double> db;
    for (int program = kFirst; program <= kLast; ++program) {
        ASSERT_NE(FactoryFiller(program), nullptr) << program;
        db[program] = level(Play(*engine, program, {NaturalNote(program)}, 100, 2.0, 0.1));
    }
    // Their margins are wide, so the other history of this engine does not matter.
    auto statedEngine = StatedValuesEngine();
    std::map<int, double> statedDb;
    for (const int program : kLevelSetByStatedValues)
        statedDb[program] = level(Play(*statedEngine, program, {NaturalNote(program)}, 100, 2.0, 0.1));

    for (const int category : {6, 7}) {
        double sum = 0;
        int count = 0;
        for (const auto& [program, value] : db) {
            if (Category(program) == category && !HasDesignedLevelPath(program)) {
                sum += value;
                ++count;
            }
        }
        ASSERT_GT(count, 0) << "category " << category;
        const double reference = sum / count;
        for (const auto& [program, value] : db) {
            if (Category(program) != category || !HasDesignedLevelPath(program))
                continue;
            SCOPED_TRACE(testing::Message() << "program " << program << " reference " << reference);
            if (Listed(program, kLevelSetByStatedValues)) {
                EXPECT_GT(std::fabs(statedDb[program] - reference), 6.0);
            } else {
                EXPECT_NEAR(value, reference, 6.0);
            }
        }
    }
}

}  // namespace
