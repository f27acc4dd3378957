// Component instances: opening, the calls through the entry point, the
// close and references (the rules are at the head of Components.h).
//
// The record's `calls` word holds every call inside the instance and the
// close's two marks. Each side changes it with one sequentially consistent
// read-modify-write, so the calls and the close see one order of them:
// - a call adds kCallWorking before its open check and takes it off as it
//   returns; one that finds kCallsRefused is refused;
// - a call out in a host callback trades its kCallWorking for a kCallOut and
//   back (CallOutToHost); coming back to kCallsRefused it leaves at once;
// - the close sets kCallsRefused and sleeps until no kCallWorking is left;
// - the instance's end (after the close call) sets kUnitEnded.
// Whoever leaves the word at exactly kCallsRefused | kUnitEnded (the end, or
// the last call after it) frees the record: nothing can touch it after that
// but a call the host started after its close returned.
#include "aubase/Components.h"

#include "aubase/AUListener.h"
#include "sync/WakeWord.h"

std::mutex& ComponentOpenMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {

// The calls of instances this thread is inside, innermost first. In the
// thread's static block, so that a render call never allocates for it.
struct CallOnThread;
thread_local const CallOnThread* tCalls __attribute__((tls_model("initial-exec")));
struct CallOnThread {
    explicit CallOnThread(ComponentInstance in) : instance(in), outer(tCalls) { tCalls = this; }
    ~CallOnThread() { tCalls = outer; }
    CallOnThread(const CallOnThread&) = delete;
    CallOnThread& operator=(const CallOnThread&) = delete;
    const ComponentInstance instance;
    const CallOnThread* const outer;
};

bool InsideCallOf(ComponentInstance instance)
{
    for (const CallOnThread* call = tCalls; call; call = call->outer)
        if (call->instance == instance)
            return true;
    return false;
}

// Refuses later calls and sleeps until none is at the unit's own work (the
// calls out in a host callback are left out).
void EndCalls(ComponentInstance instance)
{
    auto& calls = instance->calls;
    for (UInt32 seen = calls.fetch_or(kCallsRefused) | kCallsRefused; seen & kCallsWorking; seen = calls.load())
        wake::Sleep(calls, seen);
}

// One close ends the instance: it takes the open bit, and a reference of its
// own with it, so the record outlives its work whoever lets go meanwhile.
// False when another close took the bit.
bool TakeOpen(ComponentInstance instance)
{
    UInt32 seen = instance->lifetime.load(std::memory_order_relaxed);
    do {
        if (!(seen & kInstanceOpen))
            return false;
    } while (!instance->lifetime.compare_exchange_weak(seen, (seen & ~kInstanceOpen) + kInstanceReference,
                                                       std::memory_order_acq_rel));
    return true;
}

// The close call, then the record unless a call is still inside (it frees
// the record as it leaves): the instance's end, whoever brings it. The host's
// close has already waited for the calls at the unit's own work.
OSStatus EndInstance(ComponentInstance instance)
{
    ComponentParameters params{kComponentCloseSelect, 0, 0, instance, nullptr};
    const OSStatus status = instance->entry(&params, instance->storage);
    instance->storage = nullptr;
    if (instance->calls.fetch_or(kUnitEnded) == kCallsRefused)
        delete instance;
    return status;
}

}  // namespace

void SetComponentInstanceStorage(ComponentInstance instance, void* storage)
{
    if (instance)
        instance->storage = storage;
}

void* GetComponentInstanceStorage(ComponentInstance instance)
{
    return instance ? instance->storage : nullptr;
}

OSStatus OpenComponentInstance(ComponentEntryProc entry, ComponentInstance* outInstance)
{
    if (!outInstance)
        return paramErr;
    *outInstance = nullptr;
    if (!entry)
        return paramErr;
    auto* record = new (std::nothrow) ComponentInstanceRecord{kComponentInstanceMagic, entry, nullptr, nullptr, nullptr};
    if (!record)
        return memFullErr;
    ComponentParameters params{kComponentOpenSelect, 0, 0, record, nullptr};
    const OSStatus status = entry(&params, nullptr);
    if (status != noErr || !record->storage) {
        record->magic.store(0, std::memory_order_relaxed);
        delete record;
        return status != noErr ? status : kAudioUnitErr_Generic;
    }
    *outInstance = record;
    return noErr;
}

OSStatus CloseComponent(ComponentInstance instance)
{
    if (!instance)
        return paramErr;
    // From inside one of the instance's own calls on this thread (the
    // host's parameter-change procedure as a set or a render call ends) the
    // close could wait for that call, or end the unit under a unit that
    // called out in the middle of its work: refused, nothing changed.
    if (InsideCallOf(instance))
        return kAudioUnitErr_CannotDoInCurrentContext;
    if (!IsComponentInstanceOpen(instance) || !TakeOpen(instance)) {
        // Another close has it. This one's last touch of the record is a
        // write, which the instance's end reads before it frees the record:
        // a close refused while another ends the instance reads nothing
        // freed.
        instance->lifetime.fetch_add(0, std::memory_order_release);
        return paramErr;
    }
    // Listeners stop reading the unit before it goes.
    AUListenerForgetUnit(instance);
    instance->magic.store(0, std::memory_order_release);
    // Whoever else holds the object, no call is at the unit's own work once
    // the host's close is back: the host may free what it gave them.
    EndCalls(instance);
    if (instance->lifetime.fetch_sub(kInstanceReference, std::memory_order_acq_rel) != kInstanceReference)
        return noErr;  // the last holder ends it
    return EndInstance(instance);
}

OSStatus RetainComponentInstance(ComponentInstance instance)
{
    if (!IsComponentInstanceOpen(instance))
        return paramErr;
    UInt32 seen = instance->lifetime.load(std::memory_order_relaxed);
    do {
        if (!(seen & kInstanceOpen))
            return paramErr;
    } while (!instance->lifetime.compare_exchange_weak(seen, seen + kInstanceReference, std::memory_order_acq_rel));
    return noErr;
}

OSStatus ReleaseComponentInstance(ComponentInstance instance)
{
    if (!instance)
        return paramErr;
    UInt32 seen = instance->lifetime.load(std::memory_order_relaxed);
    do {
        if (seen < kInstanceReference)
            return paramErr;
    } while (!instance->lifetime.compare_exchange_weak(seen, seen - kInstanceReference, std::memory_order_acq_rel));
    // Closed, and the last reference gone.
    if (seen - kInstanceReference == 0)
        return EndInstance(instance);
    return noErr;
}

OSStatus CallComponentDispatch(ComponentInstance instance, SInt16 what, void* args, UInt32 argsSize)
{
    if (!ComponentCallEnters(instance))
        return paramErr;
    OSStatus status = paramErr;
    {
        ComponentParameters params{what, kComponentCallCounted, argsSize, instance, args};
        const CallOnThread call(instance);
        status = instance->entry(&params, instance->storage);
    }
    ComponentCallLeaves(instance);
    return status;
}

UInt32 GetComponentVersion(ComponentInstance instance)
{
    const OSStatus result = CallComponentDispatch(instance, kComponentVersionSelect, nullptr, 0);
    return result > 0 ? UInt32(result) : 0;
}

void ComponentCallStepsOut(ComponentInstance instance) noexcept
{
    // The out mark is taken in the same change that takes the call off the
    // work, so the record stays while the close goes on without it.
    ComponentCallLeftWork(instance, instance->calls.fetch_add(kCallOut - kCallWorking) + (kCallOut - kCallWorking));
}

bool ComponentCallStepsBack(ComponentInstance instance) noexcept
{
    // Back at work, as the call's return expects (it takes kCallWorking
    // off); after the close began, only to leave.
    return !(instance->calls.fetch_add(kCallWorking - kCallOut) & kCallsRefused);
}
