#include "engine/FX_Chorus.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/Processor.h"
#include "model/Globals.h"

namespace {
// One turn of the sweep as single precision holds 2 pi.
constexpr double kSweepTurn = 6.2831854820251465;
}

FX_Chorus::FX_Chorus() : wideBatches(ProcessorHasAVX2())
{
    Rings made = MakeRings(fGlobalSampleRate);
    SwapRings(made);
}

uint32_t FX_Chorus::RingLengthFor(float rate)
{
    const float r = std::min(rate, kLargestSizedRate);
    // Set's delay for the longest time, then the deepest swing on both sides
    // and the two samples the taps read past it.
    const double longest = static_cast<int32_t>(r * kLongestTimeMs * 0.001f);
    const double swing = 2.0 * std::ceil(kDeepestDepth * r / kDepthRate);
    return std::bit_ceil(static_cast<uint32_t>(std::max(longest + swing + 3.0, double{kShortestRing})));
}

FX_Chorus::Rings FX_Chorus::MakeRings(float rate)
{
    Rings made;
    made.length = RingLengthFor(rate);
    made.store = std::make_unique<float[]>(2 * static_cast<size_t>(made.length));
    return made;
}

float FX_Chorus::DeepestSwing() const
{
    return static_cast<float>((ringMask + 1) / 4);
}

int32_t FX_Chorus::LongestDelay(float swing) const
{
    return static_cast<int32_t>(ringMask) - 2 - 2 * static_cast<int32_t>(swing);
}

void FX_Chorus::SwapRings(Rings& other) noexcept
{
    std::swap(rings, other);
    ringLeft = rings.store.get();
    ringRight = ringLeft + rings.length;
    ringMask = rings.length - 1;
    if (depth > DeepestSwing())
        depth = DeepestSwing();
    delaySamples = std::min(delaySamples, LongestDelay(depth));
    delayOffset = std::min(delayOffset, LongestDelay(depth));
}

void FX_Chorus::Set(float mix, float time, float speed, float newDepth, float newFeedback)
{
    const float sr = fGlobalSampleRate;
    wetGain = mix;
    dryGain = 1.0f - mix;
    timeMs = time;
    // The same swing in time at every rate; no deeper than the rings hold,
    // and the base delay no longer than they hold behind it.
    float swing = newDepth * (sr / kDepthRate);
    if (swing > DeepestSwing())
        swing = DeepestSwing();
    depth = swing;
    feedback = (newFeedback - 0.5f) * 1.88f;
    delaySamples = std::min(static_cast<int32_t>(sr * time * 0.001f), LongestDelay(swing));
    omega = static_cast<double>(speed * 3.1415927f / sr) * 2.5;

    // The oscillator carries on from where it stands, at the new speed.
    phase = std::fmod(phase, kSweepTurn);
    pendingCoef = 2.0 * std::cos(omega);
    pendingY1 = std::sin(phase);
    pendingY2 = std::sin(phase - omega);
    active = 1;
    pending.store(true, std::memory_order_release);
}

void FX_Chorus::Resume()
{
    std::memset(ringLeft, 0, sizeof(float) * 2 * static_cast<size_t>(rings.length));
    feedbackLeft = 0;
    feedbackRight = 0;
    delayOffset = delaySamples;
}

namespace {

constexpr int kBatch = FX_Chorus::kBatch;

// What holds through a block.
struct Settings {
    float fb, wet, dry, depth;
    int32_t spread, target;
    double coef, step;
    uint32_t mask;  // the rings' length - 1
};

// The running state. Each loop below works on a local copy: the ring stores
// could otherwise alias it, and every sample would store and reload it.
struct State {
    uint32_t pos;  // index pos + k holds the input of k samples ago
    int32_t offset, left0, right0;
    float frac, fbLeft, fbRight;
    double y1, y2, ph;
    float energy;
};

// The base delay moves one sample per sample towards the one asked for.
inline int32_t Glide(int32_t offset, int32_t target)
{
    if (offset < target)
        return offset + 1;
    if (offset > target)
        return offset - 1;
    return offset;
}

// n samples, one at a time: the definition.
State PlainSamples(const Settings& s, State st, float* ringLeft, float* ringRight, float* left, float* right,
                   int n)
{
    for (int i = 0; i < n; ++i) {
        const float inL = left[i];
        const float inR = right[i];
        const uint32_t w = st.pos & s.mask;
        if (s.fb == 0.0f) {
            ringLeft[w] = inL + 1e-20f;
            ringRight[w] = inR + 1e-20f;
        } else {
            ringLeft[w] = s.fb * st.fbLeft + 1e-20f + inL;
            ringRight[w] = s.fb * st.fbRight + 1e-20f + inR;
        }

        const uint32_t base = st.pos + static_cast<uint32_t>(st.offset);
        const uint32_t iL = base + static_cast<uint32_t>(st.left0);
        const uint32_t iR = base + static_cast<uint32_t>(st.right0);
        const float frac = st.frac;
        const float tapL = (1.0f - frac) * ringLeft[iL & s.mask] + frac * ringLeft[(iL + 1) & s.mask];
        const float tapR = (1.0f - frac) * ringRight[(iR + 1) & s.mask] + frac * ringRight[iR & s.mask];
        if (s.fb != 0.0f) {
            st.fbLeft = tapL;
            st.fbRight = tapR;
        }
        --st.pos;

        const float m = (static_cast<float>(st.y1) + 1.0f) * s.depth;
        st.left0 = static_cast<int32_t>(m);
        st.right0 = s.spread - st.left0;
        st.frac = m - static_cast<float>(st.left0);

        const double y = s.coef * st.y1 - st.y2;
        st.y2 = st.y1;
        st.y1 = y;
        st.ph += s.step;
        st.offset = Glide(st.offset, s.target);

        const float outL = s.dry * inL + s.wet * tapL;
        const float outR = s.dry * inR + s.wet * tapR;
        left[i] = outL;
        right[i] = outR;
        st.energy = st.energy + outR * outR + outL * outL;
    }
    return st;
}

// The oscillator through a batch from (y1, y2, ph): its value at each
// sample (each sets the taps of the sample after it) and its state after.
struct OscillatorRun {
    double v[kBatch];
    double y1, y2, ph;
};
[[gnu::always_inline]] inline OscillatorRun Oscillate(const Settings& s, double y1, double y2, double ph)
{
    OscillatorRun out;
#pragma GCC unroll 8
    for (int j = 0; j < kBatch; ++j) {
        out.v[j] = y1;
        const double y = s.coef * y1 - y2;
        y2 = y1;
        y1 = y;
        ph += s.step;
    }
    out.y1 = y1, out.y2 = y2, out.ph = ph;
    return out;
}

// A batch's oscillator values as floats, in time order, and its state after
// the batch: what BatchPair reads.
struct PairOscillator {
    __m128 lo, hi;
    double y1, y2, ph;
};
[[gnu::always_inline]] inline PairOscillator OscillatePair(const Settings& s, double y1, double y2, double ph)
{
    const OscillatorRun r = Oscillate(s, y1, y2, ph);
    const double* v = r.v;
    return {_mm_movelh_ps(_mm_cvtpd_ps(_mm_set_pd(v[1], v[0])), _mm_cvtpd_ps(_mm_set_pd(v[3], v[2]))),
            _mm_movelh_ps(_mm_cvtpd_ps(_mm_set_pd(v[5], v[4])), _mm_cvtpd_ps(_mm_set_pd(v[7], v[6]))), r.y1, r.y2,
            r.ph};
}

// The base delay at each sample of a batch; returns the one after it.
inline int32_t Offsets(const Settings& s, int32_t offset, int32_t* at)
{
    for (int j = 0; j < kBatch; ++j) {
        at[j] = offset;
        offset = Glide(offset, s.target);
    }
    return offset;
}

// The output's energy, sample after sample in the definition's order.
[[gnu::always_inline]] inline float AddEnergy(float energy, const float* sqL, const float* sqR)
{
#pragma GCC unroll 8
    for (int j = 0; j < kBatch; ++j)
        energy = energy + sqR[j] + sqL[j];
    return energy;
}

inline __m128 Reverse(__m128 x)
{
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
}

// Samples 0..3 in lo, 4..7 in hi move one sample later; carry (lane 0)
// comes in first. Returns what falls out of the end (lane 0).
inline __m128 Delay(__m128& lo, __m128& hi, __m128 carry)
{
    const __m128 lr = _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 1, 0, 3));
    const __m128 hr = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 1, 0, 3));
    lo = _mm_move_ss(lr, carry);
    hi = _mm_move_ss(hr, lr);
    return hr;
}

inline __m128i Delay(__m128i& lo, __m128i& hi, int32_t carry)
{
    __m128 l = _mm_castsi128_ps(lo), h = _mm_castsi128_ps(hi);
    const __m128 out = Delay(l, h, _mm_castsi128_ps(_mm_cvtsi32_si128(carry)));
    lo = _mm_castps_si128(l), hi = _mm_castps_si128(h);
    return _mm_castps_si128(out);
}

// How far back a tap reaches: base delay plus tap offset, wrapping as the
// ring indices do.
inline int32_t Back(int32_t offset, int32_t tap)
{
    return static_cast<int32_t>(static_cast<uint32_t>(offset) + static_cast<uint32_t>(tap));
}

// Whether a tap k samples back (k taken modulo the ring) and the sample
// before it were written before the batch: k is at least a batch and the
// sample before does not come round to the newest slot.
inline bool ReachesPastBatch(int32_t k, uint32_t mask)
{
    const uint32_t e = static_cast<uint32_t>(k) & mask;
    return e >= static_cast<uint32_t>(kBatch) && e < mask;
}

// Where every sample of a batch taps k samples back: whether the run of its
// taps, and of the samples before them, lies in one piece of the ring and
// was all written before the batch. top is where the run starts.
inline bool SteadyRun(uint32_t pos, int32_t k, uint32_t mask, uint32_t& top)
{
    top = (pos + static_cast<uint32_t>(k)) & mask;
    return ReachesPastBatch(k, mask) && top >= kBatch - 1 && top < mask;
}

// Lanes of k (taps k samples back, modulo the ring) whose tap and the
// sample before it were written before the batch: k is at least a batch
// and the sample before does not come round to the newest slot.
inline __m128i ReachesPastBatch(__m128i k, uint32_t mask)
{
    const __m128i ringMask = _mm_set1_epi32(static_cast<int32_t>(mask));
    const __m128i e = _mm_and_si128(k, ringMask);
    return _mm_and_si128(_mm_cmpgt_epi32(e, _mm_set1_epi32(kBatch - 1)), _mm_cmpgt_epi32(ringMask, e));
}

// ring[at[j] & mask] for the eight samples of a batch, at in two vectors.
inline void Gather(const float* ring, uint32_t mask, __m128i at0, __m128i at1, __m128& lo, __m128& hi)
{
    const __m128i ringMask = _mm_set1_epi32(static_cast<int32_t>(mask));
    alignas(16) uint32_t i[kBatch];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_and_si128(at0, ringMask));
    _mm_store_si128(reinterpret_cast<__m128i*>(i + 4), _mm_and_si128(at1, ringMask));
    lo = _mm_setr_ps(ring[i[0]], ring[i[1]], ring[i[2]], ring[i[3]]);
    hi = _mm_setr_ps(ring[i[4]], ring[i[5]], ring[i[6]], ring[i[7]]);
}

// ring[top - j] for the eight samples of a batch (top at least 7).
inline void LoadBackwards(const float* ring, uint32_t top, __m128& lo, __m128& hi)
{
    lo = Reverse(_mm_loadu_ps(ring + top - 3));
    hi = Reverse(_mm_loadu_ps(ring + top - 7));
}

// One batch, two vectors of four samples, its squared outputs into sqL and
// sqR for the caller to add to the energy. The taps are read before any of
// the batch's writes, which ReachesPastBatch makes what the definition
// reads. Returns false, having changed nothing, where that does not hold or
// the batch's writes wrap round the ring.
template <uint32_t kMask>
[[gnu::always_inline]] inline bool BatchPair(const Settings& s, State& st, const PairOscillator& osc,
                                             float* ringLeft, float* ringRight, float* left, float* right, float* sqL,
                                             float* sqR)
{
    const uint32_t mask = kMask != 0 ? kMask : s.mask;
    const uint32_t top = st.pos & mask;  // the batch writes top, top - 1, ...
    if (top < kBatch - 1)
        return false;

    State next = st;
    next.y1 = osc.y1, next.y2 = osc.y2, next.ph = osc.ph;
    // The tap offsets the oscillator gives; sample j takes those of j - 1.
    const __m128 one = _mm_set1_ps(1.0f), depth = _mm_set1_ps(s.depth);
    const __m128 m0 = _mm_mul_ps(_mm_add_ps(osc.lo, one), depth);
    const __m128 m1 = _mm_mul_ps(_mm_add_ps(osc.hi, one), depth);
    __m128i left0 = _mm_cvttps_epi32(m0), left1 = _mm_cvttps_epi32(m1);
    __m128 frac0 = _mm_sub_ps(m0, _mm_cvtepi32_ps(left0)), frac1 = _mm_sub_ps(m1, _mm_cvtepi32_ps(left1));
    const __m128i spread = _mm_set1_epi32(s.spread);
    __m128i right0 = _mm_sub_epi32(spread, left0), right1 = _mm_sub_epi32(spread, left1);
    next.left0 = _mm_cvtsi128_si32(Delay(left0, left1, st.left0));
    next.right0 = _mm_cvtsi128_si32(Delay(right0, right1, st.right0));
    next.frac = _mm_cvtss_f32(Delay(frac0, frac1, _mm_set_ss(st.frac)));

    __m128i offset0, offset1;
    if (st.offset == s.target) {
        offset0 = offset1 = _mm_set1_epi32(st.offset);
    } else {
        alignas(16) int32_t offset[kBatch];
        next.offset = Offsets(s, st.offset, offset);
        offset0 = _mm_load_si128(reinterpret_cast<const __m128i*>(offset));
        offset1 = _mm_load_si128(reinterpret_cast<const __m128i*>(offset + 4));
    }
    // How far back each sample's taps reach.
    const __m128i backL0 = _mm_add_epi32(offset0, left0), backL1 = _mm_add_epi32(offset1, left1);
    const __m128i backR0 = _mm_add_epi32(offset0, right0), backR1 = _mm_add_epi32(offset1, right1);

    // Left: a at the tap, b the sample before; right: c before, d at the tap.
    __m128 a0, a1, b0, b1, c0, c1, d0, d1;
    const int32_t firstL = Back(st.offset, st.left0), firstR = Back(st.offset, st.right0);
    const __m128i fixedL = _mm_set1_epi32(firstL), fixedR = _mm_set1_epi32(firstR);
    const __m128i steady =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(backL0, fixedL), _mm_cmpeq_epi32(backL1, fixedL)),
                      _mm_and_si128(_mm_cmpeq_epi32(backR0, fixedR), _mm_cmpeq_epi32(backR1, fixedR)));
    uint32_t topL = 0, topR = 0;
    if (_mm_movemask_ps(_mm_castsi128_ps(steady)) == 0xF && SteadyRun(st.pos, firstL, mask, topL) &&
        SteadyRun(st.pos, firstR, mask, topR)) {
        // Taps that stay put in the ring while the writes move on: runs of it.
        LoadBackwards(ringLeft, topL, a0, a1);
        LoadBackwards(ringLeft, topL + 1, b0, b1);
        LoadBackwards(ringRight, topR + 1, c0, c1);
        LoadBackwards(ringRight, topR, d0, d1);
    } else {
        const __m128i far =
            _mm_and_si128(_mm_and_si128(ReachesPastBatch(backL0, mask), ReachesPastBatch(backL1, mask)),
                          _mm_and_si128(ReachesPastBatch(backR0, mask), ReachesPastBatch(backR1, mask)));
        if (_mm_movemask_ps(_mm_castsi128_ps(far)) != 0xF)
            return false;
        const __m128i pos0 = _mm_sub_epi32(_mm_set1_epi32(static_cast<int32_t>(st.pos)), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i pos1 = _mm_sub_epi32(pos0, _mm_set1_epi32(4));
        const __m128i oneI = _mm_set1_epi32(1);
        const __m128i atL0 = _mm_add_epi32(pos0, backL0), atL1 = _mm_add_epi32(pos1, backL1);
        const __m128i atR0 = _mm_add_epi32(pos0, backR0), atR1 = _mm_add_epi32(pos1, backR1);
        Gather(ringLeft, mask, atL0, atL1, a0, a1);
        Gather(ringLeft, mask, _mm_add_epi32(atL0, oneI), _mm_add_epi32(atL1, oneI), b0, b1);
        Gather(ringRight, mask, _mm_add_epi32(atR0, oneI), _mm_add_epi32(atR1, oneI), c0, c1);
        Gather(ringRight, mask, atR0, atR1, d0, d1);
    }
    const __m128 tapL0 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, frac0), a0), _mm_mul_ps(frac0, b0));
    const __m128 tapL1 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, frac1), a1), _mm_mul_ps(frac1, b1));
    const __m128 tapR0 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, frac0), c0), _mm_mul_ps(frac0, d0));
    const __m128 tapR1 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, frac1), c1), _mm_mul_ps(frac1, d1));

    const __m128 inL0 = _mm_loadu_ps(left), inL1 = _mm_loadu_ps(left + 4);
    const __m128 inR0 = _mm_loadu_ps(right), inR1 = _mm_loadu_ps(right + 4);
    const __m128 tiny = _mm_set1_ps(1e-20f);
    __m128 wL0, wL1, wR0, wR1;
    if (s.fb == 0.0f) {
        wL0 = _mm_add_ps(inL0, tiny), wL1 = _mm_add_ps(inL1, tiny);
        wR0 = _mm_add_ps(inR0, tiny), wR1 = _mm_add_ps(inR1, tiny);
    } else {
        // Each sample feeds back the taps of the one before.
        __m128 fL0 = tapL0, fL1 = tapL1, fR0 = tapR0, fR1 = tapR1;
        next.fbLeft = _mm_cvtss_f32(Delay(fL0, fL1, _mm_set_ss(st.fbLeft)));
        next.fbRight = _mm_cvtss_f32(Delay(fR0, fR1, _mm_set_ss(st.fbRight)));
        const __m128 fb = _mm_set1_ps(s.fb);
        wL0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fb, fL0), tiny), inL0);
        wL1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fb, fL1), tiny), inL1);
        wR0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fb, fR0), tiny), inR0);
        wR1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fb, fR1), tiny), inR1);
    }
    _mm_storeu_ps(ringLeft + top - 3, Reverse(wL0));
    _mm_storeu_ps(ringLeft + top - 7, Reverse(wL1));
    _mm_storeu_ps(ringRight + top - 3, Reverse(wR0));
    _mm_storeu_ps(ringRight + top - 7, Reverse(wR1));

    const __m128 dry = _mm_set1_ps(s.dry), wet = _mm_set1_ps(s.wet);
    const __m128 outL0 = _mm_add_ps(_mm_mul_ps(dry, inL0), _mm_mul_ps(wet, tapL0));
    const __m128 outL1 = _mm_add_ps(_mm_mul_ps(dry, inL1), _mm_mul_ps(wet, tapL1));
    const __m128 outR0 = _mm_add_ps(_mm_mul_ps(dry, inR0), _mm_mul_ps(wet, tapR0));
    const __m128 outR1 = _mm_add_ps(_mm_mul_ps(dry, inR1), _mm_mul_ps(wet, tapR1));
    _mm_storeu_ps(left, outL0);
    _mm_storeu_ps(left + 4, outL1);
    _mm_storeu_ps(right, outR0);
    _mm_storeu_ps(right + 4, outR1);
    _mm_store_ps(sqL, _mm_mul_ps(outL0, outL0));
    _mm_store_ps(sqL + 4, _mm_mul_ps(outL1, outL1));
    _mm_store_ps(sqR, _mm_mul_ps(outR0, outR0));
    _mm_store_ps(sqR + 4, _mm_mul_ps(outR1, outR1));
    next.pos = st.pos - kBatch;
    st = next;
    return true;
}

#define LUMRA_AVX2 __attribute__((target("avx2"), always_inline)) inline

LUMRA_AVX2 __m256 Reverse(__m256 x)
{
    return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The eight samples move one sample later; carry comes in first. Returns
// what falls out of the end.
LUMRA_AVX2 float Delay(__m256& x, float carry)
{
    const __m256 r = _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6));
    x = _mm256_blend_ps(r, _mm256_set1_ps(carry), 1);
    return _mm256_cvtss_f32(r);
}

LUMRA_AVX2 int32_t Delay(__m256i& x, int32_t carry)
{
    __m256 f = _mm256_castsi256_ps(x);
    const float out = Delay(f, std::bit_cast<float>(carry));
    x = _mm256_castps_si256(f);
    return std::bit_cast<int32_t>(out);
}

LUMRA_AVX2 __m256i ReachesPastBatch(__m256i k, uint32_t mask)
{
    const __m256i ringMask = _mm256_set1_epi32(static_cast<int32_t>(mask));
    const __m256i e = _mm256_and_si256(k, ringMask);
    return _mm256_and_si256(_mm256_cmpgt_epi32(e, _mm256_set1_epi32(kBatch - 1)), _mm256_cmpgt_epi32(ringMask, e));
}

LUMRA_AVX2 __m256 Gather(const float* ring, uint32_t mask, __m256i at)
{
    return _mm256_i32gather_ps(ring, _mm256_and_si256(at, _mm256_set1_epi32(static_cast<int32_t>(mask))), 4);
}

// PairOscillator as one vector.
struct WideOscillator {
    __m256 y;
    double y1, y2, ph;
};
__attribute__((target("avx2"))) inline WideOscillator OscillateWide(const Settings& s, double y1, double y2, double ph)
{
    const OscillatorRun r = Oscillate(s, y1, y2, ph);
    const double* v = r.v;
    return {_mm256_set_m128(_mm256_cvtpd_ps(_mm256_set_pd(v[7], v[6], v[5], v[4])),
                            _mm256_cvtpd_ps(_mm256_set_pd(v[3], v[2], v[1], v[0]))),
            r.y1, r.y2, r.ph};
}

// BatchPair as one vector of eight samples.
template <uint32_t kMask>
__attribute__((target("avx2"))) inline bool BatchWide(const Settings& s, State& st, const WideOscillator& osc,
                                                      float* ringLeft, float* ringRight, float* left, float* right,
                                                      float* sqL, float* sqR)
{
    const uint32_t mask = kMask != 0 ? kMask : s.mask;
    const uint32_t top = st.pos & mask;
    if (top < kBatch - 1)
        return false;

    State next = st;
    next.y1 = osc.y1, next.y2 = osc.y2, next.ph = osc.ph;
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 m = _mm256_mul_ps(_mm256_add_ps(osc.y, one), _mm256_set1_ps(s.depth));
    __m256i leftTap = _mm256_cvttps_epi32(m);
    __m256 frac = _mm256_sub_ps(m, _mm256_cvtepi32_ps(leftTap));
    __m256i rightTap = _mm256_sub_epi32(_mm256_set1_epi32(s.spread), leftTap);
    next.left0 = Delay(leftTap, st.left0);
    next.right0 = Delay(rightTap, st.right0);
    next.frac = Delay(frac, st.frac);

    __m256i offset;
    if (st.offset == s.target) {
        offset = _mm256_set1_epi32(st.offset);
    } else {
        alignas(32) int32_t at[kBatch];
        next.offset = Offsets(s, st.offset, at);
        offset = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
    }
    const __m256i backL = _mm256_add_epi32(offset, leftTap), backR = _mm256_add_epi32(offset, rightTap);
    __m256 a, b, c, d;
    const int32_t firstL = Back(st.offset, st.left0), firstR = Back(st.offset, st.right0);
    const __m256i steady = _mm256_and_si256(_mm256_cmpeq_epi32(backL, _mm256_set1_epi32(firstL)),
                                            _mm256_cmpeq_epi32(backR, _mm256_set1_epi32(firstR)));
    uint32_t topL = 0, topR = 0;
    if (_mm256_movemask_ps(_mm256_castsi256_ps(steady)) == 0xFF && SteadyRun(st.pos, firstL, mask, topL) &&
        SteadyRun(st.pos, firstR, mask, topR)) {
        // Taps that stay put in the ring while the writes move on: runs of it.
        a = Reverse(_mm256_loadu_ps(ringLeft + topL - 7));
        b = Reverse(_mm256_loadu_ps(ringLeft + topL - 6));
        c = Reverse(_mm256_loadu_ps(ringRight + topR - 6));
        d = Reverse(_mm256_loadu_ps(ringRight + topR - 7));
    } else {
        const __m256i far = _mm256_and_si256(ReachesPastBatch(backL, mask), ReachesPastBatch(backR, mask));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(far)) != 0xFF)
            return false;
        const __m256i pos = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int32_t>(st.pos)),
                                             _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i oneI = _mm256_set1_epi32(1);
        const __m256i atL = _mm256_add_epi32(pos, backL), atR = _mm256_add_epi32(pos, backR);
        a = Gather(ringLeft, mask, atL);
        b = Gather(ringLeft, mask, _mm256_add_epi32(atL, oneI));
        c = Gather(ringRight, mask, _mm256_add_epi32(atR, oneI));
        d = Gather(ringRight, mask, atR);
    }
    const __m256 rest = _mm256_sub_ps(one, frac);
    const __m256 tapL = _mm256_add_ps(_mm256_mul_ps(rest, a), _mm256_mul_ps(frac, b));
    const __m256 tapR = _mm256_add_ps(_mm256_mul_ps(rest, c), _mm256_mul_ps(frac, d));

    const __m256 inL = _mm256_loadu_ps(left), inR = _mm256_loadu_ps(right);
    const __m256 tiny = _mm256_set1_ps(1e-20f);
    __m256 wL, wR;
    if (s.fb == 0.0f) {
        wL = _mm256_add_ps(inL, tiny);
        wR = _mm256_add_ps(inR, tiny);
    } else {
        __m256 fL = tapL, fR = tapR;
        next.fbLeft = Delay(fL, st.fbLeft);
        next.fbRight = Delay(fR, st.fbRight);
        const __m256 fb = _mm256_set1_ps(s.fb);
        wL = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(fb, fL), tiny), inL);
        wR = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(fb, fR), tiny), inR);
    }
    _mm256_storeu_ps(ringLeft + top - 7, Reverse(wL));
    _mm256_storeu_ps(ringRight + top - 7, Reverse(wR));

    const __m256 dry = _mm256_set1_ps(s.dry), wet = _mm256_set1_ps(s.wet);
    const __m256 outL = _mm256_add_ps(_mm256_mul_ps(dry, inL), _mm256_mul_ps(wet, tapL));
    const __m256 outR = _mm256_add_ps(_mm256_mul_ps(dry, inR), _mm256_mul_ps(wet, tapR));
    _mm256_storeu_ps(left, outL);
    _mm256_storeu_ps(right, outR);
    _mm256_store_ps(sqL, _mm256_mul_ps(outL, outL));
    _mm256_store_ps(sqR, _mm256_mul_ps(outR, outR));
    next.pos = st.pos - kBatch;
    st = next;
    return true;
}

#undef LUMRA_AVX2

// Batches from the start of left and right on, while they qualify, up to
// count samples (a multiple of a batch); returns the samples done. Each
// batch's oscillator runs a batch ahead, and its squares join the energy a
// batch behind, so that the two serial chains overlap the batch's work. The
// settings come by value: the ring stores then cannot alias them.
template <class Oscillator, Oscillator (*Ahead)(const Settings&, double, double, double),
          bool (*Batch)(const Settings&, State&, const Oscillator&, float*, float*, float*, float*, float*, float*)>
inline int Batches(const Settings s, State& state, float* ringLeft, float* ringRight, float* left, float* right,
                   int count)
{
    State st = state;
    alignas(32) float sq[2][2][kBatch];
    const float* owed = nullptr;  // the last batch's squares, not yet added
    Oscillator osc = Ahead(s, st.y1, st.y2, st.ph);
    int n = 0;
    for (int t = 0; n < count; n += kBatch, t ^= 1) {
        const Oscillator ahead = Ahead(s, osc.y1, osc.y2, osc.ph);
        if (!Batch(s, st, osc, ringLeft, ringRight, left + n, right + n, sq[t][0], sq[t][1]))
            break;
        if (owed)
            st.energy = AddEnergy(st.energy, owed, owed + kBatch);
        owed = sq[t][0];
        osc = ahead;
    }
    if (owed)
        st.energy = AddEnergy(st.energy, owed, owed + kBatch);
    state = st;
    return n;
}

// Batches with BatchPair, and with BatchWide: all of it inlined, the latter
// built for AVX2.
// The rings' usual length (8192 samples, up to 79 kHz) is compiled in: the
// mask taken from the settings costs the batches a tenth more.
constexpr uint32_t kUsualMask = FX_Chorus::kShortestRing - 1;

__attribute__((flatten)) int PairBatches(const Settings& s, State& state, float* ringLeft, float* ringRight,
                                         float* left, float* right, int count)
{
    if (s.mask == kUsualMask)
        return Batches<PairOscillator, OscillatePair, BatchPair<kUsualMask>>(s, state, ringLeft, ringRight, left,
                                                                             right, count);
    return Batches<PairOscillator, OscillatePair, BatchPair<0>>(s, state, ringLeft, ringRight, left, right, count);
}

__attribute__((target("avx2"), flatten)) int WideBatches(const Settings& s, State& state, float* ringLeft,
                                                         float* ringRight, float* left, float* right, int count)
{
    if (s.mask == kUsualMask)
        return Batches<WideOscillator, OscillateWide, BatchWide<kUsualMask>>(s, state, ringLeft, ringRight, left,
                                                                             right, count);
    return Batches<WideOscillator, OscillateWide, BatchWide<0>>(s, state, ringLeft, ringRight, left, right, count);
}

}  // namespace

float FX_Chorus::Process(float* left, float* right, int frames)
{
    return Render(left, right, frames, true);
}

float FX_Chorus::ProcessPlain(float* left, float* right, int frames)
{
    return Render(left, right, frames, false);
}

float FX_Chorus::Render(float* left, float* right, int frames, bool batches)
{
    if (active == 0)
        return 0.0f;
    if (pending.exchange(false, std::memory_order_acquire)) {
        oscCoef = pendingCoef;
        oscY1 = pendingY1;
        oscY2 = pendingY2;
    }

    const Settings s{feedback, wetGain, dryGain, depth, 2 * static_cast<int32_t>(depth), delaySamples, oscCoef, omega,
                     ringMask};
    State st{writePos, delayOffset, modLeft, modRight, modFrac, feedbackLeft, feedbackRight, oscY1, oscY2, phase, 0.0f};
    int n = 0;
    if (batches && frames >= kBatch) {
        // Where a batch does not qualify, it runs one sample at a time.
        const int whole = frames - frames % kBatch;
        while (n < whole) {
            n += wideBatches ? WideBatches(s, st, ringLeft, ringRight, left + n, right + n, whole - n)
                             : PairBatches(s, st, ringLeft, ringRight, left + n, right + n, whole - n);
            if (n < whole) {
                st = PlainSamples(s, st, ringLeft, ringRight, left + n, right + n, kBatch);
                n += kBatch;
            }
        }
    }
    if (n < frames)
        st = PlainSamples(s, st, ringLeft, ringRight, left + n, right + n, frames - n);

    writePos = st.pos;
    delayOffset = st.offset;
    modLeft = st.left0;
    modRight = st.right0;
    modFrac = st.frac;
    feedbackLeft = st.fbLeft;
    feedbackRight = st.fbRight;
    oscY1 = st.y1;
    oscY2 = st.y2;
    // Wrapped once a block, by the same turn as Set's, so that the sum keeps
    // its precision however long the chorus runs and Set restarts the
    // oscillator where it stands.
    phase = std::fmod(st.ph, kSweepTurn);
    return st.energy;
}
