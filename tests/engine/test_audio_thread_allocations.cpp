#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "EngineHarness.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations made while counting is switched on, so the test can
// prove the note and render paths never allocate.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
}  // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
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

namespace {

TEST(AudioThread, NotesAndRenderingDoNotAllocate)
{
    test::Harness h(44100.0f, 4);
    h->setParameter(61, 0.5f);
    h->setParameter(66, 0.5f);
    h->setParameter(44, 0.5f);
    static float l[3000], r[3000];
    float* out[2] = {l, r};
    h->DoProcessReplacing(out, out, 512);  // anything lazy happens here, before counting

    g_allocations = 0;
    g_counting = true;
    for (int n = 0; n < 40; ++n)
        h->NoteOn(40 + n, 100, 0);
    for (int b = 0; b < 20; ++b)
        h->DoProcessReplacing(out, out, 512);
    h->DoProcessReplacing(out, out, 3000);  // longer than the mix buffer: chunked
    h->PitchBendCC(0.5f);
    h->ModulationCC(0.5f);
    for (int n = 0; n < 40; ++n)
        h->NoteOff(40 + n);
    h->NoteAllOff();
    for (int b = 0; b < 20; ++b)
        h->DoProcessReplacing(out, out, 512);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
