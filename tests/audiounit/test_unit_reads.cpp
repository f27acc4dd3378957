// Reads on a thread that renders while another thread owns the render state
// (a save's hold between two blocks, or a stop): the read never waits, and
// answers what the parameter will be once everything the thread sent has
// been made, for the instrument it addresses, under the rules the engine
// makes it by. Each case against the same calls with nobody holding; and a
// renderer that reads back between its blocks while other threads select
// programs, restore states and stop it, for ThreadSanitizer (label
// "threaded", each case in a process of its own).
#include <atomic>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "UnitInstance.h"
#include "support/HeldBetweenBlocks.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::HeldBetweenBlocks;

enum class HeldBy { kBetweenBlocks, kStop };

void PrintTo(HeldBy by, std::ostream* os)
{
    *os << (by == HeldBy::kStop ? "UnderAStop" : "BetweenBlocks");
}

struct ReadCase {
    const char* name;
    // Sent in order on the thread that renders, then `read` read back.
    std::vector<std::pair<AudioUnitParameterID, float>> sends;
    AudioUnitParameterID read;
    float answer;  // with nobody holding, and so held off too
};

struct HeldCase {
    ReadCase c;
    HeldBy by;
};

std::string CaseName(const HeldCase& h)
{
    return std::string(h.c.name) + (h.by == HeldBy::kStop ? "UnderAStop" : "BetweenBlocks");
}

void PrintTo(const HeldCase& h, std::ostream* os)
{
    *os << CaseName(h);
}

// Program 0's instrument 0: filter 0.23, pan 0.5, delay sync 0.
const ReadCase kReadCases[] = {
    {"FilterOfTheSelectedInstrument",
     {{kParamCurrentInstrument, 2.0f}, {kParamFilterFreq, 0.25f}, {kParamCurrentInstrument, 0.0f}},
     kParamFilterFreq, 0.23f},
    {"DelaySyncOfTheSelectedInstrument",
     {{kParamCurrentInstrument, 2.0f}, {kParamDelaySync, 0.25f}, {kParamCurrentInstrument, 0.0f}},
     kParamDelaySync, 0.0f},
    {"PanOfTheSelectedInstrument",
     {{kParamCurrentInstrument, 2.0f}, {kParamPan, 0.125f}, {kParamCurrentInstrument, 0.0f}},
     kParamPan, 0.5f},
    {"FilterSetAfterTheSelection",
     {{kParamCurrentInstrument, 2.0f}, {kParamFilterFreq, 0.25f}},
     kParamFilterFreq, 0.25f},
    {"FilterClamped", {{kParamFilterFreq, 1.5f}}, kParamFilterFreq, 1.0f},
    // An instrument never ring-modulates itself: choosing itself moves the
    // source on, past the fourth to none.
    {"RingSourceOfTheFourthItself", {{kParamCurrentInstrument, 3.0f}, {kParamRingSource, 4.0f}},
     kParamRingSource, 0.0f},
    {"RingSourceOfTheSecondItself", {{kParamCurrentInstrument, 1.0f}, {kParamRingSource, 2.0f}},
     kParamRingSource, 3.0f},
    {"RingSourceOfAnother", {{kParamCurrentInstrument, 1.0f}, {kParamRingSource, 4.0f}}, kParamRingSource,
     4.0f},
    {"SelectionTruncated", {{kParamCurrentInstrument, 2.75f}}, kParamCurrentInstrument, 2.0f},
    // Ids with no value in the engine read 0, as they do with nobody holding.
    {"DelayFreeAfterDelaySync", {{kParamDelaySync, 0.0f}}, kParamDelayFree, 0.0f},
    {"ProgramFileMenuTag", {{kTagPresetFileMenu, 5.0f}}, kTagPresetFileMenu, 0.0f},
};

std::vector<HeldCase> HeldCases()
{
    std::vector<HeldCase> cases;
    for (const ReadCase& c : kReadCases)
        for (const HeldBy by : {HeldBy::kBetweenBlocks, HeldBy::kStop})
            cases.push_back({c, by});
    return cases;
}

// The render state held by another thread (`by`) while in scope, or by
// nobody.
class HoldingOff {
public:
    HoldingOff(LumraSorak& engine, std::optional<HeldBy> by)
    {
        if (by == HeldBy::kBetweenBlocks)
            hold_.emplace(engine);
        else if (by == HeldBy::kStop)
            stop_.emplace(engine);
    }

private:
    std::optional<HeldBetweenBlocks> hold_;
    std::optional<HeldStop> stop_;
};

// This thread renders a block, then sends the case's changes and reads back,
// with another thread holding the render state (`by`) or nobody; the read,
// and the blocks after.
struct Played {
    float read = -1.0f;
    std::vector<float> output;
};

Played Play(const ReadCase& c, Instance& u, std::optional<HeldBy> by)
{
    Played played;
    u.Midi(0x90, 60, 100);
    EXPECT_TRUE(u.Render());
    {
        const HoldingOff holding(*u.engine, by);
        for (const auto& [id, value] : c.sends)
            EXPECT_EQ(u.Set(id, value), noErr);
        played.read = u.Get(c.read);
    }
    for (int i = 0; i < 4; ++i) {
        u.Render();
        played.output.insert(played.output.end(), u.left.begin(), u.left.end());
        played.output.insert(played.output.end(), u.right.begin(), u.right.end());
    }
    return played;
}

class HeldOff : public UnitThreads, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldOff, AReadAnswersWhatTheSendsMake)
{
    const HeldCase h = GetParam();
    test_support::Watchdog watchdog("UnitReads/HeldOff/" + CaseName(h));
    Instance held, reference;
    ASSERT_TRUE(held.Open() && reference.Open());
    Played p, r;
    std::thread([&] { p = Play(h.c, held, h.by); }).join();
    std::thread([&] { r = Play(h.c, reference, std::nullopt); }).join();
    EXPECT_EQ(r.read, h.c.answer);
    EXPECT_EQ(p.read, h.c.answer);
    ExpectSameParameters(held, reference);
    EXPECT_TRUE(p.output == r.output) << "the blocks after the hold differ";
}

INSTANTIATE_TEST_SUITE_P(UnitReads, HeldOff, ::testing::ValuesIn(HeldCases()),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return CaseName(info.param); });

// A host thread saves the state once another thread's hold has ended,
// before the renderer's next block: the state holds what the renderer set
// while held off (its store and its bank), byte for byte as with nobody
// holding.
std::vector<UInt8> StateBytes(CFPropertyListRef state)
{
    std::vector<UInt8> bytes;
    for (const char* name : {"data", kBankStateKey}) {
        const CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingASCII);
        const auto data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), key));
        CFRelease(key);
        if (!data)
            return {};
        bytes.insert(bytes.end(), CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
    }
    return bytes;
}

std::vector<UInt8> SavedAfter(Instance& u, std::optional<HeldBy> by)
{
    std::thread([&] {
        EXPECT_TRUE(u.Render());
        const HoldingOff holding(*u.engine, by);
        for (const auto& [id, value] : std::initializer_list<std::pair<AudioUnitParameterID, float>>{
                 {kParamCurrentInstrument, 2.0f}, {kParamFilterFreq, 0.25f}, {kParamRingSource, 3.0f},
                 {kParamDelaySync, 1.0f}, {kParamGlobalVolume, 0.125f}, {kTagPresetFileMenu, 7.0f}})
            EXPECT_EQ(u.Set(id, value), noErr);
    }).join();
    std::vector<UInt8> bytes;
    std::thread([&] {
        CFPropertyListRef state = u.SaveState();
        bytes = StateBytes(state);
        CFRelease(state);
    }).join();
    return bytes;
}

class SavedAfterAHold : public UnitThreads, public ::testing::WithParamInterface<HeldBy> {};

TEST_P(SavedAfterAHold, TheStateHoldsTheRenderersSets)
{
    test_support::Watchdog watchdog("UnitReads/SavedAfterAHold");
    Instance held, reference;
    ASSERT_TRUE(held.Open() && reference.Open());
    const std::vector<UInt8> h = SavedAfter(held, GetParam());
    const std::vector<UInt8> r = SavedAfter(reference, std::nullopt);
    ASSERT_FALSE(r.empty());
    EXPECT_TRUE(h == r) << "the saved states differ";
    EXPECT_EQ(held.Stored(kParamFilterFreq), 0.25f);
}

INSTANTIATE_TEST_SUITE_P(UnitReads, SavedAfterAHold, ::testing::Values(HeldBy::kBetweenBlocks, HeldBy::kStop),
                         [](const ::testing::TestParamInfo<HeldBy>& info) {
                             return ::testing::PrintToString(info.param);
                         });

// A thread that renders reads back parameters between its blocks (and sets
// some) while host threads select programs, restore a saved state and hold
// rendering stopped, nested, each over and over: every read is answered,
// and nothing races (ThreadSanitizer).
TEST(UnitReads, ThreadedReadsBetweenBlocksDuringSelectionsRestoresAndStops)
{
    test_support::Watchdog watchdog("UnitReads.ThreadedReadsBetweenBlocksDuringSelectionsRestoresAndStops");
    Instance u;
    ASSERT_TRUE(u.Open());
    CFPropertyListRef state = u.SaveState();
    ASSERT_NE(state, nullptr);
    // The host threads' rounds; the renderer goes on until they are done.
    constexpr int kSelections = 60, kRestores = 30, kStops = 400;
    std::atomic<int> blocks{0}, hostsDone{0}, unanswered{0};
    std::thread renderer([&] {
        std::vector<float> l(kFrames), r(kFrames);
        double time = 0;
        for (int n = 0; hostsDone.load() < 3; ++n) {
            if (n % 16 == 0)
                u.Midi(0x90, 48 + n % 24, 100);
            RenderBlock(u.unit, l.data(), r.data(), kFrames, time);
            blocks.fetch_add(1);
            blocks.notify_all();
            if (n % 3 == 0)
                u.Set(kParamCurrentInstrument, static_cast<float>(n / 3 % 4));
            if (n % 5 == 0)
                u.Set(kParamFilterFreq, static_cast<float>(n % 97) / 96.0f);
            for (const AudioUnitParameterID id : {kParamFilterFreq, kParamPan, kParamRingSource, kParamDelaySync,
                                                  kParamDelayFree, kParamCurrentInstrument, kParamGlobalVolume}) {
                float v = -1.0f;
                if (AudioUnitGetParameter(u.unit, id, kAudioUnitScope_Global, 0, &v) != noErr || v < 0.0f)
                    unanswered.fetch_add(1);
            }
        }
    });
    // The host threads begin once rendering has.
    blocks.wait(0);
    std::thread selector([&] {
        for (SInt32 n = 0; n < kSelections; ++n)
            u.SelectProgram(n % 12);
        hostsDone.fetch_add(1);
    });
    std::thread restorer([&] {
        for (int n = 0; n < kRestores; ++n)
            AudioUnitSetProperty(u.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                 sizeof state);
        hostsDone.fetch_add(1);
    });
    std::thread stopper([&] {
        for (int n = 0; n < kStops; ++n) {
            u.engine->KillProcess();
            u.engine->KillProcess();
            std::this_thread::yield();
            u.engine->RestartProcess();
            u.engine->RestartProcess();
            std::this_thread::yield();
        }
        hostsDone.fetch_add(1);
    });
    selector.join();
    restorer.join();
    stopper.join();
    renderer.join();
    CFRelease(state);
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_TRUE(u.Running());
}

}  // namespace
}  // namespace unit_test
