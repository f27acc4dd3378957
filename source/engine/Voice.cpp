/*
 * Plays one note at a time for an instrument. NoteOn turns key and velocity into envelope levels,
 * pitch and filter settings; PlaySample then advances the envelopes, waveform, filter and drive by
 * one output sample, refreshing the slower controls at intervals. Modulation arrives through
 * pointers that are read afresh as the voice plays. NoteOff only starts the release: the voice
 * goes on until its amplitude envelope ends, when age returns to 0, which marks it idle for the
 * mixer.
 */
#include "engine/Voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/LumraSorak.h"
#include "engine/VoiceControl.h"
#include "model/Globals.h"
#include "model/ParameterTable.h"

namespace {

// Velocity sensitivity: maps x in 0..1 onto 1-s..1 (s > 0) or 1..1+s (s <= 0).
float Scale(float x, float s)
{
    // With x = 0.2, s = 0.5 gives 0.6 and s = -0.5 gives 0.9; s = 0 gives 1 whatever the velocity.
    return s > 0.0f ? (x - 1.0f) * s + 1.0f : x * s + 1.0f;
}


}  // namespace

Voice::Voice(LumraSorak* engine, Instrument* part, int index, int warmUp)
    : partIndex(index), pEngine(engine), pInstrument(part)
{
    // Unassigned sources point at zero rather than null, because the render path dereferences them
    // without a test.
    lfoPitch = lfoAmp = lfoFilter = &zero;
    ctrlPitch = ctrlFilter = ctrlVolume = &zero;
    for (auto& c : ctrlLfo)
        c = &zero;
    for (int i = 0; i < warmUp; ++i)
        StepNoise();

    pGraph = &graph;
    for (int k = 0; k < 4; ++k)
        pShaper[k] = &shapers[k];
    for (int i = 0; i < 9; ++i)
        envelopes[i] = &envStore[i];
    ampEnv = envelopes[0];
    filterEnv = envelopes[1];
    pitchEnv = envelopes[2];
    // Envelopes 0 to 2 are amplitude, filter and pitch; each LFO then takes a gain and speed pair,
    // so k = 1 uses 5 and 6.
    for (int k = 0; k < kNumLfos; ++k) {
        lfoShapers[k] = part->lfo[k].LFO;
        lfoState[k] = {&lfoShapers[k], envelopes[3 + 2 * k], envelopes[4 + 2 * k]};
    }
    // The graphs must be bound first, as the loop below rebuilds each envelope from its own graph
    // pointer. That assignment replaces the whole object, so endsWhenSilent is set after it.
    BindEnvelopes();
    for (ADSRvoice* e : envelopes)
        *e = ADSRvoice(e->graph);
    ampEnv->endsWhenSilent = true;
    SetToInstrument(part);
    hasPlayed = false;
}

void Voice::BindEnvelopes()
{
    Instrument* part = pInstrument;
    ampEnv->graph = &part->ampADSR;
    filterEnv->graph = &part->filterADSR;
    pitchEnv->graph = &part->pitchADSR;
    for (int k = 0; k < kNumLfos; ++k) {
        lfoState[k].pGainEnv->graph = &part->lfo[k].gainADSR;
        lfoState[k].pSpeedEnv->graph = &part->lfo[k].speedADSR;
    }
}

// Silences the voice and gives it its own copies of the waveform and shapers, so that its playback
// state is separate from the instrument's. Clearing hasPlayed makes the next note start on pitch
// instead of gliding.
void Voice::SetToInstrument(Instrument* part)
{
    pInstrument = part;
    age = 0;
    keyHeld = false;
    sampleCount = 0;
    for (ADSRvoice* e : envelopes)
        e->Init();
    std::memcpy(static_cast<void*>(&graph), &part->pWaveform, sizeof(TimeGraph));
    graph.increment = part->pWaveform.increment;
    // The jump must follow the copy, which overwrites the whole graph.
    graph.JumpTo(part->parPhase);
    for (int k = 0; k < 4; ++k)
        shapers[k] = part->shaper[k];
    PublishShapers();
    hasPlayed = false;
}

void Voice::ComputePitch()
{
    const Instrument& part = *pInstrument;
    const int off = part.octaveOffset + part.coarseOffset;
    const int ref = std::clamp(60 + off, 0, kNumKeys - 1);
    const int n = std::clamp(pitchNote + off, 0, kNumKeys - 1);
    const float* freq = pEngine->noteFrequency;
    referenceInc = freq[ref] * fGlobalSampleRateOver;
    // Key follow is linear in frequency, around key 60 plus the offsets: 0 plays the reference on
    // every key, 0.5 lands halfway in hertz, and 1 gives the key's own pitch.
    targetInc = (freq[n] * fGlobalSampleRateOver - referenceInc) * part.keyFollowFactor + referenceInc;
    // A key follow above 1 can push low notes below zero frequency, which
    // would stall the waveform; the lowest note's pitch is the floor.
    const float lowest = freq[0] * fGlobalSampleRateOver;
    // Written as a negation so that NaN also falls to the floor.
    if (!(targetInc >= lowest))
        targetInc = lowest;
}

void Voice::SetBaseFrequency(int n, bool glide)
{
    note = n;
    // A negative n marks the voice as having no note but keeps the last pitch for the sound still
    // playing.
    if (n >= 0)
        pitchNote = n;
    ComputePitch();
    const Program& program = *pEngine->pCurrentProgram;
    if (program.parGlobalPortaSpeed > 0.0f && hasPlayed && glide) {
        // The distance is split into portaLength equal steps; the minimum of 1 prevents division
        // by zero and a step beyond the target.
        glideStep = (targetInc - currentInc) / std::max(program.portaLength, 1.0f);
    } else {
        glideStep = 0.0f;
        currentInc = targetInc;
    }
}

void Voice::SetLFOpointer(int destination, int lfo)
{
    // LFOs are numbered from 1; any other number disconnects the destination. The pointer leads
    // into this voice's own shapers, so the voice must stay at its address.
    const float* source = (lfo >= 1 && lfo <= kNumLfos) ? &lfoShapers[lfo - 1].smoothed : &zero;
    switch (destination) {
    case 0:
        lfoPitch = source;
        break;
    case 1:
        lfoFilter = source;
        break;
    case 2:
        lfoAmp = source;
        break;
    default:
        break;
    }
}

void Voice::SetModPointer(int tag, int source)
{
    const float* value = &zero;
    if (source == 1)
        value = &pEngine->pitchBend;
    else if (source == 2)
        value = &pEngine->modulation;
    else if (source == 3)
        value = &pEngine->breath;
    switch (tag) {
    case kParamModOptionsPitch:
        ctrlPitch = value;
        break;
    case kParamModOptionsFilter:
        ctrlFilter = value;
        break;
    case kParamModOptionsVolume:
        ctrlVolume = value;
        break;
    case kParamLfo1ModOptions:
    case kParamLfo2ModOptions:
    case kParamLfo3ModOptions:
        // The index is a difference of tags, so the three LFO parameters must stay consecutive in
        // the table.
        ctrlLfo[tag - kParamLfo1ModOptions] = value;
        break;
    default:
        break;
    }
}

void Voice::StepNoise()
{
    noise = NoiseStep(noiseState);
}

void Voice::NoteOn(int n, int velocity, int)
{
    const Instrument& part = *pInstrument;
    const Program& program = *pEngine->pCurrentProgram;
    note = n;
    pitchNote = n;
    // A key played while another is held, with envelope triggering off, skips this block: the
    // pitch changes but levels and envelopes carry on.
    if (!keyHeld || program.parGlobalEnvTrigger != 0.0f) {
        const float vel = static_cast<float>(velocity) * 0.0078125f;
        ampLevel = vel;
        filterEnvAmount = Scale(vel, part.filterVelSens) * part.parFiltEnvGain;
        pitchEnvAmount = Scale(vel, part.pitchVelSens);
        // Distance from key 60, shifted by the coarse offset. For n = 72 without offset d is 12,
        // and full filter key follow adds 0.5 * 0.025 * 12 = 0.15.
        const float d = static_cast<float>(n - 60 - part.coarseOffset);
        filterKeyFollow = (part.parFiltKeyFollow - 0.5f) * 0.025f * d;

        const auto speed = [](float sens, float level) {
            // Positive sensitivity lowers the factor for loud notes, negative for soft ones: at
            // level 0.2, 0.5 gives 0.9 and -0.5 gives 0.6.
            const float o = sens > 0.0f ? level : 1.0f - level;
            return 1.0f - o * std::fabs(sens);
        };
        filterEnv->Calc(speed(part.filterSpeedSens, vel), 1.0f);
        pitchEnv->Calc(speed(part.pitchSpeedSens, vel), 1.0f);
        for (LfoState& l : lfoState) {
            l.pGainEnv->Calc(1.0f, 1.0f);
            l.pSpeedEnv->Calc(1.0f, 1.0f);
        }
        float level = Scale(vel, part.ampVelSens) + (part.parAmpKeyFollow - 0.5f) * 0.04f * d;
        if (level > 1.0f)
            level = 1.0f;
        else if (!(level >= 0.0f))
            level = 0.0f;
        ampLevel = level;
        // Uses the clamped level, so amplitude key follow affects this envelope's speed as well as
        // its height.
        ampEnv->Calc(speed(part.ampSpeedSens, ampLevel), ampLevel * part.parVolumeGain);

        ampEnv->Reset();
        filterEnv->Reset();
        pitchEnv->Reset();
        for (int k = 0; k < kNumLfos; ++k) {
            if (part.lfo[k].parTrigger != 0.0f)
                lfoShapers[k].Reset();
            lfoState[k].pGainEnv->Reset();
            lfoState[k].pSpeedEnv->Reset();
        }
    }

    ComputePitch();
    // hasPlayed is still the earlier notes' answer here; it is set further down, so a first note
    // has nothing to glide from.
    if (program.parGlobalPortaSpeed > 0.0f && hasPlayed) {
        glideStep = (targetInc - currentInc) / std::max(program.portaLength, 1.0f);
    } else {
        glideStep = 0.0f;
        currentInc = targetInc;
    }

    const float f = filterEnv->Tick(keyHeld);
    UpdateFilter(FilterBank::CutoffFromControl(CutoffControl(f), FilterBank::kCutoffScaleNoteOn), part.resonance);

    // Zero makes both the control and the shaper update due on the note's first sample.
    sampleCount = 0;
    keyHeld = true;

    // Pan belongs to the instrument, so this note also moves the voices of it that are already
    // sounding.
    Instrument& shared = *pInstrument;
    shared.panTarget = shared.parPan;
    shared.panGainLeft = PanGain(PanFold(shared.parPan + 1.0f));
    shared.panGainRight = PanGain(PanFold(shared.parPan));
    hasPlayed = true;
    age = 1;
}

void Voice::NoteOff()
{
    keyHeld = false;
    for (ADSRvoice* e : envelopes)
        e->ToReleasePoint();
    returnNote = -1;
    note = -1;
}

void Voice::NoteKill()
{
    for (ADSRvoice* e : envelopes)
        e->Off();
    filter.ResetHistory();
    for (WaveShaper& s : shapers)
        s.Reset();
}

void Voice::ControlUpdate()
{
    const unsigned due = ControlTick();
    // The ratio is renewed only when due, and before ApplyPitch, which runs on every control
    // update.
    if (due & kPitchDue)
        pitchRatio = PitchRatio(pitchExponent);
    ApplyPitch();
    if (due & kFilterDue)
        filter.UpdateCoefficients(filterCutoff, filterResonance);
}

void Voice::UpdateFilter(float cutoff, float resonance)
{
    if (FilterInputsChanged(cutoff, resonance))
        filter.UpdateCoefficients(cutoff, resonance);
}

inline __attribute__((always_inline)) float Voice::PlaySample(float ringIn)
{
    output = 0.0f;
    ++age;
    // The end is noticed one call after the envelope stops; that call returns silence and rewinds
    // the waveform to the start phase.
    if (!ampEnv->on) {
        NoteKill();
        graph.JumpTo(pInstrument->parPhase);
        age = 0;
        return 0.0f;
    }
    const Instrument& part = *pInstrument;
    const float e = ampEnv->Tick(keyHeld);
    // The LFO scales the envelope, while the volume controller is added beside it.
    amp = e * (1.0f + *lfoAmp * part.ampLfoDepth) + *ctrlVolume * part.volumeCtrlDepth;
    if ((sampleCount & 15) == 0)
        ControlUpdate();
    if ((sampleCount & 31) == 0)
        ShaperUpdate();

    // Two waveform steps make one output sample, each averaged with the result before it. From
    // lastOsc 0, steps of 0.4 and 0.8 give 0.2, then 0.5.
    output = lastOsc;
    const float noiseLevel = part.noiseLevel * pEngine->noiseRateScale;
    for (int sub = 0; sub < 2; ++sub) {
        if (noiseLevel != 0.0f)
            StepNoise();
        const float prev = output;
        const float v = graph.Step();
        float s = noiseLevel != 0.0f ? (noiseLevel * noise + graph.dcOffset) + v : v + graph.dcOffset;
        if (ringPartner)
            s *= ringIn;
        s = filter.Process(s);
        output = (s + prev) * 0.5f;
        if (ringPartner)
            output = std::clamp(output, -1.0f, 1.0f);
    }
    if (part.parWaveShaper1 > 0.0f) {
        const float y = part.driveGain * output;
        // The curve peaks at about 0.94 near y = 1.9 and falls beyond it: y = 1 gives 0.78, y = 4
        // gives 0.73.
        output = y / (0.28f * y * y + 1.0f) * part.driveMakeup;
    }
    // Stored before amp is applied, so a voice ringing with this one gets its tone without its
    // loudness.
    lastOsc = output;
    output *= amp;
    // Wraps at a multiple of 32 so the control cadence survives hours of sound.
    sampleCount = (sampleCount + 1) & 0x3FFFFFFF;
    return output;
}

float Voice::PlayRun()
{
    // Reads the partner's most recent sample, so the order in which the two are played decides
    // whether it is this frame's or the last one's.
    return PlaySample(ringPartner ? ringPartner->lastOsc : 0.0f);
}
