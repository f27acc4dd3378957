// A thread that waits for another sleeps until woken, so it waits no longer
// than the other needs to finish, even from above that thread's real-time
// priority on its core, where a wait that spun or yielded would keep it off
// the processor for good. Under a watchdog, in a process of its own (label
// "threaded"); skipped where the system refuses SCHED_FIFO.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "EngineHarness.h"
#include "support/RealTime.h"
#include "support/Watchdog.h"

namespace {

using test_support::FifoAllowed;
using test_support::PinTo;
using test_support::SetFifo;
using test_support::SleepForNs;
using test_support::Watchdog;

// A category sort moves records on the audio thread; a thread taking the
// turn meanwhile waits for it to end. Here the sort's thread at SCHED_FIFO
// 50 rests in the middle of it, and the turn is asked for at SCHED_FIFO 80
// on the same core: the turn is taken once the write ends, not before.
TEST(Handshake, TheTurnAskedForFromAboveSleepsThroughABankWrite)
{
    if (!FifoAllowed())
        GTEST_SKIP() << "this system refuses SCHED_FIFO to the test: no thread can outrank the writer";
    Watchdog watchdog("Handshake.TheTurnAskedForFromAboveSleepsThroughABankWrite", 15);
    auto engine = std::make_unique<LumraSorak>();
    const int cpu = std::max(0, sched_getcpu());
    std::atomic<bool> writing{false}, turnTaken{false}, takenDuringWrite{false};
    std::thread writer([&] {
        SetFifo(50);
        PinTo(cpu);
        EXPECT_TRUE(engine->TryBeginBankWrite());
        writing = true;
        SleepForNs(20'000'000);
        takenDuringWrite = turnTaken.load();
        engine->EndBankWrite();
    });
    std::thread taker([&] {
        SetFifo(80);
        PinTo(cpu);
        while (!writing.load())
            SleepForNs(100'000);
        engine->LockControl();
        turnTaken = true;
        engine->UnlockControl();
    });
    taker.join();
    writer.join();
    EXPECT_TRUE(turnTaken.load());
    EXPECT_FALSE(takenDuringWrite.load());
    // With the turn held, a write is refused (and leaves nothing behind).
    engine->LockControl();
    EXPECT_FALSE(engine->TryBeginBankWrite());
    engine->UnlockControl();
    EXPECT_TRUE(engine->TryBeginBankWrite());
    engine->EndBankWrite();
}

}  // namespace
