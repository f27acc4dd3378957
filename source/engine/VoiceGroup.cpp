// The voice loop of a note group with its four voices as the four lanes of
// SSE vectors. Each lane performs the float operations of Voice::PlaySample
// in the same order: packed SSE operations round exactly like their scalar
// forms and nothing is contracted into FMA, so the output is bit for bit
// that of PlayRun frame by frame (test_voice_loop_equivalence compares the
// two). Doubles stay doubles (the noise map).
//
// The frame's work is split in two: the oscillators (noise, waveform), which
// no other voice influences, and the filters with ring modulation,
// averaging and saturation. A voice modulated by a voice earlier in the group
// reads that voice's output of the same frame, so when a group has such a
// link the second part runs again, from the same state, with the outputs of
// the pass before, until every link has seen its partner's final output.
//
// Two groups run side by side when they can: each group's frame is one long
// chain of dependent operations (filter recursion, saturation division), and
// two independent chains keep the processor busy.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>

#include "engine/Voice.h"

namespace {

inline __m128 Select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 MaskOf(const int32_t* m)
{
    return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
}

// The lane mask with lane k set for each bit k of `bits`.
inline __m128 LanesOf(unsigned bits)
{
    const auto lane = [bits](int k) { return (bits >> k & 1) ? -1 : 0; };
    return _mm_castsi128_ps(_mm_setr_epi32(lane(0), lane(1), lane(2), lane(3)));
}

inline unsigned BitsOf(const int32_t* m)
{
    return static_cast<unsigned>(_mm_movemask_ps(MaskOf(m)));
}

inline int Lowest(unsigned bits)
{
    return __builtin_ctz(bits);
}

// Lane k of the result is lane k + n of v (zero past the last lane).
template <int n>
inline __m128 FromLater(__m128 v)
{
    return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 4 * n));
}

// Lane k of the result is lane k - n of v (zero before the first lane).
template <int n>
inline __m128 FromEarlier(__m128 v)
{
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4 * n));
}

// A group's sample-rate state, held in registers while it runs.
struct LaneState {
    __m128 x1, x2, y1, y2;      // filter stage 1 history
    __m128 sx1, sx2, sy1, sy2;  // stage 2 (24 dB types)
    __m128 pos, osc, envCur;
    __m128d noise01, noise23;  // the noise maps of lanes 0-1 and 2-3
};

}  // namespace

// The sounding voices of one note group, voice k in lane k; free voices are
// empty lanes that compute zeros and hand nothing back.
class VoiceLanes {
    friend struct LanePair;

public:
    // Takes the group over. False when it must run through PlayRun: a voice
    // without waveform points (it plays its silence in its own way) or a ring
    // partner outside the group (never linked so).
    bool Load(Voice* const* group);
    bool Empty() const { return active == 0; }
    // Frame index (from the start of the run) of the next event: a control
    // update, an envelope stage change or a voice's end.
    int NextEvent() const;
    // The events of `frame`: ends voices and ticks the envelopes that change
    // stage (`ticked`); the lanes due for a control update (`due`) take it
    // in RunSpan after the frame's amplitude.
    void Events(int frame, unsigned& ticked, unsigned& due);
    // Hands the state back to the voices after `frames` frames.
    void Save(int frames);

    // The parts of a span (RunSpan).
    LaneState LoadState() const;
    void StoreState(const LaneState& s);
    __m128 Amplitude(LaneState& s, unsigned ticked);
    void ControlUpdates(unsigned lanes, int frame);
    __m128 Frame(LaneState& s, __m128 amp);

private:
    void LoadLane(int k);
    void LoadControl(int k);
    void LoadSegment(int k);
    void LoadEnvelope(int k, int frame);
    void LinkRing();
    void UpdateFlags();
    void SaveLane(int k, int frames);
    void EndVoice(int k, int frame);
    void AdvanceSegments(unsigned lanes);
    __m128 RingInput(__m128 previous, __m128 current) const;
    __m128 Filter(LaneState& s, const __m128* in, __m128 ring) const;

    Voice* const* group = nullptr;
    Voice* voice[4] = {};  // null for a free voice
    unsigned active = 0;   // lanes of sounding voices
    int partner[4] = {-1, -1, -1, -1};  // lane of each voice's ring partner
    int earlyPasses = 0;   // extra filter passes for partners earlier in the group

    // Control rate: reloaded after each control update.
    alignas(16) float b0[4] = {}, b1[4] = {}, b2[4] = {}, a1[4] = {}, a2[4] = {}, gain[4] = {};
    alignas(16) float inc[4] = {}, ampScale[4] = {}, ampOffset[4] = {};
    // The playing waveform segment, with the cubic's constant terms.
    alignas(16) float segX[4] = {}, invLen[4] = {}, xEnd[4] = {}, level1[4] = {}, level2[4] = {};
    alignas(16) float cubicA[4] = {}, cubicB[4] = {}, cubicC[4] = {};
    // Fixed while the voice sounds.
    alignas(16) float dc[4] = {}, noiseLevel[4] = {}, driveGain[4] = {}, driveMakeup[4] = {};
    alignas(16) int32_t activeMask[4] = {}, noiseMask[4] = {}, driveMask[4] = {}, is24Mask[4] = {};
    alignas(16) int32_t cubicMask[4] = {}, cosineMask[4] = {}, curveMask[4] = {};
    // Ring modulation: the input is ringHeld (1 without a partner, the last
    // output of a silent partner) or the partner lane's output, found
    // `distance` lanes later (previous frame) or earlier (this frame).
    alignas(16) float ringHeld[4] = {}, ringLow[4] = {}, ringHigh[4] = {};
    alignas(16) int32_t fromLater[4][4] = {}, fromEarlier[4][4] = {};
    unsigned laterDistances = 0, earlierDistances = 0;
    // The amplitude envelope: ramping lanes step, the others hold envOut.
    alignas(16) float envOut[4] = {}, envInc[4] = {};
    alignas(16) int32_t envRampMask[4] = {}, envSquareMask[4] = {};
    // Sample-rate state between spans, and the last frame's values.
    alignas(16) float x1[4] = {}, x2[4] = {}, y1[4] = {}, y2[4] = {};
    alignas(16) float sx1[4] = {}, sx2[4] = {}, sy1[4] = {}, sy2[4] = {};
    alignas(16) float pos[4] = {}, osc[4] = {}, envCur[4] = {};
    alignas(16) double noiseState[4] = {};
    alignas(16) float value[4] = {}, noise[4] = {}, amp[4] = {}, out[4] = {};

    // Which code the lanes need, from the masks of the sounding lanes.
    bool anyNoise = false, anyDrive = false, allDrive = false, any24 = false, all24 = false;
    bool anyCubic = false, allCubic = false, anyCurve = false, anyCosine = false, anyRing = false;

    // Frame indices of each lane's next control update and envelope event.
    int ctlAt[4] = {}, envAt[4] = {};
    int32_t startCount[4] = {}, startAge[4] = {};
};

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
    dc[k] = v.graph.dcOffset;
    noiseLevel[k] = part.noiseLevel;
    noiseMask[k] = part.noiseLevel != 0.0f ? -1 : 0;
    driveMask[k] = part.parWaveShaper1 > 0.0f ? -1 : 0;
    driveGain[k] = part.driveGain;
    driveMakeup[k] = part.driveMakeup;
    is24Mask[k] = v.filter.is24dB ? -1 : 0;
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

void VoiceLanes::LoadControl(int k)
{
    const Voice& v = *voice[k];
    const Instrument& part = *v.pInstrument;
    const FilterBank& f = v.filter;
    b0[k] = f.b0, b1[k] = f.b1, b2[k] = f.b2, a1[k] = f.a1, a2[k] = f.a2, gain[k] = f.gain;
    inc[k] = v.graph.increment;
    ampScale[k] = 1.0f + *v.lfoAmp * part.ampLfoDepth;
    ampOffset[k] = *v.ctrlVolume * part.volumeCtrlDepth;
}

void VoiceLanes::LoadSegment(int k)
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
    for (unsigned bits = active; bits != 0; bits &= bits - 1) {
        const int k = Lowest(bits);
        next = std::min({next, ctlAt[k], envAt[k]});
    }
    return next;
}

// Hands lane k's state back to its voice as it stands before `frame`.
void VoiceLanes::SaveLane(int k, int frame)
{
    Voice& v = *voice[k];
    FilterBank& f = v.filter;
    f.x1 = x1[k], f.x2 = x2[k], f.y1 = y1[k], f.y2 = y2[k];
    // A 12 dB filter's second stage ran in its lane but is not its state.
    if (f.is24dB)
        f.sx1 = sx1[k], f.sx2 = sx2[k], f.sy1 = sy1[k], f.sy2 = sy2[k];
    if (noiseMask[k]) {
        v.noiseState = noiseState[k];
        v.noise = noise[k];
    }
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
    FilterBank* filters[4] = {};
    float cutoff[4] = {}, resonance[4] = {};
    unsigned due[4] = {}, anyDue = 0;
    for (unsigned bits = lanes; bits != 0; bits &= bits - 1) {
        const int k = Lowest(bits);
        Voice& v = *voice[k];
        due[k] = v.ControlTick();
        anyDue |= due[k];
        if (due[k] & Voice::kFilterDue) {
            filters[k] = &v.filter;
            cutoff[k] = v.filterCutoff;
            resonance[k] = v.filterResonance;
        }
    }
    if (anyDue & Voice::kPitchDue)
        for (unsigned bits = lanes; bits != 0; bits &= bits - 1) {
            const int k = Lowest(bits);
            if (due[k] & Voice::kPitchDue)
                voice[k]->pitchRatio = Voice::PitchRatio(voice[k]->pitchExponent);
        }
    if (anyDue & Voice::kFilterDue)
        FilterBank::UpdateCoefficients4(filters, cutoff, resonance);
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        Voice& v = *voice[k];
        v.ApplyPitch();
        if (((startCount[k] + frame) & 31) == 0) {
            v.ShaperUpdate();
            LoadSegment(k);
        }
        LoadControl(k);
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

LaneState VoiceLanes::LoadState() const
{
    LaneState s;
    s.x1 = _mm_load_ps(x1), s.x2 = _mm_load_ps(x2), s.y1 = _mm_load_ps(y1), s.y2 = _mm_load_ps(y2);
    s.sx1 = _mm_load_ps(sx1), s.sx2 = _mm_load_ps(sx2), s.sy1 = _mm_load_ps(sy1), s.sy2 = _mm_load_ps(sy2);
    s.pos = _mm_load_ps(pos), s.osc = _mm_load_ps(osc), s.envCur = _mm_load_ps(envCur);
    s.noise01 = _mm_load_pd(noiseState), s.noise23 = _mm_load_pd(noiseState + 2);
    return s;
}

void VoiceLanes::StoreState(const LaneState& s)
{
    _mm_store_ps(x1, s.x1), _mm_store_ps(x2, s.x2), _mm_store_ps(y1, s.y1), _mm_store_ps(y2, s.y2);
    _mm_store_ps(sx1, s.sx1), _mm_store_ps(sx2, s.sx2), _mm_store_ps(sy1, s.sy1), _mm_store_ps(sy2, s.sy2);
    _mm_store_ps(pos, s.pos), _mm_store_ps(osc, s.osc), _mm_store_ps(envCur, s.envCur);
    _mm_store_pd(noiseState, s.noise01), _mm_store_pd(noiseState + 2, s.noise23);
}

// The frame's amplitude: e * (1 + LFO * depth) + controller * depth, with
// the envelope stepped (lanes in `ticked` were ticked by Events).
inline __m128 VoiceLanes::Amplitude(LaneState& s, unsigned ticked)
{
    __m128 ramp = MaskOf(envRampMask);
    if (ticked != 0)
        ramp = _mm_andnot_ps(LanesOf(ticked), ramp);
    const __m128 stepped = _mm_add_ps(s.envCur, _mm_load_ps(envInc));
    const __m128 shaped = Select(MaskOf(envSquareMask), _mm_mul_ps(stepped, stepped), stepped);
    s.envCur = Select(ramp, stepped, s.envCur);
    const __m128 e = Select(ramp, shaped, _mm_load_ps(envOut));
    _mm_store_ps(envOut, e);
    return _mm_add_ps(_mm_mul_ps(e, _mm_load_ps(ampScale)), _mm_load_ps(ampOffset));
}

// The ring input of each lane: a later (or the same) voice's output of the
// previous frame, an earlier one's of this frame, or the held value.
inline __m128 VoiceLanes::RingInput(__m128 previous, __m128 current) const
{
    __m128 r = _mm_load_ps(ringHeld);
    if (laterDistances & 1)
        r = _mm_or_ps(r, _mm_and_ps(previous, MaskOf(fromLater[0])));
    if (laterDistances & 2)
        r = _mm_or_ps(r, _mm_and_ps(FromLater<1>(previous), MaskOf(fromLater[1])));
    if (laterDistances & 4)
        r = _mm_or_ps(r, _mm_and_ps(FromLater<2>(previous), MaskOf(fromLater[2])));
    if (laterDistances & 8)
        r = _mm_or_ps(r, _mm_and_ps(FromLater<3>(previous), MaskOf(fromLater[3])));
    if (earlierDistances & 2)
        r = _mm_or_ps(r, _mm_and_ps(FromEarlier<1>(current), MaskOf(fromEarlier[1])));
    if (earlierDistances & 4)
        r = _mm_or_ps(r, _mm_and_ps(FromEarlier<2>(current), MaskOf(fromEarlier[2])));
    if (earlierDistances & 8)
        r = _mm_or_ps(r, _mm_and_ps(FromEarlier<3>(current), MaskOf(fromEarlier[3])));
    return r;
}

// The filter part of a frame for the sub-sample inputs `in`: ring
// modulation, FilterBank::Process, averaging with the previous sub-sample,
// then the saturation. Returns the oscillator output (s.osc is the
// previous one, left as it is).
inline __m128 VoiceLanes::Filter(LaneState& s, const __m128* in, __m128 ring) const
{
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    __m128 o = s.osc;
    for (int sub = 0; sub < 2; ++sub) {
        const __m128 x = anyRing ? _mm_mul_ps(in[sub], ring) : in[sub];
        __m128 r = _mm_add_ps(_mm_mul_ps(s.x1, _mm_load_ps(b1)), _mm_mul_ps(s.x2, _mm_load_ps(b2)));
        r = _mm_add_ps(r, _mm_set1_ps(1e-20f));
        r = _mm_add_ps(r, _mm_mul_ps(s.y1, _mm_load_ps(a1)));
        r = _mm_add_ps(r, _mm_mul_ps(s.y2, _mm_load_ps(a2)));
        r = _mm_add_ps(r, _mm_mul_ps(x, _mm_load_ps(b0)));
        s.x2 = s.x1;
        s.y2 = s.y1;
        s.x1 = x;
        s.y1 = r;
        if (any24) {
            __m128 z = _mm_add_ps(_mm_mul_ps(s.sx1, _mm_load_ps(b1)), _mm_mul_ps(r, _mm_load_ps(b0)));
            z = _mm_add_ps(z, _mm_mul_ps(s.sx2, _mm_load_ps(b2)));
            z = _mm_add_ps(z, _mm_mul_ps(s.sy1, _mm_load_ps(a1)));
            z = _mm_add_ps(z, _mm_mul_ps(s.sy2, _mm_load_ps(a2)));
            s.sx2 = s.sx1;
            s.sx1 = r;
            s.sy2 = s.sy1;
            s.sy1 = z;
            r = all24 ? z : Select(MaskOf(is24Mask), z, r);
        }
        r = _mm_mul_ps(r, _mm_load_ps(gain));
        o = _mm_mul_ps(_mm_add_ps(r, o), half);
        if (anyRing)
            o = _mm_min_ps(_mm_load_ps(ringHigh), _mm_max_ps(_mm_load_ps(ringLow), o));
    }
    if (anyDrive) {
        const __m128 g = _mm_mul_ps(_mm_load_ps(driveGain), o);
        const __m128 d = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.28f), g), g), one);
        const __m128 sat = _mm_mul_ps(_mm_div_ps(g, d), _mm_load_ps(driveMakeup));
        o = allDrive ? sat : Select(MaskOf(driveMask), sat, o);
    }
    return o;
}

// One frame after its amplitude `a`; returns the lanes' contributions to the
// mix (zero in free lanes).
inline __m128 VoiceLanes::Frame(LaneState& s, __m128 a)
{
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), half = _mm_set1_ps(0.5f);

    // The oscillators: Voice::StepNoise and TimeGraph::Step per sub-sample.
    __m128 in[2], v = _mm_setzero_ps(), nz = _mm_setzero_ps();
    for (int sub = 0; sub < 2; ++sub) {
        if (anyNoise) {
            // Two lanes a vector, in double precision.
            const __m128d q01 = _mm_mul_pd(s.noise01, s.noise01), q23 = _mm_mul_pd(s.noise23, s.noise23);
            const __m128d f01 = _mm_sub_pd(q01, _mm_cvtepi32_pd(_mm_cvttpd_epi32(q01)));
            const __m128d f23 = _mm_sub_pd(q23, _mm_cvtepi32_pd(_mm_cvttpd_epi32(q23)));
            nz = _mm_sub_ps(_mm_movelh_ps(_mm_cvtpd_ps(f01), _mm_cvtpd_ps(f23)), half);
            s.noise01 = _mm_add_pd(f01, _mm_set1_pd(19.0));
            s.noise23 = _mm_add_pd(f23, _mm_set1_pd(19.0));
        }
        const unsigned ended = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(s.pos, _mm_load_ps(xEnd)))) & active;
        if (ended != 0) {
            _mm_store_ps(pos, s.pos);
            AdvanceSegments(ended);
            s.pos = _mm_load_ps(pos);
        }
        const __m128 t = _mm_mul_ps(_mm_sub_ps(s.pos, _mm_load_ps(segX)), _mm_load_ps(invLen));
        v = t;  // the ramp
        if (anyCurve) {
            __m128 w = t;
            if (anyCosine) {
                const __m128 u = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), t), one);
                const __m128 cube = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, u), u), u);
                const __m128 c = _mm_mul_ps(half, _mm_sub_ps(_mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(1.5f), u)), cube));
                w = Select(MaskOf(cosineMask), c, t);
            }
            const __m128 c = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, w), _mm_load_ps(level1)),
                                        _mm_mul_ps(w, _mm_load_ps(level2)));
            v = Select(MaskOf(curveMask), c, v);
        }
        if (anyCubic) {
            __m128 c = _mm_add_ps(_mm_mul_ps(_mm_load_ps(cubicA), t), _mm_load_ps(cubicB));
            c = _mm_add_ps(_mm_mul_ps(c, t), _mm_load_ps(cubicC));
            c = _mm_add_ps(_mm_mul_ps(c, t), _mm_load_ps(level1));
            v = allCubic ? c : Select(MaskOf(cubicMask), c, v);
        }
        s.pos = _mm_add_ps(s.pos, _mm_load_ps(inc));
        // v > 1 ? 1 : v < -1 ? -1 : v, a NaN passing as in the scalar code.
        v = _mm_max_ps(minusOne, _mm_min_ps(one, v));
        in[sub] = _mm_add_ps(v, _mm_load_ps(dc));
        if (anyNoise) {
            const __m128 n = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(noiseLevel), nz), _mm_load_ps(dc)), v);
            in[sub] = Select(MaskOf(noiseMask), n, in[sub]);
        }
    }
    _mm_store_ps(value, v);
    if (anyNoise)
        _mm_store_ps(noise, nz);

    // The filters, once more from the same state for each link to an
    // earlier voice.
    __m128 o;
    if (earlyPasses == 0) {
        o = Filter(s, in, RingInput(s.osc, s.osc));
    } else {
        const LaneState before = s;
        o = Filter(s, in, RingInput(s.osc, s.osc));
        for (int pass = 0; pass < earlyPasses; ++pass) {
            const __m128 current = o;
            s = before;
            o = Filter(s, in, RingInput(s.osc, current));
        }
    }
    s.osc = o;

    const __m128 y = _mm_mul_ps(o, a);
    _mm_store_ps(amp, a);
    _mm_store_ps(out, y);
    return _mm_and_ps(y, MaskOf(activeMask));
}

namespace {

// Frames [from, to) of n groups side by side; no group has an event inside.
// The first frame's events were taken by Events (ticked, due).
template <int n>
void RunSpan(VoiceLanes* const* lanes, float* mix, int from, int to, const unsigned* ticked, const unsigned* due)
{
    LaneState s[n];
    __m128 a[n];
    for (int g = 0; g < n; ++g) {
        s[g] = lanes[g]->LoadState();
        a[g] = lanes[g]->Amplitude(s[g], ticked[g]);
        // After the frame's amplitude, which sees the LFOs before the update.
        lanes[g]->ControlUpdates(due[g], from);
    }
    for (int i = from; i < to; ++i) {
        __m128 y[n];
        for (int g = 0; g < n; ++g)
            y[g] = lanes[g]->Frame(s[g], a[g]);
        // Group after group, as the plain loop adds them (free lanes add +0,
        // exact since the mix never holds -0).
        float* frame = mix + 4 * i;
        __m128 m = _mm_loadu_ps(frame);
        for (int g = 0; g < n; ++g)
            m = _mm_add_ps(m, y[g]);
        _mm_storeu_ps(frame, m);
        if (i + 1 < to)
            for (int g = 0; g < n; ++g)
                a[g] = lanes[g]->Amplitude(s[g], 0);
    }
    for (int g = 0; g < n; ++g)
        lanes[g]->StoreState(s[g]);
}

// Runs `frames` frames of up to four loaded groups (in group order): each
// span between events goes to `span(live, n, from, to, ticked, due)` with
// the n groups still sounding.
template <typename Span>
void RunBetweenEvents(VoiceLanes* const* lanes, int count, int frames, const Span& span)
{
    int i = 0;
    while (i < frames) {
        VoiceLanes* live[4];
        unsigned ticked[4] = {}, due[4] = {};
        int n = 0;
        for (int g = 0; g < count; ++g) {
            VoiceLanes* l = lanes[g];
            unsigned t = 0, d = 0;
            if (!l->Empty() && l->NextEvent() == i)
                l->Events(i, t, d);
            if (l->Empty())
                continue;
            live[n] = l;
            ticked[n] = t;
            due[n++] = d;
        }
        if (n == 0)
            break;
        int end = frames;
        for (int g = 0; g < n; ++g)
            end = std::min(end, live[g]->NextEvent());
        span(live, n, i, end, ticked, due);
        i = end;
    }
    for (int g = 0; g < count; ++g)
        lanes[g]->Save(frames);
}

// Runs `frames` frames of one or two loaded groups (in group order).
void RunLanes(VoiceLanes* const* lanes, int count, float* mix, int frames)
{
    RunBetweenEvents(lanes, count, frames,
                     [mix](VoiceLanes* const* live, int n, int from, int to, const unsigned* ticked,
                           const unsigned* due) {
                         if (n == 2)
                             RunSpan<2>(live, mix, from, to, ticked, due);
                         else
                             RunSpan<1>(live, mix, from, to, ticked, due);
                     });
}

}  // namespace

// Eight lanes: two groups as the low and high halves of AVX vectors, with
// the same operations lane for lane as VoiceLanes::Frame (AVX2 only, no FMA,
// so nothing is contracted). Byte shifts of AVX2 vectors stay within each
// 128-bit half, so a ring link reaches within its own group as it does in the
// four-lane code. Groups whose flags differ run the union of their code:
// the extra work in a lane is selected away or, for the 24 dB stage, kept
// in state that is not handed back.
#define LUMRA_WIDE __attribute__((target("avx2")))
#define LUMRA_WIDE_INLINE __attribute__((target("avx2"), always_inline))

namespace {

LUMRA_WIDE inline __m256 Select8(__m256 mask, __m256 a, __m256 b)
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

LUMRA_WIDE inline __m256 Pack(const float* lo, const float* hi)
{
    return _mm256_set_m128(_mm_load_ps(hi), _mm_load_ps(lo));
}

LUMRA_WIDE inline __m256 Pack(const int32_t* lo, const int32_t* hi)
{
    return _mm256_set_m128(MaskOf(hi), MaskOf(lo));
}

LUMRA_WIDE inline void Unpack(__m256 v, float* lo, float* hi)
{
    _mm_store_ps(lo, _mm256_castps256_ps128(v));
    _mm_store_ps(hi, _mm256_extractf128_ps(v, 1));
}

template <int n>
LUMRA_WIDE inline __m256 FromLater8(__m256 v)
{
    return _mm256_castsi256_ps(_mm256_srli_si256(_mm256_castps_si256(v), 4 * n));
}

template <int n>
LUMRA_WIDE inline __m256 FromEarlier8(__m256 v)
{
    return _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(v), 4 * n));
}

struct PairState {
    __m256 x1, x2, y1, y2, sx1, sx2, sy1, sy2, pos, osc, envCur;
    __m256d noiseLo, noiseHi;  // the noise maps of the low and high group
    __m256 value, noise, amp, out, envOut;
};

}  // namespace

// Two loaded groups (lo in lanes 0-3, hi in lanes 4-7) for one span: their
// per-lane values packed when the span starts, handed back when it ends.
struct LanePair {
    VoiceLanes* lo;
    VoiceLanes* hi;
    __m256 b0, b1, b2, a1, a2, gain, inc, ampScale, ampOffset;
    __m256 segX, invLen, xEnd, level1, level2, cubicA, cubicB, cubicC;
    __m256 dc, noiseLevel, driveGain, driveMakeup;
    __m256 activeMask, noiseMask, driveMask, is24Mask, cubicMask, cosineMask, curveMask;
    __m256 ringHeld, ringLow, ringHigh, fromLater[4], fromEarlier[4];
    __m256 envInc, envRampMask, envSquareMask;
    unsigned active = 0, laterDistances = 0, earlierDistances = 0;
    int earlyPasses = 0;
    bool anyNoise, anyDrive, allDrive, any24, all24, anyCubic, allCubic, anyCurve, anyCosine, anyRing;

    LUMRA_WIDE void Begin(VoiceLanes* l, VoiceLanes* h, PairState& s, __m128 ampLo, __m128 ampHi);
    LUMRA_WIDE void End(const PairState& s);
    LUMRA_WIDE void PackSegments();
    LUMRA_WIDE void AdvanceSegments(PairState& s, unsigned lanes);
    LUMRA_WIDE_INLINE __m256 Amplitude(PairState& s) const;
    LUMRA_WIDE_INLINE __m256 RingInput(__m256 previous, __m256 current) const;
    LUMRA_WIDE_INLINE __m256 Filter(PairState& s, const __m256* in, __m256 ring) const;
    LUMRA_WIDE_INLINE __m256 Frame(PairState& s, __m256 a);
};

LUMRA_WIDE void LanePair::PackSegments()
{
    segX = Pack(lo->segX, hi->segX), invLen = Pack(lo->invLen, hi->invLen), xEnd = Pack(lo->xEnd, hi->xEnd);
    level1 = Pack(lo->level1, hi->level1), level2 = Pack(lo->level2, hi->level2);
    cubicA = Pack(lo->cubicA, hi->cubicA), cubicB = Pack(lo->cubicB, hi->cubicB), cubicC = Pack(lo->cubicC, hi->cubicC);
}

LUMRA_WIDE void LanePair::Begin(VoiceLanes* l, VoiceLanes* h, PairState& s, __m128 ampLo, __m128 ampHi)
{
    lo = l, hi = h;
    b0 = Pack(lo->b0, hi->b0), b1 = Pack(lo->b1, hi->b1), b2 = Pack(lo->b2, hi->b2);
    a1 = Pack(lo->a1, hi->a1), a2 = Pack(lo->a2, hi->a2), gain = Pack(lo->gain, hi->gain);
    inc = Pack(lo->inc, hi->inc), ampScale = Pack(lo->ampScale, hi->ampScale);
    ampOffset = Pack(lo->ampOffset, hi->ampOffset);
    PackSegments();
    dc = Pack(lo->dc, hi->dc), noiseLevel = Pack(lo->noiseLevel, hi->noiseLevel);
    driveGain = Pack(lo->driveGain, hi->driveGain), driveMakeup = Pack(lo->driveMakeup, hi->driveMakeup);
    activeMask = Pack(lo->activeMask, hi->activeMask), noiseMask = Pack(lo->noiseMask, hi->noiseMask);
    driveMask = Pack(lo->driveMask, hi->driveMask), is24Mask = Pack(lo->is24Mask, hi->is24Mask);
    cubicMask = Pack(lo->cubicMask, hi->cubicMask), cosineMask = Pack(lo->cosineMask, hi->cosineMask);
    curveMask = Pack(lo->curveMask, hi->curveMask);
    ringHeld = Pack(lo->ringHeld, hi->ringHeld), ringLow = Pack(lo->ringLow, hi->ringLow);
    ringHigh = Pack(lo->ringHigh, hi->ringHigh);
    for (int d = 0; d < 4; ++d) {
        fromLater[d] = Pack(lo->fromLater[d], hi->fromLater[d]);
        fromEarlier[d] = Pack(lo->fromEarlier[d], hi->fromEarlier[d]);
    }
    envInc = Pack(lo->envInc, hi->envInc), envRampMask = Pack(lo->envRampMask, hi->envRampMask);
    envSquareMask = Pack(lo->envSquareMask, hi->envSquareMask);
    active = lo->active | hi->active << 4;
    laterDistances = lo->laterDistances | hi->laterDistances;
    earlierDistances = lo->earlierDistances | hi->earlierDistances;
    // Extra passes reproduce a group's converged output.
    earlyPasses = std::max(lo->earlyPasses, hi->earlyPasses);
    anyNoise = lo->anyNoise || hi->anyNoise;
    anyDrive = lo->anyDrive || hi->anyDrive;
    allDrive = lo->allDrive && hi->allDrive;
    any24 = lo->any24 || hi->any24;
    all24 = lo->all24 && hi->all24;
    anyCubic = lo->anyCubic || hi->anyCubic;
    allCubic = lo->allCubic && hi->allCubic;
    anyCurve = lo->anyCurve || hi->anyCurve;
    anyCosine = lo->anyCosine || hi->anyCosine;
    anyRing = lo->anyRing || hi->anyRing;

    s.x1 = Pack(lo->x1, hi->x1), s.x2 = Pack(lo->x2, hi->x2), s.y1 = Pack(lo->y1, hi->y1), s.y2 = Pack(lo->y2, hi->y2);
    s.sx1 = Pack(lo->sx1, hi->sx1), s.sx2 = Pack(lo->sx2, hi->sx2);
    s.sy1 = Pack(lo->sy1, hi->sy1), s.sy2 = Pack(lo->sy2, hi->sy2);
    s.pos = Pack(lo->pos, hi->pos), s.osc = Pack(lo->osc, hi->osc), s.envCur = Pack(lo->envCur, hi->envCur);
    s.noiseLo = _mm256_loadu_pd(lo->noiseState), s.noiseHi = _mm256_loadu_pd(hi->noiseState);
    s.value = Pack(lo->value, hi->value), s.noise = Pack(lo->noise, hi->noise);
    s.amp = _mm256_set_m128(ampHi, ampLo), s.out = Pack(lo->out, hi->out);
    s.envOut = Pack(lo->envOut, hi->envOut);
}

LUMRA_WIDE void LanePair::End(const PairState& s)
{
    Unpack(s.x1, lo->x1, hi->x1), Unpack(s.x2, lo->x2, hi->x2), Unpack(s.y1, lo->y1, hi->y1);
    Unpack(s.y2, lo->y2, hi->y2), Unpack(s.sx1, lo->sx1, hi->sx1), Unpack(s.sx2, lo->sx2, hi->sx2);
    Unpack(s.sy1, lo->sy1, hi->sy1), Unpack(s.sy2, lo->sy2, hi->sy2), Unpack(s.pos, lo->pos, hi->pos);
    Unpack(s.osc, lo->osc, hi->osc), Unpack(s.envCur, lo->envCur, hi->envCur);
    _mm256_storeu_pd(lo->noiseState, s.noiseLo), _mm256_storeu_pd(hi->noiseState, s.noiseHi);
    Unpack(s.value, lo->value, hi->value), Unpack(s.noise, lo->noise, hi->noise);
    Unpack(s.amp, lo->amp, hi->amp), Unpack(s.out, lo->out, hi->out);
    Unpack(s.envOut, lo->envOut, hi->envOut);
}

LUMRA_WIDE void LanePair::AdvanceSegments(PairState& s, unsigned lanes)
{
    Unpack(s.pos, lo->pos, hi->pos);
    if (lanes & 15)
        lo->AdvanceSegments(lanes & 15);
    if (lanes >> 4)
        hi->AdvanceSegments(lanes >> 4);
    s.pos = Pack(lo->pos, hi->pos);
    PackSegments();
}

LUMRA_WIDE_INLINE inline __m256 LanePair::Amplitude(PairState& s) const
{
    const __m256 stepped = _mm256_add_ps(s.envCur, envInc);
    const __m256 shaped = Select8(envSquareMask, _mm256_mul_ps(stepped, stepped), stepped);
    s.envCur = Select8(envRampMask, stepped, s.envCur);
    s.envOut = Select8(envRampMask, shaped, s.envOut);
    return _mm256_add_ps(_mm256_mul_ps(s.envOut, ampScale), ampOffset);
}

LUMRA_WIDE_INLINE inline __m256 LanePair::RingInput(__m256 previous, __m256 current) const
{
    __m256 r = ringHeld;
    if (laterDistances & 1)
        r = _mm256_or_ps(r, _mm256_and_ps(previous, fromLater[0]));
    if (laterDistances & 2)
        r = _mm256_or_ps(r, _mm256_and_ps(FromLater8<1>(previous), fromLater[1]));
    if (laterDistances & 4)
        r = _mm256_or_ps(r, _mm256_and_ps(FromLater8<2>(previous), fromLater[2]));
    if (laterDistances & 8)
        r = _mm256_or_ps(r, _mm256_and_ps(FromLater8<3>(previous), fromLater[3]));
    if (earlierDistances & 2)
        r = _mm256_or_ps(r, _mm256_and_ps(FromEarlier8<1>(current), fromEarlier[1]));
    if (earlierDistances & 4)
        r = _mm256_or_ps(r, _mm256_and_ps(FromEarlier8<2>(current), fromEarlier[2]));
    if (earlierDistances & 8)
        r = _mm256_or_ps(r, _mm256_and_ps(FromEarlier8<3>(current), fromEarlier[3]));
    return r;
}

LUMRA_WIDE_INLINE inline __m256 LanePair::Filter(PairState& s, const __m256* in, __m256 ring) const
{
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    __m256 o = s.osc;
    for (int sub = 0; sub < 2; ++sub) {
        const __m256 x = anyRing ? _mm256_mul_ps(in[sub], ring) : in[sub];
        __m256 r = _mm256_add_ps(_mm256_mul_ps(s.x1, b1), _mm256_mul_ps(s.x2, b2));
        r = _mm256_add_ps(r, _mm256_set1_ps(1e-20f));
        r = _mm256_add_ps(r, _mm256_mul_ps(s.y1, a1));
        r = _mm256_add_ps(r, _mm256_mul_ps(s.y2, a2));
        r = _mm256_add_ps(r, _mm256_mul_ps(x, b0));
        s.x2 = s.x1;
        s.y2 = s.y1;
        s.x1 = x;
        s.y1 = r;
        if (any24) {
            __m256 z = _mm256_add_ps(_mm256_mul_ps(s.sx1, b1), _mm256_mul_ps(r, b0));
            z = _mm256_add_ps(z, _mm256_mul_ps(s.sx2, b2));
            z = _mm256_add_ps(z, _mm256_mul_ps(s.sy1, a1));
            z = _mm256_add_ps(z, _mm256_mul_ps(s.sy2, a2));
            s.sx2 = s.sx1;
            s.sx1 = r;
            s.sy2 = s.sy1;
            s.sy1 = z;
            r = all24 ? z : Select8(is24Mask, z, r);
        }
        r = _mm256_mul_ps(r, gain);
        o = _mm256_mul_ps(_mm256_add_ps(r, o), half);
        if (anyRing)
            o = _mm256_min_ps(ringHigh, _mm256_max_ps(ringLow, o));
    }
    if (anyDrive) {
        const __m256 g = _mm256_mul_ps(driveGain, o);
        const __m256 d = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.28f), g), g), one);
        const __m256 sat = _mm256_mul_ps(_mm256_div_ps(g, d), driveMakeup);
        o = allDrive ? sat : Select8(driveMask, sat, o);
    }
    return o;
}

LUMRA_WIDE_INLINE inline __m256 LanePair::Frame(PairState& s, __m256 a)
{
    const __m256 one = _mm256_set1_ps(1.0f), minusOne = _mm256_set1_ps(-1.0f), half = _mm256_set1_ps(0.5f);
    __m256 in[2], v = _mm256_setzero_ps(), nz = _mm256_setzero_ps();
    for (int sub = 0; sub < 2; ++sub) {
        if (anyNoise) {
            const __m256d qLo = _mm256_mul_pd(s.noiseLo, s.noiseLo), qHi = _mm256_mul_pd(s.noiseHi, s.noiseHi);
            const __m256d fLo = _mm256_sub_pd(qLo, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(qLo)));
            const __m256d fHi = _mm256_sub_pd(qHi, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(qHi)));
            nz = _mm256_sub_ps(_mm256_set_m128(_mm256_cvtpd_ps(fHi), _mm256_cvtpd_ps(fLo)), half);
            s.noiseLo = _mm256_add_pd(fLo, _mm256_set1_pd(19.0));
            s.noiseHi = _mm256_add_pd(fHi, _mm256_set1_pd(19.0));
        }
        const unsigned ended =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(s.pos, xEnd, _CMP_GE_OS))) & active;
        if (ended != 0)
            AdvanceSegments(s, ended);
        const __m256 t = _mm256_mul_ps(_mm256_sub_ps(s.pos, segX), invLen);
        v = t;
        if (anyCurve) {
            __m256 w = t;
            if (anyCosine) {
                const __m256 u = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), t), one);
                const __m256 cube = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(half, u), u), u);
                const __m256 c = _mm256_mul_ps(
                    half, _mm256_sub_ps(_mm256_add_ps(one, _mm256_mul_ps(_mm256_set1_ps(1.5f), u)), cube));
                w = Select8(cosineMask, c, t);
            }
            const __m256 c = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, w), level1), _mm256_mul_ps(w, level2));
            v = Select8(curveMask, c, v);
        }
        if (anyCubic) {
            __m256 c = _mm256_add_ps(_mm256_mul_ps(cubicA, t), cubicB);
            c = _mm256_add_ps(_mm256_mul_ps(c, t), cubicC);
            c = _mm256_add_ps(_mm256_mul_ps(c, t), level1);
            v = allCubic ? c : Select8(cubicMask, c, v);
        }
        s.pos = _mm256_add_ps(s.pos, inc);
        v = _mm256_max_ps(minusOne, _mm256_min_ps(one, v));
        in[sub] = _mm256_add_ps(v, dc);
        if (anyNoise) {
            const __m256 n = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(noiseLevel, nz), dc), v);
            in[sub] = Select8(noiseMask, n, in[sub]);
        }
    }
    s.value = v;
    if (anyNoise)
        s.noise = nz;

    __m256 o;
    if (earlyPasses == 0) {
        o = Filter(s, in, RingInput(s.osc, s.osc));
    } else {
        const PairState before = s;
        o = Filter(s, in, RingInput(s.osc, s.osc));
        for (int pass = 0; pass < earlyPasses; ++pass) {
            const __m256 current = o;
            s = before;
            o = Filter(s, in, RingInput(s.osc, current));
        }
    }
    s.osc = o;

    const __m256 y = _mm256_mul_ps(o, a);
    s.amp = a;
    s.out = y;
    return _mm256_and_ps(y, activeMask);
}

namespace {

// Frames [from, to) of n groups (n <= 4) side by side, two to a vector.
template <int pairs>
LUMRA_WIDE void RunWideSpan(VoiceLanes* const* lanes, int n, VoiceLanes* none, float* mix, int from, int to, const unsigned* ticked,
                            const unsigned* due)
{
    LanePair p[pairs];
    PairState s[pairs];
    __m128 first[4] = {};
    for (int g = 0; g < n; ++g) {
        LaneState ls = lanes[g]->LoadState();
        first[g] = lanes[g]->Amplitude(ls, ticked[g]);
        lanes[g]->StoreState(ls);
        lanes[g]->ControlUpdates(due[g], from);
    }
    for (int q = 0; q < pairs; ++q) {
        const int g = 2 * q;
        VoiceLanes* h = g + 1 < n ? lanes[g + 1] : none;
        p[q].Begin(lanes[g], h, s[q], first[g], g + 1 < n ? first[g + 1] : _mm_setzero_ps());
    }
    __m256 a[pairs];
    for (int q = 0; q < pairs; ++q)
        a[q] = s[q].amp;
    for (int i = from; i < to; ++i) {
        __m256 y[pairs];
        for (int q = 0; q < pairs; ++q)
            y[q] = p[q].Frame(s[q], a[q]);
        float* frame = mix + 4 * i;
        __m128 m = _mm_loadu_ps(frame);
        for (int q = 0; q < pairs; ++q) {
            m = _mm_add_ps(m, _mm256_castps256_ps128(y[q]));
            m = _mm_add_ps(m, _mm256_extractf128_ps(y[q], 1));
        }
        _mm_storeu_ps(frame, m);
        if (i + 1 < to)
            for (int q = 0; q < pairs; ++q)
                a[q] = p[q].Amplitude(s[q]);
    }
    for (int q = 0; q < pairs; ++q)
        p[q].End(s[q]);
}

// Runs `frames` frames of one to four loaded groups (in group order).
void RunWideLanes(VoiceLanes* const* lanes, int count, float* mix, int frames)
{
    VoiceLanes none;  // no sounding voice: the partner of an odd group out
    RunBetweenEvents(lanes, count, frames,
                     [mix, &none](VoiceLanes* const* live, int n, int from, int to, const unsigned* ticked,
                                  const unsigned* due) {
                         if (n > 2)
                             RunWideSpan<2>(live, n, &none, mix, from, to, ticked, due);
                         else
                             RunWideSpan<1>(live, n, &none, mix, from, to, ticked, due);
                     });
}

}  // namespace

bool Voice::WideLanesAvailable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void Voice::PlayGroupFrame(Voice* const* group, float* frame)
{
    for (int k = 0; k < 4; ++k) {
        if (group[k]->age != 0)
            frame[k] += group[k]->PlayRun();
    }
}

void Voice::RunGroups(Voice* const* const* groups, int count, float* mix, int frames, bool wide)
{
    VoiceLanes lanes[4];
    VoiceLanes* all[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
    bool loaded[4] = {};
    bool allLoaded = true;
    for (int g = 0; g < count; ++g) {
        loaded[g] = lanes[g].Load(groups[g]);
        allLoaded = allLoaded && loaded[g];
    }
    const auto run = wide ? RunWideLanes : RunLanes;
    if (allLoaded && (wide || count <= 2)) {
        run(all, count, mix, frames);
        return;
    }
    // Two at a time, or group by group when one of them must run through
    // PlayRun, so each mix sample still adds the groups in order.
    for (int g = 0; g < count; g += 2) {
        if (g + 1 < count && loaded[g] && loaded[g + 1]) {
            run(all + g, 2, mix, frames);
            continue;
        }
        for (int k = g; k < std::min(g + 2, count); ++k) {
            if (loaded[k]) {
                run(all + k, 1, mix, frames);
            } else {
                for (int i = 0; i < frames; ++i)
                    PlayGroupFrame(groups[k], mix + 4 * i);
            }
        }
    }
}
