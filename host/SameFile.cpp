/*
 * Tells whether paths lead to one file by comparing device and inode numbers, not spelling, and
 * throws a HostError on a match. FileIdentity's constructor makes the file-system calls; SameAs
 * compares only what it stored, so an answer holds for the moment of the check.
 */
#include "host/SameFile.h"

#include <sys/stat.h>

#include "host/HostError.h"
#include "host/PendingFile.h"

namespace host {

namespace {

// Which file a path names: the file itself when it exists, and the folder
// and name a write to the path would replace (past any links). Two paths
// name the same file when either matches, however they are spelled.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool folderExists = false;
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    std::string name;

    explicit FileIdentity(const std::string& given)
    {
        struct stat st {};
        if (stat(given.c_str(), &st) == 0) {
            exists = true;
            device = st.st_dev;
            inode = st.st_ino;
        }
        std::string path;
        FollowLinks(given, path);
        const size_t slash = path.find_last_of('/');
        // "a" gives folder ".", "/a" gives "/", and "/x/a" gives "/x"; without the middle case the
        // folder would be an empty path, which stat refuses.
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        // With no usable last name, as after a trailing slash, only the inode match remains.
        if (!name.empty() && name != "." && name != ".." && stat(folder.c_str(), &st) == 0) {
            folderExists = true;
            folderDevice = st.st_dev;
            folderInode = st.st_ino;
        }
    }

    bool SameAs(const FileIdentity& other) const
    {
        // Two hard links match here even though their names differ.
        if (exists && other.exists && device == other.device && inode == other.inode)
            return true;
        // Catches outputs not yet created: "out" and "./out" share a folder inode and a name.
        return folderExists && other.folderExists && folderDevice == other.folderDevice &&
               folderInode == other.folderInode && name == other.name;
    }
};

[[noreturn]] void Same(const NamedFile& a, const NamedFile& b)
{
    throw HostError(a.role + " '" + a.path + "' and " + b.role + " '" + b.path + "' are the same file");
}

}  // namespace

void CheckFilesDiffer(const std::vector<NamedFile>& files)
{
    std::vector<FileIdentity> ids;
    for (const NamedFile& f : files)
        ids.emplace_back(f.path);
    // Starting j past i keeps a file from being compared with itself.
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
            if (ids[i].SameAs(ids[j]))
                Same(files[i], files[j]);
}

void CheckFileDiffers(const NamedFile& file, const std::vector<NamedFile>& others)
{
    const FileIdentity id(file.path);
    for (const NamedFile& other : others)
        if (FileIdentity(other.path).SameAs(id))
            Same(other, file);
}

}  // namespace host
