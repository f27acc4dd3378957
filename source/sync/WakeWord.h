#pragma once
// Waiting for another thread asleep: a thread that must wait until another
// changes a 32-bit word sleeps in the kernel (a futex) until that thread
// wakes it, whatever the two threads' priorities and cores. A waiter that
// spun or yielded instead would never let a preempted thread of lower
// priority on its core finish what it waits for.
//
// The waking side may be the audio thread, so waking costs a system call
// only when a thread has said it sleeps: a waiter counts itself among the
// word's sleepers before it looks at the word a last time and sleeps, and a
// waker looks at that count after its store. Both are sequentially
// consistent, so either the waker sees the sleeper, or the sleeper sees the
// store and does not sleep: no wake is lost.
//
// Waits may return early (a signal, a wake meant for another value): every
// wait here is a loop that looks at the word again.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>

namespace wake {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel sleeps on the word itself");

// Sleeps while `word` holds `value`: returns at once when it does not (the
// kernel looks at it with the sleeper queued), else once woken.
inline void Sleep(const std::atomic<uint32_t>& word, uint32_t value)
{
    syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

// Wakes every thread asleep on `word`. The kernel reads nothing at the
// address: the word's owner may already be gone.
inline void WakeAll(const std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// The threads that said they sleep on one or more words.
class Sleepers {
public:
    // Sleeps until `word` no longer holds `value` (or returns early).
    void Await(const std::atomic<uint32_t>& word, uint32_t value)
    {
        count_.fetch_add(1);
        if (word.load() == value)
            Sleep(word, value);
        count_.fetch_sub(1);
    }
    // After a (sequentially consistent) change of `word` that may end a
    // wait: wakes its sleepers, with no system call when none has said so.
    void Wake(const std::atomic<uint32_t>& word) const
    {
        if (count_.load() != 0)
            WakeAll(word);
    }

private:
    std::atomic<uint32_t> count_{0};
};

// A word with its own sleepers: a flag or count that a thread waits on.
class Word {
public:
    explicit Word(uint32_t value = 0) : word_(value) {}
    Word(const Word&) = delete;
    Word& operator=(const Word&) = delete;

    uint32_t Load() const { return word_.load(); }
    // Changes that may end a wait wake its sleepers; ones that begin one
    // need not (Raise, Add).
    void Raise(uint32_t value) { word_.store(value); }
    uint32_t Add(uint32_t n) { return word_.fetch_add(n); }
    void Store(uint32_t value)
    {
        word_.store(value);
        sleepers_.Wake(word_);
    }
    uint32_t Subtract(uint32_t n)
    {
        const uint32_t before = word_.fetch_sub(n);
        sleepers_.Wake(word_);
        return before;
    }
    // Sleeps until the word is `value`.
    void AwaitValue(uint32_t value)
    {
        for (uint32_t seen; (seen = word_.load()) != value;)
            sleepers_.Await(word_, seen);
    }

private:
    std::atomic<uint32_t> word_;
    Sleepers sleepers_;
};

}  // namespace wake
