#include "engine/Voice.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/LumraSorak.h"
#include "model/Globals.h"

namespace {

// Velocity sensitivity: maps x in 0..1 onto 1-s..1 (s > 0) or 1..1+s (s <= 0).
float Scale(float x, float s)
{
    return s > 0.0f ? (x - 1.0f) * s + 1.0f : x * s + 1.0f;
}


}  // namespace

Voice::Voice(LumraSorak* engine, Instrument* part, int index, int warmUp)
    : partIndex(index), pEngine(engine), pInstrument(part)
{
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
    for (int k = 0; k < kNumLfos; ++k) {
        lfoShapers[k] = part->lfo[k].LFO;
        lfoState[k] = {&lfoShapers[k], envelopes[3 + 2 * k], envelopes[4 + 2 * k]};
    }
    BindEnvelopes();
    for (ADSRvoice* e : envelopes)
        *e = ADSRvoice(e->graph);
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
    graph.JumpTo(part->parPhase);
    for (int k = 0; k < 4; ++k)
        shapers[k] = part->shaper[k];
    hasPlayed = false;
}

void Voice::ComputePitch()
{
    const Instrument& part = *pInstrument;
    const int off = part.octaveOffset + part.coarseOffset;
    const int ref = std::clamp(60 + off, 0, kNumKeys - 1);
    const int n = std::clamp(note + off, 0, kNumKeys - 1);
    const float* freq = pEngine->noteFrequency;
    referenceInc = freq[ref] * fGlobalSampleRateOver;
    targetInc = (freq[n] * fGlobalSampleRateOver - referenceInc) * part.keyFollowFactor + referenceInc;
    // A key follow above 1 can push low notes below zero frequency, which
    // would stall the waveform; the lowest note's pitch is the floor.
    const float lowest = freq[0] * fGlobalSampleRateOver;
    if (!(targetInc >= lowest))
        targetInc = lowest;
}

void Voice::SetBaseFrequency(int n, bool glide)
{
    note = n;
    ComputePitch();
    const Program& program = *pEngine->pCurrentProgram;
    if (program.parGlobalPortaSpeed > 0.0f && hasPlayed && glide) {
        glideStep = (targetInc - currentInc) / std::max(program.portaLength, 1.0f);
    } else {
        glideStep = 0.0f;
        currentInc = targetInc;
    }
}

void Voice::SetLFOpointer(int destination, int lfo)
{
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
    case 75:
        ctrlPitch = value;
        break;
    case 76:
        ctrlFilter = value;
        break;
    case 77:
        ctrlVolume = value;
        break;
    case 78:
    case 79:
    case 80:
        ctrlLfo[tag - 78] = value;
        break;
    default:
        break;
    }
}

void Voice::StepNoise()
{
    const double s = noiseState * noiseState;
    const double f = s - static_cast<double>(static_cast<int32_t>(s));
    noise = static_cast<float>(f) - 0.5f;
    noiseState = f + 19.0;
}

float Voice::CutoffControl(float envelope) const
{
    const Instrument& part = *pInstrument;
    return filterKeyFollow + part.parFilterFreq + *lfoFilter * part.filterLfoDepth +
           *ctrlFilter * part.filterCtrlDepth + envelope * filterEnvAmount;
}

void Voice::NoteOn(int n, int velocity, int)
{
    const Instrument& part = *pInstrument;
    const Program& program = *pEngine->pCurrentProgram;
    note = n;
    if (!keyHeld || program.parGlobalEnvTrigger != 0.0f) {
        const float vel = static_cast<float>(velocity) * 0.0078125f;
        ampLevel = vel;
        filterEnvAmount = Scale(vel, part.filterVelSens) * part.parFiltEnvGain;
        pitchEnvAmount = Scale(vel, part.pitchVelSens);
        const float d = static_cast<float>(n - 60 - part.coarseOffset);
        filterKeyFollow = (part.parFiltKeyFollow - 0.5f) * 0.025f * d;

        const auto speed = [](float sens, float level) {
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
    if (program.parGlobalPortaSpeed > 0.0f && hasPlayed) {
        glideStep = (targetInc - currentInc) / std::max(program.portaLength, 1.0f);
    } else {
        glideStep = 0.0f;
        currentInc = targetInc;
    }

    const float f = filterEnv->Tick(keyHeld);
    filter.UpdateCoefficients(FilterBank::CutoffFromControl(CutoffControl(f), FilterBank::kCutoffScaleNoteOn), part.resonance);

    sampleCount = 0;
    keyHeld = true;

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
    const Instrument& part = *pInstrument;
    const float speedScale = pEngine->lfoSpeedScale;
    for (int k = 0; k < kNumLfos; ++k) {
        LfoState& l = lfoState[k];
        const float speed = l.pSpeedEnv->Tick(keyHeld) * speedScale;
        const float depth = l.pGainEnv->Tick(keyHeld) + *ctrlLfo[k] * part.lfoCtrlDepth[k];
        l.pShaper->Volume(depth);
        l.pShaper->Frequency(speed);
        l.pShaper->Tick();
    }
    if (filterEnv->on) {
        const float f = filterEnv->Tick(keyHeld);
        filter.UpdateCoefficients(FilterBank::CutoffFromControl(CutoffControl(f), FilterBank::kCutoffScale), part.resonance);
    }
    const float p = pitchEnv->Tick(keyHeld);
    const float x = *ctrlPitch * part.pitchBendRange + 24.0f * part.pitchLfoDepth * *lfoPitch +
                    p * part.pitchEnvRange * pitchEnvAmount;
    const float ratio = std::pow(1.0594631f, x);
    graph.increment = ratio * currentInc * 0.5f * part.fineTuneRatio;
    if (glideStep != 0.0f) {
        currentInc += glideStep;
        if ((glideStep > 0.0f && currentInc > targetInc) || (glideStep < 0.0f && currentInc < targetInc)) {
            currentInc = targetInc;
            glideStep = 0.0f;
        }
    }
}

void Voice::ShaperUpdate()
{
    for (WaveShaper& s : shapers)
        s.Tick();
    const int n = graph.numPoints;
    for (int i = 0; i < n; ++i) {
        TimePoint& p = graph.points[i];
        if (p.type == kPointPlain)
            p.yNow = p.y;
        else if (p.type >= kPointShaperA && p.type <= kPointShaperD)
            p.yNow = p.y + shapers[p.type - 1].smoothed;
    }
    graph.CalcInternals();
}

inline __attribute__((always_inline)) float Voice::PlaySample(float ringIn)
{
    output = 0.0f;
    if (age < INT32_MAX)
        ++age;
    if (!ampEnv->on) {
        NoteKill();
        graph.JumpTo(pInstrument->parPhase);
        age = 0;
        return 0.0f;
    }
    const Instrument& part = *pInstrument;
    const float e = ampEnv->Tick(keyHeld);
    amp = e * (1.0f + *lfoAmp * part.ampLfoDepth) + *ctrlVolume * part.volumeCtrlDepth;
    if ((sampleCount & 15) == 0)
        ControlUpdate();
    if ((sampleCount & 31) == 0)
        ShaperUpdate();

    output = lastOsc;
    const float noiseLevel = part.noiseLevel;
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
        output = y / (0.28f * y * y + 1.0f) * part.driveMakeup;
    }
    lastOsc = output;
    output *= amp;
    // Wraps at a multiple of 32 so the control cadence survives hours of sound.
    sampleCount = (sampleCount + 1) & 0x3FFFFFFF;
    return output;
}

float Voice::PlayRun()
{
    return PlaySample(ringPartner ? ringPartner->lastOsc : 0.0f);
}

namespace {

// One voice's oscillator, filter and noise state, held in locals while a
// group runs the samples between two control updates.
struct Lane {
    Voice* voice;
    float* out;  // the voice's bus in the mix buffer, 4 floats per frame
    int partner; // lane of the ring partner, -1 without one
    float ampScale, ampOffset, noiseLevel, driveGain, driveMakeup, dc, inc;
    bool saturate, noiseOn;
    int32_t mode;
    FilterBank f;
    double noiseState;
    float noise, osc, pos, value;
    int32_t seg;
    float x, invLen, xEnd, y0, y1, y2, a0;

    void LoadSegment(const TimeGraph& g)
    {
        const TimePoint& pt = g.points[seg];
        x = pt.x;
        invLen = pt.invLen;
        xEnd = pt.xEnd;
        y0 = g.cacheLevels[0];
        y1 = g.cacheLevels[1];
        y2 = g.cacheLevels[2];
        a0 = g.cacheCoef;
    }
};

}  // namespace

// Runs up to `count` frames of a voice group between two control updates
// with every voice's hot state in locals. Voices run in group order within a
// frame, so a ring partner's output is seen exactly as PlayRun sees it. Stops
// before a frame in which a voice's amplitude envelope has finished (PlayRun
// ends the voice there). Returns the frames run. The caller guarantees that
// every sounding voice of the group is between control updates (the same
// sampleCount phase, not at a multiple of 16) and has waveform points.
int Voice::RunGroupBetweenUpdates(Voice* const* group, float* mix, int count)
{
    Lane lanes[4];
    int active = 0;
    int laneOf[4] = {-1, -1, -1, -1};
    for (int k = 0; k < 4; ++k) {
        Voice* v = group[k];
        if (v->age == 0)
            continue;
        laneOf[k] = active;
        Lane& L = lanes[active++];
        const Instrument& part = *v->pInstrument;
        L.voice = v;
        L.out = mix + k;
        L.partner = -1;
        L.ampScale = 1.0f + *v->lfoAmp * part.ampLfoDepth;
        L.ampOffset = *v->ctrlVolume * part.volumeCtrlDepth;
        L.noiseLevel = part.noiseLevel;
        L.noiseOn = part.noiseLevel != 0.0f;
        L.saturate = part.parWaveShaper1 > 0.0f;
        L.driveGain = part.driveGain;
        L.driveMakeup = part.driveMakeup;
        L.mode = v->graph.interpolation;
        L.dc = v->graph.dcOffset;
        L.inc = v->graph.increment;
        L.f = v->filter;
        L.noiseState = v->noiseState;
        L.noise = v->noise;
        L.osc = v->lastOsc;
        L.pos = v->graph.position;
        L.value = v->graph.value;
        L.seg = v->graph.segment;
        L.LoadSegment(v->graph);
    }
    // Ring partners: a sounding partner is read from its lane, a silent one
    // holds its last output.
    float held[4];
    for (int k = 0; k < 4; ++k) {
        held[k] = group[k]->lastOsc;
        if (laneOf[k] < 0)
            continue;
        if (const Voice* p = group[k]->ringPartner) {
            int pk = -1;
            for (int j = 0; j < 4; ++j)
                if (group[j] == p)
                    pk = j;
            lanes[laneOf[k]].partner = pk < 0 ? -2 : (laneOf[pk] >= 0 ? laneOf[pk] : -3 - pk);
        }
    }
    // partner: -1 none; >= 0 a lane; -2 a voice outside the group (never
    // linked so, but read safely); <= -3 the silent group voice -3 - partner.
    const auto ringValue = [&](const Lane& L) {
        if (L.partner >= 0)
            return lanes[L.partner].osc;
        if (L.partner == -2)
            return L.voice->ringPartner->lastOsc;
        return held[-3 - L.partner];
    };

    int i = 0;
    for (; i < count; ++i) {
        bool ending = false;
        for (int l = 0; l < active; ++l)
            ending = ending || !lanes[l].voice->ampEnv->on;
        if (ending)
            break;
        for (int l = 0; l < active; ++l) {
            Lane& L = lanes[l];
            Voice& v = *L.voice;
            if (v.age < INT32_MAX)
                ++v.age;
            const float a = v.ampEnv->Tick(v.keyHeld) * L.ampScale + L.ampOffset;
            const bool ring = L.partner != -1;
            const float ringIn = ring ? ringValue(L) : 0.0f;
            float o = L.osc;
            for (int sub = 0; sub < 2; ++sub) {
                if (L.noiseOn) {
                    const double sq = L.noiseState * L.noiseState;
                    const double fr = sq - static_cast<double>(static_cast<int32_t>(sq));
                    L.noise = static_cast<float>(fr) - 0.5f;
                    L.noiseState = fr + 19.0;
                }
                const float prev = o;
                if (L.pos >= L.xEnd) {
                    v.graph.position = L.pos;
                    v.graph.segment = L.seg;
                    v.graph.AdvanceSegment();
                    L.pos = v.graph.position;
                    L.seg = v.graph.segment;
                    L.LoadSegment(v.graph);
                }
                const float t = (L.pos - L.x) * L.invLen;
                float val;
                switch (L.mode) {
                case kInterpLine:
                    val = (1.0f - t) * L.y1 + t * L.y2;
                    break;
                case kInterpCosine: {
                    const float u = 2.0f * t - 1.0f;
                    const float sm = 0.5f * (1.0f + 1.5f * u - 0.5f * u * u * u);
                    val = (1.0f - sm) * L.y1 + sm * L.y2;
                    break;
                }
                case kInterpCubic:
                    val = ((L.a0 * t + (L.y0 - L.y1 - L.a0)) * t + (L.y2 - L.y0)) * t + L.y1;
                    break;
                default:
                    val = t;
                    break;
                }
                L.pos += L.inc;
                if (val > 1.0f)
                    val = 1.0f;
                else if (val < -1.0f)
                    val = -1.0f;
                L.value = val;
                float sig = L.noiseOn ? (L.noiseLevel * L.noise + L.dc) + val : val + L.dc;
                if (ring)
                    sig *= ringIn;
                sig = L.f.Process(sig);
                o = (sig + prev) * 0.5f;
                if (ring)
                    o = std::clamp(o, -1.0f, 1.0f);
            }
            if (L.saturate) {
                const float y = L.driveGain * o;
                o = y / (0.28f * y * y + 1.0f) * L.driveMakeup;
            }
            L.osc = o;
            const float out = o * a;
            L.out[4 * i] += out;
            v.output = out;
            v.amp = a;
            v.sampleCount = (v.sampleCount + 1) & 0x3FFFFFFF;
        }
    }

    for (int l = 0; l < active; ++l) {
        Lane& L = lanes[l];
        Voice& v = *L.voice;
        v.filter = L.f;
        v.noiseState = L.noiseState;
        v.noise = L.noise;
        v.lastOsc = L.osc;
        v.graph.position = L.pos;
        v.graph.segment = L.seg;
        v.graph.value = L.value;
    }
    return i;
}
