#include "host/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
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

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<uint64_t>::is_always_lock_free);

std::atomic<bool>* gWindowStop = nullptr;
std::atomic<bool> gProgressLineOpen{false};
std::atomic<bool> gCommitting{false};
std::atomic<int> gDeferred{0};
std::atomic<bool> gStopping{false};
std::atomic<bool> gStopSaid{false};
// A CommitWindow left by an exception keeps its hold until the failure is
// reported (RaiseDeferredStop).
std::atomic<bool> gHoldKept{false};
// The signal thread has taken a stop and ends the process once the holds
// are over.
std::atomic<bool> gStopComing{false};

// The signal thread, and the signals handed over to it and judged by it.
pthread_t gSignalThread;
std::atomic<bool> gSignalThreadRuns{false};
std::atomic<uint64_t> gHandedOver{0};
std::atomic<uint64_t> gJudged{0};
// The signals the handlers take (not those ignored from the start).
sigset_t gTaken;

// Writes the text to the standard error in one call, only if it takes it
// at once: a pipe whose reader does not read must not hold up a stop. A
// pipe says it is ready when it has room for a page, so a line shorter than
// that (written whole or not at all) goes in without waiting; a file or a
// terminal is ready at any time.
void WriteIfReady(const char* text, size_t length)
{
    pollfd ready{STDERR_FILENO, POLLOUT, 0};
    if (poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT)) {
        // A line that cannot be written is left out.
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, length);
    }
}

[[noreturn]] void Stop(int signal)
{
    // Once, whichever thread or signal comes first. Another thread that
    // comes meanwhile (a signal taken both here and by its own thread's
    // handler) lets the first say its line before it ends the process; a
    // second at most.
    if (!gStopping.exchange(true)) {
        for (Slot& slot : gSlots)
            if (slot.live.load())
                unlinkat(slot.folder, slot.name, 0);
        // One write: the progress line's end and the line go together.
        char said[128];
        size_t length = 0;
        if (gProgressLineOpen.load())
            said[length++] = '\n';
        for (const StopSignal& s : kStopLines)
            if (s.number == signal && s.line) {
                const size_t size = std::min(std::strlen(s.line), sizeof said - length);
                std::memcpy(said + length, s.line, size);
                length += size;
            }
        if (length)
            WriteIfReady(said, length);
        gStopSaid.store(true);
    } else {
        constexpr timespec kWhile = {0, 1'000'000};
        for (int i = 0; i < 1000 && !gStopSaid.load(); ++i)
            nanosleep(&kWhile, nullptr);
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

// The main thread, which would end the process by returning, waits in the
// handler until the signal thread has judged what it handed over, and for
// the end when that is a stop: a signal delivered there as a hold ends
// (StopsHeld holds it in its thread) must not lose the race to the exit.
// A thread that holds a stop itself (committing) goes on to its end, which
// waits for the stop.
void AwaitJudgement(uint64_t ticket)
{
    constexpr timespec kWhile = {0, 1'000'000};
    for (int i = 0; i < 5000 && gJudged.load() < ticket && !gStopComing.load(); ++i)
        nanosleep(&kWhile, nullptr);
    if (gStopComing.load() && !gCommitting.load() && !gHoldKept.load())
        for (;;)
            pause();
}

// What the handlers hand the signal thread: each signal's number, one byte
// per delivery. The write end does not block: a handler never waits.
int gToSignalThread[2] = {-1, -1};

void OnStopSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    // Not raised by a write of this thread (the system sends those as from
    // the process itself), but sent to the process or to this one thread
    // (kill, tgkill, pthread_kill): the signal thread takes it, as it takes
    // the others from outside, so that it waits for the holds.
    const bool ownWrite = info && info->si_code == SI_USER && info->si_pid == getpid();
    if (gSignalThreadRuns.load() && !ownWrite) {
        const unsigned char number = static_cast<unsigned char>(signal);
        const uint64_t ticket = gHandedOver.fetch_add(1) + 1;
        // A full pipe holds thousands of stops not yet read: one of them
        // ends the run.
        if (write(gToSignalThread[1], &number, 1) == 1 && gettid() == getpid())
            AwaitJudgement(ticket);
        errno = savedErrno;
        return;
    }
    if (gWindowStop && (signal == SIGINT || signal == SIGTERM) && !gWindowStop->exchange(true)) {
        errno = savedErrno;
        return;
    }
    if (gCommitting.load()) {
        gDeferred.store(signal);
        errno = savedErrno;
        return;
    }
    Stop(signal);
}

void* TakeSignals(void*)
{
    // Named for whoever lists the threads (top -H, a test aiming at one).
    pthread_setname_np(pthread_self(), "lumra-signals");
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = read(gToSignalThread[0], &number, 1);
        if (n != 1) {
            if (n < 0 && errno == EINTR)
                continue;
            // Cannot happen while the write end is open; should it, the
            // handlers act by themselves again.
            gSignalThreadRuns.store(false);
            return nullptr;
        }
        const int signal = number;
        if (gWindowStop && (signal == SIGINT || signal == SIGTERM) && !gWindowStop->exchange(true)) {
            gJudged.fetch_add(1);
            continue;
        }
        gStopComing.store(true);
        gJudged.fetch_add(1);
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
    // A call the handler interrupts goes on where the system can.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    // One handler at a time in a thread: another signal waits for it.
    sigemptyset(&action.sa_mask);
    for (const int s : kStopSignals)
        sigaddset(&action.sa_mask, s);
    sigemptyset(&gTaken);
    for (const int s : kStopSignals) {
        struct sigaction was {};
        if (sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
        sigaddset(&gTaken, s);
    }
    // Open here, so in every thread started from now on, whatever the
    // parent held when it started the program: a signal held by the
    // thread it is sent to would wait there unseen.
    ReopenStopSignals();
    // Until the signal thread runs, the handlers act by themselves.
    if (pipe2(gToSignalThread, O_CLOEXEC) != 0)
        return;
    fcntl(gToSignalThread[1], F_SETFL, fcntl(gToSignalThread[1], F_GETFL) | O_NONBLOCK);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&gSignalThread, &attributes, TakeSignals, nullptr) == 0)
        gSignalThreadRuns.store(true);
    pthread_attr_destroy(&attributes);
}

void ReopenStopSignals()
{
    pthread_sigmask(SIG_UNBLOCK, &gTaken, nullptr);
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

void SayWithoutWaiting(const std::string& line)
{
    WriteIfReady(line.data(), line.size());
}

void SetProgressLineOpen(bool open)
{
    gProgressLineOpen.store(open);
}

// While this thread holds a stop, gCommitting or gHoldKept says so: a
// handler here must not wait for the stop that waits for the hold.
CommitWindow::CommitWindow()
{
    gCommitting.store(true);
    LumraStopHoldBegin();
}

CommitWindow::~CommitWindow()
{
    if (std::uncaught_exceptions()) {
        gHoldKept.store(true);
        gCommitting.store(false);
        return;
    }
    LumraStopHoldEnd();
    RaiseDeferredStop();
}

void RaiseDeferredStop()
{
    if (gHoldKept.load()) {
        LumraStopHoldEnd();
        gHoldKept.store(false);
    }
    gCommitting.store(false);
    if (const int signal = gDeferred.exchange(0))
        Stop(signal);
    AwaitComingStop();
}

}  // namespace host
