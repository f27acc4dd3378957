// Reading files that come from outside: only a regular file is read (opened
// without blocking, so a FIFO or device is refused instead of hanging the
// reader), and a whole-file read stops at a bound the caller sets. Failures
// come back as a status with the errno of the call that failed; what to tell
// the user is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class FileStatus {
    ok,
    cannotOpen,  // open failed (error says why)
    notAFile,    // a directory, FIFO, device...
    tooLarge,    // more bytes than the caller's bound
    readError,   // fstat or read failed (error says why)
};

class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens `path` for reading if it names a regular file.
    FileStatus Open(const char* path);
    // The file's size when it was opened.
    uint64_t Size() const { return size_; }
    // Reads up to `size` bytes into `data`; `got` falls short of `size` only
    // at the end of the file.
    FileStatus Read(void* data, size_t size, size_t& got);
    // The rest of the file, at most maxBytes of it (tooLarge beyond).
    FileStatus ReadRest(size_t maxBytes, std::string& out);
    // The errno of the last failure.
    int Error() const { return error_; }

private:
    FileStatus Fail(FileStatus status);

    int fd_ = -1;
    uint64_t size_ = 0;
    int error_ = 0;
};

// A whole regular file of at most maxBytes; `error` takes the errno of a
// failed call.
FileStatus ReadWholeFile(const char* path, size_t maxBytes, std::string& out, int& error);
