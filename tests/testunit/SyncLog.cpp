// Loaded into the host (LD_PRELOAD) by the tests of durable writes: logs
// every fsync (with the path of its descriptor) and rename, in order, to the
// file LUMRA_SYNC_LOG names, then does the call.
//
// With LUMRA_SYNC_HOLD set to a folder, an fsync of a file whose path holds
// LUMRA_SYNC_HOLD_NAME first makes the file "held" in that folder and waits
// until a file "go" appears there: a test can act while a write is held
// just before its flush. With LUMRA_SYNC_HOLD_NAME set to "/", the fsync of
// a folder is held instead: the moment just after a rename.
//
// With LUMRA_HIDE_PROC set, /proc cannot be opened (as where it is not
// mounted): opendir, fopen and open of a path in it fail with ENOENT.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool Hidden(const char* path)
{
    if (!std::getenv("LUMRA_HIDE_PROC") || !path || std::strncmp(path, "/proc", 5) != 0 ||
        (path[5] != '/' && path[5] != '\0'))
        return false;
    errno = ENOENT;
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DIR* opendir(const char* path)
{
    if (Hidden(path))
        return nullptr;
    static const auto real = Next<DIR* (*)(const char*)>("opendir");
    return real(path);
}

extern "C" __attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode)
{
    if (Hidden(path))
        return nullptr;
    static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

extern "C" __attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode)
{
    if (Hidden(path))
        return nullptr;
    static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    if (Hidden(path))
        return -1;
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(rest, int)) : 0;
    va_end(rest);
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    const std::string path(target, n > 0 ? size_t(n) : 0);
    Log("fsync " + path);
    const char* hold = std::getenv("LUMRA_SYNC_HOLD");
    const char* name = std::getenv("LUMRA_SYNC_HOLD_NAME");
    struct stat st {};
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (hold && name && (std::string(name) == "/" ? folder : path.find(name) != std::string::npos)) {
        const std::string held = std::string(hold) + "/held", go = std::string(hold) + "/go";
        close(open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const timespec pause = {0, 10'000'000};
        while (access(go.c_str(), F_OK) != 0)
            nanosleep(&pause, nullptr);
    }
    static const auto real = Next<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    Log(std::string("rename ") + from + " " + to);
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

extern "C" __attribute__((visibility("default"))) int renameat(int fromFolder, const char* from, int toFolder,
                                                              const char* to)
{
    Log(std::string("rename ") + from + " " + to);
    static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromFolder, from, toFolder, to);
}
