#include "host/StateFile.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "host/HostError.h"

namespace host {

namespace {

// More elements than any unit's state has. The property-list parser
// recurses once per nesting level, so a file nested deeper than the stack
// allows must never reach it; a file with fewer tags than this cannot be.
constexpr size_t kMaxElements = 20000;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHolder = std::unique_ptr<void, PlistFree>;

struct Free {
    void operator()(void* p) const { std::free(p); }
};

CFHolder Hold(const void* object)
{
    if (!object)
        throw std::bad_alloc();
    return CFHolder(object);
}

// --- file to Core Foundation ---

class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void Fail(const std::string& why) const
    {
        throw HostError("'" + name_ + "' is not a valid state file: " + why);
    }

    CFHolder Convert(plist_t node, int depth)
    {
        if (depth > kMaxStateDepth)
            Fail("it nests containers more than " + std::to_string(kMaxStateDepth) + " deep");
        switch (plist_get_node_type(node)) {
        case PLIST_DICT:
            return Dictionary(node, depth);
        case PLIST_ARRAY: {
            CFHolder array = Hold(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
            const uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                CFHolder item = Convert(plist_array_get_item(node, i), depth + 1);
                CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.get())), item.get());
            }
            return array;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            return String(s, length, "a string");
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            if (length > kMaxStateFileBytes || (length > 0 && !bytes))
                Fail("a data value is broken");
            return Hold(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes), CFIndex(length)));
        }
        case PLIST_UINT: {
            // Integers are kept as 64-bit two's complement, which is how
            // negative numbers come out of the parser.
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            const auto value = SInt64(bits);
            return Hold(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return Hold(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value));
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
        if (!s || std::strlen(s) != length)
            Fail(std::string(what) + " holds a NUL character");
        CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, s, kCFStringEncodingUTF8);
        if (!string)
            Fail(std::string(what) + " is not valid UTF-8");
        return CFHolder(string);
    }

    CFHolder Dictionary(plist_t node, int depth)
    {
        CFHolder dict = Hold(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks));
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            throw std::bad_alloc();
        std::unique_ptr<void, Free> iterator(it);
        for (;;) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &rawKey, &value);
            std::unique_ptr<char, Free> key(rawKey);
            if (!value)
                break;
            if (!key)
                Fail("a dictionary key is missing");
            CFHolder keyString = String(key.get(), std::strlen(key.get()), "a key");
            CFHolder converted = Convert(value, depth + 1);
            CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict.get())), keyString.get(),
                                 converted.get());
        }
        return dict;
    }

    std::string name_;
};

// --- Core Foundation to file ---

[[noreturn]] void Unwritable(const std::string& why)
{
    throw HostError("the unit's state cannot be written as a property list: " + why);
}

std::string Utf8(CFStringRef s)
{
    std::string buf(size_t(CFStringGetLength(s)) * 3 + 1, '\0');
    if (!CFStringGetCString(s, buf.data(), CFIndex(buf.size()), kCFStringEncodingUTF8))
        Unwritable("a string cannot be encoded");
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

PlistHolder Node(plist_t node)
{
    if (!node)
        throw std::bad_alloc();
    return PlistHolder(node);
}

PlistHolder ToPlist(CFTypeRef object, int depth)
{
    if (depth > kMaxStateDepth)
        Unwritable("it nests containers more than " + std::to_string(kMaxStateDepth) + " deep");
    if (!object)
        Unwritable("it holds a null value");
    const CFTypeID type = CFGetTypeID(object);
    if (type == CFStringGetTypeID())
        return Node(plist_new_string(Utf8(static_cast<CFStringRef>(object)).c_str()));
    if (type == CFDataGetTypeID()) {
        auto data = static_cast<CFDataRef>(object);
        return Node(plist_new_data(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                   uint64_t(CFDataGetLength(data))));
    }
    if (type == CFNumberGetTypeID()) {
        auto number = static_cast<CFNumberRef>(object);
        if (CFNumberIsFloatType(number)) {
            Float64 value = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &value);
            return Node(plist_new_real(value));
        }
        SInt64 value = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &value);
        return Node(plist_new_uint(uint64_t(value)));
    }
    if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(object);
        PlistHolder node = Node(plist_new_array());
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
            if (!keys[i] || CFGetTypeID(keys[i]) != CFStringGetTypeID())
                Unwritable("a dictionary key is not a string");
            entries.emplace_back(Utf8(static_cast<CFStringRef>(keys[i])), values[i]);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        PlistHolder node = Node(plist_new_dict());
        for (const auto& [key, value] : entries)
            plist_dict_set_item(node.get(), key.c_str(), ToPlist(value, depth + 1).release());
        return node;
    }
    Unwritable("it holds a value of a kind a property list cannot");
}

std::string ReadWholeFile(const std::string& path)
{
    // Opened without blocking: a FIFO or device would otherwise hang here
    // before it could be refused.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw HostError("cannot open '" + path + "': " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0)
        throw HostError("cannot read '" + path + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw HostError("cannot read '" + path + "': not a regular file");
    if (st.st_size > off_t(kMaxStateFileBytes))
        throw HostError("'" + path + "' is too large to be a state file");
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw HostError("cannot read '" + path + "': " + std::strerror(errno));
        }
        if (n == 0)
            break;
        bytes.append(buf, size_t(n));
        if (bytes.size() > kMaxStateFileBytes)
            throw HostError("'" + path + "' is too large to be a state file");
    }
    return bytes;
}

}  // namespace

CFHolder ParseStateFile(const std::string& bytes, const std::string& name)
{
    Reader reader(name);
    if (bytes.size() > kMaxStateFileBytes)
        throw HostError("'" + name + "' is too large to be a state file");
    if (bytes.size() >= 8 && bytes.compare(0, 6, "bplist") == 0)
        reader.Fail("it is a binary property list; state files are XML");
    if (size_t(std::count(bytes.begin(), bytes.end(), '<')) > kMaxElements)
        reader.Fail("it has more elements than any unit's state");
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), uint32_t(bytes.size()), &root);
    PlistHolder holder(root);
    if (!root)
        reader.Fail("it is not an XML property list");
    if (plist_get_node_type(root) != PLIST_DICT)
        reader.Fail("its top level is not a dictionary");
    return reader.Convert(root, 0);
}

CFHolder ReadStateFile(const std::string& path)
{
    return ParseStateFile(ReadWholeFile(path), path);
}

std::string FormatStateFile(CFPropertyListRef state)
{
    PlistHolder root = ToPlist(state, 0);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml)
        throw std::bad_alloc();
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

// --- writer ---

StateFileWriter::StateFileWriter(const std::string& path) : file_(path) {}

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
