// What a drain makes once for many changes (OncePerDrain.h): waveform point
// moves made on a shadow of the voices' copies, DC offsets computed as the
// drain ends, all notes off releasing only the voices struck since the last
// one. A burst from a host thread that does not render, queued and made by
// one drain, must leave the engine as the same burst sent by the thread
// that renders with nobody holding anything, each change made as it is
// sent: the program, every voice's waveform copy and envelopes, and the
// blocks after it, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ControlTags.h"
#include "EngineHarness.h"
#include "engine/Voice.h"

namespace {

// Every instrument on, its waveform's points following the shapers (so each
// voice's copy plays levels of its own), interpolations of every kind, a
// 24 dB filter, portamento.
void MovingProgram(Program& p)
{
    test::PlainProgram(p, kNumInstruments);
    const float xs[] = {0.0f, 0.2f, 0.35f, 0.5f, 0.7f, 0.85f};
    const float ys[] = {-0.8f, 0.6f, -0.2f, 0.9f, -0.5f, 0.3f};
    for (int k = 0; k < kNumInstruments; ++k) {
        Instrument& inst = p.insts[k];
        inst.pWaveform.numPoints = 0;
        for (int i = 0; i < 6; ++i)
            inst.pWaveform.AddPoint(xs[i], ys[i], (i + k) % 5);
        inst.parShaperType = static_cast<float>(k) / 3.0f;
        inst.parShaperGainA = inst.parShaperGainB = inst.parShaperGainC = inst.parShaperGainD = 0.3f;
        inst.parShaperFreqA = 0.05f;
        inst.parShaperFreqB = 0.11f;
        inst.parShaperFreqC = 0.17f;
        inst.parShaperFreqD = 0.23f;
        inst.parFilterType = 3.0f;
        inst.parFilterFreq = 0.7f;
        inst.parFilterReso = 0.3f;
        inst.parVolumeGain = 0.4f;
        inst.ampADSR.Set(1, 1.0f, 1.0f, 0.1f, 0.7f, 0.3f, 0.7f, 0.5f, 0.0f, 0.8f);
    }
    p.parGlobalPortaSpeed = 0.3f;
}

// One change of the burst, as a host thread sends it.
enum Kind { kMove, kPointType, kEnvelopePoint, kInterpolation, kPhase, kValue, kSelection, kNoteOn, kNoteOff,
            kAllOff, kController, kKinds };

struct Mix {
    const char* name;
    int weights[kKinds];
};

const Mix kMixes[] = {
    {"Moves", {12, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"MovesAndWhatReadsTheCopies", {10, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0}},
    {"Interpolations", {2, 0, 0, 6, 1, 1, 3, 0, 0, 0, 0}},
    {"StrikesAndAllNotesOff", {0, 0, 1, 0, 0, 1, 0, 8, 3, 6, 2}},
    {"Everything", {6, 1, 2, 2, 2, 2, 1, 4, 2, 3, 1}},
};

// One voice's copy may differ from the others: a point left marked (as a
// stored program may hold it), or a point fewer.
enum class Copies { kAlike, kOneMarked, kOneShorter };

struct Case {
    int mix;
    int length;
    uint32_t seed;
    Copies copies;
};

std::string CaseName(const Case& c)
{
    const char* const copies[] = {"", "OneCopyMarked", "OneCopyShorter"};
    return std::string(kMixes[c.mix].name) + std::to_string(c.length) + "Seed" + std::to_string(c.seed) +
           copies[static_cast<int>(c.copies)];
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << CaseName(c);
}

class Burst {
public:
    explicit Burst(const Case& c) : rng_(c.seed), mix_(kMixes[c.mix]) {}

    // Sends one change chosen by the generator.
    void SendOne(LumraSorak& e)
    {
        int total = 0;
        for (int w : mix_.weights)
            total += w;
        int pick = static_cast<int>(Draw(static_cast<uint32_t>(total)));
        int kind = 0;
        while (pick >= mix_.weights[kind])
            pick -= mix_.weights[kind++];
        const int k = static_cast<int>(Draw(kNumInstruments));
        switch (kind) {
        case kMove: {
            // Places that meet the others' (equal places keep their order
            // in the re-sort), past the ends too.
            const float xs[] = {0.0f, 0.2f, 0.35f, 0.35f, 0.5f, 0.6f, 0.85f, 0.95f, 1.0f};
            const int type = Draw(4) == 0 ? static_cast<int>(Draw(5)) : -1;
            e.MoveWavePoint(k, static_cast<int>(Draw(7)), xs[Draw(9)], Level(), type);
            break;
        }
        case kPointType:
            e.SetWavePointType(k, static_cast<int>(Draw(6)), static_cast<int>(Draw(5)));
            break;
        case kEnvelopePoint:
            e.SetEnvelopePoint(k, static_cast<int>(Draw(LumraSorak::kInstrumentEnvelopes)), static_cast<int>(Draw(4)),
                               Unit(), 0.05f + Unit());
            break;
        case kInterpolation:
            e.setParameter(kParamShaperType, static_cast<float>(Draw(4)) / 3.0f);
            break;
        case kPhase:
            e.setParameter(kParamPhase, Unit());
            break;
        case kValue: {
            const int ids[] = {kParamFilterFreq, kParamPan, kParamVolumeGain, kParamShaperGainA, kParamFineTune};
            e.setParameter(ids[Draw(5)], Unit());
            break;
        }
        case kSelection:
            e.setParameter(kParamCurrentInstrument, static_cast<float>(k));
            break;
        case kNoteOn:
            e.NoteOn(40 + static_cast<int>(Draw(24)), 1 + static_cast<int>(Draw(127)), 0);
            break;
        case kNoteOff:
            e.NoteOff(40 + static_cast<int>(Draw(24)));
            break;
        case kAllOff:
            e.NoteAllOff();
            break;
        default:
            if (Draw(2) == 0)
                e.PitchBendCC(Level());
            else
                e.ModulationCC(Unit());
            break;
        }
    }

private:
    uint32_t Draw(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    float Unit() { return static_cast<float>(Draw(1001)) / 1000.0f; }
    float Level() { return static_cast<float>(Draw(2001)) / 1000.0f - 1.0f; }

    std::mt19937 rng_;
    const Mix& mix_;
};

using Sends = std::function<void(LumraSorak&)>;

// The unit's part in a queued program reload (92), the only unit change the
// bursts here send: the current program selected again.
class Reloads final : public LumraSorak::ChangeHandler {
public:
    explicit Reloads(LumraSorak& engine) : engine_(engine) {}
    void ApplyQueuedChange(int id, float) override
    {
        if (id == kTagProgramReload)
            engine_.SelectProgram(engine_.currentProgram, 44100.0f);
    }
    void QueuedParameterApplied(int, float) override {}
    void Released() override {}

private:
    LumraSorak& engine_;
};

struct Played {
    std::unique_ptr<test::Harness> h = std::make_unique<test::Harness>(44100.0f, kNumInstruments);
    Reloads reloads{**h};
};

// An engine playing notes whose voices' copies have drifted apart (and voice
// `differing`'s copy differs as `copies` says), then the burst `send`: made
// by one drain, or one change at a time.
std::unique_ptr<Played> Play(const Sends& send, Copies copies, int differing, bool oneAtATime)
{
    auto played = std::make_unique<Played>();
    test::Harness& h = *played->h;
    h->SetChangeHandler(&played->reloads);
    MovingProgram(h->programData.programs[0]);
    h->SelectProgram(0, 44100.0f);
    TimeGraph& copy = *h->voices[differing]->pGraph;
    if (copies == Copies::kOneMarked)
        copy.points[2].selected = 1;
    else if (copies == Copies::kOneShorter)
        copy.numPoints -= 1;
    for (const int key : {48, 55, 60, 64})
        h->NoteOn(key, 100, 0);
    h.Render(6 * 512);  // the shapers move each voice's levels apart
    if (oneAtATime) {
        // This thread renders and nobody holds anything: each change is
        // made as it is sent, between two blocks.
        send(*h);
        return played;
    }
    // Queued (past the queue's size the sender makes the queue and its
    // change between two blocks), and made between two blocks, as the next
    // block would make it.
    test::OnAHostThread([&] {
        send(*h);
        h->SyncParameters();
    });
    return played;
}

std::vector<float> BlocksAfter(test::Harness& h)
{
    h.left.clear();
    h.right.clear();
    h->NoteOn(67, 90, 0);
    h.Render(8 * 512);
    std::vector<float> output = h.left;
    output.insert(output.end(), h.right.begin(), h.right.end());
    return output;
}

void ExpectSameEnvelope(const ADSRvoice& a, const ADSRvoice& b, int voice, int envelope)
{
    const auto where = [&] { return "voice " + std::to_string(voice) + " envelope " + std::to_string(envelope); };
    EXPECT_EQ(std::memcmp(a.inc, b.inc, sizeof a.inc), 0) << where();
    EXPECT_EQ(std::memcmp(a.count, b.count, sizeof a.count), 0) << where();
    EXPECT_EQ(a.on, b.on) << where();
    EXPECT_EQ(a.out, b.out) << where();
    EXPECT_EQ(a.cur, b.cur) << where();
    EXPECT_EQ(a.stage, b.stage) << where();
    EXPECT_EQ(a.remaining, b.remaining) << where();
    EXPECT_EQ(a.levelScale, b.levelScale) << where();
}

// The engines, the one that drained the burst and the one that made each
// change as it came, hold the same and play the same.
void ExpectSame(const Sends& send, Copies copies = Copies::kAlike, int differing = 4)
{
    const auto merged = Play(send, copies, differing, false);
    const auto reference = Play(send, copies, differing, true);
    LumraSorak& m = **merged->h;
    LumraSorak& r = **reference->h;
    EXPECT_EQ(std::memcmp(m.pCurrentProgram, r.pCurrentProgram, sizeof(Program)), 0) << "the program";
    for (int j = 0; j < kNumVoices; ++j) {
        const Voice& a = *m.voices[j];
        const Voice& b = *r.voices[j];
        EXPECT_EQ(std::memcmp(a.pGraph, b.pGraph, sizeof(TimeGraph)), 0) << "voice " << j << "'s waveform";
        EXPECT_EQ(a.age, b.age) << "voice " << j;
        EXPECT_EQ(a.keyHeld, b.keyHeld) << "voice " << j;
        EXPECT_EQ(a.note, b.note) << "voice " << j;
        EXPECT_EQ(a.returnNote, b.returnNote) << "voice " << j;
        for (int e = 0; e < 9; ++e)
            ExpectSameEnvelope(*m.voices[j]->Envelope(e), *r.voices[j]->Envelope(e), j, e);
    }
    EXPECT_EQ(std::memcmp(m.keyVelocity, r.keyVelocity, sizeof m.keyVelocity), 0);
    EXPECT_EQ(m.pitchBend, r.pitchBend);
    EXPECT_EQ(m.modulation, r.modulation);
    EXPECT_TRUE(BlocksAfter(*merged->h) == BlocksAfter(*reference->h)) << "the blocks after the burst differ";
}

class DrainMerges : public ::testing::TestWithParam<Case> {};

TEST_P(DrainMerges, EndAsOneChangeAtATime)
{
    const Case c = GetParam();
    ExpectSame(
        [&c](LumraSorak& e) {
            Burst burst(c);
            for (int i = 0; i < c.length; ++i)
                burst.SendOne(e);
        },
        c.copies, 4 + static_cast<int>(c.seed % 4));
}

// Sequences where a merge made wrong shows at once.
struct Scripted {
    const char* name;
    Copies copies;
    Sends send;
};

const Scripted kScripted[] = {
    // Part 1's interpolation changes, then its last point moves: a copy
    // without that point keeps the DC offset the change gave it.
    {"ACopyWithoutTheMovedPointKeepsItsOffset", Copies::kOneShorter,
     [](LumraSorak& e) {
         e.setParameter(kParamCurrentInstrument, 1.0f);
         e.setParameter(kParamShaperType, 2.0f / 3.0f);
         e.MoveWavePoint(1, 5, 0.9f, 0.7f, -1);
     }},
    // A point dragged across its neighbours and back, then the phase jumps
    // along the moved points, then the drag goes on.
    {"APhaseChangeBetweenMoves", Copies::kAlike,
     [](LumraSorak& e) {
         e.setParameter(kParamCurrentInstrument, 2.0f);
         int s = 1;
         for (const float x : {0.4f, 0.6f, 0.3f})
             e.MoveWavePoint(2, s++, x, -0.3f, -1);
         e.setParameter(kParamPhase, 0.4f);
         e.MoveWavePoint(2, 0, 0.0f, 0.5f, 3);
     }},
    // Strikes between all notes off: each all notes off releases the voices
    // struck since the last one, and an envelope point changed between.
    {"StrikesBetweenAllNotesOff", Copies::kAlike,
     [](LumraSorak& e) {
         for (int i = 0; i < 6; ++i) {
             e.NoteAllOff();
             e.NoteOn(50 + i, 100, 0);
             if (i == 3)
                 e.SetEnvelopePoint(0, 0, 3, 0.5f, 0.9f);
         }
         e.NoteAllOff();
     }},
    // A reload puts every voice back as the program starts it: the moves
    // before it reach the copies it replaces, and the second all notes off
    // releases every voice again. (The pitch bend after it has the thread
    // that renders make the reload, queued, before the second.)
    {"MovesAndAllNotesOffAroundAReload", Copies::kAlike,
     [](LumraSorak& e) {
         e.NoteOn(50, 100, 0);
         e.NoteAllOff();
         e.MoveWavePoint(1, 2, 0.6f, 0.1f, -1);
         e.MoveWavePoint(1, 1, 0.1f, 0.9f, 2);
         e.QueueUnitChange(kTagProgramReload, 1.0f);
         e.PitchBendCC(0.25f);
         e.NoteAllOff();
     }},
};

class ScriptedDrain : public ::testing::TestWithParam<int> {};

TEST_P(ScriptedDrain, EndsAsOneChangeAtATime)
{
    const Scripted& s = kScripted[GetParam()];
    ExpectSame(s.send, s.copies, 5);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ScriptedDrain, ::testing::Range(0, static_cast<int>(std::size(kScripted))),
                         [](const ::testing::TestParamInfo<int>& info) { return kScripted[info.param].name; });

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    uint32_t seed = 1;
    // Lengths below, at and past what the queue holds (past it the sender
    // makes the rest itself, between two blocks, after a drain of the queue).
    for (int mix = 0; mix < static_cast<int>(std::size(kMixes)); ++mix)
        for (const int length : {40, 1200, 4096, 4500})
            cases.push_back({mix, length, seed++, Copies::kAlike});
    // A copy that differs takes each move itself; its differences last only
    // until the moves reach its points, so short bursts show them.
    for (const Copies copies : {Copies::kOneMarked, Copies::kOneShorter})
        for (const int mix : {0, 1, 2})
            for (const int length : {12, 40, 40, 3000})
                cases.push_back({mix, length, seed++, copies});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Bursts, DrainMerges, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

}  // namespace
