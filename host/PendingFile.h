// A file written under a temporary name in the target's folder and renamed
// over the target only by Commit: a failed or interrupted run leaves neither a
// partial file nor a changed target.
#pragma once

#include <string>

#include "core/ReplacingFile.h"

namespace host {

class PendingFile {
public:
    // Throws HostError when the target exists but is not a regular file (a
    // folder, a FIFO, a device: nothing a rename should replace), when it is
    // read-only or a rename could not replace it (ReplacingFile::Begin), or
    // when the temporary file cannot be made. A symbolic link is written
    // through: its target is replaced, the link kept. A file that is
    // replaced keeps its permission bits.
    explicit PendingFile(const std::string& path);
    // Removes the temporary file unless Commit succeeded.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return file_.fd(); }
    // Writes all of the bytes; throws HostError.
    void WriteAll(const char* data, size_t size);
    // Flushes the temporary file to disk and closes it (once), then checks
    // the target and its folder again (each time); throws HostError.
    // Everything that can fail before the rename is done here, so that a
    // run with several outputs can finish them all just before it commits
    // any.
    void Finish();
    // Finishes the file if need be, moves it over the target and flushes
    // the target's folder to disk; throws HostError.
    void Commit();
    // Closes and removes the temporary file.
    void Discard();
    // A HostError about writing the target, for the reason given.
    [[noreturn]] void Fail(const std::string& why) const;

private:
    std::string path_;  // as the user named it
    ReplacingFile file_;
    int slot_ = -1;  // among the files a stop signal removes
};

}  // namespace host
