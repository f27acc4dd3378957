// A host that closes the unit under a lock its parameter-change procedure
// takes (hosts record automation under such a lock and remove a track under
// it). The procedure is reached on the rendering thread as a render call ends
// (the block made another thread's queued change) or as the thread's own set
// between blocks ends, or on a parameter listener's thread as the listener's
// read of a value ends (the read made the queued change; the listener's own
// callback may wait for the lock there too). The close returns while the
// procedure waits for the lock; the call it was made in comes back to a
// closed instance and touches nothing of the unit (AddressSanitizer sees a
// read of a unit that is gone), and the record goes with the last call to
// leave it (LeakSanitizer sees one left behind). Each case runs under a
// watchdog; ThreadSanitizer runs each in a process of its own (label
// "threaded").
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "UnitHarness.h"
#include "UnitInstance.h"
#include "aubase/AUListener.h"
#include "support/HeldBetweenBlocks.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::Watchdog;

class UnitCloses : public UnitThreads {};

void SleepBriefly()
{
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Where the procedure is reached on the rendering thread.
enum class Reached { kAsARenderCallEnds, kAsItsOwnSetEnds };

// The host of the lock-step cases. Its procedure takes its lock and then
// reads the value it was told of (a callback that calls back into the unit).
struct LockStepHost {
    AudioUnit unit = nullptr;
    std::mutex lock;
    std::thread::id renderer;
    // Once armed, the procedure's calls on the rendering thread are counted,
    // and the first says that the thread now waits for the lock.
    std::atomic<bool> armed{false}, waiting{false};
    std::atomic<int> told{0};
    std::atomic<OSStatus> readBack{1};

    static void Proc(void* refCon, void*, const AudioUnitParameter* parameter)
    {
        auto* host = static_cast<LockStepHost*>(refCon);
        const bool counted = host->armed.load() && std::this_thread::get_id() == host->renderer;
        if (counted) {
            host->told.fetch_add(1);
            host->waiting = true;
        }
        const std::lock_guard held(host->lock);
        AudioUnitParameterValue value = 0;
        const OSStatus status =
            AudioUnitGetParameter(host->unit, parameter->mParameterID, kAudioUnitScope_Global, 0, &value);
        if (counted)
            host->readBack = status;
    }
};

// The host holds its lock and closes the unit while the rendering thread's
// procedure waits for that lock. The change is a selection of another
// instrument, which tells the host of each of that instrument's values: once
// the instance is closed, the rest are told to no one. The view's hold keeps
// the unit past the close; without it the unit goes with the close, under
// the call that is out in the procedure.
TEST_F(UnitCloses, UnderTheLockTheProcedureTakesTheCloseReturnsAndTheCallLeavesTheUnitAlone)
{
    Watchdog watchdog("UnitCloses.UnderTheLockTheProcedureTakesTheCloseReturnsAndTheCallLeavesTheUnitAlone", 60);
    struct Case {
        const char* what;
        Reached reached;
        bool viewHolds;
    };
    const Case cases[] = {
        {"as a render call ends", Reached::kAsARenderCallEnds, false},
        {"as the thread's own set ends", Reached::kAsItsOwnSetEnds, false},
        {"as a render call ends, the view holding the unit", Reached::kAsARenderCallEnds, true},
        {"as the thread's own set ends, the view holding the unit", Reached::kAsItsOwnSetEnds, true},
    };
    for (const Case& c : cases) {
        Instance u;
        ASSERT_TRUE(u.Open()) << c.what;
        LockStepHost host;
        host.unit = u.unit;
        ASSERT_EQ(AudioUnitSetParameterChangeProc(u.unit, &LockStepHost::Proc, &host), noErr);
        if (c.viewHolds) {
            ASSERT_EQ(RetainComponentInstance(u.unit), noErr) << c.what;
        }
        const bool render = c.reached == Reached::kAsARenderCallEnds;
        std::atomic<int> step{0};
        const auto awaitStep = [&step](int n) {
            while (step.load() < n)
                SleepBriefly();
        };
        // Both threads render once, so each is a thread that renders.
        std::thread setter([&] {
            std::vector<float> l(kFrames), r(kFrames);
            double sampleTime = 1e9;
            EXPECT_EQ(RenderBlock(u.unit, l.data(), r.data(), kFrames, sampleTime), noErr);
            step = 1;
            if (!render)
                return;
            awaitStep(3);
            EXPECT_EQ(u.Set(kParamCurrentInstrument, 1.0f), noErr);
            step = 4;
        });
        awaitStep(1);
        std::atomic<OSStatus> callStatus{1};
        std::atomic<bool> callBack{false};
        std::thread renderer([&] {
            std::vector<float> l(kFrames), r(kFrames);
            double sampleTime = 0;
            EXPECT_EQ(RenderBlock(u.unit, l.data(), r.data(), kFrames, sampleTime), noErr);
            step = 2;
            awaitStep(5);
            callStatus = render ? RenderBlock(u.unit, l.data(), r.data(), kFrames, sampleTime)
                                : u.Set(kParamCurrentInstrument, 1.0f);
            callBack = true;
        });
        host.renderer = renderer.get_id();
        awaitStep(2);
        if (render) {
            // The other thread's selection waits in the queue: the next
            // block makes it, and the renderer tells of it as its call ends.
            test_support::HeldBetweenBlocks hold(*u.engine);
            step = 3;
            awaitStep(4);
        }
        setter.join();
        {
            const std::lock_guard held(host.lock);
            host.armed = true;
            step = 5;
            while (!host.waiting.load())
                SleepBriefly();
            EXPECT_EQ(CloseComponent(u.unit), noErr) << c.what;
            EXPECT_FALSE(callBack.load()) << c.what << ": the close waited for the call in the procedure";
        }
        renderer.join();
        // The call's own work was done before it called out; its read back
        // into the closed instance was refused; nothing was told after it.
        EXPECT_EQ(callStatus.load(), noErr) << c.what;
        EXPECT_EQ(host.readBack.load(), paramErr) << c.what;
        EXPECT_EQ(host.told.load(), 1) << c.what;
        if (c.viewHolds) {
            EXPECT_FALSE(IsComponentInstanceOpen(u.unit)) << c.what;
            float value = 0.0f;
            EXPECT_EQ(AudioUnitGetParameter(u.unit, 0, kAudioUnitScope_Global, 0, &value), paramErr) << c.what;
            EXPECT_EQ(ReleaseComponentInstance(u.unit), noErr) << c.what;
        }
        u.unit = nullptr;
    }
}

// The host of the rounds in free timing: on the rendering thread its
// procedure takes its lock, on every thread it reads the value it was told
// of. A thread's window is open from its look at `removed` until its call is
// surely inside the instance (the procedure runs in it) or back.
struct FreeHost {
    AudioUnit unit = nullptr;
    std::mutex lock;
    std::atomic<bool> removed{false};
    std::atomic<int> wrongStatuses{0};
    // The renderer's procedures waiting for the lock.
    std::atomic<int> rendererWaits{0};

    // The calling thread's window, and whether it is the renderer.
    static inline thread_local std::atomic<bool>* tWindow = nullptr;
    static inline thread_local bool tRenderer = false;

    static void Proc(void* refCon, void*, const AudioUnitParameter* parameter)
    {
        auto* host = static_cast<FreeHost*>(refCon);
        if (tWindow)
            *tWindow = false;
        std::unique_lock<std::mutex> held(host->lock, std::defer_lock);
        if (tRenderer) {
            host->rendererWaits.fetch_add(1);
            held.lock();
            host->rendererWaits.fetch_sub(1);
        }
        AudioUnitParameterValue value = 0;
        host->Count(AudioUnitGetParameter(host->unit, parameter->mParameterID, kAudioUnitScope_Global, 0, &value));
    }
    // True when the thread may make its next call.
    bool Enter(std::atomic<bool>& window)
    {
        window = true;
        if (!removed.load()) {
            tWindow = &window;
            return true;
        }
        window = false;
        return false;
    }
    void Leave(std::atomic<bool>& window)
    {
        window = false;
        tWindow = nullptr;
    }
    // A call answers noErr, or paramErr once the instance is closed.
    OSStatus Count(OSStatus status)
    {
        if (status != noErr && status != paramErr)
            wrongStatuses.fetch_add(1);
        return status;
    }
};

// Threads call the instance freely while the host closes it under its lock:
// the renderer renders and sets between its blocks (its procedure takes the
// lock), another thread that rendered once sets values and selects
// instruments (queued while a block is in flight, and told by the renderer as
// its call ends). The host closes at a random moment as soon as it has the
// lock, or once the renderer's procedure waits for it. Without the view's
// hold, the host's threads make no call once the close may have freed the
// record (each looks at the host's flag, and the host waits for calls that
// looked before it was set to be inside or back); with it, their calls race
// the close and are refused after it. The renderer also renders a second
// instance, whose blocks match a third's rendered alone.
TEST_F(UnitCloses, InFreeTimingUnderTheLockTheProcedureTakes)
{
    Watchdog watchdog("UnitCloses.InFreeTimingUnderTheLockTheProcedureTakes", 120);
    std::mt19937 random(80);
    constexpr int kRounds = 16;
    for (int round = 0; round < kRounds; ++round) {
        const bool viewHolds = round % 2 == 1;
        const bool onceTheRendererWaits = round % 4 >= 2;
        Instance a, b, alone;
        ASSERT_TRUE(a.Open() && b.Open() && alone.Open());
        b.Midi(0x90, 60, 100);
        alone.Midi(0x90, 60, 100);
        FreeHost host;
        host.unit = a.unit;
        ASSERT_EQ(AudioUnitSetParameterChangeProc(a.unit, &FreeHost::Proc, &host), noErr);
        if (viewHolds) {
            ASSERT_EQ(RetainComponentInstance(a.unit), noErr);
        }
        std::atomic<bool> rendererWindow{false}, setterWindow{false}, setterRendered{false};
        std::atomic<int> differing{0};
        std::thread setter([&] {
            std::vector<float> l(kFrames), r(kFrames);
            double sampleTime = 1e9;
            host.Count(RenderBlock(a.unit, l.data(), r.data(), kFrames, sampleTime));
            setterRendered = true;
            for (unsigned i = 0; host.Enter(setterWindow); ++i) {
                const OSStatus status = i % 4 == 0 ? a.Set(kParamCurrentInstrument, float(i / 4 % 4))
                                                   : a.Set(kParamDelaySync, float(i % 2));
                host.Leave(setterWindow);
                if (host.Count(status) != noErr)
                    break;
                // As an automation thread paces itself: the renderer's own
                // sets are mostly made at once, and told as they end.
                std::this_thread::sleep_for(std::chrono::microseconds(20 + i % 7 * 10));
            }
        });
        while (!setterRendered.load())
            SleepBriefly();
        std::thread renderer([&] {
            FreeHost::tRenderer = true;
            std::vector<float> l(kFrames), r(kFrames);
            for (unsigned i = 0; host.Enter(rendererWindow); ++i) {
                const OSStatus rendered = RenderBlock(a.unit, l.data(), r.data(), kFrames, a.sampleTime);
                host.Leave(rendererWindow);
                b.Render();
                alone.Render();
                if (b.left != alone.left || b.right != alone.right)
                    differing.fetch_add(1);
                if (host.Count(rendered) != noErr || !host.Enter(rendererWindow))
                    break;
                const OSStatus set = a.Set(kParamDelaySync, float(i % 2));
                host.Leave(rendererWindow);
                if (host.Count(set) != noErr)
                    break;
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 6000));
        {
            const std::lock_guard held(host.lock);
            // (Taken, most often, just as the renderer's procedure let go.)
            const auto lockTaken = std::chrono::steady_clock::now();
            const auto closeAt = lockTaken + std::chrono::microseconds(random() % 400);
            while (onceTheRendererWaits ? host.rendererWaits.load() == 0 : std::chrono::steady_clock::now() < closeAt)
                SleepBriefly();
            host.removed = true;
            if (!viewHolds)
                while (rendererWindow.load() || setterWindow.load())
                    SleepBriefly();
            EXPECT_EQ(CloseComponent(a.unit), noErr) << "round " << round;
        }
        renderer.join();
        setter.join();
        if (viewHolds) {
            EXPECT_FALSE(IsComponentInstanceOpen(a.unit));
            EXPECT_EQ(ReleaseComponentInstance(a.unit), noErr);
        }
        a.unit = nullptr;
        EXPECT_EQ(host.wrongStatuses.load(), 0) << "round " << round;
        EXPECT_EQ(differing.load(), 0) << "round " << round;
    }
}

// A host's parameter listener on a thread of its own: what waits for the
// host's lock there is its procedure, told of the changes the listener's read
// of a value made (another thread's selection, queued while a block was in
// flight), or the listener's own callback.
enum class Waits { kTheProcedure, kTheListenersCallback };

struct ListeningHost {
    std::mutex lock;
    std::atomic<std::thread::id> listenerThread;
    // The procedure's calls on the listener's thread, the listener's
    // callback's, and the calls back from waiting for the lock.
    std::atomic<int> told{0}, called{0}, back{0};

    void Await()
    {
        const std::lock_guard held(lock);
        back.fetch_add(1);
    }
    static void Proc(void* refCon, void*, const AudioUnitParameter*)
    {
        auto* host = static_cast<ListeningHost*>(refCon);
        if (std::this_thread::get_id() != host->listenerThread.load())
            return;
        host->told.fetch_add(1);
        host->Await();
    }
    static void Callback(void* refCon, void*, const AudioUnitParameter*, AudioUnitParameterValue)
    {
        auto* host = static_cast<ListeningHost*>(refCon);
        host->called.fetch_add(1);
        host->Await();
    }
};

// The host holds its lock and closes the unit while the listener's thread
// waits for that lock: the close returns. The listener's read of the unit is
// a call of it like any other, so what the unit tells as the read ends finds
// no lock of the listeners' held, and once the unit is closed the listener
// hears no more of it.
TEST_F(UnitCloses, UnderTheLockTheListenersThreadWaitsForTheCloseReturns)
{
    Watchdog watchdog("UnitCloses.UnderTheLockTheListenersThreadWaitsForTheCloseReturns", 30);
    struct Case {
        const char* what;
        Waits waits;
    };
    const Case cases[] = {
        {"the procedure, told of what the listener's read made", Waits::kTheProcedure},
        {"the listener's callback", Waits::kTheListenersCallback},
    };
    for (const Case& c : cases) {
        Instance u;
        ASSERT_TRUE(u.Open()) << c.what;
        ListeningHost host;
        const AudioUnitParameter filter{u.unit, kParamFilterFreq, kAudioUnitScope_Global, 0};
        const bool procedureWaits = c.waits == Waits::kTheProcedure;
        std::atomic<bool> listening{false}, stop{false};
        std::thread listener([&] {
            host.listenerThread = std::this_thread::get_id();
            AUParameterListenerProc callback = &ListeningHost::Callback;
            if (procedureWaits)
                callback = [](void* refCon, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
                    static_cast<ListeningHost*>(refCon)->called.fetch_add(1);
                };
            AUParameterListenerRef ref = nullptr;
            EXPECT_EQ(AUListenerCreate(callback, &host, nullptr, nullptr, 0.001f, &ref), noErr);
            EXPECT_EQ(AUListenerAddParameter(ref, nullptr, &filter), noErr);
            listening = true;
            while (!stop.load())
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.005, false);
            EXPECT_EQ(AUListenerDispose(ref), noErr);
        });
        while (!listening.load())
            SleepBriefly();
        ASSERT_EQ(AudioUnitSetParameterChangeProc(u.unit, &ListeningHost::Proc, &host), noErr);
        if (procedureWaits) {
            // A thread that rendered selects another instrument while a block
            // is held in flight: queued, it waits for whoever takes the
            // render state next, which is the listener's read.
            std::thread setter([&] {
                std::vector<float> l(kFrames), r(kFrames);
                double sampleTime = 0;
                EXPECT_EQ(RenderBlock(u.unit, l.data(), r.data(), kFrames, sampleTime), noErr);
                test_support::HeldBetweenBlocks hold(*u.engine);
                EXPECT_EQ(u.Set(kParamCurrentInstrument, 1.0f), noErr);
            });
            setter.join();
        }
        {
            const std::lock_guard held(host.lock);
            EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &filter), noErr);
            std::atomic<int>& waiting = procedureWaits ? host.told : host.called;
            while (waiting.load() == 0)
                SleepBriefly();
            EXPECT_EQ(CloseComponent(u.unit), noErr) << c.what;
            EXPECT_EQ(host.back.load(), 0) << c.what << ": the close waited for the listener's thread";
        }
        u.unit = nullptr;
        // A few more rounds of the listener's.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        listener.join();
        // Nothing was told after the call in the procedure, and the
        // listener heard nothing of the closed unit after its callback.
        EXPECT_EQ(host.told.load(), procedureWaits ? 1 : 0) << c.what;
        EXPECT_EQ(host.called.load(), procedureWaits ? 0 : 1) << c.what;
        EXPECT_EQ(host.back.load(), 1) << c.what;
    }
}

}  // namespace
}  // namespace unit_test
