/*
 * Checks that playing notes, rendering and setting parameters leave the heap alone once the engine
 * is warm. Each test builds a harness and renders one block before it opens a counting scope, so
 * setup costs stay out, then expects a count of zero. The second test also drives a helper thread
 * through a shared step counter. Both skip where the allocation counter is unavailable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineHarness.h"
#include "support/AllocationCounter.h"

namespace {

TEST(AudioThread, NotesAndRenderingDoNotAllocate)
{
    if (!LUMRA_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizers replace operator new";
    test::Harness h(44100.0f, 4);
    h->setParameter(61, 0.5f);
    h->setParameter(66, 0.5f);
    h->setParameter(44, 0.5f);
    static float l[3000], r[3000];
    float* out[2] = {l, r};
    h->DoProcessReplacing(out, out, 512);  // anything lazy happens here, before counting

    allocation_counter::Scope counting;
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
    // Renders on after the releases, so the blocks that follow note-offs are counted too.
    for (int b = 0; b < 20; ++b)
        h->DoProcessReplacing(out, out, 512);
    EXPECT_EQ(counting.count(), 0);
}

TEST(AudioThread, ParameterSetsBetweenBlocksDoNotAllocate)
{
    if (!LUMRA_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizers replace operator new";
    test::Harness h(44100.0f, 4);
    static float l[512], r[512];
    float* out[2] = {l, r};
    h->DoProcessReplacing(out, out, 512);
    h->NoteOn(60, 100, 0);
    // Every parameter set at once, then again while another thread holds
    // rendering stopped (kept, and applied before the next block).
    std::atomic<int> step{0};
    // Started before counting begins, because creating a thread can itself allocate. Steps 1 and 3
    // are orders to hold and release; 2 and 4 are its answers.
    std::thread holder([&] {
        while (step.load() != 1)
            std::this_thread::yield();
        h->KillProcess();
        step = 2;
        while (step.load() != 3)
            std::this_thread::yield();
        h->RestartProcess();
        step = 4;
    });
    allocation_counter::Scope counting;
    for (int id = 0; id < kNumParams; ++id)
        h->setParameter(id, 0.4f * kParamTable[id].max);
    h->DoProcessReplacing(out, out, 512);
    step = 1;
    while (step.load() != 2)
        std::this_thread::yield();
    for (int id = 0; id < kNumParams; ++id)
        h->setParameter(id, 0.6f * kParamTable[id].max);
    step = 3;
    // Rendering must have been restarted before the next block is asked for.
    while (step.load() != 4)
        std::this_thread::yield();
    h->DoProcessReplacing(out, out, 512);
    EXPECT_EQ(counting.count(), 0);
    holder.join();
    // With a maximum of 1, the first pass gives 0.4 and the second 0.6, so this proves the sets
    // made during the hold arrived.
    EXPECT_EQ(h.program().parGlobalVolume, 0.6f);
}

}  // namespace
