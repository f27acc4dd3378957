#include "engine/FX_Reverb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <emmintrin.h>

#include "engine/Processor.h"
#include "model/Globals.h"

namespace {

constexpr double kTwoPiF = 6.2831854820251465;  // 2 pi rounded to single precision
constexpr double kPiF = 3.1415927410125732;     // pi rounded to single precision

// In-place 8-point Walsh-Hadamard transform: v[r] = sum_j (-1)^popcount(r & j) v[j].
inline void Hadamard8(float* v)
{
    for (int h = 1; h < 8; h <<= 1) {
        for (int i = 0; i < 8; i += 2 * h) {
            for (int j = i; j < i + h; ++j) {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
        }
    }
}

}  // namespace

double FX_Reverb::Step()
{
    const double sq = rng * rng;
    const double r = sq - std::trunc(sq);
    rng = r + 19.0;
    return r;
}

void FX_Reverb::Reseed(int warmUpSteps)
{
    rng = kSeed;
    for (int i = 0; i < warmUpSteps; ++i)
        Step();
}

FX_Reverb::FX_Reverb()
{
    wideBatches = ProcessorHasAVX2();
    linesClear = true;
    rng = kSeed;
    lineCount = kLinesPerChannel;
    lpPole = lpGain = hpPole = hpGain = 0.5f;
    sampleRate = fGlobalSampleRate;

    Reseed(216);
    for (int c = 1; c >= 0; --c) {
        for (int k = 0; k < kLinesPerChannel; ++k)
            lineOrder[c][k] = k;
        for (int k = 0; k < kLinesPerChannel; ++k) {
            const int j = static_cast<int>(8.0 * Step());
            std::swap(lineOrder[c][k], lineOrder[c][j]);
        }
    }
    for (ReverbLine& line : lines)
        line.modPhase = static_cast<double>(static_cast<float>(Step())) * kTwoPiF;

    modDepth = modDepthTarget;
    Rings made = MakeRings(sampleRate);
    SwapRings(made);
}

uint32_t FX_Reverb::RingLengthFor(float rate, float size)
{
    const double r = std::min(rate, kLargestSizedRate);
    // The longest line UpdateDelayLines can make (35 ms of jitter at most
    // over the size term), the deepest modulation's reach past it and the
    // sample after, and a long batch, so that batches still apply.
    const double longest = 0.001 * r * (35.0 + size * size * 220.0 + 1.0);
    const double modulation = 2.0 * std::ceil(kDeepestModulation * r / kDepthRate) + 2.0;
    return std::bit_ceil(static_cast<uint32_t>(std::max(longest + modulation + kWideBatch, 256.0)));
}

FX_Reverb::Rings FX_Reverb::MakeRings(float rate, float size)
{
    Rings made;
    made.length = RingLengthFor(rate, size);
    made.store = std::make_unique<float[]>(kLineCount * (static_cast<size_t>(made.length) + kRingGap));
    return made;
}

void FX_Reverb::SwapRings(Rings& other) noexcept
{
    std::swap(rings, other);
    ringMask = rings.length - 1;
    for (int k = 0; k < kLineCount; ++k)
        lines[k].samples = rings.store.get() + static_cast<size_t>(k) * (rings.length + kRingGap);
    linesClear = true;  // made zeroed
    SetDelayLines(sizeParam);
}

void FX_Reverb::SampleRate(float sr)
{
    sampleRate = sr;
    SetModulationGain(modGainParam);
}

void FX_Reverb::SetModulationGain(float gain)
{
    // The same depth in time at every rate.
    modGainParam = gain;
    modDepthTarget = kDeepestModulation * gain * gain * (sampleRate / kDepthRate);
}

void FX_Reverb::SetDelayLines(float size)
{
    sizeParam = size;
    UpdateDelayLines();
    SetLenDryWet(lengthParam, dryParam, wetParam);
}

void FX_Reverb::UpdateDelayLines()
{
    const float s = sizeParam * sizeParam * 220.0f + 1.0f;
    const float samplesPerMs = 0.001f * sampleRate;
    // A tap reaches length + int(2 * depth) + 1 samples back, which must stay
    // within the ring.
    const float depth = std::max(modDepth, modDepthTarget);
    const int32_t longest =
        static_cast<int32_t>(ringMask) - 1 - (depth < 1e6f ? static_cast<int32_t>(2.0f * depth) : 0);
    Reseed(213);
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < kLinesPerChannel; ++k) {
            ReverbLine& line = lines[c * kLinesPerChannel + k];
            const float p = std::pow(8.0f, -static_cast<float>(k) / 8.0f);
            const float r = static_cast<float>(Step());
            const int32_t n = std::min(static_cast<int32_t>(samplesPerMs * (35.0f * r + p * s)), longest);
            line.readPos = static_cast<uint32_t>(n);
            line.writePos = 0;
            line.length = static_cast<float>(n);
            line.modOffset = 0;
            if (!linesClear)
                std::memset(line.samples, 0, sizeof(float) * (static_cast<size_t>(ringMask) + 1));
        }
    }
    linesClear = true;
    Reseed(3);
}

void FX_Reverb::SetLenDryWet(float time, float dry, float wet)
{
    wetParam = wet;
    dryParam = dry;
    lengthParam = time;
    wetGain = wet * wet * wet * 0.25f;
    dryGain = dry * dry * dry;
    // b is the loop gain per 0.10884354 s (4,800 samples at 44.1 kHz); the
    // 1/sqrt(8) makes each Hadamard row a unit vector.
    const float b = 0.6370253f * std::atan(40.0f * (0.5f * std::pow(time, 1.5f) + 0.002f));
    const float e = 1.0f / (0.10884354f * sampleRate);
    for (ReverbLine& line : lines)
        line.gain = std::pow(b, e * line.length) / std::sqrt(8.0f);
}

void FX_Reverb::SetEQ(float lowPass, float highPass)
{
    // -100530.97 = -2 pi 16000: a cut-off of 16 kHz * x^2.
    lpPole = std::exp(lowPass * lowPass * -100530.97f / sampleRate);
    lpGain = 1.0f - lpPole;
    hpPole = std::exp(highPass * highPass * -100530.97f / sampleRate);
    hpGain = 1.0f - hpPole;
}

void FX_Reverb::SetModulation(float speed)
{
    Reseed(1239);
    const float f = 8.0f * speed * speed * speed + 0.2f;
    const double spread = 0.4 * static_cast<double>(f);
    for (ReverbLine& line : lines) {
        const double r = static_cast<double>(static_cast<float>(Step()));
        line.modStep = (r * spread + f) * kPiF / sampleRate;
        line.oscCoef = 2.0 * std::cos(line.modStep);
        const double ph = std::fmod(line.modPhase, kTwoPiF);
        line.oscY1 = std::sin(ph);
        line.oscY2 = std::sin(ph - line.modStep);
    }
}

void FX_Reverb::Resume()
{
    lpLeft = hpLeft = lpRight = hpRight = 0.0f;
    modDepth = modDepthTarget;
    // Clears every line and restarts the positions; the generator is re-seeded,
    // so the lengths (and the gains made from them) stay the same.
    UpdateDelayLines();
}

void FX_Reverb::SetDamp(float a, float b)
{
    dampPoleA = std::exp(static_cast<float>(-2.0 * kPiF) * (1.0f - a * a * a));
    dampGainA = 1.0f - dampPoleA;
    const float ob = 1.0f - b;
    dampPoleB = std::exp(static_cast<float>(-kPiF / 2.0) * ob * ob * ob);
    dampGainB = 1.0f - dampPoleB;
}

void FX_Reverb::SetParameters(float time, float a, float b, float lowPass, float highPass)
{
    SetLenDryWet(time, b, a);
    SetEQ(lowPass, highPass);
}

int FX_Reverb::NextPrime(int x)
{
    if (x < 4)  // int(sqrt(x)) <= 1; also keeps negative x away from sqrt
        return x;
    const int limit = static_cast<int>(std::sqrt(static_cast<double>(x)));
    for (int n = x | 1;; n += 2) {
        int d = 3;
        while (d <= limit && n % d != 0)
            ++d;
        if (d > limit)
            return n;
    }
}

void FX_Reverb::LoadBlock(Block& b)
{
    linesClear = false;  // a block is about to write them
    b.mask = ringMask;
    for (int k = 0; k < kLineCount; ++k) {
        ReverbLine& line = lines[k];
        b.ring[k] = line.samples;
        b.wp[k] = line.writePos;
        b.rp[k] = line.readPos;
        b.gain[k] = line.gain;
        b.coef[k] = line.oscCoef;
        b.y1[k] = line.oscY1;
        b.y2[k] = line.oscY2;
        b.slot[k] = (k / kLinesPerChannel) * kLinesPerChannel + lineOrder[k / kLinesPerChannel][k % kLinesPerChannel];
        b.source[b.slot[k]] = k;
    }
    b.lp[0] = lpLeft, b.lp[1] = lpRight, b.hp[0] = hpLeft, b.hp[1] = hpRight;
}

void FX_Reverb::StoreBlock(const Block& b, int frames)
{
    for (int k = 0; k < kLineCount; ++k) {
        ReverbLine& line = lines[k];
        line.writePos = b.wp[k];
        line.readPos = b.rp[k];
        line.oscY1 = b.y1[k];
        line.oscY2 = b.y2[k];
        line.modOffset = b.off[k];
        line.modFrac = b.frac[k];
        line.modPhase += line.modStep * frames;  // only a restart point for SetModulation
    }
    lpLeft = b.lp[0], lpRight = b.lp[1], hpLeft = b.hp[0], hpRight = b.hp[1];
}

namespace {

// Wet path: a one-pole low-pass, minus a one-pole high-pass of it, mixed
// with the dry input. Writes one output frame and returns the energy so far
// with the frame's added.
struct WetStage {
    float lpG, lpP, hpG, hpP, dry, wet;
    float operator()(const float x[2], const float sum[2], float lp[2], float hp[2], float* outL, float* outR,
                     float energy) const
    {
        lp[0] = lpG * sum[0] + lpP * lp[0] + 1e-20f;
        hp[0] = hpG * lp[0] + hpP * hp[0];
        lp[1] = lpG * sum[1] + lpP * lp[1] + 1e-20f;
        hp[1] = hpG * lp[1] + hpP * hp[1];
        const float yL = x[0] * dry + (lp[0] - hp[0]) * wet;
        const float yR = x[1] * dry + (lp[1] - hp[1]) * wet;
        *outL = yL;
        *outR = yR;
        return energy + yR * yR + yL * yL;
    }
};

}  // namespace

namespace {

inline __m128 Reverse(__m128 x)
{
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
}

// dst[t] = ring[p - t] + add for t < count (a multiple of four), indices masked.
inline void LoadBackwards(const float* ring, uint32_t m, uint32_t p, float* dst, int count, __m128 add)
{
    const uint32_t top = p & m;
    if (top + 1 >= static_cast<uint32_t>(count)) {
        const float* s = ring + top - 3;
        for (int t = 0; t < count; t += 4)
            _mm_store_ps(dst + t, _mm_add_ps(Reverse(_mm_loadu_ps(s - t)), add));
        return;
    }
    for (int t = 0; t < count; t += 4) {
        const uint32_t q = p - static_cast<uint32_t>(t);
        const __m128 x = _mm_set_ps(ring[(q - 3) & m], ring[(q - 2) & m], ring[(q - 1) & m], ring[q & m]);
        _mm_store_ps(dst + t, _mm_add_ps(x, add));
    }
}

// Four lines' tap offsets in samples, (y + 1) * depth, from the outputs of
// two oscillator pairs; the whole part is the offset, the rest the fraction.
inline __m128 TapOffsets(__m128d ya, __m128d yb, __m128 depth)
{
    return _mm_mul_ps(_mm_add_ps(_mm_movelh_ps(_mm_cvtpd_ps(ya), _mm_cvtpd_ps(yb)), _mm_set1_ps(1.0f)), depth);
}

// One step of an oscillator pair's recurrence y[n+1] = c y[n] - y[n-1].
inline void StepOscillators(__m128d c, __m128d& y1, __m128d& y2)
{
    const __m128d next = _mm_sub_pd(_mm_mul_pd(c, y1), y2);
    y2 = y1;
    y1 = next;
}

// In-place 8-point Walsh-Hadamard transform of eight time vectors at v, with
// the plain loop's butterflies (pairs, pairs of pairs, halves), written out
// so that the vectors stay in registers.
inline void Hadamard8(float* v, int stride)
{
    __m128 x0 = _mm_load_ps(v), x1 = _mm_load_ps(v + stride);
    __m128 x2 = _mm_load_ps(v + 2 * stride), x3 = _mm_load_ps(v + 3 * stride);
    __m128 x4 = _mm_load_ps(v + 4 * stride), x5 = _mm_load_ps(v + 5 * stride);
    __m128 x6 = _mm_load_ps(v + 6 * stride), x7 = _mm_load_ps(v + 7 * stride);
    const auto butterfly = [](__m128& a, __m128& b) {
        const __m128 sum = _mm_add_ps(a, b);
        b = _mm_sub_ps(a, b);
        a = sum;
    };
    butterfly(x0, x1), butterfly(x2, x3), butterfly(x4, x5), butterfly(x6, x7);
    butterfly(x0, x2), butterfly(x1, x3), butterfly(x4, x6), butterfly(x5, x7);
    butterfly(x0, x4), butterfly(x1, x5), butterfly(x2, x6), butterfly(x3, x7);
    _mm_store_ps(v, x0), _mm_store_ps(v + stride, x1);
    _mm_store_ps(v + 2 * stride, x2), _mm_store_ps(v + 3 * stride, x3);
    _mm_store_ps(v + 4 * stride, x4), _mm_store_ps(v + 5 * stride, x5);
    _mm_store_ps(v + 6 * stride, x6), _mm_store_ps(v + 7 * stride, x7);
}

}  // namespace

bool FX_Reverb::BatchExact(const Block& b, int count) const
{
    // A batch reads every line's unmodulated outputs before any of its
    // writes, and its taps after all of them. That reads what the plain loop
    // reads when, on the ring, no line's output slot lies less than a batch
    // behind its input slot (a batch's later writes) and no tap (that slot
    // plus up to twice the depth, and the next sample) reaches round to a
    // slot written later in the batch. Only the distance on the ring counts:
    // a line longer than its ring reads as one of that distance.
    if (!(modDepth >= 0.0f && modDepth < 1e6f))
        return false;
    const int64_t farthest = int64_t{b.mask} + 1 - count - (static_cast<int64_t>(2.0f * modDepth) + 2);
    for (int k = 0; k < kLineCount; ++k) {
        const int64_t distance = (b.rp[k] - b.wp[k]) & b.mask;
        if ((distance != 0 && distance < count) || distance > farthest)
            return false;
    }
    return true;
}

float FX_Reverb::ProcessBatch(Block& b, float** in, float** out, int n, int count, float energy)
{
    alignas(16) WetBatch wet = {};
    LinesBatch(b, in, n, count, wet);

    // The filter states in locals, which the output stores cannot alias.
    const WetStage stage{lpGain, lpPole, hpGain, hpPole, dryGain, wetGain};
    float lp[2] = {b.lp[0], b.lp[1]}, hp[2] = {b.hp[0], b.hp[1]};
    for (int t = 0; t < count; ++t) {
        const float x[2] = {in[0][n + t], in[1][n + t]};
        const float w[2] = {wet[0][t], wet[1][t]};
        energy = stage(x, w, lp, hp, out[0] + n + t, out[1] + n + t, energy);
    }
    b.lp[0] = lp[0], b.lp[1] = lp[1], b.hp[0] = hp[0], b.hp[1] = hp[1];
    return energy;
}

void FX_Reverb::LinesBatch(Block& b, float** in, int n, int count, WetBatch& wet)
{
    const __m128 tinyV = _mm_set1_ps(1e-20f);
    const __m128 signV = _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN));
    const uint32_t mask = b.mask;

    // Unmodulated line outputs in matrix slots, then mixed: Hadamard per
    // channel, the all-ones rows crossed between the channels and negated.
    alignas(16) float v[kLineCount][kBatch];
    for (int j = 0; j < kLineCount; ++j) {
        const int k = b.source[j];
        LoadBackwards(b.ring[k], mask, b.rp[k], v[j], count, tinyV);
    }
    for (int t = 0; t < count; t += 4) {
        Hadamard8(v[0] + t, kBatch);
        Hadamard8(v[kLinesPerChannel] + t, kBatch);
        const __m128 firstLeft = _mm_load_ps(v[0] + t);
        _mm_store_ps(v[0] + t, _mm_xor_ps(_mm_load_ps(v[kLinesPerChannel] + t), signV));
        _mm_store_ps(v[kLinesPerChannel] + t, _mm_xor_ps(firstLeft, signV));
    }
    // Each line writes its matrix output times its gain, plus the input.
    for (int k = 0; k < kLineCount; ++k) {
        const float* input = in[k / kLinesPerChannel] + n;
        const __m128 g = _mm_set1_ps(b.gain[k]);
        float* ring = b.ring[k];
        const uint32_t p = b.wp[k];
        const uint32_t top = p & mask;
        for (int t = 0; t < count; t += 4) {
            const __m128 w = _mm_add_ps(_mm_mul_ps(_mm_load_ps(v[k] + t), g), _mm_loadu_ps(input + t));
            if (top + 1 >= static_cast<uint32_t>(count)) {
                _mm_storeu_ps(ring + top - 3 - t, Reverse(w));
            } else {
                alignas(16) float a[4];
                _mm_store_ps(a, w);
                for (int i = 0; i < 4; ++i)
                    ring[(p - static_cast<uint32_t>(t + i)) & mask] = a[i];
            }
        }
    }

    // The modulation: each sample's tap offset and fraction from the
    // oscillators, which step on; four lines (two oscillator pairs) at a time.
    alignas(16) int32_t off[kBatch][kLineCount];
    alignas(16) float frac[kLineCount][kBatch];
    int steady = 0;  // bit k: line k's offset stays the same through the batch
    const __m128 depthV = _mm_set1_ps(modDepth);
    for (int k = 0; k < kLineCount; k += 4) {
        const __m128d ca = _mm_load_pd(b.coef + k), cb = _mm_load_pd(b.coef + k + 2);
        __m128d ya = _mm_load_pd(b.y1 + k), yb = _mm_load_pd(b.y1 + k + 2);
        __m128d za = _mm_load_pd(b.y2 + k), zb = _mm_load_pd(b.y2 + k + 2);
        const __m128i first = _mm_cvttps_epi32(TapOffsets(ya, yb, depthV));
        __m128i same = _mm_set1_epi32(-1);
        alignas(16) float f[kBatch][4];
        for (int t = 0; t < count; ++t) {
            const __m128 m = TapOffsets(ya, yb, depthV);
            const __m128i o = _mm_cvttps_epi32(m);
            same = _mm_and_si128(same, _mm_cmpeq_epi32(o, first));
            _mm_store_si128(reinterpret_cast<__m128i*>(off[t] + k), o);
            _mm_store_ps(f[t], _mm_sub_ps(m, _mm_cvtepi32_ps(o)));
            StepOscillators(ca, ya, za);
            StepOscillators(cb, yb, zb);
        }
        _mm_store_pd(b.y1 + k, ya);
        _mm_store_pd(b.y1 + k + 2, yb);
        _mm_store_pd(b.y2 + k, za);
        _mm_store_pd(b.y2 + k + 2, zb);
        steady |= _mm_movemask_ps(_mm_castsi128_ps(same)) << k;
        for (int t = 0; t < count; t += 4) {
            __m128 f0 = _mm_load_ps(f[t]), f1 = _mm_load_ps(f[t + 1]);
            __m128 f2 = _mm_load_ps(f[t + 2]), f3 = _mm_load_ps(f[t + 3]);
            _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
            _mm_store_ps(frac[k] + t, f0);
            _mm_store_ps(frac[k + 1] + t, f1);
            _mm_store_ps(frac[k + 2] + t, f2);
            _mm_store_ps(frac[k + 3] + t, f3);
        }
        _mm_store_ps(b.frac + k, _mm_load_ps(f[count - 1]));
    }
    std::memcpy(b.off, off[count - 1], sizeof(b.off));

    // The taps, length + m samples back, whole and next sample, linearly
    // interpolated and summed per channel in line order.
    for (int k = 0; k < kLineCount; ++k) {
        const float* ring = b.ring[k];
        float* sum = wet[k / kLinesPerChannel];
        const uint32_t tap = b.rp[k] + static_cast<uint32_t>(off[0][k]);
        const uint32_t top = tap & mask;
        if (((steady >> k) & 1) && top + 1 >= static_cast<uint32_t>(count) && top < mask) {
            const float* s = ring + top - 3;
            for (int t = 0; t < count; t += 4) {
                const __m128 s0 = Reverse(_mm_loadu_ps(s - t));
                const __m128 s1 = Reverse(_mm_loadu_ps(s + 1 - t));
                const __m128 term = _mm_add_ps(s0, _mm_mul_ps(_mm_sub_ps(s1, s0), _mm_load_ps(frac[k] + t)));
                _mm_store_ps(sum + t, _mm_add_ps(_mm_load_ps(sum + t), term));
            }
        } else {
            for (int t = 0; t < count; ++t) {
                const uint32_t q = b.rp[k] - static_cast<uint32_t>(t) + static_cast<uint32_t>(off[t][k]);
                const float s0 = ring[q & mask];
                const float s1 = ring[(q + 1) & mask];
                sum[t] += s0 + (s1 - s0) * frac[k][t];
            }
        }
    }
    for (int k = 0; k < kLineCount; ++k) {
        b.rp[k] -= static_cast<uint32_t>(count);
        b.wp[k] -= static_cast<uint32_t>(count);
    }
}

float FX_Reverb::Process(float** in, float** out, int frames)
{
    if (frames < 1)
        return 0.0f;

    // The same arithmetic as ProcessPlain, element for element, in batches
    // of samples along time where the line lengths allow (eight samples a
    // vector on AVX2, else four); what the batches leave (under four
    // samples, or a whole block whose lines do not allow them) runs through
    // the plain loop.
    Block b;
    LoadBlock(b);
    float energy = 0.0f;
    int n = 0;
    if (frames >= 4 && BatchExact(b, kBatch)) {
        if (wideBatches && frames >= 8)
            energy = BatchesWide(b, in, out, n, frames, BatchExact(b, kWideBatch) ? kWideBatch : kBatch, energy);
        while (frames - n >= 4) {
            const int count = std::min(kBatch, (frames - n) & ~3);
            energy = ProcessBatch(b, in, out, n, count, energy);
            n += count;
        }
    }
    energy = PlainFrames(b, in, out, n, frames, energy);
    StoreBlock(b, frames);
    return energy;
}

float FX_Reverb::ProcessPlain(float** in, float** out, int frames)
{
    if (frames < 1)
        return 0.0f;
    Block b;
    LoadBlock(b);
    const float energy = PlainFrames(b, in, out, 0, frames, 0.0f);
    StoreBlock(b, frames);
    return energy;
}

float FX_Reverb::PlainFrames(Block& b, float** in, float** out, int n, int frames, float energy) const
{
    const float depth = modDepth;
    const WetStage stage{lpGain, lpPole, hpGain, hpPole, dryGain, wetGain};

    for (; n < frames; ++n) {
        const float x[2] = {in[0][n], in[1][n]};
        // Unmodulated line outputs, `length` samples old, in matrix order;
        // mixed in place: Hadamard per channel, the all-ones row crossed
        // between the channels and negated.
        float v[kLineCount];
        for (int k = 0; k < kLineCount; ++k)
            v[b.slot[k]] = b.ring[k][b.rp[k] & b.mask] + 1e-20f;
        Hadamard8(v);
        Hadamard8(v + kLinesPerChannel);
        std::swap(v[0], v[kLinesPerChannel]);
        v[0] = -v[0];
        v[kLinesPerChannel] = -v[kLinesPerChannel];

        for (int k = 0; k < kLineCount; ++k) {
            const float m = (static_cast<float>(b.y1[k]) + 1.0f) * depth;
            b.off[k] = static_cast<int32_t>(m);
            b.frac[k] = m - static_cast<float>(b.off[k]);
            const double y = b.coef[k] * b.y1[k] - b.y2[k];
            b.y2[k] = b.y1[k];
            b.y1[k] = y;
        }

        float wet[2];
        for (int c = 0; c < 2; ++c) {
            float sum = 0.0f;
            for (int i = 0; i < kLinesPerChannel; ++i) {
                const int k = c * kLinesPerChannel + i;
                float* s = b.ring[k];
                const uint32_t t = b.rp[k] + static_cast<uint32_t>(b.off[k]);
                --b.rp[k];
                s[b.wp[k] & b.mask] = v[k] * b.gain[k] + x[c];
                --b.wp[k];
                // The output tap reads length + m samples back; the feedback
                // above used the unmodulated output.
                const float s0 = s[t & b.mask];
                const float s1 = s[(t + 1) & b.mask];
                sum += s0 + (s1 - s0) * b.frac[k];
            }
            wet[c] = sum;
        }

        energy = stage(x, wet, b.lp, b.hp, out[0] + n, out[1] + n, energy);
    }
    return energy;
}
