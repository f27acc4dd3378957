#pragma once
// Threads: who may touch the engine's render state (the voices, the current
// program, the effects) when, and how everything else waits its turn.
//
// - Roles. A thread renders once it has called for a block of any engine
//   (a pool worker, a thread handed the rendering, a UI thread that
//   bounced). Each thread knows this of itself (thread-local, one flag, no
//   table that a large session could outgrow).
// - Audio sections. The render state has one owner at a time: a thread
//   inside an audio section, or the thread that holds rendering stopped.
//   Sections are entered one at a time (the section's lock):
//     * a block always enters: when another thread holds a section between
//       blocks, the block waits for it (its work is bounded and never
//       waits) on a lock whose holder inherits the block's priority, and no
//       new section begins while a block waits. A block gives itself up
//       (renders silence) only under a stop;
//     * a thread that renders enters between its blocks without waiting or
//       not at all (a block waits, another section is held, rendering is
//       stopped, something sent meanwhile still waits beside the queue):
//       what it cannot make at once it queues, made before its next block,
//       reads it answers from the view of what its sends will make
//       (ValueView.h);
//     * any other thread holds a section through BetweenBlocks, which waits
//       for the block in flight: to read the render state (a bank copy for
//       a save, a program file save, the clipboard's copy), to make the
//       queue, or to make a change the queue cannot take.
//   Entering a section first makes what others queued (TakeOver).
// - The turn. Threads that do not render take turns (ControlLock) for what
//   they read and write of the bank; a stop and a BetweenBlocks hold take
//   it too, so under one's own turn no other thread's stop is in force.
// - Stops. KillProcess holds rendering stopped (nested) until the matching
//   RestartProcess: for what replaces records under the voices' feet (a
//   program selection, a restore, a paste, a ring-source change from a
//   thread that does not render). Blocks meanwhile are silent, note-ons
//   ignored, note-offs kept for later.
// - Waits. Every wait for another thread sleeps until that thread lets go:
//   a stop waits for the section in flight on the section's lock (its
//   holder runs at the stopping thread's priority meanwhile), a hold sleeps
//   while a block waits and while a push it needs is half written, the turn
//   sleeps while a bank write runs (sync/WakeWord.h). So every stop
//   completes whatever the threads' priorities and cores: a thread that
//   spun or yielded would keep a preempted renderer of lower priority on
//   its core from ever finishing its block. The thread that lets go makes
//   a system call only when another has said it sleeps.
// - The queue. One ordered road for every change that cannot be made at
//   once (parameters, unit changes, panel edits, notes, controllers),
//   drained by each owner as it takes over, in order. It takes every push
//   while it has room. Past its size a thread that may wait makes its change
//   between two blocks (so does an editor's panel edit on a thread that has
//   rendered: it never comes from inside a render call). Any other change of
//   a thread that renders, which never waits, waits beside the queue
//   (HeldChanges.h): notes whole and in order while its log has room, the
//   rest (and notes past the log) kept by what it changes: a value per
//   parameter and instrument (the instrument selected as it was sent; a
//   refresh per instrument), per controller, and per key its last note-on
//   and last note-off; a value a note was sent after goes into the log as
//   it is replaced, so the note hears it. Each keeps its place against the
//   queue and among the others (one 64-bit count of sends, noted by each
//   push), and is made there, on its instrument: the last value stands, no
//   note is dropped, and no note-off is made before an older note-on. A
//   drain makes one pass over what was queued or waits beside the queue
//   when it began. Of the reloads and of the category sorts in it, only the
//   last is made, and of the refreshes of one instrument the last (whatever
//   was selected between, but for a reload or a sort). What the voices make
//   of waveform point moves, interpolation changes and all notes off, it
//   makes once (OncePerDrain.h): its cost follows what it makes, not how
//   many changes came. A push another thread is still writing holds up none
//   of it (ChangeQueue.h): what a thread that renders queues between its
//   blocks is made before its next block.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/ChangeQueue.h"
#include "engine/ValueView.h"
#include "sync/WakeWord.h"

// processState values of the stop handshake.
enum ProcessState : int32_t { kProcessRendering = 0, kProcessStopRequested = 1, kProcessStopped = 2 };

class EngineThreads {
public:
    // MIDI keys.
    static constexpr int kKeys = 128;
    std::atomic<int32_t> processState{kProcessRendering};
    // How deep the stop is nested; written only by the thread holding it.
    std::atomic<int32_t> killCount{0};

    // Stops rendering (nested: the last RestartProcess lets it run again).
    // Any number of threads may call them: a stop is one thread's, and the
    // others wait for their turn. A thread inside an audio section already
    // holds the render state: for it both do nothing.
    void KillProcess();
    void RestartProcess();
    // A stop for a scope: rendering goes on when it ends, also by a throw.
    class StopHold {
    public:
        explicit StopHold(EngineThreads& engine) : engine_(&engine) { engine.KillProcess(); }
        ~StopHold() { Release(); }
        StopHold(const StopHold&) = delete;
        StopHold& operator=(const StopHold&) = delete;
        // Lets rendering go on before the scope ends.
        void Release()
        {
            if (engine_)
                std::exchange(engine_, nullptr)->RestartProcess();
        }

    private:
        EngineThreads* engine_;
    };

    class ControlLock {
    public:
        // Nothing inside an audio section, which already owns the render
        // state (and must not wait for a thread that waits for it), nor for
        // no engine.
        explicit ControlLock(EngineThreads& engine) : ControlLock(&engine) {}
        explicit ControlLock(EngineThreads* engine) : engine_(engine && !engine->InAudioCall() ? engine : nullptr)
        {
            if (engine_)
                engine_->LockControl();
        }
        ~ControlLock()
        {
            if (engine_)
                engine_->UnlockControl();
        }
        ControlLock(const ControlLock&) = delete;
        ControlLock& operator=(const ControlLock&) = delete;

    private:
        EngineThreads* engine_;
    };
    // The turn, for a caller that cannot hold a ControlLock's scope.
    void LockControl();
    void UnlockControl();

    // The render state held between two blocks by a thread that does not own
    // it (with the turn): waits for the block in flight, makes what is
    // queued, and keeps the next block waiting until the scope ends. Nothing
    // for a thread that owns the render state already. Keep the scope's work
    // small and free of waits: a block waits for all of it.
    class BetweenBlocks {
    public:
        explicit BetweenBlocks(EngineThreads& engine);
        ~BetweenBlocks();
        BetweenBlocks(const BetweenBlocks&) = delete;
        BetweenBlocks& operator=(const BetweenBlocks&) = delete;

    private:
        EngineThreads& engine_;
        ControlLock turn_;
        bool held_;
    };

    // Inside an audio section, for a change that moves records other than
    // the current program's (the category sort), which the turn's holders
    // read: false, with nothing begun, while a thread holds the turn. A
    // thread taking the turn waits for a write begun to end.
    bool TryBeginBankWrite();
    void EndBankWrite() { bankWrite.Store(0); }
    // Whether this thread renders (it has called for a block).
    bool OnAudioThread() const;
    // An audio section for a call that reads or writes the render state
    // between blocks, on a thread that renders: false, and nothing entered,
    // while a block is in flight or waiting, another thread owns the render
    // state, rendering is stopped, or something sent during the drain as it
    // entered still waits beside the queue. Nested sections enter at once.
    bool EnterAudioCall() { return EnterAudio(); }
    void LeaveAudioCall() { LeaveAudio(); }
    bool InAudioCall() const;
    // Whether this thread may write the render state now: it is in an audio
    // section, or it holds rendering stopped.
    bool OwnsRenderState() const;
    // Whether this thread holds the turn, a stop or an audio section.
    bool HoldsAnything() const;

    // What the unit around the engine does with changes that reach it
    // through the queue, and when a thread lets go of the engine.
    class ChangeHandler {
    public:
        // A whole unit change (its store, follow-ups and notices) that was
        // queued; id kReloadOnly: the current program reloaded, nothing
        // stored.
        static constexpr int kReloadOnly = -1;
        virtual void ApplyQueuedChange(int id, float value) = 0;
        // A queued parameter change was made in the engine: the host's
        // store follows it in the same order.
        virtual void QueuedParameterApplied(int id, float value) = 0;
        // The calling thread holds nothing of the engine any more.
        virtual void Released() = 0;
        // A drain has made what it took, on the thread that still owns the
        // render state: what the unit put off until then (the store of a
        // new selection's values) is done now.
        virtual void QueuedMade() {}
        // A note-on about to be queued, its look at the stop taken: the
        // place where a test holds its sender, as a preempted one is held.
        virtual void NoteOnSending() {}
        // A push has taken its place in the queue and not yet written it
        // (the same, for a sender preempted in the middle of its push).
        virtual void PushClaimed() {}

    protected:
        ~ChangeHandler() = default;
    };
    void SetChangeHandler(ChangeHandler* handler) { changeHandler = handler; }
    // A whole unit change from a thread that renders but could not enter
    // an audio section: made by the next owner, in order (the view counts
    // it in, made by the unit's rules).
    void QueueUnitChange(int id, float value);
    // Whether this thread, owning the render state, is making what others
    // queued (only an owner reads the owner's flag).
    bool MakingQueued() const { return OwnsRenderState() && draining; }
    // Makes the bank safe to read on this thread: parameter changes still
    // queued are made first.
    void SyncParameters();
    // The same on any thread, for a save, which waits between two blocks for
    // its copy anyway: the host's store then holds every change queued.
    void SyncBeforeSave();

protected:
    struct QueuedParameter;
    // What the engine around the threads does for them.
    struct EngineCalls {
        // Makes a change, taken from the queue (queued) or at once.
        void (*apply)(EngineThreads& engine, const QueuedParameter& change, bool queued);
        // The instrument selected now (the drain follows the selections it
        // makes from there).
        int (*selected)(const EngineThreads& engine);
        // A drain has made its changes: what the engine put off while it
        // drained is made now, before anything else reads it.
        void (*drained)(EngineThreads& engine);
        // Writes the engine's value of a word of the view (row * kNumParams
        // + id; -1: every word) into it (ValueView::Publish), as the owner
        // lets go.
        void (*publish)(EngineThreads& engine, int word);
    };
    EngineThreads(float selection, const EngineCalls& calls);
    ~EngineThreads();
    EngineThreads(const EngineThreads&) = delete;
    EngineThreads& operator=(const EngineThreads&) = delete;

    // A queued change: a parameter (index 0 and up, made in the engine) or
    // another kind below.
    enum ChangeKind : int32_t {
        kEditWavePoint = -1,
        kEditWavePointType = -2,
        kEditEnvelopePoint = -3,
        kNoteOnEvent = -4,   // point: the note, type: the velocity, instrument: the frame,
                             // x: the stop count as it was sent (its bits)
        kNoteOffEvent = -5,  // point: the note
        kAllNotesOffEvent = -6,
        kUnitChange = -7,       // envelope: the id (or kReloadOnly); type: kCounted or 0;
                                // instrument: its row; point: kOnRow, made on that row's instrument
        kControllerEvent = -8,  // point: the controller (Controller), value: its value
    };
    // A parameter or unit change the view counted in (a parameter's row is
    // its `point`).
    static constexpr int16_t kCounted = 1;
    static constexpr int16_t kOnRow = 1;
    // The row of a change's values: an instrument parameter's is the
    // instrument selected as of the change, any other's kProgramRow.
    static constexpr int kProgramRow = 4;
    static constexpr int kRows = 5;
    static_assert(kRows == ValueView::kRows);
    int RowFor(int id) const;
    enum Controller : int16_t { kPitchBend = 0, kModulation = 1, kBreath = 2, kControllers = 3 };
    struct QueuedParameter {
        int32_t index;
        float value;
        // Panel edits: the instrument, the envelope, the point, its type and
        // its new place. A parameter: instrument 0, made on the selected
        // instrument, or k + 1, made on instrument k.
        int16_t instrument;
        int16_t envelope;
        int16_t point;
        int16_t type;
        float x;
        float y;
        // Set by the push: the sends beside the queue before it.
        uint64_t sent = 0;
    };

    // What a read on a thread that renders answers while another thread owns
    // the render state (ValueView.h): for the row the thread's selection
    // addresses. Storage of its own, as the held changes'.
    std::unique_ptr<ValueView> view = std::make_unique<ValueView>();
    float ViewedValue(int id) const;
    // The owner has changed a value of the engine, or all of them (the
    // program it plays): the view takes the engine's as it lets go (a value
    // made at once between blocks, as it is made: ValueView.h).
    void ViewChanged(int row, int id, float value);
    void ViewChanged() { view->owner.changedAll = true; }
    // A change from any thread: made at once where this thread may, queued
    // on a thread that renders, else queued or made under BetweenBlocks.
    void SubmitChange(const QueuedParameter& change);
    // A note or controller event: made at once in an audio section where the
    // event keeps its place, else queued (note-ons only while rendering runs).
    void SubmitEvent(QueuedParameter event);
    // A note-off under a stop: kept, and made once rendering runs.
    void KeepNoteOff(const QueuedParameter& event);
    // Stops begun and ended (odd while one is in force), and per key the
    // stop the last note-off kept under a stop was sent in: a note-on sent
    // before that stop is older than the note-off (PlayNote).
    std::atomic<uint32_t> stopCount{0};
    std::atomic<uint32_t> offKeptIn[kKeys] = {};
    bool OlderThanKeptOff(int note, uint32_t sentStops) const
    {
        return static_cast<int32_t>(offKeptIn[note].load() - sentStops) > 0;
    }
    // The stop count whose low `bits` bits are `low`, at most the count now.
    uint32_t StopCountNear(uint32_t low, int bits) const
    {
        const uint32_t now = stopCount.load();
        return now - ((now - low) & ((1u << bits) - 1));
    }
    // Whether a note event from this thread goes to the queue: a thread that
    // does not render keeps its place behind the changes it queued before.
    bool BehindQueuedChanges() const;
    // Before the first block nobody would drain the queue: a thread that
    // does not render makes its change under BetweenBlocks, which costs
    // nothing while no block is in flight.
    bool NeverRendered() const { return !hasRendered.load(); }
    // Whether the owner, which alone may call it, is making what others
    // queued.
    bool Draining() const { return draining; }

    // A block's section (see Audio sections above); false under a stop.
    bool EnterBlock();
    bool EnterAudio();
    void LeaveAudio();
    // Leaves the audio section on every way out of a call.
    struct AudioExit {
        EngineThreads* engine;
        ~AudioExit() { engine->LeaveAudio(); }
    };
    void MarkRendering();

    // The selection as of the last change made or queued: queued instrument
    // parameters are the instrument's it names.
    std::atomic<float> lastSelection;
    void NoteSelection(int index, float value);
    ChangeHandler* changeHandler = nullptr;

    // Note-offs that arrive while rendering is stopped (or past the queue)
    // are kept and made once it runs again, so no key is left sounding.
    std::atomic<bool> anyPendingOff{false};
    std::atomic<bool> pendingOff[kKeys] = {};

private:
    const EngineCalls& calls;
    void ApplyChange(const QueuedParameter& change, bool queued) { calls.apply(*this, change, queued); }
    // As the owner lets go: the words it changed take the engine's values.
    void PublishView();
    // A send counted in, made (or skipped) by the drain's pass; the pass's
    // sends counted out as it ends. (Only CountIn marks a change counted, for
    // a kept id and its row.)
    void CountOutMade(const QueuedParameter& change)
    {
        const int word = CountedWord(change);
        if (word < 0)
            return;
        ValueView::Owner& o = view->owner;
        if (o.madeInPass[word]++ == 0)
            o.madeWords[o.madeWordCount++] = int16_t(word);
    }
    void CountOutPass();
    // The view's word (row * kNumParams + id) of a change CountIn counted
    // in; -1 for any other.
    static int CountedWord(const QueuedParameter& change)
    {
        if (change.type != kCounted)
            return -1;
        if (change.index == kUnitChange)
            return change.instrument * kNumParams + change.envelope;
        return change.index >= 0 ? change.point * kNumParams + change.index : -1;
    }
    // Joins the queue, or past its size waits beside it (HoldOver).
    void Queue(const QueuedParameter& change);
    // A push, with the count of sends beside the queue before it.
    bool Push(QueuedParameter change);
    static bool IsReload(const QueuedParameter& change);
    static bool IsSort(const QueuedParameter& change);
    static bool IsRefresh(const QueuedParameter& change);
    static bool IsSelection(const QueuedParameter& change);
    // A reload, a sort or a refresh: a later one may make it needless.
    static bool IsReplaceable(const QueuedParameter& change);
    static constexpr uint32_t kChangeQueueSize = 4096;
    std::unique_ptr<ChangeQueue<QueuedParameter, kChangeQueueSize>> changes =
        std::make_unique<ChangeQueue<QueuedParameter, kChangeQueueSize>>();
    // The ids a held-over change may have (the unit's parameter ids, control
    // tags included).
    static constexpr int kChangeIds = 256;
    // What waits beside the queue (see The queue above).
    struct Overflow;
    std::unique_ptr<Overflow> overflow;
    // A change about to wait, counted into the view (a parameter or unit
    // change of a kept id; the others as they are).
    QueuedParameter CountIn(QueuedParameter change);
    // A change counted in has been made, or dropped for a newer one.
    void CountOut(const QueuedParameter& change);
    void CountOut(int row, int id);
    void HoldOver(QueuedParameter change);
    // Into the log, while it has room: a note (a serial of its own), or a
    // value of `slot` a note may hear (its serial as it was sent).
    bool Log(const QueuedParameter& change, int slot = -1, uint64_t serial = 0);
    void HoldSlot(int slot, uint32_t payload);
    // Whether a note may have been sent after the slot word `word`, sent
    // before serial `now`.
    bool NoteSince(uint64_t word, uint64_t now) const;
    // A note's send past a block, from its start until it has its place.
    class NoteSending {
    public:
        NoteSending(EngineThreads& engine, bool note);
        ~NoteSending();
        NoteSending(const NoteSending&) = delete;
        NoteSending& operator=(const NoteSending&) = delete;

    private:
        Overflow* overflow_;
    };
    // The owner's one place for what others left it: one pass over the
    // changes queued when it starts, in order, with what waits beside the
    // queue made in its place among them.
    void TakeOver();
    void MakeQueued(const QueuedParameter& change, bool needless);
    // Sorts what waits beside the queue into the drain's list, by serial;
    // how many. `replaceable`: counts the reloads, sorts and refreshes among
    // them.
    int CollectHeld(uint32_t& replaceable);
    // A held item: the change it makes, and whether the pass makes it (a
    // value is not made after a newer one of its slot).
    QueuedParameter HeldChange(int item) const;
    bool HeldMade(int item) const;
    // Marks what a later change of the pass makes needless (a reload,
    // a sort, a refresh of the same instrument): the queued changes from
    // `first` on and the held items up to `held`, those sent by `sentBefore`.
    void MarkReplaced(uint32_t first, uint32_t span, int held, uint64_t sentBefore);
    void MakeHeld(int item, bool needless);
    // After TakeOver: whether something beside the queue still waits (sent
    // during the pass, or in place of one the pass took): a read or a change
    // made now could come before it, or before one it replaced.
    bool HeldLeft() const;
    bool QueueIdle() const;
    bool draining = false;  // the owner's: a change being made drains nothing
    std::atomic<bool> applying{false};  // changes taken out and not yet all made

    // Holds the audio section for BetweenBlocks, waiting for it.
    void EnterBetweenBlocks();
    // Tells the handler when this thread has let go of everything.
    void MaybeReleased();

    // The turn of the threads that do not render, and the thread holding
    // the stop.
    std::recursive_mutex controlMutex;
    // Whether a thread holds the turn, and whether an audio section moves
    // records: each side sets its own word before it reads the other's.
    std::atomic<bool> turnHeld{false};
    wake::Word bankWrite{0};
    std::atomic<std::thread::id> stopOwner{};
    // One section at a time: its lock, held for the whole section, whose
    // holder inherits the priority of a block or a stop that waits for it;
    // blocks waiting to enter.
    pthread_mutex_t section;
    wake::Word blocksWaiting{0};
    void LetGoOfSection();
    std::atomic<bool> hasRendered{false};
    // This engine among the thread-local records of every thread.
    const uint32_t serial;
};
