// Rendering cost of the engine at 44.1 kHz in 512-frame blocks (the cases
// with a "rate" argument also at the higher rates hosts use). The "rtf"
// counter is the real-time factor: seconds of audio rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include "../../tests/engine/EngineHarness.h"

namespace {

constexpr int kBlock = 512;
constexpr float kRate = 44100.0f;

// Everything on: four instruments with 24 dB filters, cubic waveforms,
// routed LFOs, noise and ring modulation; chorus and reverb.
std::unique_ptr<LumraSorak> HeavyEngine(float rate = kRate)
{
    auto engine = std::make_unique<LumraSorak>();
    Program& p = engine->programData.programs[0];
    test::PlainProgram(p, 4);
    for (int k = 0; k < kNumInstruments; ++k) {
        Instrument& inst = p.insts[k];
        inst.pWaveform.numPoints = 0;
        for (int i = 0; i < 10; ++i)
            inst.pWaveform.AddPoint(i / 10.0f, (i % 3 - 1) * 0.7f, i % 5);
        inst.parShaperType = 2.0f / 3.0f;
        inst.parFilterType = 3.0f;
        inst.parFilterFreq = 0.6f;
        inst.parFilterReso = 0.4f;
        inst.parFiltEnvGain = 0.3f;
        inst.parFiltLfoNumber = 1.0f;
        inst.parFiltLfoGain = 0.3f;
        inst.parAmpLfoNumber = 2.0f;
        inst.parAmpLfoGain = 0.2f;
        inst.parPitchLfoNumber = 3.0f;
        inst.parPitchLfoGain = 0.05f;
        inst.parNoiseGain = 0.1f;
        inst.parShaperGainA = inst.parShaperGainB = 0.2f;
        inst.parShaperFreqA = inst.parShaperFreqB = 0.3f;
        inst.parXby = k == 0 ? 2.0f : 0.0f;
        inst.parWaveShaper1 = 0.3f;
        inst.parVolumeGain = 0.3f;
        for (LFOblock& b : inst.lfo) {
            b.gainADSR.Set(1, 16.0f, 1.0f, 0.2f, 0.8f, 0.4f, 0.8f, 0.6f, 0.0f, 0.8f);
            b.speedADSR.Set(0, 16.0f, 0.01f, 0.0f, 0.01f, 0.0f, 0.01f, 0.0f, 0.01f, 0.8f);
        }
        inst.ampADSR.Set(1, 1.0f, 1.0f, 0.2f, 0.8f, 0.4f, 0.8f, 0.6f, 0.0f, 0.9f);
    }
    p.parChorusGain = 0.5f;
    p.parChorusTime = 0.3f;
    p.parChorusSpeed = 0.4f;
    p.parChorusDepth = 0.3f;
    p.parChorusFeedback = 0.3f;
    p.parReverbWet = 0.4f;
    p.parReverbDry = 1.0f;
    p.parReverbTime = 0.6f;
    p.parReverbLowPass = 0.5f;
    p.parReverbHighPass = 0.2f;
    engine->SelectProgram(0, rate);
    return engine;
}

void RenderLoop(benchmark::State& state, LumraSorak& engine, float rate = kRate)
{
    // The unit's render call runs with flush-to-zero and denormals-are-zero on.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    float l[kBlock], r[kBlock];
    float* out[2] = {l, r};
    for (auto _ : state) {
        engine.DoProcessReplacing(out, out, kBlock);
        benchmark::DoNotOptimize(l[0]);
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / rate,
                                               benchmark::Counter::kIsRate);
}

void BM_FullPolyphony(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    auto engine = HeavyEngine(rate);
    for (int n = 0; n < 16; ++n)
        engine->NoteOn(36 + 3 * n, 100, 0);
    RenderLoop(state, *engine, rate);
    int sounding = 0;
    for (Voice* v : engine->voices)
        sounding += v->age != 0;
    state.counters["voices"] = sounding;
}
BENCHMARK(BM_FullPolyphony)->ArgName("rate")->Arg(44100)->Arg(96000)->Arg(192000)->Unit(benchmark::kMicrosecond);

// The same through the plain frame-by-frame voice loop, the definition the
// fast loop reproduces bit for bit: the measure of what it gains.
void BM_FullPolyphonyPlainLoop(benchmark::State& state)
{
    auto engine = HeavyEngine();
    engine->plainVoiceLoop = true;
    for (int n = 0; n < 16; ++n)
        engine->NoteOn(36 + 3 * n, 100, 0);
    RenderLoop(state, *engine);
}
BENCHMARK(BM_FullPolyphonyPlainLoop)->Unit(benchmark::kMicrosecond);

void BM_OneNote(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    auto engine = HeavyEngine(rate);
    engine->NoteOn(60, 100, 0);
    RenderLoop(state, *engine, rate);
}
BENCHMARK(BM_OneNote)->ArgName("rate")->Arg(44100)->Arg(96000)->Arg(192000)->Unit(benchmark::kMicrosecond);

void BM_Idle(benchmark::State& state)
{
    auto engine = HeavyEngine();
    float l[kBlock], r[kBlock];
    float* out[2] = {l, r};
    // Let the effect tails fall silent first.
    for (int b = 0; b < 2000 && engine->silenceCount == 0; ++b)
        engine->DoProcessReplacing(out, out, kBlock);
    RenderLoop(state, *engine);
}
BENCHMARK(BM_Idle)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A host's audio thread renders a few blocks and stops for good, as a host
// does when its transport stops; the caller then works from its own thread.
void RenderOnAnotherThreadThenStop(LumraSorak& engine)
{
    std::thread audio([&engine] {
        float l[kBlock], r[kBlock];
        float* out[2] = {l, r};
        for (int b = 0; b < 4; ++b)
            engine.DoProcessReplacing(out, out, kBlock);
    });
    audio.join();
}

// Runs the body with an engine that has rendered and stopped so, on a host
// thread that never rendered itself (the benchmark's own thread has rendered
// the cases before, and a thread that renders takes other roads).
template <class Body>
void AfterRenderingStopped(Body body)
{
    std::thread([&body] {
        auto engine = HeavyEngine();
        RenderOnAnotherThreadThenStop(*engine);
        body(engine);
    }).join();
}

// Selecting a program while no audio thread renders (a host that has not
// started its audio yet, or has stopped it): the stop handshake finds no
// block in flight.
void BM_SelectProgramNotRendering(benchmark::State& state)
{
    AfterRenderingStopped([&](std::unique_ptr<LumraSorak>& engine) {
        int program = 0;
        for (auto _ : state) {
            engine->SelectProgram(program, kRate);
            program = (program + 1) % kNumPrograms;
        }
    });
}
BENCHMARK(BM_SelectProgramNotRendering)->Unit(benchmark::kMicrosecond);

// Copying the bank (as saving the unit's state does) from a thread that is
// not the audio thread, once the host has stopped rendering: nothing may
// wait for a block that never comes.
void BM_CopyBankNotRendering(benchmark::State& state)
{
    AfterRenderingStopped([&](std::unique_ptr<LumraSorak>& engine) {
        auto bank = std::make_unique<ProgramData>();
        for (auto _ : state) {
            engine->CopyBank(bank.get());
            benchmark::DoNotOptimize(bank->programs[0].insts[0].parPan);
        }
    });
}
BENCHMARK(BM_CopyBankNotRendering)->Unit(benchmark::kMicrosecond);

// The audio thread's time in a block that begins while another thread holds
// the render state between two blocks, as a state save does to copy the
// current program's record (11.7 kB): the block waits for that section,
// then renders BM_OneNote's program (hold:1); hold:0 is the same block with
// nobody holding anything, for comparison.
void BM_BlockWaitingForAHold(benchmark::State& state)
{
    using namespace std::chrono;
    const bool hold = state.range(0) != 0;
    auto engine = HeavyEngine();
    engine->NoteOn(60, 100, 0);
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    float l[kBlock], r[kBlock];
    float* out[2] = {l, r};
    for (int b = 0; b < 8; ++b)
        engine->DoProcessReplacing(out, out, kBlock);
    auto record = std::make_unique<Program>();
    for (auto _ : state) {
        std::atomic<bool> held{false};
        std::thread holder;
        if (hold) {
            holder = std::thread([&] {
                const LumraSorak::BetweenBlocks between(*engine);
                held.store(true);
                std::memcpy(static_cast<void*>(record.get()), engine->pCurrentProgram, sizeof(Program));
                benchmark::DoNotOptimize(record->insts[0].parPan);
            });
            while (!held.load())
                std::this_thread::yield();
        }
        const auto t0 = steady_clock::now();
        engine->DoProcessReplacing(out, out, kBlock);
        const auto t1 = steady_clock::now();
        benchmark::DoNotOptimize(l[0]);
        if (holder.joinable())
            holder.join();
        state.SetIterationTime(duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_BlockWaitingForAHold)->ArgName("hold")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What a block may wait for at the most besides a drain: the hold of a
// thread that does not render, copying one program record between two
// blocks (a program file save, the clipboard's copy, the current record of
// a state save), with nobody rendering.
void BM_RecordCopyBetweenBlocks(benchmark::State& state)
{
    AfterRenderingStopped([&](std::unique_ptr<LumraSorak>& engine) {
        auto record = std::make_unique<Program>();
        for (auto _ : state) {
            engine->CopyProgram(engine->currentProgram, record.get());
            benchmark::DoNotOptimize(record->insts[0].parPan);
        }
    });
}
BENCHMARK(BM_RecordCopyBetweenBlocks)->Unit(benchmark::kMicrosecond);

void BM_ParameterChangeThenReadNotRendering(benchmark::State& state)
{
    AfterRenderingStopped([&](std::unique_ptr<LumraSorak>& engine) {
        float value = 0.0f;
        for (auto _ : state) {
            engine->setParameter(24, value);
            benchmark::DoNotOptimize(engine->getParameter(24));
            value = value < 1.0f ? value + 0.125f : 0.0f;
        }
    });
}
BENCHMARK(BM_ParameterChangeThenReadNotRendering)->Unit(benchmark::kMicrosecond);

// A stop and its restart made by another thread while a thread renders
// BM_OneNote's program block after block, as a program change or a paste
// holds rendering: the stopping thread's wait for the block in flight and
// the pair's own cost.
void BM_StopPairWhileRendering(benchmark::State& state)
{
    auto engine = HeavyEngine();
    engine->NoteOn(60, 100, 0);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
        _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
        float l[kBlock], r[kBlock];
        float* out[2] = {l, r};
        while (!done.load())
            engine->DoProcessReplacing(out, out, kBlock);
    });
    for (auto _ : state) {
        // Each pair comes while blocks render: back to back, a pair would
        // mostly meet the renderer held by the one before.
        const uint32_t blocks = engine->blockCounter.load();
        while (engine->blockCounter.load() == blocks)
            std::this_thread::yield();
        const auto t0 = std::chrono::steady_clock::now();
        engine->KillProcess();
        engine->RestartProcess();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    done = true;
    audio.join();
}
BENCHMARK(BM_StopPairWhileRendering)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A parameter set on the audio thread between two blocks, as a host's
// automation sets it: applied at once.
void BM_ParameterSetOnTheAudioThread(benchmark::State& state)
{
    auto engine = HeavyEngine();
    float l[kBlock], r[kBlock];
    float* out[2] = {l, r};
    engine->DoProcessReplacing(out, out, kBlock);  // this thread renders
    float value = 0.0f;
    for (auto _ : state) {
        engine->setParameter(24, value);
        value = value < 1.0f ? value + 0.125f : 0.0f;
    }
    benchmark::DoNotOptimize(engine->pCurrentProgram->insts[0].parFilterReso);
}
BENCHMARK(BM_ParameterSetOnTheAudioThread)->Unit(benchmark::kNanosecond);

// A full queue of parameter changes, made by the thread that takes the
// render state over: what a stop, or the first block after it, may have to
// make at the most before anything else (besides one reload).
void BM_DrainFullQueue(benchmark::State& state)
{
    AfterRenderingStopped([&](std::unique_ptr<LumraSorak>& engine) {
        float value = 0.0f;
        for (auto _ : state) {
            state.PauseTiming();
            // Queued: this thread neither renders nor owns the render state.
            for (int i = 0; i < 4096; ++i) {
                engine->setParameter(24, value);
                value = value < 1.0f ? value + 0.125f : 0.0f;
            }
            state.ResumeTiming();
            engine->KillProcess();
            engine->RestartProcess();
        }
    });
}
BENCHMARK(BM_DrainFullQueue)->Unit(benchmark::kMicrosecond);

// Opening the engine as the unit does: construction, the first program's
// selection, destruction.
void BM_OpenEngine(benchmark::State& state)
{
    for (auto _ : state) {
        auto engine = std::make_unique<LumraSorak>();
        engine->SelectProgram(0, kRate);
        benchmark::DoNotOptimize(engine->voices[0]);
    }
}
BENCHMARK(BM_OpenEngine)->Unit(benchmark::kMillisecond);

}  // namespace
