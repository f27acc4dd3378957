// Host callbacks that call back, and reads that follow a set at once, while
// other host threads uninitialise, initialise, save and select. A host's
// parameter-change proc may take the host's lock (which another host thread
// holds around its own calls into the unit), save the state or read a
// property: the unit calls it only once it holds nothing of its own, its
// render call included. A thread that renders reads back what it last set.
// Each case runs under a watchdog; ThreadSanitizer runs each in a process of
// its own (label "threaded").
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "UnitHarness.h"
#include "UnitInstance.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::Watchdog;

// What the host's proc does when it is told of a change.
enum class Callback { kTakesTheHostLock, kSavesTheState, kReadsTheStreamFormat, kSetsAndReadsBack };

const char* CaseName(Callback c)
{
    const char* const names[] = {"TakesTheHostLock", "SavesTheState", "ReadsTheStreamFormat", "SetsAndReadsBack"};
    return names[static_cast<int>(c)];
}

struct Host {
    Callback callback;
    AudioUnit unit = nullptr;
    // The host's own lock, taken again by the thread that holds it.
    std::recursive_mutex lock;
    std::atomic<unsigned> delayFreeNotices{0};
    std::atomic<unsigned> calls{0};
    std::atomic<unsigned> wrongReads{0};
    // Odd while a thread uninitialises and initialises (which reloads the
    // program: a later change of every parameter).
    std::atomic<unsigned> reinitialising{0};
};

void HostProc(void* refCon, void*, const AudioUnitParameter* parameter)
{
    auto* host = static_cast<Host*>(refCon);
    host->calls.fetch_add(1);
    if (parameter->mParameterID != kParamDelayFree)
        return;
    switch (host->callback) {
    case Callback::kTakesTheHostLock: {
        const std::lock_guard held(host->lock);
        break;
    }
    case Callback::kSavesTheState: {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        if (AudioUnitGetProperty(host->unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                 &size) == noErr &&
            state)
            CFRelease(state);
        break;
    }
    case Callback::kReadsTheStreamFormat: {
        AudioStreamBasicDescription format{};
        UInt32 size = sizeof format;
        AudioUnitGetProperty(host->unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size);
        break;
    }
    case Callback::kSetsAndReadsBack: {
        // Each thread's notices come on that thread, so procs of several
        // threads run at once: each sets a parameter of its own, which no
        // other thread's later set can answer for.
        static constexpr AudioUnitParameterID kOwn[] = {kParamChorusDepth, kParamChorusSpeed, kParamChorusFeedback,
                                                        kParamChorusGain,  kParamReverbWet,   kParamReverbDry};
        static std::atomic<unsigned> threads{0};
        thread_local const AudioUnitParameterID own = kOwn[threads.fetch_add(1) % std::size(kOwn)];
        const float value = float(host->calls.load() % 100) / 100.0f;
        const unsigned reinit = host->reinitialising.load();
        AudioUnitSetParameter(host->unit, own, kAudioUnitScope_Global, 0, value, 0);
        float back = -1.0f;
        AudioUnitGetParameter(host->unit, own, kAudioUnitScope_Global, 0, &back);
        if (back != value && reinit % 2 == 0 && host->reinitialising.load() == reinit)
            host->wrongReads.fetch_add(1);
        break;
    }
    }
    host->delayFreeNotices.fetch_add(1);
}

// A case: what the proc does, and how many threads render in turn (a pool
// hands each block to the next).
struct CallbackCase {
    Callback callback;
    int renderers;
    std::string Name() const { return std::string(CaseName(callback)) + (renderers > 1 ? "FromAPool" : ""); }
};

void PrintTo(const CallbackCase& c, std::ostream* os)
{
    *os << c.Name();
}

class CallbackUnderReinitialisation : public UnitThreads, public ::testing::WithParamInterface<CallbackCase> {};

// Threads render in turn (a pool automates the filter between its blocks); another,
// which rendered once, sets delay sync over and over, so its sets wait in the
// queue and a renderer makes them and raises the notice of "delay free"; a
// third holds the host's lock around uninitialise and initialise. Each set is
// told to the proc exactly once.
TEST_P(CallbackUnderReinitialisation, NoDeadlockAndEveryNoticeDelivered)
{
    const Callback callback = GetParam().callback;
    const int renderers = GetParam().renderers;
    Watchdog watchdog("UnitThreads/CallbackUnderReinitialisation/" + GetParam().Name());
    Instance u;
    ASSERT_TRUE(u.Open());
    Host host;
    host.callback = callback;
    host.unit = u.unit;
    AudioUnitSetParameterChangeProc(u.unit, HostProc, &host);
    // What one initialisation tells the proc (it pushes the program's values).
    AudioUnitUninitialize(u.unit);
    AudioUnitInitialize(u.unit);
    const long perInit = long(host.calls.exchange(0)), perInitDelayFree = long(host.delayFreeNotices.exchange(0));
    ASSERT_GT(perInitDelayFree, 0);

    // A save copies the whole bank (a millisecond, a hundred times more
    // under the sanitizers): fewer rounds of it.
    const bool saves = callback == Callback::kSavesTheState;
    const bool slow = test_support::detail::kSlowdown > 1;
    const unsigned kSets = saves ? (slow ? 20 : 400) : 8000, kCycles = saves ? (slow ? 4 : 100) : 400;
    std::atomic<long> sets{0}, cycles{0};
    // The notices raised and not yet told, at most (a set of delay sync raises
    // one). Each thread keeps it well inside the unit's ring, so that none is
    // merged with another.
    const auto backlog = [&] { return sets.load() + perInit * cycles.load() - long(host.calls.load()); };
    std::atomic<bool> setterRendered{false}, setterDone{false}, cyclerDone{false};
    // Render calls never overlap: the setter's one block comes first, then
    // each renderer's block in turn.
    std::atomic<unsigned> turn{0};
    std::vector<std::thread> pool;
    for (int k = 0; k < renderers; ++k)
        pool.emplace_back([&, k] {
            std::vector<float> l(kFrames), r(kFrames);
            while (!setterRendered.load())
                std::this_thread::yield();
            for (;;) {
                const unsigned t = turn.load();
                if (int(t % unsigned(renderers)) != k) {
                    if (setterDone.load() && cyclerDone.load())
                        return;
                    std::this_thread::yield();
                    continue;
                }
                if (setterDone.load() && cyclerDone.load()) {
                    turn = t + 1;
                    return;
                }
                const uint32_t before = u.engine->blockCounter.load();
                RenderBlock(u.unit, l.data(), r.data(), kFrames, u.sampleTime);
                // A pool automates after each block that rendered (silent
                // blocks under a stop come fast, and sets piled up past the
                // queue would be merged, by design, notices and all). One
                // renderer does not: its blocks follow each other at once,
                // the tightest case for the callback.
                if (renderers > 1 && u.engine->blockCounter.load() != before)
                    u.Set(kParamFilterFreq, float(t % 97) / 96.0f);
                turn = t + 1;
            }
        });
    std::thread setter([&] {
        std::vector<float> l(kFrames), r(kFrames);
        RenderBlock(u.unit, l.data(), r.data(), kFrames, u.sampleTime);  // it counts as one that renders
        setterRendered = true;
        for (unsigned i = 0; i < kSets; ++i) {
            while (backlog() > 1000)
                std::this_thread::yield();
            sets.fetch_add(1);
            EXPECT_EQ(u.Set(kParamDelaySync, float(i % 2)), noErr);
        }
        setterDone = true;
    });
    std::thread cycler([&] {
        for (unsigned i = 0; i < kCycles; ++i) {
            while (backlog() > 1000)
                std::this_thread::yield();
            const std::lock_guard held(host.lock);
            cycles.fetch_add(1);
            host.reinitialising.fetch_add(1);
            AudioUnitUninitialize(u.unit);
            AudioUnitInitialize(u.unit);
            host.reinitialising.fetch_add(1);
        }
        cyclerDone = true;
    });
    setter.join();
    cycler.join();
    for (std::thread& t : pool)
        t.join();
    // The last sets may wait in the queue: the next block makes them.
    std::vector<float> l(kFrames), r(kFrames);
    RenderBlock(u.unit, l.data(), r.data(), kFrames, u.sampleTime);
    AudioUnitSetParameterChangeProc(u.unit, nullptr, nullptr);
    EXPECT_EQ(long(host.calls.load()), long(kSets) + perInit * long(kCycles));
    EXPECT_EQ(long(host.delayFreeNotices.load()), long(kSets) + perInitDelayFree * long(kCycles));
    EXPECT_EQ(host.wrongReads.load(), 0u);
    EXPECT_TRUE(u.au->IsInitialized());
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, CallbackUnderReinitialisation,
                         ::testing::ValuesIn([] {
                             std::vector<CallbackCase> cases;
                             for (const int renderers : {1, 3})
                                 for (const Callback c : {Callback::kTakesTheHostLock, Callback::kSavesTheState,
                                                          Callback::kReadsTheStreamFormat, Callback::kSetsAndReadsBack})
                                     cases.push_back({c, renderers});
                             return cases;
                         }()),
                         [](const ::testing::TestParamInfo<CallbackCase>& info) { return info.param.Name(); });

// A thread that renders sets a parameter between its blocks and reads it
// back at once, while another thread saves the state and selects programs
// (so its sets often wait in the queue, and the other thread makes them).
// The read answers that set, or a later one of another thread, never one of
// the thread's own earlier sets. A selection that overlaps the set and the
// read is such a later change: it loads the selected program's record, in
// which this thread's sets made while that program was current are kept, so
// it may well answer one of the thread's own earlier values. Those reads are
// not counted (a few in a run, and most runs have none).
TEST_F(UnitThreads, ARenderingThreadReadsBackItsOwnLastSet)
{
    Watchdog watchdog("UnitThreads.ARenderingThreadReadsBackItsOwnLastSet", 60);
    Instance u;
    ASSERT_TRUE(u.Open());
    constexpr AudioUnitParameterID kId = kParamReverbWet;
    constexpr unsigned kSets = 40000;
    // Values no factory program holds: each is the thread's own.
    const auto value = [](unsigned i) { return float(i % 997) / 1000.0f + 0.000123f; };
    std::atomic<bool> done{false};
    std::atomic<unsigned> selectionsBegun{0}, selectionsDone{0};
    std::thread other([&] {
        for (int round = 0; !done.load(); ++round) {
            if (CFPropertyListRef state = u.SaveState())
                CFRelease(state);
            if (round % 8 == 0) {
                selectionsBegun.fetch_add(1);
                u.SelectProgram(round % 5);
                selectionsDone.fetch_add(1);
            }
        }
    });
    unsigned stale = 0, first = 0, notCounted = 0;
    float set = 0.0f, read = 0.0f;
    for (unsigned i = 0; i < kSets; ++i) {
        if (i % 4 == 0)
            u.Render();
        const unsigned selections = selectionsDone.load();
        const bool selecting = selectionsBegun.load() != selections;
        ASSERT_EQ(u.Set(kId, value(i)), noErr);
        const float back = u.Get(kId);
        if (back == value(i))
            continue;
        if (selecting || selectionsBegun.load() != selections) {
            ++notCounted;
            continue;
        }
        // An earlier value of this thread's own comes back.
        for (unsigned k = 1; k <= 997 && k <= i; ++k) {
            if (back == value(i - k)) {
                if (stale++ == 0) {
                    first = i;
                    set = value(i);
                    read = back;
                }
                break;
            }
        }
    }
    done = true;
    other.join();
    EXPECT_EQ(stale, 0u) << "first at set " << first << ": set " << set << ", read " << read << " ("
                         << notCounted << " reads during a selection not counted)";
    EXPECT_LT(notCounted, kSets / 4);
}

// A thread that renders and one that does not set the same parameter at the
// same moment, round after round; between rounds neither does anything. The
// one that does not render queues its change, and whichever thread makes it
// writes the store as it does; a rendering thread that cannot enter between
// its blocks reads that store. Once both sets are over and made, the store
// answers what the engine holds: never a value the engine has already
// replaced with the other thread's.
TEST_F(UnitThreads, RacingSetsLeaveTheStoreAsTheEngineHoldsIt)
{
    Watchdog watchdog("UnitThreads.RacingSetsLeaveTheStoreAsTheEngineHoldsIt", 60);
    Instance u;
    ASSERT_TRUE(u.Open());
    constexpr AudioUnitParameterID kId = kParamChorusDepth;
    // This many rounds, or as many as a few seconds hold once there have
    // been a thousand (each round wakes both threads twice, slow on a
    // loaded machine; under the sanitizers fewer).
    const bool slow = test_support::detail::kSlowdown > 1;
    const unsigned kRounds = slow ? 2000 : 20000, kAtLeast = slow ? 200 : 1000;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const auto renderersValue = [](unsigned i) { return float(i % 1000) / 2000.0f; };
    const auto hostsValue = [](unsigned i) { return 0.5f + float(i % 1000) / 2000.0f; };
    std::barrier both(2);
    std::atomic<bool> last{false};
    std::thread renderer([&] {
        u.Render();
        both.arrive_and_wait();
        for (unsigned i = 0;; ++i) {
            both.arrive_and_wait();
            // Told before the round began.
            const bool lastRound = last.load();
            u.Set(kId, renderersValue(i));
            u.Render();
            both.arrive_and_wait();
            if (lastRound)
                break;
        }
    });
    both.arrive_and_wait();
    unsigned apart = 0, first = 0, rounds = 0;
    float stored = 0.0f, held = 0.0f;
    for (unsigned i = 0; !last.load(); ++i) {
        last = i + 1 == kRounds || (i + 1 >= kAtLeast && std::chrono::steady_clock::now() > until);
        rounds = i + 1;
        both.arrive_and_wait();
        u.Set(kId, hostsValue(i));
        both.arrive_and_wait();
        // Makes whatever still waits in the queue (the renderer is between
        // rounds).
        u.Get(kId);
        if (u.Stored(kId) != u.Engine(int(kId)) && apart++ == 0) {
            first = i;
            stored = u.Stored(kId);
            held = u.Engine(int(kId));
        }
    }
    renderer.join();
    EXPECT_EQ(apart, 0u) << "of " << rounds << " rounds; the first, " << first << ": stored " << stored
                         << ", the engine holds " << held;
}

// ---------------------------------------------------------------------------
// Reads back inside the proc: on whatever thread the proc comes, it sets
// chorus depth and reads it back at once. One thread renders; more threads
// than there are cores, each of which rendered once, set delay sync over and
// over (their sets wait in the queue or past it, and a push or a set of
// theirs is often preempted half-way as the renderer enters between its
// blocks); another saves and selects programs. The renderer's read answers
// its set or a later one of another thread, never one that was over before
// its set began (its own earlier ones among them). Reads with a selection
// between the set and the read may answer the program's value: they are not
// counted.

struct ReadBacks {
    AudioUnit unit = nullptr;
    // Every set inside the proc takes the next number; its value tells the
    // number (modulo the ring), its record when the set was over (on a
    // clock that also counts when each set began).
    static constexpr uint64_t kRing = 1u << 16;
    static constexpr uint64_t kNever = ~0ull;
    struct Set {
        std::atomic<uint64_t> number{kNever};
        std::atomic<uint64_t> over{kNever};
    };
    std::vector<Set> sets = std::vector<Set>(kRing);
    std::atomic<uint64_t> next{0}, clock{1};
    std::atomic<uint64_t> selectionsBegun{0}, selectionsDone{0};
    std::thread::id renderer;
    std::atomic<unsigned> reads{0}, notCounted{0}, stale{0};
    std::atomic<float> firstSet{0.0f}, firstRead{0.0f};

    static float ValueOf(uint64_t n) { return float(n % kRing + 1) / float(2 * kRing); }
    // The ring's place of the set a value came from, or -1 for a value no
    // set here made.
    static int64_t PlaceOf(float v)
    {
        const double m = double(v) * double(2 * kRing);
        return m >= 1.0 && m <= double(kRing) && m == std::floor(m) ? int64_t(m) - 1 : -1;
    }
};

void ReadBackProc(void* refCon, void*, const AudioUnitParameter* parameter)
{
    auto* rb = static_cast<ReadBacks*>(refCon);
    if (parameter->mParameterID != kParamDelayFree)
        return;
    const uint64_t selections = rb->selectionsDone.load();
    const bool selecting = rb->selectionsBegun.load() != selections;
    const uint64_t n = rb->next.fetch_add(1);
    ReadBacks::Set& set = rb->sets[n % ReadBacks::kRing];
    set.over = ReadBacks::kNever;
    set.number = n;
    const uint64_t begun = rb->clock.fetch_add(1);
    const float value = ReadBacks::ValueOf(n);
    AudioUnitSetParameter(rb->unit, kParamChorusDepth, kAudioUnitScope_Global, 0, value, 0);
    set.over = rb->clock.fetch_add(1);
    float back = -1.0f;
    AudioUnitGetParameter(rb->unit, kParamChorusDepth, kAudioUnitScope_Global, 0, &back);
    if (std::this_thread::get_id() != rb->renderer)
        return;
    rb->reads.fetch_add(1);
    if (back == value)
        return;
    if (selecting || rb->selectionsBegun.load() != selections) {
        rb->notCounted.fetch_add(1);
        return;
    }
    // A set still going on, or over only after this one began, is not older.
    if (const int64_t place = ReadBacks::PlaceOf(back); place >= 0) {
        const ReadBacks::Set& from = rb->sets[size_t(place)];
        if (from.number.load() != ReadBacks::kNever && from.over.load() > begun)
            return;
    }
    if (rb->stale.fetch_add(1) == 0) {
        rb->firstSet = value;
        rb->firstRead = back;
    }
}

TEST_F(UnitThreads, ARenderersReadBackInTheProcAnswersItsSetOrALaterOne)
{
    Watchdog watchdog("UnitThreads.ARenderersReadBackInTheProcAnswersItsSetOrALaterOne", 60);
    Instance u;
    ASSERT_TRUE(u.Open());
    ReadBacks rb;
    rb.unit = u.unit;
    // Until the renderer has read back this often, or for a few seconds once
    // it has read back a thousand times (how many blocks come with a notice
    // varies).
    const unsigned kReads = test_support::detail::kSlowdown > 1 ? 20000 : 400000, kAtLeast = 1000;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const int kSetters = int(std::max(2u, std::thread::hardware_concurrency() + 2));
    std::atomic<int> settersRendered{0};
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        std::vector<float> l(kFrames), r(kFrames);
        while (settersRendered.load() != kSetters)
            std::this_thread::yield();
        while (!done.load()) {
            RenderBlock(u.unit, l.data(), r.data(), kFrames, u.sampleTime);
            const unsigned reads = rb.reads.load();
            done = reads >= kReads || (reads >= kAtLeast && std::chrono::steady_clock::now() > until);
        }
    });
    rb.renderer = renderer.get_id();
    AudioUnitSetParameterChangeProc(u.unit, ReadBackProc, &rb);
    std::vector<std::thread> setters;
    for (int k = 0; k < kSetters; ++k) {
        setters.emplace_back([&, k] {
            // Each counts as one that renders; render calls never overlap.
            std::vector<float> l(kFrames), r(kFrames);
            double sampleTime = 1e9 * (k + 1);
            while (settersRendered.load() != k)
                std::this_thread::yield();
            RenderBlock(u.unit, l.data(), r.data(), kFrames, sampleTime);
            settersRendered.fetch_add(1);
            for (unsigned i = 0; !done.load(); ++i)
                u.Set(kParamDelaySync, float(i % 2));
        });
    }
    std::thread host([&] {
        while (settersRendered.load() != kSetters)
            std::this_thread::yield();
        for (int round = 0; !done.load(); ++round) {
            if (CFPropertyListRef state = u.SaveState())
                CFRelease(state);
            if (round % 8 != 0)
                continue;
            rb.selectionsBegun.fetch_add(1);
            u.SelectProgram(round % 5);
            rb.selectionsDone.fetch_add(1);
        }
    });
    renderer.join();
    for (std::thread& t : setters)
        t.join();
    host.join();
    AudioUnitSetParameterChangeProc(u.unit, nullptr, nullptr);
    EXPECT_EQ(rb.stale.load(), 0u) << "of " << rb.reads.load() << " reads (" << rb.notCounted.load()
                                   << " not counted); the first: set " << rb.firstSet.load() << ", read "
                                   << rb.firstRead.load();
}

}  // namespace
}  // namespace unit_test
