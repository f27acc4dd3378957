// How the host program writes its outputs: every output reaches its target
// whole or not at all, and what would refuse one is found before rendering.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <set>
#include <thread>

#include "HostProgram.h"

namespace hostrun {
namespace {

TEST_F(HostProgram, OneFileNamedTwiceIsRefusedBeforeAnythingIsWritten)
{
    WriteBytes(dir / "song.mid", TimingSong());
    ASSERT_EQ(Run({"-n", "-S", "s.plist"}).exitCode, 0);
    WriteBytes(dir / "out.wav", {'o', 'l', 'd'});
    fs::create_directory(dir / "sub");
    fs::create_symlink("song.mid", dir / "link.mid");
    fs::create_symlink(".", dir / "here");
    ExpectRefusedLeavingTheFolder({
        {{"song.mid", "-S", "song.mid"}, "the MIDI file 'song.mid' and --save-state 'song.mid' are the same file"},
        {{"song.mid", "-S", "./sub/../song.mid"}, "and --save-state './sub/../song.mid' are the same file"},
        {{"song.mid", "-S", "here/song.mid"}, "and --save-state 'here/song.mid' are the same file"},
        {{"link.mid", "-S", "song.mid"}, "the MIDI file 'link.mid' and --save-state 'song.mid' are the same file"},
        {{"song.mid", "-s", "s.plist", "-S", "./s.plist"}, "--load-state 's.plist' and --save-state './s.plist'"},
        {{"song.mid", "-s", "song.mid"}, "the MIDI file 'song.mid' and --load-state 'song.mid'"},
        {{"song.mid", "-o", "out.wav", "-S", "here/out.wav"}, "--output 'out.wav' and --save-state 'here/out.wav'"},
        // Not there yet, but one name all the same.
        {{"song.mid", "-o", "new.wav", "-S", "sub/../new.wav"}, "--output 'new.wav' and --save-state 'sub/../new.wav'"},
        {{"-n", "-s", "s.plist", "-S", "here/s.plist"}, "--load-state 's.plist' and --save-state 'here/s.plist'"},
    });
}

TEST_F(HostProgram, AnOutputThatCannotBeCompletedLeavesTheOthersAsTheyWere)
{
    WriteBytes(dir / "song.mid", TimingSong());
    WriteBytes(dir / "out.wav", {'o', 'l', 'd'});
    WriteBytes(dir / "s.plist", {'o', 'l', 'd'});
    fs::create_directory(dir / "folder.plist");
    fs::create_directory(dir / "folder.wav");
    ASSERT_EQ(mkfifo((dir / "fifo.plist").c_str(), 0600), 0);
    ExpectRefusedLeavingTheFolder({
        {{"song.mid", "-o", "out.wav", "-S", "folder.plist"}, "cannot write 'folder.plist': it is a folder"},
        {{"song.mid", "-o", "folder.wav", "-S", "s.plist"}, "cannot write 'folder.wav': it is a folder"},
        {{"song.mid", "-o", "out.wav", "-S", "fifo.plist"}, "cannot write 'fifo.plist': it is not a regular file"},
        {{"song.mid", "-o", "out.wav", "-S", "missing/s.plist"}, "cannot write 'missing/s.plist'"},
        {{"song.mid", "-o", "out.wav", "-S", "s.plist", "-p", "3", "-r", "8000"}, "the unit failed to render"},
    });
    // Both replaced together when the run succeeds.
    const Result r = Run({"song.mid", "-o", "out.wav", "-S", "s.plist", "-r", "8000", "-t", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAudio("out.wav").Frames(), 20000u);
    EXPECT_EQ(ReadText(dir / "s.plist").rfind("<?xml", 0), 0u);
}

// Mode bits of a file, or -1 when it is missing.
int ModeOf(const fs::path& p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST_F(HostProgram, AnOutputIsWrittenThroughItsLinksAndKeepsItsPermissions)
{
    fs::create_directory(dir / "sub");
    for (const std::vector<std::string>& output : {std::vector<std::string>{"-o", ".wav"}, {"-S", ".plist"}}) {
        const std::string& ext = output[1];
        SCOPED_TRACE(output[0]);
        auto run = [&](const std::string& name) {
            return output[0] == "-o" ? Run({"-o", name, "-r", "8000", "-t", "0"}) : Run({"-n", "-S", name});
        };
        auto written = [&](const std::string& name) {
            return output[0] == "-o" ? ReadAudio(name).rate == 8000 : ReadText(dir / name).rfind("<?xml", 0) == 0;
        };
        const struct {
            std::vector<std::pair<std::string, std::string>> links;  // name, target
            std::string target;                                     // the file the output reaches
            bool exists;
        } rows[] = {
            {{{"a", "sub/a"}}, "sub/a", true},
            {{{"b", "sub/b"}}, "sub/b", false},               // a link to a file not there yet
            {{{"c", "c2"}, {"c2", "sub/c"}}, "sub/c", true},  // a chain of links
            {{{"sub/d", "../d"}}, "d", true},                 // relative to the link's folder
        };
        for (const auto& row : rows) {
            for (const auto& [name, target] : row.links)
                fs::create_symlink(target + ext, dir / (name + ext));
            const std::string target = row.target + ext;
            if (row.exists) {
                WriteBytes(dir / target, {'o', 'l', 'd'});
                ASSERT_EQ(chmod((dir / target).c_str(), 0640), 0);
            }
            const std::string link = row.links.front().first + ext;
            const Result r = run(link);
            ASSERT_EQ(r.exitCode, 0) << link << "\n" << r.err;
            EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
            EXPECT_TRUE(written(target)) << target;
            if (row.exists) {
                EXPECT_EQ(ModeOf(dir / target), 0640) << target;
            }
        }
        // A plain file keeps its permissions too.
        WriteBytes(dir / ("plain" + ext), {'o', 'l', 'd'});
        ASSERT_EQ(chmod((dir / ("plain" + ext)).c_str(), 0604), 0);
        ASSERT_EQ(run("plain" + ext).exitCode, 0);
        EXPECT_TRUE(written("plain" + ext));
        EXPECT_EQ(ModeOf(dir / ("plain" + ext)), 0604);
    }
}

TEST_F(HostProgram, AReadOnlyOutputOrALinkLoopIsRefusedBeforeAnythingIsWritten)
{
    WriteBytes(dir / "song.mid", TimingSong());
    for (const char* name : {"ro.wav", "ro.plist"}) {
        WriteBytes(dir / name, {'o', 'l', 'd'});
        ASSERT_EQ(chmod((dir / name).c_str(), 0444), 0);
    }
    fs::create_symlink("ro.wav", dir / "to-ro.wav");
    // In a folder of their own, where listing the folder does not follow them.
    fs::create_directory(dir / "loops");
    fs::create_symlink("loop2.wav", dir / "loops" / "loop1.wav");
    fs::create_symlink("loop1.wav", dir / "loops" / "loop2.wav");
    ExpectRefusedLeavingTheFolder({
        {{"song.mid", "-o", "ro.wav"}, "cannot write 'ro.wav': it is read-only"},
        {{"song.mid", "-o", "to-ro.wav"}, "cannot write 'to-ro.wav': it is read-only"},
        {{"song.mid", "-o", "out.wav", "-S", "ro.plist"}, "cannot write 'ro.plist': it is read-only"},
        {{"-n", "-S", "ro.plist"}, "cannot write 'ro.plist': it is read-only"},
        {{"song.mid", "-o", "loops/loop1.wav"}, "cannot write 'loops/loop1.wav': Too many levels of symbolic links"},
    });
    EXPECT_EQ(ModeOf(dir / "ro.wav"), 0444);
    EXPECT_EQ(ModeOf(dir / "ro.plist"), 0444);
}

// Sets or clears an inode flag (chattr +a / +i); false where the file
// system or the user's privileges do not allow it.
bool SetInodeFlag(const fs::path& p, int flag, bool on)
{
    const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

// What would refuse an output's rename at the end is found before the
// unit plays: the run stops with one line and the other output (written
// first, in the order of the renames) is left as it was.
TEST_F(HostProgram, WhatWouldRefuseAnOutputIsFoundBeforeRendering)
{
    WriteBytes(dir / "keep.wav", {'o', 'l', 'd'});
    // A path over the system's limit in a folder whose own path fits:
    // 16 folders of 250 letters, then a name of 100.
    std::string deep;
    {
        int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string folder(250, 'd');
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(mkdirat(at, folder.c_str(), 0755), 0);
            const int next = openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(at);
            at = next;
            deep += folder + "/";
        }
        close(at);
    }
    ASSERT_LT((dir / deep).string().size(), size_t(PATH_MAX));
    deep += std::string(100, 's');
    ASSERT_GE(deep.size(), size_t(PATH_MAX));
    // The flags need a file system that keeps them and the privilege to
    // set them: the rows that cannot be made are left out.
    fs::create_directory(dir / "ao-folder");
    fs::create_directory(dir / "im-folder");
    WriteBytes(dir / "ao.plist", {'o', 'l', 'd'});
    WriteBytes(dir / "im.plist", {'o', 'l', 'd'});
    const bool appendOnly = SetInodeFlag(dir / "ao.plist", FS_APPEND_FL, true) &&
                            SetInodeFlag(dir / "ao-folder", FS_APPEND_FL, true);
    const bool immutable = SetInodeFlag(dir / "im.plist", FS_IMMUTABLE_FL, true) &&
                           SetInodeFlag(dir / "im-folder", FS_IMMUTABLE_FL, true);
    if (!appendOnly || !immutable)
        std::cout << "append-only or immutable files cannot be made here: those rows are left out\n";
    // A pipe the host inherits, named through the system's magic link.
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    const std::string pipePath = "/proc/self/fd/" + std::to_string(ends[1]);
    struct Row {
        std::string target;
        std::string err;
    };
    std::vector<Row> rows = {
        {deep, "lumra_host: cannot write '" + deep + "': File name too long\n"},
        {pipePath, "lumra_host: cannot write '" + pipePath + "': it is not a regular file\n"},
    };
    if (appendOnly) {
        rows.push_back({"ao.plist", "lumra_host: cannot write 'ao.plist': it is append-only\n"});
        rows.push_back({"ao-folder/s.plist", "lumra_host: cannot write 'ao-folder/s.plist': its folder 'ao-folder' is append-only\n"});
    }
    if (immutable) {
        rows.push_back({"im.plist", "lumra_host: cannot write 'im.plist': it is immutable\n"});
        rows.push_back({"im-folder/s.plist", "lumra_host: cannot write 'im-folder/s.plist': its folder 'im-folder' is immutable\n"});
    }
    const auto before = Contents(dir);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target.substr(0, 40));
        const Result r = Run({"-q", "-o", "keep.wav", "-S", row.target, "-r", "8000", "-t", "1"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(Contents(dir), before);
    }
    close(ends[0]);
    close(ends[1]);
    SetInodeFlag(dir / "ao.plist", FS_APPEND_FL, false);
    SetInodeFlag(dir / "ao-folder", FS_APPEND_FL, false);
    SetInodeFlag(dir / "im.plist", FS_IMMUTABLE_FL, false);
    SetInodeFlag(dir / "im-folder", FS_IMMUTABLE_FL, false);
}

// In a sticky folder that is not theirs, users may not replace another
// user's file even where its permissions let them write it: a run by such
// a user is refused before the unit plays. Needs root, to make the files
// and run the host as another user, who runs copies of the host, the unit
// and the runtime library they load: the build tree may be in a folder
// closed to others (root's home, a private temporary folder).
TEST_F(HostProgram, AnotherUsersFileInAStickyFolderIsRefusedBeforeRendering)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the host as another user";
    for (fs::path up = fs::canonical(dir).parent_path(); up != up.root_path(); up = up.parent_path()) {
        struct stat st {};
        if (stat(up.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
            GTEST_SKIP() << "the temporary folder '" << up.string() << "' is closed to other users (set TMPDIR)";
    }
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    fs::create_directory(dir / "bin");
    for (const char* file : {LUMRA_HOST_EXE, LUMRA_TEST_UNIT, LUMRA_RUNTIME_LIB})
        fs::copy_file(file, dir / "bin" / fs::path(file).filename());
    ASSERT_EQ(chmod((dir / "bin").c_str(), 0755), 0);
    fs::create_directory(dir / "pub");
    ASSERT_EQ(chmod((dir / "pub").c_str(), 01777), 0);
    WriteBytes(dir / "pub" / "keep.wav", {'o', 'l', 'd'});
    ASSERT_EQ(chown((dir / "pub" / "keep.wav").c_str(), kNobody, kNobody), 0);
    WriteBytes(dir / "pub" / "theirs.plist", {'o', 'l', 'd'});
    ASSERT_EQ(chmod((dir / "pub" / "theirs.plist").c_str(), 0666), 0);
    const auto before = Contents(dir / "pub");
    const std::string exe = dir / "bin" / fs::path(LUMRA_HOST_EXE).filename();
    const std::string unit = dir / "bin" / fs::path(LUMRA_TEST_UNIT).filename();
    // The environment, the copied runtime library found first.
    std::string libraries = "LD_LIBRARY_PATH=" + (dir / "bin").string();
    std::vector<char*> environment = {libraries.data()};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
            environment.push_back(*e);
    environment.push_back(nullptr);
    const fs::path errFile = dir / "err.txt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 || chdir(dir.c_str()) != 0)
            _exit(99);
        execle(exe.c_str(), exe.c_str(), "--unit", unit.c_str(), "-q", "-o", "pub/keep.wav", "-S", "pub/theirs.plist",
               "-r", "8000", "-t", "1", static_cast<char*>(nullptr), environment.data());
        _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadText(errFile),
              "lumra_host: cannot write 'pub/theirs.plist': it is another user's file in the sticky folder 'pub'\n");
    EXPECT_EQ(Contents(dir / "pub"), before);

    // Root too, whom the system would let replace it, in a sticky folder
    // of another user's; in its own sticky folder the file may be replaced.
    fs::create_directory(dir / "their-pub");
    ASSERT_EQ(chmod((dir / "their-pub").c_str(), 01777), 0);
    ASSERT_EQ(chown((dir / "their-pub").c_str(), kNobody, kNobody), 0);
    WriteBytes(dir / "their-pub" / "theirs.plist", {'o', 'l', 'd'});
    ASSERT_EQ(chown((dir / "their-pub" / "theirs.plist").c_str(), kNobody, kNobody), 0);
    const auto theirs = Contents(dir / "their-pub");
    const Result r = Run({"-q", "-n", "-S", "their-pub/theirs.plist"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "lumra_host: cannot write 'their-pub/theirs.plist': it is another user's file in the sticky "
                     "folder 'their-pub'\n");
    EXPECT_EQ(Contents(dir / "their-pub"), theirs);
    ASSERT_EQ(chown((dir / "pub" / "theirs.plist").c_str(), kNobody, kNobody), 0);
    const Result own = Run({"-q", "-n", "-S", "pub/theirs.plist"});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_NE(Contents(dir / "pub").at("theirs.plist"), "old");
}

// The temporary name of an output adds to its name; a name near the file
// system's limit still gets written, one beyond it is refused up front.
TEST_F(HostProgram, OutputNamesUpToTheFileSystemsLimitAreWritten)
{
    const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
    ASSERT_GE(longest, 255);
    for (const size_t length : {size_t(241), size_t(250), size_t(longest)}) {
        const std::string wav = std::string(length - 4, 'w') + ".wav";
        const std::string plist = std::string(length - 6, 'p') + ".plist";
        const Result r = Run({"-o", wav, "-S", plist, "-r", "8000", "-t", "0"});
        ASSERT_EQ(r.exitCode, 0) << length << "\n" << r.err;
        EXPECT_EQ(Files(), (std::set<std::string>{wav, plist})) << length;
        EXPECT_EQ(ReadAudio(wav).rate, 8000);
        // Replacing it works the same.
        ASSERT_EQ(Run({"-o", wav, "-S", plist, "-r", "8000", "-t", "0"}).exitCode, 0) << length;
        EXPECT_EQ(Files(), (std::set<std::string>{wav, plist})) << length;
        fs::remove(dir / wav);
        fs::remove(dir / plist);
    }
    const std::string tooLong = std::string(size_t(longest) - 3, 'x') + ".wav";
    const Result r = Run({"-o", "out.wav", "-S", tooLong, "-r", "8000", "-t", "0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
    EXPECT_TRUE(Files().empty());
}

// A path up to the system's limit is written however little room it leaves
// for the temporary name's suffix (a short name in a deep folder): that name
// is made within the folder. 16 folders of 250 letters, then one that
// brings the folder's path to the length each row needs.
TEST_F(HostProgram, OutputPathsUpToTheSystemsLimitAreWritten)
{
    std::string deep;
    int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 16; ++i) {
        const std::string folder(250, 'd');
        ASSERT_EQ(mkdirat(at, (deep + folder).c_str(), 0755), 0);
        deep += folder + "/";
    }
    const struct {
        size_t length;
        std::string name;
    } rows[] = {{4081, "p.plist"}, {4082, "p"}, {4088, "p.plist"}, {4095, "p.plist"}, {4095, "pp"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.length) + " " + row.name);
        const std::string folder = deep + std::string(row.length - row.name.size() - deep.size() - 1, 'e');
        ASSERT_EQ(mkdirat(at, folder.c_str(), 0755), 0);
        const std::string path = folder + "/" + row.name;
        ASSERT_EQ(path.size(), row.length);
        for (int run = 0; run < 2; ++run) {  // made, then replaced
            const Result r = Run({"-q", "-n", "-S", path});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            // The file alone, no temporary one left.
            const int inside = openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(inside, 0);
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator("/proc/self/fd/" + std::to_string(inside)))
                names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{row.name});
            struct stat st {};
            EXPECT_EQ(fstatat(inside, row.name.c_str(), &st, 0), 0);
            EXPECT_GT(st.st_size, 0);
            close(inside);
        }
        EXPECT_EQ(unlinkat(at, path.c_str(), 0), 0);
        EXPECT_EQ(unlinkat(at, folder.c_str(), AT_REMOVEDIR), 0);
    }
    close(at);
}

// Every output is on the disk before it replaces its target, all of them
// before the first rename, and each rename is on the disk (its folder
// flushed) before the next.
TEST_F(HostProgram, OutputsAreFlushedToDiskBeforeAndAfterTheirRenames)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
#else
    WriteBytes(dir / "s.plist", {'o', 'l', 'd'});
    const fs::path log = dir.parent_path() / (dir.filename().string() + ".log");
    setenv("LD_PRELOAD", LUMRA_SYNC_LOG_LIB, 1);
    setenv("LUMRA_SYNC_LOG", log.c_str(), 1);
    const Result r = Run({"-o", "out.wav", "-S", "s.plist", "-r", "8000", "-t", "0"});
    unsetenv("LD_PRELOAD");
    unsetenv("LUMRA_SYNC_LOG");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The calls, with the folder as "." and the temporary names' random part cut.
    std::vector<std::string> calls;
    std::istringstream lines(ReadText(log));
    fs::remove(log);
    const std::string folder = fs::canonical(dir).string();
    for (std::string line; std::getline(lines, line);) {
        for (size_t at; (at = line.find(folder + "/")) != std::string::npos;)
            line.erase(at, folder.size() + 1);
        if (line.size() >= folder.size() && line.compare(line.size() - folder.size(), folder.size(), folder) == 0)
            line.replace(line.size() - folder.size(), folder.size(), ".");
        for (size_t at = line.find(".partial-"); at != std::string::npos; at = line.find(".partial-", at + 1))
            line.erase(at + 9, 6);
        calls.push_back(line);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "fsync out.wav.partial-",
                         "fsync s.plist.partial-",
                         "rename out.wav.partial- out.wav",
                         "fsync .",
                         "rename s.plist.partial- s.plist",
                         "fsync .",
                     }));
#endif
}

// A folder removed or renamed while the run renders fails the run before
// any output replaces its target, and the temporary file in it is removed
// all the same, found through the folder the run holds open.
TEST_F(HostProgram, AFolderThatVanishesDuringTheRunReplacesNothing)
{
    const struct {
        const char* output;      // -o; the state goes to the other place
        const char* state;       // -S
        const char* renamedTo;   // null: "sub" is removed instead
        int signal = 0;          // sent once "sub" is gone, else the run ends by itself
        std::string err;
    } rows[] = {
        {"out.flac", "sub/st.plist", nullptr, 0,
         "lumra_host: cannot write 'sub/st.plist': its folder 'sub': No such file or directory\n"},
        {"sub/out.flac", "st.plist", "moved", 0,
         "lumra_host: cannot write 'sub/out.flac': its folder 'sub': No such file or directory\n"},
        {"sub/out.flac", "st.plist", "moved", SIGTERM, "lumra_host: stopped by SIGTERM (asked to terminate)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.output) + " " + row.state + " " + std::to_string(row.signal));
        fs::create_directory(dir / "sub");
        WriteBytes(dir / "out.flac", {'o', 'l', 'd'});
        WriteBytes(dir / "st.plist", {'o', 'l', 'd'});
        auto before = Contents(dir);
        before.erase("sub");  // gone either way
        pid_t pid = 0;
        {
            const FileSizeLimit noCore(RLIM_INFINITY, false);
            pid = Start({"-q", "-o", row.output, "-S", row.state, "-r", "384000", "-t", "150"});
        }
        ASSERT_GT(pid, 0);
        auto inSub = [&] {
            return std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator());
        };
        for (int wait = 0; wait < 2000 && inSub() < 1; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(inSub(), 1);
        if (row.renamedTo)
            fs::rename(dir / "sub", dir / row.renamedTo);
        else
            fs::remove_all(dir / "sub");
        if (row.signal)
            kill(pid, row.signal);
        const Result r = Wait(pid);
        EXPECT_EQ(r.exitCode, row.signal ? 128 + row.signal : 1);
        EXPECT_EQ(r.err, row.err);
        auto after = Contents(dir);
        if (row.renamedTo) {
            EXPECT_TRUE(fs::is_empty(dir / row.renamedTo));
            after.erase(row.renamedTo);
        }
        EXPECT_EQ(after, before);
        if (row.renamedTo)
            fs::remove_all(dir / row.renamedTo);
    }
}

TEST_F(HostProgram, ReplacesAnEarlierOutputWholeOnSuccess)
{
    WriteBytes(dir / "out.wav", std::vector<uint8_t>(1 << 20, 'x'));
    const Result r = Run({"-o", "out.wav", "-r", "8000", "-t", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Audio a = ReadAudio("out.wav");
    EXPECT_EQ(a.rate, 8000);
    EXPECT_EQ(Files(), (std::set<std::string>{"out.wav"}));
}

}  // namespace
}  // namespace hostrun
