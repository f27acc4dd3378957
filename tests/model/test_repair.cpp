/*
 * Damages sound programs in known ways and checks what RepairProgram makes of them. Each fixture
 * goes through the same path: build a sound program, corrupt it, repair it, test the general rules
 * in ExpectSound, test the values this damage should end in, then repair again and expect no
 * further change. Two more tests cover the ends of the range, a sound program that must come back
 * byte for byte and programs made of pseudo-random bytes. The return value is read as zero for
 * nothing to repair and above zero otherwise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "ProgramData.h"
#include "model/Repair.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// JumpTo brings the playback position, the segment and the current neighbours in line with the
// points. The tests need this settled state, because a program from here must pass through
// RepairProgram with no byte changed.
std::unique_ptr<Program> Sound()
{
    auto p = std::make_unique<Program>();
    p->Set(nullptr, 0);
    for (Instrument& inst : p->insts)
        inst.pWaveform.JumpTo(0.0f);
    return p;
}

// What every repaired program must satisfy, whatever it came in as.
void ExpectSound(const Program& p)
{
    // The search is bounded by the field, since strlen would run on past a name that has no
    // terminator.
    EXPECT_TRUE(std::memchr(p.name, 0, sizeof(p.name)) != nullptr);
    EXPECT_GE(p.parCurrentInstrument, 0.0f);
    EXPECT_LE(p.parCurrentInstrument, 3.0f);
    for (const Instrument& inst : p.insts) {
        const TimeGraph& g = inst.pWaveform;
        // These two are ASSERTs because the code below indexes with the count and takes remainders
        // by it. A failure leaves this function only; the calling test goes on.
        ASSERT_GE(g.numPoints, 1);
        ASSERT_LE(g.numPoints, 16);
        const int n = g.numPoints;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(std::isfinite(g.points[i].x) && std::isfinite(g.points[i].y));
            if (i > 0) {
                EXPECT_LE(g.points[i - 1].x, g.points[i].x);
            }
            // The neighbours form a ring. With ten points, point 0 has 9 before it and 1 and 2
            // after it, and point 9 is followed by 0 and 1. A single point is its own neighbour in
            // all three tables.
            EXPECT_EQ(g.prevIndex[i], (i + n - 1) % n);
            EXPECT_EQ(g.nextIndex[i], (i + 1) % n);
            EXPECT_EQ(g.next2Index[i], (i + 2) % n);
            EXPECT_GE(g.points[i].type, 0);
            EXPECT_LE(g.points[i].type, 4);
        }
        // The points cover one period from 0 to 1, so the last segment has to end at 1 wherever
        // its point lies.
        EXPECT_EQ(g.points[n - 1].xEnd, 1.0f);
        EXPECT_GE(g.segment, 0);
        EXPECT_LT(g.segment, n);
        EXPECT_GE(g.interpolation, 0);
        EXPECT_LE(g.interpolation, 3);
        EXPECT_TRUE(std::isfinite(g.increment));
        EXPECT_LE(inst.parFilterType, 5.0f);
        EXPECT_GE(inst.parFilterType, 0.0f);
        EXPECT_LE(inst.parXby, 4.0f);
        for (const LFOblock& b : inst.lfo) {
            EXPECT_GE(b.LFO.type, 0);
            EXPECT_LE(b.LFO.type, 4);
            EXPECT_LE(b.waveform, 4.0f);
            EXPECT_GT(b.gainADSR.interval, 0.0f);
        }
        EXPECT_GT(inst.ampADSR.interval, 0.0f);
    }
    // Play every instrument a little: nothing may read outside the points.
    for (Instrument inst : p.insts) {
        // The loop works on a copy of each instrument, so playing leaves the program as it was for
        // the checks that follow.
        inst.pWaveform.RunEvalDC();
        inst.pWaveform.increment = 0.013f;
        // 200 steps of 0.013 cover 2.6 periods, which takes playback through the wrap from the
        // last segment to the first more than once. No result is compared; the run itself is the
        // test.
        for (int i = 0; i < 200; ++i)
            inst.pWaveform.Step();
    }
}

// One row of the fixture table: a label for the failure trace, the damage to do to a sound
// program, and the checks that belong to this damage alone.
struct Corruption {
    const char* what;
    std::function<void(Program&)> apply;
    std::function<void(const Program&)> check;
};

TEST(Repair, SoundProgramNeedsNothing)
{
    auto p = Sound();
    // A copy of the raw object lets the comparison cover every byte, also those that no named
    // check looks at.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(p.get()), reinterpret_cast<uint8_t*>(p.get()) + sizeof(Program));
    EXPECT_EQ(RepairProgram(*p), 0);
    EXPECT_EQ(std::memcmp(before.data(), p.get(), sizeof(Program)), 0);
}

TEST(Repair, CorruptFixtures)
{
    // The lambdas capture nothing and work only on the program handed to them, so the rows don't
    // depend on each other or on their order.
    const Corruption cases[] = {
        {"empty waveform", [](Program& p) { p.insts[0].pWaveform.numPoints = 0; },
         [](const Program& p) {
             // A waveform may not stay empty: a count of zero or less ends as one point at the
             // origin, which gives playback a segment to stand on.
             EXPECT_EQ(p.insts[0].pWaveform.numPoints, 1);
             EXPECT_EQ(p.insts[0].pWaveform.points[0].x, 0.0f);
             EXPECT_EQ(p.insts[0].pWaveform.points[0].y, 0.0f);
         }},
        {"negative point count", [](Program& p) { p.insts[1].pWaveform.numPoints = -7; },
         [](const Program& p) { EXPECT_EQ(p.insts[1].pWaveform.numPoints, 1); }},
        {"huge point count", [](Program& p) { p.insts[2].pWaveform.numPoints = 1 << 30; },
         [](const Program& p) { EXPECT_EQ(p.insts[2].pWaveform.numPoints, 16); }},
        {"garbage neighbour tables and segment",
         [](Program& p) {
             TimeGraph& g = p.insts[0].pWaveform;
             // Fills all 16 entries, beyond the ten points in use. The rebuilt tables are checked
             // in ExpectSound, so the row itself looks only at the segment.
             for (int i = 0; i < 16; ++i)
                 g.prevIndex[i] = g.nextIndex[i] = g.next2Index[i] = 1000 + i;
             g.segment = -44;
             g.curNext = 999;
         },
         [](const Program& p) { EXPECT_EQ(p.insts[0].pWaveform.segment, 0); }},
        {"unsorted points and stale segment ends",
         [](Program& p) {
             TimeGraph& g = p.insts[3].pWaveform;
             // Puts x = 0.95 first and x = 0 last. The repair has to sort before it derives the
             // segment ends, all of which are zeroed here.
             std::swap(g.points[0], g.points[9]);
             for (auto& pt : g.points)
                 pt.xEnd = 0.0f;
         },
         [](const Program& p) { EXPECT_EQ(p.insts[3].pWaveform.points[0].x, 0.0f); }},
        {"non-finite point coordinates",
         [](Program& p) {
             // Three kinds of damage with three outcomes. A point with a NaN x has no place in the
             // order and is dropped, which turns ten points into nine. The infinite y is made
             // finite and its point stays. The x of 7 is limited to 1.0, which sorts that point to
             // the end, index 8.
             p.insts[0].pWaveform.points[3].x = kNaN;
             p.insts[0].pWaveform.points[4].y = kInf;
             p.insts[0].pWaveform.points[5].x = 7.0f;
         },
         [](const Program& p) {
             EXPECT_EQ(p.insts[0].pWaveform.numPoints, 9);
             EXPECT_EQ(p.insts[0].pWaveform.points[8].x, 1.0f);
         }},
        {"all points unusable",
         [](Program& p) {
             for (auto& pt : p.insts[1].pWaveform.points)
                 pt.x = kNaN;
         },
         [](const Program& p) { EXPECT_EQ(p.insts[1].pWaveform.numPoints, 1); }},
        {"point type and interpolation out of range",
         [](Program& p) {
             // An unknown point type falls back to 0 and not to the nearest valid type, 4.
             // Interpolation is limited to the nearer end instead: -3 gives 0 and 12 gives 3.
             p.insts[0].pWaveform.points[1].type = 77;
             p.insts[0].pWaveform.interpolation = -3;
             p.insts[1].pWaveform.interpolation = 12;
         },
         [](const Program& p) {
             EXPECT_EQ(p.insts[0].pWaveform.points[1].type, 0);
             EXPECT_EQ(p.insts[0].pWaveform.interpolation, 0);
             EXPECT_EQ(p.insts[1].pWaveform.interpolation, 3);
         }},
        {"non-finite position and increment",
         [](Program& p) {
             p.insts[0].pWaveform.position = kInf;
             p.insts[0].pWaveform.increment = kNaN;
         },
         [](const Program& p) { EXPECT_EQ(p.insts[0].pWaveform.increment, 0.001f); }},
        {"selectors out of range",
         [](Program& p) {
             // Selectors beyond their range move to the nearest end and not to a default. 9.5
             // becomes 3, so limiting and dropping the fraction both apply to the current
             // instrument.
             p.parCurrentInstrument = 9.5f;
             p.insts[0].parFilterType = 17.0f;
             p.insts[1].parFilterType = -2.0f;
             p.insts[2].parXby = 6.0f;
             p.insts[3].parAmpLfoNumber = 4.0f;
             p.insts[3].lfo[2].waveform = 99.0f;
             p.insts[3].lfo[0].LFO.type = -1;
             p.insts[2].parModOptionsVolume = 8.0f;
             p.parGlobalCategory = 40.0f;
             p.voiceLimit = 1000;
         },
         [](const Program& p) {
             EXPECT_EQ(p.parCurrentInstrument, 3.0f);
             EXPECT_EQ(p.insts[0].parFilterType, 5.0f);
             EXPECT_EQ(p.insts[1].parFilterType, 0.0f);
             EXPECT_EQ(p.insts[2].parXby, 4.0f);
             EXPECT_EQ(p.insts[3].parAmpLfoNumber, 3.0f);
             EXPECT_EQ(p.insts[3].lfo[2].waveform, 4.0f);
             EXPECT_EQ(p.insts[3].lfo[0].LFO.type, 0);
             EXPECT_EQ(p.insts[2].parModOptionsVolume, 3.0f);
             EXPECT_EQ(p.parGlobalCategory, 8.0f);
             EXPECT_EQ(p.voiceLimit, 64);
         }},
        {"fractional whole-number selectors are truncated as their readers do",
         [](Program& p) {
             // Truncation is toward zero, not to the nearest: 0.99999 gives 0 and 3.5 gives 3.
             // Even 1e-30 must become exactly 0.
             p.parCurrentInstrument = 2.75f;
             p.insts[0].parXby = 1.4577f;
             p.insts[0].parFilterType = 0.99999f;
             p.insts[0].parFiltLfoNumber = 0.99999f;
             p.insts[1].parAmpLfoNumber = 1e-30f;
             p.insts[2].parPitchLfoNumber = 3.5f;
             p.insts[3].lfo[1].waveform = 2.999f;
             // Fraction-coded selectors keep their fractions.
             p.insts[1].parModOptionsPitch = 0.5f;
         },
         [](const Program& p) {
             EXPECT_EQ(p.parCurrentInstrument, 2.0f);
             EXPECT_EQ(p.insts[0].parXby, 1.0f);
             EXPECT_EQ(p.insts[0].parFilterType, 0.0f);
             EXPECT_EQ(p.insts[0].parFiltLfoNumber, 0.0f);
             EXPECT_EQ(p.insts[1].parAmpLfoNumber, 0.0f);
             EXPECT_EQ(p.insts[2].parPitchLfoNumber, 3.0f);
             EXPECT_EQ(p.insts[3].lfo[1].waveform, 2.0f);
             // This selector is limited to 3 in the row above, but a value within the range keeps
             // its fraction.
             EXPECT_EQ(p.insts[1].parModOptionsPitch, 0.5f);
         }},
        {"non-finite parameters take defaults",
         [](Program& p) {
             // Infinity is treated like NaN here: -inf in parFilterFreq gives the default 0.5 and
             // not the lower end of a range. For parCurrentInstrument the finite check must come
             // before truncation, because converting NaN to an integer is undefined.
             p.insts[0].parPan = kNaN;
             p.insts[1].parFilterFreq = -kInf;
             p.insts[2].fineTuneRatio = kNaN;
             p.insts[2].bassState = kInf;
             p.parGlobalVolume = kNaN;
             p.parCurrentInstrument = kNaN;
             p.parReverbWet = kInf;
         },
         [](const Program& p) {
             EXPECT_EQ(p.insts[0].parPan, 0.5f);
             EXPECT_EQ(p.insts[1].parFilterFreq, 0.5f);
             EXPECT_EQ(p.insts[2].fineTuneRatio, 0.5f);
             EXPECT_EQ(p.insts[2].bassState, 0.0f);
             EXPECT_EQ(p.parGlobalVolume, 0.5f);
             EXPECT_EQ(p.parCurrentInstrument, 0.0f);
             EXPECT_EQ(p.parReverbWet, 0.0f);
         }},
        {"envelope and oscillator garbage",
         [](Program& p) {
             p.insts[0].ampADSR.interval = 0.0f;
             p.insts[0].pitchADSR.lt[3] = kNaN;
             p.insts[1].lfo[1].speedADSR.interval = -16.0f;
             p.insts[1].shaper[2].phase = kInf;
             p.insts[1].lfo[0].LFO.randomState = std::numeric_limits<double>::quiet_NaN();
         },
         [](const Program& p) {
             // An interval that isn't above zero returns to the default of its own envelope: 1 for
             // the amp envelope, 32 for the LFO speed envelope.
             EXPECT_EQ(p.insts[0].ampADSR.interval, 1.0f);
             EXPECT_EQ(p.insts[0].pitchADSR.lt[3], 0.005f);
             EXPECT_EQ(p.insts[1].lfo[1].speedADSR.interval, 32.0f);
             EXPECT_EQ(p.insts[1].shaper[2].phase, 0.0f);
             EXPECT_TRUE(std::isfinite(p.insts[1].lfo[0].LFO.randomState));
         }},
        {"name without terminator", [](Program& p) { std::memset(p.name, 'x', sizeof(p.name)); },
         [](const Program& p) {
             EXPECT_EQ(std::strlen(p.name), sizeof(p.name) - 1);
         }},
        {"UTF-8 name without terminator",
         [](Program& p) {
             // Writes two bytes a step, which relies on sizeof(p.name) being even; with an odd
             // size the last copy would pass the end of the field.
             for (size_t i = 0; i < sizeof(p.name); i += 2)
                 std::memcpy(p.name + i, "\xC3\x9C", 2);  // Ü
         },
         [](const Program& p) {
             // Cut before the character the terminator would split.
             EXPECT_EQ(std::strlen(p.name), sizeof(p.name) - 2);
             EXPECT_EQ(std::string(p.name, 2), "\xC3\x9C");
             // With a field of N bytes, the terminator would land on the second byte of the last
             // character, at N - 1. That character goes as a whole, so the last one kept starts at
             // N - 4.
             EXPECT_EQ(std::string(p.name + sizeof(p.name) - 4, 2), "\xC3\x9C");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = Sound();
        c.apply(*p);
        // Every row must count as at least one repair, which also shows that its damage really was
        // noticed.
        EXPECT_GT(RepairProgram(*p), 0);
        ExpectSound(*p);
        c.check(*p);
        EXPECT_EQ(RepairProgram(*p), 0) << "a repaired program needs no second repair";
    }
}

TEST(Repair, RandomBytesAlwaysComeOutSound)
{
    uint32_t seed = 99;
    for (int round = 0; round < 20; ++round) {
        auto p = Sound();
        auto* raw = reinterpret_cast<uint8_t*>(p.get());
        for (size_t i = 0; i < sizeof(Program); ++i) {
            // The unsigned product wraps at 32 bits, which is defined behaviour, so each run sees
            // the same bytes. The seed carries over between rounds, which gives each round other
            // data.
            seed = seed * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of such a generator repeat after short
            // periods.
            raw[i] = static_cast<uint8_t>(seed >> 24);
        }
        RepairProgram(*p);
        ExpectSound(*p);
    }
}

}  // namespace
