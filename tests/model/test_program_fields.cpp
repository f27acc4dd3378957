/*
 * Checks the two field tables, kInstrumentFields and kProgramFields, against the records they
 * describe. Each test walks a table and applies its member pointers to a real object, so that
 * addresses are compared and not just names or counts. Sets of places expose an entry listed
 * twice. The lookups by member and by name are then held to the same objects, including names that
 * must find nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "ProgramData.h"
#include "model/ProgramFields.h"

namespace {

TEST(ProgramFields, InstrumentFieldsAreEveryParameterFloatOnce)
{
    auto inst = std::make_unique<Instrument>();
    std::set<long> places;
    for (const InstrumentField& f : kInstrumentFields) {
        // The distance in floats from Params() is the parameter's index, so a member outside the
        // block gives a value below 0 or from kParCount up.
        const long place = &(inst.get()->*f.member) - inst->Params();
        EXPECT_GE(place, 0) << f.name;
        EXPECT_LT(place, Instrument::kParCount) << f.name;
        places.insert(place);
    }
    // With every index in range, kParCount distinct ones leave no parameter out.
    EXPECT_EQ(places.size(), static_cast<size_t>(Instrument::kParCount));
    // Comparing entry addresses catches a member listed twice, since the lookup can return just
    // one of the two.
    for (const InstrumentField& f : kInstrumentFields)
        EXPECT_EQ(FindInstrumentField(f.member), &f) << f.name;
}

TEST(ProgramFields, SectionsAndControllers)
{
    int counts[5] = {};
    int controllers = 0;
    for (const InstrumentField& f : kInstrumentFields) {
        ++counts[static_cast<int>(f.section)];
        controllers += f.controller;
    }
    // The five sections add up to 57: 13 + 11 + 9 + 11 + 13.
    EXPECT_EQ(counts[static_cast<int>(InstrumentSection::Wave)], 13);
    EXPECT_EQ(counts[static_cast<int>(InstrumentSection::Pitch)], 11);
    EXPECT_EQ(counts[static_cast<int>(InstrumentSection::Gain)], 9);
    EXPECT_EQ(counts[static_cast<int>(InstrumentSection::Filter)], 11);
    EXPECT_EQ(counts[static_cast<int>(InstrumentSection::Voice)], 13);
    EXPECT_EQ(controllers, 6);
}

TEST(ProgramFields, ProgramFieldsAreDistinctAndAllButSoloAreGlobal)
{
    auto program = std::make_unique<Program>();
    std::set<const float*> places;
    int global = 0;
    for (const ProgramField& f : kProgramFields) {
        places.insert(&(program.get()->*f.member));
        global += f.global;
    }
    EXPECT_EQ(places.size(), std::size(kProgramFields));
    EXPECT_EQ(global, 15);
    EXPECT_FALSE(FindProgramField("parSoloOnOff")->global);
    EXPECT_EQ(FindProgramField("parGlobalVolume")->member, &Program::parGlobalVolume);
    EXPECT_EQ(FindProgramField("parCurrentInstrument"), nullptr);
}

TEST(ProgramFields, InstrumentFloatByName)
{
    auto inst = std::make_unique<Instrument>();
    const struct {
        const char* name;
        const float* place;
    } cases[] = {
        {"parPan", &inst->parPan},
        {"parModGainVolume", &inst->parModGainVolume},
        {"lfo[0].waveform", &inst->lfo[0].waveform},
        {"lfo[2].parTrigger", &inst->lfo[2].parTrigger},
        {"lfo[1].parModGainLfo", &inst->lfo[1].parModGainLfo},
        {"lfo[3].waveform", nullptr},
        {"lfo[0].LFO", nullptr},
        {"lfo[0].", nullptr},
        {"lfo[0]waveform", nullptr},
        {"lfo[x].waveform", nullptr},
        {"parpan", nullptr},
        {"", nullptr},
    };
    // Pointers are compared, not the floats behind them, because many parameters share the same
    // value.
    for (const auto& c : cases)
        EXPECT_EQ(InstrumentFloat(*inst, c.name), c.place) << c.name;
}

}  // namespace
