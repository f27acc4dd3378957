/*
 * Describes the older bank byte for byte, so that ProgramData::Upgrade can read its fields
 * directly. A bank nests 128 programs of four instruments with three LFO blocks each, packed to 4
 * bytes. ADSRgraph and TimeGraph are shared with the current layout; a change of their size shifts
 * this one and trips the asserts at the end.
 */
#pragma once
// The previous, smaller record layout. Only read, to be upgraded.
#include <cstddef>
#include <cstdint>

#include "model/ADSR.h"
#include "model/TimeGraph.h"

#pragma pack(push, 4)

struct LFOblock120 {
    float waveform;
    float volume;
    float frequency;
    float startPhase;
    int32_t type;
    // The number in such a name is the byte offset: five 4-byte fields end at 20, and 60 more
    // bytes put gainADSR at 80.
    uint8_t unused20[60];
    ADSRgraph gainADSR;
    ADSRgraph speedADSR;
    float parModOptionsLfo;
    float parModGainLfo;
    float parTrigger;
};

struct Instrument120 {
    uint8_t shapers[304];
    TimeGraph pWaveform;
    ADSRgraph ampADSR;
    ADSRgraph pitchADSR;
    ADSRgraph filterADSR;
    LFOblock120 lfo[3];
    // Copied as one block of 228 bytes, so order and count must match the run behind
    // Instrument::Params().
    float par[57];  // parShaperGainA .. parModGainVolume, in the current order
    uint8_t unused1872[668];
};

struct Program120 {
    Instrument120 insts[4];
    uint8_t unused10160[136];
    float programPar[13];  // parReverbWet .. parGlobalPortaSpeed
    float unused10348;
    float parGlobalEnvTrigger;
    float parGlobalCategory;
    uint8_t unused10360[28];
    char name[1056];

    Program120();
};

struct ProgramData120 {
    int16_t version;
    int16_t savedProgram;
    Program120 programs[128];
};

#pragma pack(pop)

static_assert(sizeof(LFOblock120) == 180);
static_assert(offsetof(LFOblock120, gainADSR) == 80 && offsetof(LFOblock120, speedADSR) == 124);
static_assert(offsetof(LFOblock120, parModOptionsLfo) == 168 && offsetof(LFOblock120, parTrigger) == 176);
static_assert(sizeof(Instrument120) == 2540);
static_assert(offsetof(Instrument120, pWaveform) == 304 && offsetof(Instrument120, ampADSR) == 972);
static_assert(offsetof(Instrument120, pitchADSR) == 1016 && offsetof(Instrument120, filterADSR) == 1060);
static_assert(offsetof(Instrument120, lfo) == 1104 && offsetof(Instrument120, par) == 1644);
static_assert(sizeof(Program120) == 11444);
static_assert(offsetof(Program120, programPar) == 10296 && offsetof(Program120, parGlobalEnvTrigger) == 10352);
static_assert(offsetof(Program120, parGlobalCategory) == 10356 && offsetof(Program120, name) == 10388);
// 4 bytes of header plus 128 * 11444.
static_assert(sizeof(ProgramData120) == 1464836);
static_assert(offsetof(ProgramData120, programs) == 4);
