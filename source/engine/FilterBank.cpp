#include "engine/FilterBank.h"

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
    minCut = r * 0.0001f;
    is24dB = newType >= kFilterLowPass24;
}

void FilterBank::UpdateCoefficients(float cutoff, float resonance)
{
    if (type < 0)
        return;
    // Written so that a NaN cut-off falls to the floor as well.
    const float f = cutoff > minCut ? cutoff : minCut;
    const float w = kTwoPi * invRate4 * f;
    const float sn = std::sin(w);
    const float cs = std::cos(w);
    const float q = is24dB ? resonance * 6.0f + 0.7f : resonance * 24.0f + 0.7f;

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
