#include <gtest/gtest.h>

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
    for (int b = 0; b < 20; ++b)
        h->DoProcessReplacing(out, out, 512);
    EXPECT_EQ(counting.count(), 0);
}

}  // namespace
