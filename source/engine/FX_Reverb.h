#pragma once
// The program's stereo reverb: a feedback-delay network of 16 lines, 8 per
// channel, mixed through an 8x8 Hadamard matrix whose all-ones row is crossed
// (and negated) between the channels. Each line's output tap is modulated by
// its own slow sine; the wet sum passes a one-pole low-pass and high-pass.
// Line lengths, order and modulation speeds come from a chaotic generator
// re-seeded from a fixed seed, so equal settings always build equal networks.
#include <cstdint>
#include <memory>

struct ReverbLine {
    float* samples = nullptr;  // the line's ring in the reverb's rings, used masked
    uint32_t writePos = 0;     // falls by one per sample; the input goes here
    uint32_t readPos = 0;      // writePos + length: the input of `length` samples ago
    float gain = 0;            // feedback gain
    float modFrac = 0;         // fractional part of the output tap's modulation
    float length = 0;          // line length in samples (whole)
    int32_t modOffset = 0;     // whole part of the output tap's modulation
    double oscCoef = 0, oscY1 = 0, oscY2 = 0;
    double modStep = 0;        // radians per sample of the modulation sine
    double modPhase = 0;       // its accumulated phase, used to restart the sine
};

class FX_Reverb {
public:
    static constexpr int kLinesPerChannel = 8;
    static constexpr int kLineCount = 2 * kLinesPerChannel;
    static constexpr double kSeed = 19.19191919191919;
    // The size the engine builds its network with, and the modulation depth
    // of gain 1 in samples of kDepthRate: the same time at every rate.
    static constexpr float kEngineSize = 0.5f;
    static constexpr float kDeepestModulation = 110.0f;
    static constexpr float kDepthRate = 44100.0f;

    int32_t lineOrder[2][kLinesPerChannel] = {};
    ReverbLine lines[kLineCount];   // 0..7 left, 8..15 right
    double rng = 0;
    int32_t lineCount = 0;
    float lpLeft = 0, hpLeft = 0, lpRight = 0, hpRight = 0;
    float dryGain = 0, wetGain = 0;
    float lpPole = 0, lpGain = 0, hpPole = 0, hpGain = 0;
    float modDepth = 0;        // modulation depth in samples in use
    float modDepthTarget = 0;  // depth set last, taken into use by Resume
    float modGainParam = 0;    // the gain it was set from
    float sizeParam = 0, sampleRate = 0, dryParam = 0, wetParam = 0, lengthParam = 0;
    bool bypass = false;
    // No sample written since the lines were last cleared: a further clear
    // (a program selection asks for several) has nothing to do.
    bool linesClear = false;
    float dampPoleA = 0, dampGainA = 0, dampPoleB = 0, dampGainB = 0;
    uint32_t ringMask = 0;  // every line's ring length - 1

    // The sixteen lines' rings, one after the other in one block, each
    // `length` floats (a power of two) and a gap of kRingGap, zeroed. The
    // lines are read and written at the same places, so the gap keeps those
    // places from falling in one set of the processor's cache.
    static constexpr size_t kRingGap = 16;
    struct Rings {
        std::unique_ptr<float[]> store;
        uint32_t length = 0;
    };
    // The ring length that holds every line of a network of `size` at a rate
    // (held to kLargestSizedRate), with the deepest modulation.
    static uint32_t RingLengthFor(float rate, float size = kEngineSize);
    // Makes rings for a rate; throws std::bad_alloc having changed nothing.
    static Rings MakeRings(float rate, float size = kEngineSize);
    // Takes the rings in, emptied, and gives the old ones back in `rings`
    // (to be freed where that may be done); the lines are built again on
    // them. For a rate change, while rendering is stopped.
    void SwapRings(Rings& rings) noexcept;

    // Starts at the process-wide sample rate, so a reverb set up before its
    // first SampleRate still computes finite gains; its rings are made for
    // that rate.
    FX_Reverb();
    FX_Reverb(const FX_Reverb&) = delete;
    FX_Reverb& operator=(const FX_Reverb&) = delete;

    // Also rescales the modulation depth for the rate (taken into use by
    // the next Resume).
    void SampleRate(float sr);
    void SetDelayLines(float size);
    // Line lengths from the size and rate, each held to what its ring holds
    // with the modulation (a rate above the one the rings were made for).
    void UpdateDelayLines();
    // time, dry and wet 0..1.
    void SetLenDryWet(float time, float dry, float wet);
    // Cut-offs 0..1 (16 kHz * x^2) of the wet low-pass and high-pass.
    void SetEQ(float lowPass, float highPass);
    void SetModulation(float speed);
    // Takes effect at the next Resume.
    void SetModulationGain(float gain);
    // Empties the network and restarts its positions after a program change.
    void Resume();
    // Renders in[0..1] into out[0..1]; in and out may be the same buffers.
    // Returns the sum of out0^2 + out1^2.
    float Process(float** in, float** out, int frames);
    // The same, one line and one sample at a time: the plain definition that
    // Process reproduces bit for bit, and what it runs where its batches do
    // not apply. Tests compare the two.
    float ProcessPlain(float** in, float** out, int frames);

    // Kept for completeness of the toolkit; the engine does not use them.
    void SetBypass(bool on) { bypass = on; }
    void SetDamp(float a, float b);
    void SetParameters(float time, float a, float b, float lowPass, float highPass);
    static int NextPrime(int x);

    // Whether Process runs its batches eight samples a vector (AVX2); set
    // where the processor has it. Both ways give the same output.
    bool wideBatches;

private:
    // Samples a batch: the line work runs along time, a vector of samples at a time.
    static constexpr int kBatch = 32;
    // The same eight samples a vector: longer where the lines allow, which
    // spreads each line's setup over more samples.
    static constexpr int kWideBatch = 64;

    // Block-local copies of the per-line state: the sample loops then touch
    // only the rings, not 16 more pages of line fields.
    struct Block {
        float* ring[kLineCount];
        uint32_t mask;  // the rings' length - 1
        alignas(32) uint32_t wp[kLineCount], rp[kLineCount];
        alignas(32) float gain[kLineCount];
        alignas(32) double coef[kLineCount], y1[kLineCount], y2[kLineCount];
        alignas(32) int32_t off[kLineCount] = {};
        alignas(32) float frac[kLineCount] = {};
        int32_t slot[kLineCount];    // the matrix slot line k feeds
        int32_t source[kLineCount];  // the line that feeds matrix slot j
        float lp[2], hp[2];          // the wet filters, left and right
    };
    // The lines' wet sums of a batch, per channel.
    using WetBatch = float[2][kBatch];

    void LoadBlock(Block& b);
    void StoreBlock(const Block& b, int frames);
    // The plain loop over frames n .. frames-1; returns energy with theirs added.
    float PlainFrames(Block& b, float** in, float** out, int n, int frames, float energy) const;
    // Whether batches of count samples read what one sample at a time would.
    bool BatchExact(const Block& b, int count) const;
    // count samples from frame n on, count a multiple of four up to a batch;
    // returns energy with theirs added.
    float ProcessBatch(Block& b, float** in, float** out, int n, int count, float energy);
    // The line work of a batch (unmodulated outputs, matrix, writes, taps)
    // into wet, four samples a vector; count a multiple of four.
    void LinesBatch(Block& b, float** in, int n, int count, WetBatch& wet);
    // Whole batches of up to `batch` samples (a multiple of eight, exact by
    // BatchExact) from frame n on, eight samples a vector (AVX2), while eight
    // frames are left before `frames`; advances n past them and returns
    // energy with theirs added.
    float BatchesWide(Block& b, float** in, float** out, int& n, int frames, int batch, float energy);
    // One step of the generator; returns the fraction drawn.
    double Step();
    void Reseed(int warmUpSteps);
    Rings rings;
};
