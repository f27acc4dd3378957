/*
 * Turns each host call into one trip through the unit's component entry point. A function packs
 * its arguments into the record its selector expects, on its own stack, and CallComponentDispatch
 * counts the call, refuses a null or closed instance with paramErr and otherwise returns the
 * unit's status. The parameter-change procedure is the exception: it is written straight into the
 * instance record and the unit is not called.
 */
#include "aubase/AudioUnitAPI.h"

namespace {

// The record's size is taken from its type and travels with it for the dispatch to check, so the
// type must be the one that belongs to the selector: a reset sends two UInt32 fields, 8 bytes.
// Passing the caller's local by address works because the entry runs to its end before this
// returns.
template <class Args>
OSStatus Call(AudioUnit unit, SInt16 what, Args& args)
{
    return CallComponentDispatch(unit, what, &args, sizeof(Args));
}

}  // namespace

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
    // The records are filled by position, and ids, scopes and elements are all UInt32, so a
    // swapped pair would still compile; keep the order of the struct's fields.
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
    // Refused before the call is counted, so the unit never sees it.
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
    // Only pointers are packed: the flags, time stamp and buffers stay the caller's and must last
    // until the call returns.
    AudioUnitRenderArgs args{ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData};
    return Call(unit, kAudioUnitRenderSelect, args);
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
    // Only params is checked here; outNoteInstanceID goes on as given, null included.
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
    // This call is not counted, so a close does not wait for it; the host must not let the two
    // overlap.
    if (!IsComponentInstanceOpen(unit))
        return paramErr;
    // Two separate plain writes: a notice sent between them would pair the new procedure with the
    // old refCon.
    unit->parameterChangeProc = proc;
    unit->parameterChangeRefCon = refCon;
    return noErr;
}
