#pragma once
#include <cstddef>
#include <cstdint>

#include "model/SharedWord.h"

enum LfoType : int32_t { kLfoSine = 0, kLfoTriangle, kLfoSquare, kLfoSaw, kLfoRandom, kLfoTypeCount };
extern const char* const pLfoTypeNames[kLfoTypeCount];

// Low-rate oscillator behind the LFOs and the waveform shapers A..D.
// Persisted raw inside Instrument (80 bytes); the 4-byte packing of the bank
// records leaves sinePhase, sineStep and randomState only 4-aligned, so they
// are never bound by reference.
//
// The sine reads a whole-number phase (a 64-bit fraction of a cycle) through
// a polynomial each tick: the sum is exact for any length of note, and the
// wave has its depth and rate at any frequency, where a recursion or a float
// phase in single precision drifts or stalls at slow rates. A frequency
// change only changes the step, so the wave goes on from where it stands.
// The smoother's coefficients follow the sample rate, so its time constant
// is a time (its 50 ticks at 44.1 kHz) at every rate.
#pragma pack(push, 4)
struct WaveShaper {
    float volume;
    float frequency;
    float startPhase;
    int32_t type;
    float increment;
    float unused20;
    float phase;  // running phase of the other shapes; the sine keeps its own
    float smoothed;
    float raw;
    float unused36;
    // The sine's running phase and its advance per tick, in 2^-64 of a
    // cycle. Records saved by older builds hold a sine recursion in these
    // words: every restart (Set, Phase, WaveformType, SetValues, Reset)
    // writes the phase and every frequency setting the step before a tick
    // reads them.
    uint64_t sinePhase;
    uint64_t sineStep;
    float unused56[4];
    double randomState;

    WaveShaper();
    void Set(int type, float frequency, float volume, float phase);
    void Volume(float v) { volume = v; }
    // Inline where it changes nothing: the voices call it on every control
    // update, mostly with the frequency they already have.
    void Frequency(float f)
    {
        if (!(f == frequency))
            ChangeFrequency(f);
    }
    void Phase(float p);
    void WaveformType(int t);
    void Reset();
    void SetValues();

    // Inlined into the voice's control update, its only caller on the
    // audio thread (several ticks every 16 samples per voice).
    __attribute__((always_inline)) float Tick()
    {
        if (volume == 0.0f) {
            raw = 0.0f;
            return smoothed;
        }
        // The sine, the usual type, before the jump table of the others.
        if (type == kLfoSine) {
            raw = volume * SineAt(sinePhase);
            sinePhase += sineStep;
        } else {
            TickOther();
        }
        smoothed = smoothGain * raw + smoothPole * smoothed;
        return smoothed;
    }

    // sin(2 pi x) of the phase x = p / 2^64 (cycles). The top 32 bits are
    // folded into the quarter cycles around 0 (sin(pi - a) = sin(a)) and
    // read by an odd polynomial, whose error is below 2.1e-7 with the float
    // rounding. The voice lanes compute the same operations four lanes at a
    // time (VoiceLanes.cpp).
    static float SineAt(uint64_t p)
    {
        uint32_t u = static_cast<uint32_t>(p >> 32);
        if ((u ^ (u << 1)) & 0x80000000u)
            u = 0x80000000u - u;
        const float t = static_cast<float>(static_cast<int32_t>(u)) * 0x1p-32f;
        const float s = t * t;
        return t * ((((kSine9 * s + kSine7) * s + kSine5) * s + kSine3) * s + kSine1);
    }
    // Minimax coefficients of sin(2 pi t) on |t| <= 1/4.
    static constexpr float kSine1 = 6.28318501f, kSine3 = -41.3416557f, kSine5 = 81.6010056f,
                           kSine7 = -76.5497818f, kSine9 = 39.536705f;

    // A phase in radians as the sine's whole-number phase, modulo a cycle
    // (a value that is not finite gives 0).
    static uint64_t PhaseUnits(float radians);

    // The smoother: smoothed = smoothGain * raw + smoothPole * smoothed each
    // tick, set for the process's sample rate by SetGlobalSampleRate. At
    // 44.1 kHz they are 0.02 and 0.98.
    static SharedWord<float> smoothGain, smoothPole;
    static void SetSmoothingRate(float sampleRate);

private:
    static constexpr float kHalfCycle = 3.14159265358979f;
    static constexpr float kCycle = 6.28318530717959f;

    // Tick's raw value for the types other than the sine.
    __attribute__((always_inline)) void TickOther()
    {
        switch (type) {
        case kLfoTriangle: {
            AdvancePhase();
            const float t = phase * 0.159154937f;
            raw = phase < kHalfCycle ? volume * (4.0f * t - 1.0f) : volume * (4.0f * (1.0f - t) - 1.0f);
            break;
        }
        case kLfoSquare:
            AdvancePhase();
            raw = phase < kHalfCycle ? -volume : volume;
            break;
        case kLfoSaw: {
            AdvancePhase();
            raw = volume * (1.0f - 2.0f * (phase * 0.159154937f));
            break;
        }
        case kLfoRandom:
            if (AdvancePhase())
                raw = volume * DrawRandom();
            break;
        default:
            break;
        }
    }

    // Advances and wraps the phase; true when it wrapped on this tick.
    bool AdvancePhase()
    {
        phase += increment;
        if (phase > kCycle) {
            phase -= kCycle;
            return true;
        }
        return false;
    }
    float DrawRandom();
    void ChangeFrequency(float f);
    void RecomputeIncrement();
    void RestartAt(float p);
};
#pragma pack(pop)
static_assert(sizeof(WaveShaper) == 80);
// The saved layout: every field at the offset older builds wrote it at.
static_assert(offsetof(WaveShaper, increment) == 16 && offsetof(WaveShaper, phase) == 24 &&
              offsetof(WaveShaper, smoothed) == 28 && offsetof(WaveShaper, raw) == 32 &&
              offsetof(WaveShaper, sinePhase) == 40 && offsetof(WaveShaper, sineStep) == 48 &&
              offsetof(WaveShaper, randomState) == 72);
