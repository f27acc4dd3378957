/*
 * Forks a child for one trial, takes what it returns through a pipe and its standard error through
 * a file, and records how it ended. The parent reads the pipe to its end, then reaps the child,
 * then reads the file. The two checks after it work on that record: a crash is put down to a
 * library when the last failure's stack names the library's function.
 */
#include "allocation/ForkedTrial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/Watchdog.h"

namespace forked_trial {

Ending RunForked(const std::function<std::string()>& trial, const std::string& errorsFile, int seconds)
{
    Ending ending;
    int out[2];
    if (pipe(out) != 0) {
        ending.exitCode = -1;
        return ending;
    }
    // Text still buffered at the fork would be copied with the process and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        const int errors = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errors >= 0)
            dup2(errors, 2);
        const std::string bytes = trial();
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(out[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += size_t(n);
        }
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors copied from the parent; it flushes
        // nothing either, hence the fflush before it.
        _exit(0);
    }
    // As long as the parent held a write end itself, read would never see the end of the pipe.
    close(out[1]);
    // No thread watches here: the trials' processes are forked from this one.
    const auto deadline = std::chrono::steady_clock::now() + test_support::Deadline(seconds);
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        // The expired deadline is caught first because poll takes a negative timeout as no limit.
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) == 0) {
            ending.hung = true;
            kill(child, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0)
            ending.bytes.data.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ending.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errors(errorsFile);
    ending.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    if (ending.signal != 0)
        ending.bytes.data.clear();
    return ending;
}

bool CairoEndedIt(const Ending& t)
{
    const bool crashed = t.signal == SIGABRT || t.signal == SIGSEGV ||
                         (t.exitCode != 0 && t.errors.find("AddressSanitizer:DEADLYSIGNAL") != std::string::npos);
    if (!crashed)
        return false;
    // Earlier failures may have been survived, so the search starts at the last one written.
    const size_t failure = t.errors.rfind("failing allocation:\n");
    return failure != std::string::npos && t.errors.find("(cairo_stroke+", failure) != std::string::npos;
}

bool FreeTypeEndedIt(const Ending& t)
{
    const bool crashed =
        t.signal == SIGSEGV || (t.exitCode != 0 && t.errors.find("AddressSanitizer:SEGV") != std::string::npos);
    if (!crashed)
        return false;
    const size_t failure = t.errors.rfind("failing allocation:\n");
    return failure != std::string::npos && t.errors.find("(FT_Load_Glyph+", failure) != std::string::npos;
}

}  // namespace forked_trial
