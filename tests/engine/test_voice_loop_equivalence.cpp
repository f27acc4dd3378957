#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "EngineHarness.h"
#include "engine/Processor.h"

namespace {

using Setup = std::function<void(Program&)>;
// Runs before each round's block, after the script's own events.
using During = std::function<void(LumraSorak&, int round)>;

// What a performance leaves: the four instrument buses of every block as
// the voices wrote them (before EQ, delay, pan, effects and the output
// clip, which could hide a difference) and the stereo output.
struct Take {
    std::vector<float> buses, out;
};

// The voice loops: the plain frame-by-frame definition, four lanes (SSE),
// eight lanes (AVX2, where the processor has it; a group sounding alone runs
// four lanes in AVX2's encoding).
enum class Loop { plain, fourLanes, eightLanes };

// Renders a scripted performance on a fresh engine with the given voice
// loop. Block lengths that are no
// multiple of 16 put notes started in different rounds at different control
// phases.
Take Perform(Loop loop, float rate, const Setup& setup, const During& during)
{
    auto engine = std::make_unique<LumraSorak>();
    engine->plainVoiceLoop = loop == Loop::plain;
    engine->wideVoiceLanes = loop == Loop::eightLanes;
    Program& p = engine->programData.programs[0];
    test::PlainProgram(p, 4);
    setup(p);
    engine->SelectProgram(0, rate);
    Take take;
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
        if (during)
            during(*engine, round);
        const int n = blocks[round % 6];
        engine->DoProcessReplacing(io, io, n);
        take.buses.insert(take.buses.end(), engine->pMixBuffer, engine->pMixBuffer + 4 * n);
        take.out.insert(take.out.end(), l, l + n);
        take.out.insert(take.out.end(), r, r + n);
    }
    SetGlobalSampleRate(44100.0f);
    return take;
}

// A program with every setting drawn from a seeded generator: filter type,
// interpolation, noise, drive, ring partner, LFOs and envelopes per
// instrument, so the four voices of a group differ in every respect.
void RandomProgram(Program& p, uint32_t seed)
{
    uint32_t s = seed;
    const auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8 & 0xFFFF) / 65536.0f;
    };
    const auto pick = [&next](int n) { return static_cast<float>(static_cast<int>(next() * static_cast<float>(n))); };
    for (Instrument& inst : p.insts) {
        float* par = inst.Params();
        for (int i = 0; i < Instrument::kParCount; ++i)
            par[i] = next();
        inst.parFilterType = pick(6);
        inst.parFiltLfoNumber = pick(4);
        inst.parAmpLfoNumber = pick(4);
        inst.parPitchLfoNumber = pick(4);
        inst.parXby = next() < 0.6f ? pick(5) : 0.0f;
        inst.parShaperType = pick(4) / 3.0f;
        inst.parInstOnOff = next() < 0.85f ? 1.0f : 0.0f;
        inst.parNoiseGain = next() < 0.5f ? 0.0f : 0.5f * next();
        inst.parWaveShaper1 = next() < 0.5f ? 0.0f : next();
        inst.parDelay = 0.0f;
        inst.parVolumeGain = 0.2f + 0.3f * next();
        for (LFOblock& b : inst.lfo) {
            b.waveform = pick(5);
            b.gainADSR.Set(next() < 0.5f, 16.0f, next(), 0.2f * next(), next(), 0.4f, next(), 0.6f, 0.0f, 0.8f);
            b.speedADSR.Set(0, 16.0f, 0.05f * next(), 0.1f * next(), 0.02f * next(), 0.3f, 0.01f, 0.5f, 0.01f, 0.8f);
        }
        inst.pWaveform.numPoints = 0;
        const int points = 1 + static_cast<int>(pick(10));
        for (int i = 0; i < points; ++i)
            inst.pWaveform.AddPoint(next(), 2.0f * next() - 1.0f, static_cast<int>(pick(5)));
        const float a = 0.3f * next();
        inst.ampADSR.Set(next() < 0.5f, 1.0f, 1.0f, a, next(), a + 0.2f, next(), a + 0.5f, 0.0f, a + 0.8f);
        inst.filterADSR.Set(next() < 0.5f, 16.0f, next(), 0.1f * next(), next(), 0.3f, next(), 0.5f, 0.0f, 0.7f);
        inst.pitchADSR.Set(0, 16.0f, next() - 0.5f, 0.1f * next(), 0.0f, 0.3f, 0.0f, 0.5f, 0.0f, 0.7f);
    }
    p.parPolyphony = next();
    p.parGlobalPortaSpeed = next() < 0.3f ? next() : 0.0f;
    p.parGlobalEnvTrigger = next() < 0.5f ? 1.0f : 0.0f;
}

struct Scenario {
    const char* name;
    Setup setup;
    During during;
};

TEST(VoiceLoop, FastLoopMatchesPlainLoopBitForBit)
{
    const auto shortEnvelopes = [](Program& p) {
        for (int k = 0; k < 4; ++k)
            p.insts[k].ampADSR.Set(1, 1.0f, 1.0f, 0.0f, 0.5f, 0.05f * k, 0.0f, 0.1f * k, 0.0f, 0.2f);
    };
    const Scenario scenarios[] = {
        {"plain", [](Program&) {}, {}},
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
         },
         {}},
        {"filter type, interpolation, noise and drive differ per voice",
         [](Program& p) {
             const float types[4] = {0.0f, 4.0f, 2.0f, 5.0f};
             for (int k = 0; k < 4; ++k) {
                 Instrument& i = p.insts[k];
                 i.parFilterType = types[k];
                 i.parFilterFreq = 0.4f + 0.1f * k;
                 i.parFilterReso = 0.5f;
                 i.parShaperType = k / 3.0f;  // line, cosine, cubic, ramp
                 i.parNoiseGain = k % 2 ? 0.2f : 0.0f;
                 i.parWaveShaper1 = k < 2 ? 0.5f : 0.0f;
             }
         },
         [](LumraSorak& e, int round) {
             // A resonance change while the notes sound moves the band
             // pass's makeup gain as well.
             for (int k = 0; k < 4; ++k) {
                 e.setParameter(93, static_cast<float>(k));
                 e.setParameter(24, 0.1f * static_cast<float>((round + k) % 8));
             }
         }},
        {"ring partner later in the group", [](Program& p) { p.insts[0].parXby = 3.0f; p.insts[1].parXby = 4.0f; }, {}},
        {"ring partner earlier in the group", [](Program& p) { p.insts[3].parXby = 1.0f; }, {}},
        {"ring chain through earlier voices",
         [](Program& p) {
             for (int k = 1; k < 4; ++k)
                 p.insts[k].parXby = static_cast<float>(k);
         },
         {}},
        {"ring cycle and a voice onto itself, linked while sounding", [](Program&) {},
         [](LumraSorak& e, int round) {
             // Linked from silence they would stay silent. (Program selection
             // moves a self link on; the parameter keeps it.)
             if (round == 2) {
                 const float links[4] = {2.0f, 1.0f, 3.0f, 0.0f};  // 1 <-> 2, 3 <- 3
                 for (int k = 0; k < 3; ++k) {
                     e.setParameter(93, static_cast<float>(k));
                     e.setParameter(89, links[k]);
                 }
             }
         }},
        {"ring partner silent",
         [](Program& p) {
             p.insts[1].parInstOnOff = 0.0f;
             p.insts[0].parXby = 2.0f;
             p.insts[3].parXby = 2.0f;
         },
         {}},
        {"ring partner ends first",
         [](Program& p) {
             // Voice 3 releases in 2 ms; voices 1 (later partner) and 4
             // (earlier partner) go on with its last output.
             for (int k = 0; k < 4; ++k)
                 p.insts[k].ampADSR.Set(1, 1.0f, 1.0f, 0.0f, 0.8f, 0.1f, 0.8f, 0.2f, 0.0f, k == 2 ? 0.22f : 1.2f);
             p.insts[0].parXby = 3.0f;
             p.insts[3].parXby = 3.0f;
         },
         {}},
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
         },
         {}},
        {"short envelopes end mid-block", shortEnvelopes, {}},
        {"portamento and one group", [](Program& p) { p.parPolyphony = 0.0f; p.parGlobalPortaSpeed = 0.3f; }, {}},
        {"voices of one group at different phases",
         [](Program& p) {
             p.parPolyphony = 0.0f;
             p.parSoloOnOff = 1.0f;
             // Sine LFOs and shapers that step lane by lane; the release
             // moves the LFOs' speed on from their phases.
             for (Instrument& i : p.insts) {
                 i.parPitchLfoNumber = 1.0f;
                 i.parPitchLfoGain = 0.2f;
                 i.parFiltLfoNumber = 2.0f;
                 i.parFiltLfoGain = 0.5f;
                 i.parShaperGainA = 0.3f;
                 i.parShaperFreqA = 0.6f;
                 i.pWaveform.points[0].type = kPointShaperA;
                 for (LFOblock& b : i.lfo) {
                     b.speedADSR.Set(0, 16.0f, 0.3f, 0.0f, 0.3f, 0.0f, 0.3f, 0.0f, 0.1f, 0.5f);
                     b.gainADSR.Set(0, 16.0f, 0.8f, 0.0f, 0.8f, 0.0f, 0.8f, 0.0f, 0.0f, 0.5f);
                 }
             }
         },
         [](LumraSorak& e, int round) {
             // Each note steals the one group for the selected voice only.
             if (round >= 1 && round <= 4) {
                 e.setParameter(93, static_cast<float>(round - 1));
                 e.NoteOn(40 + 5 * round, 100, 0);
             }
         }},
        {"a voice without waveform points", [](Program& p) { p.insts[2].pWaveform.numPoints = 0; }, {}},
        {"random programs 1", [](Program& p) { RandomProgram(p, 1); }, {}},
        {"random programs 2", [](Program& p) { RandomProgram(p, 2); }, {}},
        {"random programs 3",
         [](Program& p) { RandomProgram(p, 3); },
         [](LumraSorak& e, int round) {
             e.PitchBendCC(0.1f * static_cast<float>(round % 5) - 0.2f);
             e.setParameter(93, static_cast<float>(round % 4));
             e.setParameter(23, 0.1f * static_cast<float>(round % 7));
         }},
        {"random programs 4", [](Program& p) { RandomProgram(p, 4); }, {}},
        {"every interpolation mode on every voice",
         [](Program& p) {
             for (int k = 0; k < 4; ++k) {
                 p.insts[k].parShaperType = static_cast<float>(k) / 3.0f;
                 p.insts[k].parShaperGainB = 0.3f;
                 p.insts[k].parShaperFreqB = 0.5f;
                 p.insts[k].pWaveform.points[1].type = kPointShaperB;
             }
         },
         [](LumraSorak& e, int round) {
             // Each instrument passes through line, cosine, cubic and ramp.
             for (int k = 0; k < 4; ++k) {
                 e.setParameter(93, static_cast<float>(k));
                 e.setParameter(60, static_cast<float>((round + k) % 4) / 3.0f);
             }
         }},
        {"LFOs with gain on every destination",
         [](Program& p) {
             for (int k = 0; k < 4; ++k) {
                 Instrument& i = p.insts[k];
                 i.parFilterType = static_cast<float>(k % 3);
                 i.parFilterFreq = 0.5f;
                 i.parFilterReso = 0.4f;
                 // LFO n + 1 drives pitch, filter and amplitude in turn.
                 i.parPitchLfoNumber = static_cast<float>(1 + k % 3);
                 i.parFiltLfoNumber = static_cast<float>(1 + (k + 1) % 3);
                 i.parAmpLfoNumber = static_cast<float>(1 + (k + 2) % 3);
                 i.parPitchLfoGain = 0.3f;
                 i.parFiltLfoGain = 0.6f;
                 i.parAmpLfoGain = 0.5f;
                 for (int n = 0; n < kNumLfos; ++n) {
                     LFOblock& b = i.lfo[n];
                     b.waveform = static_cast<float>((k + n) % 5);
                     b.parTrigger = n == 1 ? 1.0f : 0.0f;
                     b.gainADSR.Set(1, 16.0f, 1.0f, 0.05f, 0.7f, 0.2f, 0.9f, 0.4f, 0.2f, 0.6f);
                     b.speedADSR.Set(0, 16.0f, 0.2f + 0.1f * n, 0.1f, 0.05f, 0.3f, 0.1f, 0.5f, 0.3f, 0.7f);
                 }
             }
         },
         {}},
        {"controllers with depth on every destination",
         [](Program& p) {
             for (int k = 0; k < 4; ++k) {
                 Instrument& i = p.insts[k];
                 i.parFilterType = 1.0f;
                 i.parFilterFreq = 0.4f;
                 i.parModOptionsPitch = 0.25f;   // pitch bend
                 i.parModOptionsFilter = 0.5f;   // modulation wheel
                 i.parModOptionsVolume = 0.75f;  // breath
                 i.parModGainPitch = 0.5f + 0.1f * k;
                 i.parModGainFilter = 0.9f - 0.2f * k;
                 i.parModGainVolume = 0.2f + 0.2f * k;
                 for (int n = 0; n < kNumLfos; ++n) {
                     i.lfo[n].parModOptionsLfo = 0.25f * static_cast<float>(1 + (k + n) % 3);
                     i.lfo[n].parModGainLfo = 0.8f;
                     i.lfo[n].speedADSR.Set(0, 16.0f, 0.3f, 0.0f, 0.3f, 0.0f, 0.3f, 0.0f, 0.3f, 0.5f);
                 }
                 i.parPitchLfoNumber = 1.0f;
                 i.parPitchLfoGain = 0.2f;
                 i.parFiltLfoNumber = 2.0f;
                 i.parFiltLfoGain = 0.5f;
                 i.parAmpLfoNumber = 3.0f;
                 i.parAmpLfoGain = 0.4f;
             }
         },
         [](LumraSorak& e, int round) {
             e.PitchBendCC(0.3f * static_cast<float>(round % 3) - 0.3f);
             e.ModulationCC(0.1f * static_cast<float>(round % 9));
             e.BreathCC(1.0f - 0.15f * static_cast<float>(round % 6));
         }},
        {"LFOs holding, from the start or after a few ticks",
         [](Program& p) {
             for (int k = 0; k < 4; ++k) {
                 Instrument& i = p.insts[k];
                 i.parFilterType = 0.0f;
                 i.parFilterFreq = 0.5f;
                 i.parPitchLfoNumber = 1.0f;
                 i.parPitchLfoGain = 0.3f;
                 i.parFiltLfoNumber = 2.0f;
                 i.parFiltLfoGain = 0.6f;
                 i.parAmpLfoNumber = 3.0f;
                 i.parAmpLfoGain = 0.5f;
                 // Sines in every voice; the flat envelopes hold after a
                 // few ticks, and their release moves the speed on from
                 // where the shaper's phase stands.
                 for (LFOblock& b : i.lfo) {
                     b.waveform = 0.0f;
                     b.speedADSR.Set(0, 16.0f, 0.3f, 0.0f, 0.3f, 0.0f, 0.3f, 0.0f, 0.1f, 0.5f);
                     b.gainADSR.Set(0, 16.0f, 0.8f, 0.0f, 0.8f, 0.0f, 0.8f, 0.0f, 0.0f, 0.5f);
                     b.parModOptionsLfo = 0.5f;  // the modulation wheel
                     b.parModGainLfo = 0.9f;
                 }
                 // LFO 1 holds from the note on at speed 0, which the first
                 // update gives its shaper, and the wheel's depth; LFO 3
                 // has the wheel's depth alone.
                 ADSRgraph silent = {};
                 silent.Set(0, 16.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f);
                 i.lfo[0].speedADSR = i.lfo[0].gainADSR = i.lfo[2].gainADSR = silent;
             }
         },
         [](LumraSorak& e, int round) {
             // The wheel takes LFOs 1 and 3 to zero depth and back; LFO 3
             // turns random right after a silent stretch, from the raw value
             // the silent sine left.
             const float wheel[12] = {0.6f, 0.6f, 0.0f, 0.0f, 0.6f, 0.0f, 0.6f, 0.6f, 0.0f, 0.6f, 0.6f, 0.6f};
             e.ModulationCC(wheel[round]);
             if (round == 6)
                 for (int k = 0; k < 4; ++k) {
                     e.setParameter(93, static_cast<float>(k));
                     e.setParameter(51, static_cast<float>(kLfoRandom));
                 }
         }},
        // A filter type set while the process rate was another's: that
        // instrument's filters take the other form (direct or precise).
        // Instrument 0, off for the first notes, takes it, then
        // plays alone: groups of one form meet groups of the other, and
        // later groups mix the two.
        {"filters of both forms",
         [shortEnvelopes](Program& p) {
             shortEnvelopes(p);
             p.insts[0].parInstOnOff = 0.0f;
         },
         [](LumraSorak& e, int round) {
             if (round == 2) {
                 const float own = fGlobalSampleRate;
                 SetGlobalSampleRate(own > 44100.0f ? 44100.0f : 96000.0f);
                 e.setParameter(93, 0.0f);
                 e.setParameter(22, 3.0f);
                 SetGlobalSampleRate(own);
                 for (int k = 0; k < 4; ++k) {
                     e.setParameter(93, static_cast<float>(k));
                     e.setParameter(40, k == 0 ? 1.0f : 0.0f);
                 }
             }
             if (round == 6)
                 for (int k = 1; k < 4; ++k) {
                     e.setParameter(93, static_cast<float>(k));
                     e.setParameter(40, 1.0f);
                 }
         }},
    };
    std::vector<Loop> fast = {Loop::fourLanes};
    if (ProcessorHasAVX2())
        fast.push_back(Loop::eightLanes);
    else
        std::printf("no AVX2 here: the eight-lane loop is not tested\n");
    // Each scenario also with its notes in one group: a group that sounds
    // alone takes its own span code (with AVX2, one compiled per set of
    // parts it needs).
    for (const bool oneGroup : {false, true}) {
        for (const float rate : {44100.0f, 96000.0f}) {
            for (const auto& s : scenarios) {
                const ::Setup setup = [&s, oneGroup](Program& p) {
                    s.setup(p);
                    if (oneGroup)
                        p.parPolyphony = 0.0f;
                };
                const char* groups = oneGroup ? ", one group" : "";
                const Take plain = Perform(Loop::plain, rate, setup, s.during);
                EXPECT_GT(test::Peak(plain.out), 0.0f) << s.name << " at " << rate << groups;
                for (const Loop loop : fast) {
                    const Take take = Perform(loop, rate, setup, s.during);
                    const char* lanes = loop == Loop::eightLanes ? "eight lanes" : "four lanes";
                    ASSERT_EQ(plain.buses.size(), take.buses.size());
                    ASSERT_EQ(plain.out.size(), take.out.size());
                    EXPECT_EQ(std::memcmp(plain.buses.data(), take.buses.data(), plain.buses.size() * sizeof(float)), 0)
                        << s.name << " at " << rate << groups << ", " << lanes;
                    EXPECT_EQ(std::memcmp(plain.out.data(), take.out.data(), plain.out.size() * sizeof(float)), 0)
                        << s.name << " at " << rate << groups << ", " << lanes;
                }
            }
        }
    }
}

}  // namespace
