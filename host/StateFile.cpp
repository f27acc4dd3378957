/*
 * Turns the XML text of a saved state into Core Foundation objects and back. Reading runs size and
 * encoding tests, a walk over the tags that checks nesting, integers and base64, then the parser,
 * and last a recursive conversion of the parser's tree; each stage counts on what the earlier ones
 * refused. Writing recurses over the objects into a string that is complete before it goes to the
 * file. Bad input ends in a HostError, memory that runs short in std::bad_alloc. Both recursions
 * stop at kMaxStateDepth.
 */
#include "host/StateFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "host/HostError.h"
#include "host/InputFile.h"
#include "host/PropertyListXml.h"

namespace host {

namespace {

namespace xml = plist_xml;

// More elements than any unit's state has: a file with more is refused
// before it is parsed.
constexpr size_t kMaxElements = 20000;

// For the results of Core Foundation's Create calls. Null is taken to mean that memory ran short,
// so a caller must first rule out input that would make the call fail for another reason, as
// String does.
CFHolder Hold(const void* object)
{
    if (!object)
        throw std::bad_alloc();
    return CFHolder(object);
}

// Whether Core Foundation takes the bytes as UTF-8: whole sequences of the
// shortest form, no surrogates, nothing past U+10FFFF. Checked here so that
// a string that cannot be made for want of memory is not taken for text
// that is not UTF-8.
bool ValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i++]);
        if (c < 0x80)
            continue;
        int more = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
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
        for (int k = 0; k < more; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // Indexed by the number of continuation bytes. C0 AF has one and decodes to 0x2F, below
        // 0x80, so it is refused as an overlong form. A lead byte of F5 passes the mask above but
        // gives at least 0x140000, which the upper bound catches.
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
    }
    return true;
}

// --- file to Core Foundation ---

class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void Fail(const std::string& why) const
    {
        throw HostError("'" + name_ + "' is not a valid state file: " + why);
    }

    // Builds the object for one node and, through recursion, for all below it. The top value has
    // depth 0, so a value at depth kMaxStateDepth still passes and one a level deeper is refused;
    // this bounds the stack a hostile or broken nesting can use.
    CFHolder Convert(const xml::Tree& tree, uint32_t index, int depth) const
    {
        if (depth > kMaxStateDepth)
            Fail("it nests containers more than " + std::to_string(kMaxStateDepth) + " deep");
        const xml::Node& node = tree.nodes[index];
        switch (node.kind) {
        case xml::Kind::Dictionary:
            return Dictionary(tree, node, depth);
        case xml::Kind::Array: {
            CFHolder array = Hold(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
            for (const uint32_t child : node.children) {
                CFHolder item = Convert(tree, child, depth + 1);
                // The array's callbacks retain the item, so it lives on when the local holder lets
                // go of it. Dictionary relies on the same for its keys and values.
                CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.get())), item.get());
            }
            return array;
        }
        case xml::Kind::String:
            return String(node.text, "a string");
        case xml::Kind::Data:
            return Hold(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(node.text.data()),
                                     CFIndex(node.text.size())));
        case xml::Kind::Integer: {
            // Integers are kept as 64-bit two's complement, which is how
            // negative numbers come out of the parser.
            const auto value = SInt64(node.integer);
            return Hold(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value));
        }
        case xml::Kind::Real:
            return Hold(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &node.real));
        case xml::Kind::Boolean:
            Fail("it holds a boolean, which no unit state has");
        case xml::Kind::Date:
            Fail("it holds a date, which no unit state has");
        }
        Fail("it holds a value of a kind no unit state has");
    }

private:
    CFHolder String(const std::string& s, const char* what) const
    {
        // The string is made from c_str(), which ends at the first NUL: without this test the rest
        // of the text would be dropped silently.
        if (s.find('\0') != std::string::npos)
            Fail(std::string(what) + " holds a NUL character");
        if (!ValidUtf8(s))
            Fail(std::string(what) + " is not valid UTF-8");
        return Hold(CFStringCreateWithCString(kCFAllocatorDefault, s.c_str(), kCFStringEncodingUTF8));
    }

    CFHolder Dictionary(const xml::Tree& tree, const xml::Node& node, int depth) const
    {
        CFHolder dict = Hold(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks));
        for (const uint32_t child : node.children) {
            CFHolder key = String(tree.nodes[child].key, "a key");
            CFHolder value = Convert(tree, child, depth + 1);
            // Setting replaces, so of two children with the same key the later one stays.
            CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict.get())), key.get(),
                                 value.get());
        }
        return dict;
    }

    std::string name_;
};

// --- the markup and the text of values, before the parser sees it ---

// The parser reads "12abc" as 12, an empty integer as 0, a number beyond
// 64 bits as -1 and data that is not base64 as no bytes, all without a
// word, and stops at the end of the first value, whatever follows. So the
// file's tags are walked here first, as an XML reader sees them (white
// space before '>', attributes, comments, character data), the text of
// every integer and data value is checked, and the file must end with its
// one property list.
class Markup {
public:
    // Both arguments are kept as references and must outlive this object.
    Markup(const std::string& bytes, const Reader& reader) : bytes_(bytes), reader_(reader) {}

    // Moves from tag to tag; each helper returns the offset to go on from. The order of the tests
    // matters: "<![CDATA[" has to come before "<!", and a second "<?xml " before the "<?" that
    // would skip it. After the closing </plist>, white space, comments and other processing
    // instructions are still let through.
    void Check()
    {
        size_t at = 0;
        while (at < bytes_.size()) {
            if (bytes_[at] != '<') {
                if (closed_ && !Space(bytes_[at]))
                    Fail(at, "it goes on after its closing </plist>");
                ++at;
            } else if (Starts(at, "<!--")) {
                at = Past(at, "-->");
            } else if (closed_ && (Starts(at, "<plist") || Starts(at, "<?xml ") || Starts(at, "<!DOCTYPE"))) {
                Fail(at, "a second property list follows the first");
            } else if (Starts(at, "<?")) {
                at = Past(at, "?>");
            } else if (closed_) {
                Fail(at, "it goes on after its closing </plist>");
            } else if (Starts(at, "<![CDATA[")) {
                at = Past(at, "]]>");
            } else if (Starts(at, "<!")) {
                at = Declaration(at);
            } else if (Starts(at, "</")) {
                at = EndTag(at);
            } else {
                at = StartTag(at);
            }
        }
        // Also reached by a file cut off inside a tag, comment or declaration: the helpers then
        // return the size of the bytes, which ends the loop with the <plist> still open.
        if (!closed_)
            reader_.Fail("it is not an XML property list: it ends at line " + std::to_string(Line(bytes_.size())) +
                         " without its closing </plist>");
    }

    // 1-based line of a byte offset.
    size_t Line(size_t at) const { return size_t(1) + size_t(std::count(bytes_.begin(), bytes_.begin() + long(at), '\n')); }

private:
    struct Open {
        std::string name;
        size_t at;
    };

    static bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // Near the end, compare takes just the bytes that are left, so a shorter rest does not match.
    // An offset past the end would make it throw; the walk calls this with one inside the bytes.
    bool Starts(size_t at, const char* text) const { return bytes_.compare(at, std::strlen(text), text) == 0; }
    size_t Past(size_t at, const char* end) const
    {
        const size_t found = bytes_.find(end, at);
        return found == std::string::npos ? bytes_.size() : found + std::strlen(end);
    }
    // A tag's name runs to white space, '/' or '>'.
    size_t NameEnd(size_t at) const
    {
        while (at < bytes_.size() && !Space(bytes_[at]) && bytes_[at] != '/' && bytes_[at] != '>')
            ++at;
        return at;
    }
    // The '>' that ends the tag at `at`, past quoted attribute values.
    size_t TagEnd(size_t at) const
    {
        // Holds the quote character that is open, or 0. In <plist version="1>0"> the first '>'
        // lies between quotes and does not end the tag, and a quote of the other kind inside a
        // value does not close it.
        char quote = 0;
        for (; at < bytes_.size(); ++at) {
            const char c = bytes_[at];
            if (quote)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                return at;
        }
        return std::string::npos;
    }

    // <!DOCTYPE ...>, with any internal subset in brackets.
    size_t Declaration(size_t at) const
    {
        const size_t end = bytes_.find('>', at);
        const size_t bracket = bytes_.find('[', at);
        // A '[' before the first '>' means that this '>' may belong to a declaration inside the
        // brackets, as in <!DOCTYPE plist [<!ENTITY a "b">]>. The search then starts again from
        // the ']'.
        if (bracket != std::string::npos && bracket < end) {
            const size_t close = bytes_.find(']', bracket);
            return close == std::string::npos ? bytes_.size() : Past(close, ">");
        }
        return end == std::string::npos ? bytes_.size() : end + 1;
    }

    // Checks a start tag and its place, and puts an element that is not empty on the stack. The
    // walk goes on right after the tag, but for an integer or data value at its closing tag, with
    // the text between already checked.
    size_t StartTag(size_t at)
    {
        const size_t nameEnd = NameEnd(at + 1);
        const std::string name = bytes_.substr(at + 1, nameEnd - at - 1);
        if (name.empty())
            return at + 1;  // not a tag: the parser refuses a stray '<'
        const size_t end = TagEnd(nameEnd);
        if (end == std::string::npos)
            return bytes_.size();  // cut off inside the tag
        size_t last = end;  // one past the tag's last character that is not white space
        while (last > nameEnd && Space(bytes_[last - 1]))
            --last;
        // In <dict /> the slash is the last character before '>', and once it is taken off just a
        // space is left, so the tag counts as empty and without attributes.
        const bool empty = last > nameEnd && bytes_[last - 1] == '/';
        if (empty)
            --last;
        const bool attributes = std::any_of(bytes_.begin() + long(nameEnd), bytes_.begin() + long(last),
                                            [](char c) { return !Space(c); });
        if (open_.empty() && name != "plist")
            Fail(at, "its outermost element is <" + Shown(name) + ">, not <plist>");
        if (attributes && name != "plist")
            Fail(at, "the <" + Shown(name) + "> tag has attributes; in a property list only <plist> has any");
        // With one element open, which can only be the <plist>, this tag is a value directly in
        // it. The counter moves only then: it is 0 at the first value and 1 at the second, which
        // is refused.
        if (open_.size() == 1 && values_++ > 0)
            Fail(at, "the property list holds a second value after its first");
        if (empty) {
            if (name == "integer")
                Fail(at, "an integer is empty");
            // An empty element never goes on the stack, so the stack is empty here just for
            // <plist/>, which closes the list at once. An empty <data/> is let through as no
            // bytes.
            closed_ = open_.empty();
            return end + 1;
        }
        open_.push_back({name, at});
        const size_t text = end + 1;
        if (name == "key") {
            // Kept only for messages, as it stands in the file. When no '<' follows, find gives
            // npos and the minimum brings it back to the end of the bytes.
            key_ = bytes_.substr(text, std::min(bytes_.find('<', text), bytes_.size()) - text);
        } else if (name == "integer" || name == "data") {
            // The whole stretch up to the closing tag is checked as text, so a comment or another
            // tag inside it is refused: '<' is neither a digit nor base64. The walk would
            // otherwise pass over such markup while the value was judged in pieces.
            const size_t close = Closing(text, name);
            if (close == std::string::npos && bytes_.find("</plist>", text) == std::string::npos)
                return bytes_.size();  // a file cut short, refused as such
            if (close == std::string::npos)
                Fail(at, "it is not an XML property list: <" + name + "> is never closed");
            if (name == "integer")
                Integer(bytes_.substr(text, close - text), at);
            else
                Data(bytes_.substr(text, close - text), at);
            return close;
        }
        return text;
    }

    // Where "</name", white space and '>' begin after `at`.
    size_t Closing(size_t at, const std::string& name) const
    {
        const std::string tag = "</" + name;
        // A longer name that starts the same is passed over: looking for the end of data,
        // </database> has a 'b' where white space or '>' must stand, and the search goes on one
        // byte later.
        for (size_t found = bytes_.find(tag, at); found != std::string::npos; found = bytes_.find(tag, found + 1)) {
            size_t i = found + tag.size();
            while (i < bytes_.size() && Space(bytes_[i]))
                ++i;
            if (i < bytes_.size() && bytes_[i] == '>')
                return found;
        }
        return std::string::npos;
    }

    // Takes the innermost open element off the stack, which must have the same name. For
    // <array><dict></array> the message names </array> and the line where the <dict> was opened.
    size_t EndTag(size_t at)
    {
        const size_t nameEnd = NameEnd(at + 2);
        const std::string name = bytes_.substr(at + 2, nameEnd - at - 2);
        size_t end = nameEnd;
        while (end < bytes_.size() && Space(bytes_[end]))
            ++end;
        if (end == bytes_.size())
            return end;  // cut off inside the tag
        if (bytes_[end] != '>')
            Fail(at, "it is not an XML property list: the closing tag of <" + Shown(name) + "> holds more than its name");
        if (open_.empty() || open_.back().name != name)
            Fail(at, "it is not an XML property list: </" + Shown(name) + "> closes " +
                         (open_.empty() ? std::string("nothing")
                                        : "the <" + Shown(open_.back().name) + "> of line " +
                                              std::to_string(Line(open_.back().at))));
        open_.pop_back();
        if (name == "dict")
            key_.reset();  // what follows belongs to no key of it
        closed_ = open_.empty();
        return end + 1;
    }

    [[noreturn]] void Fail(size_t at, const std::string& why) const
    {
        std::string where = "line " + std::to_string(Line(at));
        if (key_)
            where += ", key '" + Shown(*key_) + "'";
        reader_.Fail(where + ": " + why);
    }
    static std::string Shown(const std::string& text)
    {
        return text.size() > 40 ? text.substr(0, 40) + "..." : text;
    }

    // A decimal whole number that fits 64 bits: signed when negative,
    // otherwise up to the unsigned maximum (negative numbers are written
    // as their unsigned two's complement).
    void Integer(const std::string& text, size_t at) const
    {
        if (text.empty())
            Fail(at, "an integer is empty");
        const bool negative = text[0] == '-';
        const size_t digits = negative ? 1 : 0;
        // A lone "-" has no digits and is caught by the size. The digits must be checked first
        // because from_chars stops without an error at a character it cannot use: "12abc" would
        // pass as 12. A plus sign and white space are refused as well.
        if (text.size() == digits ||
            !std::all_of(text.begin() + long(digits), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            Fail(at, "the integer '" + Shown(text) + "' is not a whole number");
        std::from_chars_result result{};
        if (negative) {
            int64_t value = 0;
            result = std::from_chars(text.data(), text.data() + text.size(), value);
        } else {
            uint64_t value = 0;
            result = std::from_chars(text.data(), text.data() + text.size(), value);
        }
        // The one error left is a value out of range: 18446744073709551615 and
        // -9223372036854775808 still fit, one step beyond either does not.
        if (result.ec != std::errc())
            Fail(at, "the integer '" + Shown(text) + "' does not fit 64 bits");
    }

    // Base64: groups of four of A-Z a-z 0-9 + /, padded with at most two
    // '=' at the end; white space anywhere.
    void Data(const std::string& text, size_t at) const
    {
        size_t count = 0, padding = 0;
        for (const char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                continue;
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '+' || c == '/';
            // Padding counts toward the groups, and nothing but white space or more padding may
            // follow it. "QQ==" has a count of 4 with 2 of padding and passes; "QQ=" stops at 3,
            // and "A===" fills a group but has too much padding.
            if (c == '=')
                ++padding;
            else if (!letter || padding > 0)
                Fail(at, "a data value is not base64");
            ++count;
        }
        if (count % 4 != 0 || padding > 2)
            Fail(at, "a data value is not base64 (it breaks off inside a group of four)");
    }

    const std::string& bytes_;
    const Reader& reader_;
    // Unset is not the same as an empty key: a message then names no key at all.
    std::optional<std::string> key_;
    std::vector<Open> open_;  // the elements open at the walk's place
    int values_ = 0;          // values directly in the <plist>
    bool closed_ = false;     // the <plist> is closed
};

// --- Core Foundation to file ---

[[noreturn]] void Unwritable(const std::string& why)
{
    throw HostError("the unit's state cannot be written as a property list: " + why);
}

std::string Utf8(CFStringRef s)
{
    // Room for the worst case: a UTF-16 unit takes at most 3 bytes in UTF-8, and a surrogate pair
    // takes 4 for its two units. One more is for the closing NUL. A single "é" gets 4 bytes and
    // uses 2, so the rest is cut off afterwards.
    std::string buf(size_t(CFStringGetLength(s)) * 3 + 1, '\0');
    if (!CFStringGetCString(s, buf.data(), CFIndex(buf.size()), kCFStringEncodingUTF8))
        Unwritable("a string cannot be encoded");
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Writes a value and all it holds, dictionary keys in sorted order.
void Write(xml::Writer& out, CFTypeRef object, int depth)
{
    if (depth > kMaxStateDepth)
        Unwritable("it nests containers more than " + std::to_string(kMaxStateDepth) + " deep");
    // Asked before the type, since CFGetTypeID cannot be given null.
    if (!object)
        Unwritable("it holds a null value");
    const auto at = unsigned(depth);
    const CFTypeID type = CFGetTypeID(object);
    if (type == CFStringGetTypeID()) {
        out.String(Utf8(static_cast<CFStringRef>(object)), at);
    } else if (type == CFDataGetTypeID()) {
        auto data = static_cast<CFDataRef>(object);
        out.Data(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)), at);
    } else if (type == CFNumberGetTypeID()) {
        auto number = static_cast<CFNumberRef>(object);
        // Whole and floating-point numbers are written as different elements, so that reading the
        // text back gives a number of the same sort. A boolean is not a CFNumber and ends in the
        // last branch, just as Reader refuses one.
        if (CFNumberIsFloatType(number)) {
            Float64 value = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &value);
            out.Real(value, at);
        } else {
            SInt64 value = 0;
            CFNumberGetValue(number, kCFNumberSInt64Type, &value);
            out.Integer(value, at);
        }
    } else if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(object);
        const CFIndex n = CFArrayGetCount(array);
        // The last argument says that the array is empty; Close is then left out, here and for
        // dictionaries.
        out.Open(xml::Kind::Array, at, n == 0);
        for (CFIndex i = 0; i < n; ++i)
            Write(out, CFArrayGetValueAtIndex(array, i), depth + 1);
        if (n > 0)
            out.Close(xml::Kind::Array, at);
    } else if (type == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(object);
        const auto n = size_t(CFDictionaryGetCount(dict));
        // Filled in parallel: keys[i] belongs to values[i]. Both are borrowed from the dictionary,
        // which must not change until the entries are written.
        std::vector<const void*> keys(n), values(n);
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        std::vector<std::pair<std::string, const void*>> entries;
        entries.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (!keys[i] || CFGetTypeID(keys[i]) != CFStringGetTypeID())
                Unwritable("a dictionary key is not a string");
            entries.emplace_back(Utf8(static_cast<CFStringRef>(keys[i])), values[i]);
        }
        // Core Foundation promises no order of keys, so without the sort equal states could give
        // different files. The order is by bytes: "Zoom" comes before "attack".
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Core Foundation's keys differ, and so do their texts: no key is
        // written twice.
        out.Open(xml::Kind::Dictionary, at, n == 0);
        for (const auto& [key, value] : entries) {
            out.Key(key, at + 1);
            Write(out, value, depth + 1);
        }
        if (n > 0)
            out.Close(xml::Kind::Dictionary, at);
    } else {
        Unwritable("it holds a value of a kind a property list cannot");
    }
}

}  // namespace

// Runs the cheap tests first, so that a file in the wrong format gets a message that says so
// instead of a complaint about its markup. Nothing is parsed until the size, the encoding, the
// number of elements and the tags have passed. The name is used for messages only.
CFHolder ParseStateFile(const std::string& bytes, const std::string& name)
{
    Reader reader(name);
    if (bytes.size() > kMaxStateFileBytes)
        throw HostError("'" + name + "' is too large to be a state file");
    if (bytes.size() >= 8 && bytes.compare(0, 6, "bplist") == 0)
        reader.Fail("it is a binary property list; state files are XML");
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        reader.Fail("line 1: it starts with a UTF-8 byte-order mark, which a state file does not have");
    // UTF-32's little-endian byte-order mark begins with UTF-16's.
    if (bytes.compare(0, 4, std::string("\xFF\xFE\0\0", 4)) == 0 || bytes.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0)
        reader.Fail("line 1: it is UTF-32 text (it starts with a byte-order mark); state files are UTF-8");
    if (bytes.compare(0, 2, "\xFE\xFF") == 0 || bytes.compare(0, 2, "\xFF\xFE") == 0)
        reader.Fail("line 1: it is UTF-16 text (it starts with a byte-order mark); state files are UTF-8");
    // Made before the NUL test, which uses its line count; the walk itself starts further down.
    Markup markup(bytes, reader);
    if (const size_t nul = bytes.find('\0'); nul != std::string::npos) {
        // Three NULs in the first four bytes: ASCII as UTF-32.
        const bool utf32 = std::count(bytes.begin(), bytes.begin() + long(std::min<size_t>(bytes.size(), 4)), '\0') == 3;
        reader.Fail("line " + std::to_string(markup.Line(nul)) + ": it holds a NUL byte, which UTF-8 text does not (" +
                    (utf32 ? "UTF-32" : "UTF-16") + " text?)");
    }
    // Counts each '<', so closing tags and comments add to it: <integer>1</integer> counts as two.
    // It is an upper bound on the elements, found without parsing.
    if (size_t(std::count(bytes.begin(), bytes.end(), '<')) > kMaxElements)
        reader.Fail("it has more elements than any unit's state");
    markup.Check();
    xml::Tree tree;
    if (!xml::Parse(bytes, tree))
        reader.Fail("it is not an XML property list");
    if (tree.nodes[0].kind != xml::Kind::Dictionary)
        reader.Fail("its top level is not a dictionary");
    // Node 0 is the root of the tree, and its children are reached by index from there.
    return reader.Convert(tree, 0, 0);
}

// The size limit goes to the read as well; the test in ParseStateFile covers callers that bring
// their own bytes.
CFHolder ReadStateFile(const std::string& path)
{
    return ParseStateFile(
        ReadInputFile<HostError>(path, kMaxStateFileBytes, "'" + path + "' is too large to be a state file"), path);
}

std::string FormatStateFile(CFPropertyListRef state)
{
    std::string text;
    xml::Writer out(text);
    Write(out, state, 0);
    out.Finish();
    return text;
}

// --- writer ---

StateFileWriter::StateFileWriter(const std::string& path) : file_(path) {}

// The whole text is made before the first byte is written, so a state that cannot be written
// throws with nothing of it in the file.
void StateFileWriter::Write(CFPropertyListRef state)
{
    const std::string text = FormatStateFile(state);
    file_.WriteAll(text.data(), text.size());
}

void StateFileWriter::Finish()
{
    file_.Finish();
}

void StateFileWriter::Commit()
{
    file_.Commit();
}

}  // namespace host
