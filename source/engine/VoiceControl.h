#pragma once
// The control tick of a voice and the steps after it, inline:
// Voice::ControlUpdate and the lane loop's control updates (VoiceLanes.cpp)
// run them for every voice every 16 samples, and a call per voice costs more
// than the steps' own branches.
#include <cmath>

#include "engine/LumraSorak.h"
#include "engine/Voice.h"

inline bool Voice::FilterInputsChanged(float cutoff, float resonance)
{
    // The coefficients depend on nothing else than these inputs, the type
    // and the rate (a NaN input never compares equal, so it is recomputed).
    if (cutoff == filterCutoff && resonance == filterResonance && filter.type == filterType &&
        filter.rate4 == filterRate4)
        return false;
    filterCutoff = cutoff;
    filterResonance = resonance;
    filterType = filter.type;
    filterRate4 = filter.rate4;
    return true;
}

__attribute__((always_inline)) inline void Voice::LfoTick(int k, const Instrument& part, float speedScale)
{
    LfoState& l = lfoState[k];
    const float speed = l.pSpeedEnv->Tick(keyHeld) * speedScale;
    const float depth = l.pGainEnv->Tick(keyHeld) + *ctrlLfo[k] * part.lfoCtrlDepth[k];
    l.pShaper->Volume(depth);
    l.pShaper->Frequency(speed);
    l.pShaper->Tick();
}

__attribute__((always_inline)) inline unsigned Voice::FilterPitchTick(const Instrument& part)
{
    unsigned due = 0;
    if (filterEnv->on) {
        const float f = filterEnv->Tick(keyHeld);
        const float cutoff = FilterBank::CutoffFromControl(CutoffControl(f), FilterBank::kCutoffScale);
        if (FilterInputsChanged(cutoff, part.resonance))
            due |= kFilterDue;
    }
    const float p = pitchEnv->Tick(keyHeld);
    const float x = *ctrlPitch * part.pitchBendRange + 24.0f * part.pitchLfoDepth * *lfoPitch +
                    p * part.pitchEnvRange * pitchEnvAmount;
    if (!(x == pitchExponent)) {
        pitchExponent = x;
        due |= kPitchDue;
    }
    return due;
}

__attribute__((always_inline)) inline unsigned Voice::ControlTick()
{
    const Instrument& part = *pInstrument;
    const float speedScale = pEngine->lfoSpeedScale;
    for (int k = 0; k < kNumLfos; ++k)
        LfoTick(k, part, speedScale);
    return FilterPitchTick(part);
}

inline float Voice::PitchRatio(float exponent)
{
    return std::pow(1.0594631f, exponent);
}

inline void Voice::ApplyPitch()
{
    graph.increment = pitchRatio * currentInc * 0.5f * pInstrument->fineTuneRatio;
    if (glideStep != 0.0f) {
        const float before = currentInc;
        currentInc += glideStep;
        // A step below half the pitch's rounding would leave it where it is
        // for good: such a glide (a fraction of a cent) ends at its target.
        if ((glideStep > 0.0f && currentInc > targetInc) || (glideStep < 0.0f && currentInc < targetInc) ||
            currentInc == before) {
            currentInc = targetInc;
            glideStep = 0.0f;
        }
    }
}

__attribute__((always_inline)) inline void Voice::ShaperUpdate()
{
    float offset[4];
    for (int k = 0; k < 4; ++k)
        offset[k] = shapers[k].Tick();
    ShaperLevels(offset);
}

__attribute__((always_inline)) inline void Voice::ShaperLevels(const float* offset)
{
    const int n = graph.numPoints;
    for (int i = 0; i < n; ++i) {
        TimePoint& p = graph.points[i];
        const unsigned shaper = static_cast<unsigned>(p.type - kPointShaperA);
        if (p.type == kPointPlain)
            p.yNow = p.y;
        else if (shaper < 4)
            p.yNow = p.y + offset[shaper];
    }
    graph.CalcInternals();
}
