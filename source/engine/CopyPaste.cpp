#include "engine/CopyPaste.h"

#include <cstring>

#include "engine/LumraSorak.h"
#include "engine/Voice.h"

namespace {

template <class T>
void Move(T& to, const T& from)
{
    std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(T));
}

using InstrumentField = float Instrument::*;

constexpr InstrumentField kWaveFields[] = {
    &Instrument::parShaperGainA, &Instrument::parShaperFreqA, &Instrument::parShaperPhaseA,
    &Instrument::parShaperGainB, &Instrument::parShaperFreqB, &Instrument::parShaperPhaseB,
    &Instrument::parShaperGainC, &Instrument::parShaperFreqC, &Instrument::parShaperPhaseC,
    &Instrument::parShaperGainD, &Instrument::parShaperFreqD, &Instrument::parShaperPhaseD,
    &Instrument::parShaperType,
};
constexpr InstrumentField kPitchFields[] = {
    &Instrument::parPitchEnvGain, &Instrument::parPitchEnvVolSens, &Instrument::parPitchEnvSpeedSens,
    &Instrument::parPitchLfoNumber, &Instrument::parPitchLfoGain, &Instrument::parOctaveTune,
    &Instrument::parCoarseTune, &Instrument::parFineTune, &Instrument::parTuneKeyFollow,
    &Instrument::parModOptionsPitch, &Instrument::parModGainPitch,
};
constexpr InstrumentField kGainFields[] = {
    &Instrument::parVolumeGain, &Instrument::parAmpKeyFollow, &Instrument::parNoiseGain,
    &Instrument::parAmpVolSens, &Instrument::parAmpSpeedSens, &Instrument::parAmpLfoNumber,
    &Instrument::parAmpLfoGain, &Instrument::parModOptionsVolume, &Instrument::parModGainVolume,
};
constexpr InstrumentField kFilterFields[] = {
    &Instrument::parFilterType, &Instrument::parFilterFreq, &Instrument::parFilterReso,
    &Instrument::parFiltEnvGain, &Instrument::parFiltVolSens, &Instrument::parFiltKeyFollow,
    &Instrument::parFiltSpeedSens, &Instrument::parFiltLfoNumber, &Instrument::parFiltLfoGain,
    &Instrument::parModOptionsFilter, &Instrument::parModGainFilter,
};
constexpr InstrumentField kVoiceFields[] = {
    &Instrument::parInstOnOff, &Instrument::parPan, &Instrument::parPhase,
    &Instrument::parEQbass, &Instrument::parEQbassGain, &Instrument::parEQtreb,
    &Instrument::parEQtrebGain, &Instrument::parWaveShaper1, &Instrument::parXby,
    &Instrument::parDelaySync, &Instrument::parDelay, &Instrument::parDelayTime,
    &Instrument::parDelayFeedback,
};

using ProgramField = float Program::*;
constexpr ProgramField kGlobalFields[] = {
    &Program::parReverbWet, &Program::parReverbDry, &Program::parReverbTime,
    &Program::parReverbLowPass, &Program::parReverbHighPass, &Program::parChorusGain,
    &Program::parChorusTime, &Program::parChorusSpeed, &Program::parChorusDepth,
    &Program::parChorusFeedback, &Program::parGlobalVolume, &Program::parPolyphony,
    &Program::parGlobalPortaSpeed, &Program::parGlobalEnvTrigger, &Program::parGlobalCategory,
};

template <class Record, class Field, size_t N>
void MoveFields(Record& to, const Record& from, const Field (&fields)[N])
{
    for (Field f : fields)
        Move(to.*f, from.*f);
}

}  // namespace

CopyPaste::CopyPaste(LumraSorak* e) : buffer(std::make_unique<Program>()), engine(e) {}

CopyPaste::~CopyPaste() = default;

void CopyPaste::CopySwap(int flags, int section, int part)
{
    const bool copy = (flags & kCopy) != 0;
    if (!copy && !(flags & kPaste))
        return;
    // Parts come from the program's own selector word; one outside the four
    // instruments moves nothing.
    if (part < 0 || part >= kNumInstruments)
        return;
    if (copy)
        sourcePart = part;
    if (sourcePart < 0 || sourcePart >= kNumInstruments)
        return;
    Program& current = *engine->pCurrentProgram;
    Program& clip = *buffer;

    if (section == kGlobalSection) {
        if (copy)
            MoveFields(clip, current, kGlobalFields);
        else
            MoveFields(current, clip, kGlobalFields);
        return;
    }
    if (section < kFirstSection || section > kVoiceSection)
        return;

    Instrument& ours = current.insts[part];
    Instrument& theirs = clip.insts[copy ? part : sourcePart];
    Instrument& to = copy ? theirs : ours;
    const Instrument& from = copy ? ours : theirs;

    switch (section) {
    case 119:
        Move(to.shaper, from.shaper);
        Move(to.pWaveform, from.pWaveform);
        MoveFields(to, from, kWaveFields);
        break;
    case 120:
        Move(to.pitchADSR, from.pitchADSR);
        MoveFields(to, from, kPitchFields);
        break;
    case 121:
        Move(to.ampADSR, from.ampADSR);
        MoveFields(to, from, kGainFields);
        break;
    case 122:
        Move(to.filterADSR, from.filterADSR);
        MoveFields(to, from, kFilterFields);
        break;
    case 123:
    case 124:
    case 125: {
        // A single page keeps its LFO in slot 0 of the clipboard, ready for
        // any of the three; voice and instrument copies keep the slots.
        const int n = section - 123;
        const int slot = (flags & kKeepLfoSlot) ? n : 0;
        if (copy)
            Move(theirs.lfo[slot], ours.lfo[n]);
        else
            Move(ours.lfo[n], theirs.lfo[slot]);
        break;
    }
    case 126:
        MoveFields(to, from, kVoiceFields);
        break;
    }

    if (section == 119) {
        // Voices playing the pasted instrument hold their own copy of the
        // waveform; the clipboard is played by none.
        for (loopIndex = 0; loopIndex < kNumVoices; ++loopIndex) {
            Voice* v = engine->voices[loopIndex];
            if (v && v->pInstrument == &to && v->pGraph) {
                Move(*v->pGraph, to.pWaveform);
                v->pGraph->Reset();
            }
        }
    }
}

void CopyPaste::CopySwapVoice(int flags)
{
    for (int section = kFirstSection; section <= kVoiceSection; ++section)
        CopySwap(flags, section, engine->pCurrentProgram->SelectedInstrument());
}

void CopyPaste::CopySwapInstru(int flags)
{
    const bool copy = (flags & kCopy) != 0;
    for (int section = kFirstSection; section <= kGlobalSection; ++section)
        for (int part = 0; part < kNumInstruments; ++part) {
            if (!copy)
                sourcePart = part;
            CopySwap(flags, section, part);
        }
}
