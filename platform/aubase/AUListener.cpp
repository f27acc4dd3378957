#include "aubase/AUListener.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "aubase/AudioUnitAPI.h"

namespace {

struct Registration {
    uint64_t serial;
    AUParameterListenerRef listener;
    void* object;
    AudioUnitParameter parameter;
    // 0: nothing to deliver; otherwise the order of the first notice since
    // the last delivery. Written by notifiers on any thread.
    std::atomic<uint64_t> pending{0};
    // Its unit was closed (AUListenerForgetUnit, under gMutex): unknown to
    // every call and delivery from then on, and taken out by the next change.
    // Notices of a later unit at the same address may still mark it.
    bool forgotten = false;
};

auto Key(const AudioUnitParameter& p)
{
    return std::make_tuple(reinterpret_cast<uintptr_t>(p.mAudioUnit), p.mParameterID, p.mScope, p.mElement);
}

bool SameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b)
{
    return Key(a) == Key(b);
}

// What notifiers search: every registration, sorted by parameter. Never
// changed once published; a new one replaces it.
struct Snapshot {
    std::vector<Registration*> byParameter;
};

}  // namespace

struct AUParameterListenerObject {
    uint64_t serial;
    AUParameterListenerProc proc;
    void* refCon;
    CFRunLoopRef runLoop;  // retained
    CFTimeInterval interval;
    CFRunLoopTimerRef timer;
    std::vector<Registration*> registrations;
    // Disposed of, but still in the registry: a dispose that found no memory
    // for the change leaves the listener there, unknown to every call and
    // delivery, until the next change takes it out.
    bool disposed = false;
};

namespace {

// Notifiers read the published snapshot without a lock. Writers (under
// gMutex) publish a new one and keep what they replaced, and the
// registrations they removed, until no notifier is inside: one that enters
// after a writer saw the count at 0 can only find the newer snapshot.
std::atomic<Snapshot*> gSnapshot{nullptr};
std::atomic<int> gReaders{0};
std::atomic<uint64_t> gOrder{0};

std::mutex gMutex;
struct Registry {
    std::vector<AUParameterListenerRef> listeners;
    std::vector<Snapshot*> retiredSnapshots;
    std::vector<Registration*> retiredRegistrations;
    uint64_t serial = 0;
};
// Made in place as the library loads, which takes no memory (a registry
// starts empty) and so cannot fail, and never destroyed: notices may still
// be sent while the process exits.
alignas(Registry) unsigned char gRegistryPlace[sizeof(Registry)];
Registry* const gRegistry = new (gRegistryPlace) Registry;

AUParameterListenerRef FindListener(AUParameterListenerRef listener)
{
    auto& all = gRegistry->listeners;
    return std::find(all.begin(), all.end(), listener) != all.end() && !listener->disposed ? listener : nullptr;
}

AUParameterListenerRef FindListener(uint64_t serial)
{
    for (AUParameterListenerRef l : gRegistry->listeners)
        if (l->serial == serial && !l->disposed)
            return l;
    return nullptr;
}

void FreeRetiredIfQuiet()
{
    if (gReaders.load() != 0)
        return;
    for (Snapshot* s : gRegistry->retiredSnapshots)
        delete s;
    gRegistry->retiredSnapshots.clear();
    for (Registration* r : gRegistry->retiredRegistrations)
        delete r;
    gRegistry->retiredRegistrations.clear();
}

// The registrations as a change will leave them. Edited freely (it may
// allocate and throw), then applied by Apply, which does not. Every change
// takes out the listeners disposed of before it, with their registrations,
// and the registrations of closed units.
struct State {
    std::vector<AUParameterListenerRef> listeners;
    std::vector<std::vector<Registration*>> registrations;  // per listener
    std::vector<Registration*> dropped;
    std::vector<AUParameterListenerRef> disposed;

    State()
    {
        for (AUParameterListenerRef l : gRegistry->listeners) {
            if (l->disposed) {
                disposed.push_back(l);
                dropped.insert(dropped.end(), l->registrations.begin(), l->registrations.end());
            } else {
                listeners.push_back(l);
                auto& kept = registrations.emplace_back();
                for (Registration* r : l->registrations)
                    (r->forgotten ? dropped : kept).push_back(r);
            }
        }
    }

    // Moves the registrations of every listener that `drop` picks to `dropped`.
    template <class Pred>
    bool Drop(Pred drop)
    {
        const size_t before = dropped.size();
        for (auto& regs : registrations) {
            auto firstDropped = std::stable_partition(regs.begin(), regs.end(), [&](Registration* r) { return !drop(r); });
            dropped.insert(dropped.end(), firstDropped, regs.end());
            regs.erase(firstDropped, regs.end());
        }
        return dropped.size() != before;
    }
};

// Makes the change and publishes it to notifiers; the caller holds gMutex.
void Apply(State& state)
{
    auto next = std::make_unique<Snapshot>();
    for (const auto& regs : state.registrations)
        next->byParameter.insert(next->byParameter.end(), regs.begin(), regs.end());
    std::sort(next->byParameter.begin(), next->byParameter.end(),
              [](const Registration* a, const Registration* b) { return Key(a->parameter) < Key(b->parameter); });
    auto& retiredSnapshots = gRegistry->retiredSnapshots;
    auto& retiredRegistrations = gRegistry->retiredRegistrations;
    retiredSnapshots.reserve(retiredSnapshots.size() + 1);
    retiredRegistrations.reserve(retiredRegistrations.size() + state.dropped.size());

    // Nothing below allocates or throws.
    gRegistry->listeners.swap(state.listeners);
    for (size_t i = 0; i < gRegistry->listeners.size(); ++i)
        gRegistry->listeners[i]->registrations.swap(state.registrations[i]);
    if (Snapshot* previous = gSnapshot.exchange(next.release()))
        retiredSnapshots.push_back(previous);
    retiredRegistrations.insert(retiredRegistrations.end(), state.dropped.begin(), state.dropped.end());
    for (AUParameterListenerRef l : state.disposed)
        delete l;
    FreeRetiredIfQuiet();
}

// Index of a listener in a State; the caller found it registered.
size_t IndexOf(const State& state, AUParameterListenerRef l)
{
    return size_t(std::find(state.listeners.begin(), state.listeners.end(), l) - state.listeners.begin());
}

// A registration of the listener's, by its serial (null when it was removed
// or its unit closed).
Registration* FindRegistration(AUParameterListenerRef l, uint64_t serial)
{
    for (Registration* r : l->registrations)
        if (r->serial == serial && !r->forgotten)
            return r;
    return nullptr;
}

// The unit's present value of the parameter, asked through its entry point
// as AudioUnitGetParameter would, within a call the caller counted
// (ComponentCallEnters), which this ends; 0 when the unit answers an error.
AudioUnitParameterValue ReadValue(const AudioUnitParameter& p)
{
    struct Leaves {
        AudioUnit unit;
        ~Leaves() { ComponentCallLeaves(unit); }
    } leaves{p.mAudioUnit};
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameterArgs args{p.mParameterID, p.mScope, p.mElement, &value};
    ComponentParameters params{kAudioUnitGetParameterSelect, kComponentCallCounted, sizeof args, p.mAudioUnit,
                               &args};
    if (p.mAudioUnit->entry(&params, p.mAudioUnit->storage) != noErr)
        return 0;
    return value;
}

// One delivery round of a listener, on its run loop.
void Deliver(CFRunLoopTimerRef, void* info)
{
    const auto serial = reinterpret_cast<uintptr_t>(info);
    std::vector<std::pair<uint64_t, uint64_t>> due;  // (order, registration serial)
    {
        std::lock_guard lock(gMutex);
        AUParameterListenerRef l = FindListener(serial);
        if (!l)
            return;
        FreeRetiredIfQuiet();
        for (Registration* r : l->registrations)
            if (const uint64_t order = r->forgotten ? 0 : r->pending.load())
                due.emplace_back(order, r->serial);
    }
    std::sort(due.begin(), due.end());
    for (const auto& entry : due) {
        const uint64_t regSerial = entry.second;
        AudioUnitParameter parameter;
        bool counted;
        {
            // Looked up again each time: a proc may have removed registrations
            // or disposed of the listener.
            std::lock_guard lock(gMutex);
            AUParameterListenerRef l = FindListener(serial);
            if (!l)
                return;
            Registration* r = FindRegistration(l, regSerial);
            if (!r || r->pending.exchange(0) == 0)
                continue;
            parameter = r->parameter;
            // The unit is there while its registration is: its close forgets
            // it under this lock before it goes. Counted as a call of the
            // unit before the lock goes, the read is then waited for by the
            // close like any call, and is made with no lock of ours held:
            // what the unit tells the host as the read ends (its procedure
            // may wait for a lock the host closes the unit under) holds up
            // no close and no other listener.
            counted = ComponentCallEnters(parameter.mAudioUnit);
        }
        const AudioUnitParameterValue value = counted ? ReadValue(parameter) : 0;
        AUParameterListenerProc proc;
        void* refCon;
        void* object;
        {
            std::lock_guard lock(gMutex);
            AUParameterListenerRef l = FindListener(serial);
            if (!l)
                return;
            // Removed, or its unit closed, during the read: not delivered.
            const Registration* r = FindRegistration(l, regSerial);
            if (!r)
                continue;
            proc = l->proc;
            refCon = l->refCon;
            object = r->object;
        }
        proc(refCon, object, &parameter, value);
    }
    // The next round starts a whole interval after this one ended, so no
    // parameter is delivered twice within one interval.
    std::lock_guard lock(gMutex);
    if (AUParameterListenerRef l = FindListener(serial))
        CFRunLoopTimerSetNextFireDate(l->timer, CFAbsoluteTimeGetCurrent() + l->interval);
}

}  // namespace

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, CFRunLoopRef runLoop, CFStringRef mode,
                          Float32 notificationInterval, AUParameterListenerRef* outListener)
{
    if (!outListener)
        return paramErr;
    *outListener = nullptr;
    if (!proc || !std::isfinite(notificationInterval) || notificationInterval < 0 ||
        (runLoop && CFGetTypeID(runLoop) != CFRunLoopGetTypeID()))
        return paramErr;
    return CatchStatus([&]() -> OSStatus {
        const CFTimeInterval interval = std::max(double(notificationInterval), 0.001);
        if (!runLoop)
            runLoop = CFRunLoopGetCurrent();
        std::lock_guard lock(gMutex);
        State state;
        auto l = std::make_unique<AUParameterListenerObject>(
            AUParameterListenerObject{++gRegistry->serial, proc, refCon, runLoop, interval, nullptr, {}});
        CFRunLoopTimerContext context{0, reinterpret_cast<void*>(uintptr_t(l->serial)), nullptr, nullptr, nullptr};
        l->timer = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + interval, interval, 0, 0,
                                        Deliver, &context);
        if (!l->timer)
            return memFullErr;
        // Scheduled before it is registered: a round that finds no listener
        // yet delivers nothing, and a listener once registered has its timer.
        try {
            CFRunLoopAddTimer(runLoop, l->timer, mode);
            state.listeners.push_back(l.get());
            state.registrations.emplace_back();
            Apply(state);
        } catch (...) {
            CFRunLoopTimerInvalidate(l->timer);
            CFRelease(l->timer);
            throw;
        }
        CFRetain(runLoop);
        *outListener = l.release();
        return noErr;
    });
}

OSStatus AUListenerDispose(AUParameterListenerRef listener)
{
    CFRunLoopTimerRef timer = nullptr;
    CFRunLoopRef runLoop = nullptr;
    {
        std::lock_guard lock(gMutex);
        AUParameterListenerRef l = FindListener(listener);
        if (!l)
            return paramErr;
        // Gone at once for every call and delivery, so that a dispose never
        // fails (views dispose of their listeners as they close). The change
        // that takes it and its registrations out of the registry needs
        // memory: without it, the next change does that.
        l->disposed = true;
        timer = std::exchange(l->timer, nullptr);
        runLoop = std::exchange(l->runLoop, nullptr);
        CFRunLoopTimerInvalidate(timer);
        CatchStatus([&]() -> OSStatus {
            State state;
            Apply(state);
            return noErr;
        });
    }
    CFRelease(timer);
    CFRelease(runLoop);
    return noErr;
}

OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object, const AudioUnitParameter* parameter)
{
    if (!parameter)
        return paramErr;
    std::lock_guard lock(gMutex);
    AUParameterListenerRef l = FindListener(listener);
    if (!l)
        return paramErr;
    for (const Registration* r : l->registrations)
        if (!r->forgotten && r->object == object && SameParameter(r->parameter, *parameter))
            return noErr;
    return CatchStatus([&]() -> OSStatus {
        State state;
        std::unique_ptr<Registration> r(new Registration{++gRegistry->serial, l, object, *parameter});
        state.registrations[IndexOf(state, l)].push_back(r.get());
        Apply(state);
        r.release();
        return noErr;
    });
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                   const AudioUnitParameter* parameter)
{
    if (!parameter)
        return paramErr;
    std::lock_guard lock(gMutex);
    AUParameterListenerRef l = FindListener(listener);
    if (!l)
        return paramErr;
    return CatchStatus([&]() -> OSStatus {
        State state;
        if (state.Drop([&](const Registration* r) {
                return r->listener == l && r->object == object && SameParameter(r->parameter, *parameter);
            }))
            Apply(state);
        return noErr;
    });
}

void AUListenerForgetUnit(AudioUnit unit)
{
    std::lock_guard lock(gMutex);
    // Forgotten at once for every call and delivery, so that a close needs
    // no memory. The change that takes the registrations out of the registry
    // does: without it, the next change does that.
    bool forgot = false;
    for (AUParameterListenerRef l : gRegistry->listeners)
        for (Registration* r : l->registrations)
            if (r->parameter.mAudioUnit == unit && !r->forgotten)
                forgot = r->forgotten = true;
    if (!forgot)
        return;
    CatchStatus([]() -> OSStatus {
        State state;
        Apply(state);
        return noErr;
    });
}

OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* object,
                                   const AudioUnitParameter* parameter)
{
    if (!parameter || !parameter->mAudioUnit || parameter->mAudioUnit->magic != kComponentInstanceMagic ||
        !parameter->mAudioUnit->entry)
        return paramErr;
    const ComponentInstanceRecord* record = parameter->mAudioUnit;
    if (record->parameterChangeProc)
        record->parameterChangeProc(record->parameterChangeRefCon, object, parameter);

    gReaders.fetch_add(1);
    if (const Snapshot* s = gSnapshot.load()) {
        const auto key = Key(*parameter);
        auto it = std::lower_bound(s->byParameter.begin(), s->byParameter.end(), key,
                                   [](const Registration* r, const auto& k) { return Key(r->parameter) < k; });
        for (; it != s->byParameter.end() && Key((*it)->parameter) == key; ++it) {
            Registration* r = *it;
            if (sendingListener && r->listener == sendingListener && r->object == object)
                continue;
            // Always a write, also when already pending: the delivery that
            // takes the mark then sees every change made before this notice.
            const uint64_t order = gOrder.fetch_add(1) + 1;
            uint64_t seen = r->pending.load();
            while (!r->pending.compare_exchange_weak(seen, seen ? seen : order)) {
            }
        }
    }
    gReaders.fetch_sub(1);
    return noErr;
}
