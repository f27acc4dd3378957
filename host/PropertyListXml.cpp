#include "host/PropertyListXml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace host::plist_xml {

namespace {

bool Space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// --- reading ---

// A base64 character's value: -2 for the padding '=', -1 for anything
// outside the alphabet (skipped, as libplist skipped it).
constexpr std::array<signed char, 256> kBase64Values = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = 0; c < 26; ++c) {
        values[size_t('A' + c)] = static_cast<signed char>(c);
        values[size_t('a' + c)] = static_cast<signed char>(26 + c);
    }
    for (int c = 0; c < 10; ++c)
        values[size_t('0' + c)] = static_cast<signed char>(52 + c);
    values['+'] = 62;
    values['/'] = 63;
    values['='] = -2;
    return values;
}();

// Decodes in groups of four values; a byte comes out only where both of its
// values are not padding, and a last incomplete group is dropped.
void DecodeBase64(std::string_view text, std::string& out)
{
    out.resize(text.size() / 4 * 3);
    char* const begin = out.data();
    char* at = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    int group[4];
    int n = 0;
    while (p < end) {
        // Four characters of the alphabet in a row, as most are.
        if (n == 0 && end - p >= 4) {
            const int a = kBase64Values[p[0]], b = kBase64Values[p[1]], c = kBase64Values[p[2]],
                      d = kBase64Values[p[3]];
            if ((a | b | c | d) >= 0) {
                const auto bits = uint32_t(a << 18 | b << 12 | c << 6 | d);
                at[0] = char(bits >> 16);
                at[1] = char(bits >> 8);
                at[2] = char(bits);
                at += 3;
                p += 4;
                continue;
            }
        }
        const int value = kBase64Values[*p++];
        if (value == -1)
            continue;
        group[n++] = value;
        if (n < 4)
            continue;
        n = 0;
        if (group[0] >= 0 && group[1] >= 0)
            *at++ = char(((group[0] << 2) + (group[1] >> 4)) & 0xFF);
        if (group[1] >= 0 && group[2] >= 0)
            *at++ = char(((group[1] << 4) + (group[2] >> 2)) & 0xFF);
        if (group[2] >= 0 && group[3] >= 0)
            *at++ = char(((group[2] << 6) + group[3]) & 0xFF);
    }
    out.resize(size_t(at - begin));
}

// The character a reference names (&#NNN; or &#xHHH;) as UTF-8, with the
// C library's reading of the number (a sign, white space and a 0x inside
// included, as libplist read it); 0 when it is refused.
int CharacterReference(std::string_view name, char out[4])
{
    if (name.size() > 8)
        return 0;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const size_t skip = hex ? 2 : 1;
    if (name.size() < skip + 1)
        return 0;
    char digits[9] = {};
    name.substr(skip).copy(digits, 8);
    char* stop = nullptr;
    const unsigned long long value = std::strtoull(digits, &stop, hex ? 16 : 10);
    if (value == 0 || value > 0x10FFFF || size_t(stop - digits) != name.size() - skip)
        return 0;
    if (value >= 0x10000) {
        out[0] = char(0xF0 + ((value >> 18) & 0x7));
        out[1] = char(0x80 + ((value >> 12) & 0x3F));
        out[2] = char(0x80 + ((value >> 6) & 0x3F));
        out[3] = char(0x80 + (value & 0x3F));
        return 4;
    }
    if (value >= 0x800) {
        out[0] = char(0xE0 + ((value >> 12) & 0xF));
        out[1] = char(0x80 + ((value >> 6) & 0x3F));
        out[2] = char(0x80 + (value & 0x3F));
        return 3;
    }
    if (value >= 0x80) {
        out[0] = char(0xC0 + ((value >> 6) & 0x1F));
        out[1] = char(0x80 + (value & 0x3F));
        return 2;
    }
    out[0] = char(value);
    return 1;
}

// Appends text with its entities resolved. A name is known by how it
// begins ("&ampersand;" is '&'), and a '&' that is the text's last
// character stays as it is.
bool Unescape(std::string_view text, std::string& out)
{
    size_t at = 0;
    while (at + 1 < text.size()) {
        if (text[at] != '&') {
            const size_t next = std::min(text.find('&', at), text.size() - 1);
            out.append(text.substr(at, next - at));
            at = next;
            continue;
        }
        const size_t end = text.find(';', at);
        if (end == std::string_view::npos || end == at + 1)
            return false;
        const std::string_view name = text.substr(at + 1, end - at - 1);
        char bytes[4];
        int length = 1;
        if (name.starts_with("amp"))
            bytes[0] = '&';
        else if (name.starts_with("apos"))
            bytes[0] = '\'';
        else if (name.starts_with("quot"))
            bytes[0] = '"';
        else if (name.starts_with("lt"))
            bytes[0] = '<';
        else if (name.starts_with("gt"))
            bytes[0] = '>';
        else if (name[0] == '#')
            length = CharacterReference(name, bytes);
        else
            length = 0;
        if (length == 0)
            return false;
        out.append(bytes, size_t(length));
        at = end + 1;
    }
    out.append(text.substr(at));
    return true;
}

// Walks the text as libplist's parser did, one tag at a time, with its
// stack of open elements and the dictionary or array values go into.
class Parser {
public:
    Parser(std::string_view xml, Tree& tree) : x_(xml), end_(xml.size()), tree_(tree) {}

    bool Run();

private:
    // A stretch of an element's text: plain (entities unresolved) or the
    // inside of a CDATA section.
    struct Part {
        size_t begin, length;
        bool cdata;
    };

    bool Match(size_t at, std::string_view text) const
    {
        return at <= end_ && end_ - at >= text.size() && x_.compare(at, text.size(), text) == 0;
    }
    void SkipSpace()
    {
        while (pos_ < end_ && Space(x_[pos_]))
            ++pos_;
    }
    void FindChar(char c)
    {
        const size_t found = x_.find(c, pos_);
        pos_ = found == std::string_view::npos ? end_ : found;
    }
    // Stops at `text`, or where it could no longer begin; past double
    // quotes when `quotes`.
    void FindText(std::string_view text, bool quotes)
    {
        if (!quotes) {
            const size_t found = x_.find(text, pos_);
            pos_ = found == std::string_view::npos ? end_ : found;
            return;
        }
        while (pos_ + text.size() < end_) {
            if (Match(pos_, text))
                return;
            if (x_[pos_] == '"') {
                ++pos_;
                FindChar('"');
                if (pos_ >= end_)
                    return;
            }
            ++pos_;
        }
    }
    // Stops at any of `chars`; past double quotes when `quotes`.
    void FindAny(std::string_view chars, bool quotes)
    {
        while (pos_ < end_) {
            if (quotes && x_[pos_] == '"') {
                ++pos_;
                FindChar('"');
                if (pos_ >= end_)
                    return;
            }
            if (chars.find(x_[pos_]) != std::string_view::npos)
                return;
            ++pos_;
        }
    }

    bool SkipDeclaration();
    bool Tag(std::string_view& tag, bool& empty);
    bool TextParts(std::string_view tag, bool skipSpace, bool keep);
    void Keep(bool keep, size_t begin, size_t length, bool cdata)
    {
        if (keep)
            parts_.push_back({begin, length, cdata});
    }
    // The parts one after another, as they stand or with entities resolved.
    bool Content(bool unescape, std::string& out) const;
    bool Value(std::string_view tag, bool empty, Node& node, std::optional<std::string>& key, uint32_t parent,
               bool& isKey);

    std::string_view x_;
    size_t pos_ = 0, end_;
    Tree& tree_;
    std::vector<Part> parts_;
};

// Past what follows a '<' outside an element's text: a processing
// instruction, a comment, or <!DOCTYPE ...> with an internal subset up to
// "]>"; false for anything else that begins with "<!".
bool Parser::SkipDeclaration()
{
    if (x_[pos_] == '?') {
        FindText("?>", true);
        if (!Match(pos_, "?>"))
            return false;
        pos_ += 2;
        return true;
    }
    if (end_ - pos_ > 3 && Match(pos_, "!--")) {
        pos_ += 3;
        FindText("-->", false);
        if (!Match(pos_, "-->"))
            return false;
        pos_ += 3;
        return true;
    }
    if (end_ - pos_ <= 8 || !Match(pos_, "!DOCTYPE"))
        return false;
    bool subset = false;
    pos_ += 8;
    while (pos_ < end_) {
        FindAny(" \t\r\n[>", true);
        if (pos_ >= end_)
            return false;
        if (x_[pos_] == '[') {
            subset = true;
            break;
        }
        if (x_[pos_] == '>') {
            ++pos_;
            break;
        }
        SkipSpace();
    }
    if (subset) {
        FindText("]>", true);
        if (!Match(pos_, "]>"))
            return false;
        pos_ += 2;
    }
    return true;
}

// The tag after a '<', up to and past its '>': its name runs to white
// space, '<' or '>'; a '/' just before the '>' makes it empty (and is cut
// from a name that runs into it).
bool Parser::Tag(std::string_view& tag, bool& empty)
{
    const size_t p = pos_;
    FindAny(" \r\n\t<>", false);
    if (pos_ >= end_)
        return false;
    tag = x_.substr(p, pos_ - p);
    if (x_[pos_] != '>')
        FindAny("<>", true);
    if (pos_ >= end_ || x_[pos_] != '>')
        return false;
    empty = x_[pos_ - 1] == '/';
    if (empty)
        tag = tag.substr(0, std::min(tag.size(), pos_ - p - 1));
    ++pos_;
    return true;
}

// The text of the element `tag` up to its closing tag, as parts; comments
// are dropped (each leaves the text before it as a part, even an empty
// one) and any other markup inside is refused.
bool Parser::TextParts(std::string_view tag, bool skipSpace, bool keep)
{
    parts_.clear();
    if (skipSpace)
        SkipSpace();
    size_t p = 0, q = 0;
    for (;;) {
        p = pos_;
        FindChar('<');
        if (pos_ >= end_)
            return false;
        q = pos_++;
        if (pos_ >= end_)
            return false;
        if (x_[pos_] == '/')
            break;
        if (x_[pos_] != '!')
            return false;
        ++pos_;
        if (pos_ + 1 >= end_)
            return false;
        if (x_[pos_] == '-' && x_[pos_ + 1] == '-') {
            Keep(keep, p, q - p, false);
            pos_ += 2;
            FindText("-->", false);
            if (!Match(pos_, "-->"))
                return false;
            pos_ += 3;
        } else if (x_[pos_] == '[') {
            ++pos_;
            if (pos_ + 8 >= end_ || !Match(pos_, "CDATA["))
                return false;
            if (q > p)
                Keep(keep, p, q - p, false);
            pos_ += 6;
            p = pos_;
            FindText("]]>", false);
            if (!Match(pos_, "]]>"))
                return false;
            Keep(keep, p, pos_ - p, true);
            pos_ += 3;
        } else {
            return false;
        }
    }
    ++pos_;
    if (pos_ + tag.size() >= end_ || !Match(pos_, tag))
        return false;
    pos_ += tag.size();
    SkipSpace();
    if (pos_ >= end_ || x_[pos_] != '>')
        return false;
    ++pos_;
    if (q > p)
        Keep(keep, p, q - p, false);
    return true;
}

bool Parser::Content(bool unescape, std::string& out) const
{
    for (const Part& part : parts_) {
        const std::string_view text = x_.substr(part.begin, part.length);
        if (!unescape || part.cdata)
            out.append(text);
        else if (!Unescape(text, out))
            return false;
    }
    return true;
}

// Reads the value that the start tag `tag` begins into `node`; sets isKey
// (and `key`) instead for a key that names the next value of `parent`.
bool Parser::Value(std::string_view tag, bool empty, Node& node, std::optional<std::string>& key, uint32_t parent,
                   bool& isKey)
{
    if (tag == "dict") {
        node.kind = Kind::Dictionary;
    } else if (tag == "array") {
        node.kind = Kind::Array;
    } else if (tag == "integer" || tag == "real") {
        node.kind = tag == "integer" ? Kind::Integer : Kind::Real;
        if (empty)
            return true;
        if (!TextParts(tag, true, true))
            return false;
        if (parts_.empty())
            return true;
        std::string text;
        Content(false, text);
        if (node.kind == Kind::Real) {
            node.real = std::strtod(text.c_str(), nullptr);
            return true;
        }
        // A sign of its own before the C library's reading, in base 0
        // (so "010" is eight); a number beyond 64 bits is all ones.
        const char* digits = text.c_str();
        const bool negative = *digits == '-';
        if (*digits == '-' || *digits == '+')
            ++digits;
        node.integer = std::strtoull(digits, nullptr, 0);
        if (negative)
            node.integer = 0 - node.integer;
    } else if (tag == "true" || tag == "false") {
        node.kind = Kind::Boolean;
        node.integer = tag == "true";
        return empty || TextParts(tag, true, false);
    } else if (tag == "string" || tag == "key") {
        // A key where no key is due is a string.
        node.kind = Kind::String;
        if (empty)
            return true;
        if (!TextParts(tag, false, true) || !Content(true, node.text))
            return false;
        if (tag == "key" && !key && parent != kNoNode && tree_.nodes[parent].kind == Kind::Dictionary) {
            key = std::move(node.text);
            isKey = true;
        }
    } else if (tag == "data") {
        node.kind = Kind::Data;
        if (empty)
            return true;
        if (!TextParts(tag, true, true))
            return false;
        // Only the text before a first comment or CDATA section counts.
        if (!parts_.empty())
            DecodeBase64(x_.substr(parts_[0].begin, parts_[0].length), node.text);
    } else if (tag == "date") {
        // Its text is never looked at: no state holds a date.
        node.kind = Kind::Date;
        return empty || TextParts(tag, true, true);
    } else {
        return false;
    }
    return true;
}

bool Parser::Run()
{
    std::vector<std::string_view> open;  // "plist", "dict" and "array" elements not yet closed
    uint32_t parent = kNoNode;
    std::optional<std::string> key;  // read, waiting for its value
    bool content = false;            // a tag since the last <plist>
    while (pos_ < end_) {
        SkipSpace();
        if (pos_ >= end_)
            break;
        if (x_[pos_] != '<' || ++pos_ >= end_)
            return false;
        if (x_[pos_] == '?' || x_[pos_] == '!') {
            if (!SkipDeclaration())
                return false;
            continue;
        }
        std::string_view tag;
        bool empty = false;
        if (!Tag(tag, empty))
            return false;

        if (tag == "plist") {
            content = false;
            if (open.empty() && !tree_.nodes.empty())
                return true;  // a second property list is not read
            if (empty)
                return false;
            open.push_back("plist");
            continue;
        }
        if (tag == "/plist") {
            if (!content || open.empty() || open.back() != "plist")
                return false;
            open.pop_back();
            continue;
        }
        content = true;

        if (tag.starts_with('/')) {
            if (open.empty() || open.back() != tag.substr(1) || parent == kNoNode)
                return false;
            open.pop_back();
            parent = tree_.nodes[parent].parent;
            if (parent == kNoNode)
                return true;  // the top-level value is complete: the rest is not read
            key.reset();
            continue;
        }

        Node node;
        bool isKey = false;
        if (!Value(tag, empty, node, key, parent, isKey))
            return false;
        if (isKey)
            continue;
        const bool container = node.kind == Kind::Dictionary || node.kind == Kind::Array;
        const auto index = uint32_t(tree_.nodes.size());
        if (parent != kNoNode) {
            if (tree_.nodes[parent].kind == Kind::Dictionary) {
                if (!key)
                    return false;
                node.key = std::move(*key);
            }
            node.parent = parent;
            tree_.nodes.push_back(std::move(node));
            tree_.nodes[parent].children.push_back(index);
        } else {
            // The top-level value: the container every later value goes
            // into, until it closes.
            tree_.nodes.push_back(std::move(node));
            if (!container)
                return true;  // a single value: the rest is not read
            parent = index;
        }
        if (container && !empty) {
            open.push_back(tree_.nodes[index].kind == Kind::Dictionary ? "dict" : "array");
            parent = index;
        }
        key.reset();
    }
    return open.empty() && !tree_.nodes.empty();
}

// A key given twice keeps its first place with the value given last.
void KeepLastOfEachKey(Tree& tree, Node& dict)
{
    constexpr size_t kLinear = 32;
    std::vector<uint32_t> kept;
    kept.reserve(dict.children.size());
    std::unordered_map<std::string_view, size_t> places;
    for (const uint32_t child : dict.children) {
        const std::string_view key = tree.nodes[child].key;
        size_t place = kept.size();
        if (dict.children.size() <= kLinear) {
            place = size_t(std::find_if(kept.begin(), kept.end(),
                                        [&](uint32_t k) { return tree.nodes[k].key == key; }) -
                           kept.begin());
        } else if (const auto [at, added] = places.try_emplace(key, kept.size()); !added) {
            place = at->second;
        }
        if (place == kept.size())
            kept.push_back(child);
        else
            kept[place] = child;
    }
    dict.children = std::move(kept);
}

// --- writing ---

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Four characters for up to three bytes, '=' for the missing ones.
char* EncodeBase64(const uint8_t* bytes, size_t length, char* out)
{
    for (size_t i = 0; i < length; i += 3) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = i + 1 < length ? bytes[i + 1] : 0;
        const unsigned b2 = i + 2 < length ? bytes[i + 2] : 0;
        *out++ = kBase64[b0 >> 2];
        *out++ = kBase64[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = i + 1 < length ? kBase64[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        *out++ = i + 2 < length ? kBase64[b2 & 63] : '=';
    }
    return out;
}

std::string_view TagName(Kind container)
{
    return container == Kind::Dictionary ? "dict" : "array";
}

}  // namespace

bool Parse(std::string_view xml, Tree& tree)
{
    tree.nodes.clear();
    if (!Parser(xml, tree).Run()) {
        tree.nodes.clear();
        return false;
    }
    for (Node& node : tree.nodes)
        if (node.kind == Kind::Dictionary && node.children.size() > 1)
            KeepLastOfEachKey(tree, node);
    return true;
}

Writer::Writer(std::string& out) : out_(out)
{
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n";
}

void Writer::Finish()
{
    out_ += "</plist>\n";
}

void Writer::Indent(unsigned depth)
{
    out_.append(depth, '\t');
}

// Only '&', '<' and '>' are written as entities.
void Writer::Escaped(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t special = std::min(text.find_first_of("&<>", at), text.size());
        out_.append(text.substr(at, special - at));
        if (special == text.size())
            break;
        out_ += text[special] == '&' ? "&amp;" : text[special] == '<' ? "&lt;" : "&gt;";
        at = special + 1;
    }
}

void Writer::Open(Kind container, unsigned depth, bool empty)
{
    Indent(depth);
    out_ += '<';
    out_ += TagName(container);
    out_ += empty ? "/>\n" : ">\n";
}

void Writer::Close(Kind container, unsigned depth)
{
    Indent(depth);
    out_ += "</";
    out_ += TagName(container);
    out_ += ">\n";
}

void Writer::Key(std::string_view key, unsigned depth)
{
    Indent(depth);
    out_ += "<key>";
    Escaped(key);
    out_ += "</key>\n";
}

void Writer::String(std::string_view text, unsigned depth)
{
    Indent(depth);
    out_ += "<string>";
    Escaped(text);
    out_ += "</string>\n";
}

// Signed, whichever way the value was made.
void Writer::Integer(int64_t value, unsigned depth)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Indent(depth);
    out_ += "<integer>";
    out_.append(digits, size_t(end - digits));
    out_ += "</integer>\n";
}

// Seventeen significant digits as printf's %.17g writes them (no decimal
// point for a whole number), "0.0" for either zero, "nan", "+infinity" and
// "-infinity".
void Writer::Real(double value, unsigned depth)
{
    char digits[32];
    std::string_view text;
    if (std::isnan(value)) {
        text = "nan";
    } else if (std::isinf(value)) {
        text = value > 0 ? "+infinity" : "-infinity";
    } else if (value == 0) {
        text = "0.0";
    } else {
        const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 17).ptr;
        text = std::string_view(digits, size_t(end - digits));
    }
    Indent(depth);
    out_ += "<real>";
    out_ += text;
    out_ += "</real>\n";
}

// Base64 in lines of whole groups, each indented by the depth (at most 8
// tabs) and as many as fill 76 columns with tabs counted as 8; the closing
// tag at the full depth.
void Writer::Data(const uint8_t* bytes, size_t length, unsigned depth)
{
    const unsigned indent = std::min(depth, 8u);
    const size_t perLine = size_t((76 - indent * 8) / 4 * 3);
    const size_t lines = (length + perLine - 1) / perLine;
    const size_t size = lines * (indent + 1) + (length + 2) / 3 * 4;
    Indent(depth);
    out_ += "<data>\n";
    const size_t at = out_.size();
    out_.resize(at + size);
    char* out = out_.data() + at;
    for (size_t done = 0; done < length; done += perLine) {
        out = std::fill_n(out, indent, '\t');
        out = EncodeBase64(bytes + done, std::min(perLine, length - done), out);
        *out++ = '\n';
    }
    Indent(depth);
    out_ += "</data>\n";
}

}  // namespace host::plist_xml
