#pragma once
// The program's stereo chorus: each channel goes into a ring and comes back
// through one modulated, linearly interpolated tap; the two taps move in
// antiphase, driven by one sine recursion.
#include <atomic>
#include <cstdint>
#include <memory>

class FX_Chorus {
public:
    // Samples a batch: where the taps reach back at least this far, Process
    // reads, mixes and writes a batch as vectors along time.
    static constexpr int kBatch = 8;
    // The longest time and the deepest depth the engine's parameters ask
    // for; the rings are made long enough for both at the rate.
    static constexpr float kLongestTimeMs = 99.0f;
    static constexpr float kDeepestDepth = 100.0f;
    // The rate at which a depth counts samples: a depth is that many samples
    // of 44.1 kHz, the same time at every rate.
    static constexpr float kDepthRate = 44100.0f;
    // The shortest rings made: those of the rates up to 79 kHz, whose length
    // the batches have compiled in.
    static constexpr uint32_t kShortestRing = 8192;

    // The two rings, left then right in one block of 2 * length floats
    // (length a power of two), zeroed.
    struct Rings {
        std::unique_ptr<float[]> store;
        uint32_t length = 0;
    };
    // The ring length that holds the longest time and deepest swing at a
    // rate (held to kLargestSizedRate).
    static uint32_t RingLengthFor(float rate);
    // Makes rings for a rate; throws std::bad_alloc having changed nothing.
    static Rings MakeRings(float rate);

    int32_t active = 0;              // 0 until the first Set; Process does nothing while 0
    std::atomic<bool> pending{false}; // Set has prepared a new oscillator state
    uint32_t writePos = 0;           // falls by one per sample; used masked, wraps freely
    double phase = 0;                // oscillator phase in radians, only read by Set
    double oscCoef = 0, oscY1 = 0, oscY2 = 0;
    double pendingCoef = 0, pendingY1 = 0, pendingY2 = 0;
    int32_t delayOffset = 0;         // base delay in use, glides to delaySamples
    int32_t delaySamples = 0;        // base delay asked for
    int32_t modLeft = 0, modRight = 0; // whole-sample tap offsets for the next sample
    float modFrac = 0;
    float wetGain = 0, dryGain = 0, timeMs = 0;
    double omega = 0;                // oscillator step, radians per sample
    float depth = 0;                 // modulation depth in samples of the rate
    float feedback = 0;
    float feedbackLeft = 0, feedbackRight = 0;
    // Into ringStore; indices are used masked with ringMask.
    float* ringLeft = nullptr;
    float* ringRight = nullptr;
    uint32_t ringMask = 0;

    // Rings for the process-wide rate.
    FX_Chorus();

    // mix 0..1 (wet share), time in ms, speed (the sweep runs at 1.25 * speed
    // Hz), depth in samples of kDepthRate, feedback parameter 0..1 (0.5 is
    // none). Reads fGlobalSampleRate. A time and swing longer than the rings
    // hold (a rate above the one they were made for) are held to them.
    void Set(float mix, float timeMs, float speed, float depth, float feedback);
    // Takes the rings in, emptied, and gives the old ones back in `rings`
    // (to be freed where that may be done); the time and swing are held to
    // the new rings. For a rate change, while rendering is stopped.
    void SwapRings(Rings& rings) noexcept;
    // Silence after a program change: clears the rings and the feedback and
    // jumps the base delay to its target.
    void Resume();
    // Processes in place; returns the sum of left^2 + right^2 of the output.
    float Process(float* left, float* right, int frames);
    // The same, one sample at a time: the plain definition that Process
    // reproduces bit for bit. Tests compare the two.
    float ProcessPlain(float* left, float* right, int frames);

    // Whether Process runs its batches as one vector of eight samples
    // (AVX2) rather than two of four; set where the processor has it. Both
    // ways give the same output.
    bool wideBatches;

private:
    float Render(float* left, float* right, int frames, bool batches);
    // The deepest swing and the longest base delay under it that the rings
    // hold (taps reach back to base + 2 * int(depth) + 2 samples).
    float DeepestSwing() const;
    int32_t LongestDelay(float swing) const;
    Rings rings;
};
