#include "host/PendingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/HostError.h"

namespace host {

PendingFile::PendingFile(const std::string& path) : path_(path)
{
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
        Fail(S_ISDIR(target.st_mode) ? "it is a folder" : "it is not a regular file");
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = mkstemp(name.data());
    if (fd < 0)
        Fail(std::strerror(errno));
    tempPath_ = name.data();
    fd_ = fd;
    // mkstemp makes the file private; give the result the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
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
    if (fd_ < 0)
        return;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        Fail(std::strerror(errno));
}

void PendingFile::Commit()
{
    Finish();
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0)
        Fail(std::strerror(errno));
    committed_ = true;
}

void PendingFile::Discard()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty())
        std::remove(tempPath_.c_str());
}

}  // namespace host
