// Factory programs play a short phrase and must give the audio recorded in
// render_reference_data.h: the samples at fixed points and the whole
// render's energy. The recorded figures come from the plain implementation
// that the faster one replaced, so any change to what the engine does shows
// here. With LUMRA_PRINT_RENDER_REFERENCE set, the test prints a fresh table
// instead of checking (for when a change is meant to be heard).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
#include <pmmintrin.h>
#include <xmmintrin.h>

#include "engine/LumraSorak.h"
#include "presets/Presets.h"

namespace {

struct RenderReference {
    int program;
    int block;
    double energy;
    float left[32];
    float right[32];
};

#include "render_reference_data.h"

constexpr float kRate = 44100.0f;
constexpr int kFrames = 3 * 44100;
constexpr int kStride = kFrames / 32;  // one recorded sample per stride

// Notes of the phrase: start and end frame, key, velocity. Two overlap, one
// starts in the middle of a block at either block size, the last is held
// into the tail so the effects and slower modulation have time to sound.
struct PhraseNote {
    int on, off, key, velocity;
};
constexpr PhraseNote kPhrase[] = {
    {0, 20000, 45, 112},     {22050, 30000, 52, 70},  {24001, 33000, 57, 100},
    {44100, 52000, 40, 127}, {52917, 90000, 48, 90},  {66150, 110000, 64, 60},
};

struct Rendered {
    std::vector<float> left, right;
};

// Plays the phrase in blocks of `block` frames; each note starts at its own
// frame within its block and ends at the start of the block its end falls in.
Rendered Play(int program, int block)
{
    const unsigned int csr = _mm_getcsr();
    // The unit renders with flush-to-zero and denormals-are-zero.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    auto engine = std::make_unique<LumraSorak>();
    engine->SelectProgram(program, kRate);
    Rendered out;
    out.left.resize(kFrames);
    out.right.resize(kFrames);
    for (int start = 0; start < kFrames; start += block) {
        const int n = std::min(block, kFrames - start);
        for (const PhraseNote& note : kPhrase) {
            if (note.off >= start && note.off < start + n)
                engine->NoteOff(note.key);
        }
        for (const PhraseNote& note : kPhrase) {
            if (note.on >= start && note.on < start + n)
                engine->NoteOn(note.key, note.velocity, note.on - start);
        }
        float* io[2] = {out.left.data() + start, out.right.data() + start};
        engine->DoProcessReplacing(io, io, n);
    }
    _mm_setcsr(csr);
    return out;
}

double Energy(const Rendered& r)
{
    double e = 0;
    for (int i = 0; i < kFrames; ++i)
        e += double(r.left[i]) * r.left[i] + double(r.right[i]) * r.right[i];
    return e;
}

void PrintReference(int program, int block, const Rendered& r)
{
    std::printf("    {%d, %d, %.17g,\n     {", program, block, Energy(r));
    for (int i = 0; i < 32; ++i)
        std::printf("%.9g%s", r.left[i * kStride], i < 31 ? ", " : "},\n     {");
    for (int i = 0; i < 32; ++i)
        std::printf("%.9g%s", r.right[i * kStride], i < 31 ? ", " : "}},\n");
}

class RenderMatchesReference : public ::testing::TestWithParam<RenderReference> {};

TEST_P(RenderMatchesReference, SamplesAndEnergyAgree)
{
    const RenderReference& ref = GetParam();
    ASSERT_NE(FactoryFiller(ref.program), nullptr);
    const Rendered r = Play(ref.program, ref.block);
    if (std::getenv("LUMRA_PRINT_RENDER_REFERENCE")) {
        PrintReference(ref.program, ref.block, r);
        return;
    }
    for (int i = 0; i < 32; ++i) {
        EXPECT_NEAR(r.left[i * kStride], ref.left[i], 1e-5f) << "left, frame " << i * kStride;
        EXPECT_NEAR(r.right[i * kStride], ref.right[i], 1e-5f) << "right, frame " << i * kStride;
    }
    EXPECT_NEAR(Energy(r), ref.energy, 1e-5 * ref.energy);
}

std::string CaseName(const ::testing::TestParamInfo<RenderReference>& info)
{
    return "Program" + std::to_string(info.param.program) + "Block" + std::to_string(info.param.block);
}

INSTANTIATE_TEST_SUITE_P(FactoryPrograms, RenderMatchesReference, ::testing::ValuesIn(kRenderReference), CaseName);

// The table itself is what it claims: programs that sound, both block sizes.
TEST(RenderReferenceTable, EveryCaseSoundsAndBothBlockSizesAreCovered)
{
    int small = 0, large = 0;
    for (const RenderReference& ref : kRenderReference) {
        EXPECT_GT(ref.energy, 1.0) << "program " << ref.program;
        small += ref.block == 100;
        large += ref.block == 512;
    }
    EXPECT_EQ(small, large);
    EXPECT_GT(small, 0);
}

}  // namespace
