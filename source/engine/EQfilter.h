#pragma once
// One biquad section of seven kinds, after the widely used cookbook formulas.
// Part of the engine's toolkit; the voices and the per-part EQ use their own
// filters.

class EQfilter {
public:
    enum Kind { kLowPass = 0, kHighPass, kBandPass, kNotch, kPeaking, kLowShelf, kHighShelf, kKindCount };

    // b0, b1, b2, a1, a2 divided by a0; a1 and a2 keep the usual sign (the
    // difference equation subtracts them).
    float current[5];
    // A second coefficient set that ForceValues and SlideValues move towards.
    // It starts equal to the constructed coefficients.
    float target[5];
    float history[4];

    EQfilter(int type, float gain, float frequency, float sampleRate, float q, bool useBandwidth);
    virtual ~EQfilter() = default;

    // Computes `current`. `gain` is in dB over 20 (gain 6 is about +12 dB for
    // the peaking and shelving kinds); `q` is a bandwidth in octaves when
    // useBandwidth is set. A kind outside 0..6 gives a pass-through section.
    void Set(int type, float gain, float frequency, float sampleRate, float q, bool useBandwidth);
    void ForceValues();
    void SlideValues();
    void ResetPassed();
};
