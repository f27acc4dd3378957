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

// Sets the three rate variables together (each on its own: a reader on
// another thread may see some of them set and not yet the others).
void SetGlobalSampleRate(float rate);

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
