// Measures how the unit's render calls and parameter-change notices behave
// while host threads call it, driven as real hosts drive a plug-in (a tool,
// not a test: its figures depend on the machine). Pin it with taskset.
//
//   probe_realtime_render render <op> <holder> [seconds]
//     A renderer at SCHED_FIFO 70 renders 256 frames every 5.8 ms, paced by
//     the clock like an audio server's period; a host thread at <holder>
//     priority ("other": SCHED_OTHER, "fifo": SCHED_FIFO 10, "none": no host
//     thread) does <op> in a tight loop: save, select, restore, params,
//     reinit (uninitialise + initialise), or all of them in turn. Prints the
//     render calls' median, p99.9 and longest, missed periods, and the
//     renderer's CPU time over the wall time; "HANG" when no block came
//     for 10 s.
//   probe_realtime_render notices-two-setters [seconds]
//     Two host threads set delay sync and delay free, the procedure takes
//     1 ms: the longest set call, and the notices told on the other thread.
//   probe_realtime_render notices-selection <nolock|lock> [seconds]
//     A host thread selects programs (holding its own lock around each, and
//     the procedure taking it, with "lock") while a renderer renders: the
//     procedure calls on the rendering thread, and its longest render call.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aubase/AudioUnitAPI.h"
#include "audiounit/EffectBaseAU.h"
#include "model/ParameterTable.h"
#include "support/UnitRender.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace {

constexpr UInt32 kFrames = 256;
constexpr auto kPeriod = std::chrono::microseconds(5800);

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool SetFifo(int priority)
{
    sched_param p{};
    p.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

AudioUnit OpenUnit()
{
    AudioUnit unit = nullptr;
    if (OpenComponentInstance(EffectBaseAUEntry, &unit) != noErr)
        return nullptr;
    const AudioStreamBasicDescription f = MakeFloatFormat(44100.0, 2);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    AudioUnitInitialize(unit);
    return unit;
}

struct Renderer {
    AudioUnit unit;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    double sampleTime = 0;
    void Block() { unit_test::RenderBlock(unit, left.data(), right.data(), kFrames, sampleTime); }
};

void SelectProgram(AudioUnit unit, SInt32 program)
{
    AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program, sizeof program);
}

CFPropertyListRef SaveState(AudioUnit unit)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size);
    return state;
}

// One operation of the host thread's tight loop.
void HostOp(AudioUnit unit, const std::string& op, unsigned i, CFPropertyListRef saved)
{
    if (op == "save") {
        if (CFPropertyListRef s = SaveState(unit))
            CFRelease(s);
    } else if (op == "select") {
        SelectProgram(unit, SInt32(i % 256));
    } else if (op == "restore") {
        AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, sizeof saved);
    } else if (op == "params") {
        AudioUnitSetParameter(unit, kParamFilterFreq, kAudioUnitScope_Global, 0, float(i % 97) / 96.0f, 0);
        AudioUnitSetParameter(unit, kParamDelaySync, kAudioUnitScope_Global, 0, float(i % 2), 0);
        AudioUnitSetParameter(unit, kParamChorusDepth, kAudioUnitScope_Global, 0, float(i % 13) / 12.0f, 0);
        float v = 0;
        AudioUnitGetParameter(unit, kParamChorusDepth, kAudioUnitScope_Global, 0, &v);
    } else if (op == "reinit") {
        AudioUnitUninitialize(unit);
        AudioUnitInitialize(unit);
    } else if (op == "all") {
        static const char* const kOps[] = {"save", "select", "restore", "params", "reinit"};
        HostOp(unit, kOps[i % 5], i / 5, saved);
    }
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Wakes every second at the highest priority, so that it runs whatever the
// others do; gives up the process when no block came for 10 s.
void WatchProgress(std::atomic<unsigned>& blocks, std::atomic<bool>& done)
{
    SetFifo(90);
    unsigned last = blocks.load();
    double since = Now();
    while (!done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (blocks.load() != last) {
            last = blocks.load();
            since = Now();
        } else if (Now() - since > 10.0) {
            std::printf("HANG: no block for 10 s after %u blocks\n", last);
            std::fflush(stdout);
            _exit(2);
        }
    }
}

int RenderCase(const std::string& op, const std::string& holder, double seconds)
{
    AudioUnit unit = OpenUnit();
    if (!unit)
        return 1;
    CFPropertyListRef saved = SaveState(unit);
    std::atomic<bool> done{false}, fifoRefused{false};
    std::atomic<unsigned> blocks{0};
    std::atomic<unsigned long> ops{0};
    std::vector<double> calls;
    calls.reserve(size_t(seconds / 0.0058) + 1000);
    unsigned missed = 0;
    double cpu = 0, wall = 0;
    std::thread watch(WatchProgress, std::ref(blocks), std::ref(done));
    std::thread render([&] {
        if (!SetFifo(70))
            fifoRefused = true;
        Renderer r{unit};
        const double start = Now(), cpu0 = ThreadCpu();
        auto next = std::chrono::steady_clock::now();
        while (Now() - start < seconds) {
            const double t0 = Now();
            r.Block();
            calls.push_back(Now() - t0);
            blocks.fetch_add(1);
            next += kPeriod;
            const auto now = std::chrono::steady_clock::now();
            if (now > next) {
                // Late: the periods this call ran over are lost, as a server's.
                while (next < now) {
                    next += kPeriod;
                    ++missed;
                }
            }
            std::this_thread::sleep_until(next);
        }
        cpu = ThreadCpu() - cpu0;
        wall = Now() - start;
        done = true;
    });
    std::thread host;
    if (holder != "none")
        host = std::thread([&] {
            if (holder == "fifo" && !SetFifo(10))
                fifoRefused = true;
            for (unsigned i = 0; !done.load(); ++i) {
                HostOp(unit, op, i, saved);
                ops.fetch_add(1);
            }
        });
    render.join();
    if (host.joinable())
        host.join();
    watch.join();
    if (fifoRefused)
        std::printf("note: SCHED_FIFO refused, ran at SCHED_OTHER\n");
    std::printf("%-7s holder=%-5s blocks=%zu ops=%lu median=%.3f ms p99.9=%.3f "
                "ms max=%.3f ms missed=%u cpu/wall=%.2f\n",
                op.c_str(), holder.c_str(), calls.size(), ops.load(), Percentile(calls, 0.5) * 1e3,
                Percentile(calls, 0.999) * 1e3, Percentile(calls, 1.0) * 1e3, missed, cpu / wall);
    if (saved)
        CFRelease(saved);
    CloseComponent(unit);
    return 0;
}

// The procedure's view of which thread it comes on.
struct NoticeHost {
    std::recursive_mutex lock;
    bool takeLock = false;
    bool sleep1ms = false;
    std::atomic<std::thread::id> renderer{};
    std::atomic<std::thread::id> h1{}, h2{};
    std::atomic<unsigned long> onRenderer{0}, total{0}, h1OfH2{0}, h2OfH1{0}, freeNotices{0}, syncNotices{0};
};

void NoticeProc(void* refCon, void*, const AudioUnitParameter* parameter)
{
    auto* host = static_cast<NoticeHost*>(refCon);
    const std::thread::id self = std::this_thread::get_id();
    host->total.fetch_add(1);
    if (self == host->renderer.load())
        host->onRenderer.fetch_add(1);
    // H1 sets delay sync (raising "delay free"), H2 delay free (raising
    // "delay sync").
    if (parameter->mParameterID == kParamDelayFree) {
        host->freeNotices.fetch_add(1);
        if (self == host->h2.load())
            host->h2OfH1.fetch_add(1);
    } else if (parameter->mParameterID == kParamDelaySync) {
        host->syncNotices.fetch_add(1);
        if (self == host->h1.load())
            host->h1OfH2.fetch_add(1);
    }
    if (host->takeLock)
        const std::lock_guard held(host->lock);
    if (host->sleep1ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int TwoSetters(double seconds)
{
    AudioUnit unit = OpenUnit();
    if (!unit)
        return 1;
    NoticeHost host;
    host.sleep1ms = true;
    AudioUnitSetParameterChangeProc(unit, NoticeProc, &host);
    std::atomic<bool> done{false};
    double longest[2] = {0, 0};
    unsigned long sets[2] = {0, 0};
    const auto setter = [&](int k) {
        (k == 0 ? host.h1 : host.h2) = std::this_thread::get_id();
        const AudioUnitParameterID id = k == 0 ? kParamDelaySync : kParamDelayFree;
        for (unsigned i = 0; !done.load(); ++i) {
            const double t0 = Now();
            AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, float(i % 2), 0);
            longest[k] = std::max(longest[k], Now() - t0);
            ++sets[k];
        }
    };
    std::thread a(setter, 0), b(setter, 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    done = true;
    a.join();
    b.join();
    AudioUnitSetParameterChangeProc(unit, nullptr, nullptr);
    std::printf("two setters: H1 sets=%lu longest=%.1f ms, H2 sets=%lu longest=%.1f ms; "
                "H2's notices on H1=%lu, H1's on H2=%lu; notices free=%lu (of H1's sets) "
                "sync=%lu (of H2's)\n",
                sets[0], longest[0] * 1e3, sets[1], longest[1] * 1e3, host.h1OfH2.load(), host.h2OfH1.load(),
                host.freeNotices.load(), host.syncNotices.load());
    CloseComponent(unit);
    return 0;
}

int SelectionWhileRendering(bool takeLock, double seconds)
{
    AudioUnit unit = OpenUnit();
    if (!unit)
        return 1;
    NoticeHost host;
    host.takeLock = takeLock;
    AudioUnitSetParameterChangeProc(unit, NoticeProc, &host);
    std::atomic<bool> done{false};
    std::vector<double> calls;
    calls.reserve(1 << 22);
    std::thread render([&] {
        host.renderer = std::this_thread::get_id();
        Renderer r{unit};
        while (!done.load()) {
            const double t0 = Now();
            r.Block();
            if (calls.size() < calls.capacity())
                calls.push_back(Now() - t0);
        }
    });
    unsigned long selections = 0;
    std::thread selector([&] {
        for (unsigned i = 0; !done.load(); ++i) {
            const std::lock_guard held(host.lock);
            SelectProgram(unit, SInt32(i % 256));
            ++selections;
        }
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    done = true;
    selector.join();
    render.join();
    AudioUnitSetParameterChangeProc(unit, nullptr, nullptr);
    std::printf("selection (%s): selections=%lu notices=%lu on the renderer=%lu; "
                "render calls=%zu median=%.4f ms "
                "max=%.3f ms\n",
                takeLock ? "lock in the procedure" : "no lock", selections, host.total.load(), host.onRenderer.load(),
                calls.size(), Percentile(calls, 0.5) * 1e3, Percentile(calls, 1.0) * 1e3);
    CloseComponent(unit);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const auto seconds = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
    if (what == "render" && argc > 3)
        return RenderCase(argv[2], argv[3], seconds(4, 3.0));
    if (what == "notices-two-setters")
        return TwoSetters(seconds(2, 3.0));
    if (what == "notices-selection" && argc > 2)
        return SelectionWhileRendering(std::strcmp(argv[2], "lock") == 0, seconds(3, 3.0));
    std::fprintf(stderr,
                 "usage: %s render <save|select|restore|params|reinit|all> "
                 "<none|other|fifo> [seconds]\n"
                 "       %s notices-two-setters [seconds]\n"
                 "       %s notices-selection <nolock|lock> [seconds]\n",
                 argv[0], argv[0], argv[0]);
    return 1;
}
