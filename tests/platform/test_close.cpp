// Closing an instance while calls are inside it: the close returns only
// once no call is at the unit's own work, whoever else holds a reference,
// and waits for none that is out in a host callback (CallOutToHost), whose
// procedure may wait for a lock the closing thread holds; one close ends the
// instance, a second is refused; a close from inside the instance's own
// render call (the host's parameter-change procedure, on the rendering
// thread) is refused instead of waiting for itself, and one from inside
// another of its calls instead of freeing the unit under it. Calls are held
// inside the unit at a gate, so each case is the same every run.
// Each case runs under a watchdog, in a process of its own under
// ThreadSanitizer (label "threaded").
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ProbeDevice.h"
#include "support/Watchdog.h"

namespace probe {
namespace {

using test_support::Watchdog;

constexpr UInt32 kFrames = 64;

// Where a call waits inside the unit until the test lets it go on.
class Gate {
public:
    // Called by the held call.
    void Hold()
    {
        std::unique_lock lock(mutex_);
        inside_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void AwaitInside()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The held call marks that its work past the gate is done.
    void Passed() { passed_ = true; }
    bool HasPassed() const { return passed_.load(); }

private:
    std::atomic<bool> passed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool open_ = false;
};

// A device whose render call, or parameter read, can be held inside the
// unit, and which tells the host of a change as its render call ends (on
// the rendering thread, as the unit does).
class HoldingDevice : public ProbeDevice {
public:
    using ProbeDevice::ProbeDevice;

    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time, UInt32 frames) override
    {
        Gate* gate = renderGate.exchange(nullptr);
        if (gate)
            gate->Hold();
        const OSStatus status = ProbeDevice::Render(flags, time, frames);
        if (gate)
            gate->Passed();
        return status;
    }
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& value) override
    {
        Gate* gate = readGate.exchange(nullptr);
        if (gate)
            gate->Hold();
        const OSStatus status = ProbeDevice::GetParameter(id, scope, element, value);
        if (gate)
            gate->Passed();
        return status;
    }
    void RenderCallEnded() override
    {
        if (noticeAsRenderEnds.load())
            Notice();
    }
    // Tells the host of the change within the set and then goes on inside
    // the instance; or, calling out, as the set's last step, back only
    // while the instance is open.
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset) override
    {
        const OSStatus status = ProbeDevice::SetParameter(id, scope, element, value, bufferOffset);
        if (status == noErr && noticeInSet.load())
            Notice();
        if (status == noErr && callOutAsSetEnds.load()) {
            const AudioUnitParameter changed{GetComponentInstance(), id, kAudioUnitScope_Global, 0};
            if (!CallOutToHost(changed.mAudioUnit, [&] { AUParameterListenerNotify(nullptr, nullptr, &changed); }))
                return status;  // the device may be gone
            ++noticesTold;
        }
        return status;
    }
    void Notice()
    {
        const AudioUnitParameter changed{GetComponentInstance(), 0, kAudioUnitScope_Global, 0};
        AUParameterListenerNotify(nullptr, nullptr, &changed);
        ++noticesTold;
    }

    // Each holds the next call of its kind once.
    std::atomic<Gate*> renderGate{nullptr};
    std::atomic<Gate*> readGate{nullptr};
    std::atomic<bool> noticeAsRenderEnds{false};
    std::atomic<bool> noticeInSet{false};
    std::atomic<bool> callOutAsSetEnds{false};
    int noticesTold = 0;
};

// Host buffers of its own, on the heap, so that a write into them after
// the host freed them is seen (AddressSanitizer).
struct HostBuffers {
    std::unique_ptr<float[]> left = std::make_unique<float[]>(kFrames);
    std::unique_ptr<float[]> right = std::make_unique<float[]>(kFrames);
};

OSStatus RenderInto(AudioUnit unit, float* left, float* right)
{
    AudioBufferList list{};
    list.mNumberBuffers = 2;
    list.mBuffers[0] = {1, kFrames * 4, left};
    list.mBuffers[1] = {1, kFrames * 4, right};
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp t{0, 0, kAudioTimeStampSampleTimeValid, 0};
    return AudioUnitRender(unit, &flags, &t, 0, kFrames, &list);
}

class CloseThreaded : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit = OpenHolding();
        ASSERT_NE(unit, nullptr);
        device = Device(unit);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    }
    void TearDown() override
    {
        if (unit) {
            EXPECT_EQ(CloseComponent(unit), noErr);
        }
        EXPECT_EQ(ProbeDevice::liveCount, 0);
    }
    // Another instance of a HoldingDevice, or null.
    static AudioUnit OpenHolding()
    {
        gMakeUnit = [](ComponentInstance ci) -> MusicDeviceBase* { return new HoldingDevice(ci); };
        AudioUnit opened = nullptr;
        OpenComponentInstance(ProbeEntry, &opened);
        gMakeUnit = nullptr;
        return opened;
    }
    static HoldingDevice* Device(AudioUnit of)
    {
        return static_cast<HoldingDevice*>(static_cast<MusicDeviceBase*>(GetComponentInstanceStorage(of)));
    }
    // Calls at the unit's own work now (readable while a reference keeps
    // the record).
    UInt32 InFlight() const { return unit->calls.load() & kCallsWorking; }

    AudioUnit unit = nullptr;
    HoldingDevice* device = nullptr;
};

// The editor's view holds a reference to the unit while the host closes it
// with a render call inside: the close returns once the call is back, and
// the host frees the buffers it gave that call at once. A later render call
// is refused; the object and record go with the last reference.
TEST_F(CloseThreaded, WithAReferenceHeldTheCloseWaitsForTheRenderInFlight)
{
    Watchdog watchdog("CloseThreaded.WithAReferenceHeldTheCloseWaitsForTheRenderInFlight", 30);
    ASSERT_EQ(RetainComponentInstance(unit), noErr);
    auto buffers = std::make_unique<HostBuffers>();
    Gate gate;
    device->renderGate = &gate;
    std::atomic<OSStatus> rendered{1};
    std::thread renderer([&] { rendered = RenderInto(unit, buffers->left.get(), buffers->right.get()); });
    gate.AwaitInside();

    std::atomic<bool> closed{false};
    std::atomic<OSStatus> closeStatus{1};
    std::atomic<UInt32> inFlightAtReturn{99};
    std::thread host([&] {
        closeStatus = CloseComponent(unit);
        inFlightAtReturn = InFlight();
        closed = true;
        buffers.reset();  // the host's buffers go once its close is back
    });
    // The close waits while the render call is held (a close that came back
    // now would be back long before this).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(closed.load()) << "the close returned with a render call inside the unit";
    gate.Open();
    renderer.join();
    host.join();
    EXPECT_EQ(rendered.load(), noErr);
    EXPECT_EQ(closeStatus.load(), noErr);
    EXPECT_EQ(inFlightAtReturn.load(), 0u);

    // Closed: a render call is refused and reaches no unit; the holder keeps
    // the object until it lets go.
    float left[kFrames], right[kFrames];
    const int renders = device->renderCalls;
    EXPECT_EQ(RenderInto(unit, left, right), paramErr);
    EXPECT_EQ(device->renderCalls, renders);
    EXPECT_EQ(InFlight(), 0u);
    EXPECT_FALSE(IsComponentInstanceOpen(unit));
    EXPECT_EQ(ProbeDevice::liveCount, 1);
    EXPECT_EQ(ReleaseComponentInstance(unit), noErr);
    EXPECT_EQ(ProbeDevice::liveCount, 0);
    unit = nullptr;
}

// A call of any kind held inside the unit holds up the host's close until
// it is back, also when no reference keeps the unit (the close then ends it
// once the call is out). A later call is refused and reaches no unit.
TEST_F(CloseThreaded, TheCloseWaitsForACallOfAnyKindAtTheUnitsWork)
{
    Watchdog watchdog("CloseThreaded.TheCloseWaitsForACallOfAnyKindAtTheUnitsWork", 30);
    enum class Held { kRender, kRead };
    struct Case {
        const char* what;
        Held held;
        bool referenceHeld;
    };
    const Case cases[] = {
        {"render call", Held::kRender, false},
        {"parameter read", Held::kRead, false},
        {"parameter read, a reference held", Held::kRead, true},
    };
    for (const Case& c : cases) {
        AudioUnit closes = OpenHolding();
        ASSERT_NE(closes, nullptr) << c.what;
        ASSERT_EQ(AudioUnitInitialize(closes), noErr) << c.what;
        HoldingDevice* held = Device(closes);
        if (c.referenceHeld) {
            ASSERT_EQ(RetainComponentInstance(closes), noErr) << c.what;
        }
        auto buffers = std::make_unique<HostBuffers>();
        Gate gate;
        std::atomic<OSStatus> callStatus{1};
        std::thread caller;
        if (c.held == Held::kRender) {
            held->renderGate = &gate;
            caller = std::thread([&] { callStatus = RenderInto(closes, buffers->left.get(), buffers->right.get()); });
        } else {
            held->readGate = &gate;
            caller = std::thread([&] {
                AudioUnitParameterValue value = 0;
                callStatus = AudioUnitGetParameter(closes, 0, kAudioUnitScope_Global, 0, &value);
            });
        }
        gate.AwaitInside();
        std::atomic<bool> closed{false};
        std::atomic<bool> passedAtClose{false};
        std::atomic<OSStatus> closeStatus{1};
        std::thread host([&] {
            closeStatus = CloseComponent(closes);
            passedAtClose = gate.HasPassed();
            closed = true;
            buffers.reset();  // what the host gave the call goes once its close is back
        });
        // The close waits while the call is held (a close that came back
        // now would be back long before this).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(closed.load()) << c.what << ": the close returned with a call inside the unit";
        gate.Open();
        caller.join();
        host.join();
        EXPECT_EQ(callStatus.load(), noErr) << c.what;
        EXPECT_EQ(closeStatus.load(), noErr) << c.what;
        EXPECT_TRUE(passedAtClose.load()) << c.what;
        if (c.referenceHeld) {
            EXPECT_EQ(ProbeDevice::liveCount, 2) << c.what;
            AudioUnitParameterValue value = 0;
            EXPECT_EQ(AudioUnitGetParameter(closes, 0, kAudioUnitScope_Global, 0, &value), paramErr) << c.what;
            EXPECT_EQ(ReleaseComponentInstance(closes), noErr) << c.what;
        }
        EXPECT_EQ(ProbeDevice::liveCount, 1) << c.what;
    }
}

// What the host's procedure does: it takes the host's lock, which the host
// holds around its close, then reads the parameter back from the instance.
struct LockingHost {
    AudioUnit unit = nullptr;
    std::mutex lock;
    std::atomic<bool> waiting{false};
    std::atomic<int> calls{0};
    std::atomic<OSStatus> readBack{1};
    static void Proc(void* refCon, void*, const AudioUnitParameter* parameter)
    {
        auto* host = static_cast<LockingHost*>(refCon);
        host->calls.fetch_add(1);
        host->waiting = true;
        const std::lock_guard held(host->lock);
        AudioUnitParameterValue value = 0;
        host->readBack = AudioUnitGetParameter(host->unit, parameter->mParameterID, kAudioUnitScope_Global, 0, &value);
    }
};

// A set that calls out as it ends, its procedure waiting for the lock the
// host holds around its close: the close returns while the call is out, and
// ends the unit then unless a reference keeps it. The call, back, finds the
// instance closed and touches nothing of the device (it counts no notice);
// its procedure's read is refused; the record goes with the call.
TEST_F(CloseThreaded, ACallOutInAHostCallbackHoldsUpNoClose)
{
    Watchdog watchdog("CloseThreaded.ACallOutInAHostCallbackHoldsUpNoClose", 30);
    for (const bool referenceHeld : {false, true}) {
        const char* what = referenceHeld ? "a reference held" : "no reference";
        AudioUnit closes = OpenHolding();
        ASSERT_NE(closes, nullptr) << what;
        HoldingDevice* held = Device(closes);
        held->callOutAsSetEnds = true;
        LockingHost host;
        host.unit = closes;
        ASSERT_EQ(AudioUnitSetParameterChangeProc(closes, &LockingHost::Proc, &host), noErr) << what;
        if (referenceHeld) {
            ASSERT_EQ(RetainComponentInstance(closes), noErr) << what;
        }
        std::atomic<OSStatus> setStatus{1};
        std::atomic<bool> setBack{false};
        std::thread setter;
        {
            const std::lock_guard hostLock(host.lock);
            setter = std::thread([&] {
                setStatus = AudioUnitSetParameter(closes, 0, kAudioUnitScope_Global, 0, 0.5f, 0);
                setBack = true;
            });
            while (!host.waiting.load())
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            EXPECT_EQ(CloseComponent(closes), noErr) << what;
            EXPECT_FALSE(setBack.load()) << what;
            EXPECT_EQ(ProbeDevice::liveCount, referenceHeld ? 2 : 1) << what;
            if (referenceHeld) {
                EXPECT_EQ(held->noticesTold, 0) << what;
            }
        }
        setter.join();
        EXPECT_EQ(setStatus.load(), noErr) << what;
        EXPECT_EQ(host.calls.load(), 1) << what;
        EXPECT_EQ(host.readBack.load(), paramErr) << what;
        if (referenceHeld) {
            EXPECT_EQ(held->noticesTold, 0) << what;
            EXPECT_EQ(ReleaseComponentInstance(closes), noErr) << what;
        }
        EXPECT_EQ(ProbeDevice::liveCount, 1) << what;
    }
}

// Two host threads close the instance at once, both past the open check
// before either has closed it: the first is held where a close drops the
// unit's listener registrations (a delivery round holds the listeners' lock
// while it reads the unit), and the second comes meanwhile. The instance
// ends once, and the second close is refused.
TEST_F(CloseThreaded, TwoClosesAtOnceEndTheInstanceOnce)
{
    Watchdog watchdog("CloseThreaded.TwoClosesAtOnceEndTheInstanceOnce", 30);
    Gate read;
    std::atomic<bool> stop{false};
    std::thread listenerThread([&] {
        AUParameterListenerRef listener = nullptr;
        ASSERT_EQ(AUListenerCreate([](void*, void*, const AudioUnitParameter*, AudioUnitParameterValue) {}, nullptr,
                                   nullptr, kCFRunLoopDefaultMode, 0.001f, &listener),
                  noErr);
        const AudioUnitParameter p{unit, 0, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &p), noErr);
        device->readGate = &read;
        ASSERT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
        while (!stop.load())
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
        AUListenerDispose(listener);
    });
    read.AwaitInside();

    std::atomic<OSStatus> first{1}, second{1};
    std::thread a([&] { first = CloseComponent(unit); });
    std::thread b([&] { second = CloseComponent(unit); });
    // Both reach the close before the delivery lets go of the unit.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    read.Open();
    a.join();
    b.join();
    stop = true;
    listenerThread.join();
    const OSStatus statuses[] = {first.load(), second.load()};
    EXPECT_EQ(std::count(std::begin(statuses), std::end(statuses), noErr), 1);
    EXPECT_EQ(std::count(std::begin(statuses), std::end(statuses), paramErr), 1);
    EXPECT_EQ(ProbeDevice::liveCount, 0);
    unit = nullptr;
}

// What the host's parameter-change procedure closes, from inside a render
// call of the instance, on the rendering thread.
struct ClosingHost {
    AudioUnit closes = nullptr;
    std::atomic<OSStatus> status{1};
    std::atomic<int> calls{0};
    static void Proc(void* refCon, void*, const AudioUnitParameter*)
    {
        auto* host = static_cast<ClosingHost*>(refCon);
        if (host->calls.fetch_add(1) == 0)
            host->status = CloseComponent(host->closes);
    }
};

// A close of the instance from the host's procedure, called inside one of
// the instance's own calls on the closing thread, is refused: from inside a
// render call it would wait for that call, and from inside a parameter set
// it would free the unit under the set, which goes on after telling. The
// instance goes on as it was. A close of another instance from there goes
// through.
TEST_F(CloseThreaded, ACloseFromTheProcInsideACallOfTheInstanceIsRefused)
{
    Watchdog watchdog("CloseThreaded.ACloseFromTheProcInsideACallOfTheInstanceIsRefused", 30);
    enum class Inside { kRender, kSet };
    struct Case {
        const char* what;
        Inside inside;
        bool itsOwn;
        OSStatus expected;
    };
    const Case cases[] = {
        {"render call, its own instance", Inside::kRender, true, kAudioUnitErr_CannotDoInCurrentContext},
        {"render call, another instance", Inside::kRender, false, noErr},
        {"parameter set, its own instance", Inside::kSet, true, kAudioUnitErr_CannotDoInCurrentContext},
        {"parameter set, another instance", Inside::kSet, false, noErr},
    };
    for (const Case& c : cases) {
        AudioUnit closes = unit;
        if (!c.itsOwn) {
            ASSERT_EQ(OpenComponentInstance(ProbeEntry, &closes), noErr) << c.what;
        }
        ClosingHost host;
        host.closes = closes;
        ASSERT_EQ(AudioUnitSetParameterChangeProc(unit, &ClosingHost::Proc, &host), noErr);
        device->noticesTold = 0;
        HostBuffers buffers;
        if (c.inside == Inside::kRender) {
            device->noticeAsRenderEnds = true;
            // On the host's rendering thread.
            std::thread renderer(
                [&] { EXPECT_EQ(RenderInto(unit, buffers.left.get(), buffers.right.get()), noErr); });
            renderer.join();
            device->noticeAsRenderEnds = false;
            EXPECT_EQ(InFlight(), 0u) << c.what;
        } else {
            device->noticeInSet = true;
            EXPECT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 0.5f, 0), noErr) << c.what;
            device->noticeInSet = false;
            // The set went on inside the instance after telling.
            AudioUnitParameterValue value = 0;
            EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, &value), noErr) << c.what;
            EXPECT_EQ(value, 0.5f) << c.what;
        }
        EXPECT_EQ(host.calls.load(), 1) << c.what;
        EXPECT_EQ(host.status.load(), c.expected) << c.what;
        EXPECT_EQ(device->noticesTold, 1) << c.what;
        // The instance goes on as it was.
        EXPECT_TRUE(IsComponentInstanceOpen(unit)) << c.what;
        EXPECT_EQ(RenderInto(unit, buffers.left.get(), buffers.right.get()), noErr) << c.what;
        EXPECT_EQ(AudioUnitSetParameterChangeProc(unit, nullptr, nullptr), noErr);
    }
    EXPECT_EQ(ProbeDevice::liveCount, 1);
}

}  // namespace
}  // namespace probe
