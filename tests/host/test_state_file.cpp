// State files: Core Foundation values to XML property lists and back, and
// everything a hostile file may try; the category listing of a bank.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "host/HostError.h"
#include "host/ProgramList.h"
#include "host/StateCheck.h"
#include "host/StateFile.h"
#include "host/UnitHost.h"

namespace host {
namespace {

CFHolder Str(const char* s)
{
    return CFHolder(CFStringCreateWithCString(kCFAllocatorDefault, s, kCFStringEncodingUTF8));
}

// The type code must name T's own size and kind, since CFNumberCreate reads the value through a
// bare pointer.
template <class T>
CFHolder Num(CFNumberType type, T v)
{
    return CFHolder(CFNumberCreate(kCFAllocatorDefault, type, &v));
}

// Returns a reference the caller owns; the tests put it into a CFHolder at once. The type
// callbacks retain keys and values and compare keys by CFEqual, which is what lets Set and Get
// find an entry with a newly made string.
CFMutableDictionaryRef NewDict()
{
    return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                     &kCFTypeDictionaryValueCallBacks);
}

// The dictionary must be a mutable one, such as NewDict makes: the cast takes the const away
// without a check. A key already there gets the new value, which the fault table below relies on.
// The key made here may go at the end of the statement, as the dictionary has retained it.
void Set(CFTypeRef dict, const char* key, const CFHolder& value)
{
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict)), Str(key).get(), value.get());
}

// Returns a borrowed reference, good while the dictionary holds the value, or null when the key is
// absent.
CFTypeRef Get(CFTypeRef dict, const char* key)
{
    return CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), Str(key).get());
}

std::string Plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// Gives the text of the refusal, or an empty string when the bytes are taken. An exception that is
// not a HostError passes through and fails the test, as it should: a refusal is the one failure a
// file may cause.
std::string Refusal(const std::string& bytes)
{
    try {
        ParseStateFile(bytes, "x.plist");
    } catch (const HostError& e) {
        return e.what();
    }
    return "";
}

TEST(StateFile, EveryKindOfValueSurvivesTheRoundTrip)
{
    CFHolder dict(NewDict());
    // Holds a zero and bytes above 127, which would be lost or changed if data passed through text
    // unencoded.
    const UInt8 bytes[] = {0, 1, 2, 0xFF, 0x80};
    Set(dict.get(), "data", CFHolder(CFDataCreate(kCFAllocatorDefault, bytes, sizeof bytes)));
    Set(dict.get(), "empty data", CFHolder(CFDataCreate(kCFAllocatorDefault, nullptr, 0)));
    Set(dict.get(), "name", Str("Sägezahn <&> \"1\""));
    Set(dict.get(), "negative", Num(kCFNumberSInt32Type, SInt32(-1635085685)));
    // 2^62 is too large for 32 bits, so it shows that the width is kept. The check further down
    // that it is no float matters too, as a double could hold this power of two exactly.
    Set(dict.get(), "large", Num(kCFNumberSInt64Type, SInt64(1) << 62));
    Set(dict.get(), "real", Num(kCFNumberFloat64Type, 0.1));
    // A single goes out as the double it widens to, and narrowing that again gives the same
    // single, so the comparison below can be exact.
    Set(dict.get(), "single", Num(kCFNumberFloat32Type, 0.11111111f));
    CFHolder array(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.get())), Str("one").get());
    CFHolder inner(NewDict());
    Set(inner.get(), "deep", Num(kCFNumberSInt32Type, SInt32(7)));
    CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.get())), inner.get());
    Set(dict.get(), "list", array);

    const std::string text = FormatStateFile(dict.get());
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    // Keys come out sorted, whatever order they went in.
    EXPECT_LT(text.find("<key>data</key>"), text.find("<key>empty data</key>"));
    EXPECT_LT(text.find("<key>real</key>"), text.find("<key>single</key>"));

    const CFHolder back = ParseStateFile(text, "x.plist");
    // Eight keys went in above. The count also guards the lookups that follow, which use their
    // results without a null check.
    ASSERT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(back.get())), 8);
    auto data = static_cast<CFDataRef>(Get(back.get(), "data"));
    ASSERT_EQ(CFGetTypeID(data), CFDataGetTypeID());
    ASSERT_EQ(CFDataGetLength(data), CFIndex(sizeof bytes));
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data), bytes, sizeof bytes), 0);
    EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(Get(back.get(), "empty data"))), 0);
    EXPECT_TRUE(CFEqual(Get(back.get(), "name"), Str("Sägezahn <&> \"1\"").get()));
    SInt32 i32 = 0;
    // CFNumberGetValue returns true only when the value fits the type asked for without loss, so
    // the return is checked along with the number.
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(Get(back.get(), "negative")), kCFNumberSInt32Type, &i32));
    EXPECT_EQ(i32, -1635085685);
    SInt64 i64 = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(Get(back.get(), "large")), kCFNumberSInt64Type, &i64));
    EXPECT_EQ(i64, SInt64(1) << 62);
    EXPECT_FALSE(CFNumberIsFloatType(static_cast<CFNumberRef>(Get(back.get(), "large"))));
    Float64 real = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(Get(back.get(), "real")), kCFNumberFloat64Type, &real));
    EXPECT_EQ(real, 0.1);
    Float32 single = 0;
    EXPECT_TRUE(
        CFNumberGetValue(static_cast<CFNumberRef>(Get(back.get(), "single")), kCFNumberFloat32Type, &single));
    EXPECT_EQ(single, 0.11111111f);
    auto list = static_cast<CFArrayRef>(Get(back.get(), "list"));
    ASSERT_EQ(CFGetTypeID(list), CFArrayGetTypeID());
    ASSERT_EQ(CFArrayGetCount(list), 2);
    EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(list, 0), Str("one").get()));
    // The variable still holds the earlier number, so a failed read could not pass for the 7
    // expected next.
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(Get(CFArrayGetValueAtIndex(list, 1), "deep")),
                                 kCFNumberSInt32Type, &i32));
    EXPECT_EQ(i32, 7);

    // Same state, same bytes.
    EXPECT_EQ(FormatStateFile(back.get()), text);
}

// Core Foundation lets a dictionary have a number as its key, but a property list has string keys,
// so the writer has to refuse it. A null value is refused the same way, with a HostError and not a
// crash.
TEST(StateFile, WhatAPropertyListCannotHoldIsRefusedOnWriting)
{
    CFHolder dict(NewDict());
    CFHolder numberKey = Num(kCFNumberSInt32Type, SInt32(1));
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict.get())), numberKey.get(),
                         Str("x").get());
    EXPECT_THROW(FormatStateFile(dict.get()), HostError);
    EXPECT_THROW(FormatStateFile(nullptr), HostError);
}

TEST(StateFile, MalformedAndWronglyTypedFilesAreRefusedWithAReason)
{
    // Forty arrays inside one another, well over the 32 levels allowed. They are closed properly,
    // so depth is the one thing wrong with the text.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<array>";
    for (int i = 0; i < 40; ++i)
        deep += "</array>";
    struct Case {
        std::string bytes;
        const char* reason;
    };
    // Each row is wrong in one way and names a part of the reason. In the UTF-8 rows, C3 opens a
    // two-byte character and 28 does not continue it, while FF never occurs in UTF-8; one stands
    // in a value, the other in a key. The run of 20001 opening brackets has no finished tag among
    // them, yet it is refused for its number of elements.
    const Case cases[] = {
        {"", "not an XML property list"},
        {"hello", "not an XML property list"},
        {Plist("<dict><key>a</key><integer>1</integer>"), "not an XML property list"},
        {"bplist00" + std::string(40, '\0'), "binary property list"},
        {Plist("<array/>"), "top level is not a dictionary"},
        {Plist("<string>state</string>"), "top level is not a dictionary"},
        {Plist("<dict><key>a</key><true/></dict>"), "a boolean"},
        {Plist("<dict><key>a</key><date>2001-01-01T00:00:00Z</date></dict>"), "a date"},
        {Plist("<dict><key>a</key><string>\xC3\x28</string></dict>"), "UTF-8"},
        {Plist("<dict><key>\xFF</key><string>x</string></dict>"), "UTF-8"},
        {Plist("<dict><key>a</key>" + deep + "</dict>"), "more than 32 deep"},
        {Plist("<dict>" + std::string(20001, '<') + "</dict>"), "more elements"},
    };
    for (const Case& c : cases) {
        const std::string why = Refusal(c.bytes);
        // The file's name and the fixed opening must stand at the very start; the reason may stand
        // anywhere after it.
        EXPECT_EQ(why.rfind("'x.plist' is not a valid state file: ", 0), 0u) << c.reason << ": " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(StateFile, ValueTextsAreReadStrictlyAndTheRefusalSaysWhere)
{
    // Line 3 is the dictionary's first line.
    const auto state = [](const std::string& version, const std::string& data = "AAAA") {
        return Plist("<dict>\n<key>data</key>\n<data>" + data + "</data>\n<key>version</key>\n<integer>" + version +
                     "</integer>\n</dict>");
    };
    const std::string valid = state("0");
    struct Case {
        std::string bytes;
        std::string reason;  // empty: taken
    };
    const Case cases[] = {
        {valid, ""},
        {state("-9223372036854775808"), ""},
        {state("18446744073709551615"), ""},
        {state("0", "\n\tAAAA\n\tAA==\n"), ""},
        {state("0", ""), ""},
        {state(""), "line 7, key 'version': an integer is empty"},
        {state("0junk"), "line 7, key 'version': the integer '0junk' is not a whole number"},
        {state("12abc"), "line 7, key 'version': the integer '12abc' is not a whole number"},
        {state(" 1"), "line 7, key 'version': the integer ' 1' is not a whole number"},
        {state("-"), "line 7, key 'version': the integer '-' is not a whole number"},
        {state("0x10"), "line 7, key 'version': the integer '0x10' is not a whole number"},
        {state("18446744073709551616"), "line 7, key 'version': the integer '18446744073709551616' does not fit 64 bits"},
        {state("-9223372036854775809"), "line 7, key 'version': the integer '-9223372036854775809' does not fit 64 bits"},
        {state("0", "!!!!****"), "line 5, key 'data': a data value is not base64"},
        {state("0", "AAA"), "line 5, key 'data': a data value is not base64 (it breaks off inside a group of four)"},
        {state("0", "AA=A"), "line 5, key 'data': a data value is not base64"},
        {state("0", "A==="), "line 5, key 'data': a data value is not base64 (it breaks off inside a group of four)"},
        {Plist("<dict><key>v</key><integer/></dict>"), "line 3, key 'v': an integer is empty"},
        // White space inside a tag or an attribute does not get a value past the checks.
        {Plist("<dict><key>v</key><integer >0abc</integer></dict>"),
         "line 3, key 'v': the integer '0abc' is not a whole number"},
        {Plist("<dict><key>v</key><integer\n\t>0abc</integer\r\n></dict>"),
         "line 3, key 'v': the integer '0abc' is not a whole number"},
        {Plist("<dict><key>v</key><integer>0abc</integer ></dict>"),
         "line 3, key 'v': the integer '0abc' is not a whole number"},
        {Plist("<dict><key>v</key><integer />\n</dict>"), "line 3, key 'v': an integer is empty"},
        {Plist("<dict><key >v</key><data >@@@@!!!!</data></dict>"), "line 3, key 'v': a data value is not base64"},
        {Plist("<dict><key>v</key><integer base=\"16\">10</integer></dict>"),
         "line 3, key 'v': the <integer> tag has attributes; in a property list only <plist> has any"},
        {Plist("<dict><key>v</key><data x='>'>AAAA</data></dict>"),
         "line 3, key 'v': the <data> tag has attributes; in a property list only <plist> has any"},
        {Plist("<dict a=\"1\"/>"), "line 3: the <dict> tag has attributes; in a property list only <plist> has any"},
        {Plist("<dict>\n<key>v</key><integer>1</integer foo></dict>"), "line 4, key 'v': it is not an XML property list: <integer> is never closed"},
        {"<plist><dict>\n<key>v</key><integer>1", "it is not an XML property list: it ends at line 2 without its closing </plist>"},
        {Plist("<dict >\n<key\t>v</key\n>\n<integer\r\n>-5</integer >\n<key>d</key><data\n>AAAA</data\n></dict >"), ""},
        {"<?xml version=\"1.0\"?>\n<plist version='1.0' note=\"a>b\"><dict/></plist>", ""},
        {Plist("<integer>1x</integer><dict/>"), "line 3: the integer '1x' is not a whole number"},
        // Comments and character data are not values.
        {Plist("<dict><!-- <integer>x</integer> --><key>s</key><string><![CDATA[<data>!</data>]]></string></dict>"),
         ""},
        {"\xEF\xBB\xBF" + valid, "line 1: it starts with a UTF-8 byte-order mark, which a state file does not have"},
        {"\xFF\xFE<\0?\0", "line 1: it is UTF-16 text (it starts with a byte-order mark); state files are UTF-8"},
        {"\xFE\xFF\0<\0?", "line 1: it is UTF-16 text (it starts with a byte-order mark); state files are UTF-8"},
        {std::string("\xFF\xFE\0\0<\0\0\0", 8),
         "line 1: it is UTF-32 text (it starts with a byte-order mark); state files are UTF-8"},
        {std::string("\0\0\xFE\xFF\0\0\0<", 8),
         "line 1: it is UTF-32 text (it starts with a byte-order mark); state files are UTF-8"},
        {std::string("<\0?\0x\0m\0l\0", 10), "line 1: it holds a NUL byte, which UTF-8 text does not (UTF-16 text?)"},
        {std::string("<\0\0\0?\0\0\0", 8), "line 1: it holds a NUL byte, which UTF-8 text does not (UTF-32 text?)"},
        {std::string("\0\0\0<\0\0\0?", 8), "line 1: it holds a NUL byte, which UTF-8 text does not (UTF-32 text?)"},
        {valid.substr(0, valid.size() - 10),
         "it is not an XML property list: it ends at line 8 without its closing </plist>"},
    };
    for (const Case& c : cases) {
        const std::string why = Refusal(c.bytes);
        if (c.reason.empty())
            EXPECT_EQ(why, "") << c.bytes;
        else
            EXPECT_EQ(why, "'x.plist' is not a valid state file: " + c.reason) << c.bytes;
    }
}

// The file is one property list and nothing after it: the parser stops at
// the end of the first value and would drop the rest unread.
TEST(StateFile, NothingButOnePropertyListIsTaken)
{
    const std::string valid = Plist("<dict>\n<key>version</key>\n<integer>0</integer>\n</dict>");  // 7 lines
    struct Case {
        std::string bytes;
        std::string reason;  // empty: taken
    };
    const Case cases[] = {
        {valid, ""},
        {valid + "\n \t\r\n", ""},
        {valid + "<!-- saved by hand -->\n<?note x?>\n", ""},
        {valid + "junk", "line 8: it goes on after its closing </plist>"},
        {valid + "\n\n<dict/>", "line 10: it goes on after its closing </plist>"},
        {valid + "<!-- -->]]>", "line 8: it goes on after its closing </plist>"},
        {valid + valid, "line 8: a second property list follows the first"},
        {valid + "<plist><dict/></plist>", "line 8: a second property list follows the first"},
        {Plist("<dict/>\n<dict/>"), "line 4: the property list holds a second value after its first"},
        {Plist("<dict>\n<key>a</key><integer>1</integer>\n</dict><integer>2</integer>"),
         "line 5: the property list holds a second value after its first"},
        {"<?xml version=\"1.0\"?>\n<dict/>\n</plist>\n", "line 2: its outermost element is <dict>, not <plist>"},
        {Plist("<dict>\n<key>a</key><integer>1</integer>"),
         "line 5, key 'a': it is not an XML property list: </plist> closes the <dict> of line 3"},
        {Plist("<dict/></dict>"), "line 3: it is not an XML property list: </dict> closes the <plist> of line 2"},
        {Plist("<dict/>") + "</plist>", "line 5: it goes on after its closing </plist>"},
        // A closing tag in a comment or character data closes nothing.
        {"<plist><dict><key>s</key><string><![CDATA[</plist>]]></string>",
         "it is not an XML property list: it ends at line 1 without its closing </plist>"},
        {"<plist><dict/><!-- </plist> -->", "it is not an XML property list: it ends at line 1 without its closing </plist>"},
    };
    for (const Case& c : cases) {
        const std::string why = Refusal(c.bytes);
        if (c.reason.empty())
            EXPECT_EQ(why, "") << c.bytes;
        else
            EXPECT_EQ(why, "'x.plist' is not a valid state file: " + c.reason) << c.bytes;
    }
}

TEST(StateFile, ReadingRefusesWhatIsNotASmallRegularFile)
{
    // A writable array and not a pointer to a literal, because mkdtemp puts the name it chose in
    // place of the X's.
    char folder[] = "/tmp/lumra-state-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string big = dir + "/big.plist";
    FILE* f = std::fopen(big.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // One byte over the limit, the smallest size that must be refused.
    ASSERT_EQ(ftruncate(fileno(f), off_t(kMaxStateFileBytes) + 1), 0);  // sparse: nothing written
    std::fclose(f);
    // Nobody writes to the FIFO: opening it must not wait for a writer.
    const std::string fifo = dir + "/fifo.plist";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, message;
    };
    // Opening the missing path fails and gives the system's reason. The directory and the FIFO
    // exist, so they are refused for their kind, and the large file is a regular one, refused for
    // its size.
    const Case cases[] = {
        {dir + "/missing.plist", "cannot open '" + dir + "/missing.plist': No such file or directory"},
        {dir, "cannot read '" + dir + "': not a regular file"},
        {fifo, "cannot read '" + fifo + "': not a regular file"},
        {big, "'" + big + "' is too large to be a state file"},
    };
    for (const Case& c : cases) {
        try {
            ReadStateFile(c.path);
            // Reached when no exception came. Without it a file that was wrongly taken would pass
            // unnoticed.
            ADD_FAILURE() << c.path;
        } catch (const HostError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // The files go first, since rmdir removes an empty directory only.
    std::remove(big.c_str());
    std::remove(fifo.c_str());
    rmdir(folder);
}

// A refused state's fault, read against the unit's own state.
TEST(StateFile, TheFaultOfARefusedStateIsNamed)
{
    // Packs the words with the high byte first, whatever the machine's own order: 0x3F800000
    // becomes 3F 80 00 00.
    const auto record = [](std::vector<uint32_t> words) {
        std::vector<UInt8> bytes;
        for (uint32_t w : words)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(UInt8(w >> shift));
        return CFHolder(CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size())));
    };
    const auto bytes = [](size_t n) {
        std::vector<UInt8> b(n, 0);
        return CFHolder(CFDataCreate(kCFAllocatorDefault, b.data(), CFIndex(b.size())));
    };
    // The unit's state, without the key `missing`.
    const auto state = [&](bool withBank, const std::string& missing = "") {
        CFHolder d(NewDict());
        // Leaves out the one key named by missing. The default, an empty string, matches none of
        // the keys used here, so the state comes out whole.
        const auto put = [&](const char* key, CFHolder value) {
            if (key != missing)
                Set(d.get(), key, value);
        };
        put("version", Num(kCFNumberSInt32Type, SInt32(0)));
        put("type", Num(kCFNumberSInt32Type, SInt32(1635085685)));
        put("subtype", Num(kCFNumberSInt32Type, SInt32(7)));
        put("manufacturer", Num(kCFNumberSInt32Type, SInt32(9)));
        // One group: a head of three words, 12 bytes, whose third word is the number of values,
        // then a pair of id and value for each. Here there are two, parameter 0 at 1.0 and
        // parameter 5 at 0, 28 bytes in all.
        put("data", record({0, 0, 2, 0, 0x3F800000, 5, 0}));
        if (withBank)
            put(kBankStateKey, bytes(kBankBytes));
        return d;
    };
    const CFHolder own = state(true);
    const std::string bank = std::string("its program bank (key '") + kBankStateKey + "')";
    struct Case {
        const char* key;  // null: the key is removed
        CFHolder value;
        std::string fault;
    };
    // The record rows follow from that layout. Six words with one value announced fill 20 bytes
    // and leave 4, too few for another head, so it breaks off at byte 20. Three values announced
    // with two words left have room for one pair. An empty record is no fault, nor is a bank in
    // the older layout or a name that the unit's own state lacks.
    const Case cases[] = {
        {"version", nullptr, "it has no 'version'"},
        {"version", Str("0"), "its 'version' is not a whole number"},
        {"version", Num(kCFNumberFloat64Type, 0.0), "its 'version' is not a whole number"},
        {"version", Num(kCFNumberSInt32Type, SInt32(2)), "it is a state of version 2; the unit reads version 0"},
        {"subtype", Num(kCFNumberSInt32Type, SInt32(8)), "it is the state of a different unit"},
        {"manufacturer", nullptr, "it has no 'manufacturer'"},
        {"data", Str("x"), "its parameter record 'data' is not data"},
        {"data", record({0, 0, 1, 0, 0, 0}),
         "its parameter record 'data' breaks off at byte 20 in the head of a group (24 bytes in all)"},
        {"data", record({0, 0, 3, 0, 0}), "its parameter record 'data' announces 3 values at byte 0 but has room for 1"},
        {"data", record({0, 0, 2, 0, 0, 256, 0}), "its parameter record 'data' names parameter 256 (ids stop at 255)"},
        {kBankStateKey, nullptr, std::string("it holds no program bank (key '") + kBankStateKey + "')"},
        {kBankStateKey, Str("bank"), bank + " is not data"},
        {kBankStateKey, bytes(kBankBytes - 1),
         bank + " is 2983939 bytes; a bank is 2983940 bytes, or 1464836 in the older layout"},
        {kBankStateKey, bytes(kOldBankBytes), ""},
        {"data", record({}), ""},
        {"name", Str("anything"), ""},
    };
    for (const Case& c : cases) {
        // A null value builds the state without the key. Otherwise the state is whole and the
        // row's value then replaces the good one, or is added if the key is new.
        const CFHolder s = state(true, c.value ? "" : c.key);
        if (c.value)
            Set(s.get(), c.key, c.value);
        EXPECT_EQ(StateFault(s.get(), own.get()), c.fault) << c.key << ": " << c.fault;
    }
    // A unit that keeps no bank does not ask for one.
    EXPECT_EQ(StateFault(state(false).get(), state(false).get()), "");
    // The unit's own state is without fault when held against itself, so the faults in the table
    // come from the changed key and not from the base.
    EXPECT_EQ(StateFault(own.get(), own.get()), "");
    EXPECT_EQ(StateFault(Str("x").get(), own.get()), "it is not a dictionary");
}

// Random damage to a real state, parsed and handed to the unit: every
// outcome is a refusal or a state the unit takes; nothing else.
TEST(StateFile, DamagedStatesAreRefusedOrTakenNeverMore)
{
    UnitHost unit(LUMRA_TEST_UNIT);
    unit.Start(8000, 64);
    // Sets 40 parameters to values from 0 to 9.75, so that the saved record holds more than one
    // repeated number.
    for (AudioUnitParameterID id = 0; id < 40; ++id)
        unit.SetParameter(id, float(id) * 0.25f);
    const std::string good = FormatStateFile(unit.SaveState().get());

    // A fixed seed makes the damage the same on each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    int taken = 0, refused = 0;
    for (int run = 0; run < 3000; ++run) {
        // Each run starts from the good text again; damage does not pile up from one run to the
        // next. The unit is shared, though, and meets each state after whatever the earlier runs
        // left in it.
        std::string bytes = good;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Needs at least one byte, as the remainder by zero is undefined. That is why an
            // emptied text is refilled at the end of each edit.
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0:
                bytes[at] = char(random());
                break;
            case 1:
                bytes.erase(at, 1 + random() % 8);
                break;
            case 2:
                // Seven characters to choose from: six that matter to XML markup, and a NUL, which
                // the literal spells out as its last one.
                bytes.insert(at, 1, "<>&/\"=\0"[random() % 7]);
                break;
            default:
                // Cuts the text off at this point; at position 0 nothing is left.
                bytes.resize(at);
                break;
            }
            if (bytes.empty())
                bytes = "x";
        }
        try {
            CFHolder state = ParseStateFile(bytes, "damaged.plist");
            // Within the same try as the parsing: the file may be well formed and still be refused
            // by the unit. Any other exception leaves the test and fails it.
            unit.RestoreState(state.get(), "damaged.plist");
            ++taken;
        } catch (const HostError&) {
            ++refused;
        }
    }
    // Both counts must have moved, or the loop would have tried just one of the two outcomes.
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
    // Random bytes, of any length.
    for (int run = 0; run < 300; ++run) {
        // From 0 to 1999 bytes, so the empty file is among those that may come up.
        std::string bytes(random() % 2000, '\0');
        for (char& c : bytes)
            c = char(random());
        EXPECT_THROW(ParseStateFile(bytes, "noise.plist"), HostError);
    }
}

// --- categories ---

std::vector<uint8_t> BankWith(const std::vector<std::pair<int, float>>& categories)
{
    // A bank of zeros, so a program not listed has the value 0 and falls into category 0. The
    // program number is not checked and must lie within the bank.
    std::vector<uint8_t> bank(kBankBytes, 0);
    for (const auto& [program, value] : categories) {
        // Takes the bits as they are, so a NaN, an infinity or a negative value reaches the reader
        // unchanged. The loop below stores them low byte first: 0.5f is 0x3F000000 and becomes 00
        // 00 00 3F.
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        uint8_t* p = &bank[kProgramsOffset + size_t(program) * kProgramBytes + kCategoryOffset];
        for (int k = 0; k < 4; ++k)
            p[k] = uint8_t(bits >> (8 * k));
    }
    return bank;
}

TEST(ProgramList, TheCategoryIsTheTruncatedBucketOfNineTimesTheValue)
{
    struct Case {
        float value;
        int category;
    };
    // The value times nine, cut towards zero: 0.5 gives 4.5 and so 4, 0.3888889 gives 3.5 and so
    // 3. Cutting towards zero also puts -0.1, at -0.9, into category 0, while -0.11111112 falls
    // just past -1 and has none. The value 1.0 gives 9, one past the last category, 8. NaN,
    // infinities and huge values have to give -1 as well.
    const Case cases[] = {
        {0.0f, 0},         {0.11111111f, 1},  {2 * 0.11111111f, 2}, {0.3888889f, 3},      {0.5f, 4},
        {0.6666667f, 6},   {8 * 0.11111111f, 8}, {0.99999994f, 8}, {1.0f, -1},            {-0.1f, 0},
        {-0.11111112f, -1}, {-1.0f, -1},      {NAN, -1},            {INFINITY, -1},       {-INFINITY, -1},
        {1e30f, -1},       {0.11111110f, 0},
    };
    for (const Case& c : cases) {
        // A program away from the start, so that a wrong record size would read zeros and show up
        // as category 0.
        const auto bank = BankWith({{37, c.value}});
        EXPECT_EQ(ProgramCategory(bank.data(), 37), c.category) << c.value;
    }
    // Program 255 is the last one with a category; 256, a negative number and a missing bank give
    // -1 without reading the bank.
    const auto bank = BankWith({{255, 0.5f}});
    EXPECT_EQ(ProgramCategory(bank.data(), 255), 4);
    EXPECT_EQ(ProgramCategory(bank.data(), 256), -1);
    EXPECT_EQ(ProgramCategory(bank.data(), -1), -1);
    EXPECT_EQ(ProgramCategory(nullptr, 0), -1);
}

TEST(ProgramList, ProgramsAreGroupedInCategoryOrderThenThoseWithoutOne)
{
    // Programs 2, 1 and 4, and 0 get categories 0, 1 and 8. Program 3 holds 1.0, which is no
    // category, and preset 300 lies beyond the bank's programs, so these two share the last group.
    // Categories without a program get no group, which leaves four.
    const auto bank = BankWith({{0, 8 * 0.11111111f}, {1, 0.11111111f}, {2, 0.0f}, {3, 1.0f}, {4, 0.11111111f}});
    const std::vector<Preset> presets = {{4, "D"}, {0, "M"}, {1, "K"}, {3, "X"}, {2, "B"}, {300, "Far"}};
    const auto groups = GroupByCategory(presets, bank.data());
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].name, "Bass");
    EXPECT_EQ(groups[1].name, "Keys");
    EXPECT_EQ(groups[2].name, "Misc");
    EXPECT_EQ(groups[3].name, kNoCategory);
    ASSERT_EQ(groups[1].programs.size(), 2u);
    EXPECT_EQ(groups[1].programs[0].name, "D");  // the presets' order
    EXPECT_EQ(groups[1].programs[1].name, "K");
    ASSERT_EQ(groups[3].programs.size(), 2u);
    EXPECT_EQ(groups[3].programs[0].name, "X");
    EXPECT_EQ(groups[3].programs[1].name, "Far");

    CFHolder state(NewDict());
    Set(state.get(), kBankStateKey, CFHolder(CFDataCreate(kCFAllocatorDefault, bank.data(), CFIndex(bank.size()))));
    std::string warning;
    // Numbers are set to the right in four columns with two spaces after them, and a blank line
    // stands between groups but not after the last.
    EXPECT_EQ(FormatProgramList(presets, state.get(), warning),
              "Bass\n   2  B\n\nKeys\n   4  D\n   1  K\n\nMisc\n   0  M\n\n(no category)\n   3  X\n 300  Far\n");
    EXPECT_EQ(warning, "");
}

TEST(ProgramList, WithoutAUsableBankTheListIsPlain)
{
    const std::vector<Preset> presets = {{0, "A"}, {1, "B"}};
    std::string warning;
    // Neither a missing state nor a state without a bank is worth a warning: the list is just
    // printed without groups.
    EXPECT_EQ(FormatProgramList(presets, nullptr, warning), "   0  A\n   1  B\n");
    EXPECT_EQ(warning, "");
    CFHolder state(NewDict());
    EXPECT_EQ(FormatProgramList(presets, state.get(), warning), "   0  A\n   1  B\n");
    EXPECT_EQ(warning, "");
    // A bank of the wrong size or kind: plain, with a warning.
    const UInt8 bytes[8] = {};
    const CFHolder wrongSize(CFDataCreate(kCFAllocatorDefault, bytes, sizeof bytes)), wrongKind = Str("bank");
    for (const CFHolder* bad : {&wrongSize, &wrongKind}) {
        Set(state.get(), kBankStateKey, *bad);
        // Cleared so that the check below sees this round's warning and not the one before it.
        warning.clear();
        EXPECT_EQ(FormatProgramList(presets, state.get(), warning), "   0  A\n   1  B\n");
        EXPECT_NE(warning.find("not in the expected layout"), std::string::npos) << warning;
    }
}

// --- listeners across the unit library's boundary ---

TEST(UnitHost, AListenerInTheHostHearsTheUnitsNotices)
{
    UnitHost unit(LUMRA_TEST_UNIT);
    unit.Start(44100, 64);
    // Filled by the callback. It needs no lock, because the callback runs on this thread from
    // within the run loop, as the last check on the thread confirms.
    struct Seen {
        int count = 0;
        AudioUnitParameterID id = 0;
        float value = 0;
        std::thread::id thread;
    } seen;
    AUParameterListenerRef listener = nullptr;
    // The two nulls before the interval stand for the current thread's run loop and its default
    // mode, the mode the loop below runs. Notices are gathered for up to 0.01 seconds before they
    // are delivered.
    ASSERT_EQ(AUListenerCreate(
                  [](void* refCon, void*, const AudioUnitParameter* p, AudioUnitParameterValue v) {
                      auto* s = static_cast<Seen*>(refCon);
                      ++s->count;
                      s->id = p->mParameterID;
                      s->value = v;
                      s->thread = std::this_thread::get_id();
                  },
                  &seen, nullptr, nullptr, 0.01f, &listener),
              noErr);
    const AudioUnitParameter p{unit.Unit(), 138, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &p), noErr);
    unit.Midi(0xC0, 9, 0, 0);  // announced by the unit's own copy of the platform
    // Nothing has arrived yet: the notice waits until this thread runs its run loop, even though
    // the change has already been made.
    EXPECT_EQ(seen.count, 0);
    // Twenty seconds is a limit for a slow machine and not the usual wait, as the loop ends with
    // the first notice.
    const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + 20;
    while (seen.count == 0 && CFAbsoluteTimeGetCurrent() < end)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.005, false);
    EXPECT_EQ(seen.count, 1);
    // The program change carried 9, and the listener hears it as parameter 138 with the value 9.0.
    EXPECT_EQ(seen.id, 138u);
    EXPECT_EQ(seen.value, 9.0f);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(AUListenerDispose(listener), noErr);
}

}  // namespace
}  // namespace host
