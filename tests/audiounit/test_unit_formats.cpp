// Formats, presets and the category sort changed from host threads while
// another renders: buffers made for the maximum in force, preset names that
// stay alive while handed out, formats read whole, and a sort between blocks
// on the rendering thread that allocates nothing. Cases that could deadlock
// run under a watchdog; ThreadSanitizer runs each case in a process of its
// own (label "threaded").
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "UnitHarness.h"
#include "UnitInstance.h"
#define LUMRA_ALLOCATION_COUNTER_ELSEWHERE
#include "support/AllocationCounter.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::Watchdog;

// Two host threads change the block size in rounds, each uninitialising,
// setting its maximum and initialising. The second is a host's bounce
// thread: it renders, and it starts on a notice that the first one's
// initialisation raises, so that the two meet there. After each round an
// initialised unit has buffers for the maximum it reports, and the bounce
// thread renders that many frames.
TEST_F(UnitThreads, TwoThreadsChangingTheBlockSizeLeaveBuffersForTheMaximum)
{
    Watchdog watchdog("UnitThreads.TwoThreadsChangingTheBlockSizeLeaveBuffersForTheMaximum", 60);
    Instance u;
    ASSERT_TRUE(u.Open());
    constexpr unsigned kRounds = 100;
    // The first notice of the first thread's round lets the second one go,
    // and waits until it is about to set its maximum.
    struct Rounds {
        std::atomic<unsigned> round{0}, noticed{0}, settingMaximum{0}, firstDone{0};
        std::thread::id first;
    } rounds;
    rounds.first = std::this_thread::get_id();
    AudioUnitSetParameterChangeProc(
        u.unit,
        [](void* refCon, void*, const AudioUnitParameter*) {
            auto* r = static_cast<Rounds*>(refCon);
            const unsigned round = r->round.load();
            if (std::this_thread::get_id() != r->first || r->noticed.load() == round)
                return;
            r->noticed = round;
            while (r->settingMaximum.load() != round)
                std::this_thread::yield();
        },
        &rounds);
    const auto change = [&u](UInt32 frames, std::atomic<unsigned>* setting, unsigned round) {
        AudioUnitUninitialize(u.unit);
        if (setting)
            *setting = round;
        AudioUnitSetProperty(u.unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                             sizeof frames);
        AudioUnitInitialize(u.unit);
    };
    std::atomic<unsigned> secondDone{~0u};
    unsigned smaller = 0, rendered = 0;
    std::string first;
    std::thread bounce([&] {
        EXPECT_TRUE(u.Render());
        secondDone = 0;
        for (unsigned round = 1; round <= kRounds; ++round) {
            while (rounds.noticed.load() != round && rounds.firstDone.load() != round)
                std::this_thread::yield();
            change(4096, &rounds.settingMaximum, round);
            while (rounds.firstDone.load() != round)
                std::this_thread::yield();
            if (u.au->IsInitialized()) {
                UInt32 maximum = 0, size = sizeof maximum;
                AudioUnitGetProperty(u.unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                     &maximum, &size);
                const UInt32 allocated = u.au->GetOutput(0)->AllocatedFrames();
                if (allocated < maximum) {
                    // Rendering the maximum would write past the buffers.
                    if (smaller++ == 0)
                        first = "round " + std::to_string(round) + ": buffers of " + std::to_string(allocated) +
                                " frames, maximum " + std::to_string(maximum);
                } else {
                    u.Render(maximum);
                    ++rendered;
                }
            }
            secondDone = round;
        }
    });
    while (secondDone.load() != 0)
        std::this_thread::yield();
    for (unsigned round = 1; round <= kRounds; ++round) {
        rounds.round = round;
        change(512, nullptr, round);
        rounds.firstDone = round;
        while (secondDone.load() != round)
            std::this_thread::yield();
    }
    bounce.join();
    AudioUnitSetParameterChangeProc(u.unit, nullptr, nullptr);
    EXPECT_EQ(smaller, 0u) << first;
    EXPECT_GT(rendered, 0u);
}

// The present preset read on one host thread while another sets it: each
// read hands out a name that is alive, and the number that goes with it.
TEST_F(UnitThreads, PresentPresetReadWhileAnotherThreadSetsIt)
{
    Watchdog watchdog("UnitThreads.PresentPresetReadWhileAnotherThreadSetsIt", 60);
    Instance u;
    ASSERT_TRUE(u.Open());
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string text = "Preset " + std::to_string(i);
            CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
            const AUPreset preset{i % 4, name};
            EXPECT_EQ(AudioUnitSetProperty(u.unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                                           &preset, sizeof preset),
                      noErr);
            CFRelease(name);  // the unit keeps the reference it needs
        }
        done = true;
    });
    int reads = 0, wrong = 0;
    std::string firstWrong;
    while (!done.load()) {
        AUPreset preset{};
        UInt32 size = sizeof preset;
        if (AudioUnitGetProperty(u.unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                 &size) != noErr)
            continue;
        char text[64] = {};
        const bool named = preset.presetName &&
                           CFStringGetCString(preset.presetName, text, sizeof text, kCFStringEncodingUTF8);
        int number = -2;
        if (std::strcmp(text, "Untitled") == 0)
            number = -1;
        else if (std::strncmp(text, "Preset ", 7) == 0)
            number = std::atoi(text + 7) % 4;
        if (!named || number != preset.presetNumber) {
            if (wrong++ == 0)
                firstWrong = std::string("\"") + text + "\" with number " + std::to_string(preset.presetNumber);
        }
        if (preset.presetName)
            CFRelease(preset.presetName);
        ++reads;
    }
    setter.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(wrong, 0) << firstWrong;
}

// A host thread changes the output format (uninitialising and initialising
// around it) while the rendering thread reloads the program between its
// blocks, which reads the output rate.
TEST_F(UnitThreads, StreamFormatChangedWhileTheRenderingThreadReloads)
{
    Watchdog watchdog("UnitThreads.StreamFormatChangedWhileTheRenderingThreadReloads", 60);
    Instance u;
    ASSERT_TRUE(u.Open());
    std::atomic<bool> done{false};
    std::atomic<unsigned> calls{0};
    std::thread audio([&] {
        std::vector<float> l(kFrames), r(kFrames);
        while (!done.load()) {
            RenderBlock(u.unit, l.data(), r.data(), kFrames, u.sampleTime);
            u.Set(kTagProgramReload, 1.0f);
            calls.fetch_add(1);
        }
    });
    for (int i = 0; i < 12; ++i) {
        AudioUnitUninitialize(u.unit);
        const AudioStreamBasicDescription format = MakeFloatFormat(i % 2 ? 48000.0 : 44100.0, 2);
        EXPECT_EQ(AudioUnitSetProperty(u.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                       sizeof format),
                  noErr);
        EXPECT_EQ(AudioUnitInitialize(u.unit), noErr);
        const unsigned before = calls.load();
        while (calls.load() < before + 2)
            std::this_thread::yield();
    }
    done = true;
    audio.join();
    std::thread([&] {
        u.Midi(0x90, 60, 100);
        EXPECT_GT(u.PeakOf(4), 0.0f);
    }).join();
    EXPECT_TRUE(u.Running());
}

// The category sort asked for on the rendering thread allocates nothing
// there.
TEST_F(UnitThreads, CategorySortOnTheRenderingThreadAllocatesNothing)
{
    if (!LUMRA_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizers replace operator new";
    Instance u;
    ASSERT_TRUE(u.Open());
    EXPECT_TRUE(u.Render());
    std::vector<float> l(kFrames), r(kFrames);
    allocation_counter::Scope counting;
    ASSERT_EQ(u.Set(kTagCategorySort, 1.0f), noErr);
    ASSERT_EQ(RenderBlock(u.unit, l.data(), r.data(), kFrames, u.sampleTime), noErr);
    EXPECT_EQ(counting.count(), 0);
}

}  // namespace
}  // namespace unit_test
