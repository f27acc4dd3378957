#include "host/StopSignals.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <set>
#include <utility>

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
std::atomic<bool> gStopSaid{false};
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
    // Once, whichever thread or signal comes first. Another thread that
    // comes meanwhile (a signal taken both here and by its own thread's
    // handler) lets the first say its line before it ends the process; a
    // second at most, for a first one stuck writing to a full pipe.
    if (!gStopping.exchange(true)) {
        for (Slot& slot : gSlots)
            if (slot.live.load())
                unlinkat(slot.folder, slot.name, 0);
        if (gProgressLineOpen.load())
            WriteAll("\n");
        for (const StopSignal& s : kStopLines)
            if (s.number == signal && s.line)
                WriteAll(s.line);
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

void OnStopSignal(int signal, siginfo_t* info, void*)
{
    // Not raised by a write of this thread (the system sends those as from
    // the process itself), but sent to the process or to this one thread
    // (kill, tgkill, pthread_kill): the signal thread takes it, as it takes
    // the others from outside, so that it waits for the holds.
    const bool ownWrite = info && info->si_code == SI_USER && info->si_pid == getpid();
    if (gSignalThreadRuns.load() && !ownWrite && !pthread_equal(pthread_self(), gSignalThread)) {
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

// A signal sent to one thread (tgkill, pthread_kill) that holds it stays
// pending on that thread: sigwait sees only the process's and its own
// thread's. The host's threads hold INT, TERM, HUP and QUIT for good, a
// thread in StopsHeld holds them all for a while, and a library may hold
// any (with the editor window open, PIPE is held in the host's threads).
// The kernel shows each thread's pending and held signals in /proc: one
// pending and held there, and not counted yet, is taken from here. The
// thread keeps it pending, so it is counted once (a second one of the same
// kind sent to the same thread meanwhile is one with it).
class AimedAtOneThread {
public:
    // A stop signal pending and held on another thread and not counted
    // yet, else 0.
    int Next()
    {
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks)
            return 0;
        const pid_t self = gettid();
        int found = 0;
        while (const dirent* e = readdir(tasks)) {
            const pid_t tid = pid_t(std::atoi(e->d_name));
            if (tid <= 0 || tid == self)
                continue;
            const uint64_t waiting = PendingAndHeld(tid);
            for (int s = 1; s < 64 && !found; ++s)
                if ((waiting >> (s - 1) & 1) && sigismember(&gTaken, s) == 1 && counted_.insert({tid, s}).second)
                    found = s;
            if (found)
                break;
        }
        closedir(tasks);
        return found;
    }

private:
    // The signals pending on the thread that it holds: a pending one it
    // does not hold is on its way to the handler.
    static uint64_t PendingAndHeld(pid_t tid)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/status", int(tid));
        FILE* status = std::fopen(path, "re");
        if (!status)
            return 0;
        uint64_t pending = 0, held = 0;
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            std::sscanf(line, "SigPnd: %" SCNx64, &pending);
            std::sscanf(line, "SigBlk: %" SCNx64, &held);
        }
        std::fclose(status);
        return pending & held;
    }

    std::set<std::pair<pid_t, int>> counted_;
};

void* TakeSignals(void*)
{
    pthread_sigmask(SIG_BLOCK, &gTaken, nullptr);
    // Named for whoever lists the threads (top -H, a test aiming at one).
    pthread_setname_np(pthread_self(), "lumra-signals");
    AimedAtOneThread aimed;
    // How long a signal sent to one thread may wait to be seen.
    constexpr timespec kLookAgain = {0, 50'000'000};
    for (;;) {
        int signal = sigtimedwait(&gTaken, nullptr, &kLookAgain);
        if (signal <= 0)
            signal = aimed.Next();
        if (signal <= 0)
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
