// What the render call after a burst costs: the rendering thread's calls
// wait while another thread holds the render state between two blocks (a
// save's copy), past the queue's size, or the editor's thread, which does
// not render, sends panel edits while nobody holds anything (the host did
// not call for a block meanwhile); then one 256-frame block makes them.
// A 256-frame period at 44.1 kHz lasts 5.8 ms: no such call may take longer,
// nor may a renderer's wait behind another thread's drain.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

// The burst of each kind the render call then makes.
enum Burst {
    kRefreshes,
    kOneParameter,
    kSelectionsAndFilter,
    kNoteOns,
    kStrikesOfOneKey,
    kStrikesBetweenSets,
    kWavePointDrag,
    kSelectionsAndRefreshes,
    kNoteOnsAndAllOff,
    kReloadsBetweenStrikes,
    kInterpolations,
    kControllers,
    kEnvelopeAndPointTypes,
    kSortsBetweenStrikes,
    kRefreshesBetweenStrikes,
    kMovesBetweenPhases,
    kBursts
};

// Panel edits come from the editor's thread, which never renders, with
// nobody holding; the rest from the rendering thread, held off.
bool FromTheEditor(int burst)
{
    return burst == kWavePointDrag || burst == kEnvelopeAndPointTypes || burst == kMovesBetweenPhases;
}

// The editor's drags: the queue's size of panel edits, the last of which a
// further one would make between two blocks.
constexpr int kEdits = 4096;

void DragWavePoint(LumraSorak& engine, int edits)
{
    // As the editor drags: it works out where the re-sort puts the point on
    // a copy of the points before it sends the next move.
    TimeGraph shown = engine.pCurrentProgram->insts[0].pWaveform;
    int s = shown.numPoints > 1 ? 1 : 0;
    for (int i = 0; i < edits; ++i) {
        const float x = 0.05f + 0.9f * static_cast<float>(i * 37 % 100) / 100.0f;
        const float y = static_cast<float>(i % 41) / 20.0f - 1.0f;
        if (s != 0)
            shown.points[s].x = x;
        shown.points[s].y = y;
        engine.MoveWavePoint(0, s, x, y, -1);
        s = shown.Evaluate(s);
    }
}

void EditEnvelopesAndPointTypes(LumraSorak& engine, int edits)
{
    for (int i = 0; i < edits; ++i) {
        if (i % 2 == 0)
            engine.SetEnvelopePoint(i / 2 % 4, i / 8 % LumraSorak::kInstrumentEnvelopes, 1 + i % 3,
                                    static_cast<float>(i % 50) / 50.0f, 0.1f + static_cast<float>(i % 30) / 100.0f);
        else
            engine.SetWavePointType(0, 0, i % 5);
    }
}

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
    case kWavePointDrag:
        DragWavePoint(*u.engine, kEdits);
        break;
    case kSelectionsAndRefreshes:
        // As an editor that follows each selection with a refresh.
        for (int i = 0; i < 3000; ++i) {
            u.Set(kParamCurrentInstrument, static_cast<float>(i % 4));
            u.Set(kTagInstrumentRefresh, 1.0f);
        }
        break;
    case kNoteOnsAndAllOff:
        for (int i = 0; i < 6000; ++i) {
            u.Midi(0x90, 36 + i % 48, 100);
            u.Midi(0xB0, 123, 0);
        }
        break;
    case kReloadsBetweenStrikes:
        // Past the queue each reload a strike was sent after waits in the log.
        for (int i = 0; i < 3000; ++i) {
            u.Set(kTagProgramReload, 1.0f);
            u.Midi(0x90, 36 + i % 48, 100);
        }
        break;
    case kInterpolations:
        // Each recomputes the waveform's DC offset.
        for (int i = 0; i < 6000; ++i)
            u.Set(kParamShaperType, static_cast<float>(i % 4) / 4.0f);
        break;
    case kControllers:
        for (int i = 0; i < 6000; ++i) {
            u.Midi(0xE0, 0, i % 128);
            u.Midi(0xB0, 1, i % 128);
        }
        break;
    case kEnvelopeAndPointTypes:
        EditEnvelopesAndPointTypes(*u.engine, kEdits);
        break;
    case kSortsBetweenStrikes:
        for (int i = 0; i < 3000; ++i) {
            u.Set(kTagCategorySort, 1.0f);
            u.Midi(0x90, 36 + i % 48, 100);
        }
        break;
    case kMovesBetweenPhases:
        for (int i = 0; i < kEdits / 2; ++i) {
            u.engine->MoveWavePoint(0, 1, 0.05f + 0.9f * static_cast<float>(i % 10) / 10.0f, 0.5f, -1);
            u.engine->setParameter(kParamPhase, static_cast<float>(i % 100) / 100.0f);
        }
        break;
    case kRefreshesBetweenStrikes:
        for (int i = 0; i < 2000; ++i) {
            u.Set(kTagInstrumentRefresh, 1.0f);
            u.Midi(0x90, 36 + i % 48, 100);
            u.Midi(0x80, 36 + i % 48, 0);
        }
        break;
    default:
        break;
    }
}

// The burst as a host sends it: the rendering thread while another thread
// holds the render state between two blocks, or the editor's thread.
void SendBurst(Unit& u, int burst)
{
    if (FromTheEditor(burst)) {
        std::thread([&] { Send(u, burst); }).join();
        return;
    }
    const test_support::HeldBetweenBlocks hold(*u.engine);
    Send(u, burst);
}

void EachBurst(benchmark::internal::Benchmark* b)
{
    b->ArgName("burst");
    for (int burst = 0; burst < kBursts; ++burst)
        b->Arg(burst);
    b->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
}

// The render call that makes the burst, on a fresh unit each round.
void BM_DrainHeldOver(benchmark::State& state)
{
    for (auto _ : state) {
        const auto u = std::make_unique<Unit>();
        u->Render();  // this thread renders
        SendBurst(*u, static_cast<int>(state.range(0)));
        const auto t0 = std::chrono::steady_clock::now();
        u->Render();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_DrainHeldOver)->Apply(EachBurst);

// Another thread sent the burst: one that rendered before, whose next set
// makes it, or the editor's thread, whose next edit finds the queue full and
// makes it between two blocks. The renderer's call as that drain begins:
// mostly its wait for it.
void BM_RendererBehindAnotherDrain(benchmark::State& state)
{
    const int burst = static_cast<int>(state.range(0));
    const bool editor = FromTheEditor(burst);
    Unit u;
    u.Render();  // blocks drain the queue from the first on
    std::atomic<int> step{0};
    std::atomic<bool> quit{false}, draining{false};
    // The other thread sends the burst at step 4n + 1 and makes it at 4n + 3.
    std::thread other([&] {
        if (!editor)
            u.Render();
        for (int seen = 0;;) {
            while (step.load() == seen && !quit.load())
                std::this_thread::yield();
            if (quit.load())
                return;
            seen = step.load();
            if (seen % 4 == 1) {
                if (editor) {
                    Send(u, burst);
                } else {
                    const test_support::HeldBetweenBlocks hold(*u.engine);
                    Send(u, burst);
                }
            } else {
                draining = true;
                if (editor)
                    DragWavePoint(*u.engine, 1);  // past the queue: made between two blocks, after it
                else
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
        // A call at a time stamp already rendered would answer the block
        // rendered then: each round's call is the next block.
        const auto t0 = std::chrono::steady_clock::now();
        unit_test::RenderBlock(u.unit, l, r, kFrames, u.sampleTime);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        while (step.load() != s + 4)
            std::this_thread::yield();
    }
    quit = true;
    other.join();
}
BENCHMARK(BM_RendererBehindAnotherDrain)->Apply(EachBurst);

}  // namespace
