// Costs of the program effects per stereo frame (44.1 kHz, 512-frame blocks,
// as the block renderer runs them) and of the voice filter per sub-sample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/FX_Chorus.h"
#include "engine/FX_Reverb.h"
#include "engine/FilterBank.h"
#include "model/Globals.h"

namespace {

constexpr int kBlock = 512;

std::vector<float> Noise(int n, uint32_t seed)
{
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 0.25f;
    }
    return v;
}

std::unique_ptr<FX_Chorus> MakeChorus()
{
    auto ch = std::make_unique<FX_Chorus>();
    // The engine's mapping of mid-range parameters: 50 ms, speed 2.16, depth 50.
    ch->Set(0.5f, 50.0f, 2.16f, 50.0f, 0.7f);
    ch->Resume();
    return ch;
}

std::unique_ptr<FX_Reverb> MakeReverb(float rate = 44100.0f)
{
    auto r = std::make_unique<FX_Reverb>();
    // Rings for the rate, as the engine makes them when the rate is set.
    FX_Reverb::Rings rings = FX_Reverb::MakeRings(rate);
    r->SwapRings(rings);
    r->SampleRate(rate);
    r->SetDelayLines(0.5f);
    r->SetModulation(0.55f);
    r->SetModulationGain(0.5f);
    r->SetLenDryWet(0.7f, 0.8f, 0.6f);
    r->SetEQ(0.8f, 0.1f);
    r->Resume();
    return r;
}

// Each iteration processes one block; the input is refreshed from a noise
// table so the effects never settle into silence or blow up.
enum class ChorusLoop { kProcessorsOwn, kFourLanes, kPlain };

void RunChorus(benchmark::State& state, ChorusLoop loop)
{
    SetGlobalSampleRate(44100.0f);
    auto ch = MakeChorus();
    if (loop == ChorusLoop::kFourLanes)
        ch->wideBatches = false;
    const std::vector<float> srcL = Noise(kBlock, 1), srcR = Noise(kBlock, 2);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        l = srcL;
        r = srcR;
        if (loop == ChorusLoop::kPlain)
            benchmark::DoNotOptimize(ch->ProcessPlain(l.data(), r.data(), kBlock));
        else
            benchmark::DoNotOptimize(ch->Process(l.data(), r.data(), kBlock));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The chorus as the engine runs it (eight-sample vectors on AVX2, else
// four), in four-sample vectors whatever the processor, and one sample at a
// time.
void BM_Chorus(benchmark::State& state)
{
    RunChorus(state, ChorusLoop::kProcessorsOwn);
}
BENCHMARK(BM_Chorus);

void BM_ChorusFourLanes(benchmark::State& state)
{
    RunChorus(state, ChorusLoop::kFourLanes);
}
BENCHMARK(BM_ChorusFourLanes);

void BM_ChorusPlainLoop(benchmark::State& state)
{
    RunChorus(state, ChorusLoop::kPlain);
}
BENCHMARK(BM_ChorusPlainLoop);

enum class ReverbLoop { kProcessorsOwn, kFourLanes, kPlain };

// Each iteration processes 512 frames in calls of `call` frames.
void RunReverb(benchmark::State& state, ReverbLoop loop, float rate = 44100.0f, int call = kBlock)
{
    auto rv = MakeReverb(rate);
    if (loop == ReverbLoop::kFourLanes)
        rv->wideBatches = false;
    const std::vector<float> srcL = Noise(kBlock, 3), srcR = Noise(kBlock, 4);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        l = srcL;
        r = srcR;
        float energy = 0.0f;
        for (int n = 0; n < kBlock; n += call) {
            float* io[2] = {l.data() + n, r.data() + n};
            const int frames = std::min(call, kBlock - n);
            energy += loop == ReverbLoop::kPlain ? rv->ProcessPlain(io, io, frames) : rv->Process(io, io, frames);
        }
        benchmark::DoNotOptimize(energy);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The reverb as the engine runs it (eight-sample vectors on AVX2, else
// four), in four-sample vectors whatever the processor, and one sample at a
// time.
void BM_Reverb(benchmark::State& state)
{
    RunReverb(state, ReverbLoop::kProcessorsOwn);
}
BENCHMARK(BM_Reverb);

void BM_ReverbFourLanes(benchmark::State& state)
{
    RunReverb(state, ReverbLoop::kFourLanes);
}
BENCHMARK(BM_ReverbFourLanes);

void BM_ReverbPlainLoop(benchmark::State& state)
{
    RunReverb(state, ReverbLoop::kPlain);
}
BENCHMARK(BM_ReverbPlainLoop);

// Where the batches do not apply: calls of three frames (what a host's
// event-cut calls leave after the batches), and 384 kHz, where lines
// outgrow their rings.
void BM_ReverbThreeFrameCalls(benchmark::State& state)
{
    RunReverb(state, ReverbLoop::kProcessorsOwn, 44100.0f, 3);
}
BENCHMARK(BM_ReverbThreeFrameCalls);

void BM_Reverb384kHz(benchmark::State& state)
{
    RunReverb(state, ReverbLoop::kProcessorsOwn, 384000.0f);
}
BENCHMARK(BM_Reverb384kHz);

void BM_ChorusThenReverb(benchmark::State& state)
{
    SetGlobalSampleRate(44100.0f);
    auto ch = MakeChorus();
    auto rv = MakeReverb();
    const std::vector<float> srcL = Noise(kBlock, 5), srcR = Noise(kBlock, 6);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        l = srcL;
        r = srcR;
        float energy = ch->Process(l.data(), r.data(), kBlock);
        float* io[2] = {l.data(), r.data()};
        energy += rv->Process(io, io, kBlock);
        benchmark::DoNotOptimize(energy);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ChorusThenReverb);

// One 24 dB low pass on one sub-sample (a voice runs two per output sample),
// with the 16-sample coefficient update folded in as the voice does it; at
// 44.1 kHz in the direct form, at the higher rates in the precise form.
void BM_VoiceFilter24dB(benchmark::State& state)
{
    FilterBank f;
    f.SetType(kFilterLowPass24, static_cast<float>(state.range(0)));
    const std::vector<float> src = Noise(1024, 7);
    float cutoff = 3000.0f;
    int64_t k = 0;
    for (auto _ : state) {
        if ((k & 31) == 0) {  // 16 samples = 32 sub-samples
            cutoff = cutoff > 20000.0f ? 3000.0f : cutoff * 1.01f;
            f.UpdateCoefficients(cutoff, 0.6f);
        }
        benchmark::DoNotOptimize(f.Process(src[k & 1023]));
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoiceFilter24dB)->ArgName("rate")->Arg(44100)->Arg(96000)->Arg(192000);

void BM_VoiceFilter24dBNoUpdate(benchmark::State& state)
{
    FilterBank f;
    f.SetType(kFilterLowPass24, static_cast<float>(state.range(0)));
    f.UpdateCoefficients(3000.0f, 0.6f);
    const std::vector<float> src = Noise(1024, 8);
    int64_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.Process(src[k & 1023]));
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoiceFilter24dBNoUpdate)->ArgName("rate")->Arg(44100)->Arg(96000)->Arg(192000);

}  // namespace
