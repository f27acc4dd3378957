#include "host/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <iterator>

namespace host {

namespace {

struct StopSignal {
    int number;
    const char* line;
};
// The line each one prints; a closed pipe ends the program quietly, as a
// command-line tool whose reader has gone does.
constexpr StopSignal kStopLines[] = {
    {SIGINT, "lumra_host: stopped by SIGINT (interrupted)\n"},
    {SIGTERM, "lumra_host: stopped by SIGTERM (asked to terminate)\n"},
    {SIGHUP, "lumra_host: stopped by SIGHUP (the terminal hung up)\n"},
    {SIGPIPE, nullptr},
    {SIGQUIT, "lumra_host: stopped by SIGQUIT (asked to quit)\n"},
    {SIGXFSZ, "lumra_host: stopped by SIGXFSZ (a file reached the file-size limit)\n"},
};
constexpr bool LinesForEverySignal()
{
    if (std::size(kStopLines) != std::size(kStopSignals))
        return false;
    for (size_t i = 0; i < std::size(kStopLines); ++i)
        if (kStopLines[i].number != kStopSignals[i])
            return false;
    return true;
}
static_assert(LinesForEverySignal());

// More than the outputs one run holds open at once (-o, -S, --editor-png
// and a script's picture).
constexpr int kSlots = 8;
struct Slot {
    std::atomic<bool> used{false};  // taken by RegisterTemporary
    std::atomic<bool> live{false};  // `name` is complete and to be removed
    int folder = AT_FDCWD;
    char name[NAME_MAX + 1];
};
Slot gSlots[kSlots];

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

volatile bool* gWindowStop = nullptr;
std::atomic<bool> gProgressLineOpen{false};
std::atomic<bool> gCommitting{false};
std::atomic<int> gDeferred{0};
std::atomic<bool> gStopping{false};

void WriteAll(const char* text)
{
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

[[noreturn]] void Stop(int signal)
{
    // Once, whichever thread or signal comes first.
    if (!gStopping.exchange(true)) {
        for (Slot& slot : gSlots)
            if (slot.live.load())
                unlinkat(slot.folder, slot.name, 0);
        if (gProgressLineOpen.load())
            WriteAll("\n");
        for (const StopSignal& s : kStopLines)
            if (s.number == signal && s.line)
                WriteAll(s.line);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    // Inside a handler the signal is blocked: it arrives as the handler
    // returns. Elsewhere it has arrived already.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal);
}

void OnStopSignal(int signal)
{
    if (gWindowStop && (signal == SIGINT || signal == SIGTERM) && !*gWindowStop) {
        *gWindowStop = true;
        return;
    }
    if (gCommitting.load()) {
        gDeferred.store(signal);
        return;
    }
    Stop(signal);
}

}  // namespace

void InstallStopHandlers(volatile bool* windowStop)
{
    gWindowStop = windowStop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // One handler at a time: a second signal waits for the first to end
    // the process.
    sigemptyset(&action.sa_mask);
    for (const int s : kStopSignals)
        sigaddset(&action.sa_mask, s);
    for (const int s : kStopSignals) {
        struct sigaction was {};
        if (sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
    }
}

int RegisterTemporary(int folder, const char* name)
{
    const size_t length = std::strlen(name);
    if (length > NAME_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gSlots[i];
        if (slot.used.exchange(true))
            continue;
        slot.folder = folder;
        std::memcpy(slot.name, name, length + 1);
        slot.live.store(true);
        return i;
    }
    return -1;
}

void ForgetTemporary(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    gSlots[slot].live.store(false);
    gSlots[slot].used.store(false);
}

void SetProgressLineOpen(bool open)
{
    gProgressLineOpen.store(open);
}

CommitWindow::CommitWindow()
{
    gCommitting.store(true);
}

CommitWindow::~CommitWindow()
{
    gCommitting.store(false);
    if (!std::uncaught_exceptions())
        RaiseDeferredStop();
}

void RaiseDeferredStop()
{
    gCommitting.store(false);
    if (const int signal = gDeferred.exchange(0))
        Stop(signal);
}

}  // namespace host
