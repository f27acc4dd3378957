#include "engine/FX_Chorus.h"

#include <cmath>
#include <cstring>

#include "model/Globals.h"

void FX_Chorus::Set(float mix, float time, float speed, float newDepth, float newFeedback)
{
    const float sr = fGlobalSampleRate;
    wetGain = mix;
    dryGain = 1.0f - mix;
    timeMs = time;
    depth = newDepth;
    feedback = (newFeedback - 0.5f) * 1.88f;
    delaySamples = static_cast<int32_t>(sr * time * 0.001f);
    omega = static_cast<double>(speed * 3.1415927f / sr) * 2.5;

    // The oscillator carries on from where it stands, at the new speed.
    phase = std::fmod(phase, 6.2831854820251465);
    pendingCoef = 2.0 * std::cos(omega);
    pendingY1 = std::sin(phase);
    pendingY2 = std::sin(phase - omega);
    active = 1;
    pending.store(true, std::memory_order_release);
}

void FX_Chorus::Resume()
{
    std::memset(ringLeft, 0, sizeof(ringLeft));
    std::memset(ringRight, 0, sizeof(ringRight));
    feedbackLeft = 0;
    feedbackRight = 0;
    delayOffset = delaySamples;
}

float FX_Chorus::Process(float* left, float* right, int frames)
{
    if (active == 0)
        return 0.0f;
    if (pending.exchange(false, std::memory_order_acquire)) {
        oscCoef = pendingCoef;
        oscY1 = pendingY1;
        oscY2 = pendingY2;
    }

    const float fb = feedback;
    const float wet = wetGain;
    const float dry = dryGain;
    const float d = depth;
    const int32_t spread = 2 * static_cast<int32_t>(d);
    const int32_t target = delaySamples;
    const double coef = oscCoef, step = omega;
    // The running state in locals: the ring stores could otherwise alias it,
    // and every sample would store and reload it.
    uint32_t pos = writePos;
    int32_t offset = delayOffset, left0 = modLeft, right0 = modRight;
    float frac = modFrac, fbLeft = feedbackLeft, fbRight = feedbackRight;
    double y1 = oscY1, y2 = oscY2, ph = phase;
    float energy = 0.0f;

    for (int i = 0; i < frames; ++i) {
        const float inL = left[i];
        const float inR = right[i];
        const uint32_t w = pos & kRingMask;
        if (fb == 0.0f) {
            ringLeft[w] = inL + 1e-20f;
            ringRight[w] = inR + 1e-20f;
        } else {
            ringLeft[w] = fb * fbLeft + 1e-20f + inL;
            ringRight[w] = fb * fbRight + 1e-20f + inR;
        }

        // Index pos + k holds the input of k samples ago.
        const uint32_t base = pos + static_cast<uint32_t>(offset);
        const uint32_t iL = base + static_cast<uint32_t>(left0);
        const uint32_t iR = base + static_cast<uint32_t>(right0);
        const float tapL = (1.0f - frac) * ringLeft[iL & kRingMask] + frac * ringLeft[(iL + 1) & kRingMask];
        const float tapR = (1.0f - frac) * ringRight[(iR + 1) & kRingMask] + frac * ringRight[iR & kRingMask];
        if (fb != 0.0f) {
            fbLeft = tapL;
            fbRight = tapR;
        }
        --pos;

        const float m = (static_cast<float>(y1) + 1.0f) * d;
        left0 = static_cast<int32_t>(m);
        right0 = spread - left0;
        frac = m - static_cast<float>(left0);

        const double y = coef * y1 - y2;
        y2 = y1;
        y1 = y;
        ph += step;

        if (offset < target)
            ++offset;
        else if (offset > target)
            --offset;

        const float outL = dry * inL + wet * tapL;
        const float outR = dry * inR + wet * tapR;
        left[i] = outL;
        right[i] = outR;
        energy = energy + outR * outR + outL * outL;
    }
    writePos = pos;
    delayOffset = offset;
    modLeft = left0;
    modRight = right0;
    modFrac = frac;
    feedbackLeft = fbLeft;
    feedbackRight = fbRight;
    oscY1 = y1;
    oscY2 = y2;
    phase = ph;
    return energy;
}
