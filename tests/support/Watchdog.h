#pragma once
// For tests whose threads could deadlock: a watchdog ends the whole test
// program with a message naming the case when the test has not finished in
// time, so a deadlock fails the run instead of hanging it. ctest runs each
// test in a process of its own, so only that test is lost.
//
// The limits are deadlines for a hang, never a measure of speed: a test that
// is not deadlocked finishes far inside them, under the sanitizers too.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace test_support {

namespace detail {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kSlowdown = 5;
#else
inline constexpr int kSlowdown = 1;
#endif
#else
inline constexpr int kSlowdown = 1;
#endif
}  // namespace detail

// A deadline scaled for the sanitizers, which run the product several times slower.
inline std::chrono::seconds Deadline(int seconds)
{
    return std::chrono::seconds(seconds * detail::kSlowdown);
}

class Watchdog {
public:
    // `what` names the case in the message; the limit is scaled by Deadline.
    explicit Watchdog(std::string what, int limitSeconds = 20) : what_(std::move(what))
    {
        const std::chrono::seconds limit = Deadline(limitSeconds);
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
                std::fprintf(stderr,
                             "\nWATCHDOG: %s has not finished after %lld s: deadlocked; ending the test program\n",
                             what_.c_str(), static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Waits, yielding, until `done` holds or `giveUp` (scaled) has passed;
// returns whether it holds. For "does this call come back while another
// thread still holds something": a call that never waits is back at once,
// one that waits is only back once the holder lets go, which the caller
// does after this returns.
template <class Done>
bool AwaitOrGiveUp(Done done, int giveUpSeconds = 5)
{
    const auto until = std::chrono::steady_clock::now() + Deadline(giveUpSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return done();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace test_support
