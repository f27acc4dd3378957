#pragma once
// Words of a program that a parameter set on the audio thread writes at once
// while the editor may be reading them (the selected instrument, the values
// and derived words the panel draws and the info line shows). Each is a word
// of its own that needs no order with any other: relaxed atomic access, which
// compiles to the plain load or store, keeps the record a plain persisted
// struct.
#include <atomic>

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
