// What the render call after a burst costs: the rendering thread's calls
// wait while another thread holds the render state between two blocks (a
// save's copy), past the queue's size; then one 256-frame block makes them.
// A 256-frame period at 44.1 kHz lasts 5.8 ms: no such call may take longer,
// nor may a renderer's wait behind another thread's drain.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ControlTags.h"
#include "audiounit/EffectBaseAU.h"
#include "model/ParameterTable.h"
#include "../../tests/support/HeldBetweenBlocks.h"
#include "../../tests/support/UnitRender.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace {

constexpr UInt32 kFrames = 256;

// One unit opened and initialised as a host does.
struct Unit {
    AudioUnit unit = nullptr;
    LumraSorak* engine = nullptr;
    double sampleTime = 0;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);

    Unit()
    {
        OpenComponentInstance(EffectBaseAUEntry, &unit);
        UInt32 size = sizeof engine;
        AudioUnitGetProperty(unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &engine, &size);
        const AudioStreamBasicDescription f = MakeFloatFormat(44100.0, 2);
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
        AudioUnitInitialize(unit);
    }
    ~Unit() { CloseComponent(unit); }
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    void Render() { unit_test::RenderBlock(unit, left.data(), right.data(), kFrames, sampleTime); }
    void Set(AudioUnitParameterID id, float value)
    {
        AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
    }
    void Midi(UInt32 status, UInt32 key, UInt32 velocity) { MusicDeviceMIDIEvent(unit, status, key, velocity, 0); }
};

// A host thread holds the render state between two blocks while `sends`
// runs on this thread, which renders.
void SendHeldOff(Unit& u, const std::function<void()>& sends)
{
    const test_support::HeldBetweenBlocks hold(*u.engine);
    sends();
}

// The burst of each kind the render call then makes.
enum Burst { kRefreshes, kOneParameter, kSelectionsAndFilter, kNoteOns, kStrikesOfOneKey, kStrikesBetweenSets };

void Send(Unit& u, int burst)
{
    switch (burst) {
    case kRefreshes:
        for (int i = 0; i < 6000; ++i)
            u.Set(kTagInstrumentRefresh, 1.0f);
        break;
    case kOneParameter:
        for (int i = 0; i < 6000; ++i)
            u.Set(kParamFilterFreq, static_cast<float>(i % 100) / 100.0f);
        break;
    case kSelectionsAndFilter:
        for (int i = 0; i < 3000; ++i) {
            u.Set(kParamCurrentInstrument, static_cast<float>(i % 4));
            u.Set(kParamFilterFreq, static_cast<float>(i % 100) / 100.0f);
        }
        break;
    case kNoteOns:
        // Every one in the queue or the log makes a voice group start.
        for (int i = 0; i < 6000; ++i)
            u.Midi(0x90, 36 + i % 48, 100);
        for (int key = 36; key < 84; ++key)
            u.Midi(0x80, key, 0);
        break;
    case kStrikesOfOneKey:
        for (int i = 0; i < 3000; ++i) {
            u.Midi(0x90, 60, 100);
            u.Midi(0x80, 60, 0);
        }
        break;
    case kStrikesBetweenSets:
        // Four values set again before each strike: past the queue each is
        // kept in the log as the next replaces it, while the log has room.
        for (int i = 0; i < 1500; ++i) {
            const float v = static_cast<float>(i % 100) / 100.0f;
            for (const int id : {kParamVolumeGain, kParamAmpKeyFollow, kParamFiltEnvGain, kParamPan})
                u.Set(static_cast<AudioUnitParameterID>(id), v);
            u.Midi(0x90, 36 + i % 48, 100);
            u.Midi(0x80, 36 + i % 48, 0);
        }
        break;
    default:
        break;
    }
}

void EachBurst(benchmark::internal::Benchmark* b)
{
    b->ArgName("burst")->Arg(kRefreshes)->Arg(kOneParameter)->Arg(kSelectionsAndFilter)->Arg(kNoteOns)->Arg(
        kStrikesOfOneKey)->Arg(kStrikesBetweenSets);
    b->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
}

// The render call that makes the burst.
void BM_DrainHeldOver(benchmark::State& state)
{
    Unit u;
    u.Render();  // this thread renders
    for (auto _ : state) {
        SendHeldOff(u, [&] { Send(u, static_cast<int>(state.range(0))); });
        const auto t0 = std::chrono::steady_clock::now();
        u.Render();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_DrainHeldOver)->Apply(EachBurst);

// Another thread that rendered before sent the burst; its next set makes it.
// The renderer's call as that drain begins: mostly its wait for it.
void BM_RendererBehindAnotherDrain(benchmark::State& state)
{
    Unit u;
    std::atomic<int> step{0};
    std::atomic<bool> quit{false}, draining{false};
    // The old thread sends the burst at step 4n + 1 and makes it at 4n + 3.
    std::thread old([&] {
        u.Render();
        for (int seen = 0;;) {
            while (step.load() == seen && !quit.load())
                std::this_thread::yield();
            if (quit.load())
                return;
            seen = step.load();
            if (seen % 4 == 1) {
                SendHeldOff(u, [&] { Send(u, static_cast<int>(state.range(0))); });
            } else {
                draining = true;
                u.Set(kParamFilterReso, 0.5f);  // takes the render state, makes the burst
            }
            step.store(++seen);
        }
    });
    float l[kFrames], r[kFrames];
    for (auto _ : state) {
        const int s = step.load();
        step.store(s + 1);  // the burst
        while (step.load() != s + 2)
            std::this_thread::yield();
        draining = false;
        step.store(s + 3);  // the drain
        while (!draining.load())
            std::this_thread::yield();
        const auto t0 = std::chrono::steady_clock::now();
        double time = u.sampleTime;
        unit_test::RenderBlock(u.unit, l, r, kFrames, time);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        while (step.load() != s + 4)
            std::this_thread::yield();
    }
    quit = true;
    old.join();
}
BENCHMARK(BM_RendererBehindAnotherDrain)->Apply(EachBurst);

}  // namespace
