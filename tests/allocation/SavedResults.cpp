/*
 * Turns what a save produced, a property list or a folder of files, into text that two runs can be
 * compared by. Larger contents are reduced to their size and a hash, and entries are sorted, so
 * neither the order of a dictionary nor that of a directory shows. It also counts open descriptors
 * and makes the scratch folder.
 */
#include "allocation/SavedResults.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <vector>

namespace saved_results {

namespace {

// 64-bit FNV-1a.
uint64_t Hash(const void* bytes, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ static_cast<const unsigned char*>(bytes)[i]) * 0x100000001b3ull;
    return h;
}

std::string SizeAndHash(const void* bytes, size_t size)
{
    return std::to_string(size) + " bytes #" + std::to_string(Hash(bytes, size));
}

std::string Joined(std::vector<std::string> parts)
{
    // Sorted first, and each part ends with a separator, the last too: b and a give "a; b; ".
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string& part : parts)
        out += part + "; ";
    return out;
}

}  // namespace

// Calls itself for a dictionary's keys and values, so nested ones are written out in full. A type
// not handled here, an array for one, reads "?".
std::string Described(CFTypeRef v)
{
    if (!v)
        return "null";
    const CFTypeID type = CFGetTypeID(v);
    if (type == CFStringGetTypeID()) {
        char text[256] = "";
        CFStringGetCString(static_cast<CFStringRef>(v), text, sizeof text, kCFStringEncodingUTF8);
        return '"' + std::string(text) + '"';
    }
    if (type == CFNumberGetTypeID()) {
        SInt64 n = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &n);
        return std::to_string(n);
    }
    if (type == CFDataGetTypeID()) {
        const auto data = static_cast<CFDataRef>(v);
        return SizeAndHash(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
    }
    if (type != CFDictionaryGetTypeID())
        return "?";
    const auto dict = static_cast<CFDictionaryRef>(v);
    std::vector<const void*> keys(size_t(CFDictionaryGetCount(dict))), values(keys.size());
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    std::vector<std::string> entries;
    for (size_t i = 0; i < keys.size(); ++i)
        entries.push_back(Described(keys[i]) + ": " + Described(values[i]));
    return "{" + Joined(std::move(entries)) + "}";
}

std::string Listing(const std::string& folder)
{
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        const std::string bytes = read.str();
        lines.push_back(entry.path().filename().string() + " " + SizeAndHash(bytes.data(), bytes.size()));
    }
    return Joined(std::move(lines));
}

int OpenDescriptors()
{
    // The count takes in "." and ".." and the descriptor opendir itself holds, so it is good for
    // comparing two counts, not as a total.
    int n = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds))
            ++n;
        closedir(fds);
    }
    return n;
}

std::string MakeFolder()
{
    namespace fs = std::filesystem;
    const fs::path shared = "/dev/shm";
    std::string name = ((fs::is_directory(shared) ? shared : fs::temp_directory_path()) / "lumra-allocation-XXXXXX")
                           .string();
    // mkdtemp writes the chosen name over the X's in place; an empty string tells the caller that
    // no folder was made.
    return mkdtemp(name.data()) ? name : std::string();
}

}  // namespace saved_results
