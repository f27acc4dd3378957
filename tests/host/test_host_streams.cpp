// The host program with its standard streams closed, and with a standard
// error that takes nothing: every exit status stays as the program states
// it, and a stop signal ends a run whatever the standard error does.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "HostProgram.h"
#include "HostRun.h"
#include "support/FullPipe.h"

namespace hostrun {
namespace {

// The host starts with the stop signals at their default action.
class HostStreams : public HostProgram {
protected:
    void SetUp() override
    {
        HostProgram::SetUp();
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (const int s : {SIGTERM, SIGQUIT})
            sigaction(s, &byDefault, &saved_[s]);
    }
    void TearDown() override
    {
        for (const int s : {SIGTERM, SIGQUIT})
            sigaction(s, &saved_[s], nullptr);
        HostProgram::TearDown();
    }

private:
    struct sigaction saved_[NSIG] {};
};

// A closed standard stream stays closed for what the host writes there: a
// listing without a standard output fails with status 1 (said on the
// standard error when it is open), a write error is a failure, and nothing
// the host opens itself is taken for a standard stream.
TEST_F(HostStreams, ClosedStandardStreamsKeepEveryStatus)
{
    WriteBytes(dir / "out.wav", {'o', 'l', 'd'});
    const auto before = Contents(dir);
    const struct {
        const char* what;
        std::vector<int> closed;
        std::vector<std::string> args;
        const char* err;  // what the standard error shows, when it is open
    } cases[] = {
        {"-l >&- 2>&-", {1, 2}, {"-l"}, ""},
        {"-l <&- >&-", {0, 1}, {"-l"}, "lumra_host: cannot write the standard output: Bad file descriptor\n"},
        {"-l <&- >&- 2>&-", {0, 1, 2}, {"-l"}, ""},
        {"a write error, <&- 2>&-", {0, 2}, {"-q", "-o", "out.wav", "-r", "8000", "-t", "60"}, ""},
        {"a write error, <&- >&-", {0, 1}, {"-q", "-o", "out.wav", "-r", "8000", "-t", "60"},
         "lumra_host: cannot write 'out.wav': File too large\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closedStreams = c.closed;
        // The audio file reaches the limit: with SIGXFSZ ignored, a write error.
        const FileSizeLimit limit(16 << 10, true);
        const Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Contents(dir), before);
    }
}

// A pipe as the standard error, filled up, whose reader stays but does not
// read: a stop signal still ends a render at once, by itself, without its
// line (the pipe takes nothing) and without temporary files.
TEST_F(HostStreams, AStopSignalEndsTheRunWhateverTheStandardErrorDoes)
{
    WriteBytes(dir / "out.flac", {'o', 'l', 'd'});
    WriteBytes(dir / "s.plist", {'o', 'l', 'd'});
    const auto before = Contents(dir);
    const struct {
        int signal;
        bool quiet;
    } cases[] = {{SIGTERM, true}, {SIGTERM, false}, {SIGQUIT, true}, {SIGQUIT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal) + (c.quiet ? " with -q" : ""));
        test_support::FullPipe full;
        errorStream = full.WriteEnd();
        std::vector<std::string> args;
        if (c.quiet)
            args.push_back("-q");
        for (const char* a : {"-o", "out.flac", "-S", "s.plist", "-r", "384000", "-t", "600"})
            args.push_back(a);
        pid_t pid = 0;
        {
            const FileSizeLimit noCore(RLIM_INFINITY, false);
            pid = Start(args);
        }
        full.CloseWriteEnd();
        errorStream = -1;
        ASSERT_GT(pid, 0);
        auto temporaries = [&] {
            size_t n = 0;
            for (const std::string& name : Files())
                n += name.find(".partial-") != std::string::npos;
            return n;
        };
        EXPECT_TRUE(Await([&] { return temporaries() == 2; }));
        kill(pid, c.signal);
        int status = 0;
        const bool ended = Await([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        EXPECT_TRUE(ended) << "the run waits for the standard error's reader";
        bool reaped = ended;
        // What the pipe holds: the filler, nothing after it.
        std::string held;
        fcntl(full.ReadEnd(), F_SETFL, O_NONBLOCK);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (char block[4096]; std::chrono::steady_clock::now() < giveUp;) {
            const ssize_t n = read(full.ReadEnd(), block, sizeof block);
            if (n > 0) {
                held.append(block, size_t(n));
                continue;
            }
            // The reader read: a run that waited for that ends now.
            if (reaped || (reaped = waitpid(pid, &status, WNOHANG) == pid))
                break;
            pollfd more{full.ReadEnd(), POLLIN, 0};
            poll(&more, 1, 1000);
        }
        if (!reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        // Compared as sizes and what follows the filler: the filler is long.
        EXPECT_EQ(held.size(), full.Filler().size());
        EXPECT_EQ(held.substr(std::min(held.size(), full.Filler().size())), "");
        Wait(-1);
        EXPECT_EQ(Contents(dir), before);
    }
}

}  // namespace
}  // namespace hostrun
