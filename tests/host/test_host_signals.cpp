// The host program stopped by a signal: sent to the process, or to one of
// its threads (tgkill, as pthread_kill sends it) at each stage of a run.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "HostProgram.h"
#include "HostRun.h"

namespace hostrun {
namespace {

struct StopLine {
    int signal;
    const char* line;
};
constexpr StopLine kStops[] = {
    {SIGINT, "lumra_host: stopped by SIGINT (interrupted)\n"},
    {SIGTERM, "lumra_host: stopped by SIGTERM (asked to terminate)\n"},
    {SIGHUP, "lumra_host: stopped by SIGHUP (the terminal hung up)\n"},
    // A reader that has gone needs no word.
    {SIGPIPE, ""},
    {SIGQUIT, "lumra_host: stopped by SIGQUIT (asked to quit)\n"},
    {SIGXFSZ, "lumra_host: stopped by SIGXFSZ (a file reached the file-size limit)\n"},
};

using test_support::ThreadName;

// The host starts with the stop signals at their default action (it leaves
// one that was ignored alone).
class HostSignals : public HostRunTest {
protected:
    void SetUp() override
    {
        HostRunTest::SetUp();
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (const StopLine& s : kStops)
            sigaction(s.signal, &byDefault, &saved_[s.signal]);
        hold_ = dir.parent_path() / (dir.filename().string() + ".hold");
    }
    void TearDown() override
    {
        for (const StopLine& s : kStops)
            sigaction(s.signal, &saved_[s.signal], nullptr);
        fs::remove_all(hold_);
        HostRunTest::TearDown();
    }

    // A stage of a run: the run is started, and stopped once it is there.
    struct Stage {
        std::vector<std::string> args;
        bool withTestUnit = true;
        // The write whose flush is held there (a path that holds it, or "/"
        // for a folder's, just after a rename); empty: `reached` tells.
        std::string heldFlush;
        std::function<bool()> reached;
    };

    // A long render with both outputs begun: reached once their two
    // temporary files are there.
    Stage Rendering()
    {
        return {{"-q", "-o", "out.flac", "-S", "s.plist", "-r", "384000", "-t", "600"}, true, "", [this] {
                    size_t n = 0;
                    for (const std::string& name : Files())
                        n += name.find(".partial-") != std::string::npos;
                    return n == 2;
                }};
    }

    // Runs the stage and sends `signal` to the host's thread `thread` (by
    // its place among them) there; a held flush goes on a moment later,
    // time for a host that does not wait for it to end the run meanwhile.
    // `threads` gets the number of the host's threads.
    Result StopAt(const Stage& stage, int signal, size_t thread, size_t& threads, std::string& name)
    {
        const bool holding = !stage.heldFlush.empty();
        if (holding) {
            fs::remove_all(hold_);
            fs::create_directory(hold_);
            setenv("LD_PRELOAD", LUMRA_SYNC_LOG_LIB, 1);
            setenv("LUMRA_SYNC_HOLD", hold_.c_str(), 1);
            setenv("LUMRA_SYNC_HOLD_NAME", stage.heldFlush.c_str(), 1);
        }
        pid_t pid = 0;
        {
            const FileSizeLimit noCore(RLIM_INFINITY, false);
            pid = Start(stage.args, stage.withTestUnit);
        }
        unsetenv("LD_PRELOAD");
        unsetenv("LUMRA_SYNC_HOLD");
        unsetenv("LUMRA_SYNC_HOLD_NAME");
        EXPECT_GT(pid, 0);
        const bool there = holding ? Await([&] { return fs::exists(hold_ / "held"); }) : Await(stage.reached);
        EXPECT_TRUE(there) << "the run never reached the stage";
        const std::vector<pid_t> tids = test_support::ThreadsOf(pid);
        threads = tids.size();
        if (there && thread < threads) {
            name = ThreadName(pid, tids[thread]);
            EXPECT_EQ(syscall(SYS_tgkill, pid, tids[thread], signal), 0);
        }
        if (holding) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::ofstream(hold_ / "go").close();
        }
        // A signal that is lost lets the run go on: it is ended here.
        int status = 0;
        if (!Await([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            ADD_FAILURE() << "the run went on after the signal";
            kill(pid, SIGKILL);
            return Wait(pid);
        }
        Result r = Wait(-1);
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }

    // Each stop signal sent to each of the host's threads at the stage ends
    // the run by that signal with its line, and leaves the folder as
    // `after` (outputs not yet renamed as they were, no temporary file).
    void ExpectEveryThreadStopsTheRun(const Stage& stage, const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after)
    {
        for (const StopLine& stop : kStops) {
            size_t threads = 1;
            for (size_t thread = 0; thread < threads; ++thread) {
                for (const auto& [file, bytes] : before)
                    WriteBytes(dir / file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
                std::string name;
                const Result r = StopAt(stage, stop.signal, thread, threads, name);
                SCOPED_TRACE("signal " + std::to_string(stop.signal) + " to thread " + std::to_string(thread) + " (" +
                             name + ")");
                EXPECT_EQ(r.signal, stop.signal) << r.err;
                EXPECT_EQ(r.exitCode, 128 + stop.signal);
                EXPECT_EQ(r.err, stop.line);
                EXPECT_EQ(Contents(dir), after);
            }
            EXPECT_GE(threads, 2u) << "the main thread and the one that takes the signals";
        }
    }

private:
    struct sigaction saved_[NSIG] {};
    fs::path hold_;
};

// A run stopped by a signal removes its temporary files, leaves the files it
// would have replaced as they were, says what stopped it, and ends by the
// signal itself.
TEST_F(HostSignals, AStopSignalRemovesTheTemporaryFilesAndEndsTheRunByItself)
{
    WriteBytes(dir / "out.flac", {'o', 'l', 'd'});
    WriteBytes(dir / "out.wav", {'o', 'l', 'd'});
    WriteBytes(dir / "s.plist", {'o', 'l', 'd'});
    const auto before = Contents(dir);
    for (const StopLine& row : kStops) {
        SCOPED_TRACE("signal " + std::to_string(row.signal));
        pid_t pid = 0;
        if (row.signal == SIGXFSZ) {
            // Raised by the system when the audio reaches the file-size limit.
            const FileSizeLimit limit(16 << 10, false);
            pid = Start({"-q", "-o", "out.wav", "-S", "s.plist", "-r", "8000", "-t", "60"});
        } else {
            // Ten minutes of audio that takes seconds to render: signalled
            // once both temporary files are there. No core file either.
            const FileSizeLimit limit(RLIM_INFINITY, false);
            pid = Start({"-q", "-o", "out.flac", "-S", "s.plist", "-r", "384000", "-t", "600"});
        }
        ASSERT_GT(pid, 0);
        if (row.signal != SIGXFSZ) {
            auto temporaries = [&] {
                size_t n = 0;
                for (const std::string& name : Files())
                    n += name.find(".partial-") != std::string::npos;
                return n;
            };
            for (int wait = 0; wait < 2000 && temporaries() < 2; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(temporaries(), 2u);
            kill(pid, row.signal);
        }
        const Result r = Wait(pid);
        EXPECT_EQ(r.signal, row.signal) << r.err;
        EXPECT_EQ(r.exitCode, 128 + row.signal);
        EXPECT_EQ(r.err, row.line);
        EXPECT_EQ(Contents(dir), before);
    }
}

// While the unit plays, and while an output is flushed before the commit:
// nothing is replaced.
TEST_F(HostSignals, ASignalToAnyThreadStopsTheRunBeforeTheCommit)
{
    const std::map<std::string, std::string> old = {{"out.flac", "old"}, {"s.plist", "old"}};
    const Stage rendering = Rendering();
    ExpectEveryThreadStopsTheRun(rendering, old, old);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
#endif
    // -S without playing, held just before its flush.
    const Stage saving{{"-q", "-n", "-S", "s.plist"}, true, "s.plist.partial-", nullptr};
    ExpectEveryThreadStopsTheRun(saving, old, old);
}

// Each delivery is seen where the system hands it: nothing is looked up in
// /proc, and a parent that held the signals when it started the program
// holds none of them there.
TEST_F(HostSignals, ASignalToAnyThreadIsSeenWithoutProcAndWhateverTheParentHeld)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
#endif
    const std::map<std::string, std::string> old = {{"out.flac", "old"}, {"s.plist", "old"}};
    const Stage rendering = Rendering();
    {
        SCOPED_TRACE("no /proc");
        setenv("LD_PRELOAD", LUMRA_SYNC_LOG_LIB, 1);
        setenv("LUMRA_HIDE_PROC", "1", 1);
        ExpectEveryThreadStopsTheRun(rendering, old, old);
        unsetenv("LD_PRELOAD");
        unsetenv("LUMRA_HIDE_PROC");
    }
    {
        SCOPED_TRACE("held by the parent");
        sigset_t stops, was;
        sigemptyset(&stops);
        for (const StopLine& s : kStops)
            sigaddset(&stops, s.signal);
        pthread_sigmask(SIG_BLOCK, &stops, &was);
        ExpectEveryThreadStopsTheRun(rendering, old, old);
        pthread_sigmask(SIG_SETMASK, &was, nullptr);
    }
}

// Between the renames: the signal waits for the last one, and the run ends
// with every output replaced, as a run that was not stopped leaves them.
TEST_F(HostSignals, ASignalToAnyThreadDuringTheCommitWaitsForTheLastRename)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
#endif
    const std::vector<std::string> args = {"-q", "-o", "out.wav", "-S", "s.plist", "-r", "8000", "-t", "0"};
    ASSERT_EQ(Run(args).exitCode, 0);
    const auto replaced = Contents(dir);
    ASSERT_EQ(replaced.size(), 2u);
    const Stage committing{args, true, "/", nullptr};
    ExpectEveryThreadStopsTheRun(committing, {{"out.wav", "old"}, {"s.plist", "old"}}, replaced);
}

#ifdef LUMRA_REAL_UNIT
// A program file the editor saves from a script: the signal waits for the
// save, which puts the whole file in place.
TEST_F(HostSignals, ASignalToAnyThreadDuringAProgramSaveWaitsForIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
#endif
    {
        std::ofstream s(dir / "s.txt");
        s << "file p\nmenu 138 1\n";
    }
    const std::vector<std::string> args = {"--unit", LUMRA_REAL_UNIT, "-q", "--ui-script", "s.txt"};
    ASSERT_EQ(Run(args, false).exitCode, 0);
    const auto saved = Contents(dir);
    ASSERT_EQ(saved.at("p.fxp").size(), 11716u);
    const Stage savingAProgram{args, false, "p.fxp.partial-", nullptr};
    ExpectEveryThreadStopsTheRun(savingAProgram, {{"p.fxp", "old"}}, saved);
}
#endif

}  // namespace
}  // namespace hostrun
