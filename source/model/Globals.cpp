/*
 * Gives the shared rate and tempo usable values from load, and passes each new rate on to the wave
 * shaper's smoothing.
 */
#include "model/Globals.h"

#include "model/WaveShaper.h"

namespace {
constexpr float kLoadRate = 44100.0f;
}

// Constant initialization lets other static constructors read these.
constinit SharedWord<float> fGlobalSampleRate = kLoadRate;
constinit SharedWord<int32_t> iGlobalSampleRate = static_cast<int32_t>(kLoadRate);
constinit SharedWord<float> fGlobalSampleRateOver = 1.0f / kLoadRate;
constinit SharedWord<float> fGlobalTempo = 120.0f;

void SetGlobalSampleRate(float rate)
{
    fGlobalSampleRate = rate;
    fGlobalSampleRateOver = 1.0f / rate;
    // Drops any fraction: 22050.5 gives 22050.
    iGlobalSampleRate = static_cast<int32_t>(rate);
    WaveShaper::SetSmoothingRate(rate);
}
