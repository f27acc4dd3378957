#include "aubase/AudioUnitAPI.h"

#include <new>

#include "sync/WakeWord.h"

std::mutex& ComponentOpenMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {

bool IsOpen(ComponentInstance instance)
{
    return instance && instance->magic.load(std::memory_order_acquire) == kComponentInstanceMagic &&
           instance->entry;
}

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

// Refuses later render calls and sleeps until the ones in flight have
// returned. Each side changes the count with a sequentially consistent
// operation: a render call either is counted here or finds the bit.
void EndRenderCalls(ComponentInstance instance)
{
    auto& calls = instance->renderCalls;
    for (UInt32 seen = calls.fetch_or(kRenderCallsEnding) | kRenderCallsEnding; seen != kRenderCallsEnding;
         seen = calls.load())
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

// The close call, then the record: the instance's end, whoever brings it.
// The host's close has already waited for the render calls.
OSStatus EndInstance(ComponentInstance instance)
{
    ComponentParameters params{kComponentCloseSelect, 0, 0, instance, nullptr};
    const OSStatus status = instance->entry(&params, instance->storage);
    instance->storage = nullptr;
    delete instance;
    return status;
}

template <class Args>
OSStatus Call(AudioUnit unit, SInt16 what, Args& args)
{
    return CallComponentDispatch(unit, what, &args, sizeof(Args));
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
    // host's parameter-change procedure within a set, or as a render call
    // ends) the close would wait for that render call, which waits for the
    // close, or free the unit under the code that called out: refused,
    // nothing changed.
    if (InsideCallOf(instance))
        return kAudioUnitErr_CannotDoInCurrentContext;
    if (!IsOpen(instance) || !TakeOpen(instance)) {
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
    // Whoever else holds the object, no render call is inside it once the
    // host's close is back: the host may free what it gave them.
    EndRenderCalls(instance);
    if (instance->lifetime.fetch_sub(kInstanceReference, std::memory_order_acq_rel) != kInstanceReference)
        return noErr;  // the last holder ends it
    return EndInstance(instance);
}

OSStatus RetainComponentInstance(ComponentInstance instance)
{
    if (!IsOpen(instance))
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

bool IsComponentInstanceOpen(ComponentInstance instance)
{
    return IsOpen(instance);
}

OSStatus CallComponentDispatch(ComponentInstance instance, SInt16 what, void* args, UInt32 argsSize)
{
    if (!IsOpen(instance))
        return paramErr;
    ComponentParameters params{what, 0, argsSize, instance, args};
    const CallOnThread call(instance);
    return instance->entry(&params, instance->storage);
}

UInt32 GetComponentVersion(ComponentInstance instance)
{
    const OSStatus result = CallComponentDispatch(instance, kComponentVersionSelect, nullptr, 0);
    return result > 0 ? UInt32(result) : 0;
}

OSStatus AudioUnitInitialize(AudioUnit unit)
{
    return CallComponentDispatch(unit, kAudioUnitInitializeSelect, nullptr, 0);
}

OSStatus AudioUnitUninitialize(AudioUnit unit)
{
    return CallComponentDispatch(unit, kAudioUnitUninitializeSelect, nullptr, 0);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element)
{
    AudioUnitResetArgs args{scope, element};
    return Call(unit, kAudioUnitResetSelect, args);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable)
{
    AudioUnitPropertyInfoArgs args{id, scope, element, outDataSize, outWritable};
    return Call(unit, kAudioUnitGetPropertyInfoSelect, args);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize)
{
    if (!outData || !ioDataSize)
        return paramErr;
    AudioUnitGetPropertyArgs args{id, scope, element, outData, ioDataSize};
    return Call(unit, kAudioUnitGetPropertySelect, args);
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    AudioUnitSetPropertyArgs args{id, scope, element, inData, inDataSize};
    return Call(unit, kAudioUnitSetPropertySelect, args);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue)
{
    if (!outValue)
        return paramErr;
    AudioUnitGetParameterArgs args{id, scope, element, outValue};
    return Call(unit, kAudioUnitGetParameterSelect, args);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset)
{
    AudioUnitSetParameterArgs args{id, scope, element, value, bufferOffset};
    return Call(unit, kAudioUnitSetParameterSelect, args);
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData)
{
    if (!unit)
        return paramErr;
    // Counted before the open check, so that the instance's end waits for
    // this call (EndRenderCalls). The count's fall is the call's last touch
    // of the instance: the wake reads nothing at the word, which the ending
    // thread may free as soon as it sees the fall.
    const UInt32 before = unit->renderCalls.fetch_add(1);
    OSStatus status = paramErr;
    if (!(before & kRenderCallsEnding)) {
        AudioUnitRenderArgs args{ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData};
        status = Call(unit, kAudioUnitRenderSelect, args);
    }
    if (unit->renderCalls.fetch_sub(1) == (kRenderCallsEnding | 1))
        wake::WakeAll(unit->renderCalls);
    return status;
}

OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame)
{
    MusicDeviceMIDIEventArgs args{status, data1, data2, offsetSampleFrame};
    return Call(unit, kMusicDeviceMIDIEventSelect, args);
}

OSStatus MusicDeviceStartNote(AudioUnit unit, MusicDeviceInstrumentID instrument, MusicDeviceGroupID group,
                              NoteInstanceID* outNoteInstanceID, UInt32 offsetSampleFrame,
                              const MusicDeviceNoteParams* params)
{
    if (!params)
        return paramErr;
    MusicDeviceStartNoteArgs args{instrument, group, outNoteInstanceID, offsetSampleFrame, params};
    return Call(unit, kMusicDeviceStartNoteSelect, args);
}

OSStatus MusicDeviceStopNote(AudioUnit unit, MusicDeviceGroupID group, NoteInstanceID noteInstanceID,
                             UInt32 offsetSampleFrame)
{
    MusicDeviceStopNoteArgs args{group, noteInstanceID, offsetSampleFrame};
    return Call(unit, kMusicDeviceStopNoteSelect, args);
}

OSStatus AudioUnitSetParameterChangeProc(AudioUnit unit, AUParameterChangeProc proc, void* refCon)
{
    if (!IsOpen(unit))
        return paramErr;
    unit->parameterChangeProc = proc;
    unit->parameterChangeRefCon = refCon;
    return noErr;
}
