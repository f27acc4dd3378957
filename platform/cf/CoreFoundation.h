// The small Core Foundation subset the unit and the host use: reference-counted
// strings, data, numbers, dictionaries and arrays, and the run loop
// (CFRunLoop.h).
//
// Ownership follows the usual rule: whoever gets an object from a Create or
// Copy call owns one reference and gives it back with CFRelease; CFRetain takes
// one more. Containers made with the kCFType callbacks retain what they hold;
// made with null callbacks they hold raw pointers and retain nothing.
//
// Objects may cross the unit library's boundary (a host releases the preset
// array and the state dictionary the unit made): each object carries its own
// destructor, so it is destroyed by the code that made it, whichever copy of
// this library releases the last reference. Both sides must be built by the
// same toolchain from these sources.
//
// Accessors given an object of the wrong type, or null, answer as for an empty
// object (0, null or false) instead of misreading memory.
// Reference counts are atomic; the objects themselves are not thread-safe.
//
// When memory runs out, a Create call answers null, and a call that adds to
// an object (CFDataAppendBytes, CFDictionarySetValue, CFArrayAppendValue)
// throws std::bad_alloc and leaves the object as it was.
#pragma once

#include <cstddef>
#include <memory>

#include "core/MacTypes.h"

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef const void* CFTypeRef;
typedef CFTypeRef CFPropertyListRef;

struct CFAllocatorObject;
typedef const CFAllocatorObject* CFAllocatorRef;
// Only the default allocator exists.
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

struct CFStringObject;
struct CFDataObject;
struct CFNumberObject;
struct CFDictionaryObject;
struct CFArrayObject;
typedef const CFStringObject* CFStringRef;
typedef const CFDataObject* CFDataRef;
typedef CFDataObject* CFMutableDataRef;
typedef const CFNumberObject* CFNumberRef;
typedef const CFDictionaryObject* CFDictionaryRef;
typedef CFDictionaryObject* CFMutableDictionaryRef;
typedef const CFArrayObject* CFArrayRef;
typedef CFArrayObject* CFMutableArrayRef;

// --- any object --------------------------------------------------------------

CFTypeRef CFRetain(CFTypeRef object);
// Releasing null does nothing.
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
// Strings, data and numbers compare by value; other objects by identity.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

// Owns one reference, given back when the holder goes (also when an exception
// passes).
struct CFReleaser {
    void operator()(CFTypeRef object) const { CFRelease(object); }
};
using CFHolder = std::unique_ptr<const void, CFReleaser>;

// --- strings -----------------------------------------------------------------

typedef UInt32 CFStringEncoding;
enum : CFStringEncoding {
    kCFStringEncodingASCII = 1,
    kCFStringEncodingISOLatin1 = 2,
    kCFStringEncodingUTF8 = 3,
};

CFTypeID CFStringGetTypeID();
// Decodes a NUL-terminated C string. Null when the bytes are not valid in the
// encoding (a byte above 0x7F in ASCII, a broken UTF-8 sequence) or when cStr
// is null.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding);
// Length in UTF-16 code units.
CFIndex CFStringGetLength(CFStringRef string);
// Encodes the string into buffer with a terminating NUL. False when it does
// not fit or a character has no representation in the encoding; the buffer
// then holds the longest whole-character prefix that fits (still terminated).
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);

// --- data --------------------------------------------------------------------

CFTypeID CFDataGetTypeID();
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity);
void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);

// --- numbers -----------------------------------------------------------------

typedef CFIndex CFNumberType;
enum : CFIndex {
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
};

CFTypeID CFNumberGetTypeID();
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr);
// Converts to the asked type; false when the value does not survive exactly.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
// Whether the number was made from a Float32 or Float64 (false for null).
Boolean CFNumberIsFloatType(CFNumberRef number);

// --- dictionaries ------------------------------------------------------------

struct CFDictionaryKeyCallBacks {
    int retainsAndComparesValues;
};
struct CFDictionaryValueCallBacks {
    int retainsValues;
};
// Keys retained and compared with CFEqual; values retained.
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFTypeID CFDictionaryGetTypeID();
// Null callbacks: keys compared by address, nothing retained.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
// Adds or replaces.
void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
// Null when absent.
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
// Fills keys[i] and values[i] (each array of CFDictionaryGetCount entries, or
// null when not wanted) with the entries in no defined order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values);

// --- arrays ------------------------------------------------------------------

struct CFArrayCallBacks {
    int retainsValues;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeID CFArrayGetTypeID();
// Null callbacks: the array holds raw pointers and retains nothing.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks);
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
CFIndex CFArrayGetCount(CFArrayRef array);
// Null for an index outside 0..count-1.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// The run loop (CFRunLoop.h) belongs to the same subset.
#include "cf/CFRunLoop.h"
