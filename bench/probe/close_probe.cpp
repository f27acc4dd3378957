// Counts how the host's close of a unit meets its render calls, as hosts
// make it (a tool run by hand, not a test: it loops many rounds and forks).
//
//   probe_close early <above|core> [rounds]
//     Another component holds a reference to the unit (as the editor's view
//     does) while the host closes it in the middle of a render call: 4,096
//     frames of 64 held notes. "above": the closing thread runs at
//     SCHED_FIFO 80 on the renderer's core (the renderer at SCHED_FIFO 50);
//     "core": both ordinary threads, on two cores. Prints how many closes
//     began with a render call inside the unit, and how many of those
//     returned while it was still inside.
//   probe_close double [rounds]
//     Each round in a child process: two threads close one unit at once.
//     Prints the rounds whose child died (and by which signal), and those
//     whose two statuses were not one success and one refusal.
//   probe_close proc [seconds]
//     In a child process: the host's parameter-change procedure closes the
//     unit when it is called on the rendering thread inside a render call.
//     Prints the close's status, or that the rendering thread never came
//     back within the given time (and the count of calls it hangs on).
//   probe_close lock <render|set> <lockstep|free> [rounds]
//     Each round in a child process: the host's procedure takes the host's
//     lock, under which the host closes the unit (as hosts record automation
//     and remove a track). "render": the procedure is reached as a render
//     call ends (the renderer made another thread's queued set); "set": from
//     the rendering thread's own parameter set between blocks. "lockstep":
//     the close comes while the procedure waits for the lock; "free": the
//     threads render and set in a loop and the host closes after a random
//     time. Each thread looks at the host's flag before each call, and the
//     host waits for calls that looked before it was set to be inside (in
//     the procedure) or back, so that no call begins after the close
//     returned. Prints the rounds whose child died (and by which signal),
//     those that hung (no exit within 5 s), and those that came through with
//     every close returning 0.
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "aubase/AudioUnitAPI.h"
#include "audiounit/EffectBaseAU.h"
#include "model/ParameterTable.h"
#include "support/HeldBetweenBlocks.h"
#include "support/RealTime.h"
#include "support/UnitRender.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace {

using test_support::BlockInFlight;
using test_support::NowNs;
using test_support::PinTo;
using test_support::SetFifo;
using test_support::SleepForNs;
using unit_test::RenderBlock;

constexpr UInt32 kBlock = 4096;

AudioUnit OpenUnit(UInt32 maxFrames = kBlock)
{
    AudioUnit unit = nullptr;
    if (OpenComponentInstance(EffectBaseAUEntry, &unit) != noErr)
        return nullptr;
    const AudioStreamBasicDescription f = MakeFloatFormat(44100.0, 2);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFrames,
                         sizeof maxFrames);
    AudioUnitInitialize(unit);
    return unit;
}

UInt32 InFlight(AudioUnit unit)
{
    return unit->calls.load() & kCallsWorking;
}

int Early(bool above, int rounds)
{
    const int cpu = std::max(0, sched_getcpu());
    int inFlightAtClose = 0, early = 0, failed = 0;
    for (int round = 0; round < rounds; ++round) {
        AudioUnit unit = OpenUnit();
        if (!unit || RetainComponentInstance(unit) != noErr) {
            std::fprintf(stderr, "cannot open the unit\n");
            return 1;
        }
        for (UInt32 note = 0; note < 64; ++note)
            MusicDeviceMIDIEvent(unit, 0x90, 28 + note, 100, 0);
        BlockInFlight block;
        std::atomic<int> rendered{0};
        std::atomic<bool> quit{false};
        std::thread renderer([&] {
            if (above)
                SetFifo(50);
            PinTo(cpu);
            std::vector<float> l(kBlock), r(kBlock);
            double sampleTime = 0;
            for (uint32_t n = 0; !quit.load(); ++n) {
                block.Begin(n);
                if (RenderBlock(unit, l.data(), r.data(), kBlock, sampleTime) == noErr)
                    rendered.fetch_add(1);
                block.End(n);
                SleepForNs(1'000'000);
            }
        });
        while (rendered.load() < 2)
            SleepForNs(200'000);
        std::atomic<bool> began{false}, back{false};
        std::thread closer([&] {
            if (above) {
                SetFifo(80);
                PinTo(cpu);
            } else {
                PinTo((cpu + 1) % int(std::thread::hardware_concurrency()));
            }
            block.AwaitInside([&] { return (round * 37'000) % 300'000; });
            quit = true;
            began = InFlight(unit) != 0;
            if (CloseComponent(unit) != noErr)
                ++failed;
            back = InFlight(unit) != 0;
        });
        closer.join();
        renderer.join();
        if (began.load()) {
            ++inFlightAtClose;
            early += back.load() ? 1 : 0;
        }
        ReleaseComponentInstance(unit);
    }
    std::printf("early %s: %d rounds, %d closes began with a render call in flight, %d of them returned before it "
                "(%d closes failed)\n",
                above ? "above" : "core", rounds, inFlightAtClose, early, failed);
    return 0;
}

int Double(int rounds)
{
    int died = 0, wrong = 0;
    int signals[65] = {};
    for (int round = 0; round < rounds; ++round) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            AudioUnit unit = OpenUnit(1024);
            if (!unit)
                _exit(4);
            std::barrier together(2);
            std::atomic<OSStatus> first{1}, second{1};
            std::thread a([&] {
                together.arrive_and_wait();
                first = CloseComponent(unit);
            });
            std::thread b([&] {
                together.arrive_and_wait();
                second = CloseComponent(unit);
            });
            a.join();
            b.join();
            const bool oneEach = (first == noErr && second == paramErr) || (first == paramErr && second == noErr);
            _exit(oneEach ? 0 : 3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) {
            ++died;
            ++signals[std::min(64, WTERMSIG(status))];
        } else if (WEXITSTATUS(status) != 0) {
            ++wrong;
        }
    }
    std::printf("double: %d rounds, %d children died", rounds, died);
    for (int s = 1; s <= 64; ++s)
        if (signals[s])
            std::printf(" (%d by %s)", signals[s], strsignal(s));
    std::printf(", %d gave other statuses than one success and one refusal\n", wrong);
    return 0;
}

struct ProcHost {
    AudioUnit unit = nullptr;
    std::thread::id renderer;
    std::atomic<bool> closing{false};
    std::atomic<OSStatus> status{1};
};

void ClosingProc(void* refCon, void*, const AudioUnitParameter*)
{
    auto* host = static_cast<ProcHost*>(refCon);
    if (std::this_thread::get_id() != host->renderer || host->closing.exchange(true))
        return;
    host->status = CloseComponent(host->unit);
}

int Proc(double seconds)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        ProcHost host;
        host.unit = OpenUnit(256);
        std::atomic<bool> done{false}, setterRendered{false};
        std::thread renderer([&] {
            std::vector<float> l(256), r(256);
            double sampleTime = 0;
            while (!setterRendered.load())
                SleepForNs(100'000);
            while (!done.load()) {
                RenderBlock(host.unit, l.data(), r.data(), 256, sampleTime);
                if (host.status.load() != 1)
                    done = true;
            }
        });
        host.renderer = renderer.get_id();
        AudioUnitSetParameterChangeProc(host.unit, ClosingProc, &host);
        // A thread that rendered once sets a parameter while blocks are in
        // flight: its changes wait for the renderer, which tells them as its
        // render call ends.
        std::thread setter([&] {
            std::vector<float> l(256), r(256);
            double sampleTime = 1e9;
            RenderBlock(host.unit, l.data(), r.data(), 256, sampleTime);
            setterRendered = true;
            for (unsigned i = 0; !done.load(); ++i)
                AudioUnitSetParameter(host.unit, kParamDelaySync, kAudioUnitScope_Global, 0, float(i % 2), 0);
        });
        // Reports the count of calls while the rendering thread is away.
        std::thread reporter([&] {
            SleepForNs(int64_t(seconds * 0.8e9));
            if (!done.load()) {
                char line[128];
                const int n = std::snprintf(line, sizeof line, "calls 0x%08x\n",
                                            unsigned(host.unit->calls.load()));
                (void)!write(pipeFds[1], line, size_t(n));
            }
        });
        renderer.join();
        setter.join();
        char line[128];
        const int n = std::snprintf(line, sizeof line, "status %d\n", int(host.status.load()));
        (void)!write(pipeFds[1], line, size_t(n));
        reporter.detach();
        _exit(0);
    }
    close(pipeFds[1]);
    const int64_t until = NowNs() + int64_t(seconds * 1e9);
    int status = 0;
    bool ended = false;
    while (NowNs() < until)
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        } else {
            SleepForNs(10'000'000);
        }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    char out[512] = {};
    const ssize_t got = read(pipeFds[0], out, sizeof out - 1);
    close(pipeFds[0]);
    std::string said = got > 0 ? std::string(out, size_t(got)) : std::string();
    for (char& c : said)
        if (c == '\n')
            c = ';';
    std::printf("proc: %s %.1f s (%s)\n", ended ? "the rendering thread came back within" : "HANG: no return after",
                seconds, said.c_str());
    return 0;
}

// The host of the lock rounds: its procedure takes its lock, then reads the
// value it is told of (a callback that calls back).
struct LockHost {
    AudioUnit unit = nullptr;
    std::mutex lock;
    // Once armed, set as the procedure is called on the rendering thread,
    // before it takes the lock.
    std::thread::id renderer;
    std::atomic<bool> armed{false}, waiting{false};
    // Free timing: the host's flag, and each thread's window from its look
    // at the flag until its call is surely inside or back.
    std::atomic<bool> removed{false};
    static inline thread_local std::atomic<bool>* tWindow = nullptr;
    bool Enter(std::atomic<bool>& window)
    {
        window = true;
        if (!removed.load()) {
            tWindow = &window;
            return true;
        }
        window = false;
        return false;
    }
    static void Leave(std::atomic<bool>& window)
    {
        window = false;
        tWindow = nullptr;
    }
};

void LockingProc(void* refCon, void*, const AudioUnitParameter* parameter)
{
    auto* host = static_cast<LockHost*>(refCon);
    if (LockHost::tWindow)
        *LockHost::tWindow = false;
    if (host->armed.load() && std::this_thread::get_id() == host->renderer)
        host->waiting = true;
    const std::lock_guard held(host->lock);
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameter(host->unit, parameter->mParameterID, kAudioUnitScope_Global, 0, &value);
}

// One round, in the child: 0 when every close returned 0.
int LockRound(bool render, bool lockstep, unsigned seed)
{
    LockHost host;
    host.unit = OpenUnit(256);
    if (!host.unit)
        return 4;
    LumraSorak* engine = nullptr;
    UInt32 size = sizeof engine;
    AudioUnitGetProperty(host.unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &engine, &size);
    AudioUnitSetParameterChangeProc(host.unit, LockingProc, &host);
    std::atomic<OSStatus> closed{1};
    if (lockstep) {
        // Both threads render once: each is a thread that renders.
        std::vector<float> l(256), r(256), sl(256), sr(256);
        double setterTime = 1e9, rendererTime = 0;
        std::atomic<int> step{0};
        const auto awaitStep = [&step](int n) {
            while (step.load() < n)
                SleepForNs(100'000);
        };
        std::thread setter([&] {
            RenderBlock(host.unit, sl.data(), sr.data(), 256, setterTime);
            step = 1;
            if (!render)
                return;
            awaitStep(3);
            AudioUnitSetParameter(host.unit, kParamDelaySync, kAudioUnitScope_Global, 0, 1.0f, 0);
            step = 4;
        });
        awaitStep(1);
        std::thread renderer([&] {
            RenderBlock(host.unit, l.data(), r.data(), 256, rendererTime);
            step = 2;
            awaitStep(5);
            if (render)
                RenderBlock(host.unit, l.data(), r.data(), 256, rendererTime);
            else
                AudioUnitSetParameter(host.unit, kParamDelaySync, kAudioUnitScope_Global, 0, 1.0f, 0);
        });
        host.renderer = renderer.get_id();
        awaitStep(2);
        if (render) {
            // The other thread's set waits in the queue for the renderer.
            test_support::HeldBetweenBlocks hold(*engine);
            step = 3;
            awaitStep(4);
        }
        setter.join();
        {
            const std::lock_guard held(host.lock);
            host.armed = true;
            step = 5;
            while (!host.waiting.load())
                SleepForNs(100'000);
            closed = CloseComponent(host.unit);
        }
        renderer.join();
        return closed.load() == noErr ? 0 : 3;
    }
    std::atomic<bool> rendererWindow{false}, setterWindow{false};
    std::thread renderer([&] {
        std::vector<float> l(256), r(256);
        double sampleTime = 0;
        for (unsigned i = 0; host.Enter(rendererWindow); ++i) {
            RenderBlock(host.unit, l.data(), r.data(), 256, sampleTime);
            LockHost::Leave(rendererWindow);
            if (render || !host.Enter(rendererWindow))
                continue;
            AudioUnitSetParameter(host.unit, kParamDelaySync, kAudioUnitScope_Global, 0, float(i % 2), 0);
            LockHost::Leave(rendererWindow);
        }
    });
    host.renderer = renderer.get_id();
    std::thread setter;
    std::atomic<bool> setterRendered{!render};
    if (render)
        setter = std::thread([&] {
            std::vector<float> l(256), r(256);
            double sampleTime = 1e9;
            RenderBlock(host.unit, l.data(), r.data(), 256, sampleTime);
            setterRendered = true;
            for (unsigned i = 0; host.Enter(setterWindow); ++i) {
                AudioUnitSetParameter(host.unit, kParamDelaySync, kAudioUnitScope_Global, 0, float(i % 2), 0);
                LockHost::Leave(setterWindow);
            }
        });
    // The setter's one block comes before the close's timer starts.
    while (!setterRendered.load())
        SleepForNs(100'000);
    std::mt19937 random(seed);
    SleepForNs(int64_t(2'000'000 + random() % 20'000'000));
    {
        const std::lock_guard held(host.lock);
        host.removed = true;
        while (rendererWindow.load() || setterWindow.load())
            SleepForNs(20'000);
        closed = CloseComponent(host.unit);
    }
    renderer.join();
    if (setter.joinable())
        setter.join();
    return closed.load() == noErr ? 0 : 3;
}

int Lock(bool render, bool lockstep, int rounds)
{
    int died = 0, hung = 0, through = 0, wrong = 0;
    int signals[65] = {};
    for (int round = 0; round < rounds; ++round) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0)
            _exit(LockRound(render, lockstep, unsigned(round) * 7919u + 1u));
        const int64_t until = NowNs() + 5'000'000'000;
        int status = 0;
        bool ended = false;
        while (NowNs() < until)
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            } else {
                SleepForNs(5'000'000);
            }
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ++hung;
        } else if (WIFSIGNALED(status)) {
            ++died;
            ++signals[std::min(64, WTERMSIG(status))];
        } else if (WEXITSTATUS(status) != 0) {
            ++wrong;
        } else {
            ++through;
        }
    }
    std::printf("lock %s %s: %d rounds, %d children died", render ? "render" : "set", lockstep ? "lockstep" : "free",
                rounds, died);
    for (int s = 1; s <= 64; ++s)
        if (signals[s])
            std::printf(" (%d by %s)", signals[s], strsignal(s));
    std::printf(", %d hung, %d came through, %d closes failed\n", hung, through, wrong);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "early" && argc > 2)
        return Early(std::strcmp(argv[2], "above") == 0, argc > 3 ? std::atoi(argv[3]) : 200);
    if (what == "double")
        return Double(argc > 2 ? std::atoi(argv[2]) : 100);
    if (what == "proc")
        return Proc(argc > 2 ? std::atof(argv[2]) : 5.0);
    if (what == "lock" && argc > 3)
        return Lock(std::strcmp(argv[2], "render") == 0, std::strcmp(argv[3], "lockstep") == 0,
                    argc > 4 ? std::atoi(argv[4]) : 20);
    std::fprintf(stderr, "usage: probe_close early <above|core> [rounds] | double [rounds] | proc [seconds] | "
                         "lock <render|set> <lockstep|free> [rounds]\n");
    return 2;
}
