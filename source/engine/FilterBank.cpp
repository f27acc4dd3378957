#include "engine/FilterBank.h"

#include <emmintrin.h>

#include <cmath>

#include "model/Globals.h"

void FilterBank::SetType(int newType, float sampleRate)
{
    // Stored data or a host can hand over any index; keep the filter one of
    // the six types so the coefficient update is always defined.
    if (newType < kFilterLowPass12)
        newType = kFilterLowPass12;
    else if (newType > kFilterHighPass24)
        newType = kFilterHighPass24;

    const float r = 4.0f * sampleRate;
    if (newType == type && r == rate4)
        return;
    ResetHistory();
    type = newType;
    rate4 = r;
    invRate4 = 1.0f / r;
    minCut = kFloorCutoff;
    // The top of the cut-off range (32000, a real 16 kHz) meets the
    // sub-sample Nyquist at a 16 kHz rate; below it the angle passes pi and
    // the coefficients turn unstable. Hold the angle at 3/4 pi (a real
    // cut-off of 0.75 x the rate), well inside; from 21.4 kHz up the
    // ceiling lies above the range and changes nothing.
    maxCut = r * 0.375f;
    is24dB = newType >= kFilterLowPass24;
    preciseForm = sampleRate > 44100.0f;
}

namespace {

// The steps of a coefficient update up to the sine and cosine (Coefficients
// takes them four lanes a vector): the cut-off's angle (the cut-off held
// between the filter's floor and ceiling) and the Q of the resonance.
struct Angle {
    float w, q;
};

Angle AngleOf(const FilterBank& b, float cutoff, float resonance)
{
    // Written so that a NaN cut-off falls to the floor as well.
    const float floored = cutoff > b.minCut ? cutoff : b.minCut;
    const float f = floored < b.maxCut ? floored : b.maxCut;
    return {kTwoPi * b.invRate4 * f, b.is24dB ? resonance * 6.0f + 0.7f : resonance * 24.0f + 0.7f};
}

}  // namespace

void FilterBank::PreciseCoefficients(float cutoff, float resonance)
{
    // The direct form's coefficients in double precision, with 1 - cos w
    // taken as 2 sin^2(w / 2), held as their distances from 2 b0 (b1),
    // b0 (b2), 2 (a1) and -1 (a2).
    const auto [w, q] = AngleOf(*this, cutoff, resonance);
    const bool band = type == kFilterBandPass12 || type == kFilterBandPass24;
    const bool high = type == kFilterHighPass12 || type == kFilterHighPass24;
    const double half = std::sin(0.5 * static_cast<double>(w));
    const double oneMinusCos = 2.0 * half * half;
    const double alpha = std::sin(static_cast<double>(w)) / ((band ? 1.0 : 2.0) * static_cast<double>(q));
    const double k = 1.0 / (1.0 + alpha);
    double n0, n1Extra, n2Extra;  // b0, b1 + 2 b0, b2 - b0 before the division by a0
    if (band) {
        n0 = alpha, n1Extra = 2.0 * alpha, n2Extra = -2.0 * alpha;
    } else if (high) {
        n0 = (2.0 - oneMinusCos) / 2.0, n1Extra = 0.0, n2Extra = 0.0;
    } else {
        n0 = oneMinusCos / 2.0, n1Extra = 2.0 * oneMinusCos, n2Extra = 0.0;
    }
    b0 = static_cast<float>(n0 * k);
    b1 = static_cast<float>(n1Extra * k);
    b2 = static_cast<float>(n2Extra * k);
    a1 = static_cast<float>(-2.0 * (oneMinusCos + alpha) * k);  // 2 cos w / a0 - 2
    a2 = static_cast<float>(2.0 * alpha * k);                   // -(1 - alpha) / a0 + 1
    gain = band ? q * 0.5f + 0.65f : 1.0f;
}

void FilterBank::UpdateCoefficients(float cutoff, float resonance)
{
    if (type < 0)
        return;
    if (preciseForm) {
        PreciseCoefficients(cutoff, resonance);
        return;
    }
    const auto [w, q] = AngleOf(*this, cutoff, resonance);
    const float sn = std::sin(w), cs = std::cos(w);

    float alpha, n0, n1, n2;
    gain = 1.0f;
    switch (type) {
    case kFilterBandPass12:
    case kFilterBandPass24:
        // Twice the usual alpha: the band pass at Q / 2, with makeup gain.
        alpha = sn / (q + 1e-20f);
        n0 = alpha;
        n1 = 0.0f;
        n2 = -alpha;
        gain = q * 0.5f + 0.65f;
        break;
    case kFilterHighPass12:
    case kFilterHighPass24:
        alpha = sn / (2.0f * q + 1e-20f);
        n0 = (1.0f + cs) / 2.0f;
        n1 = -1.0f - cs;
        n2 = n0;
        break;
    default:
        alpha = sn / (2.0f * q + 1e-20f);
        n0 = (1.0f - cs) / 2.0f;
        n1 = 1.0f - cs;
        n2 = n0;
        break;
    }
    const float a0 = 1.0f + alpha;
    const float k = 1.0f / (a0 + 1e-20f);
    b0 = n0 * k;
    b1 = n1 * k;
    b2 = n2 * k;
    a1 = 2.0f * cs * k;
    a2 = -(1.0f - alpha) * k;
}

void FilterBank::ToLane(Lanes4& s, int k) const
{
    s.minCut[k] = minCut;
    s.maxCut[k] = maxCut;
    s.invRate4[k] = invRate4;
    s.type[k] = type;
    s.is24[k] = is24dB ? -1 : 0;
    s.preciseForm[k] = preciseForm ? -1 : 0;
}

FilterBank::Coefficients4 FilterBank::Coefficients(const Lanes4& lane, const float* cutoff, const float* resonance,
                                                   unsigned lanes)
{
    // AngleOf lane by lane up to the sine and cosine: maxps takes the
    // floor for a NaN cut-off, as the comparison there does.
    alignas(16) float w[4], sn[4] = {}, cs[4] = {};
    const __m128 f = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(cutoff), _mm_load_ps(lane.minCut)), _mm_load_ps(lane.maxCut));
    _mm_store_ps(w, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(kTwoPi), _mm_load_ps(lane.invRate4)), f));
    const __m128 precise = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(lane.preciseForm)));
    const unsigned preciseLanes = lanes & static_cast<unsigned>(_mm_movemask_ps(precise));
    for (lanes &= ~preciseLanes; lanes != 0; lanes &= lanes - 1) {
        const int k = __builtin_ctz(lanes);
        sn[k] = std::sin(w[k]);
        cs[k] = std::cos(w[k]);
    }
    const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(lane.type));
    const auto typeIs = [t](int a, int b) {
        return _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(t, _mm_set1_epi32(a)), _mm_cmpeq_epi32(t, _mm_set1_epi32(b))));
    };
    const __m128 band = typeIs(kFilterBandPass12, kFilterBandPass24);
    const __m128 high = typeIs(kFilterHighPass12, kFilterHighPass24);
    const __m128 is24Mask = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(lane.is24)));
    const __m128 qScale = _mm_or_ps(_mm_and_ps(is24Mask, _mm_set1_ps(6.0f)), _mm_andnot_ps(is24Mask, _mm_set1_ps(24.0f)));
    const __m128 qv = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(resonance), qScale), _mm_set1_ps(0.7f));
    const auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    const auto set = [](float v) { return _mm_set1_ps(v); };
    const __m128 s = _mm_load_ps(sn), c = _mm_load_ps(cs);
    const __m128 one = set(1.0f), tiny = set(1e-20f), two = set(2.0f);
    const __m128 sign = set(-0.0f);

    const __m128 alpha = _mm_div_ps(
        s, select(band, _mm_add_ps(qv, tiny), _mm_add_ps(_mm_mul_ps(two, qv), tiny)));
    const __m128 lowN0 = _mm_div_ps(_mm_sub_ps(one, c), two);
    const __m128 highN0 = _mm_div_ps(_mm_add_ps(one, c), two);
    const __m128 n0 = select(band, alpha, select(high, highN0, lowN0));
    const __m128 n1 = select(band, _mm_setzero_ps(), select(high, _mm_sub_ps(set(-1.0f), c), _mm_sub_ps(one, c)));
    const __m128 n2 = select(band, _mm_xor_ps(alpha, sign), n0);
    const __m128 gain = select(band, _mm_add_ps(_mm_mul_ps(qv, set(0.5f)), set(0.65f)), one);
    const __m128 a0 = _mm_add_ps(one, alpha);
    const __m128 k = _mm_div_ps(one, _mm_add_ps(a0, tiny));
    Coefficients4 out{_mm_mul_ps(n0, k), _mm_mul_ps(n1, k), _mm_mul_ps(n2, k), _mm_mul_ps(_mm_mul_ps(two, c), k),
                      _mm_mul_ps(_mm_xor_ps(_mm_sub_ps(one, alpha), sign), k), gain};
    if (preciseLanes == 0)
        return out;
    // The precise form's lanes one by one, as their own update computes them.
    alignas(16) float v[6][4] = {};
    for (unsigned bits = preciseLanes; bits != 0; bits &= bits - 1) {
        const int j = __builtin_ctz(bits);
        FilterBank one;
        one.minCut = lane.minCut[j], one.maxCut = lane.maxCut[j], one.invRate4 = lane.invRate4[j];
        one.type = lane.type[j], one.is24dB = lane.is24[j] != 0;
        one.PreciseCoefficients(cutoff[j], resonance[j]);
        const float got[6] = {one.b0, one.b1, one.b2, one.a1, one.a2, one.gain};
        for (int i = 0; i < 6; ++i)
            v[i][j] = got[i];
    }
    __m128* const fields[6] = {&out.b0, &out.b1, &out.b2, &out.a1, &out.a2, &out.gain};
    const __m128 which = _mm_castsi128_ps(_mm_setr_epi32(preciseLanes & 1 ? -1 : 0, preciseLanes & 2 ? -1 : 0,
                                                         preciseLanes & 4 ? -1 : 0, preciseLanes & 8 ? -1 : 0));
    for (int i = 0; i < 6; ++i)
        *fields[i] = select(which, _mm_load_ps(v[i]), *fields[i]);
    return out;
}
