#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/SharedWord.h"

enum LfoType : int32_t { kLfoSine = 0, kLfoTriangle, kLfoSquare, kLfoSaw, kLfoRandom, kLfoTypeCount };
extern const char* const pLfoTypeNames[kLfoTypeCount];

// Low-rate oscillator behind the LFOs and the waveform shapers A..D.
// Persisted raw inside Instrument (80 bytes); the 4-byte packing of the bank
// records leaves randomState only 4-aligned, so it is never bound by
// reference.
//
// A running oscillator (a voice's copy, once ticked) plays its sine from a
// whole-number phase, a 64-bit fraction of a cycle read through a
// polynomial: the sum is exact for any length of note and the wave keeps
// its depth and rate at any frequency, where a recursion or a float phase
// drifts or stalls at slow rates. A frequency change only changes the step,
// so the wave goes on from where it stands. The phase and step take the
// words of the sine recursion that saved records hold: a record that has
// not run (every one the bank and the states save) keeps those words as
// older builds wrote them, so saved files keep their bytes and older builds
// read ours.
//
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
    float phase;  // the other shapes' running phase; the sine's last restart
    float smoothed;
    float raw;
    float unused36;
    // A saved record: the sine recursion's restart point, 2 cos(increment),
    // sin(phase) and sin(phase - increment), twice. A running one: the
    // sine's phase (sineK, sineY1) and step (sineY2, scratch).
    float sineK, sineY1, sineY2;
    float scratch;
    float startK, startY1, startY2;
    int32_t running;  // kRunning once ticked; 0 in every saved record
    double randomState;

    static constexpr int32_t kRunning = 0x6e757221;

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
    // Makes the record a running oscillator from its last restart (Tick
    // does so on its first call).
    void Start();

    // Inlined into the voice's control update, its only caller on the
    // audio thread (several ticks every 16 samples per voice).
    __attribute__((always_inline)) float Tick()
    {
        if (running != kRunning)
            Start();
        if (volume == 0.0f) {
            raw = 0.0f;
            return smoothed;
        }
        // The sine, the usual type, before the jump table of the others.
        if (type == kLfoSine) {
            const uint64_t p = SinePhase();
            raw = volume * SineAt(p);
            SetSinePhase(p + SineStep());
        } else {
            TickOther();
        }
        smoothed = smoothGain * raw + smoothPole * smoothed;
        return smoothed;
    }

    // A running sine's phase and its advance per tick, in 2^-64 of a cycle,
    // at these byte offsets.
    static constexpr size_t kPhaseAt = 40, kStepAt = 48;
    uint64_t SinePhase() const { return Word64(kPhaseAt); }
    uint64_t SineStep() const { return Word64(kStepAt); }
    void SetSinePhase(uint64_t p) { SetWord64(kPhaseAt, p); }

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

    // The running sine's words, read and written as the record's bytes.
    uint64_t Word64(size_t at) const
    {
        uint64_t w;
        std::memcpy(&w, reinterpret_cast<const unsigned char*>(this) + at, sizeof w);
        return w;
    }
    void SetWord64(size_t at, uint64_t w) { std::memcpy(reinterpret_cast<unsigned char*>(this) + at, &w, sizeof w); }
    void SetSineStep(uint64_t s) { SetWord64(kStepAt, s); }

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
static_assert(offsetof(WaveShaper, sineK) == WaveShaper::kPhaseAt &&
              offsetof(WaveShaper, sineY2) == WaveShaper::kStepAt);
static_assert(offsetof(WaveShaper, increment) == 16 && offsetof(WaveShaper, phase) == 24 &&
              offsetof(WaveShaper, smoothed) == 28 && offsetof(WaveShaper, raw) == 32 &&
              offsetof(WaveShaper, sineK) == 40 && offsetof(WaveShaper, sineY2) == 48 &&
              offsetof(WaveShaper, startK) == 56 && offsetof(WaveShaper, running) == 68 &&
              offsetof(WaveShaper, randomState) == 72);
