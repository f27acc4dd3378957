#pragma once
// Plain words that one thread writes while another reads them.
#include <atomic>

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

// Words of a program that a parameter set on the audio thread writes at once
// while the editor may be reading them (the selected instrument, the values
// and derived words the panel draws and the info line shows). Each is a word
// of its own that needs no order with any other: relaxed atomic access, which
// compiles to the plain load or store, keeps the record a plain persisted
// struct.
template <class T>
T LoadShared(const T& word)
{
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}

template <class T>
void StoreShared(T& word, T value)
{
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}
