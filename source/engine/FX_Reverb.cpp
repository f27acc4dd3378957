#include "engine/FX_Reverb.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "model/Globals.h"

namespace {

constexpr double kTwoPiF = 6.2831854820251465;  // 2 pi rounded to single precision
constexpr double kPiF = 3.1415927410125732;     // pi rounded to single precision

// In-place 8-point Walsh-Hadamard transform: v[r] = sum_j (-1)^popcount(r & j) v[j].
inline void Hadamard8(float* v)
{
    for (int h = 1; h < 8; h <<= 1) {
        for (int i = 0; i < 8; i += 2 * h) {
            for (int j = i; j < i + h; ++j) {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
        }
    }
}

}  // namespace

double FX_Reverb::Step()
{
    const double sq = rng * rng;
    const double r = sq - std::trunc(sq);
    rng = r + 19.0;
    return r;
}

void FX_Reverb::Reseed(int warmUpSteps)
{
    rng = kSeed;
    for (int i = 0; i < warmUpSteps; ++i)
        Step();
}

FX_Reverb::FX_Reverb()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    linesClear = true;
    rng = kSeed;
    lineCount = kLinesPerChannel;
    lpPole = lpGain = hpPole = hpGain = 0.5f;
    sampleRate = fGlobalSampleRate;

    Reseed(216);
    for (int c = 1; c >= 0; --c) {
        for (int k = 0; k < kLinesPerChannel; ++k)
            lineOrder[c][k] = k;
        for (int k = 0; k < kLinesPerChannel; ++k) {
            const int j = static_cast<int>(8.0 * Step());
            std::swap(lineOrder[c][k], lineOrder[c][j]);
        }
    }
    for (ReverbLine& line : lines)
        line.modPhase = static_cast<double>(static_cast<float>(Step())) * kTwoPiF;

    modDepth = modDepthTarget;
    UpdateDelayLines();
}

void FX_Reverb::SetDelayLines(float size)
{
    sizeParam = size;
    UpdateDelayLines();
    SetLenDryWet(lengthParam, dryParam, wetParam);
}

void FX_Reverb::UpdateDelayLines()
{
    const float s = sizeParam * sizeParam * 220.0f + 1.0f;
    const float samplesPerMs = 0.001f * sampleRate;
    Reseed(213);
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < kLinesPerChannel; ++k) {
            ReverbLine& line = lines[c * kLinesPerChannel + k];
            const float p = std::pow(8.0f, -static_cast<float>(k) / 8.0f);
            const float r = static_cast<float>(Step());
            const int32_t n = static_cast<int32_t>(samplesPerMs * (35.0f * r + p * s));
            line.readPos = static_cast<uint32_t>(n);
            line.writePos = 0;
            line.length = static_cast<float>(n);
            line.modOffset = 0;
            if (!linesClear)
                std::memset(line.samples, 0, sizeof(line.samples));
        }
    }
    linesClear = true;
    Reseed(3);
}

void FX_Reverb::SetLenDryWet(float time, float dry, float wet)
{
    wetParam = wet;
    dryParam = dry;
    lengthParam = time;
    wetGain = wet * wet * wet * 0.25f;
    dryGain = dry * dry * dry;
    // b is the loop gain per 0.10884354 s (4,800 samples at 44.1 kHz); the
    // 1/sqrt(8) makes each Hadamard row a unit vector.
    const float b = 0.6370253f * std::atan(40.0f * (0.5f * std::pow(time, 1.5f) + 0.002f));
    const float e = 1.0f / (0.10884354f * sampleRate);
    for (ReverbLine& line : lines)
        line.gain = std::pow(b, e * line.length) / std::sqrt(8.0f);
}

void FX_Reverb::SetEQ(float lowPass, float highPass)
{
    // -100530.97 = -2 pi 16000: a cut-off of 16 kHz * x^2.
    lpPole = std::exp(lowPass * lowPass * -100530.97f / sampleRate);
    lpGain = 1.0f - lpPole;
    hpPole = std::exp(highPass * highPass * -100530.97f / sampleRate);
    hpGain = 1.0f - hpPole;
}

void FX_Reverb::SetModulation(float speed)
{
    Reseed(1239);
    const float f = 8.0f * speed * speed * speed + 0.2f;
    const double spread = 0.4 * static_cast<double>(f);
    for (ReverbLine& line : lines) {
        const double r = static_cast<double>(static_cast<float>(Step()));
        line.modStep = (r * spread + f) * kPiF / sampleRate;
        line.oscCoef = 2.0 * std::cos(line.modStep);
        const double ph = std::fmod(line.modPhase, kTwoPiF);
        line.oscY1 = std::sin(ph);
        line.oscY2 = std::sin(ph - line.modStep);
    }
}

void FX_Reverb::Resume()
{
    lpLeft = hpLeft = lpRight = hpRight = 0.0f;
    modDepth = modDepthTarget;
    // Clears every line and restarts the positions; the generator is re-seeded,
    // so the lengths (and the gains made from them) stay the same.
    UpdateDelayLines();
}

void FX_Reverb::SetDamp(float a, float b)
{
    dampPoleA = std::exp(static_cast<float>(-2.0 * kPiF) * (1.0f - a * a * a));
    dampGainA = 1.0f - dampPoleA;
    const float ob = 1.0f - b;
    dampPoleB = std::exp(static_cast<float>(-kPiF / 2.0) * ob * ob * ob);
    dampGainB = 1.0f - dampPoleB;
}

void FX_Reverb::SetParameters(float time, float a, float b, float lowPass, float highPass)
{
    SetLenDryWet(time, b, a);
    SetEQ(lowPass, highPass);
}

int FX_Reverb::NextPrime(int x)
{
    if (x < 4)  // int(sqrt(x)) <= 1; also keeps negative x away from sqrt
        return x;
    const int limit = static_cast<int>(std::sqrt(static_cast<double>(x)));
    for (int n = x | 1;; n += 2) {
        int d = 3;
        while (d <= limit && n % d != 0)
            ++d;
        if (d > limit)
            return n;
    }
}

float FX_Reverb::Process(float** in, float** out, int frames)
{
    if (frames < 1)
        return 0.0f;
    linesClear = false;
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    float energy = 0.0f;

    // Block-local copies of the per-line state: the per-sample loop then
    // touches only the rings, not 16 more pages of line fields.
    float* ring[kLineCount];
    uint32_t wp[kLineCount], rp[kLineCount];
    float gain[kLineCount];
    double coef[kLineCount], y1[kLineCount], y2[kLineCount];
    int32_t slot[kLineCount];
    for (int k = 0; k < kLineCount; ++k) {
        ReverbLine& line = lines[k];
        ring[k] = line.samples;
        wp[k] = line.writePos;
        rp[k] = line.readPos;
        gain[k] = line.gain;
        coef[k] = line.oscCoef;
        y1[k] = line.oscY1;
        y2[k] = line.oscY2;
        slot[k] = (k / kLinesPerChannel) * kLinesPerChannel + lineOrder[k / kLinesPerChannel][k % kLinesPerChannel];
    }
    const float depth = modDepth;
    const float dry = dryGain, wetOut = wetGain;
    const float lpG = lpGain, lpP = lpPole, hpG = hpGain, hpP = hpPole;
    float lpL = lpLeft, hpL = hpLeft, lpR = lpRight, hpR = hpRight;
    int32_t off[kLineCount] = {};
    float frac[kLineCount] = {};

    for (int n = 0; n < frames; ++n) {
        const float x[2] = {inL[n], inR[n]};
        // Unmodulated line outputs, `length` samples old, in matrix order;
        // mixed in place: Hadamard per channel, the all-ones row crossed
        // between the channels and negated.
        float v[kLineCount];
        for (int k = 0; k < kLineCount; ++k)
            v[slot[k]] = ring[k][rp[k] & ReverbLine::kMask] + 1e-20f;
        Hadamard8(v);
        Hadamard8(v + kLinesPerChannel);
        std::swap(v[0], v[kLinesPerChannel]);
        v[0] = -v[0];
        v[kLinesPerChannel] = -v[kLinesPerChannel];

        for (int k = 0; k < kLineCount; ++k) {
            const float m = (static_cast<float>(y1[k]) + 1.0f) * depth;
            off[k] = static_cast<int32_t>(m);
            frac[k] = m - static_cast<float>(off[k]);
            const double y = coef[k] * y1[k] - y2[k];
            y2[k] = y1[k];
            y1[k] = y;
        }

        float wet[2];
        for (int c = 0; c < 2; ++c) {
            float sum = 0.0f;
            for (int i = 0; i < kLinesPerChannel; ++i) {
                const int k = c * kLinesPerChannel + i;
                float* s = ring[k];
                const uint32_t t = rp[k] + static_cast<uint32_t>(off[k]);
                --rp[k];
                s[wp[k] & ReverbLine::kMask] = v[k] * gain[k] + x[c];
                --wp[k];
                // The output tap reads length + m samples back; the feedback
                // above used the unmodulated output.
                const float s0 = s[t & ReverbLine::kMask];
                const float s1 = s[(t + 1) & ReverbLine::kMask];
                sum += s0 + (s1 - s0) * frac[k];
            }
            wet[c] = sum;
        }

        // Wet path: a one-pole low-pass, minus a one-pole high-pass of it.
        lpL = lpG * wet[0] + lpP * lpL + 1e-20f;
        hpL = hpG * lpL + hpP * hpL;
        lpR = lpG * wet[1] + lpP * lpR + 1e-20f;
        hpR = hpG * lpR + hpP * hpR;

        const float yL = x[0] * dry + (lpL - hpL) * wetOut;
        const float yR = x[1] * dry + (lpR - hpR) * wetOut;
        outL[n] = yL;
        outR[n] = yR;
        energy = energy + yR * yR + yL * yL;
    }

    for (int k = 0; k < kLineCount; ++k) {
        ReverbLine& line = lines[k];
        line.writePos = wp[k];
        line.readPos = rp[k];
        line.oscY1 = y1[k];
        line.oscY2 = y2[k];
        line.modOffset = off[k];
        line.modFrac = frac[k];
        line.modPhase += line.modStep * frames;  // only a restart point for SetModulation
    }
    lpLeft = lpL;
    hpLeft = hpL;
    lpRight = lpR;
    hpRight = hpR;
    return energy;
}
