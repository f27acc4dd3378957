/*
 * Implements the objects as structs derived from CFObjectBase, which callers hold as untyped
 * pointers. The typed accessors first pass the pointer through As or AsMutable, which compare the
 * stored type ID and give null on a mismatch, so each accessor has one early exit for null and
 * wrong type alike. CFRetain and CFRelease work on the base alone, and the last release runs the
 * derived destructor, where a container releases what it retained. Dictionaries and arrays fix
 * their retain flags at creation, and insertion and destruction both follow them, which keeps the
 * counts balanced.
 */
#include "cf/CoreFoundation.h"

#include "cf/CFObject.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

using namespace cfobject;

struct CFStringObject : CFObjectBase {
    CFStringObject() : CFObjectBase(kStringTypeID) {}
    std::u32string chars;  // Unicode scalar values
};

struct CFDataObject : CFObjectBase {
    CFDataObject() : CFObjectBase(kDataTypeID) {}
    std::vector<UInt8> bytes;
};

// isFloat selects the member that holds the value: d when it is true, i otherwise. The other one
// stays 0.
struct CFNumberObject : CFObjectBase {
    CFNumberObject() : CFObjectBase(kNumberTypeID) {}
    bool isFloat = false;
    SInt64 i = 0;
    double d = 0;
};

struct CFDictionaryObject : CFObjectBase {
    CFDictionaryObject() : CFObjectBase(kDictionaryTypeID) {}
    // Undoes the retains of CFDictionarySetValue under the same two flags. A stored value may be
    // null, which CFRelease ignores; a key is never null because CFDictionarySetValue refuses it.
    ~CFDictionaryObject() override
    {
        for (auto& [k, v] : entries) {
            if (byValue)
                CFRelease(k);
            if (retainValues)
                CFRelease(v);
        }
    }
    // Governs two things at once: keys are retained, and they are matched with CFEqual instead of
    // by address. It must not change once entries exist, or the destructor would release keys that
    // were never retained.
    bool byValue = false;
    bool retainValues = false;
    // Insertion order, no duplicate keys: CFDictionarySetValue searches before it appends.
    std::vector<std::pair<const void*, const void*>> entries;
};

struct CFArrayObject : CFObjectBase {
    CFArrayObject() : CFObjectBase(kArrayTypeID) {}
    ~CFArrayObject() override
    {
        if (retainValues)
            for (const void* v : values)
                CFRelease(v);
    }
    bool retainValues = false;
    std::vector<const void*> values;
};

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {1};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {1};
const CFArrayCallBacks kCFTypeArrayCallBacks = {1};

namespace {

// Expects a live object whose CFObjectBase part sits at the very address passed in, since the void
// pointer carries no type to adjust by. A null pointer must be caught before the result is
// dereferenced.
const CFObjectBase* Base(CFTypeRef p)
{
    return static_cast<const CFObjectBase*>(p);
}

// The id must be the one that T's constructor passes to CFObjectBase; the cast is unchecked beyond
// that comparison.
template <class T>
const T* As(CFTypeRef p, CFTypeID id)
{
    if (!p || Base(p)->typeID != id)
        return nullptr;
    return static_cast<const T*>(Base(p));
}

template <class T>
T* AsMutable(void* p, CFTypeID id)
{
    return const_cast<T*>(As<T>(p, id));
}

// Gives null instead of throwing when the object itself cannot be allocated. Memory its members
// need later can still throw, hence the try blocks in the Create calls.
template <class T>
T* Make()
{
    return new (std::nothrow) T;
}

// --- text encodings ---

bool DecodeUTF8(const unsigned char* s, std::u32string& out)
{
    // Each pass takes one lead byte, whose high bits tell how many continuation bytes follow, and
    // keeps its payload bits in cp. E2 82 AC gives cp 0x2 and more 2, then 0x82, then 0x20AC.
    while (*s) {
        const unsigned char c = *s++;
        char32_t cp;
        int more;
        if (c < 0x80) {
            out.push_back(c);
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            more = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            more = 3;
        } else {
            return false;
        }
        for (int k = 0; k < more; ++k) {
            const unsigned char n = *s;
            // A string that ends inside a sequence fails here too, as the NUL is not a
            // continuation byte. It is tested before s advances, so the loop never steps over the
            // terminator.
            if ((n & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (n & 0x3F);
            ++s;
        }
        // The smallest code point that needs each length, indexed by the number of continuation
        // bytes. Overlong forms fall below it: C1 81 decodes to 0x41, less than 0x80, and is
        // refused. Surrogates and values above 0x10FFFF are refused as well.
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
    }
    return true;
}

// Bytes of one character in the encoding; 0 when it has no representation.
int EncodeChar(char32_t cp, CFStringEncoding encoding, char out[4])
{
    switch (encoding) {
    case kCFStringEncodingASCII:
        if (cp > 0x7F)
            return 0;
        out[0] = char(cp);
        return 1;
    case kCFStringEncodingISOLatin1:
        if (cp > 0xFF)
            return 0;
        out[0] = char(cp);
        return 1;
    case kCFStringEncodingUTF8:
        if (cp < 0x80) {
            out[0] = char(cp);
            return 1;
        }
        if (cp < 0x800) {
            out[0] = char(0xC0 | (cp >> 6));
            out[1] = char(0x80 | (cp & 0x3F));
            return 2;
        }
        // Six bits go into each continuation byte and the rest into the lead byte: 0x20AC splits
        // into 0x2, 0x02 and 0x2C, giving E2 82 AC.
        if (cp < 0x10000) {
            out[0] = char(0xE0 | (cp >> 12));
            out[1] = char(0x80 | ((cp >> 6) & 0x3F));
            out[2] = char(0x80 | (cp & 0x3F));
            return 3;
        }
        out[0] = char(0xF0 | (cp >> 18));
        out[1] = char(0x80 | ((cp >> 12) & 0x3F));
        out[2] = char(0x80 | ((cp >> 6) & 0x3F));
        out[3] = char(0x80 | (cp & 0x3F));
        return 4;
    default:
        return 0;
    }
}

}  // namespace

// --- any object ---

CFTypeRef CFRetain(CFTypeRef object)
{
    // Relaxed order is enough: the caller already holds a reference, so the object cannot go away
    // during the increment.
    if (object)
        const_cast<CFObjectBase*>(Base(object))->refCount.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void CFRelease(CFTypeRef object)
{
    if (!object)
        return;
    auto* base = const_cast<CFObjectBase*>(Base(object));
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' writes before their own releases visible to
    // the destructor.
    if (base->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete base;
}

// A snapshot: another thread may change the count before the caller looks at it.
CFIndex CFGetRetainCount(CFTypeRef object)
{
    return object ? Base(object)->refCount.load(std::memory_order_relaxed) : 0;
}

CFTypeID CFGetTypeID(CFTypeRef object)
{
    return object ? Base(object)->typeID : 0;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    // Two nulls are not equal. The same object equals itself without a look at its contents, even
    // a number that holds NaN.
    if (a == b)
        return a != nullptr;
    if (!a || !b || Base(a)->typeID != Base(b)->typeID)
        return false;
    switch (Base(a)->typeID) {
    case kStringTypeID:
        return As<CFStringObject>(a, kStringTypeID)->chars == As<CFStringObject>(b, kStringTypeID)->chars;
    case kDataTypeID:
        return As<CFDataObject>(a, kDataTypeID)->bytes == As<CFDataObject>(b, kDataTypeID)->bytes;
    case kNumberTypeID: {
        auto* x = As<CFNumberObject>(a, kNumberTypeID);
        auto* y = As<CFNumberObject>(b, kNumberTypeID);
        if (!x->isFloat && !y->isFloat)
            return x->i == y->i;
        // Two integers were compared exactly above; once a float is involved both sides become
        // doubles, so integer 3 equals 3.0.
        const double dx = x->isFloat ? x->d : double(x->i);
        const double dy = y->isFloat ? y->d : double(y->i);
        return dx == dy;
    }
    default:
        return false;
    }
}

// --- strings ---

CFTypeID CFStringGetTypeID()
{
    return kStringTypeID;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding)
{
    if (!cStr)
        return nullptr;
    // Decoded before the object is made, so a bad byte or a failed allocation leaves no object to
    // delete.
    std::u32string chars;
    const auto* s = reinterpret_cast<const unsigned char*>(cStr);
    try {
        switch (encoding) {
        case kCFStringEncodingASCII:
            for (; *s; ++s) {
                if (*s > 0x7F)
                    return nullptr;
                chars.push_back(*s);
            }
            break;
        case kCFStringEncodingISOLatin1:
            // Latin-1 byte values are the code points themselves, so every byte is accepted.
            for (; *s; ++s)
                chars.push_back(*s);
            break;
        case kCFStringEncodingUTF8:
            if (!DecodeUTF8(s, chars))
                return nullptr;
            break;
        default:
            return nullptr;
        }
        auto* str = Make<CFStringObject>();
        if (str)
            str->chars = std::move(chars);
        return str;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CFIndex CFStringGetLength(CFStringRef string)
{
    auto* s = As<CFStringObject>(string, kStringTypeID);
    if (!s)
        return 0;
    CFIndex n = 0;
    // Characters above 0xFFFF take a surrogate pair in UTF-16: a string holding only U+1F600 has
    // length 2 although chars has one element.
    for (char32_t c : s->chars)
        n += c > 0xFFFF ? 2 : 1;
    return n;
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (!buffer || bufferSize <= 0)
        return false;
    // Terminated before the type check, so a wrong or null string still leaves an empty C string
    // behind.
    buffer[0] = 0;
    auto* s = As<CFStringObject>(string, kStringTypeID);
    if (!s)
        return false;
    CFIndex used = 0;
    for (char32_t c : s->chars) {
        char bytes[4];
        const int n = EncodeChar(c, encoding, bytes);
        // The extra 1 keeps room for the NUL. With bufferSize 3, a two-byte character fits at used
        // 0 (0+2+1 = 3); a further one-byte character needs 4 and stops the copy. No character is
        // ever split.
        if (n == 0 || used + n + 1 > bufferSize) {
            buffer[used] = 0;
            return false;
        }
        std::memcpy(buffer + used, bytes, size_t(n));
        used += n;
    }
    buffer[used] = 0;
    return true;
}

// --- data ---

CFTypeID CFDataGetTypeID()
{
    return kDataTypeID;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    // Null bytes are accepted with length 0, which makes an empty object.
    if (length < 0 || (length > 0 && !bytes))
        return nullptr;
    auto* data = Make<CFDataObject>();
    if (!data)
        return nullptr;
    try {
        data->bytes.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        delete data;
        return nullptr;
    }
    return data;
}

// The capacity only reserves memory: the length starts at 0 and may grow past it. Zero or a
// negative capacity reserves nothing.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity)
{
    auto* data = Make<CFDataObject>();
    if (!data)
        return nullptr;
    try {
        if (capacity > 0)
            data->bytes.reserve(size_t(capacity));
    } catch (const std::bad_alloc&) {
        delete data;
        return nullptr;
    }
    return data;
}

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length)
{
    auto* d = AsMutable<CFDataObject>(data, kDataTypeID);
    if (d && bytes && length > 0)
        d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

CFIndex CFDataGetLength(CFDataRef data)
{
    auto* d = As<CFDataObject>(data, kDataTypeID);
    return d ? CFIndex(d->bytes.size()) : 0;
}

// The pointer belongs to the object and is borrowed: appending may move the bytes, and the last
// release frees them.
const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    auto* d = As<CFDataObject>(data, kDataTypeID);
    return d ? d->bytes.data() : nullptr;
}

// --- numbers ---

CFTypeID CFNumberGetTypeID()
{
    return kNumberTypeID;
}

// Widens the input to SInt64 or double, both lossless, so the original width is forgotten and only
// isFloat remains. valuePtr must point to a value of the type named.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr)
{
    if (!valuePtr)
        return nullptr;
    auto* n = Make<CFNumberObject>();
    if (!n)
        return nullptr;
    switch (type) {
    case kCFNumberSInt32Type:
        n->i = *static_cast<const SInt32*>(valuePtr);
        break;
    case kCFNumberSInt64Type:
        n->i = *static_cast<const SInt64*>(valuePtr);
        break;
    case kCFNumberFloat32Type:
        n->isFloat = true;
        n->d = *static_cast<const Float32*>(valuePtr);
        break;
    case kCFNumberFloat64Type:
        n->isFloat = true;
        n->d = *static_cast<const Float64*>(valuePtr);
        break;
    default:
        delete n;
        return nullptr;
    }
    return n;
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    auto* n = As<CFNumberObject>(number, kNumberTypeID);
    return n && n->isFloat;
}

namespace {

// Writes out in every case: the converted value, the nearest limit when out of range, or 0 for
// NaN. The result tells whether the value survived exactly, so 2.5 stores 2 and returns false.
template <class I>
bool ToInteger(const CFNumberObject* n, I& out)
{
    constexpr auto lo = std::numeric_limits<I>::min();
    constexpr auto hi = std::numeric_limits<I>::max();
    if (!n->isFloat) {
        if (n->i < SInt64(lo) || n->i > SInt64(hi)) {
            out = n->i < 0 ? lo : hi;
            return false;
        }
        out = I(n->i);
        return true;
    }
    // Doubles: range checked before the conversion, which would be undefined outside it.
    if (!(n->d >= double(lo)) || !(n->d < -double(lo))) {
        out = std::isnan(n->d) ? 0 : (n->d < 0 ? lo : hi);
        return false;
    }
    out = I(n->d);
    return double(out) == n->d;
}

// The range test comes first because converting an integer near the SInt64 maximum to floating
// point can round to 2^63, which cannot be cast back.
bool SameInteger(double d, SInt64 i)
{
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && SInt64(d) == i;
}

}  // namespace

// For a supported type the destination is written even when the answer is false, so callers who
// accept rounding can still use it. An unknown type leaves it untouched.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr)
{
    auto* n = As<CFNumberObject>(number, kNumberTypeID);
    if (!n || !valuePtr)
        return false;
    switch (type) {
    case kCFNumberSInt32Type:
        return ToInteger(n, *static_cast<SInt32*>(valuePtr));
    case kCFNumberSInt64Type:
        return ToInteger(n, *static_cast<SInt64*>(valuePtr));
    case kCFNumberFloat32Type: {
        const float f = n->isFloat ? float(n->d) : float(n->i);
        *static_cast<Float32*>(valuePtr) = f;
        // An integer is checked by converting back: 16777217 becomes 16777216 as a float and gives
        // false. NaN needs its own test since it never equals itself.
        return n->isFloat ? (std::isnan(n->d) || double(f) == n->d) : SameInteger(double(f), n->i);
    }
    case kCFNumberFloat64Type: {
        const double d = n->isFloat ? n->d : double(n->i);
        *static_cast<Float64*>(valuePtr) = d;
        return n->isFloat || SameInteger(d, n->i);
    }
    default:
        return false;
    }
}

// --- dictionaries ---

CFTypeID CFDictionaryGetTypeID()
{
    return kDictionaryTypeID;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    auto* dict = Make<CFDictionaryObject>();
    if (!dict)
        return nullptr;
    dict->byValue = keyCallBacks && keyCallBacks->retainsAndComparesValues;
    dict->retainValues = valueCallBacks && valueCallBacks->retainsValues;
    try {
        if (capacity > 0)
            dict->entries.reserve(size_t(capacity));
    } catch (const std::bad_alloc&) {
        delete dict;
        return nullptr;
    }
    return dict;
}

namespace {

// A linear search, so each lookup and each insertion costs time in proportion to the entry count.
// The result points into entries and is valid only until the next insertion.
std::pair<const void*, const void*>* Find(const CFDictionaryObject* dict, const void* key)
{
    for (auto& e : const_cast<CFDictionaryObject*>(dict)->entries)
        if (dict->byValue ? bool(CFEqual(e.first, key)) : e.first == key)
            return &e;
    return nullptr;
}

}  // namespace

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value)
{
    auto* d = AsMutable<CFDictionaryObject>(dict, kDictionaryTypeID);
    if (!d || !key)
        return;
    if (auto* e = Find(d, key)) {
        if (d->retainValues) {
            // Retained before the old value is released: when both are the same object with one
            // reference, the other order would destroy it. The key already stored stays, and the
            // new one is not retained.
            CFRetain(value);
            CFRelease(e->second);
        }
        e->second = value;
        return;
    }
    // Appended before anything is retained, so a throw here leaves the reference counts unchanged.
    d->entries.emplace_back(key, value);
    if (d->byValue)
        CFRetain(key);
    if (d->retainValues)
        CFRetain(value);
}

// The value is borrowed, not retained for the caller. Null can also mean that null was stored
// under the key.
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key)
{
    auto* d = As<CFDictionaryObject>(dict, kDictionaryTypeID);
    if (!d || !key)
        return nullptr;
    auto* e = Find(d, key);
    return e ? e->second : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict)
{
    auto* d = As<CFDictionaryObject>(dict, kDictionaryTypeID);
    return d ? CFIndex(d->entries.size()) : 0;
}

// One index serves both arrays, so keys[i] and values[i] belong to the same entry. Nothing is
// retained for the caller.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values)
{
    auto* d = As<CFDictionaryObject>(dict, kDictionaryTypeID);
    if (!d)
        return;
    size_t i = 0;
    for (const auto& [k, v] : d->entries) {
        if (keys)
            keys[i] = k;
        if (values)
            values[i] = v;
        ++i;
    }
}

// --- arrays ---

CFTypeID CFArrayGetTypeID()
{
    return kArrayTypeID;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks)
{
    auto* array = Make<CFArrayObject>();
    if (!array)
        return nullptr;
    array->retainValues = callBacks && callBacks->retainsValues;
    try {
        if (capacity > 0)
            array->values.reserve(size_t(capacity));
    } catch (const std::bad_alloc&) {
        delete array;
        return nullptr;
    }
    return array;
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    auto* a = AsMutable<CFArrayObject>(array, kArrayTypeID);
    if (!a)
        return;
    // The push may throw; retaining afterwards means a failed append leaves no extra reference.
    a->values.push_back(value);
    if (a->retainValues)
        CFRetain(value);
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    auto* a = As<CFArrayObject>(array, kArrayTypeID);
    return a ? CFIndex(a->values.size()) : 0;
}

// Returns a borrowed pointer; a caller that keeps it beyond the array's own reference must retain
// it.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    auto* a = As<CFArrayObject>(array, kArrayTypeID);
    if (!a || index < 0 || index >= CFIndex(a->values.size()))
        return nullptr;
    return a->values[size_t(index)];
}
