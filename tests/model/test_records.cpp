#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ProgramData.h"
#include "model/Globals.h"

namespace {

std::unique_ptr<ProgramData> DefaultBank()
{
    auto bank = std::make_unique<ProgramData>();
    bank->version = 130;
    bank->savedProgram = 0;
    for (int i = 0; i < kNumPrograms; ++i)
        bank->programs[i].Set(nullptr, i);
    return bank;
}

TEST(Records, GlobalsAtLoad)
{
    EXPECT_EQ(fGlobalSampleRate, 44100.0f);
    EXPECT_EQ(iGlobalSampleRate, 44100);
    EXPECT_EQ(fGlobalSampleRateOver, 1.0f / 44100.0f);
    EXPECT_EQ(fGlobalTempo, 120.0f);
}

TEST(Records, ProgramConstructorDefaults)
{
    auto p = std::make_unique<Program>();
    EXPECT_STREQ(p->name, "Init");
    EXPECT_EQ(p->parCurrentInstrument, 0.0f);
    EXPECT_EQ(p->parGlobalVolume, 0.5f);
    EXPECT_EQ(p->parPolyphony, 1.0f);
    EXPECT_EQ(p->parGlobalEnvTrigger, 1.0f);
    EXPECT_EQ(p->insts[0].pWaveform.numPoints, 0);
    EXPECT_EQ(p->insts[3].pWaveform.position, 1.0f);
    EXPECT_EQ(p->insts[2].lfo[1].LFO.frequency, -1.0f);
}

TEST(Records, InstrumentSetDefaults)
{
    auto p = std::make_unique<Program>();
    p->Set(nullptr, 7);
    for (const Instrument& inst : p->insts) {
        const TimeGraph& g = inst.pWaveform;
        ASSERT_EQ(g.numPoints, 10);
        const float xs[10] = {0, 0.05f, 0.1f, 0.2f, 0.22f, 0.5f, 0.6f, 0.9f, 0.92f, 0.95f};
        const float ys[10] = {0.8f, -0.7f, 0.6f, -0.6f, 0.3f, -0.1f, 0, 0, -0.8f, 0.6f};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(g.points[i].x, xs[i]);
            EXPECT_EQ(g.points[i].y, ys[i]);
            EXPECT_EQ(g.points[i].type, i % 4 + 1);
        }
        EXPECT_EQ(g.increment, 0.001f);

        const float amp[8] = {0, 0, 1.0f, 0.005f, 0.5f, 1.0f, 0, 1.5f};
        EXPECT_EQ(std::memcmp(inst.ampADSR.lt, amp, sizeof(amp)), 0);
        EXPECT_EQ(inst.ampADSR.mode, 1);
        EXPECT_EQ(inst.ampADSR.interval, 1.0f);
        EXPECT_EQ(inst.pitchADSR.mode, 0);
        EXPECT_EQ(inst.pitchADSR.interval, 32.0f);
        EXPECT_EQ(inst.filterADSR.mode, 1);
        for (const LFOblock& b : inst.lfo) {
            EXPECT_EQ(b.LFO.type, kLfoSine);
            EXPECT_EQ(b.LFO.frequency, 100.0f);
            EXPECT_EQ(b.LFO.volume, 1.0f);
            EXPECT_EQ(b.gainADSR.Time(3), 1.0f);
            EXPECT_EQ(b.speedADSR.Level(1), 0.5f);
            EXPECT_EQ(b.speedADSR.mode, 0);
            EXPECT_EQ(b.parModGainLfo, 0.5f);
        }
        for (const WaveShaper& s : inst.shaper) {
            EXPECT_EQ(s.volume, 0.0f);
            EXPECT_EQ(s.frequency, 0.0f);
        }
        EXPECT_EQ(inst.fineTuneRatio, 0.5f);
        EXPECT_EQ(inst.parVolumeGain, 0.5f);
        EXPECT_EQ(inst.parAmpKeyFollow, 0.5f);
        EXPECT_EQ(inst.parPan, 0.5f);
        EXPECT_EQ(inst.parOctaveTune, 0.5f);
        EXPECT_EQ(inst.parFineTune, 0.5f);
        EXPECT_EQ(inst.parShaperFreqA, 0.5f);
        EXPECT_EQ(inst.parShaperGainA, 0.5f);
        EXPECT_EQ(inst.parFilterFreq, 0.5f);
        EXPECT_EQ(inst.parInstOnOff, 0.0f);
        EXPECT_EQ(inst.parModGainPitch, 0.5f);
        EXPECT_EQ(inst.parModGainFilter, 0.5f);
        EXPECT_EQ(inst.parModGainVolume, 0.5f);
        EXPECT_EQ(inst.bassInputCoef, 1.0f);
        EXPECT_EQ(inst.trebleInputCoef, 1.0f);
        EXPECT_EQ(inst.bassCoef, 0.0f);
    }
    EXPECT_STREQ(p->name, "Init");
}

TEST(Records, NameFieldBounds)
{
    auto p = std::make_unique<Program>();
    p->SetName("Twenty Chars Exactly");
    EXPECT_EQ(std::strlen(p->name), 20u);
    EXPECT_EQ(p->name[20], '\0');
    std::memset(p->name, 'A', sizeof(p->name));  // no terminator at all
    char out[32];
    p->GetName(out, sizeof(out));
    EXPECT_EQ(std::strlen(out), 31u);
    std::vector<char> big(2000);
    p->GetName(big.data(), big.size());
    EXPECT_EQ(std::strlen(big.data()), static_cast<size_t>(kNameField));
}

TEST(Records, BankBytesRoundTripExactly)
{
    auto bank = DefaultBank();
    // Fill unused stretches, engine words and name tails with noise: all of it
    // must be carried through unchanged.
    std::mt19937 rng(1234);
    auto* raw = reinterpret_cast<uint8_t*>(bank.get());
    for (int n = 0; n < kNumPrograms; ++n) {
        Program& p = bank->programs[n];
        for (auto& b : p.unused10376)
            b = static_cast<uint8_t>(rng());
        for (size_t i = 5; i < sizeof(p.name); ++i)
            p.name[i] = static_cast<char>(rng());
        for (Instrument& inst : p.insts) {
            inst.engine = static_cast<uint32_t>(rng());
            for (auto& b : inst.unused2072)
                b = static_cast<uint8_t>(rng());
        }
    }
    std::vector<uint8_t> bytes(raw, raw + sizeof(ProgramData));
    auto copy = std::make_unique<ProgramData>();
    std::memcpy(static_cast<void*>(copy.get()), bytes.data(), bytes.size());
    EXPECT_EQ(std::memcmp(copy.get(), bytes.data(), bytes.size()), 0);
    EXPECT_STREQ(copy->programs[255].name, "Init");

    // Field positions in the byte image.
    int16_t version = 0;
    std::memcpy(&version, bytes.data(), 2);
    EXPECT_EQ(version, 130);
    float volume = 0;
    std::memcpy(&volume, bytes.data() + 2972284 + 10544, 4);
    EXPECT_EQ(volume, 0.5f);
    float pan = 0;
    std::memcpy(&pan, bytes.data() + 4 + 7776 + 1852, 4);
    EXPECT_EQ(pan, 0.5f);
    EXPECT_EQ(std::memcmp(bytes.data() + 4 + 10596, "Init", 5), 0);
}

}  // namespace
