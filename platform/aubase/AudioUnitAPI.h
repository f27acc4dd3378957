// The calls a host (or a unit's own editor) makes on an open unit, and the
// argument records that carry them through the component entry point.
//
// Each call returns the unit's status: 0 for success; paramErr for a null or
// closed instance or null out-pointers; otherwise what the unit answered.
#pragma once

#include "aubase/AUListener.h"
#include "aubase/AudioUnitTypes.h"

// --- calls -------------------------------------------------------------------

OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);

// Either out-pointer may be null.
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable);
// *ioDataSize: the room at outData; on success the size written. A room
// smaller than the property's size is refused with paramErr.
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize);
// A size smaller than the property's is refused (InvalidPropertyValue).
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize);

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue);
// Does not notify listeners by itself.
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset);

// Renders inNumberFrames frames of output bus 0 for the block starting at
// inTimeStamp->mSampleTime. ioData must have the bus's buffer count; a buffer
// whose mData is null is pointed at the unit's own memory (valid until the
// next render), others get a copy.
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);

// One channel message; offsetSampleFrame is the event's frame within the next
// rendered block.
OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame);
OSStatus MusicDeviceStartNote(AudioUnit unit, MusicDeviceInstrumentID instrument, MusicDeviceGroupID group,
                              NoteInstanceID* outNoteInstanceID, UInt32 offsetSampleFrame,
                              const MusicDeviceNoteParams* params);
OSStatus MusicDeviceStopNote(AudioUnit unit, MusicDeviceGroupID group, NoteInstanceID noteInstanceID,
                             UInt32 offsetSampleFrame);

// --- parameter-change notices ------------------------------------------------

// AUParameterListenerNotify and the listener calls: audiounit/AUListener.h.

// Host side: installs (or, with null, removes) the receiver of a unit's
// notices. Install it before the unit is initialised: it is read without
// synchronisation.
OSStatus AudioUnitSetParameterChangeProc(AudioUnit unit, AUParameterChangeProc proc, void* refCon);

// --- argument records (the wire format of the entry point) ------------------

struct AudioUnitPropertyInfoArgs {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    UInt32* outDataSize;
    Boolean* outWritable;
};

struct AudioUnitGetPropertyArgs {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    void* outData;
    UInt32* ioDataSize;
};

struct AudioUnitSetPropertyArgs {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    const void* inData;
    UInt32 inDataSize;
};

struct AudioUnitGetParameterArgs {
    AudioUnitParameterID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterValue* outValue;
};

struct AudioUnitSetParameterArgs {
    AudioUnitParameterID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterValue value;
    UInt32 bufferOffset;
};

struct AudioUnitResetArgs {
    AudioUnitScope scope;
    AudioUnitElement element;
};

struct AudioUnitRenderArgs {
    AudioUnitRenderActionFlags* ioActionFlags;
    const AudioTimeStamp* inTimeStamp;
    UInt32 inOutputBusNumber;
    UInt32 inNumberFrames;
    AudioBufferList* ioData;
};

struct MusicDeviceMIDIEventArgs {
    UInt32 status;
    UInt32 data1;
    UInt32 data2;
    UInt32 offsetSampleFrame;
};

struct MusicDeviceStartNoteArgs {
    MusicDeviceInstrumentID instrument;
    MusicDeviceGroupID group;
    NoteInstanceID* outNoteInstanceID;
    UInt32 offsetSampleFrame;
    const MusicDeviceNoteParams* params;
};

struct MusicDeviceStopNoteArgs {
    MusicDeviceGroupID group;
    NoteInstanceID noteInstanceID;
    UInt32 offsetSampleFrame;
};
