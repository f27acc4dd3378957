// Runs the host program in a fresh folder and reads what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ProcessThreads.h"

extern char** environ;

namespace hostrun {

namespace fs = std::filesystem;

struct Result {
    int exitCode = -1;  // 128+N for a death by signal N, as a shell shows it
    int signal = 0;     // the signal that ended the process, if one did
    std::string out;
    std::string err;
};

struct Audio {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    float At(size_t frame, int channel) const { return samples[frame * size_t(channels) + size_t(channel)]; }
};

using test_support::ReadText;

// Waits, polling, until the condition holds (true) or 20 s have gone by
// (false): room for a run on a loaded machine, never a measure of speed.
template <class Condition>
bool Await(Condition reached)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (reached())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reached();
}

inline void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// While one lives, the hosts started here write under a file-size limit
// (and dump no core). With `ignoreSignal` they inherit SIGXFSZ ignored, so
// that a write past the limit fails ("File too large") instead of ending
// the process by the signal.
class FileSizeLimit {
public:
    FileSizeLimit(rlim_t bytes, bool ignoreSignal) : ignored_(ignoreSignal)
    {
        getrlimit(RLIMIT_FSIZE, &size_);
        getrlimit(RLIMIT_CORE, &core_);
        rlimit limit = size_;
        limit.rlim_cur = std::min(bytes, size_.rlim_max);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        limit = core_;
        limit.rlim_cur = 0;
        EXPECT_EQ(setrlimit(RLIMIT_CORE, &limit), 0);
        if (ignored_)
            signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &size_);
        setrlimit(RLIMIT_CORE, &core_);
        if (ignored_)
            signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit size_ {}, core_ {};
    bool ignored_;
};

// A temporary working folder per test, removed afterwards.
class HostRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "lumra-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs lumra_host in `dir` with the test unit unless args name another.
    Result Run(std::vector<std::string> args, bool withTestUnit = true)
    {
        return Wait(Start(std::move(args), withTestUnit));
    }

    // Starts lumra_host as Run does, without waiting for it: 0 when it
    // could not be started.
    pid_t Start(std::vector<std::string> args, bool withTestUnit = true)
    {
        std::vector<std::string> argv = {LUMRA_HOST_EXE};
        if (withTestUnit) {
            argv.push_back("--unit");
            argv.push_back(LUMRA_TEST_UNIT);
        }
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);

        const fs::path outFile = dir / ".stdout", errFile = dir / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errorStream >= 0)
            posix_spawn_file_actions_adddup2(&actions, errorStream, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (const int fd : closedStreams)
            posix_spawn_file_actions_addclose(&actions, fd);
        pid_t pid = 0;
        if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Waits for a process Start began and reads what it printed.
    Result Wait(pid_t pid)
    {
        Result r;
        if (pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        const fs::path outFile = dir / ".stdout", errFile = dir / ".stderr";
        r.out = ReadText(outFile);
        r.err = ReadText(errFile);
        fs::remove(outFile);
        fs::remove(errFile);
        return r;
    }

    // Names of the files in the folder.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }

    Audio ReadAudio(const std::string& name) const
    {
        Audio a;
        SF_INFO info{};
        SNDFILE* f = sf_open((dir / name).c_str(), SFM_READ, &info);
        if (!f) {
            ADD_FAILURE() << "cannot read " << name;
            return a;
        }
        a.rate = info.samplerate;
        a.channels = info.channels;
        a.samples.resize(size_t(info.frames) * size_t(info.channels));
        EXPECT_EQ(sf_readf_float(f, a.samples.data(), info.frames), info.frames);
        sf_close(f);
        return a;
    }

    fs::path dir;
    // The standard streams the hosts started here begin without (0, 1, 2),
    // and a descriptor given to them as their standard error in place of
    // the file Wait reads.
    std::vector<int> closedStreams;
    int errorStream = -1;
};

}  // namespace hostrun
