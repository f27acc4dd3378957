// The thread model: roles, audio sections, the turn, stops and the ordered
// queue (the rules are at the head of EngineThreads.h).
#include "engine/EngineThreads.h"

#include <algorithm>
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

// One slot per thing a change past the queue's size is kept by. A slot is 0
// or a word: the payload (a value's bits; a note-on's velocity and frame),
// kHeld, kWhole (a unit change), kAhead (stored ahead), the queue's position
// as it was sent (its low bits: what waits is never far from the queue's
// head), and a serial that orders those sent at one position.
struct EngineThreads::Overflow {
    static constexpr uint64_t kHeld = 1ull << 32, kWhole = 1ull << 33, kAhead = 1ull << 34;
    static constexpr int kPositionShift = 35, kSerialShift = 51;
    static constexpr uint32_t kPositionMask = 0xFFFF, kSerialMask = 0x1FFF;
    static constexpr int kValueSlots = kRows * kChangeIds;  // row * kChangeIds + id
    static constexpr int kControllerSlots = kValueSlots;
    static constexpr int kReloadOnlySlot = kControllerSlots + kControllers;
    static constexpr int kAllOffSlot = kReloadOnlySlot + 1;
    static constexpr int kNoteOnSlots = kAllOffSlot + 1;
    static constexpr int kNoteOffSlots = kNoteOnSlots + kKeys;
    static constexpr int kSlots = kNoteOffSlots + kKeys;
    std::atomic<uint64_t> slot[kSlots] = {};
    std::atomic<bool> any{false};
    std::atomic<uint32_t> serial{0};

    // The draining owner's: what it makes in this pass, in order.
    struct Item {
        uint32_t position;
        uint32_t age;
        uint64_t word;
        int slot;
    };
    Item list[kSlots];
    uint64_t needless[kChangeQueueSize / 64] = {};
    // What waits after the pass, from which position on.
    bool left = false;
    uint32_t leftFrom = 0;

    // The whole position of a word, near a position of the queue's.
    static uint32_t Position(uint64_t word, uint32_t near)
    {
        const auto low = static_cast<uint16_t>((word >> kPositionShift) & kPositionMask);
        return near + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(low - static_cast<uint16_t>(near))));
    }
    static uint32_t Serial(uint64_t word) { return static_cast<uint32_t>(word >> kSerialShift) & kSerialMask; }
};

EngineThreads::EngineThreads(float selection, Applier applier)
    : lastSelection(selection),
      apply(applier),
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
    const uint32_t before = changes->End();
    if (blocksWaiting.Load() != 0 || pthread_mutex_trylock(&section) != 0)
        return false;
    if (processState.load() != kProcessRendering) {
        LetGoOfSection();
        return false;
    }
    r.audioDepth = 1;
    TakeOver();
    if (changes->WaitingBefore(before) || HeldBefore(before)) {
        // A push another thread is still writing holds up the changes queued
        // whole after it, this thread's own or others' sent before this
        // call, and what waits beside the queue after it: a change made or
        // a word read now would come before them. The thread lets go, as when the section is
        // taken, and queues or reads its store instead; the notices of what
        // it made go out at the next letting go. (Pushes still being written
        // are as if sent meanwhile.)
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
    // begins. Another thread may still be writing a change ahead of those
    // (preempted in the middle of its push), which holds them up, and what
    // waits beside the queue after it: the hold lets go, sleeps until that
    // push has been written, and tries again.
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
        // What is left stops at the push still being written.
        const uint32_t heldUp = changes->Oldest();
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
    processState.store(kProcessStopRequested);
    pthread_mutex_lock(&section);
    pthread_mutex_unlock(&section);
    processState.store(kProcessStopped);
    stopOwner.store(std::this_thread::get_id());
    killCount.store(1);
    // Changes queued before the stop belong to the program they were made
    // in: made before anything else changes, the stop's own changes
    // included. A push another thread is still writing holds up those
    // queued whole after it: this thread sleeps until it has been written
    // (pushes never wait), then takes them.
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
        stopOwner.store(std::thread::id{});
        killCount.store(0);
        processState.store(kProcessRendering);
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
        // Never a wait on a thread that renders: at once, or queued.
        if (!EnterAudio()) {
            Queue(change);
            return;
        }
        ApplyChange(change, false);
        LeaveAudio();
        return;
    }
    if (NeverRendered() || !changes->Push(change)) {
        // A thread that does not render may wait: a change the queue cannot
        // take is made between two blocks, after what waits before it.
        const BetweenBlocks hold(*this);
        ApplyChange(change, false);
    }
}

void EngineThreads::SubmitEvent(const QueuedParameter& event)
{
    if (!BehindQueuedChanges() && EnterAudio()) {
        const AudioExit exit{this};
        ApplyChange(event, false);
        return;
    }
    const bool rendering = processState.load() == kProcessRendering;
    switch (event.index) {
    case kNoteOnEvent:
        // Under a stop a note-on is ignored.
        if (!rendering)
            return;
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
    if (changes->Push(event))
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
    if (event.index == kNoteOffEvent) {
        pendingOff[event.point].store(true, std::memory_order_relaxed);
    } else {
        for (auto& p : pendingOff)
            p.store(true, std::memory_order_relaxed);
    }
    anyPendingOff.store(true);
}

int EngineThreads::RowFor(int id) const
{
    if (static_cast<unsigned>(id) < static_cast<unsigned>(kNumParams) &&
        kParamTable[id].scope == ParamScope::kInstrument)
        return Program::SelectedInstrumentOf(lastSelection.load(std::memory_order_relaxed));
    return kProgramRow;
}

void EngineThreads::QueueUnitChange(int id, float value)
{
    const int row = RowFor(id);
    NoteSelection(id, value);
    Queue({kUnitChange, value, int16_t(row), int16_t(id), 0, 0, 0.0f, 0.0f});
}

void EngineThreads::QueueStoredAhead(int id, float value, float stored)
{
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(kChangeIds)) {
        QueueUnitChange(id, value);
        return;
    }
    const int row = RowFor(id);
    Ahead& a = ahead[row * kChangeIds + id];
    a.stored.store(stored);
    a.waiting.fetch_add(1);
    NoteSelection(id, value);
    Queue({kUnitChange, value, int16_t(row), int16_t(id), 0, kStoredAhead, 0.0f, 0.0f});
}

bool EngineThreads::WaitingValue(int id, float& stored) const
{
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(kChangeIds))
        return false;
    // The value waiting for the instrument this thread's reads address.
    const Ahead& a = ahead[RowFor(id) * kChangeIds + id];
    if (a.waiting.load() <= 0)
        return false;
    stored = a.stored.load();
    return true;
}

void EngineThreads::StoredNow(int id, float stored)
{
    // Older than what still waits: a change the owner makes from the queue,
    // and one made under a stop (what others queue meanwhile is made as it
    // ends: a selection's values among them).
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(kChangeIds) ||
        stopOwner.load() == std::this_thread::get_id() || (InAudioCall() && draining))
        return;
    ahead[RowFor(id) * kChangeIds + id].stored.store(stored);
}

void EngineThreads::AheadLetGo(int row, int id)
{
    if (static_cast<unsigned>(row) < static_cast<unsigned>(kRows) &&
        static_cast<unsigned>(id) < static_cast<unsigned>(kChangeIds))
        ahead[row * kChangeIds + id].waiting.fetch_sub(1);
}

void EngineThreads::Queue(const QueuedParameter& change)
{
    if (!changes->Push(change))
        HoldOver(change);
}

void EngineThreads::HoldOver(const QueuedParameter& change)
{
    using O = Overflow;
    const uint32_t bits = std::bit_cast<uint32_t>(change.value);
    switch (change.index) {
    case kUnitChange: {
        if (change.envelope == ChangeHandler::kReloadOnly) {
            HoldSlot(O::kReloadOnlySlot, 0, O::kWhole);
            return;
        }
        const int row = change.instrument, id = change.envelope;
        const bool stored = change.type == kStoredAhead;
        if (static_cast<unsigned>(row) >= static_cast<unsigned>(kRows) ||
            static_cast<unsigned>(id) >= static_cast<unsigned>(kChangeIds) || !std::isfinite(change.value)) {
            if (stored)
                AheadLetGo(row, id);
            return;
        }
        HoldSlot(row * kChangeIds + id, bits, O::kWhole | (stored ? O::kAhead : 0));
        return;
    }
    case kNoteOnEvent:
        HoldSlot(O::kNoteOnSlots + change.point,
                 (static_cast<uint32_t>(change.type) & 0x7F) | (static_cast<uint32_t>(change.instrument) << 7), 0);
        return;
    case kNoteOffEvent:
        HoldSlot(O::kNoteOffSlots + change.point, 0, 0);
        return;
    case kAllNotesOffEvent:
        HoldSlot(O::kAllOffSlot, 0, 0);
        return;
    case kControllerEvent:
        if (change.point >= 0 && change.point < kControllers)
            HoldSlot(O::kControllerSlots + change.point, bits, 0);
        return;
    default:
        break;
    }
    // Panel edits are kept by nothing they could be merged by: past the
    // queue's size, an editor on a thread that has rendered loses them.
    if (static_cast<unsigned>(change.index) >= static_cast<unsigned>(kChangeIds) || !std::isfinite(change.value))
        return;
    HoldSlot(RowFor(change.index) * kChangeIds + change.index, bits, 0);
}

void EngineThreads::HoldSlot(int slot, uint32_t payload, uint64_t flags)
{
    using O = Overflow;
    O& o = *overflow;
    // Its place: before the change the queue takes next. Pushes never wait,
    // so the queue's end only moves on.
    const uint32_t position = changes->End();
    const uint64_t word = payload | O::kHeld | flags | (uint64_t{position & O::kPositionMask} << O::kPositionShift) |
                          (uint64_t{o.serial.fetch_add(1) & O::kSerialMask} << O::kSerialShift);
    uint64_t old = o.slot[slot].load();
    uint64_t dropped = 0;
    for (;;) {
        // One sent from a later place waits already (another thread's, sent
        // while this one was being kept): this one is as if replaced at once.
        if (old != 0 && static_cast<int32_t>(O::Position(old, position) - position) > 0) {
            dropped = word;
            break;
        }
        if (o.slot[slot].compare_exchange_weak(old, word)) {
            dropped = old;
            break;
        }
    }
    // A value stored ahead that is never made waits no more.
    if ((dropped & O::kAhead) && slot < O::kValueSlots)
        AheadLetGo(slot / kChangeIds, slot % kChangeIds);
    o.any.store(true);
}

bool EngineThreads::IsReload(const QueuedParameter& change)
{
    return change.index == kUnitChange &&
           (change.envelope == kTagProgramReload || change.envelope == ChangeHandler::kReloadOnly);
}

bool EngineThreads::IsSort(const QueuedParameter& change)
{
    return change.index == kUnitChange && change.envelope == kTagCategorySort;
}

bool EngineThreads::IsRefresh(const QueuedParameter& change)
{
    return change.index == kUnitChange && change.envelope == kTagInstrumentRefresh;
}

bool EngineThreads::IsSelection(const QueuedParameter& change)
{
    return change.index == kParamCurrentInstrument ||
           (change.index == kUnitChange && change.envelope == kParamCurrentInstrument);
}

void EngineThreads::TakeOver()
{
    Overflow& o = *overflow;
    if (draining)
        return;
    if (changes->Empty() && !o.any.load()) {
        o.left = false;
        return;
    }
    draining = true;
    // Until the changes taken out are made, readers wait on.
    applying.store(true);
    // The changes written now, and no more: a thread that keeps queueing
    // cannot keep this one here. A reload makes every reload before it
    // needless (it reads the program anew, with every change made since),
    // and a sort every sort before it (the current program keeps its name):
    // only the last of each is made.
    uint32_t ready = 0, reloads = 0, sorts = 0;
    for (; const QueuedParameter* c = changes->Peek(ready); ++ready) {
        reloads += IsReload(*c) ? 1 : 0;
        sorts += IsSort(*c) ? 1 : 0;
    }
    const uint32_t first = changes->Oldest();
    const int held = CollectHeld(first, first + ready);
    MarkNeedlessRefreshes(ready, held);
    int next = 0;
    for (uint32_t i = 0; i < ready; ++i) {
        // What waits beside the queue is made in its place among the changes.
        for (; next < held && static_cast<int32_t>(o.list[next].position - (first + i)) <= 0; ++next)
            MakeHeld(next);
        const QueuedParameter change = *changes->Peek();
        changes->Pop();
        const bool lastReload = IsReload(change) && --reloads == 0;
        const bool lastSort = IsSort(change) && --sorts == 0;
        const bool needless = ((o.needless[i / 64] >> (i % 64)) & 1) || (IsReload(change) && !lastReload) ||
                              (IsSort(change) && !lastSort);
        if (!needless)
            ApplyChange(change, true);
        // A value stored ahead waits no more once made, or skipped.
        if (change.index == kUnitChange && change.type == kStoredAhead)
            AheadLetGo(change.instrument, change.envelope);
    }
    for (; next < held; ++next)
        MakeHeld(next);
    if (changeHandler)
        changeHandler->QueuedMade();
    applying.store(false);
    draining = false;
}

int EngineThreads::CollectHeld(uint32_t first, uint32_t end)
{
    Overflow& o = *overflow;
    o.left = false;
    if (!o.any.exchange(false))
        return 0;
    int n = 0;
    for (int s = 0; s < Overflow::kSlots; ++s) {
        const uint64_t word = o.slot[s].load();
        if (word == 0)
            continue;
        // Kept before `end` (a change the queue took after this pass's, or
        // will take): made in this pass. Past it: after changes still
        // being written, left for the next.
        const uint32_t position = Overflow::Position(word, first);
        if (static_cast<int32_t>(position - end) <= 0) {
            o.list[n++] = {position, 0, word, s};
        } else if (!o.left || static_cast<int32_t>(position - o.leftFrom) < 0) {
            o.left = true;
            o.leftFrom = position;
        }
    }
    if (o.left)
        o.any.store(true);
    // Every word read was sent before this: its serial is behind the count.
    const uint32_t now = o.serial.load();
    for (int i = 0; i < n; ++i)
        o.list[i].age = (now - Overflow::Serial(o.list[i].word)) & Overflow::kSerialMask;
    std::sort(o.list, o.list + n, [](const Overflow::Item& a, const Overflow::Item& b) {
        return a.position != b.position ? static_cast<int32_t>(a.position - b.position) < 0 : a.age > b.age;
    });
    return n;
}

void EngineThreads::MarkNeedlessRefreshes(uint32_t ready, int held)
{
    // A refresh pushes every value of the selected instrument again, the
    // values it holds: one that a later refresh of the same instrument
    // follows in the pass, with no render between, changes nothing that
    // later one leaves. (It restarts the instrument's shapers, as the later
    // one does again.)
    Overflow& o = *overflow;
    std::fill(o.needless, o.needless + (ready + 63) / 64, 0);
    const uint32_t first = changes->Oldest();
    constexpr int kHeldSelection = kProgramRow * kChangeIds + kParamCurrentInstrument;
    int64_t last = -1;
    int next = 0;
    for (uint32_t i = 0; i < ready; ++i) {
        for (; next < held && static_cast<int32_t>(o.list[next].position - (first + i)) <= 0; ++next)
            if (o.list[next].slot == kHeldSelection)
                last = -1;
        const QueuedParameter& c = *changes->Peek(i);
        if (IsSelection(c) || IsReload(c) || IsSort(c)) {
            last = -1;
        } else if (IsRefresh(c)) {
            if (last >= 0)
                o.needless[last / 64] |= uint64_t{1} << (last % 64);
            last = i;
        }
    }
}

void EngineThreads::MakeHeld(int item)
{
    using O = Overflow;
    O& o = *overflow;
    const O::Item& it = o.list[item];
    // Replaced meanwhile by one sent later: that one is made in its place.
    uint64_t word = it.word;
    if (!o.slot[it.slot].compare_exchange_strong(word, 0))
        return;
    const auto payload = static_cast<uint32_t>(word);
    const float value = std::bit_cast<float>(payload);
    const int s = it.slot;
    if (s < O::kValueSlots) {
        const int row = s / kChangeIds, id = s % kChangeIds;
        // An instrument's value is made on that instrument, whichever is
        // selected by now.
        const bool onRow = row < kNumInstruments;
        if (word & O::kWhole) {
            const bool stored = word & O::kAhead;
            ApplyChange({kUnitChange, value, int16_t(row), int16_t(id), int16_t(onRow ? kOnRow : 0),
                         int16_t(stored ? kStoredAhead : 0), 0.0f, 0.0f},
                        true);
            if (stored)
                AheadLetGo(row, id);
        } else {
            ApplyChange({id, value, int16_t(onRow ? row + 1 : 0), 0, 0, 0, 0.0f, 0.0f}, true);
        }
    } else if (s < O::kReloadOnlySlot) {
        ApplyChange({kControllerEvent, value, 0, 0, int16_t(s - O::kControllerSlots), 0, 0.0f, 0.0f}, true);
    } else if (s == O::kReloadOnlySlot) {
        ApplyChange({kUnitChange, 0.0f, kProgramRow, ChangeHandler::kReloadOnly, 0, 0, 0.0f, 0.0f}, true);
    } else if (s == O::kAllOffSlot) {
        ApplyChange({kAllNotesOffEvent, 0.0f, 0, 0, 0, 0, 0.0f, 0.0f}, true);
    } else if (s < O::kNoteOffSlots) {
        ApplyChange({kNoteOnEvent, 0.0f, int16_t(payload >> 7), 0, int16_t(s - O::kNoteOnSlots),
                     int16_t(payload & 0x7F), 0.0f, 0.0f},
                    true);
    } else {
        ApplyChange({kNoteOffEvent, 0.0f, 0, 0, int16_t(s - O::kNoteOffSlots), 0, 0.0f, 0.0f}, true);
    }
}

bool EngineThreads::HeldBefore(uint32_t before) const
{
    const Overflow& o = *overflow;
    return o.left && static_cast<int32_t>(o.leftFrom - before) <= 0;
}

bool EngineThreads::QueueIdle() const
{
    return changes->Empty() && !overflow->any.load() && !applying.load();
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
