// A renderer at real-time priority, as Linux audio servers run theirs,
// against a host thread that calls the unit in a tight loop on the same
// core: the renderer keeps rendering (it never spins on, nor waits without
// end for, a thread it keeps off the processor). And each host thread's
// parameter-change notices come on that thread, never on another host
// thread or on the renderer. Each case runs under a watchdog, in a process
// of its own (label "threaded").
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UnitHarness.h"
#include "UnitInstance.h"
#include "support/RealTime.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::FifoAllowed;
using test_support::PinTo;
using test_support::SetFifo;
using test_support::Watchdog;

// What the host thread does over and over.
enum class HostOp { kSelect, kRestore, kSetAndRead, kReinitialise, kSave };
const char* OpName(HostOp op)
{
    const char* const names[] = {"Selects", "Restores", "SetsAndReads", "Reinitialises", "Saves"};
    return names[static_cast<int>(op)];
}

struct RealTimeCase {
    HostOp op;
    bool holderRealTime;  // the host thread at a lower SCHED_FIFO priority, else
                          // SCHED_OTHER
    std::string Name() const { return std::string(OpName(op)) + (holderRealTime ? "AtLowerFifo" : "AtOther"); }
};

class RealTimeRenderer : public UnitThreads, public ::testing::WithParamInterface<RealTimeCase> {};

// Both threads on one core: the renderer at SCHED_FIFO 70 renders a block,
// sleeps a little (an audio server's period), renders the next; the host
// thread runs whenever it does not. Blocks that wait for the host thread's
// hold wait with the holder running at their priority; the renderer gets
// all its blocks, where it used to spin with the holder never running again.
TEST_P(RealTimeRenderer, KeepsRenderingAgainstATightLoopOnItsCore)
{
    if (!FifoAllowed())
        GTEST_SKIP() << "this system refuses SCHED_FIFO to the test: nothing to measure";
    Watchdog watchdog("UnitThreads/RealTimeRenderer/" + GetParam().Name(), 60);
    Instance u;
    ASSERT_TRUE(u.Open());
    CFPropertyListRef saved = u.SaveState();
    ASSERT_NE(saved, nullptr);
    const int cpu = std::max(0, sched_getcpu());
    constexpr int kBlocks = 60;
    std::atomic<int> blocks{0};
    std::atomic<bool> rendererReady{false}, holderRunning{false}, done{false};
    std::atomic<long> ops{0};
    std::thread holder([&] {
        // Onto the core once the renderer is there at its priority: a
        // thread still at SCHED_OTHER would hardly run under a SCHED_FIFO
        // tight loop.
        while (!rendererReady.load())
            std::this_thread::yield();
        PinTo(cpu);
        if (GetParam().holderRealTime)
            SetFifo(10);
        holderRunning = true;
        for (unsigned i = 0; !done.load(); ++i) {
            switch (GetParam().op) {
            case HostOp::kSelect:
                u.SelectProgram(SInt32(i % 256));
                break;
            case HostOp::kRestore:
                AudioUnitSetProperty(u.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved,
                                     sizeof saved);
                break;
            case HostOp::kSetAndRead:
                u.Set(kParamFilterFreq, float(i % 97) / 96.0f);
                u.Set(kParamDelaySync, float(i % 2));
                u.Get(kParamFilterFreq);
                break;
            case HostOp::kReinitialise:
                AudioUnitUninitialize(u.unit);
                AudioUnitInitialize(u.unit);
                break;
            case HostOp::kSave:
                if (CFPropertyListRef s = u.SaveState())
                    CFRelease(s);
                break;
            }
            ops.fetch_add(1);
        }
    });
    std::thread renderer([&] {
        SetFifo(70);
        PinTo(cpu);
        rendererReady = true;
        while (!holderRunning.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<float> l(kFrames), r(kFrames);
        double sampleTime = 0;
        for (int i = 0; i < kBlocks; ++i) {
            RenderBlock(u.unit, l.data(), r.data(), kFrames, sampleTime);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    renderer.join();
    done = true;
    holder.join();
    CFRelease(saved);
    EXPECT_EQ(blocks.load(), kBlocks);
    EXPECT_GT(ops.load(), 0);
    // The unit still renders and takes calls afterwards.
    u.SelectProgram(3);
    EXPECT_TRUE(u.Running());
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, RealTimeRenderer, ::testing::ValuesIn([] {
                             std::vector<RealTimeCase> cases;
                             for (const bool realTime : {false, true})
                                 for (const HostOp op : {HostOp::kSelect, HostOp::kRestore, HostOp::kSetAndRead,
                                                         HostOp::kReinitialise, HostOp::kSave})
                                     cases.push_back({op, realTime});
                             return cases;
                         }()),
                         [](const ::testing::TestParamInfo<RealTimeCase>& info) { return info.param.Name(); });

// Which thread the proc comes on, for notices of whose change.
struct NoticeCounts {
    std::atomic<std::thread::id> first{}, second{};
    std::atomic<unsigned> ofFirst{0}, ofSecond{0}, ofFirstElsewhere{0}, ofSecondElsewhere{0};
    std::chrono::microseconds procTakes{0};
};

// The first thread sets delay sync (the unit tells of "delay free"), the
// second delay free (it tells of "delay sync").
void CountByThread(void* refCon, void*, const AudioUnitParameter* parameter)
{
    auto* c = static_cast<NoticeCounts*>(refCon);
    const std::thread::id self = std::this_thread::get_id();
    if (parameter->mParameterID == kParamDelayFree) {
        c->ofFirst.fetch_add(1);
        if (self != c->first.load())
            c->ofFirstElsewhere.fetch_add(1);
    } else if (parameter->mParameterID == kParamDelaySync) {
        c->ofSecond.fetch_add(1);
        if (self != c->second.load())
            c->ofSecondElsewhere.fetch_add(1);
    }
    std::this_thread::sleep_for(c->procTakes);
}

// Two host threads set at once, the proc taking a while: each set is told
// once, on the thread that made it, within its call; neither thread's call
// tells the other's.
TEST_F(UnitThreads, TwoHostThreadsEachHearTheirOwnNotices)
{
    Watchdog watchdog("UnitThreads.TwoHostThreadsEachHearTheirOwnNotices");
    Instance u;
    ASSERT_TRUE(u.Open());
    NoticeCounts counts;
    counts.procTakes = std::chrono::microseconds(200);
    AudioUnitSetParameterChangeProc(u.unit, CountByThread, &counts);
    constexpr unsigned kSets = 300;
    std::atomic<int> ready{0};
    const auto setter = [&](std::atomic<std::thread::id>& me, AudioUnitParameterID id, std::atomic<unsigned>& told) {
        me = std::this_thread::get_id();
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
        for (unsigned i = 0; i < kSets; ++i) {
            const unsigned before = told.load();
            EXPECT_EQ(u.Set(id, float(i % 2)), noErr);
            // Told within the call.
            EXPECT_EQ(told.load(), before + 1);
        }
    };
    std::thread first(setter, std::ref(counts.first), kParamDelaySync, std::ref(counts.ofFirst));
    std::thread second(setter, std::ref(counts.second), kParamDelayFree, std::ref(counts.ofSecond));
    first.join();
    second.join();
    AudioUnitSetParameterChangeProc(u.unit, nullptr, nullptr);
    EXPECT_EQ(counts.ofFirst.load(), kSets);
    EXPECT_EQ(counts.ofSecond.load(), kSets);
    EXPECT_EQ(counts.ofFirstElsewhere.load(), 0u);
    EXPECT_EQ(counts.ofSecondElsewhere.load(), 0u);
}

struct SelectionHost {
    std::recursive_mutex lock;
    bool procTakesTheLock = false;
    std::atomic<std::thread::id> renderer{};
    std::atomic<unsigned> onTheRenderer{0}, onTheSelector{0};
};

void CountSelectionNotice(void* refCon, void*, const AudioUnitParameter*)
{
    auto* host = static_cast<SelectionHost*>(refCon);
    if (std::this_thread::get_id() == host->renderer.load())
        host->onTheRenderer.fetch_add(1);
    else
        host->onTheSelector.fetch_add(1);
    if (host->procTakesTheLock)
        const std::lock_guard held(host->lock);
}

class SelectionWhileRendering : public UnitThreads, public ::testing::WithParamInterface<bool> {};

// A host thread selects programs, holding its own lock around each (which
// its proc may take again), while a renderer renders block after block: all
// the selection's notices come on the selecting thread, none on the
// renderer (which would wait for the host's lock there).
TEST_P(SelectionWhileRendering, IsToldOnTheSelectingThreadOnly)
{
    Watchdog watchdog(std::string("UnitThreads/SelectionWhileRendering/") +
                      (GetParam() ? "ProcTakesTheHostLock" : "NoLock"));
    Instance u;
    ASSERT_TRUE(u.Open());
    SelectionHost host;
    host.procTakesTheLock = GetParam();
    AudioUnitSetParameterChangeProc(u.unit, CountSelectionNotice, &host);
    std::atomic<bool> rendering{false}, done{false};
    std::thread renderer([&] {
        host.renderer = std::this_thread::get_id();
        std::vector<float> l(kFrames), r(kFrames);
        double sampleTime = 0;
        while (!done.load()) {
            RenderBlock(u.unit, l.data(), r.data(), kFrames, sampleTime);
            rendering = true;
        }
    });
    while (!rendering.load())
        std::this_thread::yield();
    for (SInt32 p = 0; p < 200; ++p) {
        const std::lock_guard held(host.lock);
        EXPECT_EQ(u.SelectProgram(p), noErr);
    }
    done = true;
    renderer.join();
    AudioUnitSetParameterChangeProc(u.unit, nullptr, nullptr);
    EXPECT_EQ(host.onTheRenderer.load(), 0u);
    EXPECT_GT(host.onTheSelector.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, SelectionWhileRendering, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ProcTakesTheHostLock" : "NoLock";
                         });

}  // namespace
}  // namespace unit_test
