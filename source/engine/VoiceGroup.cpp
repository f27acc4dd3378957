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
#include <emmintrin.h>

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
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = Lowest(lanes);
        Voice& v = *voice[k];
        v.ControlUpdate();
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

// Runs `frames` frames of one or two loaded groups (in group order).
void RunLanes(VoiceLanes* const* lanes, int count, float* mix, int frames)
{
    int i = 0;
    while (i < frames) {
        VoiceLanes* live[2];
        unsigned ticked[2] = {}, due[2] = {};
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
        if (n == 2)
            RunSpan<2>(live, mix, i, end, ticked, due);
        else
            RunSpan<1>(live, mix, i, end, ticked, due);
        i = end;
    }
    for (int g = 0; g < count; ++g)
        lanes[g]->Save(frames);
}

}  // namespace

void Voice::PlayGroupFrame(Voice* const* group, float* frame)
{
    for (int k = 0; k < 4; ++k) {
        if (group[k]->age != 0)
            frame[k] += group[k]->PlayRun();
    }
}

void Voice::RunGroups(Voice* const* const* groups, int count, float* mix, int frames)
{
    VoiceLanes lanes[2];
    bool loaded[2] = {};
    for (int g = 0; g < count; ++g)
        loaded[g] = lanes[g].Load(groups[g]);
    if (count == 2 && loaded[0] && loaded[1]) {
        VoiceLanes* both[2] = {&lanes[0], &lanes[1]};
        RunLanes(both, 2, mix, frames);
        return;
    }
    // Group by group, so each mix sample still adds them in order.
    for (int g = 0; g < count; ++g) {
        if (loaded[g]) {
            VoiceLanes* one = &lanes[g];
            RunLanes(&one, 1, mix, frames);
        } else {
            for (int i = 0; i < frames; ++i)
                PlayGroupFrame(groups[g], mix + 4 * i);
        }
    }
}
