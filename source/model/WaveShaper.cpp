#include "model/WaveShaper.h"

#include <cmath>
#include <cstring>

#include "model/Globals.h"

const char* const pLfoTypeNames[kLfoTypeCount] = {"Sine", "Triangle", "Square", "Saw", "Random"};

WaveShaper::WaveShaper()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    frequency = -1.0f;
    randomState = 19.0 + 19.0 / 99.0;
}

void WaveShaper::RecomputeIncrement()
{
    increment = frequency * fGlobalSampleRateOver * kPi;
}

// A restart point of the sine recursion: the state the sine resumes from.
void WaveShaper::RestartAt(float p)
{
    sineK = startK = 2.0f * std::cos(increment);
    sineY1 = startY1 = std::sin(p);
    sineY2 = startY2 = std::sin(p - increment);
}

void WaveShaper::Set(int t, float f, float v, float p)
{
    type = t;
    frequency = f;
    volume = v;
    startPhase = p;
    RecomputeIncrement();
    phase = p;
    if (type == kLfoSine)
        RestartAt(p);
}

void WaveShaper::ChangeFrequency(float f)
{
    frequency = f;
    RecomputeIncrement();
    if (type == kLfoSine) {
        phase = std::fmod(phase, kTwoPi);
        RestartAt(phase);
    }
}

void WaveShaper::Phase(float p)
{
    startPhase = p;
    RecomputeIncrement();
    phase = p;
    if (type == kLfoSine)
        RestartAt(p);
}

void WaveShaper::WaveformType(int t)
{
    if (t == type)
        return;
    type = t;
    RecomputeIncrement();
    phase = startPhase;
    if (type == kLfoSine)
        RestartAt(startPhase);
}

void WaveShaper::SetValues()
{
    RecomputeIncrement();
    phase = startPhase;
    if (type == kLfoSine)
        RestartAt(startPhase);
}

float WaveShaper::DrawRandom()
{
    const double s = randomState * randomState;
    const double f = s - static_cast<double>(static_cast<int32_t>(s));
    randomState = f + 19.0;
    return 2.0f * static_cast<float>(f) - 1.0f;
}

void WaveShaper::Reset()
{
    phase = startPhase;
    switch (type) {
    case kLfoTriangle:
        phase += 0.785398185f;
        if (phase > kTwoPi)
            phase -= kTwoPi;
        break;
    case kLfoRandom:
        raw = DrawRandom();
        break;
    case kLfoSine:
        sineK = startK;
        sineY1 = startY1;
        sineY2 = startY2;
        break;
    default:
        break;
    }
}
