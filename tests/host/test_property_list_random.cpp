// The state file's text held to libplist's, which the host wrote and read
// it with before (PlistReference.h), by seeded random search: random states
// written by both come out byte for byte the same, and random files, valid
// and changed in the ways an XML property list may be (entities, CDATA,
// comments, white space, odd numbers) or broken, read by both give the same
// values or the same refusal, through the host's whole reading and through
// the parser alone.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/PlistReference.h"
#include "host/PropertyListXml.h"
#include "host/StateFile.h"

namespace host {
namespace {

namespace ref = plist_reference;
namespace xml = plist_xml;
using ref::Dict;
using ref::ParserDisagrees;
using ref::ReadingDisagrees;
using ref::Str;
using ref::Written;

// Makes random Core Foundation values from one seeded engine. Each draw moves the engine on, so
// adding, removing or reordering draws changes all that is generated after it. Plain remainders
// are used because the results of the standard distributions may differ between library
// implementations.
class RandomState {
public:
    explicit RandomState(uint64_t seed) : random_(seed) {}

    // Gives 0 to n - 1; n must not be 0.
    size_t Below(size_t n) { return size_t(random_() % n); }
    bool OneIn(size_t n) { return Below(n) == 0; }

    // Every character the writer escapes or may trip over, control
    // characters and UTF-8 of every length among them.
    std::string Text(size_t most)
    {
        // Each piece is valid UTF-8 by itself, so any sequence of them is too. The characters ~, ^
        // and | are also the marks that Changes looks for when it swaps in entities, so they must
        // stay in this table.
        static const char* const kPieces[] = {
            "a", "Z", "0", " ", "&", "<", ">", "\"", "'", ";", "#", "]]>", "<!--", "&amp;", "\t", "\n", "\r",
            "\x01", "\x1F", "\x7F", "~", "^", "|", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF",
            "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "x", "key", "/",
        };
        // `most` limits the pieces, not the bytes, and the text may be empty.
        std::string text;
        for (size_t n = Below(most + 1); n > 0; --n)
            text += kPieces[Below(std::size(kPieces))];
        return text;
    }

    CFHolder Integer()
    {
        static const SInt64 kEdges[] = {0, 1, -1, 7, -7, 255, 65536, INT32_MAX, INT32_MIN,
                                        std::numeric_limits<SInt64>::max(), std::numeric_limits<SInt64>::min(),
                                        std::numeric_limits<SInt64>::min() + 1, 1635085685};
        SInt64 value = OneIn(2) ? kEdges[Below(std::size(kEdges))] : SInt64(random_());
        // Shifting by 0 to 63 bits spreads the sizes: a shift by 40 leaves about 24 bits. Without
        // it nearly all random values would have close to 19 digits.
        if (OneIn(3))
            value >>= Below(64);
        // Keeps the low 32 bits and stores them as a 32-bit number, so both widths get written.
        // The largest 64-bit value becomes -1 here.
        if (OneIn(4)) {
            auto small = SInt32(value);
            return CFHolder(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &small));
        }
        return CFHolder(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value));
    }

    CFHolder Real()
    {
        // The infinities, the NaNs and both zeros are in this table because the random bits below
        // exclude or hardly ever give them.
        static const double kEdges[] = {0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1.0 / 3, 1e16, 1e17, 123456789012345678.0,
                                        9007199254740993.0, 1e21, 1e22, 1e-5, 1e-4, DBL_MIN, -DBL_MIN,
                                        DBL_TRUE_MIN, DBL_MAX, -DBL_MAX, 1e300, 1e-300, 100.0, 0.11111111f,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        -std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity()};
        double value = 0;
        switch (Below(4)) {
        case 0:
            value = kEdges[Below(std::size(kEdges))];
            break;
        case 1:  // any bits that make a finite number
            // Random bits cover the whole range of exponents. About one draw in 2048 has all
            // exponent bits set, an infinity or NaN, and is drawn again.
            do
                value = std::bit_cast<double>(uint64_t(random_()));
            while (!std::isfinite(value));
            break;
        case 2:  // whole numbers, a parameter's float
            // The second form is a float from 0 to 1 widened to double, so 0.1 arrives as
            // 0.10000000149..., with more digits to write than the double 0.1.
            value = OneIn(2) ? double(int64_t(random_()) >> Below(64)) : double(float(Below(1000001)) / 1e6f);
            break;
        default:
            // A whole number from -500000 to 499999 scaled by a power of two from -100 to 99.
            value = std::ldexp(double(random_() % 1000000) - 500000, int(Below(200)) - 100);
            break;
        }
        // Some numbers are stored in single precision, so that type is written as well.
        if (OneIn(6)) {
            auto single = float(value);
            return CFHolder(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat32Type, &single));
        }
        return CFHolder(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value));
    }

    CFHolder Data()
    {
        // Lengths from 0 to 69, now and then up to 2999. They include every remainder by three, so
        // the Base64 text ends with no, one or two padding characters, and the long ones run over
        // many lines.
        const size_t length = OneIn(8) ? Below(3000) : Below(70);
        std::vector<UInt8> bytes(length);
        for (UInt8& b : bytes)
            b = UInt8(random_());
        return CFHolder(CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(length)));
    }

    // A value at `depth`; containers (empty ones too) while depth allows.
    CFHolder Value(int depth, int deepest)
    {
        // At the deepest level only the first four kinds, which hold nothing else, can be drawn.
        // That ends the recursion.
        const size_t kinds = depth < deepest ? 7 : 4;
        switch (Below(kinds)) {
        case 0:
            return Str(Text(12));
        case 1:
            return Integer();
        case 2:
            return Real();
        case 3:
            return Data();
        case 4:
        case 5:
            return Dictionary(depth, deepest);
        default:
            return Array(depth, deepest);
        }
    }

    CFHolder Dictionary(int depth, int deepest)
    {
        // These callbacks retain keys and values, so the entries live on after the temporary
        // holders in the loop are gone.
        CFHolder dict(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks));
        // Up to 8 entries at the top, up to 4 further down. A key drawn twice replaces its earlier
        // value, so there may be fewer.
        for (size_t n = Below(depth == 0 ? 9 : 5); n > 0; --n)
            CFDictionarySetValue(Dict(dict), Str(Text(6)).get(), Value(depth + 1, deepest).get());
        return dict;
    }

    CFHolder Array(int depth, int deepest)
    {
        CFHolder array(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
        // The const_cast is allowed because the array was created mutable; the holder just hands
        // it out as a const pointer.
        for (size_t n = Below(5); n > 0; --n)
            CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.get())),
                               Value(depth + 1, deepest).get());
        return array;
    }

    // A state: shallow mostly, now and then a chain down to the deepest a
    // state may go (or one deeper).
    CFHolder State()
    {
        // The top of a state is a dictionary on both paths; Chain makes sure of it at depth 0.
        if (!OneIn(6))
            return Dictionary(0, int(Below(6)));
        // One state in 24 on average goes one level too deep, about 60 of the 1500 runs of the
        // writing test.
        return Chain(kMaxStateDepth + (OneIn(4) ? 1 : 0));
    }

    // Containers inside one another, each with a data value, down to a
    // value at `deepest`.
    CFHolder Chain(int deepest)
    {
        // Depth equals the limit here, so this is never a container. A chain of n therefore has
        // exactly n containers inside one another.
        CFHolder inner = Value(deepest, deepest);
        // Builds from the inside out: each round wraps the value so far in a new container and
        // makes that the inner one.
        for (int depth = deepest - 1; depth >= 0; --depth) {
            const bool array = depth > 0 && OneIn(2);
            // With its own depth as the limit, the container's random entries are plain values, so
            // the chain alone sets the nesting.
            CFHolder outer = array ? Array(depth, depth) : Dictionary(depth, depth);
            if (array) {
                // A data value at each level makes the writer put out such an element at each
                // indentation, and gives Changes one in the innermost container to push deeper.
                CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(outer.get())), Data().get());
                CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(outer.get())), inner.get());
            } else {
                // Text() cannot produce these two keys, as none of its pieces has a "d" or an "i",
                // so no random entry shares their names. The ~ gives Changes a mark to work on.
                CFDictionarySetValue(Dict(outer), Str("~data").get(), Data().get());
                CFDictionarySetValue(Dict(outer), Str("~inner").get(), inner.get());
            }
            inner = std::move(outer);
        }
        return inner;
    }

private:
    std::mt19937_64 random_;
};

TEST(PropertyListXml, RandomStatesAreWrittenByteForByteAsLibplistWroteThem)
{
    RandomState random(0x5EED0001);
    int written = 0, refused = 0;
    for (int run = 0; run < 1500; ++run) {
        const CFHolder state = random.State();
        // A refusal comes back as a text starting with "error: ", so the one comparison covers
        // both the written files and the reasons for refusing.
        const std::string mine = Written(state.get()), theirs = ref::Format(state.get());
        ASSERT_EQ(mine, theirs) << "run " << run;
        // rfind from position 0 tests for the prefix, and the conditional picks which counter goes
        // up.
        ++(mine.rfind("error: ", 0) == 0 ? refused : written);
    }
    // Lower bounds on both counts keep the test from passing when the generator no longer reaches
    // one of the two results.
    EXPECT_GT(written, 1000);
    EXPECT_GT(refused, 10);  // nested one deeper than a state may be
}

// --- random files ---

// The places where the text of a file can be changed without touching its
// head: right after a tag, and at characters only strings hold.
class Changes {
public:
    // Takes its own copy of the text but keeps a reference to the random source, which has to
    // outlive this object.
    Changes(std::string text, RandomState& random) : text_(std::move(text)), random_(random)
    {
        head_ = text_.find("<plist");
        // When the tag has no closing ">", npos + 1 wraps to 0, so the search then covers the
        // whole text, as it does without any tag.
        head_ = head_ == std::string::npos ? 0 : text_.find('>', head_) + 1;
    }

    const std::string& Text() const { return text_; }

    // A random place after the head where `what` is found, or npos.
    size_t Find(const std::string& what)
    {
        // Collects all the places first so that each is equally likely, instead of favouring the
        // first.
        std::vector<size_t> places;
        for (size_t at = text_.find(what, head_); at != std::string::npos; at = text_.find(what, at + 1))
            places.push_back(at);
        return places.empty() ? std::string::npos : places[random_.Below(places.size())];
    }

    void Insert(size_t at, const std::string& what)
    {
        if (at != std::string::npos)
            text_.insert(std::min(at, text_.size()), what);
    }
    // Does nothing when `from` does not occur, so a change may leave the text as it was.
    void Replace(const std::string& from, const std::string& to)
    {
        const size_t at = Find(from);
        if (at != std::string::npos)
            text_.replace(at, from.size(), to);
    }
    // The text of a random element `tag` replaced.
    void Content(const std::string& tag, const std::string& to)
    {
        // Matches the plain opening tag only; an element written short, or with white space in its
        // tag, is not found.
        const size_t open = Find("<" + tag + ">");
        if (open == std::string::npos)
            return;
        // The 2 is for the angle brackets: "<integer>" is 7 + 2 = 9 characters. An earlier change
        // may have removed the closing tag, and then the text is left alone.
        const size_t begin = open + tag.size() + 2, end = text_.find("</" + tag + ">", begin);
        if (end != std::string::npos)
            text_.replace(begin, end - begin, to);
    }

    // Makes one change of a randomly drawn kind. It may be called repeatedly on the same text, so
    // a case cannot count on finding well-formed elements and has to handle npos.
    void Apply()
    {
        // Pairs of a text to find and its replacement: other spellings of the same character, such
        // as decimal and hexadecimal 126 for ~, then malformed references and byte sequences that
        // are not valid UTF-8.
        static const char* const kEntities[][2] = {
            {"~", "&#126;"},     {"~", "&#x7e;"},    {"~", "&#X7E;"},   {"^", "&#0094;"},  {"|", "&#x0x7C;"},
            {"|", "&# 124;"},    {"|", "&#+124;"},   {"&amp;", "&#38;"}, {"&amp;", "&ampere;"}, {"&lt;", "&#x3C;"},
            {"&lt;", "&lt3;"},   {"&gt;", "&gtgt;"}, {"\"", "&quot;"},  {"'", "&apos;"},    {"\xC3\xA9", "&#233;"},
            {"\xE2\x82\xAC", "&#x20AC;"}, {"\xF0\x9F\x98\x80", "&#x1F600;"}, {"~", "&#xD800;"}, {"~", "&#0;"},
            {"~", "&#x110000;"}, {"~", "&bogus;"},   {"~", "&;"},        {"~", "&"},        {"~", "&#;"},
            {"~", "&#x;"},       {"~", "&#123456789;"}, {"~", "&#-126;"}, {"^", "&#x7E"},
            {"~", "\xFF"},       {"~", "\xC3"},      {"~", "\xED\xA0\x80"}, {"~", "\xF4\x90\x80\x80"},
            {"~", "\xC0\xAF"},   {"|", "\xE2\x82"},
        };
        // Leading zeros matter: 010 is 8 read as octal and 10 read as decimal, and 08 is no octal
        // number at all. Also here are the largest unsigned and the smallest signed 64-bit values.
        static const char* const kIntegers[] = {"0", "00", "007", "010", "-010", "08", "09", "-0", "0777",
                                                "18446744073709551615", "-9223372036854775808", "+1", "1 ", "0x10"};
        // Has forms that strtod accepts, such as hexadecimal, infinity and NaN, values beyond the
        // range of a double at both ends, and numbers split by comments or CDATA.
        static const char* const kReals[] = {"1e3",   " 1.5 ",   "1.5abc",       "0x1p3",   "inf",   "-infinity",
                                             "nan",   "NAN(12)", ".5",           "5.",      "-0",    "1,5",
                                             "",      "\n",      "<!--c-->2.5",  "1<!---->5", "<![CDATA[3.5]]>",
                                             "&#49;", "1e400",   "-1e-400",      "+7",      "4.9406564584124654e-324"};
        static const char* const kInserts[] = {
            "<!-- note -->", "<!---->", "<!-- <key>x</key> -->", "<![CDATA[]]>", "<![CDATA[~<&>]]>", " ", "\n",
            "\t", "\r\n", "<?pi x?>", "<?pi \"?>\"?>", "<key>~</key><true/>", "<key>~</key><false></false>",
            "<key>~</key><date>2001-01-01T00:00:00Z</date>", "<key>~</key><string/>", "<key>~</key><key>b</key>",
            "<key/>", "<plist></plist>", "<plist><key>~p</key><string>v</string></plist>", "<dict/>", "<array/>",
            "<string>s</string>", "<key>~</key>", "</dict>", "<!DOCTYPE x>", "<![CDATA[", "]]>", "&amp;", "&",
        };
        // Mostly characters of the markup itself, so that damaged text still looks enough like a
        // property list to get past the first check.
        static const char* const kDamage = "<>/!?-[]&;#x\"'= \n\tabkeystringdict~";
        switch (random_.Below(17)) {
        case 0:
        case 1: {
            const auto& e = kEntities[random_.Below(std::size(kEntities))];
            Replace(e[0], e[1]);
            break;
        }
        case 2:
            Content("integer", kIntegers[random_.Below(std::size(kIntegers))]);
            break;
        case 3:
            Content("real", kReals[random_.Below(std::size(kReals))]);
            break;
        case 4: {  // a string's text in a CDATA section, or part of it
            const size_t open = Find("<string>");
            const size_t end = open == std::string::npos ? open : text_.find("</string>", open);
            if (end == std::string::npos)
                break;
            std::string inner = text_.substr(open + 8, end - open - 8);
            // Inside CDATA an entity would be taken literally, and "]]>" would end the section
            // early. Leaving such strings out keeps the value the same.
            if (inner.find('&') == std::string::npos && inner.find("]]>") == std::string::npos)
                text_.replace(open + 8, inner.size(), "<![CDATA[" + inner + "]]>");
            break;
        }
        case 5:
        case 6:
        case 7: {  // after a tag, inside a string or before a tag
            // The test for npos below comes before the + 1, which would otherwise wrap to 0 and
            // insert ahead of the head.
            const size_t tag = Find(">");
            Insert(OneOf({tag == std::string::npos ? tag : tag + 1, Find("~"), Find("<")}),
                   kInserts[random_.Below(std::size(kInserts))]);
            break;
        }
        case 8: {  // white space inside a tag
            // The space goes before the ">", giving tags such as "<key >", "</dict >" or "<dict/
            // >".
            const size_t at = Find(">");
            if (at != std::string::npos)
                text_.insert(at, random_.OneIn(2) ? " " : "\n\t");
            break;
        }
        case 9: {  // empty elements written short
            // The pairs go both ways, from long to short and from short to long. The last two also
            // open a comment, which swallows the text up to the next "-->", if there is one.
            static const char* const kShort[][2] = {{"<string></string>", "<string/>"},
                                                    {"<string></string>", "<string />"},
                                                    {"<key></key>", "<key/>"},
                                                    {"<dict/>", "<dict></dict>"},
                                                    {"<array/>", "<array></array>"},
                                                    {"<array/>", "<array />"},
                                                    {"<real>", "<real/><!--"},
                                                    {"<data>\n", "<data/><!--\n"}};
            const auto& s = kShort[random_.Below(std::size(kShort))];
            Replace(s[0], s[1]);
            break;
        }
        case 10: {  // a key given again, in the same dictionary or another
            // Two independent picks; when both hit the same key there is nothing to do.
            const size_t a = Find("<key>"), b = Find("<key>");
            if (a == std::string::npos || a == b)
                break;
            const size_t aEnd = text_.find("</key>", a), bEnd = text_.find("</key>", b);
            // Copies from the opening tag up to the closing one, "<key>a" for example, and puts it
            // over the same stretch of the other key, whose closing tag stays.
            const std::string key = text_.substr(a, aEnd - a);
            text_.replace(b, bEnd - b, key);
            break;
        }
        case 11: {  // the head
            // Among the heads are a "]" and a ">" inside quotes, which must not end the document
            // type early.
            static const char* const kHeads[] = {"", "<?xml version=\"1.0\"?>\n",
                                                 "<!DOCTYPE plist [ <!ENTITY a \"]\"> ]>\n", "<!doctype plist>\n",
                                                 "<!DOCTYPE plist \"a>b\">\n", "<!-- saved -->\n"};
            const size_t plist = text_.find("<plist");
            if (plist != std::string::npos)
                text_.replace(0, plist, kHeads[random_.Below(std::size(kHeads))]);
            // The new head has another length, so the place where changes may start is worked out
            // again.
            head_ = text_.find('>', text_.find("<plist")) + 1;
            break;
        }
        case 12:
            Replace("<plist version=\"1.0\">", random_.OneIn(2) ? "<plist>" : "<plist a='>' b=\"x\">");
            break;
        case 14: {  // another top level
            static const char* const kTops[] = {"<array/>", "<array><dict/></array>", "<string>s</string>",
                                                "<key>k</key>", "<integer>1</integer>", "<data/>", "<real/>",
                                                "<dict/>", "<true/>", ""};
            const size_t end = text_.rfind("</plist>");
            // Without this check a last "</plist>" lying before head_ would make the unsigned
            // length wrap.
            if (end != std::string::npos && end >= head_)
                text_.replace(head_, end - head_, kTops[random_.Below(std::size(kTops))]);
            break;
        }
        case 15: {  // a data value one container deeper, often the most indented one
            // In a chain of the greatest allowed depth, the most indented data sits in the
            // innermost container, so one more array around it goes past the limit.
            const size_t open = random_.OneIn(2) ? Deepest("<data>") : Find("<data>");
            const size_t close = open == std::string::npos ? open : text_.find("</data>", open);
            if (close != std::string::npos) {
                // The closing tag goes in first: inserting at `open` would move `close`. The 7 is
                // the length of "</data>".
                text_.insert(close + 7, "</array>");
                text_.insert(open, "<array>");
            }
            break;
        }
        case 13:  // damage
            // Overwrites one to three characters anywhere, the head included, and keeps the
            // length. The check for an empty text also keeps Below from being called with 0.
            for (size_t n = 1 + random_.Below(3); n > 0 && !text_.empty(); --n)
                text_[random_.Below(text_.size())] = kDamage[random_.Below(std::strlen(kDamage))];
            break;
        default:
            // Cuts the text at any length from nothing to the whole.
            text_.resize(random_.Below(text_.size() + 1));
            break;
        }
        // A cut can leave head_ past the end; from 0 later changes search all that is left.
        if (head_ > text_.size())
            head_ = 0;
    }

private:
    // Where `what` is written with the most tabs before it, or npos.
    size_t Deepest(const std::string& what) const
    {
        size_t deepest = std::string::npos, most = 0;
        for (size_t at = text_.find(what, head_); at != std::string::npos; at = text_.find(what, at + 1)) {
            size_t tabs = 0;
            // Counts the tabs directly before the place, stopping at the start of the text.
            while (tabs < at && text_[at - tabs - 1] == '\t')
                ++tabs;
            // The first place is taken even without tabs; after that only a strictly deeper one
            // replaces it, so the earliest wins a tie.
            if (deepest == std::string::npos || tabs > most)
                deepest = at, most = tabs;
        }
        return deepest;
    }

    size_t OneOf(std::initializer_list<size_t> places)
    {
        const size_t at = places.begin()[random_.Below(places.size())];
        // A place that was not found becomes the end of the text, so the insertion still happens.
        return at == std::string::npos ? text_.size() : at;
    }

    std::string text_;
    RandomState& random_;
    size_t head_ = 0;
};

TEST(PropertyListXml, RandomFilesAreReadAsLibplistReadThem)
{
    RandomState random(0x5EED0002);
    std::map<std::string, int> outcomes;
    for (int run = 0; run < 2500; ++run) {
        // Neither kind of state goes past the depth limit, so the unchanged file must be taken by
        // both readers.
        const CFHolder state =
            random.OneIn(8) ? random.Chain(kMaxStateDepth) : random.Dictionary(0, int(random.Below(5)));
        // The file comes from the reference writer, so an error in the host's own writer cannot
        // hide one in its reader.
        const std::string text = ref::Format(state.get());
        std::string outcome;
        ASSERT_EQ(ReadingDisagrees(text, outcome), "") << text;
        ASSERT_EQ(outcome, "taken") << text;
        for (int variant = 0; variant < 4; ++variant) {
            // Each variant starts again from the unchanged text.
            Changes changes(text, random);
            // Variant 0 gets one change, variant 3 between one and four, so there are lightly and
            // heavily changed files.
            for (size_t n = 1 + random.Below(variant + 1); n > 0; --n)
                changes.Apply();
            ASSERT_EQ(ReadingDisagrees(changes.Text(), outcome), "") << changes.Text();
            // Counts the 10000 changed files by result; the unchanged ones are left out, so the
            // bounds below speak for the changes alone.
            ++outcomes[outcome];
            ASSERT_EQ(ParserDisagrees(changes.Text()), "") << changes.Text();
        }
    }
    // The changes reach every way the reading can end after the markup check.
    for (const char* outcome : {"taken", "it is not an XML property list", "its top level is not a dictionary",
                                "a string is not valid UTF-8", "a key is not valid UTF-8",
                                "it nests containers more than 32 deep", "it holds a boolean, which no unit state has",
                                "it holds a date, which no unit state has", "markup"})
        EXPECT_GT(outcomes[outcome], 10) << outcome;
    // Many changes must leave a valid file, or the comparison of values would rest on too few of
    // them.
    EXPECT_GT(outcomes["taken"], 2000);
}

// Texts built of the parser's own pieces, most of them no property list:
// the parser alone agrees with libplist on each.
TEST(PropertyListXml, RandomMarkupIsParsedAsLibplistParsedIt)
{
    static const char* const kPieces[] = {
        "<plist>", "</plist>", "<plist/>", "<dict>", "</dict>", "<dict/>", "<array>", "</array>", "<array/>",
        "<key>", "</key>", "<key/>", "<string>", "</string>", "<string/>", "<integer>", "</integer>", "<real>",
        "</real>", "<data>", "</data>", "<date>", "</date>", "<true/>", "<false>", "</false>", "<uid>", "<!--",
        "-->", "<![CDATA[", "]]>", "<?", "?>", "<!DOCTYPE", "[", "]>", "\"", "'", ">", "<", "/", "/>", " ", "\n",
        "\t", "&amp;", "&#65;", "&", ";", "a", "k", "7", "-", "0x1F", "AAAA", "=", "\xC3\xA9", "</", "</dict\t>",
        "<dict ", "<plist version=\"1>0\">", "</ key>",
    };
    std::mt19937_64 random(0x5EED0003);
    int taken = 0;
    for (int run = 0; run < 20000; ++run) {
        // Half the runs start inside an open dictionary, since random pieces alone would seldom
        // get past the outer tags.
        std::string text = run % 2 ? "<plist><dict>" : "";
        // Adds up to 23 pieces, or none, so the empty text is tried too.
        for (size_t n = random() % 24; n > 0; --n)
            text += kPieces[random() % std::size(kPieces)];
        ASSERT_EQ(ParserDisagrees(text), "") << text;
        xml::Tree tree;
        // Parses once more just to count the accepted texts; the bound below shows that agreement
        // is not merely on refusals.
        taken += xml::Parse(text, tree);
    }
    EXPECT_GT(taken, 500);
}

}  // namespace
}  // namespace host
