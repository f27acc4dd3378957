// The thread model: roles, audio sections, the turn, stops and the ordered
// queue (the rules are at the head of EngineThreads.h).
#include "engine/EngineThreads.h"
#include "engine/HeldChanges.h"

#include <bit>
#include <cmath>

#include "ControlTags.h"
#include "ProgramData.h"
#include "model/ParameterTable.h"

namespace {

std::atomic<uint32_t> gEngineSerial{0};

// Whether this thread renders: set by its first render call, whatever it
// renders. In the thread's static block (initial-exec), so that reading it
// never allocates.
thread_local bool tRenders __attribute__((tls_model("initial-exec")));

// What this thread holds of an engine: its audio sections and its turns and
// stops. A record only matters while something is held, and a thread holds
// something of a few engines at once at the most (one calling another from
// a callback), so the records are few: one holding nothing is taken over
// for another engine. The one last used is found first.
struct ThreadRecord {
    uint32_t engine;
    uint16_t audioDepth;  // audio sections entered
    uint16_t turnDepth;   // turns and stops held
};
static_assert(sizeof(ThreadRecord) == 8);
constexpr int kThreadRecords = 16;
thread_local ThreadRecord tRecords[kThreadRecords] __attribute__((tls_model("initial-exec")));
thread_local ThreadRecord* tLast __attribute__((tls_model("initial-exec")));

ThreadRecord* FindRecord(uint32_t engine)
{
    if (tLast && tLast->engine == engine)
        return tLast;
    for (ThreadRecord& r : tRecords)
        if (r.engine == engine)
            return tLast = &r;
    return nullptr;
}

ThreadRecord& Record(uint32_t engine)
{
    if (ThreadRecord* r = FindRecord(engine))
        return *r;
    ThreadRecord* taken = &tRecords[kThreadRecords - 1];
    for (ThreadRecord& r : tRecords) {
        if (r.audioDepth == 0 && r.turnDepth == 0) {
            taken = &r;
            break;
        }
    }
    // Holding something of more engines at once than there are records, the
    // last is shared (a call chain this deep is not made by any host).
    *taken = {engine, 0, 0};
    return *(tLast = taken);
}

}  // namespace

EngineThreads::EngineThreads(float selection, const EngineCalls& engineCalls)
    : lastSelection(selection),
      calls(engineCalls),
      overflow(std::make_unique<Overflow>()),
      serial(gEngineSerial.fetch_add(1) + 1)
{
    // The holder of the section inherits the priority of a block waiting
    // for it: a renderer at real-time priority never waits on a holder it
    // keeps off the processor. Where the system has no such lock, a plain one.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    if (pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) != 0 ||
        pthread_mutex_init(&section, &attributes) != 0)
        pthread_mutex_init(&section, nullptr);
    pthread_mutexattr_destroy(&attributes);
}

EngineThreads::~EngineThreads()
{
    pthread_mutex_destroy(&section);
}

// ---------------------------------------------------------------------------
// Roles

bool EngineThreads::OnAudioThread() const
{
    return tRenders;
}

void EngineThreads::MarkRendering()
{
    tRenders = true;
}

bool EngineThreads::InAudioCall() const
{
    const ThreadRecord* r = FindRecord(serial);
    return r && r->audioDepth > 0;
}

bool EngineThreads::HoldsAnything() const
{
    const ThreadRecord* r = FindRecord(serial);
    return r && (r->audioDepth > 0 || r->turnDepth > 0);
}

bool EngineThreads::OwnsRenderState() const
{
    return InAudioCall() || stopOwner.load() == std::this_thread::get_id();
}

void EngineThreads::MaybeReleased()
{
    if (changeHandler && !HoldsAnything())
        changeHandler->Released();
}

// ---------------------------------------------------------------------------
// The turn

void EngineThreads::LockControl()
{
    controlMutex.lock();
    if (Record(serial).turnDepth++ == 0) {
        turnHeld.store(true);
        bankWrite.AwaitValue(0);
    }
}

void EngineThreads::UnlockControl()
{
    ThreadRecord& r = Record(serial);
    if (--r.turnDepth == 0)
        turnHeld.store(false);
    controlMutex.unlock();
    MaybeReleased();
}

bool EngineThreads::TryBeginBankWrite()
{
    bankWrite.Raise(1);
    if (turnHeld.load()) {
        bankWrite.Store(0);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Audio sections

bool EngineThreads::EnterBlock()
{
    ThreadRecord& r = Record(serial);
    if (r.audioDepth > 0) {
        ++r.audioDepth;
        return true;
    }
    // A section another thread holds between blocks does bounded work and
    // never waits: the block waits for it rather than give itself up, asleep
    // on the section's lock, the holder running at the block's priority
    // meanwhile. A hold already waiting goes first (the lock is handed to
    // it as the section is left), and none begins waiting while this block
    // waits, nor any section of a thread that renders. Only a stop makes
    // the block silent.
    const auto stopped = [this] { return processState.load() != kProcessRendering; };
    if (stopped())
        return false;
    if (pthread_mutex_trylock(&section) != 0) {
        blocksWaiting.Add(1);
        pthread_mutex_lock(&section);
        blocksWaiting.Subtract(1);
    }
    if (stopped()) {
        LetGoOfSection();
        return false;
    }
    r.audioDepth = 1;
    hasRendered.store(true, std::memory_order_relaxed);
    TakeOver();
    return true;
}

bool EngineThreads::EnterAudio()
{
    ThreadRecord& r = Record(serial);
    if (r.audioDepth > 0) {
        ++r.audioDepth;
        return true;
    }
    // Both sides write their own word before reading the other's (all
    // sequentially consistent): a block that starts waiting after this load
    // waits for one section at the most.
    if (blocksWaiting.Load() != 0 || pthread_mutex_trylock(&section) != 0)
        return false;
    if (processState.load() != kProcessRendering) {
        LetGoOfSection();
        return false;
    }
    r.audioDepth = 1;
    TakeOver();
    if (HeldLeft()) {
        // Something still waits beside the queue (sent during the pass, or
        // in place of one it took): a change made or a word read now would
        // come before it. The thread lets go, as when the section is taken,
        // and queues or reads the view instead; the notices of what it made
        // go out at the next letting go. (Pushes still being written are as
        // if sent meanwhile: the pass took every change written after them.)
        PublishView();
        r.audioDepth = 0;
        LetGoOfSection();
        return false;
    }
    return true;
}

void EngineThreads::EnterBetweenBlocks()
{
    ThreadRecord& r = Record(serial);
    if (r.audioDepth > 0) {
        ++r.audioDepth;
        return;
    }
    // Everything queued or held over before now is made before the hold
    // begins. Another thread may still be writing a change it began before
    // now (preempted in the middle of its push): the hold lets go, sleeps
    // until that push has been written, and tries again.
    const uint32_t before = changes->End();
    for (;;) {
        // The caller holds the turn, so no other thread's stop is in force
        // and no other hold waits: the section is free once the block in
        // flight, or one already waiting, is done (see EnterBlock).
        blocksWaiting.AwaitValue(0);
        pthread_mutex_lock(&section);
        r.audioDepth = 1;
        TakeOver();
        if (changes->TakenBefore(before))
            return;
        // What is left begins at a push still being written.
        const uint32_t heldUp = changes->Oldest();
        PublishView();
        r.audioDepth = 0;
        LetGoOfSection();
        changes->AwaitWritten(heldUp);
    }
}

void EngineThreads::LeaveAudio()
{
    ThreadRecord& r = Record(serial);
    if (--r.audioDepth > 0)
        return;
    PublishView();
    LetGoOfSection();
    if (r.turnDepth == 0 && changeHandler)
        changeHandler->Released();
}

void EngineThreads::LetGoOfSection()
{
    pthread_mutex_unlock(&section);
}

EngineThreads::BetweenBlocks::BetweenBlocks(EngineThreads& engine)
    : engine_(engine), turn_(engine), held_(!engine.OwnsRenderState())
{
    if (held_)
        engine_.EnterBetweenBlocks();
}

EngineThreads::BetweenBlocks::~BetweenBlocks()
{
    if (held_)
        engine_.LeaveAudio();
}

// ---------------------------------------------------------------------------
// Stops

void EngineThreads::KillProcess()
{
    if (InAudioCall())
        return;
    // Held until the matching RestartProcess: one thread's stop at a time.
    LockControl();
    const int32_t depth = killCount.load(std::memory_order_relaxed);
    if (depth > 0) {
        killCount.store(depth + 1);
        return;
    }
    // Post the request, then wait for the audio section in flight, asleep on
    // the section's lock: its holder runs at this thread's priority until it
    // lets go, so a stop from above the renderer's priority on its core waits
    // only for the rest of the block. A section that takes the lock after
    // this has let it go sees the request and backs out: with nothing in
    // flight the stop takes effect at once.
    const uint32_t before = changes->End();
    stopCount.fetch_add(1);
    processState.store(kProcessStopRequested);
    pthread_mutex_lock(&section);
    pthread_mutex_unlock(&section);
    processState.store(kProcessStopped);
    stopOwner.store(std::this_thread::get_id());
    killCount.store(1);
    // A stop is taken to change what the voices play (a program, a paste, a
    // restore): the view takes the engine's values as it ends.
    ViewChanged();
    // Changes queued before the stop belong to the program they were made
    // in: made before anything else changes, the stop's own changes
    // included. For a push another thread began before the stop and is
    // still writing, this thread sleeps until it has been written (pushes
    // never wait), then takes it.
    for (TakeOver(); !changes->TakenBefore(before); TakeOver())
        changes->AwaitWritten(changes->Oldest());
}

void EngineThreads::RestartProcess()
{
    if (InAudioCall())
        return;
    // A restart with no stop of this thread's to undo changes nothing.
    if (stopOwner.load() != std::this_thread::get_id())
        return;
    const int32_t depth = killCount.load(std::memory_order_relaxed) - 1;
    if (depth == 0) {
        // What others queued under the stop is made before rendering runs
        // again, here rather than in the next block.
        TakeOver();
        PublishView();
        stopOwner.store(std::thread::id{});
        killCount.store(0);
        processState.store(kProcessRendering);
        stopCount.fetch_add(1);
    } else {
        killCount.store(depth);
    }
    UnlockControl();
}

// ---------------------------------------------------------------------------
// Changes

void EngineThreads::NoteSelection(int index, float value)
{
    if (index != kParamCurrentInstrument || !std::isfinite(value))
        return;
    // A change made from the queue was noted when it was queued.
    if (OwnsRenderState() && draining)
        return;
    lastSelection.store(ClampParameterValue(index, value), std::memory_order_relaxed);
}

void EngineThreads::SubmitChange(const QueuedParameter& change)
{
    if (OwnsRenderState()) {
        // What others queued before the owner took over was made then;
        // what they queue meanwhile is made as it lets go.
        ApplyChange(change, false);
        return;
    }
    if (OnAudioThread()) {
        // Never a wait on a thread that renders: at once, or queued. A panel
        // edit comes from the editor, never from inside a render call: past
        // the queue's size it waits, as on a thread that does not render.
        if (!EnterAudio()) {
            if (change.index >= 0) {
                Queue(CountIn(change));
            } else if (!Push(change)) {
                const BetweenBlocks hold(*this);
                ApplyChange(change, false);
            }
            return;
        }
        ApplyChange(change, false);
        LeaveAudio();
        return;
    }
    // A thread that does not render may wait: a change the queue cannot take
    // is made between two blocks, after what waits before it.
    if (NeverRendered()) {
        const BetweenBlocks hold(*this);
        ApplyChange(change, false);
        return;
    }
    const QueuedParameter counted = CountIn(change);
    if (!Push(counted)) {
        // Made after everything queued before it, as a queued change is (the
        // host's store follows it after theirs).
        const BetweenBlocks hold(*this);
        ApplyChange(counted, true);
        CountOut(counted);
    }
}

void EngineThreads::SubmitEvent(QueuedParameter event)
{
    // The stop count first: a note-on sent before a stop is older than the
    // note-offs kept under it, however late it is queued.
    const uint32_t stops = stopCount.load();
    if (event.index == kNoteOnEvent)
        event.x = std::bit_cast<float>(stops);
    if (!BehindQueuedChanges() && EnterAudio()) {
        const AudioExit exit{this};
        ApplyChange(event, false);
        return;
    }
    const NoteSending sending(*this, event.index != kControllerEvent);
    const bool rendering = processState.load() == kProcessRendering && (stops & 1) == 0;
    switch (event.index) {
    case kNoteOnEvent:
        // Under a stop a note-on is ignored.
        if (!rendering)
            return;
        if (changeHandler)
            changeHandler->NoteOnSending();
        break;
    case kNoteOffEvent:
    case kAllNotesOffEvent:
        if (!rendering) {
            KeepNoteOff(event);
            return;
        }
        break;
    default:
        // A controller keeps its place among the thread's changes, under a
        // stop too: made as the stop ends.
        break;
    }
    if (Push(event))
        return;
    if (!OnAudioThread() && rendering) {
        // Past the queue's size a thread that may wait makes the event
        // between two blocks, in its place.
        const BetweenBlocks hold(*this);
        ApplyChange(event, false);
        return;
    }
    HoldOver(event);
}

bool EngineThreads::BehindQueuedChanges() const
{
    return !OnAudioThread() && !NeverRendered() && !OwnsRenderState();
}

void EngineThreads::KeepNoteOff(const QueuedParameter& event)
{
    // The stop it is kept under (odd; once that stop has ended, the count
    // is one past it).
    uint32_t stop = stopCount.load();
    stop -= (stop & 1) ? 0 : 1;
    const auto keep = [&](int note) {
        pendingOff[note].store(true, std::memory_order_relaxed);
        uint32_t kept = offKeptIn[note].load();
        while (static_cast<int32_t>(stop - kept) > 0 && !offKeptIn[note].compare_exchange_weak(kept, stop)) {
        }
    };
    if (event.index == kNoteOffEvent) {
        keep(event.point);
    } else {
        for (int note = 0; note < kKeys; ++note)
            keep(note);
    }
    anyPendingOff.store(true);
}

int EngineThreads::RowFor(int id) const
{
    // A refresh is of the instrument selected as it is sent.
    if ((static_cast<unsigned>(id) < static_cast<unsigned>(kNumParams) &&
         kParamTable[id].scope == ParamScope::kInstrument) ||
        id == kTagInstrumentRefresh)
        return Program::SelectedInstrumentOf(lastSelection.load(std::memory_order_relaxed));
    return kProgramRow;
}

void EngineThreads::QueueUnitChange(int id, float value)
{
    const int row = RowFor(id);
    const QueuedParameter change = CountIn({kUnitChange, value, int16_t(row), int16_t(id), 0, 0, 0.0f, 0.0f});
    NoteSelection(id, value);
    Queue(change);
}

// ---------------------------------------------------------------------------
// The view

EngineThreads::QueuedParameter EngineThreads::CountIn(QueuedParameter change)
{
    const bool unit = change.index == kUnitChange;
    const int id = unit ? change.envelope : change.index;
    if ((!unit && change.index < 0) || !ValueView::Kept(id) || !std::isfinite(change.value))
        return change;
    // The value the engine will make: the table's clamp, and for the unit's
    // change its rule that an instrument never ring-modulates itself.
    const int row = unit ? change.instrument : RowFor(id);
    float made = ClampParameterValue(id, change.value);
    if (unit && id == kParamRingSource)
        made = RingSourceOf(row, made);
    view->CountIn(row, id, made);
    change.type = kCounted;
    if (!unit)
        change.point = int16_t(row);
    return change;
}

void EngineThreads::CountOut(const QueuedParameter& change)
{
    if (const int word = CountedWord(change); word >= 0)
        CountOut(word / kNumParams, word % kNumParams);
}

void EngineThreads::CountOutPass()
{
    ValueView::Owner& o = view->owner;
    for (int i = 0; i < o.madeWordCount; ++i) {
        const int word = o.madeWords[i];
        view->CountOut(word / kNumParams, word % kNumParams, std::exchange(o.madeInPass[word], 0));
    }
    o.madeWordCount = 0;
}

void EngineThreads::CountOut(int row, int id)
{
    if (static_cast<unsigned>(row) < static_cast<unsigned>(kRows) && ValueView::Kept(id))
        view->CountOut(row, id);
}

float EngineThreads::ViewedValue(int id) const
{
    return ValueView::Kept(id) ? view->Read(RowFor(id), id) : 0.0f;
}

void EngineThreads::ViewChanged(int row, int id, float value)
{
    if (!draining && InAudioCall()) {
        view->MadeAtOnce(row, id, value);
        return;
    }
    ValueView::Owner& o = view->owner;
    if (o.changedCount == ValueView::Owner::kChanged) {
        o.changedAll = true;
        return;
    }
    o.changed[o.changedCount++] = int16_t(row * kNumParams + id);
}

void EngineThreads::PublishView()
{
    // Only what the owner changed: an ordinary block costs nothing.
    ValueView::Owner& o = view->owner;
    if (o.changedAll)
        calls.publish(*this, -1);
    else
        for (int i = 0; i < o.changedCount; ++i)
            calls.publish(*this, o.changed[i]);
    o.changedAll = false;
    o.changedCount = 0;
}

void EngineThreads::Queue(const QueuedParameter& change)
{
    if (!Push(change))
        HoldOver(change);
}

bool EngineThreads::QueueIdle() const
{
    return changes->Empty() && !overflow->any.load() && !applying.load();
}

void EngineThreads::SyncBeforeSave()
{
    if (OwnsRenderState() || QueueIdle())
        return;
    const BetweenBlocks hold(*this);
}

void EngineThreads::SyncParameters()
{
    // The owner drains the queue as it takes the render state over; a thread
    // that renders reads what stands. Any other thread makes what is queued
    // itself, between two blocks.
    if (OwnsRenderState() || OnAudioThread() || QueueIdle())
        return;
    const BetweenBlocks hold(*this);
}
