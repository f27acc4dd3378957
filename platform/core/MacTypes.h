// Basic scalar types and the status codes shared by the unit, its base classes
// and the host. Everything crossing the component entry point uses these
// fixed-width types so the unit library and the host agree on the layout.
#pragma once

#include <cstdint>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;

// 0 is success; every failure is a negative status.
typedef SInt32 OSStatus;
// Four-character codes: 'abcd' packs the first character into the high byte.
typedef UInt32 OSType;

enum : OSStatus {
    noErr = 0,
    kAudioUnitErr_Generic = -1,           // anything not covered below
    paramErr = -50,                       // null or inconsistent arguments
    memFullErr = -108,                    // out of memory
    kAudioUnitErr_Initialized = -10849,   // not allowed while initialised
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,  // not from where it was called
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidProperty = -10879,
};

constexpr OSType FourCharCode(const char (&s)[5])
{
    return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
           OSType(UInt8(s[3]));
}
