#include "model/WaveShaper.h"

#include <cmath>
#include <cstring>

#include "model/Globals.h"

const char* const pLfoTypeNames[kLfoTypeCount] = {"Sine", "Triangle", "Square", "Saw", "Random"};

constinit SharedWord<float> WaveShaper::smoothGain = 0.02f;
constinit SharedWord<float> WaveShaper::smoothPole = 0.98f;

void WaveShaper::SetSmoothingRate(float sampleRate)
{
    // The pole of 50 ticks at 44.1 kHz, raised to the ticks' length at this
    // rate; in double so that 44.1 kHz gives exactly 0.02 and 0.98.
    double pole = 0.98;
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        pole = std::pow(0.98, 44100.0 / static_cast<double>(sampleRate));
    smoothGain = static_cast<float>(1.0 - pole);
    smoothPole = static_cast<float>(pole);
}

uint64_t WaveShaper::PhaseUnits(float radians)
{
    double cycles = static_cast<double>(radians) * (1.0 / (2.0 * 3.14159265358979323846));
    cycles -= std::floor(cycles);
    // A cycle's end rounds to 1.0 from just below 0; not a number stays so.
    if (!(cycles >= 0.0 && cycles < 1.0))
        return 0;
    return static_cast<uint64_t>(cycles * 0x1p64);
}

WaveShaper::WaveShaper()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    frequency = -1.0f;
    randomState = 19.0 + 19.0 / 99.0;
}

void WaveShaper::Start()
{
    running = kRunning;
    SetSinePhase(PhaseUnits(phase));
    SetSineStep(PhaseUnits(increment));
}

void WaveShaper::RecomputeIncrement()
{
    increment = frequency * fGlobalSampleRateOver * kPi;
    // Only the sine reads the step; WaveformType sets it for a shape turned
    // into a sine.
    if (running == kRunning && type == kLfoSine)
        SetSineStep(PhaseUnits(increment));
}

// Where the sine (and the running phase of the others) starts again: for a
// saved record, the recursion's restart point as older builds kept it.
void WaveShaper::RestartAt(float p)
{
    phase = p;
    if (running == kRunning) {
        SetSinePhase(PhaseUnits(p));
    } else if (type == kLfoSine) {
        sineK = startK = 2.0f * std::cos(increment);
        sineY1 = startY1 = std::sin(p);
        sineY2 = startY2 = std::sin(p - increment);
    }
}

void WaveShaper::Set(int t, float f, float v, float p)
{
    type = t;
    frequency = f;
    volume = v;
    startPhase = p;
    RecomputeIncrement();
    RestartAt(p);
}

void WaveShaper::ChangeFrequency(float f)
{
    frequency = f;
    RecomputeIncrement();
    // A running sine goes on with the new step; a saved record moves its
    // restart point to the phase, as older builds did.
    if (running != kRunning && type == kLfoSine)
        RestartAt(std::fmod(phase, kTwoPi));
}

void WaveShaper::Phase(float p)
{
    startPhase = p;
    RecomputeIncrement();
    RestartAt(p);
}

void WaveShaper::WaveformType(int t)
{
    if (t == type)
        return;
    type = t;
    RecomputeIncrement();
    RestartAt(startPhase);
}

void WaveShaper::SetValues()
{
    RecomputeIncrement();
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
    if (running == kRunning) {
        SetSinePhase(PhaseUnits(startPhase));
    } else if (type == kLfoSine) {
        sineK = startK;
        sineY1 = startY1;
        sineY2 = startY2;
    }
    switch (type) {
    case kLfoTriangle:
        phase += 0.785398185f;
        if (phase > kTwoPi)
            phase -= kTwoPi;
        break;
    case kLfoRandom:
        raw = DrawRandom();
        break;
    default:
        break;
    }
}
