#pragma once
// One sounding instrument layer of one note. Voice j of the engine always
// plays instrument j mod 4 of the current program; voices 4g..4g+3 form
// note group g.
#include <atomic>
#include <cstdint>
#include <limits>

#include "ProgramData.h"
#include "engine/FilterBank.h"

class LumraSorak;

struct LfoState {
    WaveShaper* pShaper;
    ADSRvoice* pGainEnv;
    ADSRvoice* pSpeedEnv;
};

class Voice {
public:
    float output = 0;
    int32_t partIndex = 0;
    // Samples since the note started, 0 when free. With every group busy, a
    // note takes the one whose ages add up to most: 64 bits neither stop nor
    // wrap in 700,000 years at 384 kHz (31 bits stopped after 93 minutes, and
    // held groups then tied), so the oldest stays the oldest.
    int64_t age = 0;
    bool keyHeld = false;
    int32_t note = -1;
    // The note the pitch is computed from: the note played, kept through the
    // release (note is -1 then), so a retune leaves a release tail in tune.
    int32_t pitchNote = 60;
    LumraSorak* pEngine = nullptr;
    Instrument* pInstrument = nullptr;
    LfoState lfoState[kNumLfos];
    TimeGraph* pGraph;
    WaveShaper* pShaper[4];
    // The outputs of shapers A..D as the editor draws them from its own
    // thread: copies of pShaper[k]->smoothed, published by the thread that
    // owns the voice after each block it sounds in and when it takes an
    // instrument over.
    std::atomic<float> shownShaper[4] = {};
    void PublishShapers()
    {
        for (int k = 0; k < 4; ++k)
            shownShaper[k].store(pShaper[k]->smoothed, std::memory_order_relaxed);
    }
    float ShownShaper(int k) const { return shownShaper[k].load(std::memory_order_relaxed); }
    ADSRvoice* ampEnv;
    ADSRvoice* filterEnv;
    ADSRvoice* pitchEnv;
    FilterBank filter;
    float filterEnvAmount = 0;
    float zero = 0;
    const float* lfoPitch;
    const float* lfoAmp;
    const float* lfoFilter;
    const float* ctrlPitch;
    const float* ctrlFilter;
    const float* ctrlVolume;
    const float* ctrlLfo[kNumLfos];
    int32_t sampleCount = 0;
    float lastOsc = 0;
    Voice* ringPartner = nullptr;
    int32_t returnNote = -1;
    float ampLevel = 0;
    float filterKeyFollow = 0;
    float currentInc = 0;
    float referenceInc = 0;
    float amp = 0;
    float pitchEnvAmount = 0;
    float targetInc = 0;
    float glideStep = 0;
    bool hasPlayed = false;
    double noiseState = 19.0 + 19.0 / 99.0;
    float noise = 0;
    // One step of the noise map from `state`; returns the new noise sample.
    static float NoiseStep(double& state)
    {
        const double s = state * state;
        const double f = s - static_cast<double>(static_cast<int32_t>(s));
        state = f + 19.0;
        return static_cast<float>(f) - 0.5f;
    }

    // warmUp: steps of the noise map taken at construction (0..32767), so
    // voices start at different points of the noise sequence.
    Voice(LumraSorak* engine, Instrument* part, int partIndex, int warmUp);
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    void SetToInstrument(Instrument* part);
    void SetBaseFrequency(int note, bool glide);
    void SetLFOpointer(int destination, int lfo);
    void SetModPointer(int tag, int source);
    void NoteOn(int note, int velocity, int frameOffset);
    void NoteOff();
    void NoteKill();
    float PlayRun();
    // Adds `frames` frames of one to four note groups (4 voices each, in
    // ascending group order) to the mix buffer (4 floats per frame from
    // `mix`), with exactly the output of PlayGroupFrame frame by frame, group
    // by group (VoiceGroup.cpp). `wide` runs two groups a vector (only where
    // ProcessorHasAVX2), otherwise one.
    static void RunGroups(Voice* const* const* groups, int count, float* mix, int frames, bool wide);
    // One frame of a group through PlayRun: the plain definition.
    static void PlayGroupFrame(Voice* const* group, float* frame);

    // Points the nine envelopes at the shapes of the bound instrument.
    void BindEnvelopes();

    // The nine envelopes in their fixed order: amp, filter, pitch, then gain
    // and speed of LFO 1..3.
    ADSRvoice* Envelope(int i) { return envelopes[i]; }

    // Cut-off control of the filter for a filter-envelope value (inline:
    // every control update of every voice calls it).
    float CutoffControl(float envelope) const
    {
        const Instrument& part = *pInstrument;
        return filterKeyFollow + part.parFilterFreq + *lfoFilter * part.filterLfoDepth +
               *ctrlFilter * part.filterCtrlDepth + envelope * filterEnvAmount;
    }

private:
    friend class VoiceLanes;  // the lane-parallel voice loop (VoiceLanes.h)

    float PlaySample(float ringIn);
    void StepNoise();
    void ComputePitch();
    // The control-rate update (every 16 samples): ControlTick, then the
    // pitch ratio and the filter coefficients where due, then ApplyPitch.
    // The lane loop runs these steps for a whole group, step by step, so the
    // voices' sines, cosines and powers follow each other and overlap.
    void ControlUpdate();
    // Envelopes, LFOs and the inputs of the filter and pitch. Returns which
    // results are due (kFilterDue: filterCutoff and filterResonance changed;
    // kPitchDue: pitchExponent changed).
    static constexpr unsigned kFilterDue = 1, kPitchDue = 2;
    unsigned ControlTick();
    // ControlTick's two parts: the step of LFO k, and the filter and pitch
    // inputs, which read the LFOs after their steps.
    void LfoTick(int k, const Instrument& part, float speedScale);
    unsigned FilterPitchTick(const Instrument& part);
    static float PitchRatio(float exponent);
    // The waveform's increment from pitchRatio, and a glide's step.
    void ApplyPitch();
    void ShaperUpdate();
    // ShaperUpdate's levels of the waveform points from the shapers' outputs.
    void ShaperLevels(const float* offset);
    void UpdateFilter(float cutoff, float resonance);
    // Records the filter's inputs; true when they differ from the last ones.
    bool FilterInputsChanged(float cutoff, float resonance);

    // Inputs and results of the last filter-coefficient and pitch-ratio
    // computations: the same inputs give the same values, so an update whose
    // inputs did not change (no modulation moving them) skips the sine,
    // cosine and power.
    float filterCutoff = std::numeric_limits<float>::quiet_NaN();
    float filterResonance = 0;
    float filterRate4 = 0;
    int32_t filterType = -1;
    float pitchExponent = std::numeric_limits<float>::quiet_NaN();
    float pitchRatio = 1;

    // Storage of the objects the pointer fields above refer to.
    TimeGraph graph;
    WaveShaper shapers[4];
    WaveShaper lfoShapers[kNumLfos];
    ADSRvoice envStore[9];
    ADSRvoice* envelopes[9];
};
