// Component instances and the component entry point: the plain C ABI between
// a host and a unit library.
//
// A unit library exports one entry function of type ComponentEntryProc with C
// linkage and default visibility, for example
//
//     extern "C" __attribute__((visibility("default")))
//     OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);
//
// A host finds it with dlsym, makes an instance with OpenComponentInstance and
// from then on reaches the unit only through the AudioUnit* and MusicDevice*
// calls (AudioUnitAPI.h), each of which packs its arguments into a
// ComponentParameters record and calls the entry with the instance's storage.
//
// The entry handles the open selector itself: it builds the unit object under
// ComponentOpenMutex() and stores it with SetComponentInstanceStorage (store
// the MusicDeviceBase* of the unit: the dispatch casts storage back to it).
// Every other selector it passes to MusicDeviceBase::ComponentEntryDispatch,
// which also deletes the object on the close selector.
//
// Lifetime. Another component that keeps using an instance (a view, the unit
// it edits) takes a reference with RetainComponentInstance. The object lives
// until the host has closed the instance and every reference is let go:
// CloseComponent with a reference held closes the instance for every call at
// once (each answers paramErr, its listener registrations go) and leaves the
// close call to the last ReleaseComponentInstance, on the holder's thread. So
// a holder needs no lock between asking IsComponentInstanceOpen and using the
// object: only its own release can end the object's life while it holds.
//
// Calls in flight. The instance counts every call made through
// CallComponentDispatch (so every AudioUnit* and MusicDevice* call) and a
// parameter listener's read of a value (AUListener.h) from before its open
// check to its return. The host's close, whoever holds a
// reference, refuses later calls (paramErr) and waits, asleep, until none is
// doing the unit's own work, so the host may free what it gave them (buffers,
// objects) once its close is back. A unit's own work waits for nothing
// without bound (its turns and blocks end), so that neither does the close.
// The close never waits for a call out in a host callback: the unit tells the
// host's parameter-change procedure of its changes through CallOutToHost,
// which takes the call out of the count while the procedure runs, and hosts
// record automation under a lock their procedure takes and remove a track
// (close the unit) under the same lock. The unit may go while such a call is
// out: coming back, the call finds the instance closed and returns at once,
// touching nothing of the unit, and the record stays until the last call has
// left it (the unit's end or the last call frees it, whichever is later). So
// a unit calls out only where it can return so: as its call ends (nothing of
// it is touched after a closed answer), and only within a call that the
// parameters mark kComponentCallCounted.
//
// One close ends an instance: a second one, at the same moment or later while
// a holder keeps the record, is refused (paramErr). A close from inside one
// of the instance's own calls on the closing thread (the host's
// parameter-change procedure, called as a set or a render call ends) is
// refused (kAudioUnitErr_CannotDoInCurrentContext) and the instance goes on
// as it was: the unit may still be at work under that call (a unit that
// tells the host in the middle of its work), and the host closes it once that
// call is back, or from another thread. (A thread's calls are known to the
// library copy of these calls that made them: a host calls and closes
// through its own.) A call or a close of the host's that has not yet
// reached the record when its own close returns is the host's fault: the
// record may be gone.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

#include "core/MacTypes.h"
#include "sync/WakeWord.h"

struct ComponentInstanceRecord;
typedef ComponentInstanceRecord* ComponentInstance;
typedef ComponentInstance AudioUnit;

struct ComponentParameters;
typedef OSStatus (*ComponentEntryProc)(ComponentParameters* params, void* storage);

struct AudioUnitParameter;
// Receives the notices a unit sends with AUParameterListenerNotify, at once,
// on whatever thread sent the notice, the rendering thread included. A unit
// sends them only while it holds nothing of its own (no lock, no turn, no
// render call still counted in flight) and, within a call, with the call out
// of the count the host's close waits for (CallOutToHost), so the receiver
// may take the host's locks, also one the host closes the unit under, and
// call back into the unit; on a rendering thread, whatever it spends delays
// that thread's next block.
typedef void (*AUParameterChangeProc)(void* refCon, void* object, const AudioUnitParameter* parameter);

// Selectors ("what"). The open call is -1.
enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentVersionSelect = -4,

    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 8,
    kAudioUnitRenderSelect = 9,

    kMusicDeviceMIDIEventSelect = 0x101,
    kMusicDeviceStartNoteSelect = 0x102,
    kMusicDeviceStopNoteSelect = 0x103,
};

inline constexpr UInt32 kComponentInstanceMagic = 0x43694e73;  // "CiNs"
inline constexpr UInt32 kInstanceOpen = 1;
inline constexpr UInt32 kInstanceReference = 2;

// The record's count of calls: one word, so that a call and the close see
// each other's changes in one order. A call inside the instance counts
// kCallWorking while it does the unit's own work and kCallOut while it is out
// in a host callback (no host makes 2^14 calls of one instance at once).
inline constexpr UInt32 kCallWorking = 1;
inline constexpr UInt32 kCallsWorking = 0xffff;  // the mask of the calls at work
inline constexpr UInt32 kCallOut = 1u << 16;
inline constexpr UInt32 kCallsOut = 0x3fffu << 16;
// Set by the host's close: later calls are refused.
inline constexpr UInt32 kCallsRefused = 1u << 30;
// Set once the close call has gone to the unit: the record goes with the
// last call to leave.
inline constexpr UInt32 kUnitEnded = 1u << 31;

// One open instance. Made by the host side and freed by whichever comes last
// of the instance's end (the close, or the last release) and the calls still
// inside it; the unit library otherwise reads it and writes `storage` through
// SetComponentInstanceStorage.
struct ComponentInstanceRecord {
    // kComponentInstanceMagic while open; cleared by the host's close, which
    // a holder of a reference may see from another thread.
    std::atomic<UInt32> magic;
    ComponentEntryProc entry;
    void* storage;  // the unit object, set by the open call
    AUParameterChangeProc parameterChangeProc;  // host's notice receiver, or null
    void* parameterChangeRefCon;
    // kInstanceOpen until the host's close, plus kInstanceReference for each
    // reference held. One word, so that whichever of the close and the last
    // release comes second ends the instance, whatever thread or library copy
    // of these calls makes it.
    std::atomic<UInt32> lifetime{kInstanceOpen};
    // The calls inside the instance and the close's marks (kCall*, above).
    std::atomic<UInt32> calls{0};
};

// ComponentParameters::flags: the call is counted in its instance's record
// (CallComponentDispatch, ComponentCallEnters), so the unit may call out to
// the host within it (CallOutToHost). The open and close calls are not.
inline constexpr UInt16 kComponentCallCounted = 1;

// One call through the entry point. `args` points at the selector's argument
// record (AudioUnitAPI.h); `argsSize` is its size, checked by the dispatch.
struct ComponentParameters {
    SInt16 what;
    UInt16 flags;
    UInt32 argsSize;
    ComponentInstance instance;
    void* args;
};

// Runs f and turns what it throws into a status: a thrown OSStatus, long or
// short is the status itself, std::bad_alloc is memFullErr (-108), anything
// else kAudioUnitErr_Generic (-1).
template <class F>
OSStatus CatchStatus(F&& f) noexcept
{
    try {
        return f();
    } catch (OSStatus status) {
        return status;
    } catch (long status) {
        return OSStatus(status);
    } catch (short status) {
        return status;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (...) {
        return kAudioUnitErr_Generic;
    }
}

// Process-wide within one library: held while a unit object is being built.
std::mutex& ComponentOpenMutex();

void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
void* GetComponentInstanceStorage(ComponentInstance instance);

// Host side. Makes an instance record and sends the open call through `entry`;
// on failure nothing is left open and *outInstance is null.
OSStatus OpenComponentInstance(ComponentEntryProc entry, ComponentInstance* outInstance);
// Refuses later calls and waits for the calls at the unit's own work, then
// sends the close call (which deletes the unit); with a reference held,
// closes the instance for every call and leaves the close call to the last
// release. The record goes once no call is inside. paramErr for a null or
// closed instance, kAudioUnitErr_CannotDoInCurrentContext from inside one of
// its own calls on this thread.
OSStatus CloseComponent(ComponentInstance instance);
// A reference to an open instance for another component (paramErr when it
// is null or closed): the record and the object stay until it is released.
OSStatus RetainComponentInstance(ComponentInstance instance);
// Lets a reference go; the last one after the host's close sends the close
// call, so the caller must not touch the instance afterwards. paramErr when
// no reference is held.
OSStatus ReleaseComponentInstance(ComponentInstance instance);
// False for a null instance and once the host closed it. Only a holder of a
// reference may ask after the close: without one the record is freed.
inline bool IsComponentInstanceOpen(ComponentInstance instance)
{
    return instance && instance->magic.load(std::memory_order_acquire) == kComponentInstanceMagic &&
           instance->entry;
}
// Sends one call, counted; paramErr for a null or closed instance.
OSStatus CallComponentDispatch(ComponentInstance instance, SInt16 what, void* args, UInt32 argsSize);
// The two ends of a counted call, for a caller that sends it through the
// entry itself: a listener's read of a value (AUListener.h), made from the
// process-wide library, which has no copy of these calls. Enters counts the
// call before its open check, false (the call taken off again) for a null
// or closed instance; so a caller that knows the record is there only while
// it holds a lock the close takes first may let go of it once the call is
// counted, and the close waits for the call's work. Leaves takes an entered
// call off once the unit's work is done; the record may be gone after it.
inline bool ComponentCallEnters(ComponentInstance instance) noexcept;
inline void ComponentCallLeaves(ComponentInstance instance) noexcept;
// The unit's version number (the version call's result), or 0 on failure.
UInt32 GetComponentVersion(ComponentInstance instance);

// Unit side: the two halves of CallOutToHost. StepsBack is false when the
// host's close began meanwhile.
void ComponentCallStepsOut(ComponentInstance instance) noexcept;
bool ComponentCallStepsBack(ComponentInstance instance) noexcept;

// Unit side, within a counted call of `instance` (kComponentCallCounted):
// runs hostCall (a callback of the host's) with the call out of the count
// the host's close waits for. False when the instance was closed meanwhile:
// the unit may be gone, so the caller then returns from the call at once,
// touching nothing of the unit (the record stays until the call is back).
template <class F>
bool CallOutToHost(ComponentInstance instance, F&& hostCall)
{
    ComponentCallStepsOut(instance);
    try {
        hostCall();
    } catch (...) {
        ComponentCallStepsBack(instance);
        throw;
    }
    return ComponentCallStepsBack(instance);
}

// After a change of the record's word that took a call off the work (`after`
// is the word it left): frees the record when it was the last of all, or
// wakes the close when that waits for no more. The wake reads nothing at the
// word, which the close may free as soon as it sees the change.
inline void ComponentCallLeftWork(ComponentInstance instance, UInt32 after) noexcept
{
    if (after == (kCallsRefused | kUnitEnded))
        delete instance;
    else if ((after & (kCallsRefused | kUnitEnded | kCallsWorking)) == kCallsRefused)
        wake::WakeAll(instance->calls);
}

inline bool ComponentCallEnters(ComponentInstance instance) noexcept
{
    if (!instance)
        return false;
    // Counted before the open check, so that the close waits for this call
    // (it sleeps until no call is at work) or the call finds the close's mark.
    const UInt32 before = instance->calls.fetch_add(kCallWorking);
    if (!(before & kCallsRefused) && IsComponentInstanceOpen(instance))
        return true;
    ComponentCallLeaves(instance);
    return false;
}

inline void ComponentCallLeaves(ComponentInstance instance) noexcept
{
    ComponentCallLeftWork(instance, instance->calls.fetch_sub(kCallWorking) - kCallWorking);
}
