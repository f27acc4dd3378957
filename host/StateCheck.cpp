/*
 * Compares a saved state with one the unit made itself and returns the first fault as a phrase, or
 * an empty string when there is none. The header numbers come first, then the parameter record,
 * then the program bank, so a state from another unit is named as that and not as a broken record.
 * An empty string from one step lets the next one run.
 */
#include "host/StateCheck.h"

#include <cstdint>
#include <new>

#include "host/ProgramList.h"

namespace host {

namespace {

// Parameter ids a unit's element stores stop below this.
constexpr uint32_t kMaxParameterIds = 256;

// The value under `key`; a key that could not be made is memory that ran
// short, never a key the state lacks.
CFTypeRef Value(CFPropertyListRef dict, const char* key)
{
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingASCII);
    if (!k)
        throw std::bad_alloc();
    // The value is borrowed from the dictionary: it is not released here and holds only as long as
    // the dictionary does. The key was needed for the lookup alone.
    CFTypeRef v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), k);
    CFRelease(k);
    return v;
}

bool IsDictionary(CFPropertyListRef p)
{
    return p && CFGetTypeID(p) == CFDictionaryGetTypeID();
}

// The whole number under `key`, if there is one.
bool Number(CFPropertyListRef dict, const char* key, int64_t& out)
{
    CFTypeRef v = Value(dict, key);
    SInt64 n = 0;
    // The type is tested before the casts, since the CFNumber calls must not be given another
    // type. A number stored as floating point is refused even when it is whole, such as 1.0.
    if (!v || CFGetTypeID(v) != CFNumberGetTypeID() || CFNumberIsFloatType(static_cast<CFNumberRef>(v)) ||
        !CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &n))
        return false;
    out = n;
    return true;
}

std::string NumberFault(CFPropertyListRef state, CFPropertyListRef own, const char* key)
{
    // A number the unit's own state lacks gives nothing to compare with, so it is no fault. After
    // that, a missing key and one of the wrong type get different messages.
    int64_t theirs = 0, mine = 0;
    if (!Number(own, key, mine))
        return {};
    if (!Value(state, key))
        return std::string("it has no '") + key + "'";
    if (!Number(state, key, theirs))
        return std::string("its '") + key + "' is not a whole number";
    if (theirs != mine) {
        // Signed, as a state's header holds them.
        if (std::string(key) == "version")
            return "it is a state of version " + std::to_string(theirs) + "; the unit reads version " +
                   std::to_string(mine);
        return "it is the state of a different unit";
    }
    return {};
}

uint32_t BigEndian32(const UInt8* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The parameter record: (scope, element, count, then count x (id, value)),
// 32-bit big-endian words.
std::string RecordFault(CFPropertyListRef state)
{
    CFTypeRef blob = Value(state, "data");
    if (!blob)
        return {};
    if (CFGetTypeID(blob) != CFDataGetTypeID())
        return "its parameter record 'data' is not data";
    const UInt8* p = CFDataGetBytePtr(static_cast<CFDataRef>(blob));
    const auto size = size_t(CFDataGetLength(static_cast<CFDataRef>(blob)));
    for (size_t at = 0; at < size;) {
        if (size - at < 12)
            return "its parameter record 'data' breaks off at byte " + std::to_string(at) +
                   " in the head of a group (" + std::to_string(size) + " bytes in all)";
        const uint32_t count = BigEndian32(p + at + 8);
        at += 12;
        // Divided, not multiplied, so that a huge count cannot overflow. In a record of 28 bytes,
        // 16 are left after the head: a count of 2 fits, a count of 3 is refused. The loop below
        // relies on this to stay inside the data.
        if (count > (size - at) / 8)
            return "its parameter record 'data' announces " + std::to_string(count) + " values at byte " +
                   std::to_string(at - 12) + " but has room for " + std::to_string((size - at) / 8);
        for (uint32_t i = 0; i < count; ++i, at += 8) {
            const uint32_t id = BigEndian32(p + at);
            if (id >= kMaxParameterIds)
                return "its parameter record 'data' names parameter " + std::to_string(id) + " (ids stop at " +
                       std::to_string(kMaxParameterIds - 1) + ")";
        }
    }
    return {};
}

std::string BankFault(CFPropertyListRef state, CFPropertyListRef own)
{
    if (!Value(own, kBankStateKey))
        return {};
    const std::string named = std::string("its program bank (key '") + kBankStateKey + "')";
    CFTypeRef bank = Value(state, kBankStateKey);
    if (!bank)
        return std::string("it holds no program bank (key '") + kBankStateKey + "')";
    if (CFGetTypeID(bank) != CFDataGetTypeID())
        return named + " is not data";
    const auto size = size_t(CFDataGetLength(static_cast<CFDataRef>(bank)));
    if (size != kBankBytes && size != kOldBankBytes)
        return named + " is " + std::to_string(size) + " bytes; a bank is " + std::to_string(kBankBytes) +
               " bytes, or " + std::to_string(kOldBankBytes) + " in the older layout";
    return {};
}

}  // namespace

std::string StateFault(CFPropertyListRef state, CFPropertyListRef own)
{
    if (!IsDictionary(state))
        return "it is not a dictionary";
    // Without a dictionary from the unit there is nothing to measure against, and the lookups
    // below need one.
    if (!IsDictionary(own))
        return {};
    for (const char* key : {"version", "type", "subtype", "manufacturer"})
        if (std::string fault = NumberFault(state, own, key); !fault.empty())
            return fault;
    if (std::string fault = RecordFault(state); !fault.empty())
        return fault;
    return BankFault(state, own);
}

}  // namespace host
