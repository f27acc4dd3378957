// Every block, whoever calls: the renderer's blocks compared bit for bit with
// the same render and nobody else calling, while other threads read, set,
// save, send MIDI or hold the turn as hosts do (a thread that rendered
// before, an autosave at the first block or during a bounce that pauses, a
// MIDI input thread, a pool worker rendering dozens of instances in turn).
// Cases that could deadlock run under a watchdog; ThreadSanitizer runs each
// case in a process of its own (label "threaded").
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "UnitInstance.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::Watchdog;

constexpr int kBlocks = 1500;

// The blocks of one render, both channels, one after another.
using Take = std::vector<float>;

// What the rendering thread sends between its blocks: a note now and then,
// so that every block has sound and every stretch of the render differs.
void NotesBefore(Instance& u, int block)
{
    if (block % 48 == 0)
        u.Midi(0x90, 48 + (block / 48) % 24, 100);
    if (block % 48 == 40)
        u.Midi(0x80, 48 + (block / 48) % 24, 0);
}

void Append(Take& take, const Instance& u)
{
    take.insert(take.end(), u.left.begin(), u.left.end());
    take.insert(take.end(), u.right.begin(), u.right.end());
}

// Blocks [from, to) of the standard render, on this thread.
void Play(Instance& u, Take& take, int from, int to, const std::function<void(int)>& between = {})
{
    for (int b = from; b < to; ++b) {
        NotesBefore(u, b);
        if (between)
            between(b);
        u.Render();
        Append(take, u);
    }
}

Take Reference(int blocks)
{
    Instance u;
    EXPECT_TRUE(u.Open());
    Take take;
    Play(u, take, 0, blocks);
    return take;
}

// The first block at which two takes differ (blocks of kFrames stereo
// frames), or -1.
int FirstDifference(const Take& a, const Take& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<int>(i / (2 * kFrames));
    return -1;
}

// A wait more exact than a sleep.
void SpinFor(std::chrono::microseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
    }
}

int SilentBlocks(const Take& take)
{
    int silent = 0;
    for (size_t b = 0; b + 2 * kFrames <= take.size(); b += 2 * kFrames) {
        bool any = false;
        for (size_t i = b; i < b + 2 * kFrames && !any; ++i)
            any = take[i] != 0.0f;
        silent += any ? 0 : 1;
    }
    return silent;
}

// ---------------------------------------------------------------------------
// A thread that rendered before (the old thread after a handover) calls
// between and during the new thread's blocks.

enum class Caller { kReads, kSetsOfTheValueItHas, kFiftySets };

const char* CaseName(Caller c)
{
    switch (c) {
    case Caller::kReads: return "Reads";
    case Caller::kSetsOfTheValueItHas: return "SetsOfTheValueItHas";
    case Caller::kFiftySets: return "FiftySets";
    }
    return "?";
}

class AThreadThatRenderedBefore : public UnitThreads, public ::testing::WithParamInterface<Caller> {};

TEST_P(AThreadThatRenderedBefore, CostsTheRendererNoBlock)
{
    const Caller caller = GetParam();
    Watchdog watchdog(std::string("UnitBlocks/AThreadThatRenderedBefore/") + CaseName(caller));
    const Take reference = Reference(kBlocks);
    Instance u;
    ASSERT_TRUE(u.Open());
    constexpr int kHandover = 4;
    Take take;
    std::atomic<int> handedOver{0}, blocksDone{0};
    std::atomic<bool> done{false};
    constexpr auto kGap = std::chrono::microseconds(40);
    // The old thread renders the first blocks, hands rendering over, and
    // goes on calling while the new one renders.
    std::thread old([&] {
        Play(u, take, 0, kHandover);
        const float frequency = u.Get(kParamFilterFreq);
        handedOver = 1;
        for (int n = 0; !done.load(); ++n) {
            switch (caller) {
            case Caller::kReads:
                u.Get(kParamFilterFreq);
                break;
            case Caller::kSetsOfTheValueItHas:
                u.Set(kParamFilterFreq, frequency);
                break;
            case Caller::kFiftySets:
                // Which instrument the parameters address plays no part in
                // the sound (solo is off), and its set is a long one: the
                // unit stores the newly selected instrument's values.
                // Each set aimed at the next block's start: after a block,
                // as long as the renderer waits between blocks.
                if (n < 50) {
                    const int block = blocksDone.load();
                    while (blocksDone.load() == block && !done.load())
                        std::this_thread::yield();
                    SpinFor(kGap - std::chrono::microseconds(2));
                    u.Set(kParamCurrentInstrument, static_cast<float>(n % 4));
                } else {
                    std::this_thread::yield();
                }
                break;
            }
        }
    });
    while (handedOver.load() == 0)
        std::this_thread::yield();
    // Paced as a real-time host calls, so that the other thread's calls fall
    // between blocks as well as during them.
    Play(u, take, kHandover, kBlocks, [&](int) {
        blocksDone.fetch_add(1);
        SpinFor(kGap);
    });
    done = true;
    old.join();
    EXPECT_EQ(SilentBlocks(take), SilentBlocks(reference));
    EXPECT_EQ(FirstDifference(take, reference), -1);
    EXPECT_TRUE(u.Running());
}

INSTANTIATE_TEST_SUITE_P(UnitBlocks, AThreadThatRenderedBefore,
                         ::testing::Values(Caller::kReads, Caller::kSetsOfTheValueItHas, Caller::kFiftySets),
                         [](const ::testing::TestParamInfo<Caller>& info) { return CaseName(info.param); });

// ---------------------------------------------------------------------------
// Saves from another thread never stop rendering.

void SaveAndRelease(Instance& u)
{
    if (CFPropertyListRef state = u.SaveState())
        CFRelease(state);
}

// The host's audio thread starts with a note while a host thread saves (an
// autosave as playback starts): the note and the first blocks are as without
// the save.
TEST_F(UnitThreads, ANoteOnAsRenderingStartsWhileAnotherThreadSavesIsHeard)
{
    Watchdog watchdog("UnitThreads.ANoteOnAsRenderingStartsWhileAnotherThreadSavesIsHeard");
    constexpr int kRounds = 30, kFirstBlocks = 6;
    const Take reference = Reference(kFirstBlocks);
    int differing = 0;
    for (int round = 0; round < kRounds; ++round) {
        Instance u;
        ASSERT_TRUE(u.Open());
        std::atomic<bool> saving{false}, done{false};
        std::thread saver([&] {
            while (!done.load()) {
                saving = true;
                SaveAndRelease(u);
            }
        });
        while (!saving.load())
            std::this_thread::yield();
        Take take;
        Play(u, take, 0, kFirstBlocks);
        done = true;
        saver.join();
        differing += FirstDifference(take, reference) == -1 ? 0 : 1;
    }
    EXPECT_EQ(differing, 0);
}

// An offline bounce that pauses for the disk every 64 blocks while the host
// saves in a loop: from a thread that never rendered, or from one that
// rendered the first blocks (a UI thread that bounced before).
enum class Saver { kAHostThread, kAThreadThatRenderedBefore };

const char* CaseName(Saver s)
{
    return s == Saver::kAHostThread ? "AHostThread" : "AThreadThatRenderedBefore";
}

class ABounceThatPauses : public UnitThreads, public ::testing::WithParamInterface<Saver> {};

TEST_P(ABounceThatPauses, LosesNoBlockWhileAnotherThreadSaves)
{
    const Saver saverKind = GetParam();
    Watchdog watchdog(std::string("UnitBlocks/ABounceThatPauses/") + CaseName(saverKind));
    constexpr int kBounce = 640, kHandover = 4;
    const Take reference = Reference(kBounce);
    Instance u;
    ASSERT_TRUE(u.Open());
    std::atomic<bool> handedOver{false}, done{false};
    std::atomic<int> saves{0};
    Take take;
    std::thread saver([&] {
        if (saverKind == Saver::kAThreadThatRenderedBefore)
            Play(u, take, 0, kHandover);
        handedOver = true;
        while (!done.load()) {
            SaveAndRelease(u);
            saves.fetch_add(1);
        }
    });
    while (!handedOver.load())
        std::this_thread::yield();
    Play(u, take, static_cast<int>(take.size() / (2 * kFrames)), kBounce, [](int b) {
        if (b % 64 == 63)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    done = true;
    saver.join();
    EXPECT_GT(saves.load(), 0);
    EXPECT_EQ(FirstDifference(take, reference), -1);
    EXPECT_EQ(SilentBlocks(take), SilentBlocks(reference));
}

INSTANTIATE_TEST_SUITE_P(UnitBlocks, ABounceThatPauses,
                         ::testing::Values(Saver::kAHostThread, Saver::kAThreadThatRenderedBefore),
                         [](const ::testing::TestParamInfo<Saver>& info) { return CaseName(info.param); });

// ---------------------------------------------------------------------------
// A MIDI input thread sends controllers and notes while rendering goes on
// and another thread holds rendering stopped now and then: no race, and the
// last value of each controller stands once the thread is done, also past
// the queue's size.

TEST_F(UnitThreads, ControllersFromAMidiThreadAreMadeInOrder)
{
    Watchdog watchdog("UnitThreads.ControllersFromAMidiThreadAreMadeInOrder");
    Instance u;
    ASSERT_TRUE(u.Open());
    u.Midi(0x90, 60, 100);
    u.Render();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load())
            u.Render();
    });
    std::thread midi([&] {
        for (int i = 0; i < 3000; ++i) {
            u.Midi(0xE0, i % 128, (i / 128) % 128);
            u.Midi(0xB0, 1, i % 128);
            u.Midi(0xB0, 2, (i * 7) % 128);
            if (i % 100 == 0)
                u.Midi(0x90, 40 + i % 40, 90);
        }
        // Past the queue's size while rendering is held stopped.
        HeldStop stop(*u.engine);
        for (int i = 0; i < 6000; ++i)
            u.Midi(0xE0, i % 128, 64);
        u.Midi(0xE0, 0, 96);
        u.Midi(0xB0, 1, 99);
        u.Midi(0xB0, 2, 33);
    });
    midi.join();
    done = true;
    audio.join();
    u.Render();
    EXPECT_EQ(u.engine->pitchBend, static_cast<float>(96 * 128 - 8192) / 8192.0f);
    EXPECT_EQ(u.engine->modulation, 99 * 0.007874016f);
    EXPECT_EQ(u.engine->breath, 33 * 0.007874016f);
    EXPECT_TRUE(u.Running());
}

// ---------------------------------------------------------------------------
// A large session: one pool worker renders 64 instances in turn and sets and
// reads each between its blocks, while a neighbour thread first holds every
// instance's turn (as a long save would) and then saves them in a loop. The
// worker never waits for the neighbour, and each instance plays as alone.

TEST_F(UnitThreads, SixtyFourInstancesOnOneThreadNeverWaitAndPlayAsAlone)
{
    Watchdog watchdog("UnitThreads.SixtyFourInstancesOnOneThreadNeverWaitAndPlayAsAlone", 60);
    constexpr int kUnits = 64, kSessionBlocks = 24;
    // Nothing before the first block: the worker renders before it calls.
    const auto between = [](Instance& u, int b) {
        if (b == 0)
            return;
        u.Set(kParamFilterFreq, static_cast<float>(b % 10) / 10.0f);
        u.Get(kParamFilterFreq);
    };
    Take reference;
    {
        Instance alone;
        ASSERT_TRUE(alone.Open());
        Play(alone, reference, 0, kSessionBlocks, [&](int b) { between(alone, b); });
    }
    std::vector<std::unique_ptr<Instance>> units;
    for (int i = 0; i < kUnits; ++i) {
        units.push_back(std::make_unique<Instance>());
        ASSERT_TRUE(units.back()->Open());
    }
    std::atomic<int> turnsHeld{0};
    std::atomic<bool> firstHalfDone{false}, done{false};
    std::thread neighbour([&] {
        for (auto& u : units)
            u->engine->LockControl();
        turnsHeld = 1;
        while (!firstHalfDone.load())
            std::this_thread::yield();
        for (auto& u : units)
            u->engine->UnlockControl();
        while (!done.load())
            for (auto& u : units)
                SaveAndRelease(*u);
    });
    while (turnsHeld.load() == 0)
        std::this_thread::yield();
    std::vector<Take> takes(kUnits);
    std::thread worker([&] {
        for (int b = 0; b < kSessionBlocks; ++b) {
            if (b == kSessionBlocks / 2)
                firstHalfDone = true;
            for (int i = 0; i < kUnits; ++i)
                Play(*units[i], takes[i], b, b + 1, [&](int block) { between(*units[i], block); });
        }
    });
    worker.join();
    firstHalfDone = true;
    done = true;
    neighbour.join();
    for (int i = 0; i < kUnits; ++i)
        EXPECT_EQ(FirstDifference(takes[i], reference), -1) << "instance " << i;
}

// ---------------------------------------------------------------------------
// A render of no frames (priming, an empty cycle) changes nothing: not the
// block that follows at the same sample time, nor the pan glide's pace.

TEST(UnitZeroFrames, AZeroFrameRenderBeforeEachBlockChangesNothing)
{
    const auto play = [](bool primed) {
        Instance u;
        EXPECT_TRUE(u.Open());
        Take take;
        Play(u, take, 0, 64, [&](int b) {
            if (b == 3)
                u.Set(kParamPan, 0.9f);  // a glide paced by the blocks
            if (primed) {
                std::vector<float> l(1), r(1);
                EXPECT_EQ(RenderBlock(u.unit, l.data(), r.data(), 0, u.sampleTime), noErr);
            }
        });
        return take;
    };
    const Take reference = play(false);
    const Take primed = play(true);
    EXPECT_EQ(SilentBlocks(primed), SilentBlocks(reference));
    EXPECT_EQ(FirstDifference(primed, reference), -1);
}

}  // namespace
}  // namespace unit_test
