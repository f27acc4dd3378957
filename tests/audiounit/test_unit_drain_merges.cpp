// What a drain leaves out because a later change of the same pass replaces
// it: all but the last reload and the last category sort, and a refresh of
// an instrument that a later refresh of it follows, whatever was selected
// between, also among what waits beside the queue. The rendering thread
// sends a burst while another thread holds the render state between two
// blocks, up to and past what the queue and the log hold; the same burst
// made with nobody holding (each change as it is sent) must leave the
// engine, the host's store and the blocks after it the same, bit for bit.
// Fewer notices are told: those of the refreshes left out.
// ThreadSanitizer runs each case in a process of its own (label "threaded").
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ControlTags.h"
#include "UnitInstance.h"
#include "support/HeldBetweenBlocks.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::HeldBetweenBlocks;

enum Kind { kSelection, kRefresh, kValue, kRingSource, kNoteOn, kNoteOff, kAllOff, kController, kReload, kSort, kKinds };

struct Mix {
    const char* name;
    int weights[kKinds];
};

const Mix kMixes[] = {
    // As an editor that follows each selection with a refresh.
    {"SelectionsAndRefreshes", {4, 4, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"RefreshesBetweenStrikes", {2, 4, 1, 1, 3, 2, 1, 1, 0, 0}},
    {"ReloadsBetweenStrikes", {1, 1, 2, 0, 3, 2, 0, 1, 3, 0}},
    {"Everything", {3, 3, 3, 1, 3, 2, 1, 1, 1, 1}},
};

struct Case {
    int mix;
    int length;
    uint32_t seed;
    // Past the queue and the log, notes are kept by key (the last note-on
    // and note-off of each): the blocks after are compared only for a burst
    // whose notes all have their place.
    bool Strikes() const { return kMixes[mix].weights[kNoteOn] + kMixes[mix].weights[kNoteOff] > 0; }
    bool EveryNoteKept() const { return !Strikes() || length <= 4096 + 1024; }
};

std::string CaseName(const Case& c)
{
    return std::string(kMixes[c.mix].name) + std::to_string(c.length) + "Seed" + std::to_string(c.seed);
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << CaseName(c);
}

class Burst {
public:
    explicit Burst(const Case& c) : rng_(c.seed), mix_(kMixes[c.mix]) {}

    void SendOne(Instance& u)
    {
        int total = 0;
        for (int w : mix_.weights)
            total += w;
        int pick = static_cast<int>(Draw(static_cast<uint32_t>(total)));
        int kind = 0;
        while (pick >= mix_.weights[kind])
            pick -= mix_.weights[kind++];
        switch (kind) {
        case kSelection:
            u.Set(kParamCurrentInstrument, static_cast<float>(Draw(kNumInstruments)));
            break;
        case kRefresh:
            u.Set(kTagInstrumentRefresh, 1.0f);
            break;
        case kValue: {
            const AudioUnitParameterID ids[] = {kParamFilterFreq, kParamShaperGainA, kParamShaperFreqB,
                                                kParamShaperPhaseC, kParamCoarseTune, kParamPan};
            u.Set(ids[Draw(6)], static_cast<float>(Draw(101)) / 100.0f);
            break;
        }
        case kRingSource:
            // Its own instrument among them: the rule moves it on.
            u.Set(kParamRingSource, static_cast<float>(Draw(5)));
            break;
        case kNoteOn:
            u.Midi(0x90, 40 + Draw(24), 1 + Draw(127));
            break;
        case kNoteOff:
            u.Midi(0x80, 40 + Draw(24), 0);
            break;
        case kAllOff:
            u.Midi(0xB0, 123, 0);
            break;
        case kController:
            u.Midi(0xE0, 0, Draw(128));
            break;
        case kReload:
            u.Set(kTagProgramReload, 1.0f);
            break;
        default:
            u.Set(kTagCategorySort, 1.0f);
            break;
        }
    }

private:
    uint32_t Draw(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

    std::mt19937 rng_;
    const Mix& mix_;
};

// Program 0 with every waveform point following a shaper and the shapers
// moving (a refresh restarts them: the blocks after show whether it was
// made), and a glide (a refresh settles it).
void MovingShapers(Instance& u)
{
    Program& p = u.engine->programData.programs[0];
    for (Instrument& inst : p.insts) {
        for (int i = 0; i < inst.pWaveform.numPoints; ++i)
            inst.pWaveform.points[i].type = static_cast<int16_t>(1 + i % 4);
        inst.parInstOnOff = 1.0f;
        inst.parShaperGainA = inst.parShaperGainB = inst.parShaperGainC = inst.parShaperGainD = 0.4f;
        inst.parShaperFreqA = 0.1f;
        inst.parShaperFreqB = 0.2f;
        inst.parShaperFreqC = 0.3f;
        inst.parShaperFreqD = 0.4f;
    }
    p.parGlobalPortaSpeed = 0.3f;
    u.SelectProgram(0);
}

// This thread renders; with `heldOff`, another thread holds the render state
// while it sends the burst.
std::vector<float> Play(const Case& c, Instance& u, bool heldOff)
{
    MovingShapers(u);
    for (const UInt32 key : {48, 55, 60})
        u.Midi(0x90, key, 100);
    for (int i = 0; i < 4; ++i)
        u.Render();
    {
        std::optional<HeldBetweenBlocks> hold;
        if (heldOff)
            hold.emplace(*u.engine);
        Burst burst(c);
        for (int i = 0; i < c.length; ++i)
            burst.SendOne(u);
    }
    std::vector<float> output;
    for (int i = 0; i < 6; ++i) {
        u.Render();
        output.insert(output.end(), u.left.begin(), u.left.end());
        output.insert(output.end(), u.right.begin(), u.right.end());
    }
    return output;
}

class DrainMerges : public UnitThreads, public ::testing::WithParamInterface<Case> {};

TEST_P(DrainMerges, EndAsWithNobodyHolding)
{
    const Case c = GetParam();
    test_support::Watchdog watchdog("UnitThreads/DrainMerges/" + CaseName(c));
    Instance held, reference;
    ASSERT_TRUE(held.Open() && reference.Open());
    // Each on a thread of its own that renders.
    std::vector<float> h, r;
    std::thread([&] { h = Play(c, held, true); }).join();
    std::thread([&] { r = Play(c, reference, false); }).join();
    ExpectSameParameters(held, reference);
    if (c.EveryNoteKept()) {
        EXPECT_TRUE(h == r) << "the blocks after the burst differ";
    }
    EXPECT_TRUE(held.Running());
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    uint32_t seed = 1;
    // Within the queue, past it into the log, and past the log.
    for (int mix = 0; mix < static_cast<int>(std::size(kMixes)); ++mix)
        for (const int length : {60, 4100, 5100, 7000})
            cases.push_back({mix, length, seed++});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, DrainMerges, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

}  // namespace
}  // namespace unit_test
