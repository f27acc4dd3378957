// Past the queue's size: the rendering thread sends sets, notes, selections
// and reads while another thread holds the render state between two blocks
// (a save's copy), so that everything it sends waits, up to just under, at
// and past what the queue holds. Each sequence is checked against the same
// calls made with nobody holding: the engine, the host's store, the reads
// and the blocks after the hold end the same.
// ThreadSanitizer runs each case in a process of its own (label "threaded").
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "UnitInstance.h"
#include "support/HeldBetweenBlocks.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::HeldBetweenBlocks;

enum class Sequence {
    kNoteOnAfterSets,           // the sets, then a note-on
    kNoteOffAfterControllers,   // a note-on, the modulation wheel turned, the note-off
    kSetsAcrossSelections,      // two instruments' filters set around the sets
    kReadsOfEachInstrument,     // each instrument's own value read back after the sets
    kLastValueStands,           // one parameter set again and again
    kRefreshesAcrossSelections, // instrument refreshes, each instrument in turn, then a note
    kKeyStruckAgain,            // one key struck and let go 40 times, then struck and held
    kNoteAcrossALongBurst,      // a note-on, 8,190 sets, its note-off
    kRefreshOfEachInstrument,   // a refresh under each of three selections
    kReadAfterAQueuedSelection, // another instrument's value, set before the hold, read back
    kNoteBetweenTwoSets,        // the envelope gain and the pitch bend set around a note
    kStrikesAcrossParts,        // each part's values set twice, a strike after each
};

struct Case {
    Sequence sequence;
    int count;  // the sets (or controllers) between
};

std::string CaseName(const Case& c)
{
    const char* const names[] = {"NoteOnAfterSets",         "NoteOffAfterControllers",  "SetsAcrossSelections",
                                 "ReadsOfEachInstrument",   "LastValueStands",          "RefreshesAcrossSelections",
                                 "KeyStruckAgain",          "NoteAcrossALongBurst",     "RefreshOfEachInstrument",
                                 "ReadAfterAQueuedSelection", "NoteBetweenTwoSets",       "StrikesAcrossParts"};
    return std::string(names[static_cast<int>(c.sequence)]) + std::to_string(c.count);
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << CaseName(c);
}

struct Played {
    std::vector<float> reads;
    std::vector<float> output;
};

float Step(int i)
{
    return static_cast<float>(i % 100) / 100.0f;
}

// This thread renders; with `heldOff`, another thread holds the render state
// from the first call of the sequence on until the blocks after it.
Played Play(const Case& c, Instance& u, bool heldOff)
{
    Played played;
    EXPECT_EQ(u.Set(kParamFilterFreq, 0.5f), noErr);
    if (c.sequence == Sequence::kReadAfterAQueuedSelection) {
        u.Set(kParamCurrentInstrument, 1.0f);
        u.Set(kParamFilterFreq, 0.25f);
        u.Set(kParamCurrentInstrument, 0.0f);
    }
    if (c.sequence == Sequence::kRefreshOfEachInstrument)
        u.Midi(0x90, 64, 100);
    EXPECT_TRUE(u.Render());
    std::optional<HeldBetweenBlocks> hold;
    if (heldOff)
        hold.emplace(*u.engine);
    const auto setsBetween = [&] {
        for (int i = 0; i < c.count; ++i)
            u.Set(kParamFilterReso, Step(i));
    };
    switch (c.sequence) {
    case Sequence::kNoteOnAfterSets:
        setsBetween();
        u.Midi(0x90, 60, 100);
        break;
    case Sequence::kNoteOffAfterControllers:
        u.Midi(0x90, 60, 100);
        for (int i = 0; i < c.count; ++i)
            u.Midi(0xB0, 1, i % 128);
        u.Midi(0x80, 60, 0);
        break;
    case Sequence::kSetsAcrossSelections:
        u.Set(kParamCurrentInstrument, 1.0f);
        u.Set(kParamFilterFreq, 0.25f);
        setsBetween();
        u.Set(kParamFilterFreq, 0.75f);
        u.Set(kParamCurrentInstrument, 2.0f);
        u.Set(kParamFilterFreq, 0.125f);
        u.Set(kParamCurrentInstrument, 3.0f);
        break;
    case Sequence::kReadsOfEachInstrument:
        u.Set(kParamCurrentInstrument, 1.0f);
        u.Set(kParamFilterFreq, 0.25f);
        u.Set(kParamCurrentInstrument, 2.0f);
        u.Set(kParamFilterFreq, 0.125f);
        setsBetween();
        u.Set(kParamCurrentInstrument, 1.0f);
        played.reads.push_back(u.Get(kParamFilterFreq));
        u.Set(kParamCurrentInstrument, 2.0f);
        played.reads.push_back(u.Get(kParamFilterFreq));
        played.reads.push_back(u.Get(kParamCurrentInstrument));
        break;
    case Sequence::kLastValueStands:
        for (int i = 0; i < c.count; ++i)
            u.Set(kParamFilterFreq, Step(i));
        u.Set(kParamFilterFreq, 0.875f);
        played.reads.push_back(u.Get(kParamFilterFreq));
        break;
    case Sequence::kRefreshesAcrossSelections:
        for (int i = 0; i < c.count; ++i)
            u.Set(i % 2 ? kTagInstrumentRefresh : kParamCurrentInstrument, static_cast<float>(i / 2 % 4));
        u.Midi(0x90, 60, 100);
        break;
    case Sequence::kKeyStruckAgain:
        setsBetween();
        for (int strike = 0; strike < 40; ++strike) {
            u.Midi(0x90, 60, 30 + strike);
            u.Midi(0x80, 60, 0);
        }
        u.Midi(0x90, 60, 100);
        break;
    case Sequence::kNoteAcrossALongBurst:
        setsBetween();
        u.Midi(0x90, 60, 100);
        // More sends than 2^13 after it, at one place against the queue.
        for (int i = 0; i < 8190; ++i)
            u.Set(kParamFilterFreq, Step(i));
        u.Midi(0x80, 60, 0);
        break;
    case Sequence::kRefreshOfEachInstrument:
        setsBetween();
        for (int k = 1; k <= 3; ++k) {
            u.Set(kParamCurrentInstrument, static_cast<float>(k));
            u.Set(kTagInstrumentRefresh, 1.0f);
        }
        break;
    case Sequence::kReadAfterAQueuedSelection:
        setsBetween();
        u.Set(kParamCurrentInstrument, 1.0f);
        played.reads.push_back(u.Get(kParamFilterFreq));
        break;
    case Sequence::kNoteBetweenTwoSets:
        // The strike takes the gain as it stands.
        setsBetween();
        u.Set(kParamVolumeGain, 0.25f);
        u.Midi(0xE0, 0, 32);
        u.Midi(0x90, 60, 100);
        u.Set(kParamVolumeGain, 0.75f);
        u.Midi(0xE0, 0, 96);
        break;
    case Sequence::kStrikesAcrossParts:
        setsBetween();
        for (int s = 0; s < 8; ++s) {
            u.Set(kParamCurrentInstrument, static_cast<float>(s % 4));
            u.Set(kParamInstOnOff, s % 3 == 0 ? 0.0f : 1.0f);
            u.Set(kParamAmpKeyFollow, static_cast<float>(s) / 8.0f);
            u.Midi(0xB0, 1, 16 * s);
            u.Midi(0x90, 48 + 3 * s, 60 + s);
        }
        u.Set(kParamCurrentInstrument, 0.0f);
        break;
    }
    hold.reset();
    for (int i = 0; i < 6; ++i) {
        u.Render();
        played.output.insert(played.output.end(), u.left.begin(), u.left.end());
        played.output.insert(played.output.end(), u.right.begin(), u.right.end());
    }
    return played;
}

class PastTheQueue : public UnitThreads, public ::testing::WithParamInterface<Case> {};

TEST_P(PastTheQueue, EndsAsWithNobodyHolding)
{
    const Case c = GetParam();
    test_support::Watchdog watchdog("UnitThreads/PastTheQueue/" + CaseName(c));
    Instance held, reference;
    ASSERT_TRUE(held.Open() && reference.Open());
    // Each on a thread of its own that renders: one instance's blocks on a
    // thread count for the other's as well.
    Played h, r;
    std::thread([&] { h = Play(c, held, true); }).join();
    std::thread([&] { r = Play(c, reference, false); }).join();
    ExpectSameParameters(held, reference);
    EXPECT_EQ(h.reads, r.reads);
    EXPECT_TRUE(h.output == r.output) << "the blocks after the hold differ";
    EXPECT_EQ(held.engine->keyVelocity[60], reference.engine->keyVelocity[60]);
    EXPECT_TRUE(held.Running());
    switch (c.sequence) {
    case Sequence::kNoteOnAfterSets:
    case Sequence::kKeyStruckAgain:
        EXPECT_EQ(held.engine->keyVelocity[60], 101);
        break;
    case Sequence::kNoteOffAfterControllers:
    case Sequence::kNoteAcrossALongBurst:
        EXPECT_EQ(held.engine->keyVelocity[60], 0);
        break;
    case Sequence::kSetsAcrossSelections:
        EXPECT_EQ(held.Engine(kParamFilterFreq, 1), 0.75f);
        EXPECT_EQ(held.Engine(kParamFilterFreq, 2), 0.125f);
        break;
    case Sequence::kReadsOfEachInstrument:
        EXPECT_EQ(h.reads, (std::vector<float>{0.25f, 0.125f, 2.0f}));
        break;
    case Sequence::kLastValueStands:
        EXPECT_EQ(h.reads, (std::vector<float>{0.875f}));
        break;
    case Sequence::kRefreshesAcrossSelections:
    case Sequence::kRefreshOfEachInstrument:
    case Sequence::kNoteBetweenTwoSets:
    case Sequence::kStrikesAcrossParts:
        break;
    case Sequence::kReadAfterAQueuedSelection:
        EXPECT_EQ(h.reads, (std::vector<float>{0.25f}));
        break;
    }
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (Sequence s : {Sequence::kNoteOnAfterSets, Sequence::kNoteOffAfterControllers,
                       Sequence::kSetsAcrossSelections, Sequence::kReadsOfEachInstrument,
                       Sequence::kLastValueStands, Sequence::kRefreshesAcrossSelections, Sequence::kKeyStruckAgain,
                       Sequence::kNoteAcrossALongBurst, Sequence::kRefreshOfEachInstrument,
                       Sequence::kReadAfterAQueuedSelection, Sequence::kNoteBetweenTwoSets,
                       Sequence::kStrikesAcrossParts})
        for (int count : {4000, 4094, 4095, 4096, 6000})
            cases.push_back({s, count});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, PastTheQueue, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

}  // namespace
}  // namespace unit_test
