// The state file's text where its exact bytes and values matter, each held
// to libplist's as well (PlistReference.h): every kind of value written,
// data's lines at each depth, and what a value the markup check lets
// through reads as.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/PlistReference.h"
#include "host/StateFile.h"

namespace host {
namespace {

namespace ref = plist_reference;
using ref::Dict;
using ref::kPrefix;
using ref::ReadingDisagrees;
using ref::Str;

// --- the texts that matter, exactly ---

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";

// The type code has to match T: CFNumberCreate reads as many bytes at &value as the code names, so
// an SInt32 passed with kCFNumberSInt64Type would be read past its end.
template <class T>
CFHolder Number(CFNumberType type, T value)
{
    return CFHolder(CFNumberCreate(kCFAllocatorDefault, type, &value));
}

// A fixed pattern, so that the base64 in the table below can be worked out by hand. The first
// bytes are 11, 48, 85, 122 and 159, in hex 0B 30 55 7A 9F: the first three encode as CzBV, the
// fourth alone adds eg==, the fourth and fifth together add ep8=.
CFHolder Bytes(size_t length)
{
    std::vector<UInt8> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = UInt8(i * 37 + 11);
    return CFHolder(CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(length)));
}

TEST(PropertyListXml, EachKindIsWrittenAsLibplistWroteIt)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        CFHolder value;
        std::string text;  // the value's line under the key "v"
    };
    // Reals carry up to 17 significant digits, enough to give the same double back, so 0.1 shows
    // its tail while 1.0 is just 1. Zero is written 0.0 whatever its sign, and a NaN loses its
    // sign too. A Float32 is written as the double it widens to, hence 0.1111111119389534. In the
    // string, the angle brackets and the ampersand are escaped; the quotes, the tab and the byte 1
    // go out as they are. Empty data still gets its closing tag on a line of its own.
    const Case cases[] = {
        {Number(kCFNumberSInt64Type, SInt64(-5)), "<integer>-5</integer>"},
        {Number(kCFNumberSInt32Type, SInt32(-1635085685)), "<integer>-1635085685</integer>"},
        {Number(kCFNumberSInt64Type, std::numeric_limits<SInt64>::min()), "<integer>-9223372036854775808</integer>"},
        {Number(kCFNumberSInt64Type, std::numeric_limits<SInt64>::max()), "<integer>9223372036854775807</integer>"},
        {Number(kCFNumberFloat64Type, 0.1), "<real>0.10000000000000001</real>"},
        {Number(kCFNumberFloat64Type, 1.0), "<real>1</real>"},
        {Number(kCFNumberFloat64Type, -2.5), "<real>-2.5</real>"},
        {Number(kCFNumberFloat64Type, 0.0), "<real>0.0</real>"},
        {Number(kCFNumberFloat64Type, -0.0), "<real>0.0</real>"},
        {Number(kCFNumberFloat64Type, 1e17), "<real>1e+17</real>"},
        {Number(kCFNumberFloat64Type, 123456789012345678.0), "<real>1.2345678901234568e+17</real>"},
        {Number(kCFNumberFloat64Type, 1e-5), "<real>1.0000000000000001e-05</real>"},
        {Number(kCFNumberFloat64Type, DBL_TRUE_MIN), "<real>4.9406564584124654e-324</real>"},
        {Number(kCFNumberFloat64Type, DBL_MAX), "<real>1.7976931348623157e+308</real>"},
        {Number(kCFNumberFloat32Type, 0.11111111f), "<real>0.1111111119389534</real>"},
        {Number(kCFNumberFloat64Type, nan), "<real>nan</real>"},
        {Number(kCFNumberFloat64Type, -nan), "<real>nan</real>"},
        {Number(kCFNumberFloat64Type, inf), "<real>+infinity</real>"},
        {Number(kCFNumberFloat64Type, -inf), "<real>-infinity</real>"},
        {Str("<a & b>\"'\t\x01\xC3\xA9"), "<string>&lt;a &amp; b&gt;\"'\t\x01\xC3\xA9</string>"},
        {Str(""), "<string></string>"},
        {Bytes(0), "<data>\n\t</data>"},
        {Bytes(3), "<data>\n\tCzBV\n\t</data>"},
        {Bytes(4), "<data>\n\tCzBVeg==\n\t</data>"},
        {Bytes(5), "<data>\n\tCzBVep8=\n\t</data>"},
    };
    for (const Case& c : cases) {
        CFHolder dict(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks));
        CFDictionarySetValue(Dict(dict), Str("v").get(), c.value.get());
        // The value stands one level down, so the tabs inside the data texts of the table are
        // those of depth 1; the same bytes at another depth would need other text.
        const std::string expected = kHead + "<dict>\n\t<key>v</key>\n\t" + c.text + "\n</dict>\n</plist>\n";
        // Both writers are held to the same literal, so a failure tells which of the two moved:
        // the host's own, or the library it is measured against.
        EXPECT_EQ(FormatStateFile(dict.get()), expected);
        EXPECT_EQ(ref::Format(dict.get()), expected);
    }
}

// Data's lines: as many bytes as 76 columns hold at the indent (tabs as 8
// columns, at most 8 of them), whole groups of three.
TEST(PropertyListXml, DataLinesNarrowWithTheDepthDownToNineBytes)
{
    struct Case {
        int depth;
        size_t bytesPerLine;
    };
    // At depth 0 the 76 columns hold 19 groups of four characters, 57 bytes. Each tab takes 8
    // columns, two groups, so 6 bytes: depth 1 leaves 68 columns and 51 bytes, depth 5 leaves 36
    // and 27. At depth 8 there are 12 columns and 9 bytes, and there it stays, as no more than 8
    // tabs are counted.
    const Case cases[] = {{0, 57}, {1, 51}, {2, 45}, {5, 27}, {7, 15}, {8, 9}, {9, 9}, {12, 9}};
    for (const Case& c : cases) {
        // Three full lines and one byte over, which forces a short last line with padding: 172
        // bytes at depth 0, 28 at depth 8.
        CFHolder value = Bytes(3 * c.bytesPerLine + 1);
        // Wraps from the inside out, one array a round. The array's callbacks retain the element,
        // so the inner value lives on when the holder is given the array in its place.
        for (int depth = c.depth; depth > 0; --depth) {
            CFHolder array(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
            CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.get())), value.get());
            value = std::move(array);
        }
        const std::string text = FormatStateFile(value.get());
        // Checked first and with ASSERT: the offsets below are counted in this text and mean
        // little once it differs.
        ASSERT_EQ(text, ref::Format(value.get())) << c.depth;
        // Data lines stop at 8 tabs, but the closing tag is indented by the real depth. At depth
        // 12 the lines have 8 tabs and the closing tag has 12, which is why the last check uses
        // c.depth and not this string.
        const std::string tabs(size_t(std::min(c.depth, 8)), '\t');
        // The dots stand for any base64 characters; only the length of this line is used.
        const std::string line = tabs + std::string(c.bytesPerLine / 3 * 4, '.') + "\n";
        const size_t open = text.find("<data>\n") + 7;
        // Three full lines, a last one of one byte, the closing tag at the full depth.
        size_t at = open;
        for (int n = 0; n < 3; ++n) {
            const size_t end = text.find('\n', at) + 1;
            EXPECT_EQ(end - at, line.size()) << c.depth;
            EXPECT_EQ(text.compare(at, tabs.size(), tabs), 0) << c.depth;
            at = end;
        }
        const size_t last = text.find('\n', at) + 1;
        EXPECT_EQ(last - at, tabs.size() + 5) << c.depth;  // one byte: two characters and "=="
        // The offset last is one past the newline, so the two characters before the newline start
        // at last - 3.
        EXPECT_EQ(text.compare(last - 3, 2, "=="), 0) << c.depth;
        EXPECT_EQ(text.compare(last, size_t(c.depth) + 8, std::string(size_t(c.depth), '\t') + "</data>\n"), 0)
            << c.depth;
    }
    CFHolder empty(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks));
    EXPECT_EQ(FormatStateFile(empty.get()), kHead + "<dict/>\n</plist>\n");
}

// How libplist read values the markup check lets through; the host reads
// them the same (a leading 0 makes an integer octal, a real is read as far
// as it is a number, an entity is known by how its name begins).
TEST(PropertyListXml, ValuesAreReadAsLibplistReadThem)
{
    struct Case {
        std::string body;  // of the top-level dictionary
        std::string read;  // what 'v' is, or the refusal
    };
    // The number readers stop at the first character that does not fit: 09 is octal and ends
    // before the 9, giving 0. Integers past the signed range wrap, so 2^64 - 1 reads as -1. In a
    // real, comments drop out and CDATA counts, but an entity is not decoded, so &#49; gives 0 and
    // not 1. With a key given twice the last value wins, and a key or a nested plist in a value's
    // place is read as a value.
    const Case cases[] = {
        {"<key>v</key><integer>010</integer>", "integer 8"},
        {"<key>v</key><integer>-010</integer>", "integer -8"},
        {"<key>v</key><integer>09</integer>", "integer 0"},
        {"<key>v</key><integer>-0</integer>", "integer 0"},
        {"<key>v</key><integer>18446744073709551615</integer>", "integer -1"},
        {"<key>v</key><integer>9223372036854775808</integer>", "integer -9223372036854775808"},
        {"<key>v</key><real>1.5abc</real>", "real 1.5"},
        {"<key>v</key><real></real>", "real 0"},
        {"<key>v</key><real/>", "real 0"},
        {"<key>v</key><real>\n 2 </real>", "real 2"},
        {"<key>v</key><real>0x1p3</real>", "real 8"},
        {"<key>v</key><real>-infinity</real>", "real -inf"},
        {"<key>v</key><real>1e400</real>", "real inf"},
        {"<key>v</key><real>1<!-- -->5</real>", "real 15"},
        {"<key>v</key><real><![CDATA[2.5]]></real>", "real 2.5"},
        {"<key>v</key><real>&#49;</real>", "real 0"},
        {"<key>v</key><string>a&#x41;&#66;&lt;&ampere;&quot;&apos;&#x0x43;&# 68;</string>", "string aAB<&\"'CD"},
        {"<key>v</key><string>&#x1F600;&#233;</string>", "string \xF0\x9F\x98\x80\xC3\xA9"},
        {"<key>v</key><string>a&</string>", "string a&"},
        {"<key>v</key><string> a\n</string>", "string  a\n"},
        {"<key>v</key><string>a<!--x-->b</string>", "string ab"},
        {"<key>v</key><string><![CDATA[<&>]]>&amp;</string>", "string <&>&"},
        {"<key>v</key><string/>", "string "},
        {"<key>v</key><string>a&b</string>", "it is not an XML property list"},
        {"<key>v</key><string>&#0;</string>", "it is not an XML property list"},
        {"<key>v</key><string>&#123456789;</string>", "it is not an XML property list"},
        {"<key>v</key><string>&#xD800;</string>", "a string is not valid UTF-8"},
        {"<key>v</key><data></data>", "data 0"},
        {"<key>v</key><data/>", "data 0"},
        {"<key>v</key><data>AAAA\nAA==</data>", "data 4"},
        {"<key>v</key><string>1</string><key>v</key><string>2</string>", "string 2"},
        {"<key>v</key><true/><key>v</key><string>x</string>", "string x"},
        {"<key>v</key><key>b</key>", "string b"},
        {"<key>v</key><plist><string>x</string></plist>", "string x"},
        {"<key/><string>x</string>", "it is not an XML property list"},
        {"<key>v</key><dict/ >", "it is not an XML property list"},
        {"<key>v</key><string>x</string ><key>w</key><integer>1</integer\n>", "string x"},
        {"<key>v</key><false/>", "it holds a boolean, which no unit state has"},
    };
    for (const Case& c : cases) {
        const std::string text = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>" + c.body + "</dict>\n</plist>\n";
        std::string outcome;
        // The empty string means that the host and libplist agree on this text. The host's reading
        // is then held to the table, so agreeing on a wrong value fails as well.
        EXPECT_EQ(ReadingDisagrees(text, outcome), "") << c.body;
        std::string read;
        try {
            const CFHolder state = ParseStateFile(text, "x.plist");
            // A borrowed reference: it is good only while state lives, so it is turned into text
            // inside this block.
            const CFTypeRef v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state.get()), Str("v").get());
            const CFTypeID type = CFGetTypeID(v);
            if (type == CFStringGetTypeID()) {
                std::string s(1024, '\0');
                CFStringGetCString(static_cast<CFStringRef>(v), s.data(), CFIndex(s.size()), kCFStringEncodingUTF8);
                // Going through c_str() cuts the buffer at the terminator; without that the string
                // would keep its 1024 bytes and match no row.
                read = "string " + std::string(s.c_str());
            } else if (type == CFDataGetTypeID()) {
                read = "data " + std::to_string(CFDataGetLength(static_cast<CFDataRef>(v)));
            } else if (CFNumberIsFloatType(static_cast<CFNumberRef>(v))) {
                Float64 real = 0;
                CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberFloat64Type, &real);
                std::ostringstream shown;
                // The stream's default format gives six digits and writes infinities as inf and
                // -inf, which is how the table spells them.
                shown << real;
                read = "real " + shown.str();
            } else {
                SInt64 integer = 0;
                CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &integer);
                read = "integer " + std::to_string(integer);
            }
        } catch (const HostError& e) {
            // The part that is the same in each refusal is cut off by its length, so the table
            // holds just the reason. The file name given to the parser is part of that text and
            // must stay in step with kPrefix.
            read = std::string(e.what()).substr(kPrefix.size());
        }
        EXPECT_EQ(read, c.read) << c.body;
    }
}

}  // namespace
}  // namespace host
