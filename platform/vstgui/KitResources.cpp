#include "vstgui/KitResources.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace {

std::mutex gLock;
std::string gOverride;

// The folder of the library or program this code was linked into.
std::string OwnDirectory()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) || !info.dli_fname)
        return ".";
    std::string path = info.dli_fname;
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
