/*
 * Ties the text name of each stored float to a pointer to member, so that one table entry can read
 * or write that float in whichever object it is applied to. The Find functions search these tables
 * by name, or by member for instruments, and return the entry or null. InstrumentFloat goes one
 * step further and resolves a name to the address of the float inside a given instrument, LFO
 * blocks included. The tables are constants, and their names are checked for duplicates at compile
 * time, because a lookup stops at the first match.
 */
#pragma once
// The stored floats of a program and of its instruments, once: the name the
// filler source and the factory data files give each, the member it is, the
// section a copy or paste moves it with and the tabs that align its line in
// a filler. The source export, the filler generator, copy and paste and the
// factory tests all read these lists.
#include <cstddef>
#include <string_view>

#include "ProgramData.h"

// The sections copy and paste move a part of an instrument by.
enum class InstrumentSection { Wave, Pitch, Gain, Filter, Voice };

// One row of the program table. The source export walks the rows in order and writes one
// assignment for each, so the position of a row fixes the position of its line.
struct ProgramField {
    const char* name;
    // Holds no value itself: program.*member gives the float of that program.
    float Program::*member;
    // Number of tabs PutField writes between the name and the equals sign. It affects the look of
    // the line, not the value.
    int fillerTabs;
    bool global;  // moved by a copy of the global section; parSoloOnOff is not
};

// In the order the fillers store them.
inline constexpr ProgramField kProgramFields[] = {
    {"parReverbWet", &Program::parReverbWet, 5, true},
    {"parReverbDry", &Program::parReverbDry, 5, true},
    {"parReverbTime", &Program::parReverbTime, 4, true},
    {"parReverbLowPass", &Program::parReverbLowPass, 4, true},
    {"parReverbHighPass", &Program::parReverbHighPass, 3, true},
    {"parChorusGain", &Program::parChorusGain, 4, true},
    {"parChorusTime", &Program::parChorusTime, 4, true},
    {"parChorusSpeed", &Program::parChorusSpeed, 4, true},
    {"parChorusDepth", &Program::parChorusDepth, 4, true},
    {"parChorusFeedback", &Program::parChorusFeedback, 3, true},
    {"parGlobalVolume", &Program::parGlobalVolume, 4, true},
    {"parPolyphony", &Program::parPolyphony, 4, true},
    {"parGlobalPortaSpeed", &Program::parGlobalPortaSpeed, 3, true},
    {"parGlobalEnvTrigger", &Program::parGlobalEnvTrigger, 3, true},
    {"parGlobalCategory", &Program::parGlobalCategory, 3, true},
    {"parSoloOnOff", &Program::parSoloOnOff, 5, false},
};

// One row of the instrument table. PutInstrumentFields walks the table twice, first for rows with
// controller false and then, after the curve, envelopes and LFO blocks, for those with it true.
// The row of parShaperType also marks the place where the LFO trigger lines are inserted, so
// moving it moves them too.
struct InstrumentField {
    const char* name;
    float Instrument::*member;
    InstrumentSection section;
    int fillerTabs;
    // A controller routing: the fillers store these after the LFO blocks.
    bool controller;
};

// The 57 parameter floats, in the order the fillers store them (which is not
// quite the record's: the filter and level fields run in another order).
inline constexpr InstrumentField kInstrumentFields[] = {
    {"parShaperGainA", &Instrument::parShaperGainA, InstrumentSection::Wave, 3, false},
    {"parShaperFreqA", &Instrument::parShaperFreqA, InstrumentSection::Wave, 3, false},
    {"parShaperPhaseA", &Instrument::parShaperPhaseA, InstrumentSection::Wave, 3, false},
    {"parShaperGainB", &Instrument::parShaperGainB, InstrumentSection::Wave, 3, false},
    {"parShaperFreqB", &Instrument::parShaperFreqB, InstrumentSection::Wave, 3, false},
    {"parShaperPhaseB", &Instrument::parShaperPhaseB, InstrumentSection::Wave, 3, false},
    {"parShaperGainC", &Instrument::parShaperGainC, InstrumentSection::Wave, 3, false},
    {"parShaperFreqC", &Instrument::parShaperFreqC, InstrumentSection::Wave, 3, false},
    {"parShaperPhaseC", &Instrument::parShaperPhaseC, InstrumentSection::Wave, 3, false},
    {"parShaperGainD", &Instrument::parShaperGainD, InstrumentSection::Wave, 3, false},
    {"parShaperFreqD", &Instrument::parShaperFreqD, InstrumentSection::Wave, 3, false},
    {"parShaperPhaseD", &Instrument::parShaperPhaseD, InstrumentSection::Wave, 3, false},
    {"parShaperType", &Instrument::parShaperType, InstrumentSection::Wave, 3, false},
    {"parFilterType", &Instrument::parFilterType, InstrumentSection::Filter, 3, false},
    {"parFilterFreq", &Instrument::parFilterFreq, InstrumentSection::Filter, 3, false},
    {"parFilterReso", &Instrument::parFilterReso, InstrumentSection::Filter, 3, false},
    {"parFiltEnvGain", &Instrument::parFiltEnvGain, InstrumentSection::Filter, 3, false},
    {"parFiltVolSens", &Instrument::parFiltVolSens, InstrumentSection::Filter, 3, false},
    {"parFiltSpeedSens", &Instrument::parFiltSpeedSens, InstrumentSection::Filter, 3, false},
    {"parFiltLfoNumber", &Instrument::parFiltLfoNumber, InstrumentSection::Filter, 3, false},
    {"parFiltLfoGain", &Instrument::parFiltLfoGain, InstrumentSection::Filter, 3, false},
    {"parFiltKeyFollow", &Instrument::parFiltKeyFollow, InstrumentSection::Filter, 3, false},
    {"parVolumeGain", &Instrument::parVolumeGain, InstrumentSection::Gain, 3, false},
    {"parAmpKeyFollow", &Instrument::parAmpKeyFollow, InstrumentSection::Gain, 3, false},
    {"parNoiseGain", &Instrument::parNoiseGain, InstrumentSection::Gain, 3, false},
    {"parAmpVolSens", &Instrument::parAmpVolSens, InstrumentSection::Gain, 3, false},
    {"parAmpSpeedSens", &Instrument::parAmpSpeedSens, InstrumentSection::Gain, 3, false},
    {"parAmpLfoNumber", &Instrument::parAmpLfoNumber, InstrumentSection::Gain, 3, false},
    {"parAmpLfoGain", &Instrument::parAmpLfoGain, InstrumentSection::Gain, 3, false},
    {"parInstOnOff", &Instrument::parInstOnOff, InstrumentSection::Voice, 4, false},
    {"parPitchEnvGain", &Instrument::parPitchEnvGain, InstrumentSection::Pitch, 3, false},
    {"parPitchEnvVolSens", &Instrument::parPitchEnvVolSens, InstrumentSection::Pitch, 2, false},
    {"parPitchEnvSpeedSens", &Instrument::parPitchEnvSpeedSens, InstrumentSection::Pitch, 2, false},
    {"parPitchLfoNumber", &Instrument::parPitchLfoNumber, InstrumentSection::Pitch, 2, false},
    {"parPitchLfoGain", &Instrument::parPitchLfoGain, InstrumentSection::Pitch, 3, false},
    {"parOctaveTune", &Instrument::parOctaveTune, InstrumentSection::Pitch, 3, false},
    {"parCoarseTune", &Instrument::parCoarseTune, InstrumentSection::Pitch, 3, false},
    {"parFineTune", &Instrument::parFineTune, InstrumentSection::Pitch, 4, false},
    {"parTuneKeyFollow", &Instrument::parTuneKeyFollow, InstrumentSection::Pitch, 3, false},
    {"parPan", &Instrument::parPan, InstrumentSection::Voice, 5, false},
    {"parPhase", &Instrument::parPhase, InstrumentSection::Voice, 5, false},
    {"parEQbass", &Instrument::parEQbass, InstrumentSection::Voice, 4, false},
    {"parEQbassGain", &Instrument::parEQbassGain, InstrumentSection::Voice, 3, false},
    {"parEQtreb", &Instrument::parEQtreb, InstrumentSection::Voice, 4, false},
    {"parEQtrebGain", &Instrument::parEQtrebGain, InstrumentSection::Voice, 3, false},
    {"parWaveShaper1", &Instrument::parWaveShaper1, InstrumentSection::Voice, 3, false},
    {"parXby", &Instrument::parXby, InstrumentSection::Voice, 5, false},
    {"parDelay", &Instrument::parDelay, InstrumentSection::Voice, 5, false},
    {"parDelayTime", &Instrument::parDelayTime, InstrumentSection::Voice, 4, false},
    {"parDelayFeedback", &Instrument::parDelayFeedback, InstrumentSection::Voice, 3, false},
    {"parDelaySync", &Instrument::parDelaySync, InstrumentSection::Voice, 4, false},
    {"parModOptionsPitch", &Instrument::parModOptionsPitch, InstrumentSection::Pitch, 2, true},
    {"parModOptionsFilter", &Instrument::parModOptionsFilter, InstrumentSection::Filter, 2, true},
    {"parModOptionsVolume", &Instrument::parModOptionsVolume, InstrumentSection::Gain, 2, true},
    {"parModGainPitch", &Instrument::parModGainPitch, InstrumentSection::Pitch, 3, true},
    {"parModGainFilter", &Instrument::parModGainFilter, InstrumentSection::Filter, 3, true},
    {"parModGainVolume", &Instrument::parModGainVolume, InstrumentSection::Gain, 3, true},
};
// Fails the build when a parameter is added to the record but not here, or the reverse. It
// compares counts only: a member listed twice under two names, in place of another, would still
// pass.
static_assert(std::size(kInstrumentFields) == Instrument::kParCount);

// The name is the part after "lfo[k]."; the caller picks the block. The oscillator's type,
// frequency, volume and start phase have no row, as the export writes them through LFO.Set.
struct LfoField {
    const char* name;
    float LFOblock::*member;
    int fillerTabs;
};

// The floats of an LFO block a filler sets by name.
inline constexpr LfoField kLfoFields[] = {
    {"waveform", &LFOblock::waveform, 1},
    {"parTrigger", &LFOblock::parTrigger, 2},
    {"parModOptionsLfo", &LFOblock::parModOptionsLfo, 1},
    {"parModGainLfo", &LFOblock::parModGainLfo, 1},
};

namespace program_fields_detail {
// Linear search that returns the first row accepted by match. The table is taken by reference, so
// N is deduced and the pointer refers to the table's own row, not to a copy; NamesUnique depends
// on that identity.
template <class Field, size_t N, class Match>
constexpr const Field* Find(const Field (&table)[N], Match match)
{
    for (const Field& f : table) {
        if (match(f))
            return &f;
    }
    // No row matched; callers must test for this before they dereference.
    return nullptr;
}
}  // namespace program_fields_detail

// The entry of the field so named (or of that member), or null.
constexpr const ProgramField* FindProgramField(std::string_view name)
{
    // Compares the view's length and characters, so the match is exact and case-sensitive, and the
    // name needs no terminator.
    return program_fields_detail::Find(kProgramFields, [name](const ProgramField& f) { return name == f.name; });
}

constexpr const InstrumentField* FindInstrumentField(std::string_view name)
{
    return program_fields_detail::Find(kInstrumentFields, [name](const InstrumentField& f) { return name == f.name; });
}

// Overload for code that holds the member and wants its row, for example its section or its name.
// No instrument object is needed, since pointers to members are compared directly.
constexpr const InstrumentField* FindInstrumentField(float Instrument::*member)
{
    return program_fields_detail::Find(kInstrumentFields,
                                       [member](const InstrumentField& f) { return member == f.member; });
}

// PutLfoField in the export dereferences the result without a test, so the four names it passes
// must stay in the table.
constexpr const LfoField* FindLfoField(std::string_view name)
{
    return program_fields_detail::Find(kLfoFields, [name](const LfoField& f) { return name == f.name; });
}

// The float of `inst` a filler names: a parameter ("parFilterFreq") or an
// LFO block's field ("lfo[1].parTrigger"); null for any other name.
inline float* InstrumentFloat(Instrument& inst, std::string_view name)
{
    // Plain parameter names are tried first. No row of that table starts with "lfo[", so an LFO
    // name always falls through to the parsing below.
    if (const InstrumentField* f = FindInstrumentField(name))
        return &(inst.*f->member);
    constexpr std::string_view kLfo = "lfo[";
    // The length test comes first and guards the index reads after it: more than 7 characters
    // means that positions 5 and 6 exist and that at least one character of field name follows. In
    // "lfo[1].parTrigger" position 4 is the digit, 5 the bracket and 6 the dot. Only one digit
    // fits: "lfo[10].waveform" has '0' at position 5 and is refused.
    if (name.size() > kLfo.size() + 3 && name.substr(0, kLfo.size()) == kLfo && name[kLfo.size() + 1] == ']' &&
        name[kLfo.size() + 2] == '.') {
        // Not yet known to be a digit: '1' gives 1, but 'x' gives 72 and a space gives -16. The
        // range test below rejects such values.
        const int k = name[kLfo.size()] - '0';
        // Looks up what follows the dot: for "lfo[1].parTrigger" the text from position 7 on,
        // "parTrigger".
        const LfoField* f = FindLfoField(name.substr(kLfo.size() + 3));
        // Both the block number and the field must be valid before the block is indexed; otherwise
        // the name gets null like an unknown one.
        if (k >= 0 && k < kNumLfos && f)
            return &(inst.lfo[k].*f->member);
    }
    return nullptr;
}

inline const float* InstrumentFloat(const Instrument& inst, std::string_view name)
{
    // The cast selects the overload above; without it this function would call itself forever.
    // That overload computes an address and writes nothing, and the result becomes a pointer to
    // const again on return.
    return InstrumentFloat(const_cast<Instrument&>(inst), name);
}

namespace program_fields_detail {
// Searches the table for the name of each row and expects to get that same row back. If rows 2 and
// 5 shared a name, the search for row 5 would stop at row 2, the addresses would differ and the
// result would be false.
template <class Field, size_t N>
constexpr bool NamesUnique(const Field (&table)[N])
{
    for (const Field& f : table) {
        // One side is made a string_view so that the characters are compared; two plain char
        // pointers would compare addresses.
        if (Find(table, [&f](const Field& g) { return std::string_view(f.name) == g.name; }) != &f)
            return false;
    }
    return true;
}
}  // namespace program_fields_detail
// A repeated name would leave its later row out of reach of the name lookups, so the build stops
// instead.
static_assert(program_fields_detail::NamesUnique(kProgramFields));
static_assert(program_fields_detail::NamesUnique(kInstrumentFields));
static_assert(program_fields_detail::NamesUnique(kLfoFields));
