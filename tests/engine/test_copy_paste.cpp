#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/LumraSorak.h"
#include "engine/Voice.h"
#include "engine/CopyPaste.h"
#include "model/Repair.h"

namespace {

// The fields of each section as byte ranges of the records: whole records and
// runs of neighbouring parameter floats, first field to one past the last.
using Range = std::pair<size_t, size_t>;

template <class T>
constexpr Range Whole(size_t at)
{
    return {at, at + sizeof(T)};
}
#define IFIELD(f) offsetof(Instrument, f)
#define IRUN(first, last) Range{IFIELD(first), IFIELD(last) + 4}

std::vector<Range> InstrumentRanges(int section, int lfo)
{
    switch (section) {
    case 119:
        return {{0, IFIELD(pWaveform) + sizeof(TimeGraph)}, IRUN(parShaperGainA, parShaperType)};
    case 120:
        return {Whole<ADSRgraph>(IFIELD(pitchADSR)), IRUN(parPitchEnvGain, parTuneKeyFollow),
                IRUN(parModOptionsPitch, parModOptionsPitch), IRUN(parModGainPitch, parModGainPitch)};
    case 121:
        return {Whole<ADSRgraph>(IFIELD(ampADSR)), IRUN(parVolumeGain, parAmpLfoGain),
                IRUN(parModOptionsVolume, parModOptionsVolume), IRUN(parModGainVolume, parModGainVolume)};
    case 122:
        return {Whole<ADSRgraph>(IFIELD(filterADSR)), IRUN(parFilterType, parFiltLfoGain),
                IRUN(parModOptionsFilter, parModOptionsFilter), IRUN(parModGainFilter, parModGainFilter)};
    case 123:
    case 124:
    case 125:
        return {Whole<LFOblock>(IFIELD(lfo) + size_t(lfo) * sizeof(LFOblock))};
    case 126:
        return {IRUN(parInstOnOff, parDelayFeedback)};
    }
    return {};
}

std::vector<Range> GlobalRanges()
{
    return {{offsetof(Program, parReverbWet), offsetof(Program, parGlobalPortaSpeed) + 4},
            {offsetof(Program, parGlobalEnvTrigger), offsetof(Program, parGlobalCategory) + 4}};
}

// Copies the ranges of instrument `fromPart` of `from` into instrument
// `toPart` of `to` (the clipboard's LFO slot given apart).
void ApplyInstrument(Program& to, int toPart, const Program& from, int fromPart, int section, int toLfo,
                     int fromLfo)
{
    auto* t = reinterpret_cast<uint8_t*>(&to.insts[toPart]);
    auto* f = reinterpret_cast<const uint8_t*>(&from.insts[fromPart]);
    if (section >= 123 && section <= 125) {
        const Range r = InstrumentRanges(section, toLfo)[0];
        const Range s = InstrumentRanges(section, fromLfo)[0];
        std::memcpy(t + r.first, f + s.first, sizeof(LFOblock));
        return;
    }
    for (const Range& r : InstrumentRanges(section, 0))
        std::memcpy(t + r.first, f + r.first, r.second - r.first);
}

void ApplyGlobal(Program& to, const Program& from)
{
    for (const Range& r : GlobalRanges())
        std::memcpy(reinterpret_cast<uint8_t*>(&to) + r.first, reinterpret_cast<const uint8_t*>(&from) + r.first,
                    r.second - r.first);
}

// Reports the first differing byte offset, or -1.
long FirstDifference(const Program& a, const Program& b)
{
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < sizeof(Program); ++i)
        if (x[i] != y[i])
            return long(i);
    return -1;
}

struct Clipboard : ::testing::Test {
    std::unique_ptr<LumraSorak> engine = std::make_unique<LumraSorak>();
    std::unique_ptr<CopyPaste> clip;
    static constexpr int kSource = 40;  // a Keys program
    static constexpr int kTarget = 5;   // a Bass program

    void SetUp() override
    {
        engine->SelectProgram(kSource, 44100.0f);
        clip = std::make_unique<CopyPaste>(engine.get());
        // Every parameter float of the two programs differs from every other,
        // so a field left out or moved to the wrong place shows.
        for (int n : {kSource, kTarget}) {
            Program& p = Bank(n);
            const float base = n == kSource ? 0.0f : 0.5f;
            for (int k = 0; k < kNumInstruments; ++k)
                for (int i = 0; i < Instrument::kParCount; ++i)
                    p.insts[k].Params()[i] = base + 0.001f * float(k * 64 + i + 1);
            float* global = &p.parReverbWet;
            for (int i = 0; i < 16; ++i)
                global[i] = base + 0.4f + 0.001f * float(i);
        }
        Bank(kSource).parCurrentInstrument = Bank(kTarget).parCurrentInstrument = 0;
    }
    Program& Bank(int n) { return engine->programData.programs[n]; }
    // Makes kTarget current without a program change, so the voices keep
    // their binding and only the clipboard writes.
    void GoTo(int n)
    {
        engine->currentProgram = n;
        engine->pCurrentProgram = &Bank(n);
    }
};

TEST_F(Clipboard, StartsAsAFreshProgram)
{
    const Program fresh;
    EXPECT_EQ(FirstDifference(*clip->buffer, fresh), -1);
    EXPECT_EQ(clip->sourcePart, 0);
}

TEST_F(Clipboard, PanelPasteMovesExactlyTheSectionFields)
{
    for (int section = 119; section <= 127; ++section) {
        SCOPED_TRACE(section);
        const Program source = Bank(kSource);
        // Copy from part 1 of the source, paste into part 2 of the target.
        GoTo(kSource);
        clip->CopySwap(1, section, 1);
        EXPECT_EQ(clip->sourcePart, 1);
        EXPECT_EQ(FirstDifference(Bank(kSource), source), -1) << "a copy leaves the program alone";
        GoTo(kTarget);
        Program expected = Bank(kTarget);
        clip->CopySwap(2, section, 2);
        if (section == 127)
            ApplyGlobal(expected, source);
        else
            ApplyInstrument(expected, 2, source, 1, section, section - 123, section - 123);
        EXPECT_EQ(FirstDifference(Bank(kTarget), expected), -1);
        EXPECT_NE(FirstDifference(Bank(kTarget), Bank(kSource)), -1);
    }
}

TEST_F(Clipboard, SingleLfoPageGoesIntoAnyOfTheThree)
{
    const LFOblock lfo1 = Bank(kSource).insts[0].lfo[0];
    clip->CopySwap(1, 123, 0);
    GoTo(kTarget);
    clip->CopySwap(2, 125, 2);
    EXPECT_EQ(std::memcmp(&Bank(kTarget).insts[2].lfo[2], &lfo1, sizeof(LFOblock)), 0);
}

TEST_F(Clipboard, VoiceCopyKeepsEachLfoInItsSlot)
{
    const Program source = Bank(kSource);
    Bank(kSource).parCurrentInstrument = 1;
    clip->CopySwapVoice(5);
    GoTo(kTarget);
    Bank(kTarget).parCurrentInstrument = 3;
    Program expected = Bank(kTarget);
    clip->CopySwapVoice(6);
    for (int section = 119; section <= 126; ++section)
        ApplyInstrument(expected, 3, source, 1, section, section - 123, section - 123);
    EXPECT_EQ(FirstDifference(Bank(kTarget), expected), -1);
}

TEST_F(Clipboard, InstrumentCopyReplacesAllPartsAndGlobalsOnly)
{
    const Program source = Bank(kSource);
    clip->CopySwapInstru(5);
    EXPECT_EQ(clip->sourcePart, 3);
    GoTo(kTarget);
    Bank(kTarget).parCurrentInstrument = 2;
    Bank(kTarget).parSoloOnOff = 1;
    Program expected = Bank(kTarget);
    clip->CopySwapInstru(6);
    for (int part = 0; part < 4; ++part)
        for (int section = 119; section <= 126; ++section)
            ApplyInstrument(expected, part, source, part, section, section - 123, section - 123);
    ApplyGlobal(expected, source);
    EXPECT_EQ(FirstDifference(Bank(kTarget), expected), -1);
    EXPECT_EQ(Bank(kTarget).parCurrentInstrument, 2.0f);
    EXPECT_STRNE(Bank(kTarget).name, source.name);
}

TEST_F(Clipboard, PanelPasteAfterInstrumentCopyReadsPartThree)
{
    const Program source = Bank(kSource);
    clip->CopySwapInstru(5);
    GoTo(kTarget);
    Program expected = Bank(kTarget);
    clip->CopySwap(2, 121, 0);
    ApplyInstrument(expected, 0, source, 3, 121, 0, 0);
    EXPECT_EQ(FirstDifference(Bank(kTarget), expected), -1);
}

// "Paste Instrument" reads every part from its own place and leaves the
// source of a later panel or voice paste as the last copy set it.
TEST_F(Clipboard, InstrumentPasteLeavesTheSourceOfTheLastCopy)
{
    const Program source = Bank(kSource);
    clip->CopySwap(1, 119, 0);
    GoTo(kTarget);
    clip->CopySwapInstru(6);
    EXPECT_EQ(clip->sourcePart, 0);
    Program expected = Bank(kTarget);
    clip->CopySwap(2, 119, 1);
    ApplyInstrument(expected, 1, source, 0, 119, 0, 0);
    EXPECT_EQ(FirstDifference(Bank(kTarget), expected), -1);

    Bank(kTarget).parCurrentInstrument = 2;
    expected = Bank(kTarget);
    clip->CopySwapVoice(6);
    ApplyInstrument(expected, 2, source, 0, 119, 0, 0);
    EXPECT_EQ(FirstDifference(Bank(kTarget), expected), -1);
}

TEST_F(Clipboard, SectionsOutsideThePagesMoveNothing)
{
    for (int section : {118, 128}) {
        const Program before = Bank(kSource);
        const Program clipBefore = *clip->buffer;
        clip->CopySwap(1, section, 2);
        EXPECT_EQ(clip->sourcePart, 2);
        clip->CopySwap(2, section, 0);
        EXPECT_EQ(FirstDifference(Bank(kSource), before), -1);
        EXPECT_EQ(FirstDifference(*clip->buffer, clipBefore), -1);
    }
    // Neither copy nor paste, or a part outside the four: nothing.
    const Program before = Bank(kSource);
    clip->CopySwap(4, 119, 0);
    clip->CopySwap(2, 119, 4);
    clip->CopySwap(2, 119, -1);
    EXPECT_EQ(FirstDifference(Bank(kSource), before), -1);
}

TEST_F(Clipboard, WavePasteRefreshesTheVoicesOfThatPartOnly)
{
    GoTo(kTarget);
    clip->CopySwap(1, 119, 0);  // the target's part 0 waveform
    GoTo(kSource);
    // Move the playing positions so a reset shows.
    for (Voice* v : engine->voices)
        v->pGraph->JumpTo(0.37f);
    std::vector<TimeGraph> before;
    for (Voice* v : engine->voices)
        before.push_back(*v->pGraph);
    clip->CopySwap(2, 119, 2);
    TimeGraph expected = Bank(kSource).insts[2].pWaveform;
    expected.Reset();
    int refreshed = 0;
    for (int j = 0; j < kNumVoices; ++j) {
        Voice* v = engine->voices[j];
        if (v->pInstrument == &Bank(kSource).insts[2]) {
            ++refreshed;
            EXPECT_EQ(std::memcmp(v->pGraph, &expected, sizeof(TimeGraph)), 0) << j;
        } else {
            EXPECT_EQ(std::memcmp(v->pGraph, &before[j], sizeof(TimeGraph)), 0) << j;
        }
    }
    EXPECT_EQ(refreshed, 16);
    // A copy refreshes none.
    for (Voice* v : engine->voices)
        v->pGraph->JumpTo(0.2f);
    std::vector<TimeGraph> moved;
    for (Voice* v : engine->voices)
        moved.push_back(*v->pGraph);
    clip->CopySwap(1, 119, 2);
    for (int j = 0; j < kNumVoices; ++j)
        EXPECT_EQ(std::memcmp(engine->voices[j]->pGraph, &moved[j], sizeof(TimeGraph)), 0) << j;
}

// Copies and pastes strung together as a user does in the editor: "Copy
// Voice" at part 0, "Copy this Panel" of one page at part B, then one paste
// into part B (every part, for "Paste Instrument") of another program. A
// paste reads the part of the last copy; what no copy put there leaves the
// target as it was, and nothing pasted is a record the loader would repair.
TEST(ClipboardSequence, APasteWritesOnlyWhatTheCopiesPutThere)
{
    constexpr int kFrom = 100, kTo = 200;  // factory programs, sound as they stand
    constexpr int kVoicePart = 0;
    auto engine = std::make_unique<LumraSorak>();
    engine->SelectProgram(kFrom, 44100.0f);
    Program& from = engine->programData.programs[kFrom];
    Program& to = engine->programData.programs[kTo];
    const Program source = from, target = to;
    {
        Program a = source, b = target;
        ASSERT_EQ(RepairProgram(a), 0);
        ASSERT_EQ(RepairProgram(b), 0);
    }
    auto goTo = [&](Program& p, int part) {
        engine->pCurrentProgram = &p;
        p.parCurrentInstrument = float(part);
    };
    // Pastes: -1 "Paste Voice", -2 "Paste Instrument", else "Paste this
    // Panel" on that page.
    std::vector<int> pastes = {-1, -2};
    for (int page = 119; page <= 127; ++page)
        pastes.push_back(page);

    for (int copied = 119; copied <= 127; ++copied)
        for (int part = 0; part < kNumInstruments; ++part)
            for (int paste : pastes) {
                SCOPED_TRACE(::testing::Message() << "page " << copied << " copied at part " << part << ", paste "
                                                  << paste);
                CopyPaste clip(engine.get());
                // What each clipboard slot holds: (clipboard part, section
                // with LFO pages by slot) -> (source part, source LFO).
                std::map<std::pair<int, int>, std::pair<int, int>> held;
                bool globalHeld = false;
                goTo(from, kVoicePart);
                clip.CopySwapVoice(CopyPaste::kCopy | CopyPaste::kKeepLfoSlot);
                for (int s = 119; s <= 126; ++s)
                    held[{kVoicePart, s}] = {kVoicePart, s - 123};
                goTo(from, part);
                clip.CopySwap(CopyPaste::kCopy, copied, part);
                if (copied == 127)
                    globalHeld = true;
                else if (copied >= 123 && copied <= 125)
                    held[{part, 123}] = {part, copied - 123};
                else
                    held[{part, copied}] = {part, 0};

                to = target;
                goTo(to, part);
                Program expected = target;
                expected.parCurrentInstrument = float(part);
                // Section s into part t from the clipboard's part c, its LFO
                // slot kept or slot 0.
                auto apply = [&](int s, int t, int c, bool keepSlot) {
                    if (s == 127) {
                        if (globalHeld)
                            ApplyGlobal(expected, source);
                        return;
                    }
                    const bool lfo = s >= 123 && s <= 125;
                    const int key = lfo ? 123 + (keepSlot ? s - 123 : 0) : s;
                    const auto it = held.find({c, key});
                    if (it != held.end())
                        ApplyInstrument(expected, t, source, it->second.first, s, s - 123, it->second.second);
                };
                if (paste == -1) {
                    clip.CopySwapVoice(CopyPaste::kPaste | CopyPaste::kKeepLfoSlot);
                    for (int s = 119; s <= 126; ++s)
                        apply(s, part, part, true);
                } else if (paste == -2) {
                    clip.CopySwapInstru(CopyPaste::kPaste | CopyPaste::kKeepLfoSlot);
                    for (int s = 119; s <= 127; ++s)
                        for (int t = 0; t < kNumInstruments; ++t)
                            apply(s, t, t, true);
                } else {
                    clip.CopySwap(CopyPaste::kPaste, paste, part);
                    apply(paste, part, part, false);
                }
                EXPECT_EQ(FirstDifference(to, expected), -1);
                Program repaired = to;
                EXPECT_EQ(RepairProgram(repaired), 0);
            }
    from = source;
    to = target;
}

}  // namespace
