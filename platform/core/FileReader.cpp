/*
 * Wraps one file descriptor: Open checks the type on the descriptor itself, so the file examined
 * is the file read, and Read and ReadRest then continue from the current position. Open must
 * succeed before either is called.
 */
#include "core/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FileReader::~FileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Must directly follow the failed call, before another one can overwrite errno.
FileStatus FileReader::Fail(FileStatus status)
{
    error_ = errno;
    return status;
}

FileStatus FileReader::Open(const char* path)
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return Fail(FileStatus::cannotOpen);
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return Fail(FileStatus::readError);
    if (!S_ISREG(st.st_mode))
        return FileStatus::notAFile;
    size_ = uint64_t(st.st_size);
    return FileStatus::ok;
}

FileStatus FileReader::Read(void* data, size_t size, size_t& got)
{
    auto* at = static_cast<uint8_t*>(data);
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd_, at + got, size - got);
        // A signal interrupted the read before any data came; it is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(FileStatus::readError);
        if (n == 0)
            break;
        got += size_t(n);
    }
    return FileStatus::ok;
}

FileStatus FileReader::ReadRest(size_t maxBytes, std::string& out)
{
    out.clear();
    // The size at opening is only a first answer: the file may grow while
    // it is read, so the bound is checked on what arrives as well.
    if (size_ > maxBytes)
        return FileStatus::tooLarge;
    char buffer[65536];
    for (;;) {
        size_t got = 0;
        if (const FileStatus status = Read(buffer, sizeof buffer, got); status != FileStatus::ok)
            return status;
        if (got == 0)
            return FileStatus::ok;
        out.append(buffer, got);
        // Checked after appending, so out can exceed the bound by up to one buffer: with maxBytes
        // 100000, two full reads leave 131072 bytes and tooLarge.
        if (out.size() > maxBytes)
            return FileStatus::tooLarge;
    }
}

FileStatus ReadWholeFile(const char* path, size_t maxBytes, std::string& out, int& error)
{
    FileReader file;
    FileStatus status = file.Open(path);
    if (status == FileStatus::ok)
        status = file.ReadRest(maxBytes, out);
    error = file.Error();
    return status;
}
