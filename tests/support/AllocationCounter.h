#pragma once
// Counts the heap allocations a thread makes while counting is on, so a test
// can prove that the audio thread's calls never allocate. Include it in
// exactly one source file of a test program: it replaces operator new.
#include <cstdlib>
#include <new>

// The replacements pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace allocation_counter {
inline thread_local bool tCounting = false;
inline thread_local int tAllocations = 0;

inline void* Allocate(std::size_t n) noexcept
{
    if (tCounting)
        ++tAllocations;
    return std::malloc(n ? n : 1);
}

// Counts the allocations of the calling thread for its lifetime.
class Scope {
public:
    Scope()
    {
        tAllocations = 0;
        tCounting = true;
    }
    ~Scope() { tCounting = false; }
    int count() const { return tAllocations; }
};
}  // namespace allocation_counter

// Every replaceable form but the aligned ones, which nothing here uses.
void* operator new(std::size_t n)
{
    if (void* p = allocation_counter::Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return allocation_counter::Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return allocation_counter::Allocate(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
