#pragma once
#include <cstdint>

enum LfoType : int32_t { kLfoSine = 0, kLfoTriangle, kLfoSquare, kLfoSaw, kLfoRandom, kLfoTypeCount };
extern const char* const pLfoTypeNames[kLfoTypeCount];

// Low-rate oscillator behind the LFOs and the waveform shapers A..D.
// Persisted raw inside Instrument (80 bytes); the 4-byte packing of the bank
// records leaves randomState only 4-aligned, so it is never bound by reference.
#pragma pack(push, 4)
struct WaveShaper {
    float volume;
    float frequency;
    float startPhase;
    int32_t type;
    float increment;
    float unused20;
    float phase;
    float smoothed;
    float raw;
    float unused36;
    float sineK, sineY1, sineY2;
    float scratch;
    float startK, startY1, startY2;
    float unused68;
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
            raw = volume * sineY1;
            const float y = sineK * sineY1 - sineY2;
            sineY2 = sineY1;
            sineY1 = y;
            phase += increment;
        } else {
            TickOther();
        }
        smoothed = 0.02f * raw + 0.98f * smoothed;
        return smoothed;
    }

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
