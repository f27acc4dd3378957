#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "model/ProgramExport.h"
#include "presets/Presets.h"

namespace {

// Every factory program, selected and played: a low and a middle note, held
// one second, then four seconds of tail (the longest stated release, program
// 35, takes more than three). The bank is played in slices of 32 programs, one
// engine each, so the slices run side by side.
class FactoryRenderSlice : public ::testing::TestWithParam<int> {};

TEST_P(FactoryRenderSlice, EveryProgramPlaysCleanlyAndEnds)
{
    constexpr int kSlice = 32;
    auto engine = std::make_unique<LumraSorak>();
    float l[512], r[512];
    float* out[2] = {l, r};
    int played = 0;
    for (int program = GetParam() * kSlice; program < (GetParam() + 1) * kSlice; ++program) {
        if (!FactoryFiller(program))
            continue;
        ++played;
        for (int note : {36, 48}) {
            SCOPED_TRACE(::testing::Message() << "program " << program << " note " << note);
            engine->SelectProgram(program, 44100.0f);
            engine->ResetMetersFollow();
            engine->NoteOn(note, 100, 0);
            double energy = 0;
            bool finite = true;
            for (int b = 0; b < 5 * 44100 / 512; ++b) {
                if (b == 44100 / 512)
                    engine->NoteOff(note);
                engine->DoProcessReplacing(out, out, 512);
                for (int i = 0; i < 512; ++i) {
                    finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
                    energy += double(l[i]) * l[i] + double(r[i]) * r[i];
                }
            }
            EXPECT_TRUE(finite);
            EXPECT_GT(energy, 1.0);
            // "Water pluck" (217), every value stated, goes over the clip level on this low note;
            // so does "Kick Drum 1" (109), every value stated, on both notes.
            if (!(program == 217 && note == 36) && program != 109) {
                EXPECT_LT(engine->peakLeft, 1.0f);
                EXPECT_LT(engine->peakRight, 1.0f);
                EXPECT_EQ(engine->clipFlag, 0.0f);
            }
            for (Voice* v : engine->voices)
                EXPECT_EQ(v->age, 0);
        }
    }
    EXPECT_EQ(played, kSlice);
}

INSTANTIATE_TEST_SUITE_P(FactoryRender, FactoryRenderSlice, ::testing::Range(0, kNumPrograms / 32));

// Selection and playing are deterministic: two engines with the same history
// select a program (twice, with notes in between) and give the same audio.
// Within one engine the chorus oscillator, the LFO copies and the noise
// generators run on across program changes, so only a like history repeats.
TEST(FactoryRender, SelectionIsRepeatable)
{
    const auto take = [] {
        auto engine = std::make_unique<LumraSorak>();
        std::vector<float> audio;
        float l[256], r[256];
        float* out[2] = {l, r};
        for (int round = 0; round < 2; ++round) {
            engine->SelectProgram(2, 44100.0f);
            engine->NoteOn(48, 100, 0);
            for (int b = 0; b < 100; ++b) {
                engine->DoProcessReplacing(out, out, 256);
                audio.insert(audio.end(), l, l + 256);
                audio.insert(audio.end(), r, r + 256);
            }
        }
        return audio;
    };
    const std::vector<float> first = take(), second = take();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

// Every program's voices end up bound to its instruments and envelopes.
TEST(FactoryRender, SelectionBindsEveryVoice)
{
    auto engine = std::make_unique<LumraSorak>();
    for (int program = 0; program < kNumPrograms; program += 17) {
        engine->SelectProgram(program, 44100.0f);
        Program& p = engine->programData.programs[program];
        for (int j = 0; j < kNumVoices; ++j) {
            Voice& v = *engine->voices[j];
            Instrument& inst = p.insts[j % 4];
            ASSERT_EQ(v.pInstrument, &inst) << program << " " << j;
            EXPECT_EQ(v.ampEnv->graph, &inst.ampADSR);
            EXPECT_EQ(v.pitchEnv->graph, &inst.pitchADSR);
            EXPECT_EQ(v.filterEnv->graph, &inst.filterADSR);
            for (int k = 0; k < kNumLfos; ++k) {
                EXPECT_EQ(v.lfoState[k].pGainEnv->graph, &inst.lfo[k].gainADSR);
                EXPECT_EQ(v.lfoState[k].pSpeedEnv->graph, &inst.lfo[k].speedADSR);
            }
        }
    }
}

}  // namespace

namespace {

// The range checks of the parameter setter leave every factory value as it
// is: selecting a program stores back exactly what it held (after the
// selector range fix).
TEST(FactoryRender, SelectionStoresFactoryValuesUnchanged)
{
    auto engine = std::make_unique<LumraSorak>();
    for (int program = 0; program < kNumPrograms; ++program) {
        if (!FactoryFiller(program))
            continue;
        Program expected = engine->programData.programs[program];
        LumraSorak::SetRange1Params(expected, LumraSorak::SelectorOne::kFraction);
        engine->SelectProgram(program, 44100.0f);
        const Program& got = engine->programData.programs[program];
        for (int k = 0; k < kNumInstruments; ++k) {
            EXPECT_EQ(std::memcmp(const_cast<Instrument&>(got.insts[k]).Params(), expected.insts[k].Params(),
                                  sizeof(float) * Instrument::kParCount),
                      0)
                << program << " " << k;
            for (int j = 0; j < kNumLfos; ++j) {
                EXPECT_EQ(got.insts[k].lfo[j].waveform, expected.insts[k].lfo[j].waveform);
                EXPECT_EQ(got.insts[k].lfo[j].parModOptionsLfo, expected.insts[k].lfo[j].parModOptionsLfo);
                EXPECT_EQ(got.insts[k].lfo[j].parModGainLfo, expected.insts[k].lfo[j].parModGainLfo);
                EXPECT_EQ(got.insts[k].lfo[j].parTrigger, expected.insts[k].lfo[j].parTrigger);
            }
        }
        EXPECT_EQ(std::memcmp(&got.parReverbWet, &expected.parReverbWet, sizeof(float) * 16), 0) << program;
    }
}

}  // namespace

namespace {

TEST(FactoryRender, SavePresetWritesTheFillerSource)
{
    auto engine = std::make_unique<LumraSorak>();
    EXPECT_FALSE(engine->SavePreset(256));
    EXPECT_FALSE(engine->SavePreset(-1));
    ASSERT_TRUE(engine->SavePreset(2));
    const std::string path = std::string(PresetExportDirectory()) + "/preset02.cpp";
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256] = {};
    bool named = false;
    while (std::fgets(line, sizeof(line), f))
        named = named || std::strstr(line, "\"Blow Torch\"") != nullptr;
    std::fclose(f);
    EXPECT_TRUE(named);
}

}  // namespace
