// Host threads above the renderer's real-time priority, on the renderer's
// own core, that stop rendering (or end the unit) while a block is in
// flight. The stopping thread preempts the renderer, so the block finishes
// only if the stop's wait gives the renderer the core: a stop that spun or
// yielded would never return, and the audio would stop with it. Each case
// runs under a watchdog, in a process of its own (label "threaded"), and is
// skipped where the system refuses SCHED_FIFO.
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "UnitHarness.h"
#include "UnitInstance.h"
#include "support/RealTime.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::BlockInFlight;
using test_support::FifoAllowed;
using test_support::NowNs;
using test_support::PinTo;
using test_support::SetFifo;
using test_support::SleepForNs;
using test_support::SleepUntilNs;
using test_support::Watchdog;

constexpr UInt32 kLargeBlock = 4096;

OSStatus SetMaxFrames(AudioUnit unit, UInt32 frames)
{
    return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                sizeof frames);
}

OSStatus SetRate(AudioUnit unit, double rate)
{
    const AudioStreamBasicDescription f = MakeFloatFormat(rate, 2);
    return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
}

// Keys held down, so that every block renders them all.
void HoldNotes(Instance& u, int notes)
{
    for (int i = 0; i < notes; ++i)
        u.Midi(0x90, UInt32(28 + i), 100);
}

// Waits, asleep, until `done` holds (the watchdog ends a wait that never does).
template <class Done>
void SleepUntil(Done done)
{
    while (!done())
        SleepForNs(200'000);
}

// What the stopping thread calls mid-block.
enum class Stop { kSelect, kReinitialise, kRestore, kRate, kMaxFrames, kDispose, kDisposeWhileHeld };

struct StopCase {
    Stop stop;
    const char* name;
};

const StopCase kStops[] = {
    {Stop::kSelect, "ProgramSelection"},    {Stop::kReinitialise, "UninitialiseInitialise"},
    {Stop::kRestore, "StateRestore"},       {Stop::kRate, "SampleRateChange"},
    {Stop::kMaxFrames, "BlockSizeChange"}, {Stop::kDispose, "Dispose"},
    {Stop::kDisposeWhileHeld, "DisposeWhileAnotherHolds"},
};

class StopFromAbove : public UnitThreads, public ::testing::WithParamInterface<StopCase> {};

// The renderer at SCHED_FIFO 50 renders 4,096-frame blocks of 64 held notes,
// a short rest between them; the stopping thread at SCHED_FIFO 80, on the
// same core, wakes a while into a block and makes its call. The call comes
// back, and the renderer goes on rendering (a closed unit: its call in
// flight comes back whole before the close does, and it calls no more;
// the host frees its buffers as soon as the close is back). Another
// component holding a reference (the editor's view) changes none of this.
TEST_P(StopFromAbove, ReturnsAndRenderingGoesOn)
{
    if (!FifoAllowed())
        GTEST_SKIP() << "this system refuses SCHED_FIFO to the test: no thread can outrank the renderer";
    const StopCase c = GetParam();
    Watchdog watchdog(std::string("UnitThreads/StopFromAbove.") + c.name, 15);
    Instance u;
    ASSERT_TRUE(u.Open());
    ASSERT_EQ(AudioUnitUninitialize(u.unit), noErr);
    ASSERT_EQ(SetMaxFrames(u.unit, kLargeBlock), noErr);
    ASSERT_EQ(AudioUnitInitialize(u.unit), noErr);
    HoldNotes(u, 64);
    CFPropertyListRef saved = u.SaveState();
    ASSERT_NE(saved, nullptr);
    const int cpu = std::max(0, sched_getcpu());
    const bool held = c.stop == Stop::kDisposeWhileHeld;
    const bool dispose = c.stop == Stop::kDispose || held;
    const int rounds = dispose ? 1 : 3;
    if (held) {
        ASSERT_EQ(RetainComponentInstance(u.unit), noErr);
    }
    // The host's buffers, on the heap.
    auto left = std::make_unique<float[]>(kLargeBlock), right = std::make_unique<float[]>(kLargeBlock);
    float* const l = left.get();
    float* const r = right.get();

    BlockInFlight block;
    std::atomic<int> rendered{0};
    std::atomic<bool> rendererReady{false}, quit{false};
    std::atomic<OSStatus> lastStatus{noErr};
    std::thread renderer([&] {
        SetFifo(50);
        PinTo(cpu);
        rendererReady = true;
        double sampleTime = 0;
        for (uint32_t n = 0; !quit.load(); ++n) {
            block.Begin(n);
            const OSStatus status = RenderBlock(u.unit, l, r, kLargeBlock, sampleTime);
            block.End(n);
            lastStatus = status;
            if (status == noErr)
                rendered.fetch_add(1);
            SleepForNs(2'000'000);
        }
    });
    SleepUntil([&] { return rendered.load() >= 2; });

    std::atomic<int> returned{0};
    std::atomic<OSStatus> stopStatus{noErr};
    std::atomic<int> firedInside{0};
    std::atomic<UInt32> inFlightAtClose{0};
    std::thread stopper([&] {
        SetFifo(80);
        PinTo(cpu);
        std::mt19937 random(7);
        for (int round = 0; round < rounds; ++round) {
            // Once this thread runs, the renderer on its core stands still,
            // so the block seen in flight is still in flight.
            block.AwaitInside([&] { return random() % 300'000; });
            firedInside.fetch_add(1);
            OSStatus status = noErr;
            switch (c.stop) {
            case Stop::kSelect:
                status = u.SelectProgram(SInt32(random() % 256));
                break;
            case Stop::kReinitialise:
                status = AudioUnitUninitialize(u.unit);
                if (status == noErr)
                    status = AudioUnitInitialize(u.unit);
                break;
            case Stop::kRestore:
                status = AudioUnitSetProperty(u.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved,
                                              sizeof saved);
                break;
            case Stop::kRate:
                status = AudioUnitUninitialize(u.unit);
                if (status == noErr)
                    status = SetRate(u.unit, round % 2 == 0 ? 48000.0 : 44100.0);
                if (status == noErr)
                    status = AudioUnitInitialize(u.unit);
                break;
            case Stop::kMaxFrames:
                status = AudioUnitUninitialize(u.unit);
                if (status == noErr)
                    status = SetMaxFrames(u.unit, round % 2 == 0 ? 2 * kLargeBlock : kLargeBlock);
                if (status == noErr)
                    status = AudioUnitInitialize(u.unit);
                break;
            case Stop::kDispose:
            case Stop::kDisposeWhileHeld:
                // The renderer, standing still inside its call, calls no
                // more once that call is back.
                quit = true;
                status = CloseComponent(u.unit);
                if (held)
                    inFlightAtClose = u.unit->calls.load() & kCallsWorking;
                left.reset();
                right.reset();
                break;
            }
            if (status != noErr)
                stopStatus = status;
            returned.fetch_add(1);
            if (dispose)
                return;
            // Rendering goes on before the next stop.
            const int after = rendered.load();
            SleepUntil([&] { return rendered.load() >= after + 2; });
            if (round % 2 == 0)
                HoldNotes(u, 64);
        }
    });
    stopper.join();
    quit = true;
    renderer.join();
    CFRelease(saved);
    EXPECT_EQ(returned.load(), rounds);
    EXPECT_EQ(firedInside.load(), rounds);
    EXPECT_EQ(stopStatus.load(), noErr);
    // The call in flight as the unit closed came back whole; every other
    // block rendered.
    EXPECT_EQ(lastStatus.load(), noErr);
    if (dispose) {
        EXPECT_EQ(inFlightAtClose.load(), 0u) << "the close returned with a render call in flight";
        if (held) {
            EXPECT_EQ(ReleaseComponentInstance(u.unit), noErr);
        }
        u.unit = nullptr;
        return;
    }
    EXPECT_TRUE(u.Running());
    EXPECT_TRUE(u.Render(kFrames));
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, StopFromAbove, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// Twelve units on one core, their renderers at SCHED_FIFO 50 to 83, each
// paced like a device; two host threads at SCHED_FIFO 90 select programs,
// save and restore states on units picked at random, among those whose
// block the host thread has preempted where there are such. Every renderer
// keeps rendering and every host call returns: the test ends once each
// renderer has rendered its blocks and each host thread made its calls.
TEST_F(UnitThreads, ManyUnitsOnOneCoreWithHostThreadsAboveTheirRenderers)
{
    if (!FifoAllowed())
        GTEST_SKIP() << "this system refuses SCHED_FIFO to the test: no thread can outrank the renderers";
    constexpr int kUnits = 12, kHosts = 2, kBlocks = 10, kCalls = 40;
    constexpr UInt32 kBlock = 1024;
    std::vector<std::unique_ptr<Instance>> units;
    for (int i = 0; i < kUnits; ++i) {
        units.push_back(std::make_unique<Instance>());
        Instance& u = *units.back();
        ASSERT_TRUE(u.Open());
        ASSERT_EQ(AudioUnitUninitialize(u.unit), noErr);
        ASSERT_EQ(SetMaxFrames(u.unit, kBlock), noErr);
        ASSERT_EQ(AudioUnitInitialize(u.unit), noErr);
        HoldNotes(u, 16);
    }
    CFPropertyListRef saved = units[0]->SaveState();
    ASSERT_NE(saved, nullptr);
    Watchdog watchdog("UnitThreads.ManyUnitsOnOneCoreWithHostThreadsAboveTheirRenderers", 30);
    const int cpu = std::max(0, sched_getcpu());
    std::atomic<bool> quit{false};
    std::atomic<int> renderersBehind{kUnits}, hostsBehind{kHosts};
    // Whose render call is in flight: with every thread on one core, those
    // of a running host thread stand still in the middle of a block.
    std::atomic<bool> inside[kUnits] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kUnits; ++i) {
        threads.emplace_back([&, i] {
            SetFifo(50 + 3 * i);
            PinTo(cpu);
            Instance& u = *units[i];
            std::vector<float> l(kBlock), r(kBlock);
            const int64_t period = int64_t(1e9 * kBlock / 44100.0);
            int64_t due = NowNs() + i * period / kUnits;
            int blocks = 0;
            for (double sampleTime = 0; !quit.load();) {
                SleepUntilNs(due);
                due = std::max(due + period, NowNs());
                inside[i] = true;
                const OSStatus status = RenderBlock(u.unit, l.data(), r.data(), kBlock, sampleTime);
                inside[i] = false;
                if (status == noErr && ++blocks == kBlocks)
                    renderersBehind.fetch_sub(1);
            }
        });
    }
    for (int h = 0; h < kHosts; ++h) {
        threads.emplace_back([&, h] {
            SetFifo(90);
            PinTo(cpu);
            std::mt19937 random(11 + h);
            for (int calls = 0; !quit.load();) {
                int preempted[kUnits], count = 0;
                for (int i = 0; i < kUnits; ++i)
                    if (inside[i].load())
                        preempted[count++] = i;
                Instance& u = *units[count > 0 ? preempted[random() % count] : random() % kUnits];
                const int64_t start = NowNs();
                switch (random() % 3) {
                case 0:
                    u.SelectProgram(SInt32(random() % 256));
                    break;
                case 1:
                    if (CFPropertyListRef s = u.SaveState())
                        CFRelease(s);
                    break;
                default:
                    AudioUnitSetProperty(u.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved,
                                         sizeof saved);
                    break;
                }
                if (++calls == kCalls)
                    hostsBehind.fetch_sub(1);
                // Busy a third of the time at the most, however slow the
                // build: the renderers below have the rest.
                SleepForNs(200'000 + random() % 1'000'000 + 2 * (NowNs() - start));
            }
        });
    }
    SleepUntil([&] { return renderersBehind.load() == 0 && hostsBehind.load() == 0; });
    quit = true;
    for (std::thread& t : threads)
        t.join();
    CFRelease(saved);
    for (auto& u : units) {
        EXPECT_TRUE(u->Running());
        EXPECT_TRUE(u->Render(kFrames));
    }
}

}  // namespace
}  // namespace unit_test
