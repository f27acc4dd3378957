// The lanes of a note group: taking its voices over and handing them back,
// the events between spans (envelope stage changes, voices ending) and the
// control updates, run step by step across the group.
#include "engine/VoiceLanes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>

#include "engine/VoiceControl.h"

using namespace voice_lanes;

bool VoiceLanes::Load(Voice* const* g)
{
    group = g;
    for (int k = 0; k < 4; ++k) {
        Voice* v = group[k];
        if (v->age == 0)
            continue;
        if (v->graph.numPoints <= 0)
            return false;
        if (v->ringPartner) {
            for (int j = 0; j < 4; ++j)
                partner[k] = group[j] == v->ringPartner ? j : partner[k];
            if (partner[k] < 0)
                return false;
        }
        voice[k] = v;
        active |= 1u << k;
    }
    for (int k = 0; k < 4; ++k)
        if (voice[k])
            LoadLane(k);
    LoadVectorLfos();
    LinkRing();
    UpdateFlags();
    return true;
}

void VoiceLanes::LoadLane(int k)
{
    Voice& v = *voice[k];
    const Instrument& part = *v.pInstrument;
    activeMask[k] = -1;
    LoadControl(k);
    LoadSegment(k);
    LoadLfos(k);
    dc[k] = v.graph.dcOffset;
    noiseLevel[k] = part.noiseLevel;
    noiseMask[k] = part.noiseLevel != 0.0f ? -1 : 0;
    driveMask[k] = part.parWaveShaper1 > 0.0f ? -1 : 0;
    driveGain[k] = part.driveGain;
    driveMakeup[k] = part.driveMakeup;
    is24Mask[k] = v.filter.is24dB ? -1 : 0;
    v.filter.ToLane(filterLanes, k);
    const int32_t mode = v.graph.interpolation;
    cubicMask[k] = mode == kInterpCubic ? -1 : 0;
    cosineMask[k] = mode == kInterpCosine ? -1 : 0;
    curveMask[k] = mode == kInterpLine || mode == kInterpCosine ? -1 : 0;

    const FilterBank& f = v.filter;
    x1[k] = f.x1, x2[k] = f.x2, y1[k] = f.y1, y2[k] = f.y2;
    sx1[k] = f.sx1, sx2[k] = f.sx2, sy1[k] = f.sy1, sy2[k] = f.sy2;
    pos[k] = v.graph.position;
    osc[k] = v.lastOsc;
    value[k] = v.graph.value;
    noise[k] = v.noise;
    noiseState[k] = v.noiseState;
    amp[k] = v.amp;
    out[k] = v.output;
    startCount[k] = v.sampleCount;
    startAge[k] = v.age;
    ctlAt[k] = (16 - (v.sampleCount & 15)) & 15;
    LoadEnvelope(k, 0);
}

inline void VoiceLanes::LoadModulation(int k)
{
    const Voice& v = *voice[k];
    const Instrument& part = *v.pInstrument;
    inc[k] = v.graph.increment;
    ampScale[k] = 1.0f + *v.lfoAmp * part.ampLfoDepth;
    ampOffset[k] = *v.ctrlVolume * part.volumeCtrlDepth;
}

void VoiceLanes::LoadControl(int k)
{
    const FilterBank& f = voice[k]->filter;
    b0[k] = f.b0, b1[k] = f.b1, b2[k] = f.b2, a1[k] = f.a1, a2[k] = f.a2, gain[k] = f.gain;
    LoadModulation(k);
}

inline void VoiceLanes::LoadSegment(int k)
{
    const TimeGraph& t = voice[k]->graph;
    const TimePoint& pt = t.points[t.segment];
    segX[k] = pt.x;
    invLen[k] = pt.invLen;
    xEnd[k] = pt.xEnd;
    const float l0 = t.cacheLevels[0], l1 = t.cacheLevels[1], l2 = t.cacheLevels[2];
    level1[k] = l1;
    level2[k] = l2;
    // TimeGraph::Step's cubic ((a t + (l0 - l1 - a)) t + (l2 - l0)) t + l1,
    // its constant brackets taken out of the sample loop.
    cubicA[k] = t.cacheCoef;
    cubicB[k] = l0 - l1 - t.cacheCoef;
    cubicC[k] = l2 - l0;
}

// Finds the LFOs whose inputs stay fixed for the run: both envelopes hold
// (nothing but a note event, never inside a run, moves them on) and the
// speed they give is the shaper's already, so Voice::LfoTick reduces to
// setting the same volume and ticking the shaper. The controller a depth
// reads changes only between runs.
void VoiceLanes::LoadLfos(int k)
{
    const Voice& v = *voice[k];
    const Instrument& part = *v.pInstrument;
    steadyLfos[k] = 0;
    for (int j = 0; j < kNumLfos; ++j) {
        const LfoState& l = v.lfoState[j];
        if (!l.pSpeedEnv->Holds(v.keyHeld) || !l.pGainEnv->Holds(v.keyHeld))
            continue;
        // LfoTick's values from the held outputs, in its order.
        const float speed = l.pSpeedEnv->out * v.pEngine->lfoSpeedScale;
        if (!(speed == l.pShaper->frequency))
            continue;
        lfoDepth[j][k] = l.pGainEnv->out + *v.ctrlLfo[j] * part.lfoCtrlDepth[j];
        steadyLfos[k] |= 1u << j;
    }
}

void VoiceLanes::LoadVectorLfos()
{
    vectorLfos = lfoTicked = 0;
    for (int j = 0; j < kNumLfos && active != 0; ++j) {
        bool all = true;
        for (unsigned bits = active; bits != 0; bits &= bits - 1) {
            const int k = Lowest(bits);
            all = all && (steadyLfos[k] >> j & 1) && voice[k]->lfoState[j].pShaper->type == kLfoSine;
        }
        if (!all)
            continue;
        vectorLfos |= 1u << j;
        for (unsigned bits = active; bits != 0; bits &= bits - 1) {
            const int k = Lowest(bits);
            WaveShaper& s = *voice[k]->lfoState[j].pShaper;
            lfoOut[j][k] = &s.smoothed;
            lfoY1[j][k] = s.sineY1;
            lfoY2[j][k] = s.sineY2;
            lfoK[j][k] = s.sineK;
            lfoPhase[j][k] = s.phase;
            lfoInc[j][k] = s.increment;
            lfoRaw[j][k] = s.raw;
            lfoSmoothed[j][k] = s.smoothed;
        }
    }
}

// Hands lane k's vector LFOs back to its shapers; a lane without an update
// in the run has not set their volume yet.
void VoiceLanes::SaveVectorLfos(int k)
{
    if (!(lfoTicked >> k & 1))
        return;
    for (unsigned bits = vectorLfos; bits != 0; bits &= bits - 1) {
        const int j = Lowest(bits);
        WaveShaper& s = *voice[k]->lfoState[j].pShaper;
        s.volume = lfoDepth[j][k];
        s.sineY1 = lfoY1[j][k];
        s.sineY2 = lfoY2[j][k];
        s.phase = lfoPhase[j][k];
        s.raw = lfoRaw[j][k];
        s.smoothed = lfoSmoothed[j][k];
    }
}

// WaveShaper::Tick of a sine at the steady volume in the lanes of `due`
// (the lanes of `lanes`): a zero volume leaves all but raw alone.
__attribute__((always_inline)) inline void VoiceLanes::TickVectorLfo(int j, unsigned lanes, __m128 due)
{
    const __m128 volume = _mm_load_ps(lfoDepth[j]);
    const __m128 live = _mm_and_ps(due, _mm_cmpneq_ps(volume, _mm_setzero_ps()));
    const __m128 y1 = _mm_load_ps(lfoY1[j]), y2 = _mm_load_ps(lfoY2[j]);
    const __m128 raw = _mm_mul_ps(volume, y1);
    const __m128 y = _mm_sub_ps(_mm_mul_ps(_mm_load_ps(lfoK[j]), y1), y2);
    const __m128 phase = _mm_load_ps(lfoPhase[j]), smoothed = _mm_load_ps(lfoSmoothed[j]);
    const __m128 stepped = _mm_add_ps(phase, _mm_load_ps(lfoInc[j]));
    const __m128 next = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.02f), raw), _mm_mul_ps(_mm_set1_ps(0.98f), smoothed));
    float* const* out = lfoOut[j];
    if (_mm_movemask_ps(live) == 15) {
        // Every lane steps (the usual case): no blends.
        _mm_store_ps(lfoY2[j], y1);
        _mm_store_ps(lfoY1[j], y);
        _mm_store_ps(lfoPhase[j], stepped);
        _mm_store_ps(lfoRaw[j], raw);
        _mm_store_ps(lfoSmoothed[j], next);
        _mm_store_ss(out[0], next);
        _mm_store_ss(out[1], _mm_shuffle_ps(next, next, 1));
        _mm_store_ss(out[2], _mm_shuffle_ps(next, next, 2));
        _mm_store_ss(out[3], _mm_shuffle_ps(next, next, 3));
        return;
    }
    _mm_store_ps(lfoY2[j], Select(live, y1, y2));
    _mm_store_ps(lfoY1[j], Select(live, y, y1));
    _mm_store_ps(lfoPhase[j], Select(live, stepped, phase));
    _mm_store_ps(lfoRaw[j], Select(live, raw, _mm_andnot_ps(due, _mm_load_ps(lfoRaw[j]))));
    _mm_store_ps(lfoSmoothed[j], Select(live, next, smoothed));
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        *out[k] = lfoSmoothed[j][k];
    }
}

// Classifies the amplitude envelope for the ticks from `frame` on: it either
// steps along a stage or holds its output until envAt, where the envelope's
// own Tick (a stage change) or the voice's end takes over.
void VoiceLanes::LoadEnvelope(int k, int frame)
{
    const Voice& v = *voice[k];
    const ADSRvoice& e = *v.ampEnv;
    envCur[k] = e.cur;
    envOut[k] = e.out;
    envSquareMask[k] = e.graph->mode == 1 ? -1 : 0;
    envRampMask[k] = 0;
    envInc[k] = 0.0f;
    int safe = INT_MAX;
    if (!e.on) {
        safe = 0;
    } else if (!e.nonZero) {
        if (!v.keyHeld && e.stage == 3)
            safe = 0;
    } else if (!((v.keyHeld && e.stage == 3) || e.stage >= 4)) {
        envRampMask[k] = -1;
        envInc[k] = e.inc[e.stage];
        safe = std::max(e.remaining - 1, 0);
    }
    envAt[k] = safe == INT_MAX ? INT_MAX : frame + safe;
}

void VoiceLanes::LinkRing()
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    laterDistances = earlierDistances = 0;
    int depth[4] = {};
    earlyPasses = 0;
    for (int k = 0; k < 4; ++k) {
        for (int d = 0; d < 4; ++d)
            fromLater[d][k] = fromEarlier[d][k] = 0;
        // A product with 1 and a clamp to +-infinity leave lanes without
        // ring modulation unchanged.
        ringHeld[k] = 1.0f;
        ringLow[k] = -kInf;
        ringHigh[k] = kInf;
        const int p = partner[k];
        if (!voice[k] || p < 0)
            continue;
        ringLow[k] = -1.0f;
        ringHigh[k] = 1.0f;
        if (!voice[p]) {
            ringHeld[k] = group[p]->lastOsc;  // a silent partner holds its last output
        } else if (p >= k) {
            ringHeld[k] = 0.0f;
            fromLater[p - k][k] = -1;
            laterDistances |= 1u << (p - k);
        } else {
            ringHeld[k] = 0.0f;
            fromEarlier[k - p][k] = -1;
            earlierDistances |= 1u << (k - p);
            depth[k] = depth[p] + 1;
            earlyPasses = std::max(earlyPasses, depth[k]);
        }
    }
}

void VoiceLanes::UpdateFlags()
{
    const auto bits = [this](const int32_t* m) { return BitsOf(m) & active; };
    anyNoise = bits(noiseMask) != 0;
    anyDrive = bits(driveMask) != 0;
    allDrive = bits(driveMask) == active;
    any24 = bits(is24Mask) != 0;
    all24 = bits(is24Mask) == active;
    anyCubic = bits(cubicMask) != 0;
    allCubic = bits(cubicMask) == active;
    anyCurve = bits(curveMask) != 0;
    anyCosine = bits(cosineMask) != 0;
    anyRing = false;
    for (int k = 0; k < 4; ++k)
        anyRing = anyRing || (voice[k] && partner[k] >= 0);
}

int VoiceLanes::NextEvent() const
{
    int next = INT_MAX;
    for (int k = 0; k < 4; ++k)
        next = std::min({next, ctlAt[k], envAt[k]});
    return next;
}

// Hands lane k's state back to its voice as it stands before `frame`.
void VoiceLanes::SaveLane(int k, int frame)
{
    Voice& v = *voice[k];
    FilterBank& f = v.filter;
    f.x1 = x1[k], f.x2 = x2[k], f.y1 = y1[k], f.y2 = y2[k];
    f.b0 = b0[k], f.b1 = b1[k], f.b2 = b2[k], f.a1 = a1[k], f.a2 = a2[k], f.gain = gain[k];
    // A 12 dB filter's second stage ran in its lane but is not its state.
    if (f.is24dB)
        f.sx1 = sx1[k], f.sx2 = sx2[k], f.sy1 = sy1[k], f.sy2 = sy2[k];
    if (noiseMask[k]) {
        v.noiseState = noiseState[k];
        v.noise = noise[k];
    }
    SaveVectorLfos(k);
    v.lastOsc = osc[k];
    v.graph.position = pos[k];
    v.graph.value = value[k];
    v.output = out[k];
    v.amp = amp[k];
    v.sampleCount = (startCount[k] + frame) & 0x3FFFFFFF;
    v.age = static_cast<int32_t>(std::min<int64_t>(int64_t{startAge[k]} + frame, INT32_MAX));
    if (envRampMask[k]) {
        ADSRvoice& e = *v.ampEnv;
        e.cur = envCur[k];
        e.out = envOut[k];
        e.remaining = envAt[k] - frame + 1;
    }
}

void VoiceLanes::Save(int frames)
{
    for (unsigned bits = active; bits != 0; bits &= bits - 1)
        SaveLane(Lowest(bits), frames);
}

// PlaySample's end of a voice whose envelope has finished: from this frame
// on it outputs nothing, and its lane empties.
void VoiceLanes::EndVoice(int k, int frame)
{
    Voice& v = *voice[k];
    SaveLane(k, frame);
    v.output = 0.0f;
    v.NoteKill();
    v.graph.JumpTo(v.pInstrument->parPhase);
    v.age = 0;
    voice[k] = nullptr;
    active &= ~(1u << k);
    ctlAt[k] = envAt[k] = INT_MAX;
    // Every per-lane value: lane k computes zeros from here on.
    float* const floats[] = {b0, b1, b2, a1, a2, gain, inc, ampScale, ampOffset, segX, invLen, xEnd,
                             level1, level2, cubicA, cubicB, cubicC, dc, noiseLevel, driveGain, driveMakeup,
                             envOut, envInc, x1, x2, y1, y2, sx1, sx2, sy1, sy2, pos, osc, envCur,
                             value, noise, amp, out};
    for (float* a : floats)
        a[k] = 0.0f;
    int32_t* const masks[] = {activeMask, noiseMask, driveMask, is24Mask, cubicMask, cosineMask, curveMask,
                              envRampMask, envSquareMask};
    for (int32_t* m : masks)
        m[k] = 0;
    noiseState[k] = 0.0;
    // Voices it modulated hold its last output from now on.
    LinkRing();
    UpdateFlags();
}

void VoiceLanes::Events(int frame, unsigned& ticked, unsigned& due)
{
    ticked = due = 0;
    for (unsigned bits = active; bits != 0; bits &= bits - 1) {
        const int k = Lowest(bits);
        if (envAt[k] != frame)
            continue;
        Voice& v = *voice[k];
        ADSRvoice& e = *v.ampEnv;
        if (envRampMask[k]) {
            e.cur = envCur[k];
            e.out = envOut[k];
            e.remaining = 1;
        }
        if (!e.on) {
            EndVoice(k, frame);
            continue;
        }
        // A stage change: the envelope ticks as PlaySample ticks it, and
        // holds that output for this frame.
        e.Tick(v.keyHeld);
        LoadEnvelope(k, frame + 1);
        ticked |= 1u << k;
    }
    for (unsigned bits = active; bits != 0; bits &= bits - 1) {
        const int k = Lowest(bits);
        if (ctlAt[k] == frame) {
            due |= 1u << k;
            ctlAt[k] = frame + 16;
        }
    }
}

void VoiceLanes::ControlUpdates(unsigned lanes, int frame)
{
    // Voice::ControlUpdate step by step across the group: the powers and
    // the filter coefficients (nothing else in an update reads them) are
    // computed together.
    alignas(16) float cutoff[4] = {}, resonance[4] = {};
    unsigned pitchDue = 0, filterDue = 0;
    lfoTicked |= lanes;
    if (vectorLfos != 0) {
        const __m128 due = LanesOf(lanes);
        for (unsigned bits = vectorLfos; bits != 0; bits &= bits - 1)
            TickVectorLfo(Lowest(bits), lanes, due);
    }
    for (unsigned bits = lanes; bits != 0; bits &= bits - 1) {
        const int k = Lowest(bits);
        Voice& v = *voice[k];
        const Instrument& part = *v.pInstrument;
        const float speedScale = v.pEngine->lfoSpeedScale;
        for (int j = 0; j < kNumLfos; ++j) {
            if (vectorLfos >> j & 1)
                continue;
            if (steadyLfos[k] >> j & 1) {
                WaveShaper& shaper = *v.lfoState[j].pShaper;
                shaper.Volume(lfoDepth[j][k]);
                shaper.Tick();
            } else {
                v.LfoTick(j, part, speedScale);
            }
        }
        const unsigned due = v.FilterPitchTick(part);
        if (due & Voice::kPitchDue)
            pitchDue |= 1u << k;
        // An untyped filter keeps its coefficients, as its own update does.
        if ((due & Voice::kFilterDue) && filterLanes.type[k] >= 0) {
            filterDue |= 1u << k;
            cutoff[k] = v.filterCutoff;
            resonance[k] = v.filterResonance;
        }
    }
    for (unsigned bits = pitchDue; bits != 0; bits &= bits - 1) {
        Voice& v = *voice[Lowest(bits)];
        v.pitchRatio = Voice::PitchRatio(v.pitchExponent);
    }
    if (filterDue != 0) {
        // Into the lanes' coefficients, which the voices' filters get back
        // with the lanes.
        const FilterBank::Coefficients4 c = FilterBank::Coefficients(filterLanes, cutoff, resonance, filterDue);
        const __m128 m = LanesOf(filterDue);
        _mm_store_ps(b0, Select(m, c.b0, _mm_load_ps(b0)));
        _mm_store_ps(b1, Select(m, c.b1, _mm_load_ps(b1)));
        _mm_store_ps(b2, Select(m, c.b2, _mm_load_ps(b2)));
        _mm_store_ps(a1, Select(m, c.a1, _mm_load_ps(a1)));
        _mm_store_ps(a2, Select(m, c.a2, _mm_load_ps(a2)));
        _mm_store_ps(gain, Select(m, c.gain, _mm_load_ps(gain)));
    }
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        Voice& v = *voice[k];
        v.ApplyPitch();
        if (((startCount[k] + frame) & 31) == 0) {
            v.ShaperUpdate();
            LoadSegment(k);
        }
        LoadModulation(k);
    }
}

void VoiceLanes::AdvanceSegments(unsigned lanes)
{
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        TimeGraph& t = voice[k]->graph;
        t.position = pos[k];
        t.AdvanceSegment();
        pos[k] = t.position;
        LoadSegment(k);
    }
}
