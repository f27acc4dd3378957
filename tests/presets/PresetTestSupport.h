#pragma once
// What the factory program tests share: banks of raw programs as their
// fillers write them, a fixture holding one per suite, and the checks of
// named values and envelopes. The tests of each block of the bank build on
// this (FactoryLayerChecks.h, SheetProgramSupport.h).
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <span>

#include "ProgramData.h"
#include "model/ProgramFields.h"
#include "presets/Presets.h"

namespace preset_test {

// A bank as the engine has it before the install: every program
// constructed and given its instrument defaults.
inline std::unique_ptr<ProgramData> DefaultBank()
{
    auto bank = std::make_unique<ProgramData>();
    bank->version = 0;
    bank->savedProgram = 0;
    for (int i = 0; i < kNumPrograms; ++i)
        bank->programs[i].Set(nullptr, i);
    return bank;
}

// The raw programs first..last, as their fillers write them.
inline std::unique_ptr<ProgramData> FilledBank(int first, int last)
{
    auto bank = DefaultBank();
    for (int n = first; n <= last; ++n)
        PresetOneProgram(bank.get(), n);
    return bank;
}

// A suite's bank of the raw programs First..Last, filled once for the suite.
template <int First, int Last>
class LoadedPrograms : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bank = FilledBank(First, Last).release(); }
    static void TearDownTestSuite()
    {
        delete bank;
        bank = nullptr;
    }
    static const Program& P(int n) { return bank->programs[n]; }
    static const Instrument& L(int n, int layer) { return bank->programs[n].insts[layer]; }
    static inline ProgramData* bank = nullptr;
};

// The first block of Bass programs, which test_bass_programs describes.
constexpr int kFirstProgram = 0;
constexpr int kLastProgram = 21;

// A stored float by the name the filler gives it, and its value.
struct NamedValue {
    const char* field;
    float value;
};

// Every program-level float the filler stores, by name.
inline void ExpectProgramFields(const Program& p, std::span<const NamedValue> rows)
{
    ASSERT_EQ(rows.size(), std::size(kProgramFields));
    for (const NamedValue& row : rows) {
        const ProgramField* f = FindProgramField(row.field);
        ASSERT_NE(f, nullptr) << row.field;
        EXPECT_EQ(p.*f->member, row.value) << row.field;
    }
}

// Instrument floats by name: parameters and LFO block fields ("lfo[1].waveform").
inline void ExpectInstrumentFloat(const Instrument& inst, const char* field, float value)
{
    const float* actual = InstrumentFloat(inst, field);
    ASSERT_NE(actual, nullptr) << field;
    EXPECT_EQ(*actual, value) << field;
}

inline void ExpectEnvelope(const ADSRgraph& env, int mode, float interval, const float (&lt)[8], const char* what)
{
    EXPECT_EQ(env.mode, mode) << what;
    EXPECT_EQ(env.interval, interval) << what;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(env.lt[i], lt[i]) << what << " value " << i;
}

inline bool OneOf(float v, std::initializer_list<float> set)
{
    for (const float s : set) {
        if (v == s)
            return true;
    }
    return false;
}

}  // namespace preset_test
