/*
 * Exercises the Core Foundation calls behind cf/CoreFoundation.h: reference counts, container
 * ownership, equality, string encodings, number conversion and growing data. The tests share no
 * state; objects are made through the Create calls and released by the test that made them, so a
 * retain count read midway shows exactly what a container has added. Two tests run tables of
 * cases, where each row carries its input, the expected status and the expected output. Failing
 * input matters as much as good input here: null arguments, bad bytes, short buffers and values
 * that do not fit must give a defined answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "cf/CoreFoundation.h"

namespace {

// The caller owns the result and has to release it. Null comes back when s is null or its bytes
// are not valid in encoding e, and the encoding tests depend on that.
CFStringRef Str(const char* s, CFStringEncoding e = kCFStringEncodingUTF8)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, s, e);
}

TEST(CoreFoundation, RetainAndReleaseCount)
{
    CFStringRef s = Str("name");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(CFRetain(s), s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);  // freed: the sanitizer build reports any use after this
    // Null has to be accepted and ignored, unlike Apple's own CFRelease, which crashes on it.
    // Cleanup code in other tests may pass a null value.
    CFRelease(nullptr);
}

TEST(CoreFoundation, TypeDictionaryOwnsKeysAndValues)
{
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    CFStringRef key = Str("k");
    const UInt8 bytes[] = {1, 2, 3};
    CFDataRef first = CFDataCreate(kCFAllocatorDefault, bytes, 3);
    CFDataRef second = CFDataCreate(kCFAllocatorDefault, bytes, 2);

    CFDictionarySetValue(dict, key, first);
    EXPECT_EQ(CFGetRetainCount(key), 2);
    EXPECT_EQ(CFGetRetainCount(first), 2);

    // An equal key made elsewhere finds and replaces the same entry.
    CFStringRef sameKey = Str("k");
    EXPECT_EQ(CFDictionaryGetValue(dict, sameKey), first);
    // Replacing moves the dictionary's reference from one value to the other: first falls from 2
    // to 1 and second rises from 1 to 2. The key already stored is kept, so sameKey gains no
    // reference.
    CFDictionarySetValue(dict, sameKey, second);
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFGetRetainCount(second), 2);
    EXPECT_EQ(CFGetRetainCount(sameKey), 1);  // the first key stays the entry's key
    EXPECT_EQ(CFDictionaryGetValue(dict, key), second);

    // Lookup compares the characters exactly, so "K" does not find the entry stored under "k".
    CFStringRef missing = Str("K");
    EXPECT_EQ(CFDictionaryGetValue(dict, missing), nullptr);

    // Destroying the dictionary drops the one reference it holds on its key and on its current
    // value. first is not touched again, since the replacement already gave it back.
    CFRelease(dict);
    EXPECT_EQ(CFGetRetainCount(key), 1);
    EXPECT_EQ(CFGetRetainCount(second), 1);
    for (CFTypeRef o : {CFTypeRef(key), CFTypeRef(sameKey), CFTypeRef(missing), CFTypeRef(first), CFTypeRef(second)})
        CFRelease(o);
}

TEST(CoreFoundation, ContainersWithoutCallbacksHoldRawPointers)
{
    int a = 1, b = 2;
    // Null callbacks mean the array neither retains nor releases what it stores. That is what
    // allows addresses of plain ints on the stack, which have no reference count to change.
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 2, nullptr);
    CFArrayAppendValue(array, &a);
    CFArrayAppendValue(array, &b);
    EXPECT_EQ(CFArrayGetCount(array), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), &b);
    // With two entries, index 2 is one past the end and -1 lies before the start. Both must give
    // null and not read outside the storage.
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
    CFRelease(array);  // must not try to release the ints

    CFStringRef s = Str("x");
    CFMutableArrayRef retaining = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(retaining, s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(retaining);
    EXPECT_EQ(CFGetRetainCount(s), 1);

    // Keys by address: an equal string elsewhere is another key.
    CFMutableDictionaryRef plain = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, nullptr, nullptr);
    CFStringRef twin = Str("x");
    CFDictionarySetValue(plain, s, &a);
    EXPECT_EQ(CFDictionaryGetValue(plain, s), &a);
    EXPECT_EQ(CFDictionaryGetValue(plain, twin), nullptr);
    // Without key callbacks the dictionary took no reference, so s must outlive its use there.
    // That is why plain is released before s.
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(plain);
    CFRelease(twin);
    CFRelease(s);
}

TEST(CoreFoundation, EqualityAndTypes)
{
    // a and b hold the same text decoded from different encodings. They must compare equal,
    // because equality looks at the characters and not at how they arrived.
    CFStringRef a = Str("abc"), b = Str("abc", kCFStringEncodingASCII), c = Str("abd");
    const SInt32 i3 = 3;
    const Float64 d3 = 3.0, d35 = 3.5;
    CFNumberRef n3 = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &i3);
    CFNumberRef f3 = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &d3);
    CFNumberRef f35 = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &d35);
    const UInt8 bytes[] = {'a', 'b', 'c'};
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, 3);

    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_FALSE(CFEqual(a, c));
    // Numbers compare by value across storage types: the 32-bit integer 3 equals the double 3.0
    // but not 3.5.
    EXPECT_TRUE(CFEqual(n3, f3));
    EXPECT_FALSE(CFEqual(n3, f35));
    EXPECT_FALSE(CFEqual(a, data));  // same bytes, other type
    EXPECT_FALSE(CFEqual(a, nullptr));
    EXPECT_EQ(CFGetTypeID(a), CFStringGetTypeID());
    EXPECT_EQ(CFGetTypeID(n3), CFNumberGetTypeID());
    EXPECT_EQ(CFGetTypeID(data), CFDataGetTypeID());
    // Accessors given another type answer as for an empty object.
    EXPECT_EQ(CFDataGetLength(reinterpret_cast<CFDataRef>(a)), 0);
    // The cast changes only the static type, so the accessor has to check the object's own type
    // before it reads any field. Here three data bytes must not be reported as three characters.
    EXPECT_EQ(CFStringGetLength(reinterpret_cast<CFStringRef>(data)), 0);
    for (CFTypeRef o : {CFTypeRef(a), CFTypeRef(b), CFTypeRef(c), CFTypeRef(n3), CFTypeRef(f3), CFTypeRef(f35),
                        CFTypeRef(data)})
        CFRelease(o);
}

// One row decodes input with from, then encodes the string with to into a buffer of room bytes.
// When made is false no string exists, and the fields about its length and conversion go unused.
struct EncodingCase {
    const char* what;
    const char* input;
    CFStringEncoding from;
    CFStringEncoding to;
    // Counts the terminating null as well: "abcd" fits in 5 bytes, while 4 leave space for just
    // "abc".
    CFIndex room;
    bool made;
    CFIndex length;  // UTF-16 units
    bool converted;
    // Checked even when converted is false: a failed conversion still leaves the terminated part
    // that fitted or could be encoded.
    const char* output;
};

TEST(CoreFoundation, StringEncodings)
{
    // Some rows need working out. F0 9F 8E B9 is U+1F3B9, outside the 16-bit range, so it takes a
    // surrogate pair and has length 2. "ab" plus C3 A9 in 4 bytes leaves 3 for text; only half of
    // the last character would fit, so the output stops at "ab". C0 AF spells a slash in two bytes
    // where one is enough, and ED A0 80 encodes the surrogate U+D800; both are invalid UTF-8.
    const EncodingCase cases[] = {
        {"ascii", "Init", kCFStringEncodingASCII, kCFStringEncodingUTF8, 64, true, 4, true, "Init"},
        {"ascii refuses high bytes", "caf\xE9", kCFStringEncodingASCII, 0, 0, false, 0, false, ""},
        {"latin-1 to utf-8", "caf\xE9", kCFStringEncodingISOLatin1, kCFStringEncodingUTF8, 64, true, 4, true,
         "caf\xC3\xA9"},
        {"utf-8 to latin-1", "caf\xC3\xA9", kCFStringEncodingUTF8, kCFStringEncodingISOLatin1, 64, true, 4, true,
         "caf\xE9"},
        {"no ascii form", "caf\xC3\xA9", kCFStringEncodingUTF8, kCFStringEncodingASCII, 64, true, 4, false, "caf"},
        {"astral character", "\xF0\x9F\x8E\xB9", kCFStringEncodingUTF8, kCFStringEncodingUTF8, 64, true, 2, true,
         "\xF0\x9F\x8E\xB9"},
        {"fits exactly", "abcd", kCFStringEncodingUTF8, kCFStringEncodingUTF8, 5, true, 4, true, "abcd"},
        {"one byte short", "abcd", kCFStringEncodingUTF8, kCFStringEncodingUTF8, 4, true, 4, false, "abc"},
        {"cut at a character", "ab\xC3\xA9", kCFStringEncodingUTF8, kCFStringEncodingUTF8, 4, true, 3, false, "ab"},
        {"broken utf-8", "a\xC3", kCFStringEncodingUTF8, 0, 0, false, 0, false, ""},
        {"overlong utf-8", "\xC0\xAF", kCFStringEncodingUTF8, 0, 0, false, 0, false, ""},
        {"surrogate in utf-8", "\xED\xA0\x80", kCFStringEncodingUTF8, 0, 0, false, 0, false, ""},
        {"stray continuation", "\x80", kCFStringEncodingUTF8, 0, 0, false, 0, false, ""},
        {"empty", "", kCFStringEncodingASCII, kCFStringEncodingUTF8, 1, true, 0, true, ""},
    };
    for (const EncodingCase& c : cases) {
        CFStringRef s = Str(c.input, c.from);
        ASSERT_EQ(s != nullptr, c.made) << c.what;
        if (!s)
            continue;
        EXPECT_EQ(CFStringGetLength(s), c.length) << c.what;
        char buf[64];
        // With the buffer filled with 'z', a missing terminator shows up as extra characters in
        // the string comparison.
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(bool(CFStringGetCString(s, buf, c.room, c.to)), c.converted) << c.what;
        EXPECT_STREQ(buf, c.output) << c.what;
        CFRelease(s);
    }
    EXPECT_EQ(Str(nullptr), nullptr);
}

TEST(CoreFoundation, NumbersConvertOnlyWhenExact)
{
    struct Case {
        const char* what;
        CFNumberType fromType;
        double from;  // stored through the matching C type
        CFNumberType toType;
        bool exact;
        double to;
    };
    // An inexact conversion returns false but still stores the nearest usable value: 5e9 is
    // limited to 2147483647, 2.5 is cut to 2, 0.1 is rounded to the nearest float, and NaN becomes
    // 0.
    const Case cases[] = {
        {"int to float", kCFNumberSInt32Type, 7, kCFNumberFloat32Type, true, 7},
        {"int64 too big for int32", kCFNumberSInt64Type, 5e9, kCFNumberSInt32Type, false, 2147483647},
        {"negative int64 too small", kCFNumberSInt64Type, -5e9, kCFNumberSInt32Type, false, -2147483648.0},
        {"whole double to int", kCFNumberFloat64Type, 42, kCFNumberSInt32Type, true, 42},
        {"fraction to int", kCFNumberFloat64Type, 2.5, kCFNumberSInt32Type, false, 2},
        {"huge double to int", kCFNumberFloat64Type, 1e300, kCFNumberSInt32Type, false, 2147483647},
        {"double to float, rounded", kCFNumberFloat64Type, 0.1, kCFNumberFloat32Type, false, double(0.1f)},
        {"float to double", kCFNumberFloat32Type, 0.5, kCFNumberFloat64Type, true, 0.5},
        {"NaN to int", kCFNumberFloat64Type, std::nan(""), kCFNumberSInt64Type, false, 0},
    };
    for (const Case& c : cases) {
        // The integer casts are guarded because converting an out-of-range double or NaN to an
        // integer is undefined behaviour in C++. A row such as 5e9 must therefore not reach the
        // SInt32 cast.
        const SInt32 i32 = SInt32(c.fromType == kCFNumberSInt32Type ? c.from : 0);
        const SInt64 i64 = SInt64(c.fromType == kCFNumberSInt64Type ? c.from : 0);
        const Float32 f32 = Float32(c.from);
        const Float64 f64 = c.from;
        // CFNumberCreate reads raw memory according to fromType, so the pointer has to lead to the
        // variable of exactly that type.
        const void* in = c.fromType == kCFNumberSInt32Type   ? static_cast<const void*>(&i32)
                         : c.fromType == kCFNumberSInt64Type ? static_cast<const void*>(&i64)
                         : c.fromType == kCFNumberFloat32Type ? static_cast<const void*>(&f32)
                                                              : static_cast<const void*>(&f64);
        CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, c.fromType, in);
        ASSERT_NE(n, nullptr) << c.what;
        double got = 0;
        bool exact = false;
        switch (c.toType) {
        case kCFNumberSInt32Type: {
            // No row expects -1, so an output that was not written fails the comparison below. The
            // other branches start the same way.
            SInt32 v = -1;
            exact = CFNumberGetValue(n, c.toType, &v);
            got = v;
            break;
        }
        case kCFNumberSInt64Type: {
            SInt64 v = -1;
            exact = CFNumberGetValue(n, c.toType, &v);
            got = double(v);
            break;
        }
        case kCFNumberFloat32Type: {
            Float32 v = -1;
            exact = CFNumberGetValue(n, c.toType, &v);
            got = v;
            break;
        }
        default: {
            Float64 v = -1;
            exact = CFNumberGetValue(n, c.toType, &v);
            got = v;
        }
        }
        EXPECT_EQ(exact, c.exact) << c.what;
        EXPECT_EQ(got, c.to) << c.what;
        CFRelease(n);
    }
}

TEST(CoreFoundation, MutableDataGrows)
{
    // A capacity of 0 sets no limit, so the 100000-byte append has to make the storage grow.
    CFMutableDataRef data = CFDataCreateMutable(kCFAllocatorDefault, 0);
    std::string text(100000, 'q');
    CFDataAppendBytes(data, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()));
    CFDataAppendBytes(data, reinterpret_cast<const UInt8*>("end"), 3);
    // A null source with a length of 5 must add nothing: the total stays at 100000 + 3.
    CFDataAppendBytes(data, nullptr, 5);
    ASSERT_EQ(CFDataGetLength(data), 100003);
    // The byte pointer is fetched after the last append, since growth can move the storage and
    // leave an earlier pointer dangling.
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data) + 100000, "end", 3), 0);
    CFRelease(data);
    EXPECT_EQ(CFDataCreate(kCFAllocatorDefault, nullptr, 4), nullptr);
}

}  // namespace
