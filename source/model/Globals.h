#pragma once
#include <cstdint>

// Process-wide sample rate and tempo. Every engine instance in the process
// shares them; the engine's SetProgramData is the only writer after load.
extern float fGlobalSampleRate;
extern int32_t iGlobalSampleRate;
extern float fGlobalSampleRateOver;
extern float fGlobalTempo;

// Sets the three rate variables together.
void SetGlobalSampleRate(float rate);

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
