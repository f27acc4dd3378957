#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "UnitHarness.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using Unit = UnitFixture;

TEST_F(Unit, FixedAnswers)
{
    EXPECT_EQ(au->Version(), 0x00010300u);
    const AUChannelInfo* info = nullptr;
    EXPECT_EQ(au->SupportedNumChannels(&info), 1u);
    EXPECT_EQ(info->inChannels, 0);
    EXPECT_EQ(info->outChannels, 2);
    ComponentDescription d{};
    au->GetUIComponentDescs(&d);
    EXPECT_EQ(d.componentType, FourCharCode("auvw"));
    EXPECT_EQ(d.componentSubType, FourCharCode("Lm11"));
    EXPECT_EQ(d.componentManufacturer, FourCharCode("Tmbk"));
    EXPECT_EQ(au->GetNumCustomUIComponents(), 1);
    EXPECT_TRUE(au->SupportsTail());
    for (int i = 0; i < kNumPrograms; ++i)
        ASSERT_EQ(au->presets[i].presetNumber, i);
    char name[32];
    ASSERT_TRUE(CFStringGetCString(au->presets[2].presetName, name, sizeof(name), kCFStringEncodingUTF8));
    EXPECT_STREQ(name, "Blow Torch");
}

TEST_F(Unit, MidiRefusedBeforeInitialize)
{
    EXPECT_EQ(Midi(0x90, 60, 100), kAudioUnitErr_Uninitialized);
    Initialize();
    EXPECT_EQ(Midi(0x90, 60, 100), noErr);
}

TEST_F(Unit, Controllers)
{
    Initialize();
    struct Case {
        UInt32 status, d1, d2;
        float modulation, breath, bend;
    };
    const Case cases[] = {
        {0xB0, 1, 127, 1.0f, 0.0f, 0.0f},
        {0xB3, 1, 0, 0.0f, 0.0f, 0.0f},  // any channel
        {0xB0, 2, 127, 0.0f, 1.0f, 0.0f},
        {0xE0, 0, 64, 0.0f, 0.0f, 0.0f},
        {0xE0, 0, 0, 0.0f, 0.0f, -1.0f},
        {0xE0, 127, 127, 0.0f, 0.0f, 8191.0f / 8192.0f},
    };
    for (const auto& c : cases) {
        engine->modulation = engine->breath = engine->pitchBend = 0;
        ASSERT_EQ(Midi(c.status, c.d1, c.d2), noErr);
        EXPECT_EQ(engine->modulation, c.modulation);
        EXPECT_EQ(engine->breath, c.breath);
        EXPECT_EQ(engine->pitchBend, c.bend);
    }
}

TEST_F(Unit, ProgramChangeIsOnlyRecorded)
{
    Initialize();
    notices.clear();
    const int before = engine->currentProgram;
    ASSERT_EQ(Midi(0xC0, 5, 0), noErr);
    EXPECT_EQ(Stored(kTagPresetFileMenu), 5.0f);
    EXPECT_EQ(engine->currentProgram, before);
    EXPECT_EQ(NoticeIds(), std::vector<AudioUnitParameterID>{kTagPresetFileMenu});
    EXPECT_EQ(Get(kTagPresetFileMenu), 0.0f);  // hidden ids read 0
}

TEST_F(Unit, AllNotesOffAndIgnoredControllers)
{
    Initialize();
    Midi(0x90, 60, 100);
    Midi(0x90, 64, 100);
    Render(64);
    Midi(0xB0, 7, 10);
    Midi(0xB0, 64, 127);
    EXPECT_TRUE(engine->voices[0]->keyHeld);
    Midi(0xB0, 123, 0);
    for (Voice* v : engine->voices)
        EXPECT_FALSE(v->keyHeld);
}

TEST_F(Unit, NotesOutsideMidiRangeNeverReachTheEngine)
{
    Initialize();
    EXPECT_EQ(MusicDeviceStopNote(unit, 0, 60 + 256, 0), noErr);
    EXPECT_EQ(Midi(0x90, 60 + 128, 100), noErr);  // data bytes are masked
    EXPECT_EQ(engine->keyVelocity[60], 101);
    EXPECT_EQ(MusicDeviceStopNote(unit, 0, 60, 0), noErr);
    EXPECT_EQ(engine->keyVelocity[60], 0);
}

TEST_F(Unit, OneOutputBufferIsRefused)
{
    AudioStreamBasicDescription mono = MakeFloatFormat(44100.0, 1);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &mono,
                                   sizeof(mono)),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<float> buffer(64, 7.0f);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {1, 64 * 4, buffer.data()};
    AudioTimeStamp ts{0, 0, kAudioTimeStampSampleTimeValid, 0};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 64, &list), kAudioUnitErr_FormatNotSupported);
    for (float x : buffer)
        EXPECT_EQ(x, 7.0f);
}

TEST_F(Unit, OutputIsSilenceFlag)
{
    Initialize();
    struct Case {
        int silence;
        bool kept;
    };
    for (const Case c : {Case{1, true}, Case{0, false}, Case{20, false}}) {
        // A stopped engine renders silence and leaves the counter alone.
        engine->KillProcess();
        engine->silenceCount = c.silence;
        AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_OutputIsSilence;
        ASSERT_EQ(Render(64, &flags), noErr);
        EXPECT_EQ((flags & kAudioUnitRenderAction_OutputIsSilence) != 0, c.kept) << c.silence;
        engine->RestartProcess();
    }
}

TEST_F(Unit, TooManyFramesAreRefused)
{
    Initialize();
    EXPECT_EQ(Render(AUBase::kDefaultMaxFramesPerSlice + 1), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(Render(AUBase::kDefaultMaxFramesPerSlice), noErr);
}

TEST_F(Unit, ResetKeepsNotesAtTheSameRateAndReselectsAtANewOne)
{
    Initialize();
    Midi(0x90, 60, 100);
    Render(128);
    ASSERT_FALSE(AllVoicesFree());
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    Render(128);
    EXPECT_FALSE(AllVoicesFree());
    EXPECT_TRUE(engine->voices[0]->keyHeld);

    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    SetRate(48000.0);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(fGlobalSampleRate, 48000.0f);
    EXPECT_TRUE(AllVoicesFree());
}

// The unit plays at 8 to 384 kHz, the rates a host offers. A format at any
// other rate is refused as not supported, before or after the unit was
// initialised, and the unit keeps the format it had: initialised again, it
// plays at that rate, sample for sample as a unit opened at it.
TEST_F(Unit, RatesItCannotPlayAreRefusedAndTheOldRateKept)
{
    const auto setRate = [this](double rate) {
        const AudioStreamBasicDescription f = MakeFloatFormat(rate, 2);
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    };
    const auto outputRate = [this] {
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, &size),
                  noErr);
        return f.mSampleRate;
    };
    const double refused[] = {0.001,  1000.0, 7999.0,  7999.999, 384000.01, 384001.0,
                              768000.0, 1e9,  1e12,    -44100.0, std::numeric_limits<double>::infinity()};
    for (double rate : {8000.0, 384000.0, 96000.0})
        EXPECT_EQ(setRate(rate), noErr) << rate;
    for (double rate : refused) {
        EXPECT_EQ(setRate(rate), kAudioUnitErr_FormatNotSupported) << rate;
        EXPECT_EQ(outputRate(), 96000.0) << rate;
    }
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(fGlobalSampleRate, 96000.0f);
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    for (double rate : refused)
        EXPECT_EQ(setRate(rate), kAudioUnitErr_FormatNotSupported) << rate;
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(fGlobalSampleRate, 96000.0f);
    EXPECT_EQ(outputRate(), 96000.0);

    // A unit opened at 96 kHz, and this one, play the same note.
    AudioUnit other = nullptr;
    ASSERT_EQ(OpenComponentInstance(EffectBaseAUEntry, &other), noErr);
    const AudioStreamBasicDescription f = MakeFloatFormat(96000.0, 2);
    ASSERT_EQ(AudioUnitSetProperty(other, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(other), noErr);
    Midi(0x90, 60, 100);
    ASSERT_EQ(MusicDeviceMIDIEvent(other, 0x90, 60, 100, 0), noErr);
    std::vector<float> otherLeft(512), otherRight(512);
    double otherTime = 0;
    float peak = 0;
    for (int b = 0; b < 20; ++b) {
        ASSERT_EQ(Render(512), noErr);
        ASSERT_EQ(RenderBlock(other, otherLeft.data(), otherRight.data(), 512, otherTime), noErr);
        ASSERT_EQ(left, otherLeft) << "block " << b;
        ASSERT_EQ(right, otherRight) << "block " << b;
        for (float x : left)
            peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 0.01f);
    CloseComponent(other);
}

TEST_F(Unit, InitializeReselectsTheCurrentProgram)
{
    Initialize();
    for (int round = 0; round < 2; ++round) {
        notices.clear();
        ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        // The selection ends with the panel refresh and the instrument
        // refresh (whose own pushes come between the two here, where every
        // notice is delivered at once).
        const auto ids = NoticeIds();
        ASSERT_GE(ids.size(), 2u);
        EXPECT_EQ(ids.back(), kTagInstrumentRefresh);
        const auto last = [&](AudioUnitParameterID id) {
            return std::find(ids.rbegin(), ids.rend(), id).base() - ids.begin();
        };
        EXPECT_GT(last(kTagPanelRefresh), last(87));
        EXPECT_EQ(std::count(ids.begin(), ids.end(), kTagPanelRefresh), 1);
    }
}

TEST_F(Unit, RendersTheFactoryProgram)
{
    Initialize();
    ASSERT_EQ(Set(93, 0), noErr);
    Midi(0x90, 48, 100);
    float peak = 0;
    for (int b = 0; b < 40; ++b) {
        ASSERT_EQ(Render(512), noErr);
        for (float x : left)
            peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_LE(peak, 1.0f);
}

// Two host threads change the block size in rounds (uninitialise, set the
// maximum, initialise) while a third renders blocks of the maximum it reads.
// Whenever both have finished a round, an initialised unit has buffers for
// the maximum it reports; a render into smaller ones would overrun them
// (which the address sanitizer reports).
TEST_F(Unit, ThreadedBlockSizeChangesKeepTheBuffersAtTheMaximum)
{
    // Each round waits for the block in flight: on two busy cores the rounds
    // take up to 18 s, which is no hang.
    const test_support::Watchdog watchdog("block size rounds", 120);
    constexpr UInt32 kSizes[2] = {512, 4096};
    // Under ThreadSanitizer a round takes some fifty times as long; a few
    // hundred rounds let it see any unordered pair of accesses.
#if defined(__SANITIZE_THREAD__)
    constexpr int kRounds = 200;
#else
    constexpr int kRounds = 2000;
#endif
    AudioUnitSetParameterChangeProc(unit, nullptr, nullptr);
    Initialize();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> l(kSizes[1]), r(kSizes[1]);
        double time = 0;
        while (!done.load()) {
            UInt32 max = 0, size = sizeof max;
            AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &max,
                                 &size);
            RenderBlock(unit, l.data(), r.data(), std::min(max, kSizes[1]), time);
        }
    });
    int initialised = 0, shortRounds = 0;
    // Both changers wait here after each round; the check runs while they do.
    std::barrier round(2, [&]() noexcept {
        if (!au->IsInitialized())
            return;
        ++initialised;
        if (au->GetOutput(0)->AllocatedFrames() < au->GetMaxFramesPerSlice())
            ++shortRounds;
    });
    auto changer = [&](int which) {
        for (int n = 0; n < kRounds; ++n) {
            AudioUnitUninitialize(unit);
            UInt32 frames = kSizes[(which + n) % 2];
            AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                 sizeof frames);
            AudioUnitInitialize(unit);
            round.arrive_and_wait();
        }
    };
    std::thread first(changer, 0), second(changer, 1);
    first.join();
    second.join();
    done = true;
    audio.join();
    // Each changer's round ends with its initialisation.
    EXPECT_EQ(initialised, kRounds);
    EXPECT_EQ(shortRounds, 0);
}

// The audio thread reloads the program between its blocks, which reads the
// output rate, as another thread changes the output format: once in each
// round of uninitialising, setting the format and initialising, from the
// moment the format is about to change (ThreadSanitizer reports an
// unsynchronised read of the rate). Each round ends initialised at the rate
// it set.
TEST_F(Unit, ThreadedStreamFormatChangesDuringReloadsOnTheAudioThread)
{
    const test_support::Watchdog watchdog("format rounds");
    AudioUnitSetParameterChangeProc(unit, nullptr, nullptr);
    Initialize();
    std::atomic<bool> done{false};
    std::atomic<int> round{0};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        double time = 0;
        int reloaded = 0;
        while (!done.load()) {
            RenderBlock(unit, l.data(), r.data(), 256, time);
            if (const int n = round.load(); n != reloaded) {
                AudioUnitSetParameter(unit, kTagProgramReload, kAudioUnitScope_Global, 0, 0.0f, 0);
                reloaded = n;
            }
        }
    });
    constexpr double kRates[2] = {48000.0, 44100.0};
    int wrongRate = 0;
    for (int n = 1; n <= 200; ++n) {
        EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
        round = n;
        AudioStreamBasicDescription format = MakeFloatFormat(kRates[n % 2], 2);
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                       sizeof format),
                  noErr);
        EXPECT_EQ(AudioUnitInitialize(unit), noErr);
        UInt32 size = sizeof format;
        format = {};
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size);
        if (format.mSampleRate != kRates[n % 2] || !au->IsInitialized())
            ++wrongRate;
    }
    done = true;
    audio.join();
    EXPECT_EQ(wrongRate, 0);
    EXPECT_EQ(fGlobalSampleRate, 48000.0f);
}

}  // namespace
}  // namespace unit_test
