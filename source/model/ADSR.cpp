#include "model/ADSR.h"

#include <algorithm>

#include "model/Globals.h"

namespace {
// Shortest segment on the cube-root axis: the cube root of 2 ms.
constexpr float kMinSpacing = 0.12599f;
// Longest segment count: far beyond any audible envelope, and small enough
// that the float-to-int conversion is always defined.
constexpr float kMaxCount = 1073741824.0f;
}  // namespace

void ADSRgraph::Set(int m, float iv, float l0, float t0, float l1, float t1, float l2, float t2,
                    float l3, float t3)
{
    mode = m;
    interval = iv;
    const float v[8] = {l0, t0, l1, t1, l2, t2, l3, t3};
    for (int i = 0; i < 8; ++i)
        lt[i] = v[i];
}

void ADSRgraph::SetOne(int point, float level, float time)
{
    if (point < 0 || point > 3)
        return;
    float t = std::max(time, kMinSpacing);
    if (point > 0)
        t = std::max(t, Time(point - 1) + kMinSpacing);
    const float old = Time(point);
    SetLevel(point, level);
    SetTime(point, t);
    for (scratch = point + 1; scratch < 4; ++scratch)
        SetTime(scratch, Time(scratch) - old + t);
}

ADSRvoice::ADSRvoice(ADSRgraph* g) : graph(g)
{
    Calc(1.0f, 1.0f);
}

void ADSRvoice::Init()
{
    out = cur = 0.0f;
    Calc(1.0f, 1.0f);
}

void ADSRvoice::Calc(float timeScale, float scale)
{
    levelScale = scale;
    float prevLevel = cur, prevTime = 0.0f, sum = cur * cur;
    const float ticksPerSecond = fGlobalSampleRate / graph->interval;
    for (int k = 0; k < 4; ++k) {
        const float d = (graph->Time(k) - prevTime) * timeScale;
        float n = ticksPerSecond * std::max(d * d * d, 0.002f);
        // Guards a zero interval or non-finite times from a stored bank: the
        // conversion below is only defined for values that fit.
        if (!(n < kMaxCount))
            n = kMaxCount;
        count[k] = n >= 1.0f ? static_cast<int32_t>(n) : 1;
        const float target = levelScale * graph->Level(k);
        inc[k] = (target - prevLevel) / static_cast<float>(count[k]);
        prevLevel = target;
        prevTime = graph->Time(k);
        sum += target * target;
    }
    nonZero = sum != 0.0f;
}

void ADSRvoice::Reset()
{
    stage = 0;
    remaining = count[0];
    on = true;
}

void ADSRvoice::ToReleasePoint()
{
    stage = 3;
    remaining = count[3];
    inc[3] = (levelScale * graph->Level(3) - cur) / static_cast<float>(count[3]);
}

void ADSRvoice::Off()
{
    on = false;
    stage = 4;
    out = cur = 0.0f;
}
