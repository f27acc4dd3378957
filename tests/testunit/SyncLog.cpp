// Loaded into the host (LD_PRELOAD) by the tests of durable writes: logs
// every fsync (with the path of its descriptor) and rename, in order, to the
// file LUMRA_SYNC_LOG names, then does the call.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Log(const std::string& line)
{
    const char* path = std::getenv("LUMRA_SYNC_LOG");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

template <class F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    Log("fsync " + std::string(target, n > 0 ? size_t(n) : 0));
    static const auto real = Next<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    Log(std::string("rename ") + from + " " + to);
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}
