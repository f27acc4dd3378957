/*
 * Lays out a sound bank as one contiguous block: 256 programs, each holding four instruments, each
 * of those holding three LFO blocks, all nested by value. Settings are kept as floats, and an
 * instrument also carries the working values computed from them, so copying a record takes both
 * along. A program's stored instrument choice is a float too and passes through a clamp before it
 * serves as an index. The compile-time checks at the end tie the structs to fixed byte positions,
 * so a new field has to take its room from the unused bytes instead of shifting its neighbours.
 */
#pragma once
// The bank records. They are a persisted format: raw little-endian records
// whose sizes and field offsets are fixed (checked below). They are copied
// with plain byte copies and hold no pointers; the one word that held the
// owning engine's address in the original 32-bit layout stays a 4-byte
// opaque value that nothing reads.
#include <cstddef>
#include <cstdint>
#include <cstring>  // the factory fillers copy names with strcpy
#include <type_traits>

#include "model/ADSR.h"
#include "model/SharedWord.h"
#include "model/TimeGraph.h"
#include "model/WaveShaper.h"

class LumraSorak;

enum ProgramCategory : int32_t {
    kCategoryBass = 0, kCategoryKeys, kCategoryPads, kCategoryPerc, kCategorySFX,
    kCategorySolo, kCategoryString, kCategoryWind, kCategoryMisc, kCategoryCount
};

// The category sort keeps program places in bytes and asserts at most 256 here; a different count
// also changes the size of the stored bank.
constexpr int kNumPrograms = 256;
constexpr int kNumInstruments = 4;
constexpr int kNumLfos = 3;
// Fills the program record to its end: 10596 + 1060 = 11656. Readers of a name use a buffer of
// kNameField + 1, which leaves room for a terminator when the text fills the whole field.
constexpr int kNameField = 1060;

#pragma pack(push, 4)

struct LFOblock {
    float waveform;          // LfoType index, whole
    // The unused arrays carry their byte offset in their name: this one spans 4 to 7, which puts
    // LFO at 8.
    uint8_t unused4[4];
    WaveShaper LFO;
    ADSRgraph gainADSR;
    ADSRgraph speedADSR;
    float parModOptionsLfo;  // ModOption index / 4
    float parModGainLfo;
    float parTrigger;
    uint8_t unused188[4];
};

struct Instrument {
    WaveShaper shaper[4];
    TimeGraph pWaveform;
    ADSRgraph ampADSR;
    ADSRgraph pitchADSR;
    ADSRgraph filterADSR;
    LFOblock lfo[kNumLfos];

    // Parameter floats, in memory order.
    float parShaperGainA, parShaperFreqA, parShaperPhaseA;
    float parShaperGainB, parShaperFreqB, parShaperPhaseB;
    float parShaperGainC, parShaperFreqC, parShaperPhaseC;
    float parShaperGainD, parShaperFreqD, parShaperPhaseD;
    float parShaperType;
    float parFilterType;
    float parFilterFreq;
    float parFilterReso;
    float parFiltEnvGain;
    float parFiltVolSens;
    float parFiltKeyFollow;
    float parFiltSpeedSens;
    float parFiltLfoNumber;
    float parFiltLfoGain;
    float parVolumeGain;
    float parAmpKeyFollow;
    float parNoiseGain;
    float parAmpVolSens;
    float parAmpSpeedSens;
    float parAmpLfoNumber;
    float parAmpLfoGain;
    float parPitchEnvGain;
    float parPitchEnvVolSens;
    float parPitchEnvSpeedSens;
    float parPitchLfoNumber;
    float parPitchLfoGain;
    float parOctaveTune;
    float parCoarseTune;
    float parFineTune;
    float parTuneKeyFollow;
    float parInstOnOff;
    float parPan;
    float parPhase;
    float parEQbass;
    float parEQbassGain;
    float parEQtreb;
    float parEQtrebGain;
    float parWaveShaper1;
    float parXby;
    float parDelaySync;
    float parDelay;
    float parDelayTime;
    float parDelayFeedback;
    float parModOptionsPitch;
    float parModOptionsFilter;
    float parModOptionsVolume;
    float parModGainPitch;
    float parModGainFilter;
    float parModGainVolume;

    // Derived values, recomputed by the parameter setter.
    float filterVelSens;
    float filterSpeedSens;
    float pitchVelSens;
    float pitchSpeedSens;
    float ampVelSens;
    float ampSpeedSens;
    float noiseLevel;
    float pitchEnvRange;
    // Whole numbers among floats; both types take four bytes, so the offsets after them still
    // advance evenly.
    int32_t octaveOffset;
    int32_t coarseOffset;
    float fineTuneRatio;
    float keyFollowFactor;
    float resonance;
    float driveGain;
    float driveMakeup;
    float filterLfoDepth;
    float ampLfoDepth;
    float pitchLfoDepth;
    float panCurrent;
    float panTarget;
    float panGainLeft;
    float panGainRight;
    float pitchBendRange;
    float filterCtrlDepth;
    float volumeCtrlDepth;
    float lfoCtrlDepth[kNumLfos];
    float bassCoef;
    float bassInputCoef;
    float bassState;
    float bassGain;
    float trebleCoef;
    float trebleInputCoef;
    float trebleState;
    float trebleGain;
    uint32_t engine;  // opaque: held an address in the 32-bit layout; never read
    // Pads the record to its fixed size: 2072 + 520 = 2592.
    uint8_t unused2072[520];

    Instrument();
    void Set(LumraSorak* engine, float unused = 0.0f);

    // Must match the run from parShaperGainA to parModGainVolume: (1924 - 1696) / 4 = 57.
    static constexpr int kParCount = 57;
    // Indexes the parameters by memory order, so reordering them changes what an index means.
    // Index 13 is parFilterType, (1748 - 1696) / 4; the last is 56, and 57 would already land on
    // filterVelSens.
    float* Params() { return &parShaperGainA; }
};

struct Program {
    Instrument insts[kNumInstruments];
    float parCurrentInstrument;
    float parSoloOnOff;
    uint8_t unused10376[128];
    float parReverbWet;
    float parReverbDry;
    float parReverbTime;
    float parReverbLowPass;
    float parReverbHighPass;
    float parChorusGain;
    float parChorusTime;
    float parChorusSpeed;
    float parChorusDepth;
    float parChorusFeedback;
    float parGlobalVolume;
    float parPolyphony;
    float parGlobalPortaSpeed;
    float unused10556;
    float parGlobalEnvTrigger;
    // The category sort takes int(9 * value) as the bucket: 0.5 gives 4, kCategorySFX, while 1.0
    // gives 9 and sorts behind kCategoryMisc.
    float parGlobalCategory;
    float chorusMix;
    float chorusTimeMs;
    float chorusSpeed;
    float chorusDepth;
    float outputGain;
    int32_t voiceLimit;
    float portaLength;
    // May fill the field without a terminator, so comparisons are bounded by its size; bytes after
    // a terminator are not part of the name.
    char name[kNameField];

    Program();
    void Set(LumraSorak* engine, int index);
    void Upgrade(const struct Program120* old);

    // The instrument the instrument parameters address: int(parCurrentInstrument),
    // held to 0..3 whatever the stored value (NaN reads as 0).
    int SelectedInstrument() const { return SelectedInstrumentOf(LoadShared(parCurrentInstrument)); }
    // Takes the float by value, so both range tests and the conversion see the same number even if
    // the shared word changes meanwhile. For example 2.7 gives 2, and 4.0 gives 3.
    static int SelectedInstrumentOf(float v)
    {
        // Written as a negated test because NaN fails every ordered comparison; v < 0 would let it
        // through to the cast.
        if (!(v >= 0.0f))
            return 0;
        // The upper bound is tested before the cast, since converting a float too large for int is
        // undefined.
        return v >= static_cast<float>(kNumInstruments) ? kNumInstruments - 1 : static_cast<int>(v);
    }

    // Copies the name, bounded by the field, into out (size outSize).
    void GetName(char* out, size_t outSize) const;
    // No length is passed, so the text must be zero-terminated.
    void SetName(const char* text);
};

struct ProgramData {
    int16_t version;
    int16_t savedProgram;
    // The category sort moves these records in place, so an index or pointer may denote another
    // program afterwards; the unit finds its current one again by name.
    Program programs[kNumPrograms];

    void Upgrade(const struct ProgramData120* old);
};

#pragma pack(pop)

// The persisted layout.
static_assert(sizeof(LFOblock) == 192);
// Offsets are checked besides sizes because swapping two fields of equal size would leave the
// total unchanged.
static_assert(offsetof(LFOblock, LFO) == 8 && offsetof(LFOblock, gainADSR) == 88);
static_assert(offsetof(LFOblock, speedADSR) == 132 && offsetof(LFOblock, parModOptionsLfo) == 176);
static_assert(offsetof(LFOblock, parModGainLfo) == 180 && offsetof(LFOblock, parTrigger) == 184);

static_assert(sizeof(Instrument) == 2592);
static_assert(offsetof(Instrument, pWaveform) == 320 && offsetof(Instrument, ampADSR) == 988);
static_assert(offsetof(Instrument, pitchADSR) == 1032 && offsetof(Instrument, filterADSR) == 1076);
static_assert(offsetof(Instrument, lfo) == 1120);
static_assert(offsetof(Instrument, parShaperGainA) == 1696 && offsetof(Instrument, parShaperType) == 1744);
static_assert(offsetof(Instrument, parFilterType) == 1748 && offsetof(Instrument, parVolumeGain) == 1784);
static_assert(offsetof(Instrument, parOctaveTune) == 1832 && offsetof(Instrument, parInstOnOff) == 1848);
static_assert(offsetof(Instrument, parXby) == 1880 && offsetof(Instrument, parDelayFeedback) == 1896);
static_assert(offsetof(Instrument, parModOptionsPitch) == 1900 && offsetof(Instrument, parModGainVolume) == 1920);
static_assert(offsetof(Instrument, filterVelSens) == 1924 && offsetof(Instrument, octaveOffset) == 1956);
static_assert(offsetof(Instrument, fineTuneRatio) == 1964 && offsetof(Instrument, panCurrent) == 1996);
static_assert(offsetof(Instrument, pitchBendRange) == 2012 && offsetof(Instrument, lfoCtrlDepth) == 2024);
static_assert(offsetof(Instrument, bassCoef) == 2036 && offsetof(Instrument, trebleGain) == 2064);
static_assert(offsetof(Instrument, engine) == 2068 && offsetof(Instrument, unused2072) == 2072);

static_assert(sizeof(Program) == 11656);
static_assert(offsetof(Program, parCurrentInstrument) == 10368 && offsetof(Program, parSoloOnOff) == 10372);
static_assert(offsetof(Program, parReverbWet) == 10504 && offsetof(Program, parGlobalPortaSpeed) == 10552);
static_assert(offsetof(Program, parGlobalEnvTrigger) == 10560 && offsetof(Program, parGlobalCategory) == 10564);
static_assert(offsetof(Program, chorusMix) == 10568 && offsetof(Program, voiceLimit) == 10588);
static_assert(offsetof(Program, portaLength) == 10592 && offsetof(Program, name) == 10596);

// 4 + 256 * 11656, the two 16-bit words in front taking the first four bytes.
static_assert(sizeof(ProgramData) == 2983940);
static_assert(offsetof(ProgramData, programs) == 4);
static_assert(offsetof(ProgramData, programs) + 255 * sizeof(Program) == 2972284);

// Needed because the sort swaps whole records as bytes. Constructors are allowed, but a virtual
// function or a member such as std::string would fail here.
static_assert(std::is_trivially_copyable_v<ProgramData>);
static_assert(std::is_standard_layout_v<ProgramData>);
