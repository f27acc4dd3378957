#pragma once
#include <memory>

#include "ProgramData.h"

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

// The first block of Bass programs, which test_bass_programs describes.
constexpr int kFirstProgram = 0;
constexpr int kLastProgram = 21;

}  // namespace preset_test
