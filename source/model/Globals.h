#pragma once
#include <cstdint>

#include "model/SharedWord.h"

// Process-wide sample rate and tempo. Every engine instance in the process
// shares them; the engine's SetProgramData is the only writer after load.
extern SharedWord<float> fGlobalSampleRate;
extern SharedWord<int32_t> iGlobalSampleRate;
extern SharedWord<float> fGlobalSampleRateOver;
extern SharedWord<float> fGlobalTempo;

// The highest rate a host offers. Buffers whose length follows the rate (the
// delay lines, the chorus and reverb rings) are made long enough for every
// time the settings ask for up to this rate; above it, times are held to
// what fits.
constexpr float kLargestSizedRate = 384000.0f;

// The rates the unit plays: those a host offers, 8 kHz up to
// kLargestSizedRate, the range the filter, the buffers and the effects are
// made and measured for. The unit refuses a format at any other rate.
constexpr float kLowestPlayedRate = 8000.0f;
constexpr bool IsPlayedRate(double rate)
{
    return rate >= kLowestPlayedRate && rate <= kLargestSizedRate;  // false for a NaN
}

// Sets the three rate variables together (each on its own: a reader on
// another thread may see some of them set and not yet the others).
void SetGlobalSampleRate(float rate);

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
