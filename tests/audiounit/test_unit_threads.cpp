// The unit driven from threads as hosts drive it: several threads rendering
// in turn, rendering handed to a new thread while the old one still calls,
// host threads holding rendering stopped while the rendering thread goes on
// calling, host callbacks that take host locks. A call on a thread that renders never waits for another
// thread, and every change lands as if made in the order it was made.
// Cases that could deadlock run under a watchdog; ThreadSanitizer runs each
// case in a process of its own (label "threaded").
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "UnitHarness.h"
#include "UnitInstance.h"
#define LUMRA_ALLOCATION_COUNTER_ELSEWHERE
#include "support/AllocationCounter.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::AwaitOrGiveUp;
using test_support::Watchdog;

// ---------------------------------------------------------------------------
// Rendering handed over: the thread that rendered makes its last call while
// the new one renders and automates between its blocks.

struct LastCall {
    const char* name;
    AudioUnitParameterID id;
    float value;
    friend void PrintTo(const LastCall& c, std::ostream* os) { *os << c.name; }
};

class Handover : public UnitThreads, public ::testing::WithParamInterface<LastCall> {};

TEST_P(Handover, TheOldThreadsLastCallWhileTheNewOneRenders)
{
    const LastCall c = GetParam();
    Watchdog watchdog(std::string("UnitThreads/Handover/") + c.name);
    Instance u;
    ASSERT_TRUE(u.Open());
    const std::thread::id oldThread = std::this_thread::get_id();
    // The new thread works in sessions: from a handover until told to end,
    // rendering and setting the filter frequency between its blocks.
    std::atomic<unsigned> started{0}, ended{0}, finished{0}, paused{0}, steps{0};
    std::atomic<bool> quit{false};
    std::thread newThread([&] {
        std::vector<float> l(kFrames), r(kFrames);
        for (unsigned session = 1;; ++session) {
            while (started.load() < session) {
                if (quit.load())
                    return;
                std::this_thread::yield();
            }
            while (ended.load() < session) {
                if (paused.load() == session) {
                    std::this_thread::yield();
                    continue;
                }
                RenderBlock(u.unit, l.data(), r.data(), kFrames, u.sampleTime);
                const float value = float(steps.load() % 97) / 96.0f;
                u.Set(kParamFilterFreq, value);
                steps.fetch_add(1);
            }
            finished = session;
        }
    });
    // A notice raised on the old thread while its call runs: the new thread
    // renders two blocks and sets twice meanwhile, then pauses, so that
    // whatever the old thread's call goes on to do, no block follows.
    struct Hook {
        std::atomic<unsigned>* started;
        std::atomic<unsigned>* paused;
        std::atomic<unsigned>* steps;
        std::atomic<unsigned> hooked{0};
        std::atomic<unsigned> stepsAtHandover{0};
        std::thread::id oldThread;
    } hook{&started, &paused, &steps, {}, {}, oldThread};
    AudioUnitSetParameterChangeProc(
        u.unit,
        [](void* refCon, void*, const AudioUnitParameter*) {
            auto* h = static_cast<Hook*>(refCon);
            const unsigned session = h->started->load();
            if (std::this_thread::get_id() != h->oldThread || h->hooked.load() == session)
                return;
            h->hooked = session;
            while (h->steps->load() < h->stepsAtHandover.load() + 2)
                std::this_thread::yield();
            *h->paused = session;
        },
        &hook);
    u.Midi(0x90, 60, 100);
    for (unsigned session = 1; session <= 20; ++session) {
        EXPECT_TRUE(u.Render());  // the old thread renders
        hook.stepsAtHandover = steps.load();
        started = session;  // hands rendering over
        EXPECT_EQ(u.Set(c.id, c.value), noErr);
        ended = session;
        while (finished.load() < session)
            std::this_thread::yield();
    }
    quit = true;
    newThread.join();
    AudioUnitSetParameterChangeProc(u.unit, nullptr, nullptr);
    // Rendering runs, the engine and the store agree, and a note sounds.
    u.Render();
    EXPECT_TRUE(u.Running());
    EXPECT_EQ(u.Stored(kParamFilterFreq), u.Engine(kParamFilterFreq));
    u.Midi(0x90, 64, 100);
    EXPECT_GT(u.PeakOf(8), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, Handover,
                         ::testing::Values(LastCall{"Reload", kTagProgramReload, 1.0f},
                                           LastCall{"CategorySort", kTagCategorySort, 1.0f}),
                         [](const ::testing::TestParamInfo<LastCall>& info) { return std::string(info.param.name); });

// A table whose cases are an enum names each with CaseName: the tests'
// names, the watchdogs' and what a failure prints.
template <class Case>
concept NamedCase = std::is_enum_v<Case> && requires(Case c) { CaseName(c); };

template <NamedCase Case>
std::string TestName(const ::testing::TestParamInfo<Case>& info)
{
    return CaseName(info.param);
}

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os)
{
    *os << CaseName(c);
}

// ---------------------------------------------------------------------------
// A host's parameter-change proc takes a lock of the host's, which another
// host thread holds while it reads a parameter.

enum class Raiser { kProgramSelection, kPresetSelection, kStateRestore, kInstrumentSelection };

const char* CaseName(Raiser raiser)
{
    const char* const names[] = {"ProgramSelection", "PresetSelection", "StateRestore", "InstrumentSelection"};
    return names[static_cast<int>(raiser)];
}

class HostLockInTheChangeProc : public UnitThreads, public ::testing::WithParamInterface<Raiser> {};

TEST_P(HostLockInTheChangeProc, AnotherHostThreadReadsWhileHoldingIt)
{
    const Raiser raiser = GetParam();
    Watchdog watchdog(std::string("UnitThreads/HostLockInTheChangeProc/") + CaseName(raiser));
    Instance u;
    ASSERT_TRUE(u.Open());
    CFPropertyListRef state = u.SaveState();
    ASSERT_NE(state, nullptr);
    struct Host {
        std::mutex lock;
        std::atomic<bool> inProc{false};
    } host;
    AudioUnitSetParameterChangeProc(
        u.unit,
        [](void* refCon, void*, const AudioUnitParameter*) {
            auto* h = static_cast<Host*>(refCon);
            h->inProc = true;
            const std::lock_guard held(h->lock);
        },
        &host);
    std::atomic<bool> callDone{false}, locked{false};
    float read = -1.0f;
    // The host's other thread: it holds its lock while it reads.
    std::thread reader([&] {
        const std::lock_guard held(host.lock);
        locked = true;
        while (!host.inProc.load() && !callDone.load())
            std::this_thread::yield();
        read = u.Get(kParamFilterFreq);
    });
    while (!locked.load())
        std::this_thread::yield();
    switch (raiser) {
    case Raiser::kProgramSelection:
        EXPECT_EQ(u.SelectProgram(3), noErr);
        break;
    case Raiser::kPresetSelection: {
        const AUPreset preset{5, nullptr};
        EXPECT_EQ(AudioUnitSetProperty(u.unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                       sizeof preset),
                  noErr);
        break;
    }
    case Raiser::kStateRestore:
        EXPECT_EQ(AudioUnitSetProperty(u.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                       sizeof state),
                  noErr);
        break;
    case Raiser::kInstrumentSelection:
        EXPECT_EQ(u.Set(kParamCurrentInstrument, 2.0f), noErr);
        break;
    }
    callDone = true;
    reader.join();
    AudioUnitSetParameterChangeProc(u.unit, nullptr, nullptr);
    EXPECT_GE(read, 0.0f);  // the read was answered
    CFRelease(state);
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, HostLockInTheChangeProc,
                         ::testing::Values(Raiser::kProgramSelection, Raiser::kPresetSelection, Raiser::kStateRestore,
                                           Raiser::kInstrumentSelection),
                         TestName<Raiser>);

// ---------------------------------------------------------------------------
// A pool of threads renders in turn, each block on the next thread, each
// thread setting its block's automation before it renders; another host
// thread holds rendering stopped now and then. The pool goes on calling
// under the stop (its blocks render nothing), and the values end as last set.

class RenderingInTurn : public UnitThreads, public ::testing::WithParamInterface<int> {};

TEST_P(RenderingInTurn, AutomationBetweenBlocksNeverWaitsForAStop)
{
    const unsigned threads = static_cast<unsigned>(GetParam());
    Watchdog watchdog("UnitThreads/RenderingInTurn/" + std::to_string(threads));
    Instance u;
    ASSERT_TRUE(u.Open());
    std::atomic<unsigned> turn{0};  // the block due; thread turn % threads renders it
    std::atomic<bool> holderDone{false};
    std::atomic<unsigned> last{~0u};  // the block after which the pool stops
    // What the pool set last: the selected instrument, and each
    // instrument's filter frequency and pan. Written in turn.
    float selected = 0.0f;
    float freq[kNumInstruments] = {}, pan[kNumInstruments] = {};
    bool freqSet[kNumInstruments] = {};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            std::vector<float> l(kFrames), r(kFrames);
            for (unsigned n = t;; n += threads) {
                while (turn.load() != n) {
                    if (turn.load() > last.load())
                        return;
                    std::this_thread::yield();
                }
                if (n > last.load())
                    return;
                if (n % 8 == 0)
                    u.Midi(0x90, 48 + n % 24, 100);
                // Every thread renders once before any automation: from then
                // on its calls are a rendering thread's.
                if (n >= threads) {
                    const int k = static_cast<int>(n / threads) % kNumInstruments;
                    const float value = float(n % 89) / 88.0f;
                    u.Set(kParamCurrentInstrument, float(k));
                    u.Set(kParamFilterFreq, value);
                    u.Set(kParamPan, 1.0f - value);
                    u.Set(kTagInstrumentRefresh, 1.0f);
                    selected = float(k);
                    freq[k] = value;
                    pan[k] = 1.0f - value;
                    freqSet[k] = true;
                }
                RenderBlock(u.unit, l.data(), r.data(), kFrames, u.sampleTime);
                // Two rounds more once the stops are over, every instrument
                // automated by then.
                if (holderDone.load() && last.load() == ~0u && n >= 8 * threads)
                    last = n + 2 * threads;
                turn = n + 1;
            }
        });
    }
    // Another host thread's stops, each held until the pool has made two
    // rounds of calls under it.
    int stopsWaitedOut = 0;
    for (int hold = 0; hold < 12; ++hold) {
        const unsigned before = turn.load();
        while (turn.load() < before + threads + 1)
            std::this_thread::yield();
        HeldStop stop(*u.engine);
        const unsigned under = turn.load();
        if (!AwaitOrGiveUp([&] { return turn.load() >= under + 2 * threads; })) {
            ++stopsWaitedOut;
            break;
        }
    }
    holderDone = true;
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(stopsWaitedOut, 0) << "a thread of the pool waited for another thread's stop";
    ASSERT_TRUE(freqSet[0] && freqSet[1] && freqSet[2] && freqSet[3]);
    EXPECT_TRUE(u.Running());
    EXPECT_EQ(u.Get(kParamCurrentInstrument), selected);
    EXPECT_EQ(u.Get(kParamFilterFreq), freq[static_cast<int>(selected)]);
    for (int k = 0; k < kNumInstruments; ++k) {
        EXPECT_EQ(u.Engine(kParamFilterFreq, k), freq[k]) << k;
        EXPECT_EQ(u.Engine(kParamPan, k), pan[k]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, RenderingInTurn, ::testing::Values(2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

// ---------------------------------------------------------------------------
// A call on a thread that renders comes back while another thread still
// holds rendering stopped.

enum class CallUnderStop {
    kSetAfterFirstBlocksUnderTheStop,
    kReadAfterFirstBlocksUnderTheStop,
    kResetWithASecondInstance,
};

const char* CaseName(CallUnderStop call)
{
    const char* const names[] = {"SetAfterFirstBlocksUnderTheStop", "ReadAfterFirstBlocksUnderTheStop",
                                 "ResetWithASecondInstanceAtAnotherRate"};
    return names[static_cast<int>(call)];
}

class OnTheRenderingThread : public UnitThreads, public ::testing::WithParamInterface<CallUnderStop> {};

TEST_P(OnTheRenderingThread, ACallReturnsWhileAnotherThreadHoldsTheStop)
{
    const CallUnderStop call = GetParam();
    Watchdog watchdog(std::string("UnitThreads/OnTheRenderingThread/") + CaseName(call));
    Instance u;
    ASSERT_TRUE(u.Open());
    ASSERT_EQ(u.Set(kParamFilterFreq, 0.5f), noErr);
    u.Midi(0x90, 60, 100);
    // The thread that renders from here on: a new one, whose first blocks
    // come under the stop (another thread rendered before it), or one that
    // rendered before the stop.
    const bool firstBlocksUnderTheStop = call != CallUnderStop::kResetWithASecondInstance;
    std::atomic<bool> rendered{false}, stopHeld{false}, returned{false};
    float read = -1.0f;
    std::thread renderer([&] {
        if (!firstBlocksUnderTheStop) {
            EXPECT_TRUE(u.Render());
            rendered = true;
        }
        while (!stopHeld.load())
            std::this_thread::yield();
        if (firstBlocksUnderTheStop) {
            EXPECT_FALSE(u.Render());
            EXPECT_FALSE(u.Render());
        }
        switch (call) {
        case CallUnderStop::kSetAfterFirstBlocksUnderTheStop:
            EXPECT_EQ(u.Set(kParamFilterFreq, 0.25f), noErr);
            break;
        case CallUnderStop::kReadAfterFirstBlocksUnderTheStop:
            read = u.Get(kParamFilterFreq);
            break;
        case CallUnderStop::kResetWithASecondInstance:
            EXPECT_EQ(AudioUnitReset(u.unit, kAudioUnitScope_Global, 0), noErr);
            break;
        }
        returned = true;
    });
    if (firstBlocksUnderTheStop) {
        EXPECT_TRUE(u.Render());
    } else {
        while (!rendered.load())
            std::this_thread::yield();
    }
    std::unique_ptr<Instance> second;
    if (call == CallUnderStop::kResetWithASecondInstance) {
        // Another instance of the unit in the process, at another rate.
        second = std::make_unique<Instance>(48000.0);
        EXPECT_TRUE(second->Open());
    }
    HeldStop stop(*u.engine);
    stopHeld = true;
    const bool returnedWhileHeld = AwaitOrGiveUp([&] { return returned.load(); });
    stop.Release();
    renderer.join();
    EXPECT_TRUE(returnedWhileHeld) << "the call waited for another thread's stop";
    // Once the stop is over, what the call did stands, and the unit sounds.
    std::thread([&] {
        EXPECT_GT(u.PeakOf(4), 0.0f);
    }).join();
    EXPECT_TRUE(u.Running());
    switch (call) {
    case CallUnderStop::kSetAfterFirstBlocksUnderTheStop:
        EXPECT_EQ(u.Engine(kParamFilterFreq), 0.25f);
        EXPECT_EQ(u.Get(kParamFilterFreq), 0.25f);
        break;
    case CallUnderStop::kReadAfterFirstBlocksUnderTheStop:
        EXPECT_EQ(read, 0.5f);
        break;
    case CallUnderStop::kResetWithASecondInstance:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, OnTheRenderingThread,
                         ::testing::Values(CallUnderStop::kSetAfterFirstBlocksUnderTheStop,
                                           CallUnderStop::kReadAfterFirstBlocksUnderTheStop,
                                           CallUnderStop::kResetWithASecondInstance),
                         TestName<CallUnderStop>);

// ---------------------------------------------------------------------------
// Changes the rendering thread makes while another thread holds rendering
// stopped, and what comes after the stop, against the same calls made on an
// instance nobody stops: the engine, the host's store, what the rendering
// thread reads back and the blocks after the stop end the same.

enum class Held { kNoteAfterAReload, kReadBack, kOverflowAcrossInstruments, kAnotherThreadsLaterSet };

const char* CaseName(Held c)
{
    const char* const names[] = {"NoteAfterAReload", "ReadBack", "OverflowAcrossInstruments",
                                 "AnotherThreadsLaterSet"};
    return names[static_cast<int>(c)];
}

struct Played {
    std::vector<float> reads;
    std::vector<float> output;
};

// This thread renders; with `stopped`, another thread holds rendering
// stopped from the first change on until the changes after the stop.
Played Play(Held c, Instance& u, bool stopped)
{
    Played played;
    EXPECT_EQ(u.Set(kParamFilterFreq, 0.5f), noErr);
    EXPECT_TRUE(u.Render());
    std::optional<HeldStop> stop;
    if (stopped)
        stop.emplace(*u.engine);
    switch (c) {
    case Held::kNoteAfterAReload:
        u.Set(kTagProgramReload, 1.0f);
        break;
    case Held::kReadBack:
        u.Set(kParamCurrentInstrument, 2.0f);
        u.Set(kParamFilterFreq, 0.25f);
        played.reads.push_back(u.Get(kParamFilterFreq));
        played.reads.push_back(u.Get(kParamCurrentInstrument));
        break;
    case Held::kOverflowAcrossInstruments:
        // More changes than any queue holds, each instrument's filter set
        // in turn; then instrument 2 chosen and its filter set.
        for (int i = 0; i < 3000; ++i) {
            u.Set(kParamCurrentInstrument, float(i % 4));
            u.Set(kParamFilterFreq, float(i % 1000) / 1000.0f);
        }
        u.Set(kParamCurrentInstrument, 2.0f);
        u.Set(kParamFilterFreq, 0.125f);
        break;
    case Held::kAnotherThreadsLaterSet:
        u.Set(kParamFilterFreq, 0.125f);
        break;
    }
    if (stop)
        stop->Release();
    switch (c) {
    case Held::kNoteAfterAReload:
        u.Midi(0x90, 60, 100);
        break;
    case Held::kReadBack:
        played.reads.push_back(u.Get(kParamFilterFreq));
        played.reads.push_back(u.Get(kParamCurrentInstrument));
        break;
    case Held::kOverflowAcrossInstruments:
        break;
    case Held::kAnotherThreadsLaterSet:
        // A host thread's set, made after the rendering thread's.
        std::thread([&u] { u.Set(kParamFilterFreq, 0.75f); }).join();
        break;
    }
    for (int i = 0; i < 4; ++i) {
        u.Render();
        played.output.insert(played.output.end(), u.left.begin(), u.left.end());
        played.output.insert(played.output.end(), u.right.begin(), u.right.end());
    }
    return played;
}

class ChangesHeldUnderAStop : public UnitThreads, public ::testing::WithParamInterface<Held> {};

TEST_P(ChangesHeldUnderAStop, EndAsIfMadeInOrder)
{
    const Held c = GetParam();
    Watchdog watchdog(std::string("UnitThreads/ChangesHeldUnderAStop/") + CaseName(c));
    Instance held, reference;
    ASSERT_TRUE(held.Open() && reference.Open());
    const Played h = Play(c, held, true);
    const Played r = Play(c, reference, false);
    ExpectSameParameters(held, reference);
    EXPECT_EQ(h.reads, r.reads);
    EXPECT_TRUE(h.output == r.output) << "the blocks after the stop differ";
    EXPECT_TRUE(held.Running());
    switch (c) {
    case Held::kNoteAfterAReload: {
        // The note came after the reload: it is held and sounds.
        EXPECT_EQ(held.engine->keyVelocity[60], 101);
        const float peak = *std::max_element(h.output.begin(), h.output.end());
        EXPECT_GT(peak, 0.0f);
        break;
    }
    case Held::kReadBack:
        EXPECT_EQ(h.reads, (std::vector<float>{0.25f, 2.0f, 0.25f, 2.0f}));
        break;
    case Held::kOverflowAcrossInstruments:
        EXPECT_EQ(held.Engine(kParamFilterFreq, 2), 0.125f);
        EXPECT_EQ(held.Engine(kParamFilterFreq, 1), 0.997f);
        EXPECT_EQ(held.Get(kParamCurrentInstrument), 2.0f);
        EXPECT_EQ(held.Get(kParamFilterFreq), 0.125f);
        break;
    case Held::kAnotherThreadsLaterSet:
        EXPECT_EQ(held.Engine(kParamFilterFreq), 0.75f);
        EXPECT_EQ(held.Stored(kParamFilterFreq), 0.75f);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, ChangesHeldUnderAStop,
                         ::testing::Values(Held::kNoteAfterAReload, Held::kReadBack,
                                           Held::kOverflowAcrossInstruments, Held::kAnotherThreadsLaterSet),
                         TestName<Held>);

// A host thread's set made while this thread renders, then a later set of
// the same parameter on this thread: the later one stands, in the engine and
// in the store.
TEST_F(UnitThreads, AnotherThreadsSetThenALaterOneOnTheRenderingThread)
{
    Instance u;
    ASSERT_TRUE(u.Open());
    EXPECT_TRUE(u.Render());
    std::thread([&u] { u.Set(kParamFilterFreq, 0.125f); }).join();
    ASSERT_EQ(u.Set(kParamFilterFreq, 0.75f), noErr);
    EXPECT_TRUE(u.Render());
    EXPECT_EQ(u.Engine(kParamFilterFreq), 0.75f);
    EXPECT_EQ(u.Stored(kParamFilterFreq), 0.75f);
    EXPECT_EQ(u.Get(kParamFilterFreq), 0.75f);
}

// A change held under a stop is in force for the first block that renders
// after it, wherever in the render call the stop ends: the holder lets go a
// little later round after round, so the ends sweep over the call.
TEST_F(UnitThreads, AHeldChangeIsInTheFirstBlockAfterTheStop)
{
    Watchdog watchdog("UnitThreads.AHeldChangeIsInTheFirstBlockAfterTheStop", 60);
    Instance u;
    ASSERT_TRUE(u.Open());
    EXPECT_TRUE(u.Render());
    constexpr unsigned kRounds = 1000;
    std::atomic<unsigned> stopAsked{0}, stopHeld{0}, rendering{0};
    std::atomic<unsigned> spin{0};
    std::thread holder([&] {
        for (unsigned round = 1; round <= kRounds; ++round) {
            while (stopAsked.load() != round)
                std::this_thread::yield();
            u.engine->KillProcess();
            stopHeld = round;
            while (rendering.load() != round)
                std::this_thread::yield();
            for (unsigned k = 0; k < round % 128; ++k)
                spin.fetch_add(1, std::memory_order_relaxed);
            u.engine->RestartProcess();
        }
    });
    unsigned missed = 0, firstMissed = 0;
    for (unsigned round = 1; round <= kRounds; ++round) {
        stopAsked = round;
        while (stopHeld.load() != round)
            std::this_thread::yield();
        const float value = float(round % 1000) / 1000.0f;
        u.Set(kParamFilterFreq, value);
        rendering = round;
        while (!u.Render())
            std::this_thread::yield();
        if (u.Engine(kParamFilterFreq) != value && missed++ == 0)
            firstMissed = round;
    }
    holder.join();
    EXPECT_EQ(missed, 0u) << "first in round " << firstMissed << " of " << kRounds;
}

}  // namespace
}  // namespace unit_test
