#pragma once
// The host-visible parameters 0..93, each described once: the field it
// stores into, its scope, its range, whether it holds a whole number and its
// display name. The engine's setter, the name texts, the unit, the editor and
// the repair of stored programs all read this table; the numbers are those
// saved states and hosts use, so they never change.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ProgramData.h"

// Five ids hold no value of the engine and serve only the editor and the
// unit: the panel, the paint-mode switch and the panel refresh, instrument
// refresh and program reload requests. They are named as the editor's
// controls are (kTag..., ControlTags.h).
enum ParamId : int {
    kParamNone = 0,
    kParamVolumeGain = 1,
    kParamPan = 2,
    kParamAmpKeyFollow = 3,
    kParamNoiseGain = 4,
    kParamShaperGainA = 5,
    kParamShaperFreqA = 6,
    kParamShaperPhaseA = 7,
    kParamShaperGainB = 8,
    kParamShaperFreqB = 9,
    kParamShaperPhaseB = 10,
    kParamShaperGainC = 11,
    kParamShaperFreqC = 12,
    kParamShaperPhaseC = 13,
    kParamShaperGainD = 14,
    kParamShaperFreqD = 15,
    kParamShaperPhaseD = 16,
    kParamPhase = 17,
    kParamFineTune = 18,
    kParamCoarseTune = 19,
    kParamOctaveTune = 20,
    kParamTuneKeyFollow = 21,
    kParamFilterType = 22,
    kParamFilterFreq = 23,
    kParamFilterReso = 24,
    kParamFiltEnvGain = 25,
    kParamFiltVolSens = 26,
    kParamFiltSpeedSens = 27,
    kParamFiltKeyFollow = 28,
    kParamFiltLfoNumber = 29,
    kParamFiltLfoGain = 30,
    kParamAmpVolSens = 31,
    kParamAmpSpeedSens = 32,
    kParamAmpLfoNumber = 33,
    kParamAmpLfoGain = 34,
    kParamPitchEnvGain = 35,
    kParamPitchEnvVolSens = 36,
    kParamPitchEnvSpeedSens = 37,
    kParamPitchLfoNumber = 38,
    kParamPitchLfoGain = 39,
    kParamInstOnOff = 40,
    kParamSoloOnOff = 41,
    kParamDelaySync = 42,
    kParamDelayFree = 43,
    kParamDelay = 44,
    kParamDelayTime = 45,
    kParamDelayFeedback = 46,
    kParamLfo1Waveform = 47,
    kParamLfo1Trigger = 48,
    kParamLfo2Waveform = 49,
    kParamLfo2Trigger = 50,
    kParamLfo3Waveform = 51,
    kParamLfo3Trigger = 52,
    kParamEQbass = 53,
    kParamEQbassGain = 54,
    kParamEQtreb = 55,
    kParamEQtrebGain = 56,
    kParamWaveShaper1 = 57,
    kParamEditMode = 58,
    kTagPaintMode = 59,
    kParamShaperType = 60,
    kParamReverbWet = 61,
    kParamReverbDry = 62,
    kParamReverbTime = 63,
    kParamReverbLowPass = 64,
    kParamReverbHighPass = 65,
    kParamChorusGain = 66,
    kParamChorusTime = 67,
    kParamChorusSpeed = 68,
    kParamChorusDepth = 69,
    kParamChorusFeedback = 70,
    kParamGlobalVolume = 71,
    kParamPolyphony = 72,
    kParamGlobalPortaSpeed = 73,
    kParamGlobalCategory = 74,
    kParamModOptionsPitch = 75,
    kParamModOptionsFilter = 76,
    kParamModOptionsVolume = 77,
    kParamLfo1ModOptions = 78,
    kParamLfo2ModOptions = 79,
    kParamLfo3ModOptions = 80,
    kParamModGainPitch = 81,
    kParamModGainFilter = 82,
    kParamModGainVolume = 83,
    kParamLfo1ModGain = 84,
    kParamLfo2ModGain = 85,
    kParamLfo3ModGain = 86,
    kParamGlobalEnvTrigger = 87,
    kTagPanel = 88,
    kParamRingSource = 89,
    kTagPanelRefresh = 90,
    kTagInstrumentRefresh = 91,
    kTagProgramReload = 92,
    kParamCurrentInstrument = 93,
};

constexpr int kNumParams = 94;

// Where a parameter's field lives: in the selected instrument of the current
// program, in the program itself, or nowhere (the unit and the editor give
// some fieldless ids a meaning of their own).
enum class ParamScope : unsigned char { kNone, kInstrument, kProgram };

struct ParamInfo {
    ParamId id;
    const char* name;
    // The info line's text before the value; those followed by a value end
    // in ": ".
    const char* label;
    ParamScope scope;
    // A whole-number parameter holds a selector index in a float and is
    // truncated when read; the others are used as they are.
    bool whole;
    // Values are brought into 0..max.
    float max;
    // The stored field, given the program and its selected instrument; null
    // for fieldless ids.
    float* (*field)(Program& program, Instrument& instrument);
    // A fraction-coded selector holds index / count and is read as
    // int(count × value) (FractionIndex); 0 for the others. Programs of older
    // layouts store such a selector as the index itself, 0..count - 1, which
    // the range fix on selection scales down.
    int count = 0;
};

inline constexpr ParamInfo kParamTable[kNumParams] = {
    {kParamNone, "  ", "", ParamScope::kNone, false, 1.0f, nullptr},
    {kParamVolumeGain, "Vol env. gain", "Volume env. gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parVolumeGain; }},
    {kParamPan, "Pan", "Pan: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parPan; }},
    {kParamAmpKeyFollow, "Vol key follow", "Volume key follow: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parAmpKeyFollow; }},
    {kParamNoiseGain, "Noise gain", "Noise gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parNoiseGain; }},
    {kParamShaperGainA, "Shaper A gain", "Shaper A gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperGainA; }},
    {kParamShaperFreqA, "Shaper A freq", "Shaper A freq: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperFreqA; }},
    {kParamShaperPhaseA, "Shaper A phase", "Shaper A phase: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperPhaseA; }},
    {kParamShaperGainB, "Shaper B gain", "Shaper B gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperGainB; }},
    {kParamShaperFreqB, "Shaper B freq", "Shaper B freq: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperFreqB; }},
    {kParamShaperPhaseB, "Shaper B phase", "Shaper B phase: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperPhaseB; }},
    {kParamShaperGainC, "Shaper C gain", "Shaper C gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperGainC; }},
    {kParamShaperFreqC, "Shaper C Freq", "Shaper C greq: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperFreqC; }},
    {kParamShaperPhaseC, "Shaper C phase", "Shaper C phase: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperPhaseC; }},
    {kParamShaperGainD, "Shaper D gain", "Shaper D gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperGainD; }},
    {kParamShaperFreqD, "Shaper D freq", "Shaper D greq: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperFreqD; }},
    {kParamShaperPhaseD, "Shaper D phase", "Shaper D phase: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperPhaseD; }},
    {kParamPhase, "Waveform phase", "Waveform phase: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parPhase; }},
    {kParamFineTune, "Fine tune", "Fine tune: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parFineTune; }},
    {kParamCoarseTune, "Course tune", "Course tune: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parCoarseTune; }},
    {kParamOctaveTune, "Octave tune", "Octave tune: C", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parOctaveTune; }},
    {kParamTuneKeyFollow, "Pitch key follow", "Pitch key follow: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parTuneKeyFollow; }},
    {kParamFilterType, "Filter Type", "Filter type: ", ParamScope::kInstrument, true, 5.0f,
     [](Program&, Instrument& i) { return &i.parFilterType; }},
    {kParamFilterFreq, "Filter frequency", "Filter frequency: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parFilterFreq; }},
    {kParamFilterReso, "Filter resonance", "Filter resonance: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parFilterReso; }},
    {kParamFiltEnvGain, "Filter env gain", "Filter env gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parFiltEnvGain; }},
    {kParamFiltVolSens, "Filter vel. sens.", "Filter env gain velocity sens.: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parFiltVolSens; }},
    {kParamFiltSpeedSens, "Filter speed sens.", "Filter env speed sens.: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parFiltSpeedSens; }},
    {kParamFiltKeyFollow, "Filter key follow", "Filter key follow: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parFiltKeyFollow; }},
    {kParamFiltLfoNumber, "Filter LFO number", "Filter LFO number: ", ParamScope::kInstrument, true, 3.0f,
     [](Program&, Instrument& i) { return &i.parFiltLfoNumber; }},
    {kParamFiltLfoGain, "Filter LFO Gain", "Filter LFO gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parFiltLfoGain; }},
    {kParamAmpVolSens, "Gain vel. sens.", "Gain env velocity sens.: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parAmpVolSens; }},
    {kParamAmpSpeedSens, "Gain speed sens.", "Gain env speed sens.: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parAmpSpeedSens; }},
    {kParamAmpLfoNumber, "Amp LFO number", "Amp LFO number: ", ParamScope::kInstrument, true, 3.0f,
     [](Program&, Instrument& i) { return &i.parAmpLfoNumber; }},
    {kParamAmpLfoGain, "Amp LFO gain", "Amp LFO gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parAmpLfoGain; }},
    {kParamPitchEnvGain, "Pitch env gain", "Pitch env gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parPitchEnvGain; }},
    {kParamPitchEnvVolSens, "Pitch sens.", "Pitch env velocity sens.: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parPitchEnvVolSens; }},
    {kParamPitchEnvSpeedSens, "Pitch speed sens.", "Pitch env speed sens.: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parPitchEnvSpeedSens; }},
    {kParamPitchLfoNumber, "Pitch LFO number", "Pitch LFO number: ", ParamScope::kInstrument, true, 3.0f,
     [](Program&, Instrument& i) { return &i.parPitchLfoNumber; }},
    {kParamPitchLfoGain, "Pitch LFO gain", "Pitch LFO gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parPitchLfoGain; }},
    {kParamInstOnOff, "Part On / Off", "Part On / Off: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parInstOnOff; }},
    {kParamSoloOnOff, "Part Solo", "Part Solo: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parSoloOnOff; }},
    {kParamDelaySync, "Delay", "Delay in BPM: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parDelaySync; }},
    {kParamDelayFree, "Delay", "Delay in Seconds: ", ParamScope::kNone, false, 1.0f, nullptr},
    {kParamDelay, "Delay gain", "Delay gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parDelay; }},
    {kParamDelayTime, "Delay time", "Delay time: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parDelayTime; }},
    {kParamDelayFeedback, "Delay feedback", "Delay feedback: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parDelayFeedback; }},
    {kParamLfo1Waveform, "LFO 1 Waveform type", "LFO 1 Waveform type: ", ParamScope::kInstrument, true, 4.0f,
     [](Program&, Instrument& i) { return &i.lfo[0].waveform; }},
    {kParamLfo1Trigger, "LFO 1 trigger", "LFO 1 Trigger: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.lfo[0].parTrigger; }},
    {kParamLfo2Waveform, "LFO 2 Waveform type", "LFO 2 Waveform type: ", ParamScope::kInstrument, true, 4.0f,
     [](Program&, Instrument& i) { return &i.lfo[1].waveform; }},
    {kParamLfo2Trigger, "LFO 2 trigger", "LFO 2 Trigger: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.lfo[1].parTrigger; }},
    {kParamLfo3Waveform, "LFO 3 Waveform type", "LFO 3 Waveform type: ", ParamScope::kInstrument, true, 4.0f,
     [](Program&, Instrument& i) { return &i.lfo[2].waveform; }},
    {kParamLfo3Trigger, "LFO 3 trigger", "LFO 3 Trigger: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.lfo[2].parTrigger; }},
    {kParamEQbass, "EQ Bass Freq", "EQ Bass Freq: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parEQbass; }},
    {kParamEQbassGain, "EQ Bass Gain", "EQ Bass gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parEQbassGain; }},
    {kParamEQtreb, "EQ Treble freq", "EQ Treble freq: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parEQtreb; }},
    {kParamEQtrebGain, "EQ Treble gain", "EQ Treble Gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parEQtrebGain; }},
    {kParamWaveShaper1, "Wave shape", "Wave shape", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parWaveShaper1; }},
    {kParamEditMode, "Edit mode select", "Edit mode select", ParamScope::kNone, false, 1.0f, nullptr},
    {kTagPaintMode, "Paint mode select", "Paint mode select", ParamScope::kNone, false, 1.0f, nullptr},
    {kParamShaperType, "Shaper interpolation type", "Shaper interpolation type", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parShaperType; }, 3},
    {kParamReverbWet, "Reverb Wet gain", "Reverb wet gain: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parReverbWet; }},
    {kParamReverbDry, "Reverb Dry gain", "Reverb dry gain: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parReverbDry; }},
    {kParamReverbTime, "Reverb length", "Reverb length: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parReverbTime; }},
    {kParamReverbLowPass, "Reverb Low pass", "Reverb low pass: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parReverbLowPass; }},
    {kParamReverbHighPass, "Reverb High pass", "Reverb high pass: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parReverbHighPass; }},
    {kParamChorusGain, "Chorus ratio", "Chorus ratio: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parChorusGain; }},
    {kParamChorusTime, "Chorus Time", "Chorus time: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parChorusTime; }},
    {kParamChorusSpeed, "Chorus speed", "Chorus speed: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parChorusSpeed; }},
    {kParamChorusDepth, "Chorus depth", "Chorus depth: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parChorusDepth; }},
    {kParamChorusFeedback, "Chorus feedback", "Chorus feedback: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parChorusFeedback; }},
    {kParamGlobalVolume, "Global volume", "Global volume: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parGlobalVolume; }},
    {kParamPolyphony, "Polyphony", "Polyphony: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parPolyphony; }},
    {kParamGlobalPortaSpeed, "Portamento speed", "Portamento speed: ", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parGlobalPortaSpeed; }},
    {kParamGlobalCategory, "Instrument catagory", "Instrument catagory", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parGlobalCategory; }, 9},
    {kParamModOptionsPitch, "Pitch controller", "Pitch controller: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parModOptionsPitch; }, 4},
    {kParamModOptionsFilter, "Filter controller", "Filter controller: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parModOptionsFilter; }, 4},
    {kParamModOptionsVolume, "Volume controller", "Volume controller: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parModOptionsVolume; }, 4},
    {kParamLfo1ModOptions, "Lfo 1 controller", "Lfo 1 controller: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.lfo[0].parModOptionsLfo; }, 4},
    {kParamLfo2ModOptions, "Lfo 2 controller", "Lfo 2 controller: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.lfo[1].parModOptionsLfo; }, 4},
    {kParamLfo3ModOptions, "Lfo 3 controller", "Lfo 3 controller: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.lfo[2].parModOptionsLfo; }, 4},
    {kParamModGainPitch, "Pitch bend amount", "Pitch bend amount: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parModGainPitch; }},
    {kParamModGainFilter, "Filter controller gain", "Filter controller gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parModGainFilter; }},
    {kParamModGainVolume, "Volume controller gain", "Volume controller gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.parModGainVolume; }},
    {kParamLfo1ModGain, "Lfo 1 controller gain", "Lfo 1 controller gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.lfo[0].parModGainLfo; }},
    {kParamLfo2ModGain, "Lfo 2 controller gain", "Lfo 2 controller gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.lfo[1].parModGainLfo; }},
    {kParamLfo3ModGain, "Lfo 3 controller gain", "Lfo 3 controller gain: ", ParamScope::kInstrument, false, 1.0f,
     [](Program&, Instrument& i) { return &i.lfo[2].parModGainLfo; }},
    {kParamGlobalEnvTrigger, "Trigger Env on legato", "Trigger envelopes on legato", ParamScope::kProgram, false, 1.0f,
     [](Program& p, Instrument&) { return &p.parGlobalEnvTrigger; }},
    {kTagPanel, "", "Main edit panel", ParamScope::kNone, false, 1.0f, nullptr},
    {kParamRingSource, "ring mod by", "Ring mod by voice #", ParamScope::kInstrument, true, 4.0f,
     [](Program&, Instrument& i) { return &i.parXby; }},
    {kTagPanelRefresh, "", "", ParamScope::kNone, false, 1.0f, nullptr},
    {kTagInstrumentRefresh, "", "", ParamScope::kNone, false, 1.0f, nullptr},
    {kTagProgramReload, "", "", ParamScope::kNone, false, 1.0f, nullptr},
    {kParamCurrentInstrument, "Current instrument", "Current instrument", ParamScope::kProgram, true, 3.0f,
     [](Program& p, Instrument&) { return &p.parCurrentInstrument; }},
};

// Each row stands at its own id. (That a field goes with a scope is checked by
// the tests: a lambda's address is no constant under the sanitizers.)
consteval bool ParamTableInOrder()
{
    for (int i = 0; i < kNumParams; ++i) {
        const ParamInfo& row = kParamTable[i];
        if (row.id != i)
            return false;
        if (row.whole ? row.max < 1.0f : row.max != 1.0f)
            return false;
        if (row.count < 0 || (row.count > 0 && row.whole))
            return false;
    }
    return true;
}
static_assert(ParamTableInOrder());

constexpr const ParamInfo& ParamRow(ParamId id)
{
    return kParamTable[id];
}

// The member a fraction-coded selector's value stands for.
constexpr int FractionIndex(ParamId id, float value)
{
    return static_cast<int>(static_cast<float>(kParamTable[id].count) * value);
}

// A selector holds an index rather than a level: a whole number, or a
// fraction-coded one. Its largest stored index, which older programs may hold
// raw for the fraction-coded ones.
constexpr bool IsSelector(const ParamInfo& row)
{
    return row.whole || row.count > 0;
}
constexpr float SelectorMax(const ParamInfo& row)
{
    return row.whole ? row.max : static_cast<float>(row.count - 1);
}

// The value a parameter stores for a finite value: brought into its range
// (ids outside the table take 0..1), and a whole-number selector truncated
// as every reader truncates it, so that what is stored (and saved) is what
// plays. A negative zero is stored as zero.
inline float ClampParameterValue(int index, float value)
{
    const bool known = static_cast<unsigned>(index) < static_cast<unsigned>(kNumParams);
    const float v = std::clamp(value, 0.0f, known ? kParamTable[index].max : 1.0f) + 0.0f;
    return known && kParamTable[index].whole ? std::trunc(v) : v;
}

// The ring-modulation source (89) instrument k takes when the unit is given
// `value` (in range): an instrument never ring-modulates itself, so choosing
// itself moves the source to the next instrument, or to none after the
// fourth. One rule, for a change made at once, made later on another
// instrument, and for what a read answers while it waits.
inline float RingSourceOf(int k, float value)
{
    const float own = static_cast<float>(k) + 1.0f;
    if (value != own)
        return value;
    return own + 1.0f > 4.0f ? 0.0f : own + 1.0f;
}

// The parameters the editor hands the unit as a host's automation: those
// stored in the program, but the choice of instrument, which only says whose
// values the others are; and the program reload.
constexpr bool EditorAutomates(int id)
{
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(kNumParams))
        return false;
    return (kParamTable[id].scope != ParamScope::kNone && id != kParamCurrentInstrument) || id == kTagProgramReload;
}
