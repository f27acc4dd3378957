// Per-sample costs of the program model's value types, as a voice runs them.
#include <benchmark/benchmark.h>

#include "ProgramData.h"

// Times single steps of a waveform, an envelope and a shaper: each case sets up its object before
// the timed loop, so state carries over from one iteration to the next.
static void BM_WaveformStepCubic(benchmark::State& state)
{
    Instrument inst;
    inst.Set(nullptr);
    // Works on a copy, so the settings below leave the instrument's own waveform unchanged.
    TimeGraph g = inst.pWaveform;
    g.interpolation = kInterpCubic;
    g.increment = 0.0123f;
    g.JumpTo(0.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(g.Step());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaveformStepCubic);

static void BM_EnvelopeTick(benchmark::State& state)
{
    ADSRgraph graph;
    graph.Set(1, 1.0f, 1.0f, 2.0f, 0.5f, 4.0f, 0.5f, 6.0f, 0.0f, 8.0f);
    // Takes the graph's address, so the graph is declared first and outlives it.
    ADSRvoice env(&graph);
    env.Reset();
    for (auto _ : state)
        benchmark::DoNotOptimize(env.Tick(true));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopeTick);

static void BM_ShaperTickSine(benchmark::State& state)
{
    WaveShaper s;
    s.Set(kLfoSine, 100.0f, 1.0f, 0.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Tick());
    // One tick per iteration, so the iteration count is the sample count.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShaperTickSine);
