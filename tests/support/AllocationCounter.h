#pragma once
// Counts the heap allocations a thread makes while counting is on, so a test
// can prove that the audio thread's calls never allocate. Include it in
// exactly one source file of a test program: it replaces operator new.
// Other files of that program that count define
// LUMRA_ALLOCATION_COUNTER_ELSEWHERE before including it: they get the
// counter without a second operator new.
#include <cstdlib>
#include <new>

// The sanitizers bring their own operator new; under them nothing is counted
// and the tests that need the count skip themselves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMRA_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMRA_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef LUMRA_COUNTS_ALLOCATIONS
#define LUMRA_COUNTS_ALLOCATIONS 1
#endif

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

#if LUMRA_COUNTS_ALLOCATIONS && !defined(LUMRA_ALLOCATION_COUNTER_ELSEWHERE)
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
#endif
