#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "engine/FX_Chorus.h"
#include "engine/FX_Reverb.h"
#include "engine/LumraSorak.h"
#include "engine/OncePerDrain.h"
#include "engine/RateBuffers.h"
#include "model/ParameterTable.h"
#include "engine/Voice.h"
#include "model/Globals.h"
#include "ControlTags.h"

namespace {

float* ParamField(Program& p, Instrument& I, int index)
{
    const auto field = kParamTable[index].field;
    return field ? field(p, I) : nullptr;
}

// The order an instrument's values reach the unit in when it is set up: every
// instrument parameter, with the program's solo switch among them and "delay
// free" right after the sync switch it mirrors.
constexpr ParamId kInstrumentPushOrder[] = {
    kParamShaperGainA, kParamShaperFreqA, kParamShaperPhaseA,
    kParamShaperGainB, kParamShaperFreqB, kParamShaperPhaseB,
    kParamShaperGainC, kParamShaperFreqC, kParamShaperPhaseC,
    kParamShaperGainD, kParamShaperFreqD, kParamShaperPhaseD,
    kParamShaperType,
    kParamLfo1Trigger, kParamLfo2Trigger, kParamLfo3Trigger,
    kParamVolumeGain, kParamAmpKeyFollow, kParamPan,
    kParamFilterType, kParamFilterFreq, kParamFilterReso,
    kParamFiltEnvGain, kParamFiltVolSens, kParamFiltSpeedSens,
    kParamFiltLfoNumber, kParamFiltLfoGain, kParamFiltKeyFollow,
    kParamAmpVolSens, kParamAmpSpeedSens, kParamAmpLfoNumber,
    kParamAmpLfoGain, kParamNoiseGain,
    kParamOctaveTune, kParamCoarseTune, kParamFineTune, kParamTuneKeyFollow,
    kParamPitchEnvGain, kParamPitchEnvVolSens, kParamPitchEnvSpeedSens,
    kParamPitchLfoNumber, kParamPitchLfoGain,
    kParamLfo1Waveform, kParamLfo2Waveform, kParamLfo3Waveform,
    kParamInstOnOff, kParamSoloOnOff,
    kParamEQbass, kParamEQbassGain, kParamEQtreb, kParamEQtrebGain,
    kParamPhase, kParamWaveShaper1, kParamRingSource,
    kParamDelaySync, kParamDelayFree, kParamDelayTime, kParamDelayFeedback, kParamDelay,
    kParamModOptionsPitch, kParamModOptionsFilter, kParamModOptionsVolume,
    kParamLfo1ModOptions, kParamLfo2ModOptions, kParamLfo3ModOptions,
    kParamModGainPitch, kParamModGainFilter, kParamModGainVolume,
    kParamLfo1ModGain, kParamLfo2ModGain, kParamLfo3ModGain,
};

// Each instrument parameter is pushed exactly once, and so are solo and
// "delay free"; nothing else is.
consteval bool PushOrderComplete()
{
    for (const ParamInfo& row : kParamTable) {
        int times = 0;
        for (ParamId id : kInstrumentPushOrder)
            times += id == row.id ? 1 : 0;
        const bool pushed =
            row.scope == ParamScope::kInstrument || row.id == kParamSoloOnOff || row.id == kParamDelayFree;
        if (times != (pushed ? 1 : 0))
            return false;
    }
    return true;
}
static_assert(PushOrderComplete());

}  // namespace

int LumraSorak::SelectedInstrument() const
{
    return pCurrentProgram->SelectedInstrument();
}

void LumraSorak::SetParameterNow(int index, float v)
{
    SetParameterOn(pCurrentProgram->SelectedInstrument(), index, v);
}

void LumraSorak::SetParameterOn(int k, int index, float v)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumParams))
        return;
    // A host can send any float: non-finite values are ignored and the rest
    // brought into the parameter's range.
    if (!std::isfinite(v))
        return;
    v = ClampParameter(index, v);

    Program& P = *pCurrentProgram;
    Instrument& I = P.insts[k];
    float* field = ParamField(P, I, index);
    if (!field)
        return;
    ViewChanged(kParamTable[index].scope == ParamScope::kInstrument ? k : kProgramRow, index, v);

    const auto forPartVoices = [&](auto&& op) {
        for (int j = k; j < kNumVoices; j += 4) {
            voices[j]->pInstrument = &I;
            op(*voices[j]);
        }
    };

    // Indices whose action depends on the previous value come first.
    if (index == kParamPhase) {
        if (v == I.parPhase)
            return;
        const float dx = v - I.parPhase;
        // The jump reads the copies' points: moves put off are made first.
        MakeCopies(k);
        forPartVoices([dx](Voice& voice) { voice.pGraph->Addto(dx); });
        StoreShared(I.parPhase, v);
        return;
    }
    if (index == kParamRingSource) {
        // The caller owns the render state (the audio thread between blocks,
        // or a thread that stopped rendering): the relink needs no stop.
        if (v == I.parXby)
            return;
        StoreShared(I.parXby, v);
        LinkRingPartners(k);
        return;
    }

    StoreShared(*field, v);
    const float sr = fGlobalSampleRate;
    switch (index) {
    case kParamPan: I.panTarget = v; break;
    case kParamNoiseGain: I.noiseLevel = 2.0f * v * v; break;
    case kParamShaperGainA: case kParamShaperGainB: case kParamShaperGainC: case kParamShaperGainD: {
        const int s = (index - kParamShaperGainA) / 3;
        I.shaper[s].Volume(v);
        forPartVoices([s, v](Voice& voice) { voice.pShaper[s]->Volume(v); });
        break;
    }
    case kParamShaperFreqA: case kParamShaperFreqB: case kParamShaperFreqC: case kParamShaperFreqD: {
        const int s = (index - kParamShaperFreqA) / 3;
        const float f = 256.0f * v;
        I.shaper[s].Frequency(f);
        forPartVoices([s, f](Voice& voice) { voice.pShaper[s]->Frequency(f); });
        break;
    }
    case kParamShaperPhaseA: case kParamShaperPhaseB: case kParamShaperPhaseC: case kParamShaperPhaseD: {
        const int s = (index - kParamShaperPhaseA) / 3;
        const float phase = 6.2831855f * v;
        I.shaper[s].Phase(phase);
        forPartVoices([s, phase](Voice& voice) { voice.pShaper[s]->Phase(phase); });
        break;
    }
    case kParamFineTune: I.fineTuneRatio = std::pow(1.0594631f, (v - 0.5f) * 2.0f); break;
    case kParamCoarseTune:
        StoreShared(I.coarseOffset, static_cast<int32_t>(24.0f * v) - 12);
        forPartVoices([](Voice& voice) { voice.SetBaseFrequency(voice.note, false); });
        break;
    case kParamOctaveTune:
        StoreShared(I.octaveOffset, static_cast<int32_t>(72.0f * v + 0.5f) - 36);
        forPartVoices([](Voice& voice) { voice.SetBaseFrequency(voice.note, false); });
        break;
    case kParamTuneKeyFollow:
        I.keyFollowFactor = 2.0f * v;
        forPartVoices([](Voice& voice) { voice.SetBaseFrequency(voice.note, false); });
        break;
    case kParamFilterType: {
        const int type = static_cast<int>(v);
        forPartVoices([type, sr](Voice& voice) { voice.filter.SetType(type, sr); });
        break;
    }
    case kParamFilterReso: I.resonance = v; break;
    case kParamFiltVolSens: I.filterVelSens = (v - 0.5f) * 2.0f; break;
    case kParamFiltSpeedSens: I.filterSpeedSens = v - 0.5f; break;
    case kParamFiltLfoNumber: case kParamAmpLfoNumber: case kParamPitchLfoNumber: {
        const int destination = index == kParamPitchLfoNumber ? 0 : (index == kParamFiltLfoNumber ? 1 : 2);
        const int lfo = static_cast<int>(v);
        forPartVoices([destination, lfo](Voice& voice) { voice.SetLFOpointer(destination, lfo); });
        break;
    }
    case kParamFiltLfoGain: I.filterLfoDepth = v * v; break;
    case kParamAmpVolSens: I.ampVelSens = (v - 0.5f) * 2.0f; break;
    case kParamAmpSpeedSens: I.ampSpeedSens = v - 0.5f; break;
    case kParamAmpLfoGain: I.ampLfoDepth = 2.0f * v * v; break;
    case kParamPitchEnvGain: I.pitchEnvRange = 24.0f * v; break;
    case kParamPitchEnvVolSens: I.pitchVelSens = (v - 0.5f) * 2.0f; break;
    case kParamPitchEnvSpeedSens: I.pitchSpeedSens = v - 0.5f; break;
    case kParamPitchLfoGain: I.pitchLfoDepth = v * v; break;
    case kParamDelaySync: case kParamDelay: case kParamDelayTime: case kParamDelayFeedback: {
        const int sync = static_cast<int>(index == kParamDelaySync ? v : I.parDelaySync);
        StoreDelayLength(k, GetDelayTime(I.parDelayTime, sync));
        break;
    }
    case kParamLfo1Waveform: case kParamLfo2Waveform: case kParamLfo3Waveform: {
        const int n = (index - kParamLfo1Waveform) / 2;
        const int type = static_cast<int>(v);
        I.lfo[n].LFO.WaveformType(type);
        forPartVoices([n, type](Voice& voice) { voice.lfoState[n].pShaper->WaveformType(type); });
        break;
    }
    case kParamEQbass: {
        const float c = std::exp(-25132.742f * v * v / sr);
        I.bassCoef = c;
        I.bassInputCoef = 1.0f - c;
        break;
    }
    case kParamEQbassGain: I.bassGain = 5.0f * v; break;
    case kParamEQtreb: {
        const float c = std::exp(-6.2831855f * (8000.0f * v * v + 6000.0f) / sr);
        I.trebleCoef = c;
        I.trebleInputCoef = 1.0f - c;
        break;
    }
    case kParamEQtrebGain: I.trebleGain = 9.0f * v; break;
    case kParamWaveShaper1: {
        const float gain = 4.0f * v + 0.0001f;
        StoreShared(I.driveGain, gain);
        StoreShared(I.driveMakeup, 1.0f / std::atan(gain));
        break;
    }
    case kParamShaperType: {
        const int m = FractionIndex(kParamShaperType, v);
        StoreShared(I.pWaveform.interpolation, int32_t{m});
        forPartVoices([m](Voice& voice) { voice.pGraph->interpolation = m; });
        // The DC correction follows the interpolation, as a program load
        // computes it: once for the part, whose voices share the waveform
        // (once per drain, as it ends).
        if (Draining()) {
            WaitPartDC(k);
            break;
        }
        voices[k]->pGraph->RunEvalDC();
        forPartVoices([this, k](Voice& voice) { voice.pGraph->dcOffset = voices[k]->pGraph->dcOffset; });
        break;
    }
    case kParamReverbWet: case kParamReverbDry: case kParamReverbTime:
        pReverb->SetLenDryWet(P.parReverbTime, P.parReverbDry, P.parReverbWet);
        break;
    case kParamReverbLowPass: case kParamReverbHighPass: pReverb->SetEQ(P.parReverbLowPass, P.parReverbHighPass); break;
    case kParamChorusGain: case kParamChorusTime: case kParamChorusSpeed: case kParamChorusDepth:
    case kParamChorusFeedback: {
        const float s = P.parChorusSpeed;
        const float mix = P.parChorusGain, timeMs = 98.0f * P.parChorusTime + 1.0f;
        const float speed = (s * s) * (s * s) * 29.7f + 0.3f, depth = 100.0f * P.parChorusDepth;
        StoreShared(P.chorusMix, mix);
        StoreShared(P.chorusTimeMs, timeMs);
        StoreShared(P.chorusSpeed, speed);
        StoreShared(P.chorusDepth, depth);
        pChorus->Set(mix, timeMs, speed, depth, P.parChorusFeedback);
        break;
    }
    case kParamGlobalVolume: StoreShared(P.outputGain, 2.0f * v * v * v); break;
    case kParamPolyphony: StoreShared(P.voiceLimit, 4 * static_cast<int32_t>(15.0f * v) + 4); break;
    case kParamGlobalPortaSpeed: P.portaLength = v * v * sr * 0.03125f; break;
    case kParamModOptionsPitch: case kParamModOptionsFilter: case kParamModOptionsVolume: case kParamLfo1ModOptions:
    case kParamLfo2ModOptions: case kParamLfo3ModOptions: {
        const int source = FractionIndex(static_cast<ParamId>(index), v);
        forPartVoices([index, source](Voice& voice) { voice.SetModPointer(index, source); });
        break;
    }
    case kParamModGainPitch: {
        const float a = 48.0f * v - 24.0f;
        StoreShared(I.pitchBendRange,
                    static_cast<float>(a >= 0.0f ? static_cast<int>(a + 0.5f) : static_cast<int>(a - 0.5f)));
        break;
    }
    case kParamModGainFilter: StoreShared(I.filterCtrlDepth, (v - 0.5f) * 2.0f); break;
    case kParamModGainVolume: StoreShared(I.volumeCtrlDepth, (v - 0.5f) * 2.0f); break;
    case kParamLfo1ModGain: case kParamLfo2ModGain: case kParamLfo3ModGain:
        StoreShared(I.lfoCtrlDepth[index - kParamLfo1ModGain], (v - 0.5f) * 2.0f);
        break;
    default: break;
    }
}

void LumraSorak::setParameter(int index, float value)
{
    // Ids outside the table set nothing (and the negative ones would read as
    // other kinds of change in the queue).
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumParams))
        return;
    if (index == kParamRingSource && !OwnsRenderState() && !OnAudioThread()) {
        // The relink changes the voices, which the audio thread cannot be
        // asked to do through the queue: another thread makes it with
        // rendering held. The source it already has (every instrument
        // refresh pushes it) leaves rendering alone.
        if (!std::isfinite(value) || ClampParameter(index, value) == PendingRingSource())
            return;
        KillProcess();
        SetParameterNow(index, value);
        RestartProcess();
        return;
    }
    NoteSelection(index, value);
    SubmitChange({index, value, 0, 0, 0, 0, 0.0f, 0.0f});
}

float LumraSorak::PendingRingSource()
{
    // The source belongs to the instrument that is selected once the queue
    // has been made: the selection as last set or queued.
    const Program& P = *pCurrentProgram;
    const int k = Program::SelectedInstrumentOf(lastSelection.load(std::memory_order_relaxed));
    return LoadShared(P.insts[k].parXby);
}

void LumraSorak::ApplyChange(const QueuedParameter& change, bool queued)
{
    switch (change.index) {
    case kNoteOnEvent:
        PlayNote(change.point, change.type, change.instrument, std::bit_cast<uint32_t>(change.x));
        return;
    case kNoteOffEvent:
        ApplyPendingNoteOffs();
        ReleaseNote(change.point);
        return;
    case kAllNotesOffEvent: {
        // A drain releases again only the voices struck since the last all
        // notes off it made (OncePerDrain.h).
        const bool draining = Draining();
        ReleaseAllVoices(draining ? putOff->released : 0);
        putOff->released = draining ? ~uint64_t{0} : 0;
        return;
    }
    case kControllerEvent:
        (change.point == kPitchBend ? pitchBend : change.point == kModulation ? modulation : breath) = change.value;
        return;
    default:
        break;
    }
    // Any other change may change what a release reads.
    putOff->released = 0;
    if (change.index == kUnitChange) {
        if (change.point == kOnRow && change.instrument < kNumInstruments &&
            change.instrument != SelectedInstrument()) {
            MakeOnInstrument(change.instrument, change.envelope, change.value, true);
            return;
        }
        if (changeHandler)
            changeHandler->ApplyQueuedChange(change.envelope, change.value);
        return;
    }
    if (change.index < 0) {
        ApplyPanelEdit(change);
        return;
    }
    if (change.instrument > 0 && change.instrument - 1 != SelectedInstrument()) {
        MakeOnInstrument(change.instrument - 1, change.index, change.value, false);
        return;
    }
    SetParameterNow(change.index, change.value);
    // The host's store follows a queued change in its order; a change made
    // at once is stored by its caller. Fieldless ids store a meaning of
    // their own, which the unit gives them.
    if (queued && changeHandler && kParamTable[change.index].field && std::isfinite(change.value))
        changeHandler->QueuedParameterApplied(change.index, ClampParameter(change.index, change.value));
}

void LumraSorak::MakeOnInstrument(int k, int index, float value, bool unitRules)
{
    // A value sent for an instrument that is no longer the selected one
    // (it waited beside the queue while another was selected): made on it.
    // The host's store holds the selected instrument's values: nothing of
    // this one goes there.
    if (index == kTagInstrumentRefresh) {
        RefreshOn(k);
        return;
    }
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumParams) || !std::isfinite(value))
        return;
    float v = ClampParameter(index, value);
    // As the unit's rule has it, an instrument never modulates itself.
    if (unitRules && index == kParamRingSource)
        v = RingSourceOf(k, v);
    SetParameterOn(k, index, v);
}

void LumraSorak::RefreshOn(int k)
{
    // What the selected instrument's refresh sets, through the unit, of the
    // engine: each value it holds, again (its shapers restart).
    Program& P = *pCurrentProgram;
    for (const ParamId id : kInstrumentPushOrder)
        if (const float* field = ParamField(P, P.insts[k], id))
            SetParameterOn(k, id, LoadShared(*field));
}

ADSRgraph* LumraSorak::InstrumentEnvelope(Instrument& inst, int envelope)
{
    switch (envelope) {
    case 0: return &inst.ampADSR;
    case 1: return &inst.filterADSR;
    case 2: return &inst.pitchADSR;
    default: break;
    }
    if (envelope < 3 || envelope >= kInstrumentEnvelopes)
        return nullptr;
    LFOblock& lfo = inst.lfo[(envelope - 3) / 2];
    return (envelope - 3) % 2 == 0 ? &lfo.gainADSR : &lfo.speedADSR;
}

void LumraSorak::MoveWavePoint(int instrument, int point, float x, float y, int type)
{
    if (instrument < 0 || instrument >= kNumInstruments || point < 0 || point >= TimeGraph::kMaxPoints ||
        type < -1 || type > kPointShaperD)
        return;
    SubmitChange({kEditWavePoint, 0.0f, int16_t(instrument), 0, int16_t(point), int16_t(type), x, y});
}

void LumraSorak::SetWavePointType(int instrument, int point, int type)
{
    if (instrument < 0 || instrument >= kNumInstruments || point < 0 || point >= TimeGraph::kMaxPoints ||
        type < kPointPlain || type > kPointShaperD)
        return;
    SubmitChange({kEditWavePointType, 0.0f, int16_t(instrument), 0, int16_t(point), int16_t(type), 0.0f, 0.0f});
}

void LumraSorak::SetEnvelopePoint(int instrument, int envelope, int point, float level, float time)
{
    if (instrument < 0 || instrument >= kNumInstruments || envelope < 0 || envelope >= kInstrumentEnvelopes ||
        point < 0 || point > 3)
        return;
    SubmitChange({kEditEnvelopePoint, 0.0f, int16_t(instrument), int16_t(envelope), int16_t(point), 0, time, level});
}

void LumraSorak::ApplyPanelEdit(const QueuedParameter& edit)
{
    Instrument& inst = pCurrentProgram->insts[edit.instrument];
    const int s = edit.point;
    if (edit.index == kEditEnvelopePoint) {
        InstrumentEnvelope(inst, edit.envelope)->SetOne(s, edit.y, edit.x);
        return;
    }
    // The point is checked against the shape as it stands now: an add or a
    // remove may have come between the press and this move.
    TimeGraph& graph = inst.pWaveform;
    if (s >= graph.numPoints || graph.numPoints > TimeGraph::kMaxPoints)
        return;
    if (edit.index == kEditWavePointType) {
        graph.points[s].type = edit.type;
        return;
    }
    // The program's waveform takes the move, its type as it stands; the
    // voices' copies take it with the painted type.
    graph.MovePoint(s, edit.x, edit.y, -1);
    if (Draining()) {
        MoveCopiesLater(edit);
        return;
    }
    for (Voice* voice : voices) {
        if (!voice || voice->pInstrument != &inst || !voice->pGraph)
            continue;
        if (voice->pGraph->MovePoint(s, edit.x, edit.y, edit.type))
            voice->pGraph->RunEvalDC();
    }
}

namespace {

// Copies the bank into out, all but the record of program `skip`.
void CopyBankExcept(const ProgramData& bank, ProgramData* out, std::ptrdiff_t skip)
{
    const auto* from = reinterpret_cast<const unsigned char*>(&bank);
    auto* to = reinterpret_cast<unsigned char*>(out);
    const size_t begin = offsetof(ProgramData, programs) + sizeof(Program) * static_cast<size_t>(skip);
    const size_t end = begin + sizeof(Program);
    std::memcpy(to, from, begin);
    std::memcpy(to + end, from + end, sizeof(ProgramData) - end);
}

}  // namespace

void LumraSorak::CopyBank(ProgramData* out)
{
    // Under the turn only the current program's record changes (the
    // renderer keeps its running state in it and makes the queued changes
    // to it): the rest is copied as it stands, that record between two
    // blocks.
    const ControlLock turn(*this);
    if (OwnsRenderState()) {
        std::memcpy(static_cast<void*>(out), &programData, sizeof(ProgramData));
        return;
    }
    const std::ptrdiff_t current = pCurrentProgram - programData.programs;
    CopyBankExcept(programData, out, current);
    const BetweenBlocks hold(*this);
    std::memcpy(static_cast<void*>(&out->programs[current]), &programData.programs[current], sizeof(Program));
}

void LumraSorak::CopyProgram(int index, Program* out)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumPrograms))
        return;
    const BetweenBlocks hold(*this);
    std::memcpy(static_cast<void*>(out), &programData.programs[index], sizeof(Program));
}

void LumraSorak::PublishValues(EngineThreads& engine, int word)
{
    // The owner's: the values of the program it plays, each instrument's on
    // its row.
    LumraSorak& e = static_cast<LumraSorak&>(engine);
    Program& P = *e.pCurrentProgram;
    const auto publish = [&](int row, int id) {
        Instrument& I = P.insts[row < kNumInstruments ? row : 0];
        e.view->Publish(row, id, LoadShared(*kParamTable[id].field(P, I)));
    };
    if (word >= 0) {
        publish(word / kNumParams, word % kNumParams);
        return;
    }
    for (const ParamInfo& row : kParamTable) {
        if (!row.field)
            continue;
        if (row.scope != ParamScope::kInstrument) {
            publish(kProgramRow, row.id);
            continue;
        }
        for (int k = 0; k < kNumInstruments; ++k)
            publish(k, row.id);
    }
}

float LumraSorak::ReadParameter(int index)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumParams))
        return 0.0f;
    Program& P = *pCurrentProgram;
    const float* field = ParamField(P, P.insts[P.SelectedInstrument()], index);
    return field ? LoadShared(*field) : 0.0f;
}

bool LumraSorak::TryReadParameter(int index, float& value)
{
    if (!EnterAudioCall())
        return false;
    value = ReadParameter(index);
    LeaveAudioCall();
    return true;
}

float LumraSorak::getParameter(int index)
{
    if (OnAudioThread() && !OwnsRenderState()) {
        // A thread that renders never waits: while another thread owns the
        // render state it answers from the view of what its sends will make.
        float value = 0.0f;
        return TryReadParameter(index, value) ? value : ViewedValue(index);
    }
    const ControlLock turn(*this);
    SyncParameters();
    return ReadParameter(index);
}

// ---------------------------------------------------------------------------
// Program selection

void LumraSorak::SetRange1Params(Program& p, SelectorOne one)
{
    // Each field on its own: a raw index is divided until it is a fraction
    // (four times at the most); the fraction 1.0 is left as it is.
    const auto raw = [one](float v) { return v >= 1.0f && !(one == SelectorOne::kFraction && v == 1.0f); };
    const auto divide = [](float& v, float factor) {
        for (int pass = 0; pass < 4 && v >= 1.0f; ++pass)
            v *= factor;
    };
    if (raw(p.parGlobalCategory)) {
        p.parGlobalCategory = (p.parGlobalCategory + 0.5f) * 0.11111111f;
        divide(p.parGlobalCategory, 0.11111111f);
    }
    for (Instrument& inst : p.insts) {
        for (float* o : {&inst.parModOptionsPitch, &inst.parModOptionsFilter, &inst.parModOptionsVolume,
                         &inst.lfo[0].parModOptionsLfo, &inst.lfo[1].parModOptionsLfo, &inst.lfo[2].parModOptionsLfo})
            if (raw(*o))
                divide(*o, 0.25f);
        if (raw(inst.parShaperType))
            divide(inst.parShaperType, 0.33333334f);
    }
}

float LumraSorak::RingSourceFor(float value)
{
    return RingSourceOf(static_cast<int>(std::trunc(getParameter(kParamCurrentInstrument))), value);
}

float LumraSorak::FollowParameter(int id, float value, ParameterSink& sink)
{
    if (id == kParamRingSource) {
        const float moved = RingSourceFor(value);
        if (moved != value) {
            sink.SetAndNotify(kParamRingSource, moved);
            return moved;
        }
    } else if (id == kTagInstrumentRefresh) {
        // The refresh is of the instrument selected once the queued changes
        // (a new selection among them) have been applied.
        SyncParameters();
        Program& P = *pCurrentProgram;
        SetupInstrument(&P.insts[SelectedInstrument()], sink);
    }
    return value;
}

void LumraSorak::EngineSink::SetAndNotify(int id, float value)
{
    engine.setParameter(id, value);
    engine.FollowParameter(id, value, *this);
}

void LumraSorak::SetupInstrument(Instrument* instrument, ParameterSink& sink)
{
    // The values are taken before the first push: while rendering goes on,
    // each push is applied by the audio thread, which writes the same fields.
    // Only the stored values are read: the pan glide and EQ filter state
    // beside them belong to the audio thread.
    SyncParameters();
    Program& P = *pCurrentProgram;
    float values[std::size(kInstrumentPushOrder)];
    for (size_t k = 0; k < std::size(kInstrumentPushOrder); ++k) {
        const ParamId id = kInstrumentPushOrder[k];
        // "Delay free" has no field: it is the other side of the sync switch.
        values[k] = id == kParamDelayFree ? 1.0f - LoadShared(instrument->parDelaySync)
                                          : LoadShared(*ParamRow(id).field(P, *instrument));
    }
    for (size_t k = 0; k < std::size(kInstrumentPushOrder); ++k)
        sink.SetAndNotify(kInstrumentPushOrder[k], values[k]);
}

void LumraSorak::SelectProgram(int program, float sampleRate, ParameterSink& sink)
{
    if (static_cast<unsigned>(program) >= static_cast<unsigned>(kNumPrograms))
        return;
    // Buffers for a new rate are made before anything changes, so that a
    // failure leaves the engine playing as it was.
    RateBuffers made = MakeRateBuffers(sampleRate);
    // The range fix writes the program: only once rendering is held.
    BeginSetProgram();
    try {
        SelectHeld(program, sampleRate, sink, made);
    } catch (...) {
        // Whatever the sink's pushes throw, rendering goes on, with the
        // voices on the program now current.
        EndSetProgram();
        throw;
    }
    EndSetProgram();
}

void LumraSorak::SelectHeld(int program, float sampleRate, ParameterSink& sink, RateBuffers& made)
{
    Program& P = programData.programs[program];
    TakeRateBuffers(made);
    SetRange1Params(P, SelectorOne::kFraction);
    SetProgramData(program, sampleRate);
    setProgram(program);
    pReverb->Resume();

    const int sel = P.SelectedInstrument();
    const auto push = [&](int c) {
        StoreShared(P.parCurrentInstrument, static_cast<float>(c));
        SetupInstrument(&P.insts[c], sink);
    };
    int c = sel == 0 ? 1 : 0;
    push(c);
    c += 1;
    if (c == sel)
        c += 1;
    push(c);
    c += 1;
    if (c == sel)
        c += 1;
    push(c);
    push(sel);

    sink.SetAndNotify(kParamCurrentInstrument, P.parCurrentInstrument);
    sink.SetAndNotify(kParamGlobalCategory, P.parGlobalCategory);
    sink.SetAndNotify(kParamReverbWet, P.parReverbWet);
    sink.SetAndNotify(kParamReverbDry, P.parReverbDry);
    sink.SetAndNotify(kParamReverbTime, P.parReverbTime);
    sink.SetAndNotify(kParamReverbLowPass, P.parReverbLowPass);
    sink.SetAndNotify(kParamReverbHighPass, P.parReverbHighPass);
    sink.SetAndNotify(kParamChorusGain, P.parChorusGain);
    sink.SetAndNotify(kParamChorusTime, P.parChorusTime);
    sink.SetAndNotify(kParamChorusSpeed, P.parChorusSpeed);
    sink.SetAndNotify(kParamChorusDepth, P.parChorusDepth);
    sink.SetAndNotify(kParamChorusFeedback, P.parChorusFeedback);
    sink.SetAndNotify(kParamGlobalVolume, P.parGlobalVolume);
    sink.SetAndNotify(kParamPolyphony, P.parPolyphony);
    sink.SetAndNotify(kParamGlobalPortaSpeed, P.parGlobalPortaSpeed);
    sink.SetAndNotify(kParamGlobalEnvTrigger, P.parGlobalEnvTrigger);

    for (int j = 0; j < kNumVoices; ++j) {
        Voice& voice = *voices[j];
        voice.pInstrument = &P.insts[j % 4];
        voice.BindEnvelopes();
        for (int e = 0; e < 9; ++e)
            voice.Envelope(e)->Init();
        // The waveform copy's DC correction is left to EndSetProgram, which
        // copies every waveform anew before rendering resumes.
    }
    sink.SetAndNotify(kTagPanelRefresh, 1.0f);
    sink.SetAndNotify(kTagInstrumentRefresh, 1.0f);
}

void LumraSorak::SelectProgram(int program, float sampleRate)
{
    EngineSink sink{*this};
    SelectProgram(program, sampleRate, sink);
}
