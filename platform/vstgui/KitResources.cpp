#include "vstgui/KitResources.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex gLock;
std::string gOverride;

// Whether the object that `info` describes is the main program.
bool IsMainProgram(const Dl_info& info)
{
    Dl_info main{};
    const auto headers = reinterpret_cast<const void*>(getauxval(AT_PHDR));
    return headers && dladdr(headers, &main) && main.dli_fbase == info.dli_fbase;
}

// The folder of the library or program this code was linked into.
std::string OwnDirectory()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) || !info.dli_fname)
        return ".";
    std::string path = info.dli_fname;
    if (IsMainProgram(info)) {
        // The main program is named as it was started: ask the system.
        char exe[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0)
            path.assign(exe, size_t(n));
    }
    // A library opened by a relative path is named by that path, which
    // still leads to it from the folder the process works in.
    if (!path.empty() && path[0] != '/') {
        if (char* full = realpath(path.c_str(), nullptr)) {
            path = full;
            free(full);
        }
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void KitSetResourceDirectory(const std::string& directory)
{
    std::lock_guard lock(gLock);
    gOverride = directory;
}

std::string KitGetResourceDirectory()
{
    {
        std::lock_guard lock(gLock);
        if (!gOverride.empty())
            return gOverride;
    }
    if (const char* env = std::getenv("LUMRA_RESOURCES"); env && *env)
        return env;
    return OwnDirectory() + "/resources";
}

std::string KitResourcePath(const std::string& fileName)
{
    return KitGetResourceDirectory() + "/" + fileName;
}
