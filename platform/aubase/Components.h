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
// close call and the record to the last ReleaseComponentInstance, on the
// holder's thread. A close never waits for a holder busy on another thread
// (which may be inside a host callback that takes a lock the closing thread
// holds). So a holder needs no lock between asking
// IsComponentInstanceOpen and using the object: only its own release can end
// the object's life while it holds. Render calls are the exception the host
// cannot avoid (its audio thread renders while its UI thread closes): the
// instance counts them from before their open check to their return, and the
// host's close, whoever else holds a reference, refuses later ones (paramErr)
// and waits, asleep, for the ones in flight before it returns, so the host
// may free what it gave them. A render call waits for nothing without bound,
// so neither does the close. One close ends an instance: a second one, at
// the same moment or later while a holder keeps the record, is refused
// (paramErr). A close from inside one of the instance's own calls on the
// closing thread (the host's parameter-change procedure, called within a set
// or as a render call ends) would wait for itself, or free the unit under
// the code that called out: it is refused
// (kAudioUnitErr_CannotDoInCurrentContext) and the instance goes on as it
// was; the host closes it once that call is back. (A thread's calls are
// known to the library copy of these calls that made them: a host calls and
// closes through its own.) A render call or a close made after
// the host's own close returned is the host's fault.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

#include "core/MacTypes.h"

struct ComponentInstanceRecord;
typedef ComponentInstanceRecord* ComponentInstance;
typedef ComponentInstance AudioUnit;

struct ComponentParameters;
typedef OSStatus (*ComponentEntryProc)(ComponentParameters* params, void* storage);

struct AudioUnitParameter;
// Receives the notices a unit sends with AUParameterListenerNotify, at once,
// on whatever thread sent the notice, the rendering thread included. A unit
// sends them only while it holds nothing of its own (no lock, no turn, no
// render call still counted in flight), so the receiver may take the host's
// locks and call back into the unit; on a rendering thread, whatever it
// spends delays that thread's next block.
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
inline constexpr UInt32 kRenderCallsEnding = 1u << 31;

// One open instance. Made by the host side and freed by whichever of the
// close and the last release ends it; the unit library otherwise reads it and
// writes `storage` through SetComponentInstanceStorage.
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
    // AudioUnitRender calls inside the instance, plus kRenderCallsEnding once
    // the host's close waits for them; a call that finds that bit is refused.
    std::atomic<UInt32> renderCalls{0};
};

// One call through the entry point. `args` points at the selector's argument
// record (AudioUnitAPI.h); `argsSize` is its size, checked by the dispatch.
struct ComponentParameters {
    SInt16 what;
    UInt16 reserved;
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
// Waits for the render calls in flight, then sends the close call (which
// deletes the unit) and frees the record; with a reference held, closes the
// instance for every call and leaves both to the last release. paramErr for
// a null or closed instance, kAudioUnitErr_CannotDoInCurrentContext from
// inside one of its own calls on this thread.
OSStatus CloseComponent(ComponentInstance instance);
// A reference to an open instance for another component (paramErr when it
// is null or closed): the record and the object stay until it is released.
OSStatus RetainComponentInstance(ComponentInstance instance);
// Lets a reference go; the last one after the host's close sends the close
// call and frees the record, so the caller must not touch the instance
// afterwards. paramErr when no reference is held.
OSStatus ReleaseComponentInstance(ComponentInstance instance);
// False for a null instance and once the host closed it. Only a holder of a
// reference may ask after the close: without one the record is freed.
bool IsComponentInstanceOpen(ComponentInstance instance);
// Sends one call; paramErr for a null or closed instance.
OSStatus CallComponentDispatch(ComponentInstance instance, SInt16 what, void* args, UInt32 argsSize);
// The unit's version number (the version call's result), or 0 on failure.
UInt32 GetComponentVersion(ComponentInstance instance);
