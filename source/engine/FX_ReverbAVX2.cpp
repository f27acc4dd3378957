// The reverb's line work of a batch eight samples a vector (AVX2, no FMA, so
// nothing is contracted): element for element the operations of
// FX_Reverb::LinesBatch, which runs four samples a vector.
#include "engine/FX_Reverb.h"

#include <cstdint>
#include <immintrin.h>

#define LUMRA_WIDE __attribute__((target("avx2")))
#define LUMRA_WIDE_INLINE __attribute__((target("avx2"), always_inline))

namespace {

constexpr uint32_t kMask = ReverbLine::kMask;

LUMRA_WIDE_INLINE inline __m256 Reverse(__m256 x)
{
    return _mm256_permutevar8x32_ps(x, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// dst[t] = ring[p - t] + add for t < count (a multiple of eight), indices masked.
LUMRA_WIDE_INLINE inline void LoadBackwards(const float* ring, uint32_t p, float* dst, int count, __m256 add)
{
    const uint32_t top = p & kMask;
    if (top + 1 >= static_cast<uint32_t>(count)) {
        const float* s = ring + top - 7;
        for (int t = 0; t < count; t += 8)
            _mm256_store_ps(dst + t, _mm256_add_ps(Reverse(_mm256_loadu_ps(s - t)), add));
        return;
    }
    for (int t = 0; t < count; t += 8) {
        const uint32_t q = p - static_cast<uint32_t>(t);
        const __m256 x = _mm256_set_ps(ring[(q - 7) & kMask], ring[(q - 6) & kMask], ring[(q - 5) & kMask],
                                       ring[(q - 4) & kMask], ring[(q - 3) & kMask], ring[(q - 2) & kMask],
                                       ring[(q - 1) & kMask], ring[q & kMask]);
        _mm256_store_ps(dst + t, _mm256_add_ps(x, add));
    }
}

LUMRA_WIDE_INLINE inline void Butterfly(__m256& a, __m256& b)
{
    const __m256 sum = _mm256_add_ps(a, b);
    b = _mm256_sub_ps(a, b);
    a = sum;
}

// In-place 8-point Walsh-Hadamard transform of eight time vectors at v, in
// the plain loop's order (pairs, pairs of pairs, halves), written out so
// that the vectors stay in registers.
LUMRA_WIDE_INLINE inline void Hadamard8(float* v, int stride)
{
    __m256 x0 = _mm256_load_ps(v), x1 = _mm256_load_ps(v + stride);
    __m256 x2 = _mm256_load_ps(v + 2 * stride), x3 = _mm256_load_ps(v + 3 * stride);
    __m256 x4 = _mm256_load_ps(v + 4 * stride), x5 = _mm256_load_ps(v + 5 * stride);
    __m256 x6 = _mm256_load_ps(v + 6 * stride), x7 = _mm256_load_ps(v + 7 * stride);
    Butterfly(x0, x1), Butterfly(x2, x3), Butterfly(x4, x5), Butterfly(x6, x7);
    Butterfly(x0, x2), Butterfly(x1, x3), Butterfly(x4, x6), Butterfly(x5, x7);
    Butterfly(x0, x4), Butterfly(x1, x5), Butterfly(x2, x6), Butterfly(x3, x7);
    _mm256_store_ps(v, x0), _mm256_store_ps(v + stride, x1);
    _mm256_store_ps(v + 2 * stride, x2), _mm256_store_ps(v + 3 * stride, x3);
    _mm256_store_ps(v + 4 * stride, x4), _mm256_store_ps(v + 5 * stride, x5);
    _mm256_store_ps(v + 6 * stride, x6), _mm256_store_ps(v + 7 * stride, x7);
}

// Transposes the 8x8 block at src (rows of eight) into dst (rows dstStride
// apart), written out so that it stays in registers.
LUMRA_WIDE_INLINE inline void Transpose8(const float (*src)[8], float* dst, int dstStride)
{
    const __m256 r0 = _mm256_load_ps(src[0]), r1 = _mm256_load_ps(src[1]);
    const __m256 r2 = _mm256_load_ps(src[2]), r3 = _mm256_load_ps(src[3]);
    const __m256 r4 = _mm256_load_ps(src[4]), r5 = _mm256_load_ps(src[5]);
    const __m256 r6 = _mm256_load_ps(src[6]), r7 = _mm256_load_ps(src[7]);
    // Pairs of rows interleaved, then quads: column j of rows 0-3 and 4-7
    // in the low and high halves of c_j (columns j + 4 in the other half).
    const __m256 u0 = _mm256_unpacklo_ps(r0, r1), u1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 u2 = _mm256_unpacklo_ps(r2, r3), u3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 u4 = _mm256_unpacklo_ps(r4, r5), u5 = _mm256_unpackhi_ps(r4, r5);
    const __m256 u6 = _mm256_unpacklo_ps(r6, r7), u7 = _mm256_unpackhi_ps(r6, r7);
    const __m256 a0 = _mm256_shuffle_ps(u0, u2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 a1 = _mm256_shuffle_ps(u0, u2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 a2 = _mm256_shuffle_ps(u1, u3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 a3 = _mm256_shuffle_ps(u1, u3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b0 = _mm256_shuffle_ps(u4, u6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b1 = _mm256_shuffle_ps(u4, u6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b2 = _mm256_shuffle_ps(u5, u7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b3 = _mm256_shuffle_ps(u5, u7, _MM_SHUFFLE(3, 2, 3, 2));
    _mm256_store_ps(dst, _mm256_permute2f128_ps(a0, b0, 0x20));
    _mm256_store_ps(dst + dstStride, _mm256_permute2f128_ps(a1, b1, 0x20));
    _mm256_store_ps(dst + 2 * dstStride, _mm256_permute2f128_ps(a2, b2, 0x20));
    _mm256_store_ps(dst + 3 * dstStride, _mm256_permute2f128_ps(a3, b3, 0x20));
    _mm256_store_ps(dst + 4 * dstStride, _mm256_permute2f128_ps(a0, b0, 0x31));
    _mm256_store_ps(dst + 5 * dstStride, _mm256_permute2f128_ps(a1, b1, 0x31));
    _mm256_store_ps(dst + 6 * dstStride, _mm256_permute2f128_ps(a2, b2, 0x31));
    _mm256_store_ps(dst + 7 * dstStride, _mm256_permute2f128_ps(a3, b3, 0x31));
}

// Eight lines' tap offsets in samples, (y + 1) * depth, from the outputs of
// two vectors of four oscillators.
LUMRA_WIDE_INLINE inline __m256 TapOffsets(__m256d ya, __m256d yb, __m256 depth)
{
    const __m256 y = _mm256_set_m128(_mm256_cvtpd_ps(yb), _mm256_cvtpd_ps(ya));
    return _mm256_mul_ps(_mm256_add_ps(y, _mm256_set1_ps(1.0f)), depth);
}

}  // namespace

LUMRA_WIDE void FX_Reverb::LinesBatchWide(Block& b, float** in, int n, int count, WetBatch& wet)
{
    const __m256 tinyV = _mm256_set1_ps(1e-20f);
    const __m256 signV = _mm256_castsi256_ps(_mm256_set1_epi32(INT32_MIN));

    // Unmodulated line outputs in matrix slots, then mixed: Hadamard per
    // channel, the all-ones rows crossed between the channels and negated.
    alignas(32) float v[kLineCount][kBatch];
    for (int j = 0; j < kLineCount; ++j) {
        const int k = b.source[j];
        LoadBackwards(b.ring[k], b.rp[k], v[j], count, tinyV);
    }
    for (int t = 0; t < count; t += 8) {
        Hadamard8(v[0] + t, kBatch);
        Hadamard8(v[kLinesPerChannel] + t, kBatch);
        const __m256 firstLeft = _mm256_load_ps(v[0] + t);
        _mm256_store_ps(v[0] + t, _mm256_xor_ps(_mm256_load_ps(v[kLinesPerChannel] + t), signV));
        _mm256_store_ps(v[kLinesPerChannel] + t, _mm256_xor_ps(firstLeft, signV));
    }
    // Each line writes its matrix output times its gain, plus the input.
    for (int k = 0; k < kLineCount; ++k) {
        const float* input = in[k / kLinesPerChannel] + n;
        const __m256 g = _mm256_set1_ps(b.gain[k]);
        float* ring = b.ring[k];
        const uint32_t p = b.wp[k];
        const uint32_t top = p & kMask;
        for (int t = 0; t < count; t += 8) {
            const __m256 w = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(v[k] + t), g), _mm256_loadu_ps(input + t));
            if (top + 1 >= static_cast<uint32_t>(count)) {
                _mm256_storeu_ps(ring + top - 7 - t, Reverse(w));
            } else {
                alignas(32) float a[8];
                _mm256_store_ps(a, w);
                for (int i = 0; i < 8; ++i)
                    ring[(p - static_cast<uint32_t>(t + i)) & kMask] = a[i];
            }
        }
    }

    // The modulation: each sample's tap offset and its fraction from the
    // oscillators, which step on by y[n+1] = c y[n] - y[n-1]; all sixteen
    // lines (four vectors of oscillators) in one loop, so that their
    // recurrences overlap.
    alignas(32) int32_t off[kBatch][kLineCount];
    alignas(32) float frac[kLineCount][kBatch];
    alignas(32) float f[2][kBatch][8];  // fractions by sample, lines 0-7 and 8-15
    const __m256 depthV = _mm256_set1_ps(modDepth);
    __m256d c[4], y[4], z[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = _mm256_load_pd(b.coef + 4 * i);
        y[i] = _mm256_load_pd(b.y1 + 4 * i);
        z[i] = _mm256_load_pd(b.y2 + 4 * i);
    }
    const __m256i firstLo = _mm256_cvttps_epi32(TapOffsets(y[0], y[1], depthV));
    const __m256i firstHi = _mm256_cvttps_epi32(TapOffsets(y[2], y[3], depthV));
    __m256i sameLo = _mm256_set1_epi32(-1), sameHi = sameLo;
    for (int t = 0; t < count; ++t) {
        const __m256 mLo = TapOffsets(y[0], y[1], depthV), mHi = TapOffsets(y[2], y[3], depthV);
        const __m256i oLo = _mm256_cvttps_epi32(mLo), oHi = _mm256_cvttps_epi32(mHi);
        sameLo = _mm256_and_si256(sameLo, _mm256_cmpeq_epi32(oLo, firstLo));
        sameHi = _mm256_and_si256(sameHi, _mm256_cmpeq_epi32(oHi, firstHi));
        _mm256_store_si256(reinterpret_cast<__m256i*>(off[t]), oLo);
        _mm256_store_si256(reinterpret_cast<__m256i*>(off[t] + 8), oHi);
        _mm256_store_ps(f[0][t], _mm256_sub_ps(mLo, _mm256_cvtepi32_ps(oLo)));
        _mm256_store_ps(f[1][t], _mm256_sub_ps(mHi, _mm256_cvtepi32_ps(oHi)));
        // Unrolled, so that the oscillators stay in registers.
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const __m256d next = _mm256_sub_pd(_mm256_mul_pd(c[i], y[i]), z[i]);
            z[i] = y[i];
            y[i] = next;
        }
    }
    for (int i = 0; i < 4; ++i) {
        _mm256_store_pd(b.y1 + 4 * i, y[i]);
        _mm256_store_pd(b.y2 + 4 * i, z[i]);
    }
    // bit k: line k's offset stays the same through the batch
    const int steady = _mm256_movemask_ps(_mm256_castsi256_ps(sameLo)) |
                       _mm256_movemask_ps(_mm256_castsi256_ps(sameHi)) << 8;
    for (int h = 0; h < 2; ++h) {
        for (int t = 0; t < count; t += 8)
            Transpose8(f[h] + t, frac[8 * h] + t, kBatch);
        _mm256_store_ps(b.frac + 8 * h, _mm256_load_ps(f[h][count - 1]));
    }
    for (int k = 0; k < kLineCount; k += 8)
        _mm256_store_si256(reinterpret_cast<__m256i*>(b.off + k),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(off[count - 1] + k)));

    // The taps, length + m samples back, whole and next sample, linearly
    // interpolated and summed per channel in line order.
    for (int k = 0; k < kLineCount; ++k) {
        const float* ring = b.ring[k];
        float* sum = wet[k / kLinesPerChannel];
        const uint32_t tap = b.rp[k] + static_cast<uint32_t>(off[0][k]);
        const uint32_t top = tap & kMask;
        if (((steady >> k) & 1) && top + 1 >= static_cast<uint32_t>(count) && top < kMask) {
            const float* s = ring + top - 7;
            for (int t = 0; t < count; t += 8) {
                const __m256 s0 = Reverse(_mm256_loadu_ps(s - t));
                const __m256 s1 = Reverse(_mm256_loadu_ps(s + 1 - t));
                const __m256 term =
                    _mm256_add_ps(s0, _mm256_mul_ps(_mm256_sub_ps(s1, s0), _mm256_load_ps(frac[k] + t)));
                _mm256_store_ps(sum + t, _mm256_add_ps(_mm256_load_ps(sum + t), term));
            }
        } else {
            for (int t = 0; t < count; ++t) {
                const uint32_t q = b.rp[k] - static_cast<uint32_t>(t) + static_cast<uint32_t>(off[t][k]);
                const float s0 = ring[q & kMask];
                const float s1 = ring[(q + 1) & kMask];
                sum[t] += s0 + (s1 - s0) * frac[k][t];
            }
        }
    }
    for (int k = 0; k < kLineCount; ++k) {
        b.rp[k] -= static_cast<uint32_t>(count);
        b.wp[k] -= static_cast<uint32_t>(count);
    }
}
