#include "model/Globals.h"

float fGlobalSampleRate = 44100.0f;
int32_t iGlobalSampleRate = 44100;
float fGlobalSampleRateOver = 1.0f / fGlobalSampleRate;
float fGlobalTempo = 120.0f;

void SetGlobalSampleRate(float rate)
{
    fGlobalSampleRate = rate;
    fGlobalSampleRateOver = 1.0f / rate;
    iGlobalSampleRate = static_cast<int32_t>(rate);
}
