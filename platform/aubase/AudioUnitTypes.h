// Records, scopes, property ids and flags shared by a unit and its host.
#pragma once

#include "aubase/Components.h"
#include "cf/CoreFoundation.h"

typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
typedef UInt32 AudioUnitRenderActionFlags;
typedef UInt32 MusicDeviceInstrumentID;
typedef UInt32 MusicDeviceGroupID;
typedef UInt32 NoteInstanceID;

enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
};

enum : AudioUnitRenderActionFlags {
    // Set by the host before a render; a unit clears it when its output is not silent.
    kAudioUnitRenderAction_OutputIsSilence = 0x10,
};

// Properties answered by the base classes. Sizes are fixed per property except
// where noted; AudioUnitGetPropertyInfo tells the size in every case.
enum : AudioUnitPropertyID {
    // CFPropertyListRef (global). Get: the unit's saved state, a dictionary the
    // caller releases. Set: restores it.
    kAudioUnitProperty_ClassInfo = 1,
    // AudioUnitParameterID[] (any scope, variable size): the listed parameters.
    kAudioUnitProperty_ParameterList = 2,
    // AudioUnitParameterInfo (any scope; the element is the parameter id). The
    // caller releases cfNameString when flags hold CFNameRelease.
    kAudioUnitProperty_ParameterInfo = 3,
    // AudioStreamBasicDescription (input and output scope, one per bus).
    // Writable only while the unit is not initialised.
    kAudioUnitProperty_StreamFormat = 4,
    // UInt32 (global): the largest frame count of one render call, 1156 until
    // set. Writable only while the unit is not initialised.
    kAudioUnitProperty_MaximumFramesPerSlice = 5,
    // AUChannelInfo[] (global, variable size).
    kAudioUnitProperty_SupportedNumChannels = 6,
    // Float64 seconds (global).
    kAudioUnitProperty_Latency = 7,
    kAudioUnitProperty_TailTime = 8,
    // CFArrayRef of const AUPreset* (global): the factory presets. The caller
    // releases the array; the entries stay the unit's.
    kAudioUnitProperty_FactoryPresets = 9,
    // AUPreset (global). Set: chooses a factory preset (NewFactoryPresetSet).
    // Get: the present preset; the caller releases its name.
    kAudioUnitProperty_PresentPreset = 10,
    // ComponentDescription[] (global, variable size): the unit's editor views.
    kAudioUnitProperty_GetUIComponentList = 11,
    // UInt32 (group scope): the output bus of a part group of a music device.
    kMusicDeviceProperty_GroupOutputBus = 1002,
};

inline constexpr OSType kAudioUnitType_MusicDevice = FourCharCode("aumu");
inline constexpr OSType kAudioUnitCarbonViewComponentType = FourCharCode("auvw");

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    UInt32 mFlags;
    UInt32 mReserved;
};
enum : UInt32 { kAudioTimeStampSampleTimeValid = 1 };

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// A bus has at most this many buffers (channels of a non-interleaved format).
inline constexpr UInt32 kAudioBufferListCapacity = 8;

struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[kAudioBufferListCapacity];
};

inline constexpr UInt32 kAudioFormatLinearPCM = FourCharCode("lpcm");
enum : UInt32 {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
};

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;  // of one buffer
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

// 32-bit float linear PCM; non-interleaved has one buffer per channel.
inline AudioStreamBasicDescription MakeFloatFormat(Float64 sampleRate, UInt32 channels, bool interleaved = false)
{
    const UInt32 bytesPerFrame = interleaved ? 4 * channels : 4;
    return {sampleRate,
            kAudioFormatLinearPCM,
            kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | (interleaved ? 0u : kAudioFormatFlagIsNonInterleaved),
            bytesPerFrame,
            1,
            bytesPerFrame,
            channels,
            32,
            0};
}

struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};

struct AUPreset {
    SInt32 presetNumber;
    CFStringRef presetName;
};

struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

typedef UInt32 AudioUnitParameterUnit;
enum : AudioUnitParameterUnit { kAudioUnitParameterUnit_Generic = 0 };

enum : UInt32 {
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_IsElementMeta = 1u << 10,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

struct AudioUnitParameterInfo {
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};

struct MusicDeviceNoteParams {
    UInt32 argCount;
    Float32 mPitch;
    Float32 mVelocity;
};

// Names one parameter of one unit, for change notices.
struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};
