// Saved state of AUBase: the dictionary a host stores and hands back.
#include "aubase/AUBase.h"

#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "aubase/RawBytes.h"

using rawbytes::Load;

namespace {

// Written under "version" and compared for equality on restore, so changing it makes RestoreState
// refuse every state saved with the old value. It is separate from what Version() returns.
constexpr SInt32 kStateVersion = 0;

// Takes `value` (null when it could not be made), whether or not the
// dictionary can.
void SetKey(CFMutableDictionaryRef dict, const char* key, CFTypeRef value)
{
    // Held before the key is made, so the value is released on every way out, including the throw.
    // The dictionary's callbacks retain what is set, which keeps the value alive after this
    // reference goes.
    const CFHolder held(value);
    const CFHolder k(CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingASCII));
    if (!k || !value)
        throw std::bad_alloc();
    CFDictionarySetValue(dict, k.get(), value);
}

// CFNumberCreate copies the number, so the address of the parameter is needed only during the
// call. The new reference passes to SetKey, which also handles a failed creation.
void SetNumberKey(CFMutableDictionaryRef dict, const char* key, SInt32 value)
{
    SetKey(dict, key, CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
}

// Returns a borrowed reference, or null when the key is missing. It is valid as long as the
// dictionary keeps the value, so a caller that wants it longer must retain it.
CFTypeRef GetKey(CFDictionaryRef dict, const char* key)
{
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingASCII);
    if (!k)
        throw std::bad_alloc();
    CFTypeRef v = CFDictionaryGetValue(dict, k);
    CFRelease(k);
    return v;
}

// A missing key, a value of another type and a number that does not fit SInt32 all count as not
// equal. The type test has to precede CFNumberGetValue, which accepts only numbers.
bool NumberKeyEquals(CFDictionaryRef dict, const char* key, SInt32 expected)
{
    CFTypeRef v = GetKey(dict, key);
    SInt32 n = 0;
    return v && CFGetTypeID(v) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &n) && n == expected;
}

// Appends the highest byte first, so 0x01020304 becomes 01 02 03 04 whatever the machine's own
// byte order.
void PutU32(std::vector<UInt8>& out, UInt32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(UInt8(v >> shift));
}

// Reverses PutU32; the caller makes sure that four bytes are there. Each byte is widened to
// unsigned before the shift, since a byte of 0x80 or more would otherwise reach the sign bit of an
// int.
UInt32 GetU32(const UInt8* p)
{
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

}  // namespace

OSStatus AUBase::SaveState(CFPropertyListRef* outData)
{
    if (!outData)
        return paramErr;
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    if (!dict)
        return memFullErr;
    // SetKey and the vector may throw while the dictionary is still owned here, so the handler
    // releases it before passing the exception on.
    try {
        SetNumberKey(dict, "version", kStateVersion);
        // The cast keeps the code's 32 bits, and RestoreState casts the same way, so the
        // comparison holds even for codes that turn negative.
        SetNumberKey(dict, "type", SInt32(description_.componentType));
        SetNumberKey(dict, "subtype", SInt32(description_.componentSubType));
        SetNumberKey(dict, "manufacturer", SInt32(description_.componentManufacturer));

        // Records of (scope, element, count, then count × (id, value bits)), big-endian.
        std::vector<UInt8> bytes;
        for (AudioUnitScope s = 0; s <= kAudioUnitScope_Group; ++s) {
            for (UInt32 e = 0; e < scopes_[s].size(); ++e) {
                const AUElement& element = *scopes_[s][e];
                // The count and the values from one look at what is stored: a
                // thread that renders may store an id for the first time
                // meanwhile, which a second look would write uncounted.
                const AUElement::ParameterSet stored = element.StoredParameters();
                UInt32 count = 0;
                for (const uint64_t word : stored)
                    count += UInt32(std::popcount(word));
                // An element with nothing stored writes no record, not even a header.
                if (count == 0)
                    continue;
                PutU32(bytes, s);
                PutU32(bytes, e);
                PutU32(bytes, count);
                for (size_t w = 0; w < stored.size(); ++w) {
                    // Takes the set bits from the lowest up, as bits & (bits - 1) clears the
                    // lowest one. Word 1 holding binary 101 gives the ids 64 and 66.
                    for (uint64_t bits = stored[w]; bits != 0; bits &= bits - 1) {
                        const auto id = AudioUnitParameterID(64 * w + size_t(std::countr_zero(bits)));
                        const Float32 value = element.GetParameter(id);
                        PutU32(bytes, id);
                        // The float's bit pattern is written, not a rounded number, so 1.0 goes
                        // out as 3F 80 00 00 and comes back exactly.
                        PutU32(bytes, Load<UInt32>(&value));
                    }
                }
            }
        }
        SetKey(dict, "data", CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size())));

        if (presentPreset_.presetName)
            SetKey(dict, "name", CFRetain(presentPreset_.presetName));
        else
            SetKey(dict, "name", CFStringCreateWithCString(kCFAllocatorDefault, kUntitled, kCFStringEncodingASCII));
    } catch (...) {
        CFRelease(dict);
        throw;
    }
    *outData = dict;
    return noErr;
}

// Works in stages: check the identity, parse all records into a list, look up the name, and only
// then change the unit. Every refusal comes before the first store, so a bad dictionary leaves the
// values untouched.
OSStatus AUBase::RestoreState(CFPropertyListRef data)
{
    if (!data || CFGetTypeID(data) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    auto dict = static_cast<CFDictionaryRef>(data);
    if (!NumberKeyEquals(dict, "version", kStateVersion) ||
        !NumberKeyEquals(dict, "type", SInt32(description_.componentType)) ||
        !NumberKeyEquals(dict, "subtype", SInt32(description_.componentSubType)) ||
        !NumberKeyEquals(dict, "manufacturer", SInt32(description_.componentManufacturer)))
        return kAudioUnitErr_InvalidPropertyValue;

    // Check the whole parameter record before storing any of it.
    struct Value {
        AUElement* element;
        AudioUnitParameterID id;
        Float32 value;
    };
    std::vector<Value> values;
    // A dictionary without "data" is accepted and changes no parameter.
    if (CFTypeRef blob = GetKey(dict, "data")) {
        if (CFGetTypeID(blob) != CFDataGetTypeID())
            return kAudioUnitErr_InvalidPropertyValue;
        const UInt8* p = CFDataGetBytePtr(static_cast<CFDataRef>(blob));
        size_t left = size_t(CFDataGetLength(static_cast<CFDataRef>(blob)));
        while (left > 0) {
            // A record starts with three 4-byte fields, so fewer than 12 remaining bytes cannot
            // hold one.
            if (left < 12)
                return kAudioUnitErr_InvalidPropertyValue;
            const UInt32 scope = GetU32(p), element = GetU32(p + 4), count = GetU32(p + 8);
            p += 12;
            left -= 12;
            // Dividing what is left avoids the overflow that count * 8 could have in 32 bits. A
            // 28-byte blob has 16 bytes after its header, so a count of 2 passes and 3 is refused.
            if (count > left / 8)
                return kAudioUnitErr_InvalidPropertyValue;
            // Elements this unit does not have are skipped, as a host may keep
            // the state of a differently configured instance.
            AUElement* target = GetElement(scope, element);
            // The loop also runs for a skipped element: its pairs must be stepped over to reach
            // the next record, and their ids are still checked.
            for (UInt32 i = 0; i < count; ++i, p += 8, left -= 8) {
                const UInt32 id = GetU32(p);
                if (id >= AUElement::kMaxParameters)
                    return kAudioUnitErr_InvalidPropertyValue;
                const UInt32 bits = GetU32(p + 4);
                if (target)
                    values.push_back({target, id, Load<Float32>(&bits)});
            }
        }
    }
    // Looked up before anything is stored: the lookup may fail to allocate.
    CFTypeRef name = GetKey(dict, "name");
    // Parameters that the record does not mention keep their current values. If an id occurs
    // twice, the later value wins, as the list keeps the record's order.
    for (const Value& v : values)
        v.element->SetParameter(v.id, v.value);

    // A missing name or one that is not a string is no error: the present preset stays as it was
    // and the restore still succeeds.
    if (name && CFGetTypeID(name) == CFStringGetTypeID()) {
        CFRetain(name);
        CFRelease(presentPreset_.presetName);
        presentPreset_ = {-1, static_cast<CFStringRef>(name)};
    }
    return noErr;
}
