#pragma once
// The buffers the engine sizes from the sample rate: the instruments' delay
// lines, the chorus rings and the reverb lines, each long enough for every
// time the settings ask for at the rate (up to kLargestSizedRate). A rate
// change makes the ones whose length changes before anything else changes,
// so that a failure (std::bad_alloc) leaves the engine playing as it was;
// then, with rendering stopped, swaps them in. The old ones are freed by the
// thread that made the change, never by the audio thread, which makes none.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ProgramData.h"
#include "engine/FX_Chorus.h"
#include "engine/FX_Reverb.h"

struct RateBuffers {
    struct Free {
        void operator()(float* p) const noexcept { std::free(p); }
    };
    using Line = std::unique_ptr<float, Free>;

    // 0 while the lines in use stay.
    int32_t delayLineLength = 0;
    Line delayLines[kNumInstruments];
    // Without a store while the rings in use stay.
    FX_Chorus::Rings chorus;
    FX_Reverb::Rings reverb;

    // Samples in a delay line that holds the longest delay at a rate: 4 s
    // free, or nine beats of the tempo.
    static int32_t DelayLineLengthFor(float rate);
    // A zeroed delay line, whose pages the system hands over untouched until
    // the delay runs.
    static Line MakeLine(int32_t length);
};
