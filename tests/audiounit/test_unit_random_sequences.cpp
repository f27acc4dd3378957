// Seeded random sequences of every kind of send (sets of instrument and
// program parameters, selections, ring sources, delay switches, refreshes,
// reloads, panel edits, notes, controllers, program selections, restores,
// reads), from a thread that renders, one that does not, and two at once,
// taking turns in a fixed order. The renderer is held off for stretches of
// them, by another thread's hold between two blocks or by a stop, for about
// as many sends as the queue (4,096) or the log of notes (1,024) holds, or
// a few. Each sequence is played again on another instance with nobody
// holding: the engine's values, the host's store, every read and the blocks
// rendered after each stretch end the same, bit for bit.
//
// The suite plays seeds 1 to 240 (1 to 60 under the sanitizers);
// LUMRA_RANDOM_SEQUENCES=first:count plays others (and prints what kinds of
// send they covered).
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ControlTags.h"
#include "UnitInstance.h"
#include "support/HeldBetweenBlocks.h"
#include "support/Watchdog.h"

namespace unit_test {
namespace {

using test_support::HeldBetweenBlocks;

// Who sends: R renders (this test's thread), R2 renders too, N never does.
enum Sender : uint8_t { kR, kR2, kN };
enum class Senders { kRenderer, kNonRenderer, kTwoRenderers, kRendererAndNonRenderer };
// What holds the renderer off: another thread's hold between two blocks, or
// a stop (the non-rendering sender's own, when it sends alone).
enum class HeldBy { kBetweenBlocks, kStop };

enum class Kind : uint8_t {
    kSet, kRead, kNoteOn, kNoteOff, kAllNotesOff, kController, kWavePoint, kEnvelopePoint,
    kRefresh, kReload, kProgram, kRestore, kBlock, kKinds
};
const char* const kKindNames[] = {"sets",      "reads",      "note-ons",        "note-offs", "all notes off",
                                  "controllers", "wave points", "envelope points", "refreshes", "reloads",
                                  "program selections", "restores", "blocks"};

struct Send {
    Kind kind;
    Sender by;
    int id = 0;  // a parameter; a note; a controller; an instrument
    float value = 0.0f;
    int a = 0, b = 0;  // a velocity; a point and its type or envelope
    float x = 0.0f, y = 0.0f;
};

struct Stretch {
    bool held;
    std::vector<Send> sends;
};

// Why the blocks after a held stretch may differ from those with nobody
// holding (then they are not compared).
enum class Audio { kSame, kValuesMerged, kNotesMerged, kAllOffUnderAStop };

struct Sequence {
    Senders senders;
    HeldBy by;
    std::vector<Stretch> stretches;
    // Whether the blocks after may differ, by design.
    Audio audio = Audio::kSame;
};

// ---------------------------------------------------------------------------
// Making a sequence from a seed

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed)
    {
        for (const ParamInfo& row : kParamTable)
            if (row.field)
                valued_.push_back(row.id);
    }

    Sequence Make()
    {
        Sequence s;
        s.senders = static_cast<Senders>(Int(0, 3));
        // A sender that does not render would wait for another thread's
        // hold (its calls take the turn): the renderer is held off by its
        // own stop.
        s.by = s.senders == Senders::kNonRenderer || Int(0, 1) ? HeldBy::kStop : HeldBy::kBetweenBlocks;
        const int stretches = Int(1, 3);
        for (int i = 0; i < stretches; ++i) {
            s.stretches.push_back(Unheld(s, Int(0, 12)));
            s.stretches.push_back(Held(s));
        }
        s.stretches.push_back(Unheld(s, 4));
        return s;
    }

private:
    std::mt19937 rng_;
    std::vector<int> valued_;
    std::vector<int> recent_;

    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int inThousand) { return Int(0, 999) < inThousand; }

    float Value(int id)
    {
        const float max = static_cast<unsigned>(id) < static_cast<unsigned>(kNumParams) ? kParamTable[id].max : 1.0f;
        switch (Int(0, 11)) {
        case 0: return -0.25f;
        case 1: return max + 0.5f;
        case 2: return Chance(500) ? std::nanf("") : 1e30f;
        default: return static_cast<float>(Int(0, 64)) / 64.0f * max;
        }
    }

    int ReadId()
    {
        const int pick = Int(0, 9);
        if (pick < 6 && !recent_.empty())
            return recent_[static_cast<size_t>(Int(0, static_cast<int>(recent_.size()) - 1))];
        if (pick < 9)
            return valued_[static_cast<size_t>(Int(0, static_cast<int>(valued_.size()) - 1))];
        return Int(0, kNumControlTags - 1);
    }

    Send Set(Sender by, int id, float value)
    {
        recent_.push_back(id);
        if (recent_.size() > 8)
            recent_.erase(recent_.begin());
        return {Kind::kSet, by, id, value};
    }

    // What a stretch sends past the queue's size.
    enum class Past { kAnything, kNotesOnly, kNoNotes };

    // One send of `by`; `stopped`: no note-on (a stop ignores it, by design);
    // `edits`: panel edits too (they wait for room in the queue).
    Send Random(Sender by, bool stopped, bool edits, Past past)
    {
        const int roll = Int(0, 999);
        const auto note = [&] {
            if (!stopped && Int(0, 1))
                return Send{Kind::kNoteOn, by, Int(36, 84), 0.0f, Int(1, 127)};
            return Send{Kind::kNoteOff, by, Int(36, 84)};
        };
        if (past == Past::kNotesOnly)
            return roll < 700 ? note() : Send{Kind::kRead, by, ReadId()};

        if (roll < 380 || (past == Past::kNoNotes && roll >= 545 && roll < 645)) {
            const int id = valued_[static_cast<size_t>(Int(0, static_cast<int>(valued_.size()) - 1))];
            return Set(by, id, Value(id));
        }
        if (roll < 440)
            return Set(by, kParamCurrentInstrument, Chance(800) ? static_cast<float>(Int(0, 3)) : Value(93));
        if (roll < 470)
            return Set(by, kParamRingSource, Chance(800) ? static_cast<float>(Int(0, 4)) : Value(89));
        if (roll < 500) {
            const float values[] = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f};
            return Set(by, Int(0, 1) ? kParamDelaySync : kParamDelayFree, values[Int(0, 4)]);
        }
        if (roll < 510) {
            // Ids that only the host's store keeps.
            const int ids[] = {kTagPanelRefresh, kTagPresetFileMenu, kTagPanelSelect + 3, kTagFilterTypeMenu};
            return Set(by, ids[Int(0, 3)], static_cast<float>(Int(0, 8)));
        }
        if (roll < 520)
            return {Kind::kRefresh, by};
        if (roll < 522)
            return {Kind::kReload, by};
        if (roll < 535 && edits) {
            if (Int(0, 1))
                return {Kind::kWavePoint, by, Int(0, 3), 0.0f, Int(0, 7), Int(-1, 4),
                        static_cast<float>(Int(0, 64)) / 64.0f, static_cast<float>(Int(-64, 64)) / 64.0f};
            return {Kind::kEnvelopePoint, by, Int(0, 3), 0.0f, Int(0, 3), Int(0, 8),
                    static_cast<float>(Int(0, 64)) / 64.0f, static_cast<float>(Int(0, 64)) / 64.0f};
        }
        if (roll < 640)
            return note();
        if (roll < 645)
            return {Kind::kAllNotesOff, by};
        if (roll < 700)
            return {Kind::kController, by, Int(0, 2), 0.0f, Int(0, 127), Int(0, 127)};
        return {Kind::kRead, by, ReadId()};
    }

    // Turns of the senders, each a run of a few sends, while `more`.
    template <class More, class Make>
    void Turns(const Sequence& s, bool held, More more, Make make)
    {
        Sender by = kR;
        while (more()) {
            switch (s.senders) {
            case Senders::kRenderer: by = kR; break;
            case Senders::kNonRenderer: by = kN; break;
            case Senders::kTwoRenderers: by = Int(0, 1) ? kR : kR2; break;
            case Senders::kRendererAndNonRenderer: by = held || Int(0, 1) ? kR : kN; break;
            }
            for (int run = Int(1, 48); run > 0 && more(); --run)
                make(by);
        }
    }

    Stretch Unheld(const Sequence& s, int length)
    {
        Stretch stretch{false, {}};
        // The note-offs a stop kept are made by the next block that renders
        // (or the next note): one comes first, so that no change sent after
        // the stop comes before them.
        if (s.by == HeldBy::kStop && !s.stretches.empty())
            stretch.sends.push_back({Kind::kBlock, kR});
        int sent = 0;
        Turns(s, false, [&] { return sent < length; }, [&](Sender by) {
            ++sent;
            const int roll = Int(0, 99);
            if (roll < 8)
                stretch.sends.push_back({Kind::kProgram, by, Int(0, kNumPrograms - 1)});
            else if (roll < 11)
                stretch.sends.push_back({Kind::kRestore, by});
            else if (roll < 25)
                stretch.sends.push_back({Kind::kBlock, kR});
            else
                stretch.sends.push_back(Random(by, false, true, Past::kAnything));
        });
        // The blocks after: what the sends made, heard.
        for (int i = 0; i < 3; ++i)
            stretch.sends.push_back({Kind::kBlock, kR});
        return stretch;
    }

    Stretch Held(Sequence& s)
    {
        // Sends that join the queue (or wait beside it): a few, about as many
        // as the log or the queue holds (only notes past it), past the queue
        // by about a log's worth of notes (so that the log holds only them),
        // or by some 2,000 changes and no note.
        int target = 0;
        Past past = Past::kNotesOnly;
        switch (Int(0, 5)) {
        case 0: case 1: target = Int(1, 48); break;
        case 2: target = Int(1000, 1100); break;
        case 3: target = Int(4080, 4110); break;
        case 4: target = 4096 + Int(950, 1100); break;
        case 5: target = Int(6000, 6500); past = Past::kNoNotes; break;
        }
        const bool stopped = s.by == HeldBy::kStop;
        const bool allOff = !stopped || Chance(100);
        Stretch stretch{true, {}};
        std::vector<Send> offs;
        int pushes = 0, notesPast = 0, valuesPast = 0;
        bool reloaded = false;
        Turns(s, true, [&] { return pushes < target; }, [&](Sender by) {
            Send send = Random(by, stopped, pushes < 4000, pushes >= 4096 ? past : Past::kAnything);
            // The pass makes only the last of several reloads (a note
            // between them would hear it): one a stretch.
            if (send.kind == Kind::kReload && std::exchange(reloaded, true))
                send.kind = Kind::kRefresh;
            if (send.kind == Kind::kAllNotesOff && !allOff)
                send = {Kind::kNoteOff, by, 60};
            if (send.kind != Kind::kRead) {
                const bool note = send.kind == Kind::kNoteOn || send.kind == Kind::kNoteOff;
                notesPast += pushes >= 4096 && note;
                valuesPast += pushes >= 4096 && !note;
                ++pushes;
            }
            // A stop keeps note-offs by key and makes them once rendering
            // runs, after what was sent after them (a release hears it) and
            // in the order of the keys (a voice goes back to a key still
            // held): one a stretch, sent last.
            if (stopped && (send.kind == Kind::kNoteOff || send.kind == Kind::kAllNotesOff)) {
                if (offs.empty())
                    offs.push_back(send);
                else
                    send = {Kind::kRead, by, ReadId()};
            }
            if (!stopped || (send.kind != Kind::kNoteOff && send.kind != Kind::kAllNotesOff))
                stretch.sends.push_back(send);
        });
        for (const Send& off : offs) {
            stretch.sends.push_back(off);
            // It keeps an all notes off as every key's note-off, which does
            // not clear the filters' memory as one made at once does.
            s.audio = off.kind == Kind::kAllNotesOff ? Audio::kAllOffUnderAStop : s.audio;
        }
        if (s.senders == Senders::kNonRenderer)
            return stretch;
        // Beside the queue, a later send of a value replaces an earlier one
        // (the shapers' and the phase's state follows every set, not only
        // the last); notes past the log are kept by key, a key's strikes but
        // its last merged.
        if (valuesPast > 0)
            s.audio = Audio::kValuesMerged;
        if (notesPast > 1024)
            s.audio = Audio::kNotesMerged;
        return stretch;
    }
};

// ---------------------------------------------------------------------------
// Playing it

// A thread of its own that runs one task at a time for the test's thread,
// which waits for each.
class Worker {
public:
    Worker()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              for (;;) {
                  wake_.wait(lock, [this] { return quit_ || task_; });
                  if (!task_)
                      return;
                  lock.unlock();
                  task_();
                  lock.lock();
                  task_ = nullptr;
                  wake_.notify_all();
              }
          })
    {
    }
    ~Worker()
    {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    void Run(std::function<void()> task)
    {
        std::unique_lock lock(mutex_);
        task_ = std::move(task);
        wake_.notify_all();
        wake_.wait(lock, [this] { return !task_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> task_;
    bool quit_ = false;
    std::thread thread_;
};

struct Played {
    std::vector<float> reads;
    std::vector<float> output;
};

void Make(Instance& u, const Send& s, Played& p, CFPropertyListRef saved)
{
    switch (s.kind) {
    case Kind::kSet:
        u.Set(static_cast<AudioUnitParameterID>(s.id), s.value);
        break;
    case Kind::kRead:
        p.reads.push_back(u.Get(static_cast<AudioUnitParameterID>(s.id)));
        break;
    case Kind::kNoteOn:
        u.Midi(0x90, static_cast<UInt32>(s.id), static_cast<UInt32>(s.a));
        break;
    case Kind::kNoteOff:
        u.Midi(0x80, static_cast<UInt32>(s.id), 0);
        break;
    case Kind::kAllNotesOff:
        u.Midi(0xB0, 123, 0);
        break;
    case Kind::kController:
        if (s.id == 2)
            u.Midi(0xE0, static_cast<UInt32>(s.a), static_cast<UInt32>(s.b));
        else
            u.Midi(0xB0, static_cast<UInt32>(s.id + 1), static_cast<UInt32>(s.a));
        break;
    case Kind::kWavePoint:
        u.engine->MoveWavePoint(s.id, s.a, s.x, s.y, s.b);
        break;
    case Kind::kEnvelopePoint:
        u.engine->SetEnvelopePoint(s.id, s.b, s.a, s.y, s.x);
        break;
    case Kind::kRefresh:
        u.Set(kTagInstrumentRefresh, 1.0f);
        break;
    case Kind::kReload:
        u.Set(kTagProgramReload, 1.0f);
        break;
    case Kind::kProgram:
        EXPECT_EQ(u.SelectProgram(s.id), noErr);
        break;
    case Kind::kRestore:
        EXPECT_EQ(AudioUnitSetProperty(u.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved,
                                       sizeof saved),
                  noErr);
        break;
    case Kind::kBlock:
        u.Render();
        p.output.insert(p.output.end(), u.left.begin(), u.left.end());
        p.output.insert(p.output.end(), u.right.begin(), u.right.end());
        break;
    case Kind::kKinds:
        break;
    }
}

struct Threads {
    Worker r2, n;
};

// This thread is R. With `holding`, the held stretches are held.
Played Play(const Sequence& s, Instance& u, bool holding, Threads& t)
{
    Played p;
    // The state a restore brings back: the instance's own as it began.
    bool restores = false;
    for (const Stretch& stretch : s.stretches)
        for (const Send& send : stretch.sends)
            restores = restores || send.kind == Kind::kRestore;
    CFPropertyListRef saved = restores ? u.SaveState() : nullptr;
    u.Render();
    if (s.senders == Senders::kTwoRenderers)
        t.r2.Run([&] { u.Render(); });
    for (const Stretch& stretch : s.stretches) {
        std::optional<HeldBetweenBlocks> between;
        std::optional<HeldStop> stop;
        const bool ownStop = holding && stretch.held && s.senders == Senders::kNonRenderer;
        if (ownStop)
            t.n.Run([&] { u.engine->KillProcess(); });
        else if (holding && stretch.held && s.by == HeldBy::kBetweenBlocks)
            between.emplace(*u.engine);
        else if (holding && stretch.held)
            stop.emplace(*u.engine);
        for (size_t i = 0; i < stretch.sends.size();) {
            // A run of one sender's sends, made on its thread.
            size_t end = i + 1;
            while (end < stretch.sends.size() && stretch.sends[end].by == stretch.sends[i].by)
                ++end;
            const auto run = [&, i, end] {
                for (size_t k = i; k < end; ++k)
                    Make(u, stretch.sends[k], p, saved);
            };
            switch (stretch.sends[i].by) {
            case kR: run(); break;
            case kR2: t.r2.Run(run); break;
            case kN: t.n.Run(run); break;
            }
            i = end;
        }
        if (ownStop)
            t.n.Run([&] { u.engine->RestartProcess(); });
    }
    if (saved)
        CFRelease(saved);
    return p;
}

// The first difference between the held instance and the one nobody held, or "".
std::string Difference(const Sequence& s, Instance& held, Instance& alone, const Played& h, const Played& a)
{
    std::ostringstream d;
    if (h.reads.size() != a.reads.size())
        return "the count of reads";
    for (size_t i = 0; i < h.reads.size(); ++i) {
        if (std::bit_cast<uint32_t>(h.reads[i]) != std::bit_cast<uint32_t>(a.reads[i])) {
            d << "read " << i << ": " << h.reads[i] << " held, " << a.reads[i] << " with nobody holding";
            return d.str();
        }
    }
    for (int id = 0; id < kNumControlTags; ++id) {
        if (held.Stored(id) != alone.Stored(id)) {
            d << "store of " << id << ": " << held.Stored(id) << " held, " << alone.Stored(id) << " alone";
            return d.str();
        }
    }
    if (held.engine->currentProgram != alone.engine->currentProgram)
        return "the current program";
    const Program& hp = *held.engine->pCurrentProgram;
    const Program& ap = *alone.engine->pCurrentProgram;
    for (int id = 0; id < kNumParams; ++id) {
        if (!kParamTable[id].field)
            continue;
        for (int k = 0; k < kNumInstruments; ++k) {
            if (held.Engine(id, k) != alone.Engine(id, k)) {
                d << "engine's " << id << " of instrument " << k << ": " << held.Engine(id, k) << " held, "
                  << alone.Engine(id, k) << " alone";
                return d.str();
            }
        }
    }
    for (int k = 0; k < kNumInstruments; ++k) {
        const TimeGraph& hw = hp.insts[k].pWaveform;
        const TimeGraph& aw = ap.insts[k].pWaveform;
        if (hw.numPoints != aw.numPoints ||
            std::memcmp(hw.points, aw.points, sizeof(hw.points[0]) * static_cast<size_t>(hw.numPoints)) != 0)
            return "a waveform's points";
        for (int e = 0; e < LumraSorak::kInstrumentEnvelopes; ++e) {
            const ADSRgraph& he = *LumraSorak::InstrumentEnvelope(const_cast<Instrument&>(hp.insts[k]), e);
            const ADSRgraph& ae = *LumraSorak::InstrumentEnvelope(const_cast<Instrument&>(ap.insts[k]), e);
            for (int point = 0; point < 4; ++point)
                if (he.Level(point) != ae.Level(point) || he.Time(point) != ae.Time(point))
                    return "an envelope's points";
        }
    }
    for (int key = 0; key < kNumKeys; ++key)
        if (held.engine->keyVelocity[key] != alone.engine->keyVelocity[key])
            return "a key's velocity";
    if (s.audio == Audio::kSame && h.output != a.output)
        return "the blocks after";
    return "";
}

std::string Describe(const Sequence& s)
{
    const char* const senders[] = {"a thread that renders", "a thread that does not render", "two that render",
                                   "one that renders and one that does not"};
    std::ostringstream d;
    d << "from " << senders[static_cast<int>(s.senders)] << ", held off "
      << (s.by == HeldBy::kStop ? "by a stop" : "between blocks") << ", stretches";
    for (const Stretch& stretch : s.stretches)
        if (stretch.held)
            d << " " << stretch.sends.size();
    return d.str();
}

// The suite's seeds, in blocks that run as tests of their own (in
// processes of their own, side by side), a quarter of them under the
// sanitizers; LUMRA_RANDOM_SEQUENCES=first:count plays those instead, in the
// first block.
constexpr uint32_t kBlocks = 4, kSeedsPerBlock = test_support::detail::kSlowdown > 1 ? 15 : 60;

class RandomSequences : public UnitThreads, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RandomSequences, EndAsWithNobodyHolding)
{
    uint32_t first = 1 + GetParam() * kSeedsPerBlock, count = kSeedsPerBlock;
    const char* range = std::getenv("LUMRA_RANDOM_SEQUENCES");
    if (range && GetParam() != 0)
        GTEST_SKIP() << "the seeds of LUMRA_RANDOM_SEQUENCES play in the first block";
    if (range && std::sscanf(range, "%u:%u", &first, &count) != 2)
        FAIL() << "LUMRA_RANDOM_SEQUENCES=first:count";
    test_support::Watchdog watchdog("RandomSequences/EndAsWithNobodyHolding/" + std::to_string(GetParam()),
                                    60 + static_cast<int>(count / 2));
    Threads threads;
    int differing = 0, unheard[4] = {};
    std::map<std::string, int> firstDifferences;
    long sent[static_cast<int>(Kind::kKinds)] = {};
    long bySender[3] = {}, configurations[4][2] = {};
    for (uint32_t seed = first; seed < first + count; ++seed) {
        const Sequence s = Generator(seed).Make();
        for (const Stretch& stretch : s.stretches)
            for (const Send& send : stretch.sends) {
                ++sent[static_cast<int>(send.kind)];
                ++bySender[send.by];
            }
        ++configurations[static_cast<int>(s.senders)][static_cast<int>(s.by)];
        ++unheard[static_cast<int>(s.audio)];
        Instance held, alone;
        ASSERT_TRUE(held.Open() && alone.Open());
        const Played h = Play(s, held, true, threads);
        const Played a = Play(s, alone, false, threads);
        const std::string difference = Difference(s, held, alone, h, a);
        if (difference.empty())
            continue;
        if (differing++ < 5)
            ADD_FAILURE() << "seed " << seed << " (" << Describe(s) << "): " << difference;
        ++firstDifferences[difference.substr(0, difference.find_first_of(":0123456789"))];
    }
    EXPECT_EQ(differing, 0) << "of " << count << " sequences from seed " << first;
    if (!range)
        return;
    std::printf("%u sequences from seed %u: %d differ; blocks compared in %d, not in %d (values merged beside "
                "the queue), %d (notes past the log), %d (an all notes off under a stop)\n",
                count, first, differing, unheard[0], unheard[1], unheard[2], unheard[3]);
    for (const auto& [what, n] : firstDifferences)
        std::printf("  first difference in %s: %d\n", what.c_str(), n);
    for (int k = 0; k < static_cast<int>(Kind::kKinds); ++k)
        std::printf("  %s: %ld\n", kKindNames[k], sent[k]);
    std::printf("  sends of R %ld, R2 %ld, N %ld\n", bySender[kR], bySender[kR2], bySender[kN]);
    const char* const senders[] = {"R", "N", "R and R2", "R and N"};
    for (int c = 0; c < 4; ++c)
        std::printf("  senders %s: held between blocks %ld, by a stop %ld\n", senders[c], configurations[c][0],
                    configurations[c][1]);
}

INSTANTIATE_TEST_SUITE_P(UnitThreads, RandomSequences, ::testing::Range(0u, kBlocks),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seeds" + std::to_string(1 + info.param * kSeedsPerBlock) + "To" +
                                    std::to_string((info.param + 1) * kSeedsPerBlock);
                         });

}  // namespace
}  // namespace unit_test

