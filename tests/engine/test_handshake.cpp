#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "EngineHarness.h"
#include "support/Watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(Handshake, NothingInFlightStopsAtOnce)
{
    // No block or note event is running: the stop needs no audio thread.
    // (How long it takes is measured in bench_engine.)
    test::Harness h;
    h.Render(256);
    const uint32_t counter = h->blockCounter.load();
    h->KillProcess();
    EXPECT_EQ(h->processState.load(), kProcessStopped);
    EXPECT_EQ(h->killCount.load(), 1);
    EXPECT_EQ(h->blockCounter.load(), counter);
    h->RestartProcess();
    EXPECT_EQ(h->processState.load(), kProcessRendering);
}

TEST(Handshake, SectionsStartingAfterTheRequestStaySilent)
{
    // Once the request is posted, KillProcess may find nothing in flight and
    // stop at once: a block or note event starting after the request must
    // leave the engine alone.
    test::Harness h;
    h->NoteOn(60, 100, 0);
    h.Render(256);
    const uint32_t counter = h->blockCounter.load();
    const int64_t age = h->voices[0]->age;
    h->processState.store(kProcessStopRequested);
    h.left.clear();
    h.Render(256);
    EXPECT_EQ(test::Peak(h.left), 0.0f);
    EXPECT_EQ(h->blockCounter.load(), counter);
    EXPECT_EQ(h->voices[0]->age, age);
    h->NoteOn(64, 100, 0);
    EXPECT_EQ(h->keyVelocity[64], 0);
    h->NoteOff(60);  // kept, and applied once rendering runs again
    EXPECT_TRUE(h->voices[0]->keyHeld);
    h->processState.store(kProcessRendering);
    h.Render(256);
    EXPECT_FALSE(h->voices[0]->keyHeld);
}

TEST(Handshake, NestingIsExact)
{
    test::Harness h;
    h->RestartProcess();  // nothing pending: ignored
    EXPECT_EQ(h->killCount.load(), 0);
    EXPECT_EQ(h->processState.load(), kProcessRendering);
    h->KillProcess();
    h->KillProcess();  // already stopped: only deepens
    EXPECT_EQ(h->killCount.load(), 2);
    h->RestartProcess();
    EXPECT_EQ(h->processState.load(), kProcessStopped);
    EXPECT_EQ(h->killCount.load(), 1);
    h->RestartProcess();
    EXPECT_EQ(h->processState.load(), kProcessRendering);
    EXPECT_EQ(h->killCount.load(), 0);
}

TEST(Handshake, StoppedEngineRendersSilenceAndTouchesNothing)
{
    test::Harness h;
    h->NoteOn(60, 100, 0);
    h.Render(256);
    h->KillProcess();
    const uint32_t counter = h->blockCounter.load();
    const int64_t age = h->voices[0]->age;
    const int scope = h->scopeIndex;
    h.left.clear();
    h.Render(256);
    EXPECT_EQ(test::Peak(h.left), 0.0f);
    EXPECT_EQ(h->blockCounter.load(), counter);
    EXPECT_EQ(h->voices[0]->age, age);
    EXPECT_EQ(h->scopeIndex, scope);
    // Note-ons are dropped while stopped.
    h->NoteOn(64, 100, 0);
    EXPECT_EQ(h->keyVelocity[64], 0);
    h->RestartProcess();
}

TEST(Handshake, ZeroFrameRenderChangesNothing)
{
    test::Harness h;
    const uint32_t counter = h->blockCounter.load();
    float* out[2] = {nullptr, nullptr};
    h->DoProcessReplacing(out, out, 0);
    EXPECT_EQ(h->blockCounter.load(), counter);
    EXPECT_EQ(h->processState.load(), kProcessRendering);
}

TEST(Handshake, BeginSetProgramReleasesAndClears)
{
    test::Harness h;
    h->setParameter(44, 0.5f);  // delay on for instrument 0
    h->setParameter(45, 1.0f);
    h->NoteOn(60, 100, 0);
    h.Render(4096);
    float written = 0;
    for (int i = 0; i < h->delayLineLength; ++i)
        written = std::max(written, std::fabs(h->delayLine[0][i]));
    ASSERT_GT(written, 0.0f);
    h->BeginSetProgram();
    for (int k = 0; k < kNumKeys; ++k)
        EXPECT_EQ(h->keyVelocity[k], 0);
    for (Voice* v : h->voices) {
        EXPECT_FALSE(v->keyHeld);
        EXPECT_EQ(v->note, -1);
    }
    for (int k = 0; k < kNumInstruments; ++k)
        for (int i = 0; i < h->delayLineLength; ++i)
            ASSERT_EQ(h->delayLine[k][i], 0.0f) << k << " " << i;
    EXPECT_EQ(h->processState.load(), kProcessStopped);
    h->EndSetProgram();
    EXPECT_EQ(h->processState.load(), kProcessRendering);
    EXPECT_TRUE(h.AllVoicesFree());
}

TEST(Handshake, EndSetProgramGivesEveryVoiceItsWaveformsDC)
{
    test::Harness h;
    Program& p = h.program();
    for (int k = 0; k < kNumInstruments; ++k) {
        p.insts[k].pWaveform.AddPoint(0.8f, 0.3f * static_cast<float>(k), 0);
        p.insts[k].pWaveform.interpolation = k % 3;
    }
    h->BeginSetProgram();
    h->EndSetProgram();
    for (int j = 0; j < kNumVoices; ++j) {
        TimeGraph expected = p.insts[j % 4].pWaveform;
        expected.RunEvalDC();
        EXPECT_EQ(h->voices[j]->pGraph->dcOffset, expected.dcOffset) << j;
    }
}

TEST(Handshake, EndSetProgramLinksRingPartnersInTheGroup)
{
    test::Harness h;
    Program& p = h.program();
    p.insts[1].parXby = 3.0f;
    p.insts[2].parXby = 0.5f;  // a fraction: no partner, never another note's voice
    h->BeginSetProgram();
    h->EndSetProgram();
    for (int g = 0; g < kNumVoices; g += 4) {
        EXPECT_EQ(h->voices[g + 1]->ringPartner, h->voices[g + 2]);
        EXPECT_EQ(h->voices[g + 2]->ringPartner, nullptr);
        EXPECT_EQ(h->voices[g + 0]->ringPartner, nullptr);
    }
}

// One thread renders continuously while another changes programs: every
// change must find rendering stopped, and the output must stay finite.
TEST(Handshake, ProgramChangesWhileRendering)
{
    test::Harness h;
    for (int p = 1; p < 4; ++p)
        test::PlainProgram(h->programData.programs[p], p + 1);
    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        float l[256], r[256];
        float* out[2] = {l, r};
        int n = 0;
        while (!done.load()) {
            if (n++ % 8 == 0)
                h->NoteOn(48 + n % 24, 90, 0);
            h->DoProcessReplacing(out, out, 256);
            for (int i = 0; i < 256; ++i)
                if (!std::isfinite(l[i]) || !std::isfinite(r[i]))
                    finite = false;
            blocks.fetch_add(1);
        }
    });
    test::OnAHostThread([&] {
        for (int i = 0; i < 1000; ++i)
            h->SelectProgram(i % 4, 44100.0f);
    });
    done = true;
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(h->killCount.load(), 0);
    EXPECT_EQ(h->processState.load(), kProcessRendering);
}

}  // namespace

namespace {

// Stops taken and undone by several threads at once while one renders: each
// KillProcess returns with rendering stopped and no block renders until its
// RestartProcess; once every stop is undone, rendering runs again.
TEST(Handshake, StopsFromManyThreadsHoldAndNoneIsLost)
{
    test::Harness h(44100.0f, 4);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        float l[128], r[128];
        float* out[2] = {l, r};
        for (int n = 0; !done.load(); ++n) {
            if (n % 16 == 0)
                h->NoteOn(48 + n % 24, 90, 0);
            h->DoProcessReplacing(out, out, 128);
        }
    });
    std::atomic<int> notStopped{0}, renderedUnderStop{0};
    std::vector<std::thread> holders;
    for (int t = 0; t < 4; ++t) {
        holders.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                h->KillProcess();
                notStopped += h->processState.load() != kProcessStopped;
                const uint32_t counter = h->blockCounter.load();
                std::this_thread::yield();
                renderedUnderStop += h->blockCounter.load() != counter;
                h->RestartProcess();
            }
        });
    }
    for (std::thread& t : holders)
        t.join();
    EXPECT_EQ(notStopped.load(), 0);
    EXPECT_EQ(renderedUnderStop.load(), 0);
    EXPECT_EQ(h->killCount.load(), 0);
    EXPECT_EQ(h->processState.load(), kProcessRendering);
    // Rendering runs again (a stop left behind would hold it for good).
    const uint32_t counter = h->blockCounter.load();
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (h->blockCounter.load() == counter && Clock::now() < giveUp)
        std::this_thread::yield();
    EXPECT_NE(h->blockCounter.load(), counter);
    done = true;
    audio.join();
}

// The audio thread sets parameters between blocks while another thread holds
// rendering stopped: it neither waits nor writes; the changes are made in
// order by the stopping thread before rendering runs again, and a queue's
// worth more keeps each one's latest value. A restart from a thread that
// holds no stop changes nothing.
TEST(Handshake, AudioThreadChangesUnderAnotherThreadsStopWaitForTheNextBlock)
{
    test::Harness h(44100.0f, 4);
    h.Render(128);  // this thread renders
    const Program& p = h.program();
    const float freq = p.insts[2].parFilterFreq;
    std::atomic<int> step{0};
    std::thread holder([&] {
        h->KillProcess();
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        h->RestartProcess();
    });
    while (step.load() != 1)
        std::this_thread::yield();
    h->RestartProcess();  // not this thread's stop
    EXPECT_EQ(h->processState.load(), kProcessStopped);
    // Instrument 2 chosen, then its filter and ring source: the order decides
    // whose values they are.
    h->setParameter(kParamCurrentInstrument, 2.0f);
    h->setParameter(kParamFilterFreq, 0.25f);
    h->setParameter(kParamRingSource, 1.0f);
    for (uint32_t i = 0; i < 4096; ++i)
        h->setParameter(kParamFilterReso, float(i % 100) / 100.0f);
    h->setParameter(kParamFilterReso, 0.625f);
    EXPECT_EQ(p.parCurrentInstrument, 0.0f);
    EXPECT_EQ(p.insts[2].parFilterFreq, freq);
    step = 2;
    holder.join();
    EXPECT_EQ(p.parCurrentInstrument, 2.0f);
    EXPECT_EQ(p.insts[2].parFilterFreq, 0.25f);
    EXPECT_EQ(p.insts[2].parXby, 1.0f);
    EXPECT_EQ(p.insts[2].parFilterReso, 0.625f);
    EXPECT_EQ(p.insts[0].parFilterFreq, 1.0f);
    for (int g = 0; g < kNumVoices; g += 4)
        EXPECT_EQ(h->voices[g + 2]->ringPartner, h->voices[g]) << g;
}

// Another thread holds rendering stopped while this one, which renders,
// queues; as the stop ends its drain pauses at each of the first changes it
// makes (a change handler sees each), so that this thread, or a third one,
// can act in the middle of it.
class PausedDrain final : public LumraSorak::ChangeHandler {
public:
    PausedDrain(test::Harness& h, int pauses) : h_(h), pauses_(pauses)
    {
        h_->SetChangeHandler(this);
        h_.Render(128);  // this thread renders
        holder_ = std::thread([this] {
            h_->KillProcess();
            held_ = true;
            while (held_.load())
                std::this_thread::yield();
            h_->RestartProcess();
        });
        while (!held_.load())
            std::this_thread::yield();
    }
    ~PausedDrain()
    {
        Finish();
        h_->SetChangeHandler(nullptr);
    }
    PausedDrain(const PausedDrain&) = delete;
    PausedDrain& operator=(const PausedDrain&) = delete;

    // Ends the stop, and waits until its drain pauses at its first change.
    void EndStop()
    {
        held_ = false;
        AwaitPause(1);
    }
    // Lets the drain go on to its next pause.
    void Next()
    {
        const int n = paused_.load();
        resumed_ = n;
        AwaitPause(n + 1);
    }
    // Lets the drain, and the stop, end.
    void Finish()
    {
        resumed_ = pauses_;
        held_ = false;
        if (holder_.joinable())
            holder_.join();
    }

    void ApplyQueuedChange(int, float) override {}
    void QueuedParameterApplied(int, float) override
    {
        const int n = made_.fetch_add(1) + 1;
        if (n > pauses_)
            return;
        paused_ = n;
        while (resumed_.load() < n)
            std::this_thread::yield();
    }
    void Released() override {}

private:
    void AwaitPause(int n) const
    {
        while (paused_.load() < n)
            std::this_thread::yield();
    }

    test::Harness& h_;
    const int pauses_;
    std::atomic<int> made_{0}, paused_{0}, resumed_{0};
    std::atomic<bool> held_{false};
    std::thread holder_;
};

// The stopping thread drains what the rendering thread queued under its stop
// while the rendering thread goes on queueing, past the queue's size. What
// was queued before the queue filled is older than anything held over after
// it: made first, before the stop ends, rather than after the newer values.
TEST(Handshake, ChangesQueuedWhileTheStopEndsPastTheQueueAreMadeInOrder)
{
    const test_support::Watchdog watchdog("Handshake.ChangesQueuedWhileTheStopEndsPastTheQueueAreMadeInOrder");
    test::Harness h(44100.0f, 4);
    PausedDrain drain(h, 1);
    h->setParameter(kParamCurrentInstrument, 1.0f);
    h->setParameter(kParamFilterFreq, 0.125f);
    drain.EndStop();
    // Under the stop still: queued behind what the drain took out, then more
    // than the queue holds, the last of them held over.
    h->setParameter(kParamFilterFreq, 0.25f);
    for (uint32_t i = 0; i < 5000; ++i)
        h->setParameter(kParamFilterReso, float(i % 100) / 100.0f);
    h->setParameter(kParamFilterFreq, 0.75f);
    drain.Finish();
    h.Render(128);
    const Program& p = h.program();
    EXPECT_EQ(p.parCurrentInstrument, 1.0f);
    EXPECT_EQ(p.insts[1].parFilterFreq, 0.75f);
    EXPECT_EQ(p.insts[1].parFilterReso, 0.99f);
}

// While values wait in the overflow, a host thread that does not render sets
// the same parameter, the queue having room again (the drain has taken some
// out): its later value must stand, not the older one held over.
TEST(Handshake, AHostThreadsSetWhileValuesAreHeldOverStands)
{
    const test_support::Watchdog watchdog("Handshake.AHostThreadsSetWhileValuesAreHeldOverStands");
    test::Harness h(44100.0f, 4);
    PausedDrain drain(h, 2);
    h->setParameter(kParamCurrentInstrument, 1.0f);
    h->setParameter(kParamFilterFreq, 0.125f);
    drain.EndStop();
    for (uint32_t i = 0; i < 5000; ++i)
        h->setParameter(kParamFilterReso, float(i % 100) / 100.0f);
    h->setParameter(kParamFilterFreq, 0.5f);  // held over
    drain.Next();  // one more change taken out: the queue has room
    std::atomic<bool> set{false};
    std::thread host([&] {
        h->setParameter(kParamFilterFreq, 0.75f);
        set = true;
    });
    // A thread that does not render may wait for the drain; one that comes
    // back at once has queued its value.
    test_support::AwaitOrGiveUp([&] { return set.load(); }, 1);
    drain.Finish();
    host.join();
    h.Render(128);
    const Program& p = h.program();
    EXPECT_EQ(p.parCurrentInstrument, 1.0f);
    EXPECT_EQ(p.insts[1].parFilterFreq, 0.75f);
    EXPECT_EQ(p.insts[1].parFilterReso, 0.99f);
}

// The ring-modulation source set to the value it holds (every instrument
// refresh does so) must not stop rendering: a stop would also apply the
// changes still queued for the audio thread on this one.
TEST(Handshake, SameRingSourceWhileRenderingLeavesRenderingAlone)
{
    test::Harness h(44100.0f, 4);
    test::OnAHostThread([&] {
        h->setParameter(89, 3.0f);
        std::thread([&] { h.Render(128); }).join();  // a host's audio thread has rendered
        const float before = h.program().insts[0].parFilterFreq;
        h->setParameter(23, 0.25f);  // queued for the audio thread
        h->setParameter(89, 3.0f);
        EXPECT_EQ(h.program().insts[0].parFilterFreq, before);
        EXPECT_EQ(h->killCount.load(), 0);
        // A queued selection decides whose source is compared.
        h->setParameter(93, 1.0f);
        h->setParameter(89, 0.0f);  // instrument 1's source is 0 already
        EXPECT_EQ(h.program().insts[0].parFilterFreq, before);
        EXPECT_EQ(h.program().insts[0].parXby, 3.0f);
        h->setParameter(89, 2.0f);  // a new source for instrument 1: a stop, which applies the queue
        EXPECT_EQ(h.program().insts[0].parFilterFreq, 0.25f);
        EXPECT_EQ(h.program().insts[1].parXby, 2.0f);
        EXPECT_EQ(h.program().insts[0].parXby, 3.0f);
    });
    for (int g = 0; g < kNumVoices; g += 4)
        EXPECT_EQ(h->voices[g + 1]->ringPartner, h->voices[g + 1]) << g;
}

// Parameter changes from another thread while one renders: applied by the
// audio thread, read back after they took effect, output finite.
TEST(Handshake, ParameterChangesWhileRendering)
{
    test::Harness h(44100.0f, 4);
    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        float l[128], r[128];
        float* out[2] = {l, r};
        int n = 0;
        while (!done.load()) {
            if (n++ % 16 == 0)
                h->NoteOn(40 + n % 30, 100, 0);
            h->DoProcessReplacing(out, out, 128);
            for (int i = 0; i < 128; ++i)
                if (!std::isfinite(l[i]) || !std::isfinite(r[i]))
                    finite = false;
        }
    });
    // Wait until the audio thread has rendered, so changes go through it.
    const uint32_t start = h->blockCounter.load();
    while (h->blockCounter.load() == start)
        std::this_thread::yield();
    test::OnAHostThread([&] {
        for (int i = 0; i < 2000; ++i) {
            const int index = 1 + i % 88;
            const float value = (i % 7) / 7.0f;
            h->setParameter(index, value);
            if (i % 50 == 0)
                h->setParameter(89, static_cast<float>(i % 3));
            if (i % 10 == 0 && index != 17 && index != 89 && index != 93) {
                const float got = h->getParameter(index);
                if (got != 0.0f || value == 0.0f) {
                    EXPECT_EQ(got, std::clamp(value, 0.0f, 1.0f)) << index;
                }
            }
        }
    });
    done = true;
    audio.join();
    EXPECT_TRUE(finite.load());
}

}  // namespace

namespace {

// An instrument refresh (parameter 91) from the editor's thread while a host
// renders with notes sounding: the refresh reads the instrument's values and
// pushes them again, and the pan and EQ state it sets reaches the audio
// thread through the parameter queue like any other change. Under the
// thread sanitizer a read or write of that state beside the renderer fails.
TEST(Handshake, InstrumentRefreshWhileRenderingThreaded)
{
    test::Harness h(44100.0f, 4);
    test::RenderingThread audio(*h);
    test::OnAHostThread([&] {
        LumraSorak::EngineSink sink{*h};
        for (int i = 0; i < 200; ++i) {
            const float v = static_cast<float>(i % 8) / 8.0f;
            h->setParameter(93, static_cast<float>(i % 4));
            h->setParameter(2, v);
            h->setParameter(53, v);
            h->setParameter(55, 1.0f - v);
            sink.SetAndNotify(91, 1.0f);
        }
        h->SyncParameters();
    });
    audio.Stop();
    // The last refresh was of instrument 3 (i = 199): its pushed values stand.
    const Instrument& inst = h.program().insts[3];
    EXPECT_EQ(h.program().parCurrentInstrument, 3.0f);
    EXPECT_EQ(inst.parPan, 0.875f);
    EXPECT_EQ(inst.panTarget, 0.875f);
    EXPECT_EQ(inst.parEQbass, 0.875f);
    EXPECT_EQ(inst.bassCoef, std::exp(-25132.742f * 0.875f * 0.875f / 44100.0f));
    EXPECT_EQ(inst.parEQtreb, 0.125f);
    EXPECT_EQ(inst.trebleCoef, std::exp(-6.2831855f * (8000.0f * 0.125f * 0.125f + 6000.0f) / 44100.0f));
    EXPECT_EQ(h->killCount.load(), 0);
    EXPECT_EQ(h->processState.load(), kProcessRendering);
}

// A state save while rendering: the copy holds the current program as it
// stands between two blocks, with the changes queued before the save, and
// the rest of the bank as the engine holds it, while the audio thread goes
// on writing the current program's running state (pan glides, EQ state).
TEST(Handshake, StateSavesWhileRendering)
{
    // A current program with programs on both sides of it.
    constexpr int kCurrent = 100;
    test::Harness h(44100.0f, 4);
    test::PlainProgram(h->programData.programs[kCurrent], 4);
    h->SelectProgram(kCurrent, 44100.0f);
    h->programData.savedProgram = kCurrent;
    test::RenderingThread audio(*h);
    auto bank = std::make_unique<ProgramData>();
    test::OnAHostThread([&] {
        for (int i = 0; i < 40; ++i) {
            const float pan = static_cast<float>(i % 8) / 8.0f;
            h->setParameter(kParamPan, pan);
            h->CopyBank(bank.get());
            const Instrument& saved = bank->programs[kCurrent].insts[0];
            ASSERT_EQ(saved.parPan, pan) << i;
            ASSERT_EQ(saved.panTarget, pan) << i;
            ASSERT_EQ(bank->version, h->programData.version);
            ASSERT_EQ(bank->savedProgram, kCurrent);
            for (int p = 0; p < kNumPrograms; ++p) {
                if (p != kCurrent) {
                    ASSERT_EQ(std::memcmp(&bank->programs[p], &h->programData.programs[p], sizeof(Program)), 0) << p;
                }
            }
        }
    });
    audio.Stop();
    EXPECT_EQ(h->killCount.load(), 0);
    EXPECT_EQ(h->processState.load(), kProcessRendering);
}

// Once the host has stopped rendering, work handed to its audio thread is
// done here instead, and rendering picks up normally when the host renders
// again.
TEST(Handshake, HostStopsThenCopiesAndReadsThreaded)
{
    test::Harness h(44100.0f, 4);
    h->NoteOn(48, 100, 0);
    std::thread([&] { h.Render(1024, 256); }).join();
    // Past the time the next block would have been due.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    test::OnAHostThread([&] {
        h->setParameter(23, 0.25f);
        EXPECT_EQ(h->getParameter(23), 0.25f);
        h->setParameter(2, 0.75f);
        auto bank = std::make_unique<ProgramData>();
        h->CopyBank(bank.get());
        EXPECT_EQ(bank->programs[0].insts[0].parPan, 0.75f);
        EXPECT_EQ(bank->programs[0].insts[0].parFilterFreq, 0.25f);
    });
    EXPECT_EQ(h->killCount.load(), 0);
    EXPECT_EQ(h->processState.load(), kProcessRendering);
    h.left.clear();
    std::thread([&] { h.Render(512, 256); }).join();
    EXPECT_GT(test::Peak(h.left), 0.01f);
}

}  // namespace
