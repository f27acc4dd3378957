#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "EngineHarness.h"

namespace {

// Renders a scripted performance on a fresh engine, with the plain
// frame-by-frame voice loop or the fast one.
std::vector<float> Perform(bool plain, const std::function<void(Program&)>& setup)
{
    auto engine = std::make_unique<LumraSorak>();
    engine->plainVoiceLoop = plain;
    Program& p = engine->programData.programs[0];
    test::PlainProgram(p, 4);
    setup(p);
    engine->SelectProgram(0, 44100.0f);
    std::vector<float> out;
    float l[300], r[300];
    float* io[2] = {l, r};
    const int blocks[] = {300, 17, 1, 64, 255, 300};
    for (int round = 0; round < 12; ++round) {
        if (round == 0)
            for (int n = 0; n < 6; ++n)
                engine->NoteOn(36 + 7 * n, 60 + 10 * n, 0);
        if (round == 3)
            engine->NoteOn(50, 127, 0);
        if (round == 5)
            engine->NoteOff(36);
        if (round == 6)
            engine->ModulationCC(0.7f);
        if (round == 8)
            engine->NoteAllOff();
        const int n = blocks[round % 6];
        engine->DoProcessReplacing(io, io, n);
        out.insert(out.end(), l, l + n);
        out.insert(out.end(), r, r + n);
    }
    return out;
}

struct Scenario {
    const char* name;
    std::function<void(Program&)> setup;
};

TEST(VoiceLoop, FastLoopMatchesPlainLoopBitForBit)
{
    const Scenario scenarios[] = {
        {"plain", [](Program&) {}},
        {"noise, saturation, 24 dB, cubic",
         [](Program& p) {
             for (Instrument& i : p.insts) {
                 i.parNoiseGain = 0.3f;
                 i.parWaveShaper1 = 0.6f;
                 i.parFilterType = 4.0f;
                 i.parFilterReso = 0.7f;
                 i.parFilterFreq = 0.5f;
                 i.parShaperType = 2.0f;
             }
         }},
        {"ring partner later in the group",
         [](Program& p) { p.insts[0].parXby = 3.0f; p.insts[1].parXby = 4.0f; }},
        {"ring partner earlier in the group", [](Program& p) { p.insts[3].parXby = 1.0f; }},
        {"ring cycle", [](Program& p) { p.insts[0].parXby = 2.0f; p.insts[1].parXby = 1.0f; }},
        {"ring onto itself", [](Program& p) { p.insts[2].parXby = 3.0f; }},
        {"cosine and ramp, shapers, LFOs",
         [](Program& p) {
             p.insts[0].parShaperType = 1.0f;
             p.insts[1].parShaperType = 3.0f;  // raw 3 divides down to the ramp
             for (Instrument& i : p.insts) {
                 i.parShaperGainA = 0.4f;
                 i.parShaperFreqA = 0.7f;
                 i.pWaveform.points[0].type = kPointShaperA;
                 i.parAmpLfoNumber = 1.0f;
                 i.parAmpLfoGain = 0.5f;
                 i.parPitchLfoNumber = 2.0f;
                 i.parPitchLfoGain = 0.2f;
                 i.parModOptionsVolume = 2.0f;
                 i.parModGainVolume = 0.8f;
             }
         }},
        {"short envelopes end mid-block",
         [](Program& p) {
             for (int k = 0; k < 4; ++k)
                 p.insts[k].ampADSR.Set(1, 1.0f, 1.0f, 0.0f, 0.5f, 0.05f * k, 0.0f, 0.1f * k, 0.0f, 0.2f);
         }},
        {"portamento and one group", [](Program& p) { p.parPolyphony = 0.0f; p.parGlobalPortaSpeed = 0.3f; }},
    };
    for (const auto& s : scenarios) {
        const std::vector<float> plain = Perform(true, s.setup);
        const std::vector<float> fast = Perform(false, s.setup);
        ASSERT_EQ(plain.size(), fast.size());
        EXPECT_EQ(std::memcmp(plain.data(), fast.data(), plain.size() * sizeof(float)), 0) << s.name;
        EXPECT_GT(test::Peak(plain), 0.0f) << s.name;
    }
}

}  // namespace
