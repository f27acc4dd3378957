// The bank install: version, filling, the selector conversion and the
// refill of one program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "PresetTestSupport.h"
#include "model/Repair.h"
#include "presets/Presets.h"

namespace {

using preset_test::DefaultBank;

TEST(Install, EveryFactoryProgramPassesTheRestoreCheckUnchanged)
{
    // A saved state holding factory programs comes back as it was saved.
    auto bank = DefaultBank();
    PresetPrograms(bank.get());
    for (int i = 0; i < kNumPrograms; ++i) {
        Program& p = bank->programs[i];
        std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&p), reinterpret_cast<uint8_t*>(&p) + sizeof(Program));
        EXPECT_EQ(RepairProgram(p), 0) << i;
        EXPECT_EQ(std::memcmp(before.data(), &p, sizeof(Program)), 0) << i;
    }
}

TEST(Install, FillsConvertsAndSetsTheVersion)
{
    auto bank = DefaultBank();
    bank->version = 131;
    PresetPrograms(bank.get());
    EXPECT_EQ(bank->version, 130);

    EXPECT_STREQ(bank->programs[0].name, "Acid Talk");
    EXPECT_EQ(bank->programs[0].parGlobalCategory, 0.0f);

    // Program 2 stores modulation sources 1 and 2 and interpolation 1.
    for (const Instrument& inst : bank->programs[2].insts) {
        EXPECT_EQ(inst.parModOptionsPitch, 0.25f);
        EXPECT_EQ(inst.parModOptionsFilter, 0.5f);
        EXPECT_EQ(inst.parModOptionsVolume, 0.0f);
        EXPECT_EQ(inst.parShaperType, 0.33333334f);
        for (const LFOblock& b : inst.lfo)
            EXPECT_EQ(b.parModOptionsLfo, 0.0f);
        // Whole-index selectors stay as the filler stored them.
        EXPECT_EQ(inst.parFilterType, 3.0f);
        EXPECT_EQ(inst.lfo[0].waveform, 1.0f);
        EXPECT_EQ(inst.parFiltLfoNumber, 1.0f);
    }
    // Cubic interpolation (2) reads 2/3 after the install.
    EXPECT_EQ(bank->programs[0].insts[0].parShaperType, 0.6666667f);
}

// The whole factory bank stands: every program has its filler, and the
// install gives each a name of its own instead of the constructed "Init".
TEST(Install, EveryProgramHasItsFiller)
{
    auto bank = DefaultBank();
    PresetPrograms(bank.get());
    for (int n = 0; n < kNumPrograms; ++n) {
        EXPECT_NE(FactoryFiller(n), nullptr) << n;
        EXPECT_STRNE(bank->programs[n].name, "Init") << n;
    }
}

TEST(Install, ConversionTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float raw;
        float category;
        float modOption;
        float interpolation;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.5f, 0.5f, 0.5f, 0.5f},  // below 1.0: already converted
        {0.99999994f, 0.99999994f, 0.99999994f, 0.99999994f},
        {1.0f, 0.11111111f, 0.25f, 0.33333334f},
        {2.0f, 2.0f * 0.11111111f, 0.5f, 0.6666667f},
        {3.0f, 3.0f * 0.11111111f, 0.75f, 1.0f},
        {8.0f, 0.8888889f, 2.0f, 8.0f * 0.33333334f},
        {-1.0f, -1.0f, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "raw " << c.raw);
        Program p;
        p.parGlobalCategory = c.raw;
        for (Instrument& inst : p.insts) {
            inst.parModOptionsPitch = inst.parModOptionsFilter = inst.parModOptionsVolume = c.raw;
            for (LFOblock& b : inst.lfo)
                b.parModOptionsLfo = c.raw;
            inst.parShaperType = c.raw;
            inst.parFilterType = c.raw;
            inst.lfo[0].waveform = c.raw;
        }
        NormaliseFactorySelectors(&p);
        EXPECT_EQ(p.parGlobalCategory, c.category);
        for (const Instrument& inst : p.insts) {
            EXPECT_EQ(inst.parModOptionsPitch, c.modOption);
            EXPECT_EQ(inst.parModOptionsFilter, c.modOption);
            EXPECT_EQ(inst.parModOptionsVolume, c.modOption);
            for (const LFOblock& b : inst.lfo)
                EXPECT_EQ(b.parModOptionsLfo, c.modOption);
            EXPECT_EQ(inst.parShaperType, c.interpolation);
            EXPECT_EQ(inst.parFilterType, c.raw);
            EXPECT_EQ(inst.lfo[0].waveform, c.raw);
        }
    }

    Program p;
    p.parGlobalCategory = nan;
    p.insts[0].parShaperType = nan;
    NormaliseFactorySelectors(&p);
    EXPECT_TRUE(std::isnan(p.parGlobalCategory));
    EXPECT_TRUE(std::isnan(p.insts[0].parShaperType));
}

TEST(Install, ARawOneIsConvertedOnce)
{
    Program p;
    p.parGlobalCategory = 1.0f;
    p.insts[1].parModOptionsFilter = 1.0f;
    p.insts[2].parShaperType = 1.0f;
    NormaliseFactorySelectors(&p);
    NormaliseFactorySelectors(&p);
    EXPECT_EQ(p.parGlobalCategory, 0.11111111f);
    EXPECT_EQ(p.insts[1].parModOptionsFilter, 0.25f);
    EXPECT_EQ(p.insts[2].parShaperType, 0.33333334f);
}

TEST(Install, CategoryProductsMatchTheCategoryCount)
{
    // Each installed category equals index × 0.11111111 in single precision,
    // the value the engine's category count compares with.
    for (int c = 0; c <= 8; ++c) {
        Program p;
        p.parGlobalCategory = static_cast<float>(c);
        NormaliseFactorySelectors(&p);
        EXPECT_EQ(p.parGlobalCategory, static_cast<float>(c) * 0.11111111f) << c;
    }
    Program misc;
    misc.parGlobalCategory = 8.0f;
    NormaliseFactorySelectors(&misc);
    EXPECT_EQ(misc.parGlobalCategory, 0.8888889f);
}

TEST(Install, OneProgramOutsideTheBankTouchesOnlyTheVersion)
{
    for (const int index : {256, -1, 1000, -256}) {
        auto bank = DefaultBank();
        bank->version = 7;
        auto reference = DefaultBank();
        PresetOneProgram(bank.get(), index);
        EXPECT_EQ(bank->version, 130) << index;
        EXPECT_EQ(std::memcmp(bank->programs, reference->programs, sizeof(bank->programs)), 0) << index;
    }
}

TEST(Install, OneProgramRefillsRawAndKeepsWhatTheFillerDoesNotWrite)
{
    auto bank = DefaultBank();
    PresetPrograms(bank.get());
    Program& p = bank->programs[2];
    // Edits made after the install, and state a filler does not own.
    p.insts[1].parFilterFreq = 0.9f;
    p.parSoloOnOff = 1.0f;
    p.parCurrentInstrument = 3.0f;
    std::memset(p.name, 'x', 40);
    p.insts[0].noiseLevel = 123.0f;
    p.insts[0].shaper[1].volume = 0.7f;
    p.insts[3].pWaveform.AddPoint(0.9f, 0.1f, 0);
    const Program before3 = bank->programs[3];
    bank->version = 5;

    PresetOneProgram(bank.get(), 2);

    EXPECT_EQ(bank->version, 130);
    EXPECT_EQ(p.insts[1].parFilterFreq, 0.15865f);
    EXPECT_EQ(p.parSoloOnOff, 0.0f);
    EXPECT_EQ(p.parCurrentInstrument, 3.0f);
    EXPECT_STREQ(p.name, "Blow Torch");
    for (int i = 11; i < 40; ++i)
        EXPECT_EQ(p.name[i], 'x') << i;
    EXPECT_EQ(p.insts[0].noiseLevel, 123.0f);
    EXPECT_EQ(p.insts[0].shaper[1].volume, 0.7f);
    EXPECT_EQ(p.insts[3].pWaveform.numPoints, 4);
    for (const Instrument& inst : p.insts) {
        // No conversion: the raw indices of the filler.
        EXPECT_EQ(inst.parModOptionsPitch, 1.0f);
        EXPECT_EQ(inst.parModOptionsFilter, 2.0f);
        EXPECT_EQ(inst.parShaperType, 1.0f);
    }
    EXPECT_EQ(p.parGlobalCategory, 0.0f);
    EXPECT_EQ(std::memcmp(&bank->programs[3], &before3, sizeof(Program)), 0);
}

TEST(Install, AFillerLeavesExactlyItsOwnPoints)
{
    struct Case {
        int program;
        int part;
        int points;
    };
    const Case cases[] = {{19, 0, 2}, {19, 3, 2}, {1, 0, 13}, {1, 1, 12}, {0, 0, 3}};
    for (const Case& c : cases) {
        auto bank = DefaultBank();
        TimeGraph& g = bank->programs[c.program].insts[c.part].pWaveform;
        g.numPoints = 0;
        for (int i = 0; i < TimeGraph::kMaxPoints; ++i)
            g.AddPoint(i / 16.0f, 0.5f, 0);
        ASSERT_EQ(g.numPoints, 16);
        PresetOneProgram(bank.get(), c.program);
        EXPECT_EQ(g.numPoints, c.points) << "program " << c.program << " part " << c.part + 1;
        // Running the filler again gives the same waveform, not twice the points.
        const TimeGraph once = g;
        PresetOneProgram(bank.get(), c.program);
        EXPECT_EQ(std::memcmp(&g, &once, sizeof(TimeGraph)), 0);
    }
}

}  // namespace
