// Factory programs 0-21: names, category and the table of their telling
// values, and the value rules every filler of the block keeps. Checked on
// the raw program a filler writes (before the install's conversion).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "PresetTestSupport.h"
#include "presets/Presets.h"

namespace {

// Expected values of one program. The arrays hold one entry for each of the four parts, and silent
// parts are compared as well, so their entries must match what the filler leaves there.
struct ProgramRow {
    int number;
    const char* name;
    unsigned partsOn;  // bit p: part p sounds
    int filterType[4];
    int wavePoints[4];
    int interpolation[4];
    float volume;
    float reverbWet;
    float chorusGain;
    float portamento;
    float envTrigger;
};

// Rows are matched by their number, not by their position. The values are compared exactly, so
// each literal has to agree with the filler's to the last stored bit.
const ProgramRow kPrograms[] = {
    {0, "Acid Talk", 0x3, {3, 2, 3, 3}, {3, 3, 4, 4}, {2, 2, 2, 2}, 0.435f, 0.42f, 0.0f, 0.51f, 1.0f},
    {1, "Basic Player", 0x3, {3, 3, 3, 3}, {13, 12, 4, 4}, {2, 1, 0, 0}, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f},
    {2, "Blow Torch", 0xf, {3, 3, 3, 3}, {4, 4, 4, 4}, {1, 1, 1, 1}, 0.63f, 0.0f, 0.195f, 0.235f, 0.0f},
    {3, "Body Sock", 0xf, {3, 3, 3, 3}, {6, 6, 6, 6}, {2, 2, 2, 2}, 0.615f, 0.0f, 0.395f, 0.475f, 1.0f},
    {4, "Cone Checker", 0x3, {3, 3, 3, 3}, {4, 4, 4, 4}, {1, 1, 0, 0}, 0.615f, 0.0f, 0.14f, 0.215f, 1.0f},
    {5, "D n B Rotator", 0x3, {3, 3, 3, 3}, {9, 9, 9, 4}, {1, 1, 2, 0}, 0.565f, 0.0f, 0.005f, 0.0f, 1.0f},
    {6, "Deep Groove", 0x1, {3, 3, 3, 3}, {12, 4, 4, 4}, {2, 2, 2, 2}, 0.735f, 0.0f, 0.0f, 0.0f, 1.0f},
    {7, "Dirt bag", 0x3, {3, 3, 3, 3}, {11, 11, 4, 4}, {1, 1, 2, 2}, 0.64f, 0.0f, 0.325f, 0.0f, 1.0f},
    {8, "Dope Dreams", 0x3, {3, 3, 3, 3}, {2, 2, 4, 4}, {1, 1, 0, 0}, 0.81f, 0.615f, 0.0f, 0.0f, 1.0f},
    {9, "Doubled Fizz", 0xf, {0, 0, 0, 0}, {4, 4, 4, 4}, {0, 0, 0, 0}, 0.635f, 0.46f, 0.245f, 0.265f, 1.0f},
    {10, "Fat 'n' Fretless", 0x7, {3, 3, 3, 3}, {4, 4, 4, 2}, {1, 1, 1, 1}, 0.765f, 0.605f, 0.0f, 0.105f, 1.0f},
    {11, "Fizz Upfront", 0x7, {3, 3, 3, 3}, {9, 9, 9, 4}, {2, 2, 2, 0}, 0.695f, 0.0f, 0.34f, 0.0f, 1.0f},
    {12, "Flappy", 0x3, {3, 1, 3, 3}, {8, 5, 8, 8}, {1, 0, 1, 1}, 0.575f, 0.68f, 0.0f, 0.0f, 1.0f},
    {13, "Fuzz Pom", 0xb, {3, 3, 3, 3}, {6, 4, 4, 5}, {0, 2, 2, 0}, 0.715f, 0.0f, 0.0f, 0.0f, 1.0f},
    {14, "Gnaw", 0x3, {3, 3, 3, 3}, {8, 8, 4, 4}, {2, 1, 0, 0}, 0.54f, 0.0f, 0.595f, 0.175f, 0.0f},
    {15, "Growler", 0x7, {3, 3, 3, 3}, {9, 11, 9, 4}, {2, 2, 2, 2}, 0.41f, 0.0f, 0.0f, 0.355f, 1.0f},
    {16, "Nasty Imp", 0x3, {3, 3, 3, 3}, {8, 8, 4, 4}, {0, 0, 0, 0}, 0.61f, 0.535f, 0.27f, 0.215f, 1.0f},
    {17, "Resonance Band", 0x3, {0, 0, 3, 3}, {8, 8, 4, 4}, {1, 1, 2, 2}, 0.485f, 0.0f, 0.0f, 0.0f, 1.0f},
    {18, "Rooster Cooler", 0xf, {3, 3, 3, 3}, {4, 4, 4, 4}, {0, 0, 0, 0}, 0.335f, 0.455f, 0.71f, 0.295f, 1.0f},
    {19, "Saw Play", 0xf, {3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1}, 0.45f, 0.0f, 0.0f, 0.26f, 1.0f},
    {20, "Simple Sub", 0x3, {3, 3, 3, 3}, {4, 4, 2, 2}, {1, 1, 1, 1}, 0.585f, 0.0f, 0.0f, 0.215f, 0.0f},
    {21, "Sinsquare", 0x7, {3, 3, 3, 3}, {5, 5, 5, 4}, {1, 1, 1, 2}, 0.41f, 0.0f, 0.0f, 0.195f, 1.0f},
};

// The two constants set the range of programs the fixture is built for, and the loops below run
// over the same range, so the block is widened or narrowed by changing the constants.
class BassPrograms : public preset_test::LoadedPrograms<preset_test::kFirstProgram, preset_test::kLastProgram> {};

TEST_F(BassPrograms, EveryProgramHasItsFiller)
{
    // The last number is included. A missing filler is reported without stopping, so one run lists
    // every gap.
    for (int n = preset_test::kFirstProgram; n <= preset_test::kLastProgram; ++n)
        EXPECT_NE(FactoryFiller(n), nullptr) << n;
}

TEST_F(BassPrograms, NamesCategoryAndProgramTable)
{
    for (const ProgramRow& row : kPrograms) {
        SCOPED_TRACE(testing::Message() << "program " << row.number);
        const Program& p = P(row.number);
        EXPECT_STREQ(p.name, row.name);
        EXPECT_LE(std::strlen(p.name), 20u);
        // Category, polyphony, solo and dry reverb are the same for the whole block, so they are
        // fixed here instead of taking a column in the table. A program that needs another value
        // would need a new column.
        EXPECT_EQ(p.parGlobalCategory, 0.0f);
        EXPECT_EQ(p.parPolyphony, 0.0f);
        EXPECT_EQ(p.parSoloOnOff, 0.0f);
        EXPECT_EQ(p.parReverbDry, 1.0f);
        EXPECT_EQ(p.parGlobalVolume, row.volume);
        EXPECT_EQ(p.parReverbWet, row.reverbWet);
        EXPECT_EQ(p.parChorusGain, row.chorusGain);
        EXPECT_EQ(p.parGlobalPortaSpeed, row.portamento);
        EXPECT_EQ(p.parGlobalEnvTrigger, row.envTrigger);
        for (int part = 0; part < 4; ++part) {
            const Instrument& inst = p.insts[part];
            // Messages count parts from 1, while the arrays and the bits of partsOn count from 0.
            SCOPED_TRACE(testing::Message() << "part " << part + 1);
            // Program 13 has 0xb, binary 1011: shifting by 0, 1 and 3 leaves a low bit of 1, so
            // parts 1, 2 and 4 must be on, and part 3 must be off.
            EXPECT_EQ(inst.parInstOnOff, (row.partsOn >> part) & 1u ? 1.0f : 0.0f);
            EXPECT_EQ(inst.parFilterType, static_cast<float>(row.filterType[part]));
            EXPECT_EQ(inst.pWaveform.numPoints, row.wavePoints[part]);
            EXPECT_EQ(inst.parShaperType, static_cast<float>(row.interpolation[part]));
        }
    }
}

// What the sounding parts route: LFO numbers, ring modulation, noise, delay.
struct Routing {
    // The defaults describe a part without LFO routing, ring modulation, noise or delay. They are
    // demands, not blanks: a part listed with them must store exactly 0 in each of these fields.
    float filterLfo = 0, ampLfo = 0, pitchLfo = 0, xby = 0, noise = 0;
    float delayLow = 0, delayHigh = 0;  // the delay gain lies in this range
    float lfo1Trigger = 0;
};

// Covers the sounding parts of the block except those of program 7, whose values are checked in
// the next test. Cases with a common pattern are generated by loops and the others are listed one
// by one, then all go through the same comparison.
TEST_F(BassPrograms, RoutingOfSoundingParts)
{
    struct Case {
        int program;
        int part;
        Routing r;
    };
    // The arguments follow the order of the members of Routing. They are all floats, so two
    // swapped arguments would still compile and only show up as a failed comparison.
    auto R = [](float filt, float amp, float pitch, float xby, float noise, float dLow, float dHigh, float trig) {
        Routing r;
        r.filterLfo = filt, r.ampLfo = amp, r.pitchLfo = pitch, r.xby = xby, r.noise = noise;
        r.delayLow = dLow, r.delayHigh = dHigh, r.lfo1Trigger = trig;
        return r;
    };
    const Routing none;
    std::vector<Case> cases;
    // These programs have the mask 0x3, so parts 0 and 1 are their only sounding ones.
    for (int program : {0, 1, 16, 20})
        for (int part : {0, 1})
            cases.push_back({program, part, none});
    for (int program : {3, 19})
        for (int part : {0, 1, 2, 3})
            cases.push_back({program, part, none});
    for (int part : {0, 1, 2})
        cases.push_back({21, part, none});
    // The parts of this program do not share one delay gain, so a single range from 0.43 to 0.455
    // covers all four. The exact gain of each part is compared in the test of that program alone.
    for (int part : {0, 1, 2, 3})
        cases.push_back({2, part, R(1, 0, 0, 0, 0, 0.43f, 0.455f, 0)});
    // Parts count from 0 here. Program 13 skips part 2 because its mask 0xb leaves that part
    // silent, and a silent part would fail the assertion below. A program whose mask changes needs
    // its cases changed too.
    const Case listed[] = {
        {4, 0, none},
        {4, 1, none},
        {5, 0, R(1, 0, 0, 0, 0, 0, 0, 0)},
        {5, 1, R(1, 0, 0, 0, 0, 0, 0, 0)},
        {6, 0, R(0, 0, 1, 0, 0, 0, 0, 0)},
        {8, 0, R(1, 0, 0, 0, 0, 0, 0, 1)},
        {8, 1, R(0, 0, 0, 1, 0, 0.535f, 0.535f, 0)},
        {9, 0, R(0, 0, 0, 0, 0.29f, 0, 0, 0)},
        {9, 1, R(0, 0, 0, 0, 0.29f, 0, 0, 0)},
        {9, 2, R(0, 0, 0, 0, 0.29f, 0, 0, 0)},
        {9, 3, R(0, 0, 0, 0, 0.29f, 0, 0, 0)},
        {10, 0, none},
        {10, 1, R(0, 0, 1, 0, 0, 0, 0, 0)},
        {10, 2, none},
        {11, 0, R(0, 0, 1, 0, 0, 0, 0, 0)},
        {11, 1, R(1, 0, 0, 1, 0, 0, 0, 0)},
        {11, 2, R(0, 0, 0, 1, 0, 0, 0, 0)},
        {12, 0, R(1, 1, 1, 0, 0, 0, 0, 0)},
        {12, 1, R(1, 1, 1, 0, 0, 0, 0, 0)},
        {13, 0, none},
        {13, 1, R(0, 0, 0, 1, 0.165f, 0, 0, 0)},
        {13, 3, R(0, 0, 0, 2, 0, 0, 0, 0)},
        {14, 0, R(0, 0, 1, 0, 0.245f, 0.488281f, 0.488281f, 0)},
        {14, 1, R(0, 0, 0, 0, 0, 0.488281f, 0.488281f, 0)},
        {15, 0, R(0, 0, 0, 0, 0, 0.505f, 0.505f, 0)},
        {15, 1, R(0, 0, 0, 0, 0, 0.505f, 0.505f, 0)},
        {15, 2, R(0, 0, 0, 0, 0.55f, 0.505f, 0.505f, 0)},
        {17, 0, R(0, 1, 0, 0, 0, 0, 0, 1)},
        {17, 1, R(0, 1, 0, 0, 0, 0, 0, 1)},
        {18, 0, R(0, 0, 0, 0, 0, 0.472656f, 0.679688f, 0)},
        {18, 1, R(0, 0, 0, 0, 0, 0.472656f, 0.679688f, 0)},
        {18, 2, R(0, 0, 0, 0, 0, 0.472656f, 0.679688f, 0)},
        {18, 3, R(0, 0, 0, 0, 0, 0.472656f, 0.679688f, 0)},
    };
    // The cases are independent of each other, so the order in which they are joined does not
    // matter.
    cases.insert(cases.end(), std::begin(listed), std::end(listed));

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "program " << c.program << " part " << c.part + 1);
        const Instrument& inst = P(c.program).insts[c.part];
        // A case for a silent part means that this list and the program disagree, so the test ends
        // here and later cases are not run.
        ASSERT_EQ(inst.parInstOnOff, 1.0f);
        EXPECT_EQ(inst.parFiltLfoNumber, c.r.filterLfo);
        EXPECT_EQ(inst.parAmpLfoNumber, c.r.ampLfo);
        EXPECT_EQ(inst.parPitchLfoNumber, c.r.pitchLfo);
        EXPECT_EQ(inst.parXby, c.r.xby);
        EXPECT_EQ(inst.parNoiseGain, c.r.noise);
        // Equal limits pin an exact value: 0.505 and 0.505 accept only 0.505, and the default pair
        // 0 and 0 accepts only a delay of 0.
        EXPECT_GE(inst.parDelay, c.r.delayLow);
        EXPECT_LE(inst.parDelay, c.r.delayHigh);
        // LFO numbers count from 1, with 0 for none, while the array counts from 0: lfo[0] is LFO
        // 1.
        EXPECT_EQ(inst.lfo[0].parTrigger, c.r.lfo1Trigger);
    }
}

TEST_F(BassPrograms, DirtBagNoiseLevelsAndBlowTorchTriangle)
{
    // Program 7 carries noise 0.5 on one sounding part and 0.315 on the other.
    const std::multiset<float> noise = {P(7).insts[0].parNoiseGain, P(7).insts[1].parNoiseGain};
    // The multiset sorts the two values, so it does not matter which part carries which. Two equal
    // values would both be kept and would not match.
    EXPECT_EQ(noise, (std::multiset<float>{0.315f, 0.5f}));
    EXPECT_EQ(P(7).insts[1].parXby, 1.0f);
    // Program 2's filter LFO is the triangle; program 18 spans the stated delay range.
    EXPECT_EQ(P(2).insts[0].lfo[0].waveform, 1.0f);
    // The routing test only shows that each delay lies inside the range. Here the set is sorted,
    // so its first and last entries prove that both limits are really reached. The loop may visit
    // all the parts because this program has the mask 0xf.
    std::set<float> delays;
    for (const Instrument& inst : P(18).insts)
        delays.insert(inst.parDelay);
    EXPECT_EQ(*delays.begin(), 0.472656f);
    EXPECT_EQ(*delays.rbegin(), 0.679688f);
}

using preset_test::OneOf;

// Every value a filler of this block stores keeps these bounds.
TEST_F(BassPrograms, ValueRules)
{
    // Sounding and silent parts are held to the same rules, so a filler must leave valid values in
    // parts it switches off as well.
    for (int n = preset_test::kFirstProgram; n <= preset_test::kLastProgram; ++n) {
        const Program& p = P(n);
        for (int part = 0; part < 4; ++part) {
            SCOPED_TRACE(testing::Message() << "program " << n << " part " << part + 1);
            const Instrument& inst = p.insts[part];
            EXPECT_TRUE(OneOf(inst.parInstOnOff, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parDelaySync, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parFilterType, {0, 1, 2, 3}));
            EXPECT_TRUE(OneOf(inst.parShaperType, {0, 1, 2}));
            EXPECT_TRUE(OneOf(inst.parFiltLfoNumber, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parAmpLfoNumber, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parPitchLfoNumber, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parXby, {0, 1, 2, 3}));
            // A fixed value here, like those for the volume options and volume gain below, means
            // that no program of the block departs from it.
            EXPECT_EQ(inst.parModOptionsPitch, 1.0f);
            // The value 1 is left out, so this is not the same as a range from 0 to 3.
            EXPECT_TRUE(OneOf(inst.parModOptionsFilter, {0, 2, 3}));
            EXPECT_EQ(inst.parModOptionsVolume, 0.0f);
            EXPECT_EQ(inst.parModGainVolume, 0.5f);
            EXPECT_TRUE(OneOf(inst.parModGainPitch, {0.575f, 1}));
            EXPECT_TRUE(OneOf(inst.parOctaveTune, {0.166667f, 0.333333f, 0.5f, 0.666667f}));

            // The remaining parameter floats lie in 0..1.
            const float* par = &inst.parShaperGainA;
            // The walk needs kParCount floats in a row starting at parShaperGainA. A field of
            // another type put between them, or a parameter moved in front of the first, would
            // change what is checked.
            for (int i = 0; i < Instrument::kParCount; ++i) {
                EXPECT_GE(par[i], 0.0f) << "parameter " << i;
                // Only fields that may exceed 1 are exempt: filter type and xby go up to 3,
                // interpolation up to 2 and the filter option up to 3. The LFO numbers need no
                // exemption, as they are 0 or 1 in this block. Exempt fields still have to be at
                // least 0.
                const bool selector = &par[i] == &inst.parFilterType || &par[i] == &inst.parShaperType ||
                                      &par[i] == &inst.parXby || &par[i] == &inst.parModOptionsFilter;
                if (!selector) {
                    EXPECT_LE(par[i], 1.0f) << "parameter " << i;
                }
            }

            const TimeGraph& g = inst.pWaveform;
            // The limits are the extremes of the table: 2 points, for instance in program 19, and
            // 13 in the first part of program 1.
            EXPECT_GE(g.numPoints, 2);
            EXPECT_LE(g.numPoints, 13);
            EXPECT_EQ(g.points[0].x, 0.0f);
            for (int i = 0; i < g.numPoints; ++i) {
                EXPECT_LT(g.points[i].x, 1.0f);
                EXPECT_LE(g.points[i].x, 0.996795f);
                if (i > 0) {
                    // Each point must lie to the right of the one before, so two points at the
                    // same x fail, even as a vertical step.
                    EXPECT_GT(g.points[i].x, g.points[i - 1].x) << "point " << i;
                }
                EXPECT_GE(g.points[i].y, -1.098191f);
                EXPECT_LE(g.points[i].y, 1.204819f);
                EXPECT_GE(g.points[i].type, 0);
                EXPECT_LE(g.points[i].type, 4);
            }

            // Limits by kind of envelope. The pitch envelope stands out with mode 0 and levels
            // that may be negative but stay within 0.03876 of zero, and the amplitude envelope has
            // the interval 1 instead of 16. The pointers refer to the program itself, not to a
            // copy.
            const struct {
                const ADSRgraph* env;
                int mode;
                float interval;
                float lowest;
                float highest;
            } envs[] = {
                {&inst.ampADSR, 1, 1.0f, 0.0f, 1.0f},
                {&inst.pitchADSR, 0, 16.0f, -0.03876f, 0.03876f},
                {&inst.filterADSR, 1, 16.0f, 0.0f, 1.0f},
                {&inst.lfo[0].gainADSR, 1, 16.0f, 0.0f, 1.0f},
                {&inst.lfo[0].speedADSR, 1, 16.0f, 0.0f, 1.0f},
                {&inst.lfo[1].gainADSR, 1, 16.0f, 0.0f, 1.0f},
                {&inst.lfo[1].speedADSR, 1, 16.0f, 0.0f, 1.0f},
                {&inst.lfo[2].gainADSR, 1, 16.0f, 0.0f, 1.0f},
                {&inst.lfo[2].speedADSR, 1, 16.0f, 0.0f, 1.0f},
            };
            for (const auto& e : envs) {
                EXPECT_EQ(e.env->mode, e.mode);
                EXPECT_EQ(e.env->interval, e.interval);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_GE(e.env->Level(k), e.lowest);
                    EXPECT_LE(e.env->Level(k), e.highest);
                    // The first breakpoint is compared with 0, as it has no predecessor; the
                    // choice also keeps Time from being called with -1. Equal times pass, so two
                    // breakpoints may coincide.
                    EXPECT_GE(e.env->Time(k), k == 0 ? 0.0f : e.env->Time(k - 1));
                    EXPECT_LE(e.env->Time(k), 5.208206f);
                }
            }

            for (const LFOblock& b : inst.lfo) {
                EXPECT_TRUE(OneOf(b.waveform, {0, 1, 2}));
                EXPECT_TRUE(OneOf(b.parTrigger, {0, 1}));
                EXPECT_EQ(b.parModOptionsLfo, 0.0f);
                EXPECT_EQ(b.parModGainLfo, 0.5f);
                // The parameter and the oscillator's own type must agree, since a filler stores
                // the choice in both places.
                EXPECT_EQ(static_cast<float>(b.LFO.type), b.waveform);
                EXPECT_EQ(b.LFO.frequency, 100.0f);
                EXPECT_EQ(b.LFO.volume, 1.0f);
                EXPECT_EQ(b.LFO.startPhase, 0.0f);
            }
        }
    }
}

TEST_F(BassPrograms, OctaveTunesAreSixthsWrittenWithSixDecimals)
{
    // 1/6 is stored as the float nearest 0.166667, not the float nearest 1/6.
    ASSERT_NE(0.166667f, 1.0f / 6.0f);
    // The float nearest 1/6 is about 3.3e-7 below the one nearest 0.166667, some 22 float steps at
    // this size. The comparison is exact, so a filler that computed 1.0f / 6.0f would fail here.
    EXPECT_EQ(P(2).insts[0].parOctaveTune, 0.166667f);
}

}  // namespace
