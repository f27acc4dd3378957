#pragma once
#include <atomic>
#include <cstdint>

// A process-wide word that engines on different threads share: one engine's
// program selection may set it while another engine renders. Each read and
// each write is atomic on its own and orders nothing else (relaxed); it reads
// and assigns as the plain word it stands for.
template <class T>
class SharedWord {
public:
    constexpr SharedWord(T value) noexcept : word(value) {}
    SharedWord(const SharedWord&) = delete;
    SharedWord& operator=(const SharedWord&) = delete;
    operator T() const noexcept { return word.load(std::memory_order_relaxed); }
    SharedWord& operator=(T value) noexcept
    {
        word.store(value, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<T> word;
    static_assert(std::atomic<T>::is_always_lock_free);
};

// Process-wide sample rate and tempo. Every engine instance in the process
// shares them; the engine's SetProgramData is the only writer after load.
extern SharedWord<float> fGlobalSampleRate;
extern SharedWord<int32_t> iGlobalSampleRate;
extern SharedWord<float> fGlobalSampleRateOver;
extern SharedWord<float> fGlobalTempo;

// Sets the three rate variables together (each on its own: a reader on
// another thread may see some of them set and not yet the others).
void SetGlobalSampleRate(float rate);

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
