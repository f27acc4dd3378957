#include "host/PendingFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/HostError.h"
#include "host/StopSignals.h"

namespace host {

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

namespace {

// The folder a path's file is in, as a path.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool PendingFile::CheckTarget(struct stat& target) const
{
    const bool exists = stat(target_.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode))
        Fail(S_ISDIR(target.st_mode) ? "it is a folder" : "it is not a regular file");
    // A file nobody may write is meant to stay as it is, even for a user
    // the system would let write it; so is a folder.
    if (exists && ((target.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0))
        Fail("it is read-only");
    const std::string folder = FolderOf(target_);
    struct stat in {};
    if (stat(folder.c_str(), &in) == 0 && S_ISDIR(in.st_mode) &&
        ((in.st_mode & 0222) == 0 || access(folder.c_str(), W_OK) != 0))
        Fail("its folder '" + folder + "' is read-only");
    return exists;
}

PendingFile::PendingFile(const std::string& path) : path_(path)
{
    if (!FollowLinks(path, target_))
        Fail(std::strerror(ELOOP));
    struct stat target {};
    const bool exists = CheckTarget(target);

    const char suffix[] = ".partial-XXXXXX";
    auto makeTemp = [&](const std::string& stem) {
        std::vector<char> name(stem.begin(), stem.end());
        name.insert(name.end(), suffix, suffix + sizeof suffix);
        const int fd = mkstemp(name.data());
        if (fd >= 0)
            tempPath_ = name.data();
        return fd;
    };
    // A stop signal between making the file and registering it would leave
    // it behind.
    const StopsHeld held;
    int fd = makeTemp(target_);
    // A name near the file system's limit has no room for the suffix: the
    // suffix alone, hidden, in the same folder. A name beyond the limit is
    // refused here, not when the finished file is renamed.
    if (fd < 0 && errno == ENAMETOOLONG) {
        const size_t slash = target_.find_last_of('/');
        const std::string folder = target_.substr(0, slash + 1);
        const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
        const size_t length = target_.size() - folder.size();
        if (longest < 0 || length <= size_t(longest))
            fd = makeTemp(folder);
        else
            errno = ENAMETOOLONG;
    }
    if (fd < 0) {
        // The folder is what is missing or refuses a new file.
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM || errno == EROFS)
            FailInFolder(std::strerror(errno));
        Fail(std::strerror(errno));
    }
    fd_ = fd;
    slot_ = RegisterTemporary(tempPath_.c_str());
    // mkstemp makes the file private: give the result the permissions of
    // the file it replaces, else the usual ones. The set-id bits are not
    // carried over, as writing new contents into the file would clear them.
    mode_t mode = target.st_mode & 0777;
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
}

PendingFile::~PendingFile()
{
    if (!committed_)
        Discard();
}

void PendingFile::Fail(const std::string& why) const
{
    throw HostError("cannot write '" + path_ + "': " + why);
}

void PendingFile::FailInFolder(const std::string& why) const
{
    Fail("its folder '" + FolderOf(target_) + "': " + why);
}

void PendingFile::WriteAll(const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd_, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(std::strerror(errno));
        }
        done += size_t(n);
    }
}

void PendingFile::Finish()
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
            Fail(std::strerror(synced ? errno : syncError));
    }
    // The target may have changed since the file was begun.
    struct stat target {};
    CheckTarget(target);
}

void PendingFile::Commit()
{
    Finish();
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0)
        Fail(std::strerror(errno));
    committed_ = true;
    ForgetTemporary(slot_);
    slot_ = -1;
    // The rename itself is on the disk once the folder is.
    const std::string folder = FolderOf(target_);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        FailInFolder(std::strerror(errno));
    const bool synced = fsync(fd) == 0 || errno == EINVAL;  // EINVAL: a file system without it
    const int error = errno;
    close(fd);
    if (!synced)
        FailInFolder(std::string("flushing it to disk failed: ") + std::strerror(error));
}

void PendingFile::Discard()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty())
        std::remove(tempPath_.c_str());
    ForgetTemporary(slot_);
    slot_ = -1;
}

}  // namespace host
