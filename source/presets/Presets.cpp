/*
 * Expands the build's list of preset fillers twice, once to declare the functions and once to
 * store their addresses by program number in a compile-time table. A full install runs the fillers
 * over the bank and then converts raw selector indices to fractions, while a single install only
 * runs its filler.
 */
#include "presets/Presets.h"

#include <array>

// The fillers present, one line each, from the build's list of preset files.
#define LUMRA_FILLER(function, number) void function(Program* ap);
#include "PresetRegistry.inc"
#undef LUMRA_FILLER

namespace {

constexpr int16_t kInstallVersion = 130;

// The single-precision constants the category count and the parameter
// decoders use, so an installed value compares equal to index × factor.
constexpr float kCategoryFactor = 0.11111111f;
constexpr float kModOptionFactor = 0.25f;
constexpr float kInterpolationFactor = 0.33333334f;

constexpr std::array<PresetFiller, kNumPrograms> MakeFillerTable()
{
    // Value-initialised, so a program number without a line in the list keeps a null entry, which
    // both install paths test before calling.
    std::array<PresetFiller, kNumPrograms> table{};
#define LUMRA_FILLER(function, number) table[number] = &function;
#include "PresetRegistry.inc"
#undef LUMRA_FILLER
    return table;
}

constexpr std::array<PresetFiller, kNumPrograms> kFillers = MakeFillerTable();

void Convert(float& value, float factor)
{
    // Index 3 with factor 0.25 becomes 0.75, which a second pass leaves alone; index 0 is already
    // its own fraction.
    if (value >= 1.0f)
        value = value * factor;
}

}  // namespace

PresetFiller FactoryFiller(int index)
{
    // A negative index wraps to a huge unsigned value, so one comparison rejects both ends.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumPrograms))
        return nullptr;
    return kFillers[index];
}

void NormaliseFactorySelectors(Program* program)
{
    Convert(program->parGlobalCategory, kCategoryFactor);
    for (Instrument& inst : program->insts) {
        Convert(inst.parModOptionsPitch, kModOptionFactor);
        Convert(inst.parModOptionsFilter, kModOptionFactor);
        Convert(inst.parModOptionsVolume, kModOptionFactor);
        for (LFOblock& block : inst.lfo)
            Convert(block.parModOptionsLfo, kModOptionFactor);
        Convert(inst.parShaperType, kInterpolationFactor);
    }
}

void PresetPrograms(ProgramData* pd)
{
    pd->version = kInstallVersion;
    for (int i = 0; i < kNumPrograms; ++i) {
        if (kFillers[i])
            kFillers[i](&pd->programs[i]);
    }
    for (Program& program : pd->programs)
        NormaliseFactorySelectors(&program);
}

void PresetOneProgram(ProgramData* pd, int ind)
{
    pd->version = kInstallVersion;
    if (const PresetFiller filler = FactoryFiller(ind))
        filler(&pd->programs[ind]);
}
