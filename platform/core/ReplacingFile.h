// Writing a file that replaces its target only once it is complete: the
// bytes go to a temporary file in the target's folder, which is flushed to
// disk, renamed over the target, and the folder flushed after it. A failed
// or abandoned write leaves neither a partial file nor a changed target.
// The host's outputs and the editor's program files are written this way.
// Failures come back as false with the reason in words, as the host shows it
// after "cannot write 'PATH': ".
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "core/ProcessWide.h"

// The file a write to `path` reaches: a symbolic link is followed to its
// target (one that does not exist yet too), however many links lead there.
// False, with `target` the path as given, when the links go round in a
// circle.
bool FollowLinks(const std::string& path, std::string& target);

// The signals that stop a run from outside: INT, TERM, HUP, PIPE, QUIT and
// XFSZ (a file reaching the file-size limit).
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ};

// The holds of the whole process (one count, shared by the host and every
// unit library): StopsHeld begins and ends one. Close waits until none is
// left and keeps any later one from beginning (its thread then waits for
// good), for a thread that is about to end the process.
LUMRA_PROCESS_API void LumraStopHoldBegin();
LUMRA_PROCESS_API void LumraStopHoldEnd();
LUMRA_PROCESS_API void LumraStopHoldsClose();

// While one lives, the stop signals wait: in the calling thread, and for a
// host that takes them on a thread of its own (LumraStopHoldsClose).
class StopsHeld {
public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t was_;
};

class ReplacingFile {
public:
    enum class Fault {
        none,
        notAFile,    // the target is a folder, FIFO, device: nothing a rename should replace
        readOnly,    // the target or its folder may not be written (or the target replaced)
        cannotMake,  // the folder or the temporary file cannot be opened
        failed,      // writing, flushing or renaming failed
    };

    ReplacingFile() = default;
    // Removes the temporary file unless Commit succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file for a write to `path`. A symbolic link is
    // written through: its target is replaced, the link kept. A file that is
    // replaced keeps its permission bits (rwx) and nothing else of the old
    // file: not its owner or group, set-id or sticky bits, ACLs or extended
    // attributes. A new file gets the permissions the umask leaves.
    // The folder is held open until the end, so that the temporary file can
    // be removed even when the folder is renamed meanwhile.
    // What would refuse the rename at the end is refused here: a path at
    // the system's path limit, an append-only or immutable target or folder,
    // another user's file in a sticky folder that is not the caller's.
    bool Begin(const std::string& path);
    // Writes all of the bytes.
    bool Write(const void* data, size_t size);
    // Flushes the temporary file to disk and closes it (once), then checks
    // the target, and that the folder is still where it was, again (each
    // time). Everything that can fail before the rename is done here, so
    // that several files can be finished just before any is committed.
    bool Finish();
    // Finishes the file if need be, moves it over the target (a rename
    // within the folder held open) and flushes the folder to disk.
    bool Commit();
    // Closes and removes the temporary file.
    void Discard();

    // The temporary file while it is open (-1 otherwise).
    int fd() const { return fd_; }
    // The target's folder and the temporary file's name in it, for removing
    // the file relative to the folder (-1 and empty before Begin).
    int folder() const { return folder_; }
    const std::string& temporaryName() const { return tempName_; }
    Fault fault() const { return fault_; }
    // What went wrong: "it is read-only", "its folder 'sub': No such file
    // or directory", the system's reason.
    const std::string& why() const { return why_; }

private:
    // The target as it stands must be one a rename may replace. Fills
    // `target` and `exists`.
    bool CheckTarget(struct stat& target, bool& exists);
    // The folder path still leads to the folder held open, and lets the
    // target be replaced.
    bool CheckFolder();
    // Nothing but permissions keeps the rename from replacing the target:
    // no append-only or immutable flag, no sticky folder over another
    // user's file.
    bool CheckReplaceable();
    bool Fail(Fault fault, const std::string& why);
    bool FailInFolder(Fault fault, const std::string& why);

    std::string target_;  // the file replaced: the path with its links followed
    std::string folderPath_;
    std::string targetName_;  // within the folder
    std::string tempName_;  // within the folder
    int fd_ = -1;
    int folder_ = -1;
    bool committed_ = false;
    Fault fault_ = Fault::none;
    std::string why_;
};
