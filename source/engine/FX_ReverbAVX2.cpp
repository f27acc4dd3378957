// The reverb's batches eight samples a vector (AVX2, no FMA, so nothing is
// contracted): element for element the operations of FX_Reverb::ProcessPlain.
//
// Within each vector of eight samples the lanes run backwards in time, as
// the rings do (their positions fall by one a sample), so that ring reads
// and writes are plain loads and stores.
#include "engine/FX_Reverb.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>
#include <limits>

#define LUMRA_WIDE __attribute__((target("avx2")))
#define LUMRA_WIDE_INLINE __attribute__((target("avx2"), always_inline))

namespace {

LUMRA_WIDE_INLINE inline __m256 Reverse(__m256 x)
{
    return _mm256_permutevar8x32_ps(x, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// ring[start .. start + 7] with the positions masked, for a read that wraps
// round the ring.
LUMRA_WIDE_INLINE inline __m256 Gather8(const float* ring, uint32_t mask, uint32_t start)
{
    return _mm256_setr_ps(ring[start & mask], ring[(start + 1) & mask], ring[(start + 2) & mask],
                          ring[(start + 3) & mask], ring[(start + 4) & mask], ring[(start + 5) & mask],
                          ring[(start + 6) & mask], ring[(start + 7) & mask]);
}

// The same for a write.
LUMRA_WIDE_INLINE inline void Scatter8(float* ring, uint32_t mask, uint32_t start, __m256 x)
{
    alignas(32) float a[8];
    _mm256_store_ps(a, x);
    for (int i = 0; i < 8; ++i)
        ring[(start + static_cast<uint32_t>(i)) & mask] = a[i];
}

LUMRA_WIDE_INLINE inline void Butterfly(__m256& a, __m256& b)
{
    const __m256 sum = _mm256_add_ps(a, b);
    b = _mm256_sub_ps(a, b);
    a = sum;
}

// In-place 8-point Walsh-Hadamard transform of eight vectors, in the plain
// loop's order (pairs, pairs of pairs, halves).
LUMRA_WIDE_INLINE inline void Hadamard8(__m256 (&x)[8])
{
    Butterfly(x[0], x[1]), Butterfly(x[2], x[3]), Butterfly(x[4], x[5]), Butterfly(x[6], x[7]);
    Butterfly(x[0], x[2]), Butterfly(x[1], x[3]), Butterfly(x[4], x[6]), Butterfly(x[5], x[7]);
    Butterfly(x[0], x[4]), Butterfly(x[1], x[5]), Butterfly(x[2], x[6]), Butterfly(x[3], x[7]);
}

// The columns of the 8x8 block whose row i is at row0 - i * pitch: c[j]
// holds element j of rows 0-7. The rows are read as halves, so that the
// transpose needs no shuffles across them.
LUMRA_WIDE_INLINE inline void Columns8(const float* row0, int pitch, __m256 (&c)[8])
{
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        __m256 a[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const float* r = row0 - i * pitch + 4 * half;
            a[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(r)), _mm_load_ps(r - 4 * pitch), 1);
        }
        const __m256 u0 = _mm256_unpacklo_ps(a[0], a[1]), u1 = _mm256_unpackhi_ps(a[0], a[1]);
        const __m256 u2 = _mm256_unpacklo_ps(a[2], a[3]), u3 = _mm256_unpackhi_ps(a[2], a[3]);
        c[4 * half] = _mm256_shuffle_ps(u0, u2, _MM_SHUFFLE(1, 0, 1, 0));
        c[4 * half + 1] = _mm256_shuffle_ps(u0, u2, _MM_SHUFFLE(3, 2, 3, 2));
        c[4 * half + 2] = _mm256_shuffle_ps(u1, u3, _MM_SHUFFLE(1, 0, 1, 0));
        c[4 * half + 3] = _mm256_shuffle_ps(u1, u3, _MM_SHUFFLE(3, 2, 3, 2));
    }
}

// Eight lines' tap offsets in samples, (y + 1) * depth, from the outputs of
// two vectors of four oscillators.
LUMRA_WIDE_INLINE inline __m256 TapOffsets(__m256d ya, __m256d yb, __m256 depth)
{
    const __m256 y = _mm256_set_m128(_mm256_cvtpd_ps(yb), _mm256_cvtpd_ps(ya));
    return _mm256_mul_ps(_mm256_add_ps(y, _mm256_set1_ps(1.0f)), depth);
}

// The tap pair of one line for eight samples (ring order) whose offsets o
// change inside them or whose reads wrap round the ring. start is the ring
// position of the first lane's tap without its offset.
LUMRA_WIDE_INLINE inline void TapsAnyOffsets(const float* ring, uint32_t mask, uint32_t start, __m256i o,
                                             __m256& s0, __m256& s1)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i maskV = _mm256_set1_epi32(static_cast<int32_t>(mask));
    // Two offsets (where one is crossed to the next, as the sine moves
    // slowly): two plain reads and a choice per lane.
    const uint32_t a = static_cast<uint32_t>(_mm256_cvtsi256_si32(o));
    const uint32_t z = static_cast<uint32_t>(_mm256_extract_epi32(o, 7));
    const __m256i isZ = _mm256_cmpeq_epi32(o, _mm256_set1_epi32(static_cast<int32_t>(z)));
    const __m256i isA = _mm256_cmpeq_epi32(o, _mm256_set1_epi32(static_cast<int32_t>(a)));
    const uint32_t at = (start + a) & mask, zt = (start + z) & mask;
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(isA, isZ))) == 0xFF && at + 8 <= mask &&
        zt + 8 <= mask) {
        const __m256 pick = _mm256_castsi256_ps(isZ);
        s0 = _mm256_blendv_ps(_mm256_loadu_ps(ring + at), _mm256_loadu_ps(ring + zt), pick);
        s1 = _mm256_blendv_ps(_mm256_loadu_ps(ring + at + 1), _mm256_loadu_ps(ring + zt + 1), pick);
        return;
    }
    const __m256i q = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(start)), lanes), o);
    s0 = _mm256_i32gather_ps(ring, _mm256_and_si256(q, maskV), 4);
    s1 = _mm256_i32gather_ps(ring, _mm256_and_si256(_mm256_add_epi32(q, _mm256_set1_epi32(1)), maskV), 4);
}

// The wet stage's gains, each in the two lanes of a (left, right) pair; the
// other two lanes stay zero, where nothing can fall to a denormal.
struct WetGains {
    __m128 lpP, hpG, hpP, wet, tiny;
    // A low-pass sum at least this large is left unchanged by adding the
    // tiny offset: it is less than half a unit in its last place.
    __m128 unchanged;
};

// One frame of the wet stage (WetStage in FX_Reverb.cpp), left and right in
// the two lanes of a vector: sum and x point at the frame's wet sums times
// the low-pass gain and its input times the dry gain (left, right). Unless
// exact, the low-pass leaves out its tiny offset, which shortens the chain
// of dependent steps from one frame to the next, and keeps in `smallest`
// the least magnitude of the sums it left it out of.
template <bool exact>
LUMRA_WIDE_INLINE inline void WetFrame(const WetGains& g, const float* sum, const float* x, float* outL, float* outR,
                                       __m128& lp, __m128& hp, __m128& energy, __m128& smallest)
{
    const __m128 s = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sum)));
    const __m128 in = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)));
    const __m128 pre = _mm_add_ps(s, _mm_mul_ps(g.lpP, lp));
    if (exact) {
        lp = _mm_add_ps(pre, g.tiny);
    } else {
        lp = pre;
        // A NaN keeps the last least (NaN plus the offset is the same NaN).
        smallest = _mm_min_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), pre), smallest);
    }
    hp = _mm_add_ps(_mm_mul_ps(g.hpG, lp), _mm_mul_ps(g.hpP, hp));
    const __m128 y = _mm_add_ps(in, _mm_mul_ps(_mm_sub_ps(lp, hp), g.wet));
    _mm_store_ss(outL, y);
    _mm_store_ss(outR, _mm_movehdup_ps(y));
    const __m128 yy = _mm_mul_ps(y, y);
    energy = _mm_add_ss(_mm_add_ss(energy, _mm_movehdup_ps(yy)), yy);  // right, then left
}

// The four pairs of floats in x in reverse order.
LUMRA_WIDE_INLINE inline __m256 ReversePairs(__m256 x)
{
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(x), _MM_SHUFFLE(0, 1, 2, 3)));
}

// The eight (left, right) pairs of two channel vectors in ring order,
// stored at dst in time order.
LUMRA_WIDE_INLINE inline void StorePairs(float* dst, __m256 left, __m256 right)
{
    // Pairs 0-1 and 4-5 in lo, 2-3 and 6-7 in hi.
    const __m256 lo = _mm256_unpacklo_ps(left, right), hi = _mm256_unpackhi_ps(left, right);
    _mm256_store_ps(dst, ReversePairs(_mm256_permute2f128_ps(lo, hi, 0x31)));
    _mm256_store_ps(dst + 8, ReversePairs(_mm256_permute2f128_ps(lo, hi, 0x20)));
}

}  // namespace

LUMRA_WIDE float FX_Reverb::BatchesWide(Block& b, float** in, float** out, int& n, int frames, int batch,
                                         float energy)
{
    const __m256 tinyV = _mm256_set1_ps(1e-20f);
    const __m256 signV = _mm256_castsi256_ps(_mm256_set1_epi32(INT32_MIN));
    const __m256 depthV = _mm256_set1_ps(modDepth);
    const auto pair = [](float x) LUMRA_WIDE_INLINE { return _mm_setr_ps(x, x, 0.0f, 0.0f); };
    const WetGains gains{pair(lpPole), pair(hpGain), pair(hpPole), pair(wetGain), pair(1e-20f), pair(0x1p-36f)};
    const __m256 lpGainV = _mm256_set1_ps(lpGain), dryGainV = _mm256_set1_ps(dryGain);
    const float* const inL = in[0];
    const float* const inR = in[1];
    float* const outL = out[0];
    float* const outR = out[1];
    __m128 lp = _mm_setr_ps(b.lp[0], b.lp[1], 0.0f, 0.0f), hp = _mm_setr_ps(b.hp[0], b.hp[1], 0.0f, 0.0f);
    __m128 energyV = _mm_set_ss(energy);

    __m256 gainV[kLineCount];
    for (int k = 0; k < kLineCount; ++k)
        gainV[k] = _mm256_set1_ps(b.gain[k]);
    alignas(32) float m[kWideBatch][kLineCount];  // tap offsets with fractions, by sample
    // The wet sums times the low-pass gain and the input times the dry gain
    // of this batch and the one before, (left, right) pairs in time order:
    // a batch's wet stage runs in the next batch's oscillator loop, so that
    // the two chains of dependent steps overlap. The input is kept, as out
    // may be in.
    alignas(32) float wet[2][2 * kWideBatch], dry[2][2 * kWideBatch];
    int cur = 0, lastN = n, lastCount = 0;
    const __m128 none = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 smallest = none, lpStart = lp, hpStart = hp, energyStart = energyV;
    const auto wetFrame = [&](int t) LUMRA_WIDE_INLINE {
        const int f = lastN + t;
        WetFrame<false>(gains, wet[cur ^ 1] + 2 * t, dry[cur ^ 1] + 2 * t, outL + f, outR + f, lp, hp, energyV,
                        smallest);
    };
    // Where the tiny offset would have changed a low-pass sum, the last
    // batch's wet stage again with it; then the state for the next.
    const auto checkWet = [&]() LUMRA_WIDE_INLINE {
        if ((_mm_movemask_ps(_mm_cmplt_ps(smallest, gains.unchanged)) & 3) != 0) {
            lp = lpStart, hp = hpStart, energyV = energyStart;
            for (int t = 0; t < lastCount; ++t) {
                const int f = lastN + t, i = 2 * t;
                WetFrame<true>(gains, wet[cur ^ 1] + i, dry[cur ^ 1] + i, outL + f, outR + f, lp, hp, energyV,
                               smallest);
            }
        }
        lpStart = lp, hpStart = hp, energyStart = energyV;
        smallest = none;
    };

    while (frames - n >= 8) {
        const int count = std::min(batch, (frames - n) & ~7);

        // Unmodulated line outputs in matrix slots, then mixed: Hadamard per
        // channel, the all-ones rows crossed between the channels and
        // negated; then each line writes its matrix output times its gain,
        // plus the input. Eight samples at a time, all in registers; where a
        // line's reads or writes wrap round its ring in this batch, they go
        // a sample at a time (readAt or writeAt null).
        const float* readAt[kLineCount];  // by matrix slot
        float* writeAt[kLineCount];
        bool inside = true;
        for (int j = 0; j < kLineCount; ++j) {
            const int k = b.source[j];
            const uint32_t readTop = b.rp[k] & b.mask, writeTop = b.wp[j] & b.mask;
            const bool readInside = readTop + 1 >= static_cast<uint32_t>(count);
            const bool writeInside = writeTop + 1 >= static_cast<uint32_t>(count);
            readAt[j] = readInside ? b.ring[k] + readTop - 7 : nullptr;
            writeAt[j] = writeInside ? b.ring[j] + writeTop - 7 : nullptr;
            inside &= readInside && writeInside;
        }
        const auto read = [&](int j, int t, bool wraps) LUMRA_WIDE_INLINE {
            if (!wraps || readAt[j])
                return _mm256_add_ps(_mm256_loadu_ps(readAt[j] - t), tinyV);
            const int k = b.source[j];
            return _mm256_add_ps(Gather8(b.ring[k], b.mask, b.rp[k] - static_cast<uint32_t>(t + 7)), tinyV);
        };
        const auto write = [&](int k, int t, __m256 x, __m256 input, bool wraps) LUMRA_WIDE_INLINE {
            const __m256 w = _mm256_add_ps(_mm256_mul_ps(x, gainV[k]), input);
            if (!wraps || writeAt[k])
                _mm256_storeu_ps(writeAt[k] - t, w);
            else
                Scatter8(b.ring[k], b.mask, b.wp[k] - static_cast<uint32_t>(t + 7), w);
        };
        const auto lines = [&](int t, bool wraps) LUMRA_WIDE_INLINE {
            const __m256 xl = Reverse(_mm256_loadu_ps(inL + n + t)), xr = Reverse(_mm256_loadu_ps(inR + n + t));
            StorePairs(dry[cur] + 2 * t, _mm256_mul_ps(xl, dryGainV), _mm256_mul_ps(xr, dryGainV));
            __m256 x[8];
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                x[i] = read(i, t, wraps);
            Hadamard8(x);
            const __m256 firstLeft = x[0];
#pragma GCC unroll 8
            for (int i = 1; i < 8; ++i)
                write(i, t, x[i], xl, wraps);
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                x[i] = read(8 + i, t, wraps);
            Hadamard8(x);
#pragma GCC unroll 8
            for (int i = 1; i < 8; ++i)
                write(8 + i, t, x[i], xr, wraps);
            write(0, t, _mm256_xor_ps(x[0], signV), xl, wraps);
            write(8, t, _mm256_xor_ps(firstLeft, signV), xr, wraps);
        };
        if (inside) {
            for (int t = 0; t < count; t += 8)
                lines(t, false);
        } else {
            for (int t = 0; t < count; t += 8)
                lines(t, true);
        }

        // The modulation: each sample's tap offset from the oscillators,
        // which step on by y[n+1] = c y[n] - y[n-1], sixteen lines (four
        // vectors of oscillators) at a time; the last batch's wet stage
        // alongside.
        __m256d y0 = _mm256_load_pd(b.y1), y1 = _mm256_load_pd(b.y1 + 4);
        __m256d y2 = _mm256_load_pd(b.y1 + 8), y3 = _mm256_load_pd(b.y1 + 12);
        __m256d z0 = _mm256_load_pd(b.y2), z1 = _mm256_load_pd(b.y2 + 4);
        __m256d z2 = _mm256_load_pd(b.y2 + 8), z3 = _mm256_load_pd(b.y2 + 12);
        // Two steps a turn, the two vectors of each pair taking turns as the
        // newer output, so that no register is copied.
        const auto step = [&b](__m256d& y, __m256d& z, int i) LUMRA_WIDE_INLINE {
            z = _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(b.coef + 4 * i), y), z);
        };
        for (int t = 0; t < count; t += 2) {
            _mm256_store_ps(m[t], TapOffsets(y0, y1, depthV));
            _mm256_store_ps(m[t] + 8, TapOffsets(y2, y3, depthV));
            step(y0, z0, 0), step(y1, z1, 1), step(y2, z2, 2), step(y3, z3, 3);
            if (t < lastCount)
                wetFrame(t);
            _mm256_store_ps(m[t + 1], TapOffsets(z0, z1, depthV));
            _mm256_store_ps(m[t + 1] + 8, TapOffsets(z2, z3, depthV));
            step(z0, y0, 0), step(z1, y1, 1), step(z2, y2, 2), step(z3, y3, 3);
            if (t + 1 < lastCount)
                wetFrame(t + 1);
        }
        for (int t = count; t < lastCount; ++t)
            wetFrame(t);
        checkWet();
        _mm256_store_pd(b.y1, y0), _mm256_store_pd(b.y1 + 4, y1);
        _mm256_store_pd(b.y1 + 8, y2), _mm256_store_pd(b.y1 + 12, y3);
        _mm256_store_pd(b.y2, z0), _mm256_store_pd(b.y2 + 4, z1);
        _mm256_store_pd(b.y2 + 8, z2), _mm256_store_pd(b.y2 + 12, z3);

        // The smallest and largest offsets tell the lines whose whole offset
        // holds through the batch (two of each, so that the chains are short).
        __m256 lowA = _mm256_load_ps(m[0]), lowB = _mm256_load_ps(m[0] + 8);
        __m256 lowC = _mm256_load_ps(m[1]), lowD = _mm256_load_ps(m[1] + 8);
        __m256 highA = lowA, highB = lowB, highC = lowC, highD = lowD;
        for (int t = 2; t < count; t += 2) {
            const __m256 a = _mm256_load_ps(m[t]), b8 = _mm256_load_ps(m[t] + 8);
            const __m256 c = _mm256_load_ps(m[t + 1]), d = _mm256_load_ps(m[t + 1] + 8);
            lowA = _mm256_min_ps(lowA, a), highA = _mm256_max_ps(highA, a);
            lowB = _mm256_min_ps(lowB, b8), highB = _mm256_max_ps(highB, b8);
            lowC = _mm256_min_ps(lowC, c), highC = _mm256_max_ps(highC, c);
            lowD = _mm256_min_ps(lowD, d), highD = _mm256_max_ps(highD, d);
        }
        alignas(32) int32_t lowOff[kLineCount], highOff[kLineCount];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lowOff), _mm256_cvttps_epi32(_mm256_min_ps(lowA, lowC)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lowOff + 8), _mm256_cvttps_epi32(_mm256_min_ps(lowB, lowD)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(highOff), _mm256_cvttps_epi32(_mm256_max_ps(highA, highC)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(highOff + 8), _mm256_cvttps_epi32(_mm256_max_ps(highB, highD)));
        {
            const __m256 lastLo = _mm256_load_ps(m[count - 1]), lastHi = _mm256_load_ps(m[count - 1] + 8);
            const __m256i oLo = _mm256_cvttps_epi32(lastLo), oHi = _mm256_cvttps_epi32(lastHi);
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.off), oLo);
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.off + 8), oHi);
            _mm256_store_ps(b.frac, _mm256_sub_ps(lastLo, _mm256_cvtepi32_ps(oLo)));
            _mm256_store_ps(b.frac + 8, _mm256_sub_ps(lastHi, _mm256_cvtepi32_ps(oHi)));
        }
        // Where a line's whole offset holds and its taps do not wrap round
        // the ring, they are two plain reads per vector.
        const float* tapAt[kLineCount];
        for (int k = 0; k < kLineCount; ++k) {
            const uint32_t top = (b.rp[k] + static_cast<uint32_t>(lowOff[k])) & b.mask;
            const bool plain = lowOff[k] == highOff[k] && top + 1 >= static_cast<uint32_t>(count) && top < b.mask;
            tapAt[k] = plain ? b.ring[k] + top - 7 : nullptr;
        }

        // The taps, length + m samples back, whole and next sample, linearly
        // interpolated and summed per channel in line order: one channel's
        // sum over eight samples from t0 on (ring order).
        const auto channelTaps = [&](int t0, int h) LUMRA_WIDE_INLINE {
            __m256 cols[8];
            Columns8(m[t0 + 7] + 8 * h, kLineCount, cols);  // cols[i]: line 8h + i, ring order
            __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                const int k = 8 * h + i;
                const __m256i o = _mm256_cvttps_epi32(cols[i]);
                const __m256 f = _mm256_sub_ps(cols[i], _mm256_cvtepi32_ps(o));
                __m256 s0, s1;
                if (const float* s = tapAt[k]) {
                    s0 = _mm256_loadu_ps(s - t0);
                    s1 = _mm256_loadu_ps(s + 1 - t0);
                } else {
                    TapsAnyOffsets(b.ring[k], b.mask, b.rp[k] - static_cast<uint32_t>(t0 + 7), o, s0, s1);
                }
                sum = _mm256_add_ps(sum, _mm256_add_ps(s0, _mm256_mul_ps(_mm256_sub_ps(s1, s0), f)));
            }
            return sum;
        };
        float* const sums = wet[cur];
        for (int t0 = 0; t0 < count; t0 += 8) {
            const __m256 sum[2] = {channelTaps(t0, 0), channelTaps(t0, 1)};
            StorePairs(sums + 2 * t0, _mm256_mul_ps(lpGainV, sum[0]), _mm256_mul_ps(lpGainV, sum[1]));
        }
        for (int k = 0; k < kLineCount; ++k) {
            b.rp[k] -= static_cast<uint32_t>(count);
            b.wp[k] -= static_cast<uint32_t>(count);
        }
        lastN = n, lastCount = count;
        cur ^= 1;
        n += count;
    }
    for (int t = 0; t < lastCount; ++t)
        wetFrame(t);
    checkWet();
    alignas(16) float state[2][4];
    _mm_store_ps(state[0], lp);
    _mm_store_ps(state[1], hp);
    b.lp[0] = state[0][0], b.lp[1] = state[0][1], b.hp[0] = state[1][0], b.hp[1] = state[1][1];
    return _mm_cvtss_f32(energyV);
}
