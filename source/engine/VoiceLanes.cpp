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
        // One filter form a group (they differ only where the process rate
        // changed between the filters' types being set).
        if (active != 0 && v->filter.preciseForm != preciseForm)
            return false;
        preciseForm = v->filter.preciseForm;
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
    LoadVectorShapers();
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
    noiseLevel[k] = part.noiseLevel * v.pEngine->noiseRateScale;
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
    px1[k] = f.px1, px2[k] = f.px2, py1[k] = f.py1, py2[k] = f.py2;
    psx1[k] = f.psx1, psx2[k] = f.psx2, psy1[k] = f.psy1, psy2[k] = f.psy2;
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

void SineLanes::Clear()
{
    for (uint64_t* a : {phase, step})
        std::fill_n(a, 4, 0);
    for (float* a : {raw, smoothed, volume})
        _mm_store_ps(a, _mm_setzero_ps());
}

void SineLanes::Load(int lane, WaveShaper& s, float v)
{
    if (s.running != WaveShaper::kRunning)
        s.Start();
    phase[lane] = s.SinePhase();
    step[lane] = s.SineStep();
    raw[lane] = s.raw;
    smoothed[lane] = s.smoothed;
    volume[lane] = v;
}

void SineLanes::Save(int lane, WaveShaper& s) const
{
    s.SetSinePhase(phase[lane]);
    s.raw = raw[lane];
    s.smoothed = smoothed[lane];
}

namespace {

// WaveShaper::SineAt of four phases, given by their top 32 bits.
inline __m128 SineAt(__m128i u)
{
    // Lanes in the half cycle around pi fold onto the one around 0: where
    // `fold` is set, (u ^ fold) + 0x80000001 = 0x80000000 - u.
    const __m128i fold = _mm_srai_epi32(_mm_xor_si128(u, _mm_slli_epi32(u, 1)), 31);
    u = _mm_add_epi32(_mm_xor_si128(u, fold), _mm_and_si128(fold, _mm_set1_epi32(INT32_MIN + 1)));
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(u), _mm_set1_ps(0x1p-32f));
    const __m128 s = _mm_mul_ps(t, t);
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(WaveShaper::kSine9), s), _mm_set1_ps(WaveShaper::kSine7));
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(WaveShaper::kSine5));
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(WaveShaper::kSine3));
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(WaveShaper::kSine1));
    return _mm_mul_ps(t, p);
}

}  // namespace

// A zero volume leaves all but raw alone, as in WaveShaper::Tick.
__attribute__((always_inline)) inline bool SineLanes::Tick(__m128 due)
{
    const __m128 v = _mm_load_ps(volume);
    const __m128 live = _mm_and_ps(due, _mm_cmpneq_ps(v, _mm_setzero_ps()));
    const int stepping = _mm_movemask_ps(live);
    if (stepping == 0) {
        _mm_store_ps(raw, _mm_andnot_ps(due, _mm_load_ps(raw)));
        return false;
    }
    // Lanes 0, 1 and 2, 3 of the phases, and the top halves of all four.
    auto* phases = reinterpret_cast<__m128i*>(phase);
    const auto* steps = reinterpret_cast<const __m128i*>(step);
    const __m128i p01 = _mm_load_si128(phases), p23 = _mm_load_si128(phases + 1);
    const __m128i top = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128 r = _mm_mul_ps(v, SineAt(top));
    const __m128 sm = _mm_load_ps(smoothed);
    const __m128 next = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(WaveShaper::smoothGain), r),
                                   _mm_mul_ps(_mm_set1_ps(WaveShaper::smoothPole), sm));
    const __m128i q01 = _mm_add_epi64(p01, _mm_load_si128(steps));
    const __m128i q23 = _mm_add_epi64(p23, _mm_load_si128(steps + 1));
    if (stepping == 15) {
        _mm_store_si128(phases, q01);
        _mm_store_si128(phases + 1, q23);
        _mm_store_ps(raw, r);
        _mm_store_ps(smoothed, next);
        return true;
    }
    // The lane mask widened to the phases' 64-bit lanes.
    const __m128i liveInt = _mm_castps_si128(live);
    const __m128i live01 = _mm_unpacklo_epi32(liveInt, liveInt), live23 = _mm_unpackhi_epi32(liveInt, liveInt);
    const auto pick = [](__m128i m, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    };
    _mm_store_si128(phases, pick(live01, q01, p01));
    _mm_store_si128(phases + 1, pick(live23, q23, p23));
    _mm_store_ps(raw, Select(live, r, _mm_andnot_ps(due, _mm_load_ps(raw))));
    _mm_store_ps(smoothed, Select(live, next, sm));
    return false;
}

// Takes over the LFOs that are steady sines in every sounding lane and the
// shapers A..D that are sines in every sounding lane.
void VoiceLanes::LoadVectorShapers()
{
    vectorLfos = lfoTicked = vectorShapers = 0;
    if (active == 0)
        return;
    const auto allSines = [this](unsigned steady, auto shaperOf) {
        for (unsigned bits = active; bits != 0; bits &= bits - 1) {
            const int k = Lowest(bits);
            if (!(steady >> k & 1) || shaperOf(k).type != kLfoSine)
                return false;
        }
        return true;
    };
    for (int j = 0; j < kNumLfos; ++j) {
        unsigned steady = 0;
        for (int k = 0; k < 4; ++k)
            steady |= (steadyLfos[k] >> j & 1) << k;
        const auto shaperOf = [this, j](int k) -> WaveShaper& { return *voice[k]->lfoState[j].pShaper; };
        if (!allSines(steady, shaperOf))
            continue;
        vectorLfos |= 1u << j;
        lfoLanes[j].Clear();
        for (unsigned bits = active; bits != 0; bits &= bits - 1) {
            const int k = Lowest(bits);
            lfoOut[j][k] = &shaperOf(k).smoothed;
            lfoLanes[j].Load(k, shaperOf(k), lfoDepth[j][k]);
        }
    }
    for (int n = 0; n < 4; ++n) {
        const auto shaperOf = [this, n](int k) -> WaveShaper& { return voice[k]->shapers[n]; };
        if (!allSines(15u, shaperOf))
            continue;
        vectorShapers |= 1u << n;
        shaperLanes[n].Clear();
        for (unsigned bits = active; bits != 0; bits &= bits - 1) {
            const int k = Lowest(bits);
            shaperLanes[n].Load(k, shaperOf(k), shaperOf(k).volume);
        }
    }
}

// Hands lane k's vector shapers back; a lane without an update in the run
// has not set its LFOs' volume yet.
void VoiceLanes::SaveVectorShapers(int k)
{
    Voice& v = *voice[k];
    for (unsigned bits = lfoTicked >> k & 1 ? vectorLfos : 0; bits != 0; bits &= bits - 1) {
        const int j = Lowest(bits);
        WaveShaper& s = *v.lfoState[j].pShaper;
        s.volume = lfoDepth[j][k];
        lfoLanes[j].Save(k, s);
    }
    for (unsigned bits = vectorShapers; bits != 0; bits &= bits - 1) {
        const int n = Lowest(bits);
        shaperLanes[n].Save(k, v.shapers[n]);
    }
}

// The vector LFO j's step in the lanes of `due` (the lanes of `lanes`),
// its outputs handed to their readers.
__attribute__((always_inline)) inline void VoiceLanes::TickVectorLfo(int j, unsigned lanes, __m128 due)
{
    SineLanes& l = lfoLanes[j];
    float* const* out = lfoOut[j];
    if (l.Tick(due)) {
        const __m128 next = _mm_load_ps(l.smoothed);
        _mm_store_ss(out[0], next);
        _mm_store_ss(out[1], _mm_shuffle_ps(next, next, 1));
        _mm_store_ss(out[2], _mm_shuffle_ps(next, next, 2));
        _mm_store_ss(out[3], _mm_shuffle_ps(next, next, 3));
        return;
    }
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        *out[k] = l.smoothed[k];
    }
}

// Voice::ShaperUpdate for the lanes of `lanes`, the vector shapers stepped
// together.
void VoiceLanes::ShaperUpdates(unsigned lanes)
{
    if (vectorShapers != 0) {
        const __m128 due = LanesOf(lanes);
        for (unsigned bits = vectorShapers; bits != 0; bits &= bits - 1)
            shaperLanes[Lowest(bits)].Tick(due);
    }
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        Voice& v = *voice[k];
        float offset[4];
        if (vectorShapers == 15) {
            for (int n = 0; n < 4; ++n)
                offset[n] = shaperLanes[n].smoothed[k];
        } else {
            for (int n = 0; n < 4; ++n)
                offset[n] = vectorShapers >> n & 1 ? shaperLanes[n].smoothed[k] : v.shapers[n].Tick();
        }
        v.ShaperLevels(offset);
        LoadSegment(k);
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
    // Each voice that another sounding voice modulates lags in a skewed
    // span, which needs every such partner to lead.
    unsigned lagging = 0;
    for (int k = 0; k < 4; ++k) {
        const int p = partner[k];
        lagMask[k] = voice[k] && p >= 0 && p != k && voice[p] ? -1 : 0;
        lagging |= lagMask[k] ? 1u << k : 0;
    }
    skewed = lagging != 0;
    for (unsigned bits = lagging; bits != 0; bits &= bits - 1)
        skewed = skewed && !(lagging >> partner[Lowest(bits)] & 1);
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
    f.px1 = px1[k], f.px2 = px2[k], f.py1 = py1[k], f.py2 = py2[k];
    // A 12 dB filter's second stage ran in its lane but is not its state.
    if (f.is24dB) {
        f.sx1 = sx1[k], f.sx2 = sx2[k], f.sy1 = sy1[k], f.sy2 = sy2[k];
        f.psx1 = psx1[k], f.psx2 = psx2[k], f.psy1 = psy1[k], f.psy2 = psy2[k];
    }
    if (noiseMask[k]) {
        v.noiseState = noiseState[k];
        v.noise = noise[k];
    }
    SaveVectorShapers(k);
    v.lastOsc = osc[k];
    v.graph.position = pos[k];
    v.graph.value = value[k];
    v.output = out[k];
    v.amp = amp[k];
    v.sampleCount = (startCount[k] + frame) & 0x3FFFFFFF;
    v.age = startAge[k] + frame;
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
    for (double* a : {px1, px2, py1, py2, psx1, psx2, psy1, psy2})
        a[k] = 0.0;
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
    // The shaper updates (every other control update) touch nothing the
    // pitch and the modulation read.
    unsigned shaperDue = 0;
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        voice[k]->ApplyPitch();
        LoadModulation(k);
        if (((startCount[k] + frame) & 31) == 0)
            shaperDue |= 1u << k;
    }
    if (shaperDue != 0)
        ShaperUpdates(shaperDue);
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
