#include "core/ReplacingFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

bool FollowLinks(const std::string& path, std::string& target)
{
    // The system's own bound on the links one lookup follows.
    constexpr int kMaxLinks = 40;
    std::string at = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = at;
            return true;
        }
        std::vector<char> link(PATH_MAX);
        const ssize_t n = readlink(at.c_str(), link.data(), link.size());
        if (n <= 0 || size_t(n) >= link.size()) {
            target = at;
            return true;
        }
        std::string next(link.data(), size_t(n));
        // A relative link is read from the link's own folder.
        const size_t slash = at.find_last_of('/');
        if (next[0] != '/' && slash != std::string::npos)
            next = at.substr(0, slash + 1) + next;
        at = next;
    }
    target = path;
    return false;
}

StopsHeld::StopsHeld()
{
    // Held in the thread before the hold begins: a handler that waits for
    // the stop must not run in a thread that holds one.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : kStopSignals)
        sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, &was_);
    LumraStopHoldBegin();
}

StopsHeld::~StopsHeld()
{
    LumraStopHoldEnd();
    pthread_sigmask(SIG_SETMASK, &was_, nullptr);
}

namespace {

// The folder a path's file is in, as a path.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The process's umask. Reading it with umask() means setting it for a
// moment, which another thread of a plug-in host could meet while it makes a
// file; the kernel shows it in the process's status instead.
mode_t ProcessUmask()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mode_t(mask);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The file's append-only and immutable flags (0 where the file system keeps
// none or the file cannot be opened to ask).
int InodeFlags(int fd)
{
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return 0;
    return flags & (FS_APPEND_FL | FS_IMMUTABLE_FL);
}

int InodeFlags(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int flags = InodeFlags(fd);
    close(fd);
    return flags;
}

// Makes a new private file `stem`.partial-XXXXXX (six random letters and
// digits) in the folder, as mkostemp does for a whole path; its name goes
// to `name`. -1 with errno set when it cannot.
int MakeTemporary(int folder, const std::string& stem, std::string& name)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr size_t kCount = sizeof kLetters - 1;
    // As many tries as mkostemp makes before it gives up on EEXIST.
    for (int attempt = 0; attempt < 238328; ++attempt) {
        uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
            timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            bits = (uint64_t(now.tv_nsec) << 20 ^ uint64_t(now.tv_sec)) * 0x9E3779B97F4A7C15ull + uint64_t(attempt);
        }
        std::string candidate = stem + ".partial-";
        for (int i = 0; i < 6; ++i, bits /= kCount)
            candidate += kLetters[bits % kCount];
        const int fd = openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Moved, not copied: nothing may fail between making the file
            // and naming it to whoever removes it.
            name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

ReplacingFile::~ReplacingFile()
{
    if (!committed_)
        Discard();
    if (folder_ >= 0)
        close(folder_);
}

bool ReplacingFile::Fail(Fault fault, const std::string& why)
{
    fault_ = fault;
    why_ = why;
    return false;
}

bool ReplacingFile::FailInFolder(Fault fault, const std::string& why)
{
    return Fail(fault, "its folder '" + folderPath_ + "': " + why);
}

bool ReplacingFile::CheckTarget(struct stat& target, bool& exists)
{
    exists = stat(target_.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode))
        return Fail(Fault::notAFile, S_ISDIR(target.st_mode) ? "it is a folder" : "it is not a regular file");
    // A file nobody may write is meant to stay as it is, even for a user
    // the system would let write it; so is a folder.
    // An immutable one refuses writing whatever its permissions say.
    if (exists && ((target.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0))
        return Fail(Fault::readOnly, InodeFlags(target_) & FS_IMMUTABLE_FL ? "it is immutable" : "it is read-only");
    struct stat in {};
    if (stat(folderPath_.c_str(), &in) == 0 && S_ISDIR(in.st_mode) &&
        ((in.st_mode & 0222) == 0 || access(folderPath_.c_str(), W_OK) != 0))
        return Fail(Fault::readOnly, "its folder '" + folderPath_ + "' is " +
                                         (InodeFlags(folderPath_) & FS_IMMUTABLE_FL ? "immutable" : "read-only"));
    return true;
}

bool ReplacingFile::CheckReplaceable()
{
    // A rename over the target would be refused by these after all the
    // work: they are asked first.
    if (const int flags = InodeFlags(folder_))
        return Fail(Fault::readOnly, "its folder '" + folderPath_ + "' is " +
                                         (flags & FS_IMMUTABLE_FL ? "immutable" : "append-only"));
    struct stat target {}, folder {};
    if (stat(target_.c_str(), &target) != 0 || fstat(folder_, &folder) != 0)
        return true;
    if (const int flags = InodeFlags(target_))
        return Fail(Fault::readOnly, flags & FS_IMMUTABLE_FL ? "it is immutable" : "it is append-only");
    // Also for a user the system would let (root): another user's file
    // there is theirs to replace, as the system's own guard on sticky
    // folders keeps root from opening it to write.
    const uid_t self = geteuid();
    if ((folder.st_mode & S_ISVTX) && target.st_uid != self && folder.st_uid != self)
        return Fail(Fault::readOnly, "it is another user's file in the sticky folder '" + folderPath_ + "'");
    return true;
}

bool ReplacingFile::CheckFolder()
{
    struct stat held {}, named {};
    if (fstat(folder_, &held) != 0)
        return FailInFolder(Fault::failed, std::strerror(errno));
    // A folder removed or renamed since the file was begun: the rename
    // would fail, or land elsewhere.
    if (stat(folderPath_.c_str(), &named) != 0)
        return FailInFolder(Fault::failed, std::strerror(errno));
    if (held.st_nlink == 0)
        return FailInFolder(Fault::failed, std::strerror(ENOENT));
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return FailInFolder(Fault::failed, "it was replaced while the file was written");
    return CheckReplaceable();
}

bool ReplacingFile::Begin(const std::string& path)
{
    // A device, FIFO or socket reached through a link the kernel resolves
    // itself (/dev/stdout to a pipe) has no path to follow.
    struct stat given {};
    if (stat(path.c_str(), &given) == 0 && !S_ISREG(given.st_mode))
        return Fail(Fault::notAFile, S_ISDIR(given.st_mode) ? "it is a folder" : "it is not a regular file");
    if (!FollowLinks(path, target_))
        return Fail(Fault::cannotMake, std::strerror(ELOOP));
    // The file could be written through its folder, but not named again.
    if (target_.size() >= PATH_MAX)
        return Fail(Fault::cannotMake, std::strerror(ENAMETOOLONG));
    folderPath_ = FolderOf(target_);
    targetName_ = target_.substr(target_.find_last_of('/') + 1);
    struct stat target {};
    bool exists = false;
    if (!CheckTarget(target, exists))
        return false;
    // The folder is what is missing or refuses a new file.
    auto refused = [&](int error) {
        if (error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS)
            return FailInFolder(Fault::cannotMake, std::strerror(error));
        return Fail(Fault::cannotMake, std::strerror(error));
    };
    folder_ = open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0)
        return refused(errno);
    if (!CheckReplaceable())
        return false;

    // The temporary name is made within the folder held open: a path near
    // the system's limit has no room for the suffix, its file's name does.
    // A name near the file system's limit has no room for it either: the
    // suffix alone, hidden, in the same folder. A name beyond the limit is
    // refused here, not when the finished file is renamed.
    int fd = MakeTemporary(folder_, targetName_, tempName_);
    if (fd < 0 && errno == ENAMETOOLONG) {
        const long longest = fpathconf(folder_, _PC_NAME_MAX);
        if (longest < 0 || targetName_.size() <= size_t(longest))
            fd = MakeTemporary(folder_, "", tempName_);
        else
            errno = ENAMETOOLONG;
    }
    if (fd < 0)
        return refused(errno);
    fd_ = fd;
    // mkstemp makes the file private: give the result the permissions of
    // the file it replaces, else the usual ones. The set-id bits are not
    // carried over, as writing new contents into the file would clear them.
    mode_t mode = target.st_mode & 0777;
    if (!exists) {
        mode = 0666 & ~ProcessUmask();
    }
    if (fchmod(fd, mode) != 0) {
        const int error = errno;
        Discard();
        return Fail(Fault::cannotMake, std::strerror(error));
    }
    return true;
}

bool ReplacingFile::Write(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(Fault::failed, std::strerror(errno));
        }
        if (n == 0)
            return Fail(Fault::failed, std::strerror(ENOSPC));
        done += size_t(n);
    }
    return true;
}

bool ReplacingFile::Finish()
{
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        // On the disk before it replaces anything: a power cut after the
        // rename must not leave an empty or partial file in the target's
        // place.
        const bool synced = fsync(fd) == 0;
        const int syncError = errno;
        if (close(fd) != 0 || !synced)
            return Fail(Fault::failed, std::strerror(synced ? errno : syncError));
    }
    // The target and its folder may have changed since the file was begun.
    struct stat target {};
    bool exists = false;
    return CheckTarget(target, exists) && CheckFolder();
}

bool ReplacingFile::Commit()
{
    if (!Finish())
        return false;
    // Within the folder held open: the same folder whatever happened to
    // its path, and no path limit to meet.
    if (renameat(folder_, tempName_.c_str(), folder_, targetName_.c_str()) != 0)
        return Fail(Fault::failed, std::strerror(errno));
    committed_ = true;
    // The rename itself is on the disk once the folder is.
    if (fsync(folder_) != 0 && errno != EINVAL)  // EINVAL: a file system without it
        return FailInFolder(Fault::failed, std::string("flushing it to disk failed: ") + std::strerror(errno));
    return true;
}

void ReplacingFile::Discard()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (folder_ >= 0 && !tempName_.empty() && !committed_)
        unlinkat(folder_, tempName_.c_str(), 0);
    tempName_.clear();
}
