#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/FX_Chorus.h"
#include "engine/FX_Reverb.h"
#include "engine/LumraSorak.h"
#include "engine/Voice.h"
#include "model/Globals.h"

namespace {

// The field a parameter index stores into, or null for fieldless indices.
float* ParamField(Program& p, Instrument& I, int index)
{
    switch (index) {
    case 1: return &I.parVolumeGain;
    case 2: return &I.parPan;
    case 3: return &I.parAmpKeyFollow;
    case 4: return &I.parNoiseGain;
    case 5: return &I.parShaperGainA;
    case 6: return &I.parShaperFreqA;
    case 7: return &I.parShaperPhaseA;
    case 8: return &I.parShaperGainB;
    case 9: return &I.parShaperFreqB;
    case 10: return &I.parShaperPhaseB;
    case 11: return &I.parShaperGainC;
    case 12: return &I.parShaperFreqC;
    case 13: return &I.parShaperPhaseC;
    case 14: return &I.parShaperGainD;
    case 15: return &I.parShaperFreqD;
    case 16: return &I.parShaperPhaseD;
    case 17: return &I.parPhase;
    case 18: return &I.parFineTune;
    case 19: return &I.parCoarseTune;
    case 20: return &I.parOctaveTune;
    case 21: return &I.parTuneKeyFollow;
    case 22: return &I.parFilterType;
    case 23: return &I.parFilterFreq;
    case 24: return &I.parFilterReso;
    case 25: return &I.parFiltEnvGain;
    case 26: return &I.parFiltVolSens;
    case 27: return &I.parFiltSpeedSens;
    case 28: return &I.parFiltKeyFollow;
    case 29: return &I.parFiltLfoNumber;
    case 30: return &I.parFiltLfoGain;
    case 31: return &I.parAmpVolSens;
    case 32: return &I.parAmpSpeedSens;
    case 33: return &I.parAmpLfoNumber;
    case 34: return &I.parAmpLfoGain;
    case 35: return &I.parPitchEnvGain;
    case 36: return &I.parPitchEnvVolSens;
    case 37: return &I.parPitchEnvSpeedSens;
    case 38: return &I.parPitchLfoNumber;
    case 39: return &I.parPitchLfoGain;
    case 40: return &I.parInstOnOff;
    case 41: return &p.parSoloOnOff;
    case 42: return &I.parDelaySync;
    case 44: return &I.parDelay;
    case 45: return &I.parDelayTime;
    case 46: return &I.parDelayFeedback;
    case 47: return &I.lfo[0].waveform;
    case 48: return &I.lfo[0].parTrigger;
    case 49: return &I.lfo[1].waveform;
    case 50: return &I.lfo[1].parTrigger;
    case 51: return &I.lfo[2].waveform;
    case 52: return &I.lfo[2].parTrigger;
    case 53: return &I.parEQbass;
    case 54: return &I.parEQbassGain;
    case 55: return &I.parEQtreb;
    case 56: return &I.parEQtrebGain;
    case 57: return &I.parWaveShaper1;
    case 60: return &I.parShaperType;
    case 61: return &p.parReverbWet;
    case 62: return &p.parReverbDry;
    case 63: return &p.parReverbTime;
    case 64: return &p.parReverbLowPass;
    case 65: return &p.parReverbHighPass;
    case 66: return &p.parChorusGain;
    case 67: return &p.parChorusTime;
    case 68: return &p.parChorusSpeed;
    case 69: return &p.parChorusDepth;
    case 70: return &p.parChorusFeedback;
    case 71: return &p.parGlobalVolume;
    case 72: return &p.parPolyphony;
    case 73: return &p.parGlobalPortaSpeed;
    case 74: return &p.parGlobalCategory;
    case 75: return &I.parModOptionsPitch;
    case 76: return &I.parModOptionsFilter;
    case 77: return &I.parModOptionsVolume;
    case 78: return &I.lfo[0].parModOptionsLfo;
    case 79: return &I.lfo[1].parModOptionsLfo;
    case 80: return &I.lfo[2].parModOptionsLfo;
    case 81: return &I.parModGainPitch;
    case 82: return &I.parModGainFilter;
    case 83: return &I.parModGainVolume;
    case 84: return &I.lfo[0].parModGainLfo;
    case 85: return &I.lfo[1].parModGainLfo;
    case 86: return &I.lfo[2].parModGainLfo;
    case 87: return &p.parGlobalEnvTrigger;
    case 89: return &I.parXby;
    case 93: return &p.parCurrentInstrument;
    default: return nullptr;
    }
}

// Largest value a parameter accepts: whole-number selectors hold their
// index, everything else is 0..1.
float ParamMax(int index)
{
    switch (index) {
    case 22: return 5.0f;
    case 29: case 33: case 38: case 93: return 3.0f;
    case 47: case 49: case 51: case 89: return 4.0f;
    default: return 1.0f;
    }
}

}  // namespace

float LumraSorak::ClampParameter(int index, float value)
{
    return std::clamp(value, 0.0f, ParamMax(index));
}

int LumraSorak::SelectedInstrument() const
{
    return pCurrentProgram->SelectedInstrument();
}

void LumraSorak::SetParameterNow(int index, float v)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumParams))
        return;
    // A host can send any float: non-finite values are ignored and the rest
    // brought into the parameter's range.
    if (!std::isfinite(v))
        return;
    v = std::clamp(v, 0.0f, ParamMax(index));

    Program& P = *pCurrentProgram;
    const int k = P.SelectedInstrument();
    Instrument& I = P.insts[k];
    float* field = ParamField(P, I, index);
    if (!field)
        return;

    const auto forPartVoices = [&](auto&& op) {
        for (int j = k; j < kNumVoices; j += 4) {
            voices[j]->pInstrument = &I;
            op(*voices[j]);
        }
    };

    // Indices whose action depends on the previous value come first.
    if (index == 17) {
        if (v == I.parPhase)
            return;
        const float dx = v - I.parPhase;
        forPartVoices([dx](Voice& voice) { voice.pGraph->Addto(dx); });
        I.parPhase = v;
        return;
    }
    if (index == 89) {
        if (v == I.parXby)
            return;
        KillProcess();
        I.parXby = v;
        LinkRingPartners(k);
        RestartProcess();
        return;
    }

    *field = v;
    const float sr = fGlobalSampleRate;
    switch (index) {
    case 2: I.panTarget = v; break;
    case 4: I.noiseLevel = 2.0f * v * v; break;
    case 5: case 8: case 11: case 14: {
        const int s = (index - 5) / 3;
        I.shaper[s].Volume(v);
        forPartVoices([s, v](Voice& voice) { voice.pShaper[s]->Volume(v); });
        break;
    }
    case 6: case 9: case 12: case 15: {
        const int s = (index - 6) / 3;
        const float f = 256.0f * v;
        I.shaper[s].Frequency(f);
        forPartVoices([s, f](Voice& voice) { voice.pShaper[s]->Frequency(f); });
        break;
    }
    case 7: case 10: case 13: case 16: {
        const int s = (index - 7) / 3;
        const float phase = 6.2831855f * v;
        I.shaper[s].Phase(phase);
        forPartVoices([s, phase](Voice& voice) { voice.pShaper[s]->Phase(phase); });
        break;
    }
    case 18: I.fineTuneRatio = std::pow(1.0594631f, (v - 0.5f) * 2.0f); break;
    case 19:
        I.coarseOffset = static_cast<int32_t>(24.0f * v) - 12;
        forPartVoices([](Voice& voice) { voice.SetBaseFrequency(voice.note, false); });
        break;
    case 20:
        I.octaveOffset = static_cast<int32_t>(72.0f * v + 0.5f) - 36;
        forPartVoices([](Voice& voice) { voice.SetBaseFrequency(voice.note, false); });
        break;
    case 21:
        I.keyFollowFactor = 2.0f * v;
        forPartVoices([](Voice& voice) { voice.SetBaseFrequency(voice.note, false); });
        break;
    case 22: {
        const int type = static_cast<int>(v);
        forPartVoices([type, sr](Voice& voice) { voice.filter.SetType(type, sr); });
        break;
    }
    case 24: I.resonance = v; break;
    case 26: I.filterVelSens = (v - 0.5f) * 2.0f; break;
    case 27: I.filterSpeedSens = v - 0.5f; break;
    case 29: case 33: case 38: {
        const int destination = index == 38 ? 0 : (index == 29 ? 1 : 2);
        const int lfo = static_cast<int>(v);
        forPartVoices([destination, lfo](Voice& voice) { voice.SetLFOpointer(destination, lfo); });
        break;
    }
    case 30: I.filterLfoDepth = v * v; break;
    case 31: I.ampVelSens = (v - 0.5f) * 2.0f; break;
    case 32: I.ampSpeedSens = v - 0.5f; break;
    case 34: I.ampLfoDepth = 2.0f * v * v; break;
    case 35: I.pitchEnvRange = 24.0f * v; break;
    case 36: I.pitchVelSens = (v - 0.5f) * 2.0f; break;
    case 37: I.pitchSpeedSens = v - 0.5f; break;
    case 39: I.pitchLfoDepth = v * v; break;
    case 42: case 44: case 45: case 46: {
        const int sync = static_cast<int>(index == 42 ? v : I.parDelaySync);
        StoreDelayLength(k, GetDelayTime(I.parDelayTime, sync));
        break;
    }
    case 47: case 49: case 51: {
        const int n = (index - 47) / 2;
        const int type = static_cast<int>(v);
        I.lfo[n].LFO.WaveformType(type);
        forPartVoices([n, type](Voice& voice) { voice.lfoState[n].pShaper->WaveformType(type); });
        break;
    }
    case 53: {
        const float c = std::exp(-25132.742f * v * v / sr);
        I.bassCoef = c;
        I.bassInputCoef = 1.0f - c;
        break;
    }
    case 54: I.bassGain = 5.0f * v; break;
    case 55: {
        const float c = std::exp(-6.2831855f * (8000.0f * v * v + 6000.0f) / sr);
        I.trebleCoef = c;
        I.trebleInputCoef = 1.0f - c;
        break;
    }
    case 56: I.trebleGain = 9.0f * v; break;
    case 57:
        I.driveGain = 4.0f * v + 0.0001f;
        I.driveMakeup = 1.0f / std::atan(I.driveGain);
        break;
    case 60: {
        const int m = static_cast<int>(3.0f * v);
        I.pWaveform.interpolation = m;
        forPartVoices([m](Voice& voice) { voice.pGraph->interpolation = m; });
        break;
    }
    case 61: case 62: case 63:
        pReverb->SetLenDryWet(P.parReverbTime, P.parReverbDry, P.parReverbWet);
        break;
    case 64: case 65: pReverb->SetEQ(P.parReverbLowPass, P.parReverbHighPass); break;
    case 66: case 67: case 68: case 69: case 70: {
        const float s = P.parChorusSpeed;
        P.chorusMix = P.parChorusGain;
        P.chorusTimeMs = 98.0f * P.parChorusTime + 1.0f;
        P.chorusSpeed = (s * s) * (s * s) * 29.7f + 0.3f;
        P.chorusDepth = 100.0f * P.parChorusDepth;
        pChorus->Set(P.chorusMix, P.chorusTimeMs, P.chorusSpeed, P.chorusDepth, P.parChorusFeedback);
        break;
    }
    case 71: P.outputGain = 2.0f * v * v * v; break;
    case 72: P.voiceLimit = 4 * static_cast<int32_t>(15.0f * v) + 4; break;
    case 73: P.portaLength = v * v * sr * 0.03125f; break;
    case 75: case 76: case 77: case 78: case 79: case 80: {
        const int source = static_cast<int>(4.0f * v);
        forPartVoices([index, source](Voice& voice) { voice.SetModPointer(index, source); });
        break;
    }
    case 81: {
        const float a = 48.0f * v - 24.0f;
        I.pitchBendRange = static_cast<float>(a >= 0.0f ? static_cast<int>(a + 0.5f) : static_cast<int>(a - 0.5f));
        break;
    }
    case 82: I.filterCtrlDepth = (v - 0.5f) * 2.0f; break;
    case 83: I.volumeCtrlDepth = (v - 0.5f) * 2.0f; break;
    case 84: case 85: case 86: I.lfoCtrlDepth[index - 84] = (v - 0.5f) * 2.0f; break;
    default: break;
    }
}

// Parameter changes touch the program and the voices that the audio thread
// renders from. While it renders, a change from another thread is queued and
// applied by the audio thread at the start of its next block; reads from
// another thread first wait for the queue to drain. The audio thread itself
// and a stopped engine apply at once.
bool LumraSorak::OwnsRenderState() const
{
    return processState.load() == kProcessStopped || audioThread.load() == std::this_thread::get_id();
}

// Before the first block nobody would drain the queue, but the first block
// may start at any moment: a change is made with rendering held, which costs
// nothing while no block is in flight.
bool LumraSorak::NeverRendered() const
{
    return !hasRendered.load();
}

void LumraSorak::setParameter(int index, float value)
{
    if (OwnsRenderState()) {
        SetParameterNow(index, value);
        return;
    }
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumParams))
        return;
    if (NeverRendered() && index != 89) {
        KillProcess();
        SetParameterNow(index, value);
        RestartProcess();
        return;
    }
    if (index == 89) {
        // The relink stops rendering itself, which the audio thread cannot
        // wait for: it is always applied here. The source it already has
        // (every instrument refresh pushes it) leaves rendering alone.
        if (!std::isfinite(value) || ClampParameter(index, value) == PendingRingSource())
            return;
        KillProcess();
        SetParameterNow(index, value);
        RestartProcess();
        return;
    }
    std::unique_lock lock(queueMutex);
    for (;;) {
        const uint32_t tail = queueTail.load(std::memory_order_relaxed);
        if (tail - queueHead.load(std::memory_order_acquire) < kParameterQueueSize) {
            parameterQueue[tail % kParameterQueueSize] = {index, value};
            queueTail.store(tail + 1, std::memory_order_release);
            return;
        }
        lock.unlock();
        WaitForParameterQueue();
        lock.lock();
    }
}

float LumraSorak::PendingRingSource()
{
    // The source belongs to the instrument that is selected once the queue
    // has been applied: the last queued selection, else the stored one
    // (which then has no writer but this thread). parXby itself is never
    // queued, and an entry stays in the queue until it has been applied.
    const Program& P = *pCurrentProgram;
    bool queued = false;
    float selection = 0.0f;
    {
        std::lock_guard lock(queueMutex);
        const uint32_t tail = queueTail.load(std::memory_order_relaxed);
        for (uint32_t i = queueHead.load(std::memory_order_acquire); i != tail; ++i) {
            const QueuedParameter& q = parameterQueue[i % kParameterQueueSize];
            if (q.index == 93 && std::isfinite(q.value)) {
                selection = ClampParameter(93, q.value);
                queued = true;
            }
        }
    }
    if (!queued)
        selection = P.parCurrentInstrument;
    return P.insts[Program::SelectedInstrumentOf(selection)].parXby;
}

void LumraSorak::ApplyQueuedParameters()
{
    const uint32_t tail = queueTail.load(std::memory_order_acquire);
    uint32_t head = queueHead.load(std::memory_order_relaxed);
    if (head == tail)
        return;
    for (; head != tail; ++head) {
        const QueuedParameter& q = parameterQueue[head % kParameterQueueSize];
        SetParameterNow(q.index, q.value);
    }
    queueHead.store(head, std::memory_order_release);
}

bool LumraSorak::RendererIdle() const
{
    return audioBusy.load() == 0 && SteadyNanoseconds() > nextBlockDue.load(std::memory_order_relaxed);
}

// The audio thread does handed-over work at the start of its next block; a
// host that has stopped rendering never gives it one, so the wait ends as
// soon as the next block is overdue (or after 100 ms at the most).
template <class Done>
bool LumraSorak::AwaitAudioThread(Done done) const
{
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    while (!done()) {
        if (RendererIdle() || Clock::now() - t0 > std::chrono::milliseconds(100))
            return done();
        std::this_thread::yield();
    }
    return true;
}

void LumraSorak::WaitForParameterQueue()
{
    const bool drained = AwaitAudioThread([this] {
        return queueHead.load(std::memory_order_acquire) == queueTail.load(std::memory_order_acquire);
    });
    if (!drained) {
        // Stopping takes the queue over.
        KillProcess();
        RestartProcess();
    }
}

void LumraSorak::SyncParameters()
{
    if (!OwnsRenderState())
        WaitForParameterQueue();
}

void LumraSorak::CopyBank(ProgramData* out)
{
    if (OwnsRenderState()) {
        std::memcpy(static_cast<void*>(out), &programData, sizeof(ProgramData));
        return;
    }
    if (NeverRendered()) {
        KillProcess();
        std::memcpy(static_cast<void*>(out), &programData, sizeof(ProgramData));
        RestartProcess();
        return;
    }
    bankCopyRequest.store(out, std::memory_order_release);
    if (!AwaitAudioThread([this] { return bankCopyRequest.load(std::memory_order_acquire) == nullptr; })) {
        // Copy with rendering held instead.
        KillProcess();
        if (bankCopyRequest.exchange(nullptr) != nullptr)
            std::memcpy(static_cast<void*>(out), &programData, sizeof(ProgramData));
        RestartProcess();
    }
}

void LumraSorak::ServeBankCopy()
{
    if (ProgramData* out = bankCopyRequest.load(std::memory_order_acquire)) {
        std::memcpy(static_cast<void*>(out), &programData, sizeof(ProgramData));
        bankCopyRequest.store(nullptr, std::memory_order_release);
    }
}

float LumraSorak::getParameter(int index)
{
    SyncParameters();
    parameterValue = 0.0f;
    if (static_cast<unsigned>(index) < static_cast<unsigned>(kNumParams)) {
        Program& P = *pCurrentProgram;
        if (const float* field = ParamField(P, P.insts[P.SelectedInstrument()], index))
            parameterValue = *field;
    }
    return parameterValue;
}

// ---------------------------------------------------------------------------
// Program selection

void LumraSorak::SetRange1Params(Program& p)
{
    if (p.parGlobalCategory >= 1.0f)
        p.parGlobalCategory = (p.parGlobalCategory + 0.5f) * 0.11111111f;
    for (int pass = 0; pass < 4; ++pass) {
        if (p.parGlobalCategory >= 1.0f)
            p.parGlobalCategory *= 0.11111111f;
        for (Instrument& inst : p.insts) {
            float* options[6] = {&inst.parModOptionsPitch, &inst.parModOptionsFilter, &inst.parModOptionsVolume,
                                 &inst.lfo[0].parModOptionsLfo, &inst.lfo[1].parModOptionsLfo,
                                 &inst.lfo[2].parModOptionsLfo};
            for (float* o : options) {
                if (*o >= 1.0f)
                    *o *= 0.25f;
            }
            if (inst.parShaperType >= 1.0f)
                inst.parShaperType *= 0.33333334f;
        }
    }
}

float LumraSorak::RingSourceFor(float value)
{
    // An instrument never ring-modulates itself: choosing itself moves the
    // source to the next instrument, or to none after the fourth.
    const float own = std::trunc(getParameter(93)) + 1.0f;
    if (value != own)
        return value;
    return own + 1.0f > 4.0f ? 0.0f : own + 1.0f;
}

void LumraSorak::EngineSink::SetAndNotify(int id, float value)
{
    engine.setParameter(id, value);
    if (id == 89) {
        const float moved = engine.RingSourceFor(value);
        if (moved != value)
            SetAndNotify(89, moved);
    } else if (id == 91) {
        // The refresh is of the instrument selected once the queued changes
        // (a new selection among them) have been applied.
        engine.SyncParameters();
        Program& P = *engine.pCurrentProgram;
        engine.SetupInstrument(&P.insts[engine.SelectedInstrument()], *this);
    }
}

void LumraSorak::SetupInstrument(Instrument* instrument, ParameterSink& sink)
{
    // The values are taken before the first push: while rendering goes on,
    // each push is applied by the audio thread, which writes the same fields.
    // Only the stored values are read: the pan glide and EQ filter state
    // beside them belong to the audio thread.
    SyncParameters();
    const Instrument* I = instrument;
    const float solo = pCurrentProgram->parSoloOnOff;
    struct Push {
        int id;
        float value;
    };
    const Push pushes[] = {
        {5, I->parShaperGainA}, {6, I->parShaperFreqA}, {7, I->parShaperPhaseA},
        {8, I->parShaperGainB}, {9, I->parShaperFreqB}, {10, I->parShaperPhaseB},
        {11, I->parShaperGainC}, {12, I->parShaperFreqC}, {13, I->parShaperPhaseC},
        {14, I->parShaperGainD}, {15, I->parShaperFreqD}, {16, I->parShaperPhaseD},
        {60, I->parShaperType},
        {48, I->lfo[0].parTrigger}, {50, I->lfo[1].parTrigger}, {52, I->lfo[2].parTrigger},
        {1, I->parVolumeGain}, {3, I->parAmpKeyFollow}, {2, I->parPan},
        {22, I->parFilterType}, {23, I->parFilterFreq}, {24, I->parFilterReso},
        {25, I->parFiltEnvGain}, {26, I->parFiltVolSens}, {27, I->parFiltSpeedSens},
        {29, I->parFiltLfoNumber}, {30, I->parFiltLfoGain}, {28, I->parFiltKeyFollow},
        {31, I->parAmpVolSens}, {32, I->parAmpSpeedSens}, {33, I->parAmpLfoNumber},
        {34, I->parAmpLfoGain}, {4, I->parNoiseGain},
        {20, I->parOctaveTune}, {19, I->parCoarseTune}, {18, I->parFineTune}, {21, I->parTuneKeyFollow},
        {35, I->parPitchEnvGain}, {36, I->parPitchEnvVolSens}, {37, I->parPitchEnvSpeedSens},
        {38, I->parPitchLfoNumber}, {39, I->parPitchLfoGain},
        {47, I->lfo[0].waveform}, {49, I->lfo[1].waveform}, {51, I->lfo[2].waveform},
        {40, I->parInstOnOff}, {41, solo},
        {53, I->parEQbass}, {54, I->parEQbassGain}, {55, I->parEQtreb}, {56, I->parEQtrebGain},
        {17, I->parPhase}, {57, I->parWaveShaper1}, {89, I->parXby},
        {42, I->parDelaySync}, {43, 1.0f - I->parDelaySync}, {45, I->parDelayTime},
        {46, I->parDelayFeedback}, {44, I->parDelay},
        {75, I->parModOptionsPitch}, {76, I->parModOptionsFilter}, {77, I->parModOptionsVolume},
        {78, I->lfo[0].parModOptionsLfo}, {79, I->lfo[1].parModOptionsLfo}, {80, I->lfo[2].parModOptionsLfo},
        {81, I->parModGainPitch}, {82, I->parModGainFilter}, {83, I->parModGainVolume},
        {84, I->lfo[0].parModGainLfo}, {85, I->lfo[1].parModGainLfo}, {86, I->lfo[2].parModGainLfo},
    };
    for (const Push& p : pushes)
        sink.SetAndNotify(p.id, p.value);
}

void LumraSorak::SelectProgram(int program, float sampleRate, ParameterSink& sink)
{
    if (static_cast<unsigned>(program) >= static_cast<unsigned>(kNumPrograms))
        return;
    Program& P = programData.programs[program];
    // The range fix writes the program: only once rendering is held.
    BeginSetProgram();
    SetRange1Params(P);
    SetProgramData(program, sampleRate);
    setProgram(program);
    pReverb->Resume();

    const int sel = P.SelectedInstrument();
    const auto push = [&](int c) {
        P.parCurrentInstrument = static_cast<float>(c);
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

    sink.SetAndNotify(93, P.parCurrentInstrument);
    sink.SetAndNotify(74, P.parGlobalCategory);
    sink.SetAndNotify(61, P.parReverbWet);
    sink.SetAndNotify(62, P.parReverbDry);
    sink.SetAndNotify(63, P.parReverbTime);
    sink.SetAndNotify(64, P.parReverbLowPass);
    sink.SetAndNotify(65, P.parReverbHighPass);
    sink.SetAndNotify(66, P.parChorusGain);
    sink.SetAndNotify(67, P.parChorusTime);
    sink.SetAndNotify(68, P.parChorusSpeed);
    sink.SetAndNotify(69, P.parChorusDepth);
    sink.SetAndNotify(70, P.parChorusFeedback);
    sink.SetAndNotify(71, P.parGlobalVolume);
    sink.SetAndNotify(72, P.parPolyphony);
    sink.SetAndNotify(73, P.parGlobalPortaSpeed);
    sink.SetAndNotify(87, P.parGlobalEnvTrigger);

    for (int j = 0; j < kNumVoices; ++j) {
        Voice& voice = *voices[j];
        voice.pInstrument = &P.insts[j % 4];
        voice.BindEnvelopes();
        for (int e = 0; e < 9; ++e)
            voice.Envelope(e)->Init();
        // The waveform copy's DC correction is left to EndSetProgram, which
        // copies every waveform anew before rendering resumes.
    }
    sink.SetAndNotify(90, 1.0f);
    sink.SetAndNotify(91, 1.0f);
    EndSetProgram();
}

void LumraSorak::SelectProgram(int program, float sampleRate)
{
    EngineSink sink{*this};
    SelectProgram(program, sampleRate, sink);
}
