/*
 * Holds two routes through libplist and the checks that set the host beside them. Format turns a
 * Core Foundation value into nodes with ToPlist and then into text, in the same shape Written
 * gives for the host, so the two strings can be compared directly. Parse goes the other way,
 * handing libplist's root to a Reader that builds Core Foundation values or throws.
 * ReadingDisagrees compares refusals first and values second, while ParserDisagrees looks a level
 * lower, at the bare tree. Refusals travel as HostError and become strings in the functions that
 * compare or format.
 */
#pragma once
// The host's state files as libplist wrote and read them before the host
// had its own writer and reader (host/PropertyListXml.h): the reference the
// tests hold the host's text to. libplist is linked into the tests only.
//
// Writing: Core Foundation values to libplist's nodes, dictionary keys
// sorted, then plist_to_xml. Reading: plist_from_xml, then libplist's
// nodes to Core Foundation values with the host's refusals. The markup
// check that StateFile.cpp makes before the parser is not repeated here.
//
// Below it, how the host's writing and reading are compared with it.
#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cf/CoreFoundation.h"
#include "host/HostError.h"
#include "host/PropertyListXml.h"
#include "host/StateFile.h"

namespace plist_reference {

namespace xml = host::plist_xml;

// plist_free takes a node's children with it, so a holder belongs on a root or on a node that has
// no parent yet.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHolder = std::unique_ptr<void, PlistFree>;

// Being noreturn, it lets ToPlist and Utf8 go on as if the failed check had held, and lets ToPlist
// end on a call to it.
[[noreturn]] inline void Unwritable(const std::string& why)
{
    throw host::HostError("the unit's state cannot be written as a property list: " + why);
}

inline std::string Utf8(CFStringRef s)
{
    // One UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units),
    // plus 1 for the terminator. A string of length 1 such as "é" gets 4 bytes, uses 2 and is then
    // cut to 2.
    std::string buf(size_t(CFStringGetLength(s)) * 3 + 1, '\0');
    if (!CFStringGetCString(s, buf.data(), CFIndex(buf.size()), kCFStringEncodingUTF8))
        Unwritable("a string cannot be encoded");
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Works depth first and returns a node the caller owns. When a nested value is refused, the
// holders on the way up free what was built so far.
inline PlistHolder ToPlist(CFTypeRef object, int depth)
{
    // The root counts as depth 0 and scalars count like containers. With a limit of 32, a value at
    // depth 32 is taken and one at 33 is refused.
    if (depth > host::kMaxStateDepth)
        Unwritable("it nests containers more than " + std::to_string(host::kMaxStateDepth) + " deep");
    // Has to come before CFGetTypeID, which needs an object to ask.
    if (!object)
        Unwritable("it holds a null value");
    const CFTypeID type = CFGetTypeID(object);
    if (type == CFStringGetTypeID())
        return PlistHolder(plist_new_string(Utf8(static_cast<CFStringRef>(object)).c_str()));
    if (type == CFDataGetTypeID()) {
        auto data = static_cast<CFDataRef>(object);
        return PlistHolder(plist_new_data(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                          uint64_t(CFDataGetLength(data))));
    }
    if (type == CFNumberGetTypeID()) {
        auto number = static_cast<CFNumberRef>(object);
        if (CFNumberIsFloatType(number)) {
            Float64 value = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &value);
            return PlistHolder(plist_new_real(value));
        }
        SInt64 value = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &value);
        // The sign survives as a bit pattern: -1 goes in as 18446744073709551615, and
        // Reader::Convert casts such a value back to -1.
        return PlistHolder(plist_new_uint(uint64_t(value)));
    }
    if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(object);
        PlistHolder node(plist_new_array());
        // The array takes ownership of the item, hence release(); a holder that kept it would free
        // it a second time.
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
            plist_array_append_item(node.get(), ToPlist(CFArrayGetValueAtIndex(array, i), depth + 1).release());
        return node;
    }
    if (type == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(object);
        const auto n = size_t(CFDictionaryGetCount(dict));
        std::vector<const void*> keys(n), values(n);
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        std::vector<std::pair<std::string, const void*>> entries;
        for (size_t i = 0; i < n; ++i) {
            // The kind is checked before the cast below relies on it.
            if (!keys[i] || CFGetTypeID(keys[i]) != CFStringGetTypeID())
                Unwritable("a dictionary key is not a string");
            entries.emplace_back(Utf8(static_cast<CFStringRef>(keys[i])), values[i]);
        }
        // A CFDictionary promises no order, and the nodes are written in the order they are added,
        // so sorting makes the text repeatable. The order is by UTF-8 bytes: "B" comes before "a",
        // and "a" before "ab".
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        PlistHolder node(plist_new_dict());
        for (const auto& [key, value] : entries)
            plist_dict_set_item(node.get(), key.c_str(), ToPlist(value, depth + 1).release());
        return node;
    }
    Unwritable("it holds a value of a kind a property list cannot");
}

// libplist's text of a state, or the HostError's message.
inline std::string Format(CFPropertyListRef state)
{
    try {
        PlistHolder root = ToPlist(state, 0);
        // Hides the namespace alias of the same name within this block.
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root.get(), &xml, &length);
        // Copied by length before libplist's own buffer goes back to libplist.
        std::string text(xml, length);
        plist_to_xml_free(xml);
        return text;
    } catch (const host::HostError& e) {
        return std::string("error: ") + e.what();
    }
}

// Carries the file name so that a refusal found deep in the tree can still name the file.
class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void Fail(const std::string& why) const
    {
        throw host::HostError("'" + name_ + "' is not a valid state file: " + why);
    }

    // The nodes are borrowed from the root that Parse holds; the result is a separate value that
    // outlives them.
    CFHolder Convert(plist_t node, int depth) const
    {
        // Counts as ToPlist does, from 0 at the root.
        if (depth > host::kMaxStateDepth)
            Fail("it nests containers more than " + std::to_string(host::kMaxStateDepth) + " deep");
        switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            // The type callbacks make the dictionary retain its keys and values, so the holders in
            // the loop can let go of theirs after each entry.
            CFHolder dict(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks));
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // The iterator is malloc'ed memory; holding it frees it also when a key or a nested
            // value throws.
            const std::unique_ptr<void, decltype(&std::free)> iterator(it, &std::free);
            for (;;) {
                char* rawKey = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &rawKey, &value);
                const std::string key = rawKey ? rawKey : "";
                // Freed at once, because String and Convert below can throw.
                std::free(rawKey);
                // A null value marks the end of the dictionary.
                if (!value)
                    break;
                // The length is measured from the C string itself, so the NUL check in String
                // cannot fail for a key; bad UTF-8 still can.
                CFHolder keyString = String(key.c_str(), key.size(), "a key");
                CFHolder converted = Convert(value, depth + 1);
                CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict.get())),
                                     keyString.get(), converted.get());
            }
            return dict;
        }
        case PLIST_ARRAY: {
            CFHolder array(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
            // The converted item is a temporary that lives until the append has retained it.
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.get())),
                                   Convert(plist_array_get_item(node, i), depth + 1).get());
            return array;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            // Passes on libplist's length, which String needs to notice a NUL inside the text.
            return String(s, length, "a string");
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            return CFHolder(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes), CFIndex(length)));
        }
        case PLIST_UINT: {
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            // Undoes the cast in ToPlist; values from 2^63 up come out negative.
            const auto value = SInt64(bits);
            return CFHolder(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return CFHolder(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value));
        }
        case PLIST_BOOLEAN:
            Fail("it holds a boolean, which no unit state has");
        case PLIST_DATE:
            Fail("it holds a date, which no unit state has");
        default:
            Fail("it holds a value of a kind no unit state has");
        }
    }

private:
    CFHolder String(const char* s, uint64_t length, const char* what) const
    {
        // strlen stops at the first NUL: "a", NUL, "b" has length 3 but measures 1, and is
        // refused. Without this check the creation below would quietly cut the string short.
        if (!s || std::strlen(s) != length)
            Fail(std::string(what) + " holds a NUL character");
        // Gives null for bytes that are not UTF-8; otherwise the new reference passes to the
        // holder.
        CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, s, kCFStringEncodingUTF8);
        if (!string)
            Fail(std::string(what) + " is not valid UTF-8");
        return CFHolder(string);
    }

    std::string name_;
};

// libplist's reading of a file that passed the markup check; HostError
// for what the host refused after it.
inline CFHolder Parse(const std::string& bytes, const std::string& name)
{
    Reader reader(name);
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), uint32_t(bytes.size()), &root);
    // Takes the root before the checks below can throw. A failed parse leaves it null, which is
    // how the refusal is noticed.
    PlistHolder holder(root);
    if (!root)
        reader.Fail("it is not an XML property list");
    if (plist_get_node_type(root) != PLIST_DICT)
        reader.Fail("its top level is not a dictionary");
    return reader.Convert(root, 0);
}

// --- comparing the host with the reference ---

inline const std::string kPrefix = "'x.plist' is not a valid state file: ";

inline CFHolder Str(const std::string& s)
{
    return CFHolder(CFStringCreateWithCString(kCFAllocatorDefault, s.c_str(), kCFStringEncodingUTF8));
}

// Borrows from the holder, which must outlive the pointer and hold a dictionary that was created
// mutable.
inline CFMutableDictionaryRef Dict(const CFHolder& holder)
{
    return static_cast<CFMutableDictionaryRef>(const_cast<void*>(holder.get()));
}

inline std::string Written(CFPropertyListRef state)
{
    // Gives refusals the same "error: " form as Format, so one string comparison covers both text
    // and refusals.
    try {
        return host::FormatStateFile(state);
    } catch (const host::HostError& e) {
        return std::string("error: ") + e.what();
    }
}

// --- comparing values ---

// Same kinds and values; reals bit for bit, dictionaries whatever their order.
inline bool Same(CFTypeRef a, CFTypeRef b)
{
    // Two nulls count as different. Past this line both sides have one type, so the casts below
    // hold for both.
    if (!a || !b || CFGetTypeID(a) != CFGetTypeID(b))
        return false;
    const CFTypeID type = CFGetTypeID(a);
    if (type == CFNumberGetTypeID()) {
        auto x = static_cast<CFNumberRef>(a), y = static_cast<CFNumberRef>(b);
        // An integer 1 and a real 1.0 differ, though their values are equal.
        if (CFNumberIsFloatType(x) != CFNumberIsFloatType(y))
            return false;
        if (CFNumberIsFloatType(x)) {
            Float64 u = 0, v = 0;
            CFNumberGetValue(x, kCFNumberFloat64Type, &u);
            CFNumberGetValue(y, kCFNumberFloat64Type, &v);
            // Comparing bits tells 0.0 from -0.0 and lets a NaN equal an identical NaN; == would
            // do the opposite in both cases.
            return std::bit_cast<uint64_t>(u) == std::bit_cast<uint64_t>(v);
        }
        SInt64 u = 0, v = 0;
        CFNumberGetValue(x, kCFNumberSInt64Type, &u);
        CFNumberGetValue(y, kCFNumberSInt64Type, &v);
        return u == v;
    }
    if (type == CFArrayGetTypeID()) {
        auto x = static_cast<CFArrayRef>(a), y = static_cast<CFArrayRef>(b);
        if (CFArrayGetCount(x) != CFArrayGetCount(y))
            return false;
        for (CFIndex i = 0; i < CFArrayGetCount(x); ++i)
            if (!Same(CFArrayGetValueAtIndex(x, i), CFArrayGetValueAtIndex(y, i)))
                return false;
        return true;
    }
    if (type == CFDictionaryGetTypeID()) {
        auto x = static_cast<CFDictionaryRef>(a), y = static_cast<CFDictionaryRef>(b);
        const CFIndex n = CFDictionaryGetCount(x);
        // The loop below looks up x's keys alone. With equal counts, finding each of them in y
        // leaves no room for an extra key there.
        if (n != CFDictionaryGetCount(y))
            return false;
        std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
        CFDictionaryGetKeysAndValues(x, keys.data(), values.data());
        for (size_t i = 0; i < size_t(n); ++i)
            if (!Same(values[i], CFDictionaryGetValue(y, keys[i])))
                return false;
        return true;
    }
    // Strings and data end up here.
    return CFEqual(a, b);
}

// The parser's tree against libplist's, node for node in the file's order.
inline bool SameTree(const xml::Tree& tree, uint32_t index, plist_t node)
{
    // Children are indexes into tree.nodes, not pointers, so the whole tree is passed down along
    // with the index.
    const xml::Node& mine = tree.nodes[index];
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        if (mine.kind != xml::Kind::Dictionary)
            return false;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool same = true;
        size_t i = 0;
        // Pairs entries by position, so equal entries in another order differ. A mismatch does not
        // leave the loop early: the keys and the iterator still have to be freed.
        for (;; ++i) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // One side has run out. They agree only if both did: two children against three
            // entries stops at i = 2 with a value left over, and is false.
            if (!value || i >= mine.children.size()) {
                same = same && !value && i == mine.children.size();
                std::free(key);
                break;
            }
            // Once same is false, the && skips further comparison and the loop merely runs on to
            // its end.
            same = same && tree.nodes[mine.children[i]].key == key && SameTree(tree, mine.children[i], value);
            std::free(key);
        }
        std::free(it);
        return same;
    }
    case PLIST_ARRAY:
        // Equal sizes make one index valid on both sides.
        if (mine.kind != xml::Kind::Array || mine.children.size() != plist_array_get_size(node))
            return false;
        for (uint32_t i = 0; i < mine.children.size(); ++i)
            if (!SameTree(tree, mine.children[i], plist_array_get_item(node, i)))
                return false;
        return true;
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return mine.kind == xml::Kind::String && mine.text == std::string(s, length);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        // A std::string cannot be built from a null pointer, so a null one is replaced by "".
        return mine.kind == xml::Kind::Data && mine.text == std::string(bytes ? bytes : "", length);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return mine.kind == xml::Kind::Integer && mine.integer == value;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return mine.kind == xml::Kind::Real && std::bit_cast<uint64_t>(mine.real) == std::bit_cast<uint64_t>(value);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return mine.kind == xml::Kind::Boolean && mine.integer == value;
    }
    case PLIST_DATE:
        // Compares the kind alone; the date itself is not looked at.
        return mine.kind == xml::Kind::Date;
    default:
        return false;
    }
}

// What the parser alone makes of a text, against libplist: "" when both
// agree.
inline std::string ParserDisagrees(const std::string& text)
{
    xml::Tree tree;
    const bool parsed = xml::Parse(text, tree);
    plist_t root = nullptr;
    plist_from_xml(text.data(), uint32_t(text.size()), &root);
    PlistHolder holder(root);
    // A null root means libplist refused the text.
    if (parsed != (root != nullptr))
        return parsed ? "only the host's parser takes it" : "only libplist takes it";
    // When both refuse there are no trees to compare, and that counts as agreement.
    if (parsed && !SameTree(tree, 0, root))
        return "the trees differ";
    return "";
}

// The host's reading of a file against libplist's after the same markup
// check: "" when both agree. `outcome` is "taken", the refusal, or
// "markup" for a refusal of the check before the parser, which both share.
inline std::string ReadingDisagrees(const std::string& text, std::string& outcome)
{
    CFHolder mine, theirs;
    std::string myRefusal, theirRefusal;
    try {
        // The name must be the one spelled out in kPrefix, or no refusal would match the list
        // below.
        mine = host::ParseStateFile(text, "x.plist");
    } catch (const host::HostError& e) {
        myRefusal = e.what();
    }
    // The refusals that come after the markup check.
    static const char* const kAfterTheMarkup[] = {
        "it is not an XML property list",
        "its top level is not a dictionary",
        "it nests containers more than 32 deep",
        "a string is not valid UTF-8",
        "a key is not valid UTF-8",
        "it holds a boolean, which no unit state has",
        "it holds a date, which no unit state has",
    };
    // A host refusal outside the list is put down to the markup check, and libplist is not asked.
    // The list must therefore follow the host's wording, including the 32 written out in it: with
    // another depth limit, nesting refusals would be filed as markup and go uncompared.
    if (!myRefusal.empty() && std::none_of(std::begin(kAfterTheMarkup), std::end(kAfterTheMarkup),
                                           [&](const char* why) { return myRefusal == kPrefix + why; })) {
        outcome = "markup";
        return "";
    }
    try {
        theirs = Parse(text, "x.plist");
    } catch (const host::HostError& e) {
        theirRefusal = e.what();
    }
    // A refusal that gets this far matched the list, so it starts with kPrefix and can be cut
    // there.
    outcome = myRefusal.empty() ? "taken" : myRefusal.substr(kPrefix.size());
    // Also catches a refusal by one side alone, since the other's message is then empty.
    if (myRefusal != theirRefusal)
        return "host: '" + myRefusal + "', libplist: '" + theirRefusal + "'";
    // Both refusals are empty when mine is set, so theirs is set as well.
    if (mine && !Same(mine.get(), theirs.get()))
        return "the values differ";
    return "";
}

}  // namespace plist_reference
