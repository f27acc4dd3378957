/*
 * Computes the five normalised coefficients of a second-order filter section from a kind, gain,
 * frequency and width. The constructor fills `current` through Set, copies it into `target` and
 * zeroes `history`. A later Set rewrites `current` alone, so ForceValues and SlideValues then
 * bring back whatever `target` holds. Nothing here locks, so threads sharing a section must order
 * these calls themselves.
 */
#include "engine/EQfilter.h"

#include <cmath>
#include <numbers>

EQfilter::EQfilter(int type, float gain, float frequency, float sampleRate, float q, bool useBandwidth)
{
    Set(type, gain, frequency, sampleRate, q, useBandwidth);
    // Must follow Set, which is what gives `current` its values.
    for (int i = 0; i < 5; ++i)
        target[i] = current[i];
    ResetPassed();
}

void EQfilter::Set(int type, float gain, float frequency, float sampleRate, float q, bool useBandwidth)
{
    const float w = static_cast<float>(2.0 * std::numbers::pi * frequency / sampleRate);
    const float sn = std::sin(w);
    const float cs = std::cos(w);
    // At low frequencies w / sn nears 1: one octave gives sinh(0.3466) = 0.354 times sn, the same
    // as a Q of 1.41.
    const float bandwidthAlpha = std::sinh(0.34657359f * q * w / sn) * sn;  // 0.3466 = ln 2 / 2
    const float alpha = useBandwidth ? bandwidthAlpha : sn / (2.0f * q);

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
    // Both range tests rely on the order of Kind; outside them the values above stand and pass the
    // signal through.
    if (type >= kPeaking && type <= kHighShelf) {
        const float a = std::pow(10.0f, 0.05f * gain);
        // The shelves read q as a Q even when useBandwidth is set; the tiny addend keeps a q of 0
        // from dividing by zero.
        const float beta = std::sqrt(a) / (q + 1e-9f) * sn;
        switch (type) {
        case kPeaking:
            // The peaking kind always takes its width as a bandwidth.
            b0 = 1.0f + bandwidthAlpha * a;
            b1 = -2.0f * cs;
            b2 = 1.0f - bandwidthAlpha * a;
            a0 = 1.0f + bandwidthAlpha / a;
            a1 = -2.0f * cs;
            a2 = 1.0f - bandwidthAlpha / a;
            break;
        case kLowShelf:
            b0 = a * ((a + 1.0f) - (a - 1.0f) * cs + beta);
            b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * cs);
            b2 = a * ((a + 1.0f) - (a - 1.0f) * cs - beta);
            a0 = (a + 1.0f) + (a - 1.0f) * cs + beta;
            a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * cs);
            a2 = (a + 1.0f) + (a - 1.0f) * cs - beta;
            break;
        // The high shelf: the low shelf with the sign of cs turned round.
        default:
            b0 = a * ((a + 1.0f) + (a - 1.0f) * cs + beta);
            b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cs);
            b2 = a * ((a + 1.0f) + (a - 1.0f) * cs - beta);
            a0 = (a + 1.0f) - (a - 1.0f) * cs + beta;
            a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * cs);
            a2 = (a + 1.0f) - (a - 1.0f) * cs - beta;
            break;
        }
    } else if (type >= kLowPass && type <= kNotch) {
        // These four kinds share their poles and ignore the gain; only the numerator differs.
        a0 = 1.0f + alpha;
        a1 = -2.0f * cs;
        a2 = 1.0f - alpha;
        switch (type) {
        case kLowPass:
            b0 = (1.0f - cs) / 2.0f;
            b1 = 1.0f - cs;
            b2 = (1.0f - cs) / 2.0f;
            break;
        case kHighPass:
            b0 = (1.0f + cs) / 2.0f;
            b1 = -1.0f - cs;
            b2 = (1.0f + cs) / 2.0f;
            break;
        case kBandPass:
            b0 = alpha;
            b1 = 0.0f;
            b2 = -alpha;
            break;
        default:
            b0 = 1.0f;
            b1 = -2.0f * cs;
            b2 = 1.0f;
            break;
        }
    }
    // Low-pass at a quarter of the sample rate with q 0.5: a0 is 2, so `current` becomes 0.25,
    // 0.5, 0.25, 0, 0.
    const float k = 1.0f / a0;
    current[0] = b0 * k;
    current[1] = b1 * k;
    current[2] = b2 * k;
    current[3] = a1 * k;
    current[4] = a2 * k;
}

void EQfilter::ForceValues()
{
    for (int i = 0; i < 5; ++i)
        current[i] = target[i];
}

// Nudges each coefficient towards its target and then lands on it, so the
// net effect is that of ForceValues.
void EQfilter::SlideValues()
{
    for (int i = 0; i < 5; ++i) {
        if (current[i] < target[i])
            current[i] += 0.00001f;
        else if (current[i] > target[i])
            current[i] -= 0.00001f;
    }
    ForceValues();
}

// Clears the signal memory only; both coefficient sets stay.
void EQfilter::ResetPassed()
{
    for (float& h : history)
        h = 0.0f;
}
