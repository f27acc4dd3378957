#include <gtest/gtest.h>

#include <memory>

#include "EngineHarness.h"
#include "engine/LumraSorak.h"
#include "engine/Voice.h"
#include "model/Globals.h"

namespace {

TEST(EngineObject, ConstructionState)
{
    auto engine = std::make_unique<LumraSorak>();
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
    EXPECT_EQ(engine->killCount.load(), 0);
    EXPECT_EQ(engine->currentProgram, 0);
    EXPECT_EQ(engine->maxFrames, 1024);
    EXPECT_EQ(engine->pCurrentProgram, &engine->programData.programs[0]);
    EXPECT_EQ(engine->lastGroup, 0);
    for (int j = 0; j < kNumVoices; ++j) {
        ASSERT_NE(engine->voices[j], nullptr);
        EXPECT_EQ(engine->voices[j]->pInstrument, &engine->programData.programs[0].insts[j % 4]);
        EXPECT_EQ(engine->voices[j]->partIndex, j % 4);
        EXPECT_EQ(engine->voices[j]->age, 0);
    }
    int total = 0;
    for (int c : engine->categoryCount)
        total += c;
    EXPECT_EQ(total, 256);
}

TEST(EngineObject, NoteFrequencyTable)
{
    auto engine = std::make_unique<LumraSorak>();
    struct Case {
        int note;
        float hz;
    };
    const Case cases[] = {{0, 8.17579937f}, {60, 261.62558f}, {69, 440.0f}, {127, 12543.854f}};
    for (const auto& c : cases)
        EXPECT_EQ(engine->noteFrequency[c.note], c.hz) << c.note;
}

TEST(EngineObject, SetProgramDataSetsTheRateGlobals)
{
    auto engine = std::make_unique<LumraSorak>();
    engine->SetProgramData(3, 48000.0f);
    EXPECT_EQ(engine->currentProgram, 3);
    EXPECT_EQ(iGlobalSampleRate, 48000);
    EXPECT_EQ(fGlobalSampleRateOver, 1.0f / 48000.0f);
    EXPECT_EQ(engine->getSampleRate(), 48000.0f);
    // LFO rates do not depend on the sample rate: the scale stays at what
    // 44.1 kHz gives.
    EXPECT_EQ(engine->lfoSpeedScale, 600.0f);
    engine->SetProgramData(0, 44100.7f);
    EXPECT_EQ(iGlobalSampleRate, 44100);
    engine->SetProgramData(0, 44100.0f);
}

// The rate is the process's: a second engine that selects programs at
// another rate sets it for the first while that one renders, and the last
// selection's rate is the one both compute with.
TEST(EngineObject, SecondEngineSelectsAtAnotherRateWhileRendering)
{
    test::Harness first(44100.0f, 4);
    test::RenderingThread audio(*first);
    auto second = std::make_unique<LumraSorak>();
    for (int i = 0; i < 12; ++i)
        second->SelectProgram(i, i % 2 == 0 ? 44100.0f : 48000.0f);
    audio.Stop();
    EXPECT_EQ(fGlobalSampleRate, 48000.0f);
    EXPECT_EQ(iGlobalSampleRate, 48000);
    EXPECT_EQ(fGlobalSampleRateOver, 1.0f / 48000.0f);
    const float seconds = 60.0f / (256.0f * 0.5f + 15.0f);
    EXPECT_EQ(first->GetDelayTime(0.5f, 0), seconds * 48000.0f);
    SetGlobalSampleRate(44100.0f);
}

TEST(EngineObject, ProgramIndexBounds)
{
    auto engine = std::make_unique<LumraSorak>();
    for (int bad : {256, -1, 100000}) {
        engine->ProgramChangeCC(bad);
        EXPECT_EQ(engine->currentProgram, 0);
        engine->setProgram(bad);
        EXPECT_EQ(engine->pCurrentProgram, &engine->programData.programs[0]);
    }
    engine->ProgramChangeCC(255);
    EXPECT_EQ(engine->currentProgram, 255);
    EXPECT_EQ(engine->pCurrentProgram, &engine->programData.programs[255]);
}

intptr_t g_hostAnswer = 0;
int g_hostCalls = 0;
int32_t g_lastOpcode = -1;
intptr_t HostCallback(void*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    ++g_hostCalls;
    g_lastOpcode = opcode;
    return g_hostAnswer;
}

TEST(EngineObject, PluginMainCreatesNothing)
{
    for (intptr_t answer : {intptr_t{0}, intptr_t{2400}}) {
        g_hostAnswer = answer;
        g_hostCalls = 0;
        EXPECT_EQ(VSTPluginMain(HostCallback), nullptr);
        EXPECT_EQ(g_hostCalls, 1);
        EXPECT_EQ(g_lastOpcode, 1);
    }
    EXPECT_EQ(VSTPluginMain(nullptr), nullptr);
}

}  // namespace

namespace {

// The voices' noise generators start at different points of one sequence:
// voice j as far in as the j-th draw of the fixed warm-up generator says.
// The engine reaches those points in one walk; each must be exactly where a
// voice stepping on its own from the start arrives.
TEST(EngineObject, VoiceNoiseStartsWhereItsOwnWarmUpLeadsAndTheyDiffer)
{
    auto engine = std::make_unique<LumraSorak>();
    uint32_t seed = 1;
    for (int j = 0; j < kNumVoices; ++j) {
        seed = seed * 1103515245u + 12345u;
        const int steps = static_cast<int>((seed >> 16) & 0x7FFF);
        Voice alone(engine.get(), &engine->programData.programs[0].insts[j % 4], j % 4, steps);
        EXPECT_EQ(engine->voices[j]->noiseState, alone.noiseState) << "voice " << j << ", " << steps << " steps";
        EXPECT_EQ(engine->voices[j]->noise, alone.noise) << "voice " << j;
        if (j > 0) {
            EXPECT_NE(engine->voices[j]->noiseState, engine->voices[j - 1]->noiseState) << "voice " << j;
        }
    }
    // The first draws, as stated: 16838 and 5758 steps.
    double state = 19.0 + 19.0 / 99.0;
    float noise = 0.0f;
    for (int i = 0; i < 5758; ++i)
        noise = Voice::NoiseStep(state);
    EXPECT_EQ(engine->voices[1]->noiseState, state);
    EXPECT_EQ(engine->voices[1]->noise, noise);
}

}  // namespace
