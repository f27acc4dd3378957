#include "core/ReplacingFile.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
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
    LumraStopHoldBegin();
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : kStopSignals)
        sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, &was_);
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

// Whether the process may replace another user's file in a sticky folder
// (CAP_FOWNER).
bool MayReplaceOthersFiles()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] {};
    if (syscall(SYS_capget, &header, data) != 0)
        return geteuid() == 0;
    return (data[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32)) & 1u;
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
    const uid_t self = geteuid();
    if ((folder.st_mode & S_ISVTX) && target.st_uid != self && folder.st_uid != self && !MayReplaceOthersFiles())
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

    const char suffix[] = ".partial-XXXXXX";
    auto makeTemp = [&](const std::string& stem) {
        std::vector<char> name(stem.begin(), stem.end());
        name.insert(name.end(), suffix, suffix + sizeof suffix);
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            tempPath_ = name.data();
            tempName_ = tempPath_.substr(tempPath_.find_last_of('/') + 1);
        }
        return fd;
    };
    int fd = makeTemp(target_);
    // A name near the file system's limit has no room for the suffix: the
    // suffix alone, hidden, in the same folder. A name beyond the limit is
    // refused here, not when the finished file is renamed.
    if (fd < 0 && errno == ENAMETOOLONG) {
        const size_t slash = target_.find_last_of('/');
        const std::string folder = target_.substr(0, slash + 1);
        const long longest = fpathconf(folder_, _PC_NAME_MAX);
        const size_t length = target_.size() - folder.size();
        if (longest < 0 || length <= size_t(longest))
            fd = makeTemp(folder);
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
