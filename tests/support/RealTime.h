#pragma once
// Real-time scheduling for the tests that run a renderer as audio servers
// do (SCHED_FIFO) against host threads on the same core.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace test_support {

inline bool SetFifo(int priority)
{
    sched_param p{};
    p.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

inline void PinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Whether this process may run threads at SCHED_FIFO (tests skip where not).
inline bool FifoAllowed()
{
    bool allowed = false;
    std::thread([&] { allowed = SetFifo(1); }).join();
    return allowed;
}

inline int64_t NowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Sleeps (never spins: a real-time thread that spun would keep lower ones
// on its core from running) until the monotonic clock reads `ns`.
inline void SleepUntilNs(int64_t ns)
{
    const timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

inline void SleepForNs(int64_t ns)
{
    SleepUntilNs(NowNs() + ns);
}

// A renderer's block as another thread sees it, for threads that act in the
// middle of one: the renderer calls Begin just before its render call and
// End once back.
class BlockInFlight {
public:
    void Begin(uint32_t n)
    {
        start_ = NowNs();
        state_ = 2 * n + 1;
    }
    void End(uint32_t n)
    {
        state_ = 2 * n + 2;
        ns_ = NowNs() - start_.load();
    }
    // Sleeps until a moment into a block in flight: a quarter of a block's
    // time, at most 0.4 ms, after it began; between tries a pause of 0.1 ms
    // and what `jitterNs()` adds. A thread that then outranks the renderer
    // on its core stands it still in that block.
    template <class Jitter>
    void AwaitInside(Jitter jitterNs) const
    {
        for (;;) {
            const uint32_t seen = state_.load();
            if (seen % 2 == 1) {
                SleepUntilNs(start_.load() + std::min<int64_t>(400'000, ns_.load() / 4));
                if (state_.load() == seen)
                    return;
            }
            SleepForNs(100'000 + int64_t(jitterNs()));
        }
    }

private:
    // 2n+1 while inside the render call of the n-th block, 2n+2 once back.
    std::atomic<uint32_t> state_{0};
    std::atomic<int64_t> start_{0};
    std::atomic<int64_t> ns_{0};
};

}  // namespace test_support
