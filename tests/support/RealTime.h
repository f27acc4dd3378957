#pragma once
// Real-time scheduling for the tests that run a renderer as audio servers
// do (SCHED_FIFO) against host threads on the same core.
#include <pthread.h>
#include <sched.h>
#include <time.h>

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

}  // namespace test_support
