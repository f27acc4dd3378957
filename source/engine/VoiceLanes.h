#pragma once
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
// A group alone whose modulating voices are not modulated themselves runs
// skewed instead: its modulated voices play one frame behind the others, so
// every link reads an output of an earlier step (VoiceLoopSSE.cpp).
//
// Two groups run side by side when they can: each group's frame is one long
// chain of dependent operations (filter recursion, saturation division), and
// two independent chains keep the processor busy. Each span is compiled for
// the parts its groups need (noise, second filter stage, ring, saturation).
//
// The lane loop is spread over four files: this header (the lanes of a
// group and their walk from event to event), VoiceLanes.cpp (taking the
// voices over and handing them back, events, control updates),
// VoiceLoopSSE.cpp (the four-lane frame) and VoiceLoopAVX2.cpp (the
// eight-lane frame); Voice::RunGroups (VoiceGroup.cpp) chooses between them.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/Voice.h"

namespace voice_lanes {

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

// The frame's optional parts. A span runs either with the group's flags read
// as it goes (kRuntimeFeatures) or with the group's set of parts fixed at
// compile time, so that no test of a flag stands in the frame.
constexpr unsigned kNoise = 1, kStage2 = 2, kRing = 4, kDrive = 8, kRuntimeFeatures = 16;
// The filters' precise form (FilterBank.h), above 44.1 kHz: run by the spans
// that read the flags as they go, never by those of fixed parts. Its history
// and arithmetic are doubles, like FilterBank's own.
constexpr unsigned kPreciseForm = 32;

// Whether a frame compiled for features F runs `part`, which the group
// needs where `flag` is set.
template <unsigned F>
inline bool Runs(unsigned part, bool flag)
{
    if constexpr (F == kRuntimeFeatures)
        return flag;
    else
        return (F & part) != 0;
}

// The four lanes' noise maps in double precision: one AVX vector where the
// lane loop is compiled for AVX2, two SSE vectors elsewhere (GCC's generic
// vectors), the same arithmetic lane for lane.
using Doubles4 = double __attribute__((vector_size(32)));

// Through memory, by reference: a vector of doubles passed or returned by
// value would change the calling convention between the encodings.
inline void LoadDoubles(Doubles4& v, const double* p)
{
    std::memcpy(&v, p, sizeof v);
}

inline void StoreDoubles(double* p, const Doubles4& v)
{
    std::memcpy(p, &v, sizeof v);
}

// A group's sample-rate state, held in registers while it runs.
struct LaneState {
    __m128 x1, x2, y1, y2;      // filter stage 1 history
    __m128 sx1, sx2, sy1, sy2;  // stage 2 (24 dB types)
    // The precise form's history (zero where the group runs the direct form).
    Doubles4 px1{}, px2{}, py1{}, py2{}, psx1{}, psx2{}, psy1{}, psy2{};
    __m128 pos, osc, envCur;
    Doubles4 noise;
};

// Sine shapers (WaveShaper of type kLfoSine at a fixed volume and
// frequency) of four lanes, one a lane, stepped together: each lane performs
// WaveShaper::Tick's operations in its order (SineAt's integer folding, then
// its float operations), so each gives Tick's bits.
struct SineLanes {
    alignas(16) uint64_t phase[4], step[4];
    alignas(16) float raw[4], smoothed[4], volume[4];

    void Clear();
    // Starts the shaper running where it has not run yet.
    void Load(int lane, WaveShaper& s, float volume);
    // The state a tick changes (the volume stays the caller's).
    void Save(int lane, WaveShaper& s) const;
    // Ticks the lanes of `due`; true when every lane stepped (all due,
    // none at a zero volume).
    bool Tick(__m128 due);
};

}  // namespace voice_lanes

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

    // The parts of a span (RunSpan, RunWideSpan); Frame, RingInput and
    // Filter are the four-lane loop's (VoiceLoopSSE.cpp).
    voice_lanes::LaneState LoadState() const;
    void StoreState(const voice_lanes::LaneState& s);
    __m128 Amplitude(voice_lanes::LaneState& s, unsigned ticked);
    void ControlUpdates(unsigned lanes, int frame);
    // The parts of the frame the group needs (voice_lanes::kNoise ...).
    unsigned Features() const;
    // Whether the group's filters run in the precise form; its spans then
    // read the flags as they go.
    bool PreciseForm() const { return preciseForm; }
    // Whether the amplitude stays as it is through a span: no envelope ramps.
    bool SteadyAmplitude() const { return voice_lanes::BitsOf(envRampMask) == 0; }
    template <unsigned F>
    __m128 Frame(voice_lanes::LaneState& s, __m128 amp);
    template <unsigned F>
    void Oscillators(voice_lanes::LaneState& s, __m128* in, unsigned running);
    // Skewed spans (RunSkewedSpan): where each voice modulated by another
    // sounding voice of the group plays one frame behind the rest, so no
    // chain of operations runs through two voices within a frame. Not where
    // a modulating voice is modulated itself.
    bool Skewed() const { return skewed; }
    __m128 LagLanes() const { return voice_lanes::MaskOf(lagMask); }
    unsigned LaggingLanes() const { return voice_lanes::BitsOf(lagMask); }
    unsigned ActiveLanes() const { return active; }
    template <unsigned F>
    __m128 SkewedFrame(voice_lanes::LaneState& s, const __m128* in, __m128 a, __m128 o2);
    // The frame's values kept for Save, to take back where a skewed span's
    // last step leaves lanes alone.
    struct FrameValues {
        __m128 value, noise, amp, out;
    };
    FrameValues SaveFrameValues() const
    {
        return {_mm_load_ps(value), _mm_load_ps(noise), _mm_load_ps(amp), _mm_load_ps(out)};
    }
    void RestoreFrameValues(const FrameValues& v, __m128 changed)
    {
        using voice_lanes::Select;
        _mm_store_ps(value, Select(changed, _mm_load_ps(value), v.value));
        _mm_store_ps(noise, Select(changed, _mm_load_ps(noise), v.noise));
        _mm_store_ps(amp, Select(changed, _mm_load_ps(amp), v.amp));
        _mm_store_ps(out, Select(changed, _mm_load_ps(out), v.out));
    }

private:
    void LoadLane(int k);
    void LoadControl(int k);
    // The part of LoadControl that each control update renews: the
    // increment and the amplitude's modulation.
    void LoadModulation(int k);
    void LoadSegment(int k);
    void LoadLfos(int k);
    void LoadVectorShapers();
    void SaveVectorShapers(int k);
    void TickVectorLfo(int j, unsigned lanes, __m128 due);
    void ShaperUpdates(unsigned lanes);
    void LoadEnvelope(int k, int frame);
    void LinkRing();
    void UpdateFlags();
    void SaveLane(int k, int frames);
    void EndVoice(int k, int frame);
    void AdvanceSegments(unsigned lanes);
    __m128 RingInput(__m128 own, __m128 later, __m128 earlier) const;
    template <unsigned F>
    __m128 Filter(voice_lanes::LaneState& s, const __m128* in, __m128 ring) const;
    template <unsigned F>
    __m128 Saturate(__m128 o) const;
    __m128 Output(voice_lanes::LaneState& s, __m128 o, __m128 a);

    Voice* const* group = nullptr;
    Voice* voice[4] = {};  // null for a free voice
    unsigned active = 0;   // lanes of sounding voices
    int partner[4] = {-1, -1, -1, -1};  // lane of each voice's ring partner
    int earlyPasses = 0;   // extra filter passes for partners earlier in the group

    // The LFOs of each lane whose envelopes hold and whose speed is set
    // (bit j for LFO j) for the whole run, and their depths: their step in
    // a control update is the shaper's volume and tick alone.
    unsigned steadyLfos[4] = {};
    alignas(16) float lfoDepth[kNumLfos][4] = {};
    // LFOs that are steady sines in every sounding lane step four lanes a
    // vector (bit j for LFO j), their shapers' state held here for the run
    // and handed back with the lane; only the smoothed output goes back at
    // each update, for its readers. lfoTicked: lanes updated in this run.
    // The waveform's sine shapers A..D likewise (bit s for shaper s).
    unsigned vectorLfos = 0, lfoTicked = 0, vectorShapers = 0;
    voice_lanes::SineLanes lfoLanes[kNumLfos], shaperLanes[4];
    float* lfoOut[kNumLfos][4] = {};  // the shapers' smoothed outputs
    // The lanes' filter settings; their coefficients (b0 .. gain below)
    // are the filters' own while the lanes run and go back with the lane.
    FilterBank::Lanes4 filterLanes;
    // Control rate: renewed by each control update.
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
    alignas(16) int32_t lagMask[4] = {};  // the lanes a skewed span plays a frame behind
    bool skewed = false;
    // The amplitude envelope: ramping lanes step, the others hold envOut.
    alignas(16) float envOut[4] = {}, envInc[4] = {};
    alignas(16) int32_t envRampMask[4] = {}, envSquareMask[4] = {};
    // Sample-rate state between spans, and the last frame's values.
    alignas(16) float x1[4] = {}, x2[4] = {}, y1[4] = {}, y2[4] = {};
    alignas(16) float sx1[4] = {}, sx2[4] = {}, sy1[4] = {}, sy2[4] = {};
    alignas(32) double px1[4] = {}, px2[4] = {}, py1[4] = {}, py2[4] = {};
    alignas(32) double psx1[4] = {}, psx2[4] = {}, psy1[4] = {}, psy2[4] = {};
    alignas(16) float pos[4] = {}, osc[4] = {}, envCur[4] = {};
    alignas(32) double noiseState[4] = {};
    alignas(16) float value[4] = {}, noise[4] = {}, amp[4] = {}, out[4] = {};

    // Which code the lanes need, from the masks of the sounding lanes.
    bool anyNoise = false, anyDrive = false, allDrive = false, any24 = false, all24 = false;
    bool anyCubic = false, allCubic = false, anyCurve = false, anyCosine = false, anyRing = false;
    bool preciseForm = false;  // every sounding lane's filter form

    // Frame indices of each lane's next control update and envelope event;
    // INT_MAX in empty lanes, so NextEvent takes the minimum of all lanes.
    int ctlAt[4] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, envAt[4] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    int32_t startCount[4] = {};
    int64_t startAge[4] = {};
};

inline unsigned VoiceLanes::Features() const
{
    using namespace voice_lanes;
    return (anyNoise ? kNoise : 0) | (any24 ? kStage2 : 0) | (anyRing ? kRing : 0) | (anyDrive ? kDrive : 0);
}

inline voice_lanes::LaneState VoiceLanes::LoadState() const
{
    voice_lanes::LaneState s;
    s.x1 = _mm_load_ps(x1), s.x2 = _mm_load_ps(x2), s.y1 = _mm_load_ps(y1), s.y2 = _mm_load_ps(y2);
    s.sx1 = _mm_load_ps(sx1), s.sx2 = _mm_load_ps(sx2), s.sy1 = _mm_load_ps(sy1), s.sy2 = _mm_load_ps(sy2);
    if (preciseForm) {
        voice_lanes::LoadDoubles(s.px1, px1), voice_lanes::LoadDoubles(s.px2, px2);
        voice_lanes::LoadDoubles(s.py1, py1), voice_lanes::LoadDoubles(s.py2, py2);
        voice_lanes::LoadDoubles(s.psx1, psx1), voice_lanes::LoadDoubles(s.psx2, psx2);
        voice_lanes::LoadDoubles(s.psy1, psy1), voice_lanes::LoadDoubles(s.psy2, psy2);
    }
    s.pos = _mm_load_ps(pos), s.osc = _mm_load_ps(osc), s.envCur = _mm_load_ps(envCur);
    voice_lanes::LoadDoubles(s.noise, noiseState);
    return s;
}

inline void VoiceLanes::StoreState(const voice_lanes::LaneState& s)
{
    _mm_store_ps(x1, s.x1), _mm_store_ps(x2, s.x2), _mm_store_ps(y1, s.y1), _mm_store_ps(y2, s.y2);
    _mm_store_ps(sx1, s.sx1), _mm_store_ps(sx2, s.sx2), _mm_store_ps(sy1, s.sy1), _mm_store_ps(sy2, s.sy2);
    if (preciseForm) {
        voice_lanes::StoreDoubles(px1, s.px1), voice_lanes::StoreDoubles(px2, s.px2);
        voice_lanes::StoreDoubles(py1, s.py1), voice_lanes::StoreDoubles(py2, s.py2);
        voice_lanes::StoreDoubles(psx1, s.psx1), voice_lanes::StoreDoubles(psx2, s.psx2);
        voice_lanes::StoreDoubles(psy1, s.psy1), voice_lanes::StoreDoubles(psy2, s.psy2);
    }
    _mm_store_ps(pos, s.pos), _mm_store_ps(osc, s.osc), _mm_store_ps(envCur, s.envCur);
    voice_lanes::StoreDoubles(noiseState, s.noise);
}

// The frame's amplitude: e * (1 + LFO * depth) + controller * depth, with
// the envelope stepped (lanes in `ticked` were ticked by Events).
inline __m128 VoiceLanes::Amplitude(voice_lanes::LaneState& s, unsigned ticked)
{
    __m128 ramp = voice_lanes::MaskOf(envRampMask);
    if (ticked != 0)
        ramp = _mm_andnot_ps(voice_lanes::LanesOf(ticked), ramp);
    const __m128 stepped = _mm_add_ps(s.envCur, _mm_load_ps(envInc));
    const __m128 square = voice_lanes::MaskOf(envSquareMask);
    const __m128 shaped = voice_lanes::Select(square, _mm_mul_ps(stepped, stepped), stepped);
    s.envCur = voice_lanes::Select(ramp, stepped, s.envCur);
    const __m128 e = voice_lanes::Select(ramp, shaped, _mm_load_ps(envOut));
    _mm_store_ps(envOut, e);
    return _mm_add_ps(_mm_mul_ps(e, _mm_load_ps(ampScale)), _mm_load_ps(ampOffset));
}

namespace voice_lanes {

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

// Runs `frames` frames of one or two loaded groups (in group order), four
// lanes a vector (VoiceLoopSSE.cpp).
void RunLanes(VoiceLanes* const* lanes, int count, float* mix, int frames);
// The same four-lane loop in AVX2's encoding; only where ProcessorHasAVX2.
void RunLanesVEX(VoiceLanes* const* lanes, int count, float* mix, int frames);
// Runs `frames` frames of one to four loaded groups (in group order), eight
// lanes a vector (VoiceLoopAVX2.cpp); only where ProcessorHasAVX2.
void RunWideLanes(VoiceLanes* const* lanes, int count, float* mix, int frames);

}  // namespace voice_lanes
