// Past the queue's size, while another thread makes what was queued: a
// thread that renders (an old renderer, a pool worker) sends more than the
// queue holds while the renderer is held off, and the owner's drain is
// paused in the middle of its pass (a change handler sees each value it
// makes) while the threads go on sending. Nothing is dropped, no older
// value is made after a newer one, no value lands on another instrument.
// ThreadSanitizer runs each case in a process of its own (label "threaded").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EngineHarness.h"
#include "support/HeldBetweenBlocks.h"
#include "support/Watchdog.h"

namespace {

// A thread that has rendered a block of the engine, and runs what it is
// given, one task after another.
class Sender {
public:
    explicit Sender(LumraSorak& engine)
        : thread_([this, &engine] {
              float l[64], r[64];
              float* out[2] = {l, r};
              engine.DoProcessReplacing(out, out, 64);
              {
                  const std::lock_guard lock(mutex_);
                  rendered_ = true;
                  wake_.notify_all();
              }
              for (;;) {
                  {
                      std::unique_lock lock(mutex_);
                      wake_.wait(lock, [this] { return quit_ || task_; });
                      if (!task_)
                          return;
                  }
                  // The task stays in place until it has run: Wait waits for it.
                  task_();
                  const std::lock_guard lock(mutex_);
                  task_ = nullptr;
                  wake_.notify_all();
              }
          })
    {
        Wait();
    }
    ~Sender()
    {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
            wake_.notify_all();
        }
        thread_.join();
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void Post(std::function<void()> task)
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !task_; });
        task_ = std::move(task);
        wake_.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return rendered_ && !task_; });
    }
    void Run(std::function<void()> task)
    {
        Post(std::move(task));
        Wait();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> task_;
    bool quit_ = false, rendered_ = false;
    std::thread thread_;
};

using HeldOff = test_support::HeldBetweenBlocks;

// Pauses the drain once, as it makes the first value of `id` (any id: -1);
// or, with kNoteOnSending, a note-on's sender between its look at the stop
// and its push, or with kPushClaimed, the next sender between taking its
// place in the queue and writing it, as a preempted sender is held.
constexpr int kNoteOnSending = -2, kPushClaimed = -3;
class PauseAt final : public LumraSorak::ChangeHandler {
public:
    PauseAt(LumraSorak& engine, int id) : engine_(engine), id_(id) { engine_.SetChangeHandler(this); }
    ~PauseAt()
    {
        Resume();
        engine_.SetChangeHandler(nullptr);
    }
    PauseAt(const PauseAt&) = delete;
    PauseAt& operator=(const PauseAt&) = delete;

    void AwaitPause() const
    {
        while (!paused_.load())
            std::this_thread::yield();
    }
    void Resume() { resumed_ = true; }

    void ApplyQueuedChange(int, float) override {}
    void QueuedParameterApplied(int id, float) override
    {
        if (id_ < -1 || (id_ >= 0 && id != id_))
            return;
        Pause();
    }
    void NoteOnSending() override
    {
        if (id_ == kNoteOnSending)
            Pause();
    }
    void PushClaimed() override
    {
        if (id_ == kPushClaimed)
            Pause();
    }
    void Released() override {}

private:
    void Pause()
    {
        if (paused_.exchange(true))
            return;
        while (!resumed_.load())
            std::this_thread::yield();
    }
    LumraSorak& engine_;
    const int id_;
    std::atomic<bool> paused_{false}, resumed_{false};
};

void SetMany(LumraSorak& e, int id, int n)
{
    for (int i = 0; i < n; ++i)
        e.setParameter(id, static_cast<float>(i % 100) / 100.0f);
}

// The renderer sends a note-on while an old renderer makes what it had sent
// past the queue's size (this thread's note cannot wait for it): the note
// joins the queue, behind those values, and sounds.
TEST(PastTheQueue, ANoteOnSentWhileAnotherThreadDrainsSounds)
{
    const test_support::Watchdog watchdog("PastTheQueue.ANoteOnSentWhileAnotherThreadDrainsSounds");
    test::Harness h(44100.0f, 4);
    h.Render(128);  // this thread renders
    Sender old(*h);
    {
        HeldOff hold(*h);
        old.Run([&] { SetMany(*h, kParamFilterReso, 4100); });
    }
    PauseAt pause(*h, kParamFilterReso);
    // The old renderer's next set takes the render state and makes the queue.
    old.Post([&] { h->setParameter(kParamFilterFreq, 0.5f); });
    pause.AwaitPause();
    h->NoteOn(60, 100, 0);
    pause.Resume();
    old.Wait();
    h.left.clear();
    h.Render(512);
    EXPECT_EQ(h->keyVelocity[60], 101);
    EXPECT_GT(test::Peak(h.left), 0.0f);
    EXPECT_EQ(h.program().insts[0].parFilterFreq, 0.5f);
    EXPECT_EQ(h.program().insts[0].parFilterReso, 0.99f);
}

// While the drain makes the values held past the queue, the old renderer
// fills the queue again and goes past it once more.
enum class Sent { kNewerValueOfTheSameParameter, kSetsThenAnotherSelection };

class WhileHeldValuesAreMade : public ::testing::TestWithParam<Sent> {};

TEST_P(WhileHeldValuesAreMade, TheyEndAsSent)
{
    const test_support::Watchdog watchdog("PastTheQueue/WhileHeldValuesAreMade");
    test::Harness h(44100.0f, 4);
    h.Render(128);
    Sender old(*h);
    {
        HeldOff hold(*h);
        old.Run([&] {
            SetMany(*h, kParamFilterReso, 4096);
            h->setParameter(kParamPan, 0.25f);  // held past the queue
        });
    }
    PauseAt pause(*h, kParamPan);
    std::thread renderer([&] {
        float l[128], r[128];
        float* out[2] = {l, r};
        h->DoProcessReplacing(out, out, 128);  // makes the queue, pausing at the held value
    });
    pause.AwaitPause();
    old.Run([&] {
        switch (GetParam()) {
        case Sent::kNewerValueOfTheSameParameter:
            for (int i = 0; i < 4096; ++i)
                h->setParameter(kParamFilterFreq, 0.25f);
            h->setParameter(kParamFilterFreq, 0.875f);
            break;
        case Sent::kSetsThenAnotherSelection:
            // The selection and the first filter value still queued, the
            // rest past the queue.
            SetMany(*h, kParamFilterReso, 4094);
            h->setParameter(kParamCurrentInstrument, 1.0f);
            h->setParameter(kParamFilterFreq, 0.5f);
            h->setParameter(kParamFilterFreq, 0.75f);
            h->setParameter(kParamCurrentInstrument, 2.0f);
            break;
        }
    });
    pause.Resume();
    renderer.join();
    h.Render(256);
    const Program& p = h.program();
    EXPECT_EQ(p.insts[0].parPan, 0.25f);
    switch (GetParam()) {
    case Sent::kNewerValueOfTheSameParameter:
        EXPECT_EQ(p.insts[0].parFilterFreq, 0.875f);
        break;
    case Sent::kSetsThenAnotherSelection:
        EXPECT_EQ(p.parCurrentInstrument, 2.0f);
        EXPECT_EQ(p.insts[0].parFilterFreq, 1.0f);
        EXPECT_EQ(p.insts[1].parFilterFreq, 0.75f);
        EXPECT_EQ(p.insts[2].parFilterFreq, 1.0f);
        EXPECT_EQ(p.insts[3].parFilterFreq, 1.0f);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(PastTheQueue, WhileHeldValuesAreMade,
                         ::testing::Values(Sent::kNewerValueOfTheSameParameter, Sent::kSetsThenAnotherSelection),
                         [](const ::testing::TestParamInfo<Sent>& info) {
                             return info.param == Sent::kNewerValueOfTheSameParameter ? "NewerValueOfTheSameParameter"
                                                                                      : "SetsThenAnotherSelection";
                         });

// Notes struck between two sets of a value the strike takes (the part's
// envelope gain, its key follow, whether it plays), the sets and notes past
// the queue's size: each note hears the set made just before it, as with
// nobody holding, whatever the merged values beside the queue.
enum class Between { kOneSetEachSide, kStrikesAcrossParts };

struct NoteCase {
    Between between;
    int count;  // the sets before
};

std::string NoteCaseName(const NoteCase& c)
{
    return std::string(c.between == Between::kOneSetEachSide ? "OneSetEachSide" : "StrikesAcrossParts") +
           std::to_string(c.count);
}

// The next `frames` frames of both, bit for bit.
void ExpectSameBlocksAfter(test::Harness& held, test::Harness& reference, int frames)
{
    for (test::Harness* h : {&held, &reference}) {
        h->left.clear();
        h->right.clear();
        h->Render(frames);
    }
    EXPECT_TRUE(held.left == reference.left && held.right == reference.right) << "the blocks after differ";
}

void PlayBetween(LumraSorak& e, const NoteCase& c)
{
    SetMany(e, kParamFilterReso, c.count);
    switch (c.between) {
    case Between::kOneSetEachSide:
        e.setParameter(kParamVolumeGain, 0.25f);
        e.PitchBendCC(0.25f);
        e.NoteOn(60, 100, 0);
        e.setParameter(kParamVolumeGain, 0.75f);
        e.PitchBendCC(0.75f);
        break;
    case Between::kStrikesAcrossParts:
        // Each part's values set twice, a strike after each.
        for (int s = 0; s < 8; ++s) {
            e.setParameter(kParamCurrentInstrument, static_cast<float>(s % 4));
            e.setParameter(kParamInstOnOff, s % 3 == 0 ? 0.0f : 1.0f);
            e.setParameter(kParamAmpKeyFollow, static_cast<float>(s) / 8.0f);
            e.ModulationCC(static_cast<float>(s) / 8.0f);
            e.NoteOn(48 + 3 * s, 60 + s, 0);
        }
        e.setParameter(kParamCurrentInstrument, 0.0f);
        break;
    }
}

class NotesBetweenSets : public ::testing::TestWithParam<NoteCase> {};

TEST_P(NotesBetweenSets, EachHearsTheSetBeforeIt)
{
    const NoteCase c = GetParam();
    const test_support::Watchdog watchdog("PastTheQueue/NotesBetweenSets/" + NoteCaseName(c));
    test::Harness held(44100.0f, 4), reference(44100.0f, 4);
    held.Render(128);  // this thread renders
    reference.Render(128);
    {
        HeldOff hold(*held);
        PlayBetween(*held, c);
    }
    PlayBetween(*reference, c);
    ExpectSameBlocksAfter(held, reference, 2048);
    for (int k = 0; k < kNumInstruments; ++k) {
        EXPECT_EQ(held.program().insts[k].parVolumeGain, reference.program().insts[k].parVolumeGain);
        EXPECT_EQ(held.program().insts[k].parInstOnOff, reference.program().insts[k].parInstOnOff);
        EXPECT_EQ(held.program().insts[k].parAmpKeyFollow, reference.program().insts[k].parAmpKeyFollow);
    }
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ(held->keyVelocity[key], reference->keyVelocity[key]) << "key " << key;
    EXPECT_EQ(held->pitchBend, reference->pitchBend);
    EXPECT_EQ(held->modulation, reference->modulation);
}

void PrintTo(const NoteCase& c, std::ostream* os)
{
    *os << NoteCaseName(c);
}

std::vector<NoteCase> NoteCases()
{
    std::vector<NoteCase> cases;
    for (const Between b : {Between::kOneSetEachSide, Between::kStrikesAcrossParts})
        for (const int count : {4000, 4095, 4096, 6000})
            cases.push_back({b, count});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PastTheQueue, NotesBetweenSets, ::testing::ValuesIn(NoteCases()),
                         [](const ::testing::TestParamInfo<NoteCase>& info) { return NoteCaseName(info.param); });

// The drain has taken a value and the note sent after it, both past the
// queue's size, when the old renderer sends a newer value of the same
// parameter past the queue again: the note still hears the value sent
// before it.
TEST(PastTheQueue, AValueReplacedWhileTheDrainRunsIsHeardByTheNoteAfterIt)
{
    const test_support::Watchdog watchdog("PastTheQueue.AValueReplacedWhileTheDrainRunsIsHeardByTheNoteAfterIt");
    const auto first = [](LumraSorak& e) {
        SetMany(e, kParamFilterReso, 4096);
        e.setParameter(kParamPan, 0.25f);
        e.setParameter(kParamVolumeGain, 0.25f);
        e.NoteOn(60, 100, 0);
    };
    const auto second = [](LumraSorak& e) {
        SetMany(e, kParamFilterReso, 4096);
        e.setParameter(kParamVolumeGain, 0.75f);
    };
    test::Harness h(44100.0f, 4), reference(44100.0f, 4);
    h.Render(128);
    Sender old(*h);  // renders a block of 64 frames
    reference.Render(128);
    reference.Render(64);
    {
        HeldOff hold(*h);
        old.Run([&] { first(*h); });
    }
    {
        PauseAt pause(*h, kParamPan);
        std::thread renderer([&] {
            float l[128], r[128];
            float* out[2] = {l, r};
            h->DoProcessReplacing(out, out, 128);
        });
        pause.AwaitPause();
        old.Run([&] { second(*h); });
        pause.Resume();
        renderer.join();
    }
    first(*reference);
    reference.Render(128);
    second(*reference);
    ExpectSameBlocksAfter(h, reference, 1024);
    EXPECT_EQ(h->keyVelocity[60], 101);
    EXPECT_EQ(h.program().insts[0].parVolumeGain, 0.75f);
}

// While a save holds the render state, another thread that rendered (the
// old renderer) is held in the middle of a push, its place in the queue
// taken and not yet written, as a preempted sender is; this thread, which
// renders, sends a note between two blocks, behind that place: the note
// sounds in this thread's next block, as with nobody else calling. With the
// queue full behind it, a set this thread sends after the note waits
// beside the queue, and is made after the note, before the block.
enum class Beside { kNothing, kAValue };

class BehindAPushStillBeingWritten : public ::testing::TestWithParam<Beside> {};

TEST_P(BehindAPushStillBeingWritten, TheRenderersNoteSoundsInItsNextBlock)
{
    const bool value = GetParam() == Beside::kAValue;
    const test_support::Watchdog watchdog("PastTheQueue/BehindAPushStillBeingWritten");
    constexpr int kBefore = 4094;  // the old renderer's, its held push the queue's last place but one
    test::Harness h(44100.0f, 4), reference(44100.0f, 4);
    h.Render(128);  // this thread renders
    Sender old(*h);  // renders a block of 64 frames
    reference.Render(128);
    reference.Render(64);
    const auto note = [value](LumraSorak& e) {
        e.NoteOn(60, 100, 0);
        if (value)
            e.setParameter(kParamVolumeGain, 0.5f);
    };
    {
        std::optional<HeldOff> hold(std::in_place, *h);
        if (value)
            old.Run([&] { SetMany(*h, kParamFilterReso, kBefore); });
        PauseAt pause(*h, kPushClaimed);
        old.Post([&] { h->setParameter(kParamPan, 0.25f); });
        pause.AwaitPause();
        note(*h);
        hold.reset();
        if (value)
            SetMany(*reference, kParamFilterReso, kBefore);
        note(*reference);
        ExpectSameBlocksAfter(h, reference, 256);
        EXPECT_EQ(h->keyVelocity[60], 101);
        EXPECT_EQ(h.program().insts[0].parVolumeGain, reference.program().insts[0].parVolumeGain);
        pause.Resume();
        old.Wait();
    }
    reference->setParameter(kParamPan, 0.25f);
    ExpectSameBlocksAfter(h, reference, 1024);
    EXPECT_EQ(h.program().insts[0].parPan, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(PastTheQueue, BehindAPushStillBeingWritten,
                         ::testing::Values(Beside::kNothing, Beside::kAValue),
                         [](const ::testing::TestParamInfo<Beside>& info) {
                             return info.param == Beside::kNothing ? "NothingBesideTheQueue" : "AValueBesideTheQueue";
                         });

// A panel edit of an editor on a thread that has rendered (a UI thread that
// ran an offline bounce, back to drawing) comes when the queue is full: it
// waits for the render state and is made, not dropped.
TEST(PastTheQueue, APanelEditOfAThreadThatRenderedIsMade)
{
    const test_support::Watchdog watchdog("PastTheQueue.APanelEditOfAThreadThatRenderedIsMade");
    test::Harness h(44100.0f, 4);
    h.Render(128);
    Sender ui(*h);
    std::atomic<bool> editing{false};
    {
        HeldOff hold(*h);
        ui.Post([&] {
            SetMany(*h, kParamFilterReso, 4096);
            editing = true;
            h->SetEnvelopePoint(0, 0, 1, 0.375f, 0.25f);
        });
        while (!editing.load())
            std::this_thread::yield();
        // The edit has gone its way (dropped, before) or waits for the hold.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ui.Wait();
    h.Render(128);
    ADSRgraph& graph = *LumraSorak::InstrumentEnvelope(h.program().insts[0], 0);
    EXPECT_EQ(graph.Level(1), 0.375f);
    EXPECT_EQ(graph.Time(1), 0.25f);
    EXPECT_EQ(h.program().insts[0].parFilterReso, 0.95f);
}

// A MIDI thread's note-on is held past its look at the stop while a whole
// stop goes by, under which the key's note-off is kept (and made by a block
// after it, or not yet): the note-off is the newer, and ends the note.
TEST(PastTheQueue, ANoteOnSentBeforeAStopIsEndedByTheNoteOffKeptUnderIt)
{
    const test_support::Watchdog watchdog("PastTheQueue.ANoteOnSentBeforeAStopIsEndedByTheNoteOffKeptUnderIt");
    for (const bool blockBetween : {false, true}) {
        SCOPED_TRACE(blockBetween ? "a block makes the note-off first" : "the note-off still kept");
        test::Harness h(44100.0f, 4);
        h.Render(128);  // this thread renders
        PauseAt held(*h, kNoteOnSending);
        std::thread midi([&] { h->NoteOn(60, 100, 0); });
        held.AwaitPause();
        h->KillProcess();
        h->NoteOff(60);
        h->RestartProcess();
        if (blockBetween)
            h.Render(64);
        held.Resume();
        midi.join();
        h.Render(512);
        EXPECT_EQ(h->keyVelocity[60], 0);
        for (const Voice* v : h->voices)
            EXPECT_FALSE(v->keyHeld);
    }
}

}  // namespace
