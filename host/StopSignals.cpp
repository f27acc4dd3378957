#include "host/StopSignals.h"

#include <fcntl.h>
#include <pthread.h>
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

std::atomic<bool>* gWindowStop = nullptr;
std::atomic<bool> gProgressLineOpen{false};
std::atomic<bool> gCommitting{false};
std::atomic<int> gDeferred{0};
std::atomic<bool> gStopping{false};
// A CommitWindow left by an exception keeps its hold until the failure is
// reported (RaiseDeferredStop).
std::atomic<bool> gHoldKept{false};
// The signal thread has taken a stop and ends the process once the holds
// are over.
std::atomic<bool> gStopComing{false};

// The signal thread and the signals it takes.
pthread_t gSignalThread;
std::atomic<bool> gSignalThreadRuns{false};
sigset_t gTaken;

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

void OnStopSignal(int signal, siginfo_t* info, void*)
{
    // Sent from outside (kill), not raised by a write of this thread: the
    // signal thread takes it, as it takes the others from outside.
    if (gSignalThreadRuns.load() && info && info->si_code == SI_USER && info->si_pid != getpid() &&
        !pthread_equal(pthread_self(), gSignalThread)) {
        pthread_kill(gSignalThread, signal);
        return;
    }
    if (gWindowStop && (signal == SIGINT || signal == SIGTERM) && !gWindowStop->exchange(true))
        return;
    if (gCommitting.load()) {
        gDeferred.store(signal);
        return;
    }
    Stop(signal);
}

void* TakeSignals(void*)
{
    pthread_sigmask(SIG_BLOCK, &gTaken, nullptr);
    for (;;) {
        int signal = 0;
        if (sigwait(&gTaken, &signal) != 0)
            continue;
        if (gWindowStop && (signal == SIGINT || signal == SIGTERM) && !gWindowStop->exchange(true))
            continue;
        gStopComing.store(true);
        // An output being renamed into place or a program file being saved
        // (in the editor, whose library holds stops the same way) goes on to
        // its end first; nothing new begins after it.
        LumraStopHoldsClose();
        Stop(signal);
    }
}

// The signal thread will end the process: this thread waits for it.
void AwaitComingStop()
{
    if (gStopComing.load())
        for (;;)
            pause();
}

}  // namespace

void InstallStopHandlers(std::atomic<bool>* windowStop)
{
    gWindowStop = windowStop;
    struct sigaction action {};
    action.sa_sigaction = OnStopSignal;
    action.sa_flags = SA_SIGINFO;
    // One handler at a time: a second signal waits for the first to end
    // the process.
    sigemptyset(&action.sa_mask);
    for (const int s : kStopSignals)
        sigaddset(&action.sa_mask, s);
    sigemptyset(&gTaken);
    sigset_t fromOutside;
    sigemptyset(&fromOutside);
    for (const int s : kStopSignals) {
        struct sigaction was {};
        if (sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
        sigaddset(&gTaken, s);
        // PIPE and XFSZ stay open in every thread: the system raises them
        // in the thread whose write met a closed pipe or the size limit.
        if (s != SIGPIPE && s != SIGXFSZ)
            sigaddset(&fromOutside, s);
    }
    // Held here, so in every thread started from now on.
    pthread_sigmask(SIG_BLOCK, &fromOutside, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&gSignalThread, &attributes, TakeSignals, nullptr) == 0)
        gSignalThreadRuns.store(true);
    else
        pthread_sigmask(SIG_UNBLOCK, &fromOutside, nullptr);  // the handlers take them
    pthread_attr_destroy(&attributes);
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
    LumraStopHoldBegin();
    gCommitting.store(true);
}

CommitWindow::~CommitWindow()
{
    gCommitting.store(false);
    if (std::uncaught_exceptions()) {
        gHoldKept.store(true);
        return;
    }
    LumraStopHoldEnd();
    RaiseDeferredStop();
}

void RaiseDeferredStop()
{
    gCommitting.store(false);
    if (gHoldKept.exchange(false))
        LumraStopHoldEnd();
    if (const int signal = gDeferred.exchange(0))
        Stop(signal);
    AwaitComingStop();
}

}  // namespace host
