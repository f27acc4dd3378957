#pragma once
// What waits beside the queue: past its size a thread that renders, which
// never waits, leaves what it sends here. Each send takes the next of one
// 64-bit count (its serial); every push to the queue notes the count as it
// was (QueuedParameter::sent), so a drain (HeldChanges.cpp) makes each thing
// sent here before the first queued change sent after it, and all of them
// in the order of their serials, on the instrument each was sent for.
//
// - The log: while it has room every note event is kept whole, in an entry
//   of its own, so each strike of a key is made as it was struck (a strike
//   takes a voice group of its own, and one struck while held steps its
//   envelopes on: the sound depends on every one).
// - Everything else, and notes past the log, are kept by what they change:
//   a value per parameter and instrument, per controller, per key its last
//   note-on and last note-off, the reload, the category sort, a refresh per
//   instrument: the last of each does all the earlier ones do to it.
// - Except where a note comes between: a strike takes some values as they
//   stand (a part's gain, whether it plays). A value or controller that a
//   note was sent after, replaced past the queue by a newer one, goes into
//   the log in its place (its serial) while the log has room, so the note
//   still hears it. Between two notes values of different things commute:
//   only the last of each before a note matters.
// A drain makes at most the log and one of each kept thing, beside the
// queue's own changes, and of the reloads, sorts and refreshes among all of
// them only those no later one replaces (MarkReplaced). EngineThreads' own:
// see The queue in EngineThreads.h.
#include <atomic>
#include <cstdint>

#include "engine/EngineThreads.h"

struct EngineThreads::Overflow {
    // Serials taken so far (a send's serial is the count after its own).
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> any{false};
    // Notes begun and done sending past a block (to the queue, the log or
    // a key's slots), and the count as the last one was done: a value
    // replaced beside the queue was heard by a note unless every note is
    // done and none was done since the value's serial (NoteSince).
    std::atomic<uint64_t> notesBegun{0}, notesDone{0}, lastNote{0};

    // The log of notes, and of values a note may hear (HoldSlot). An entry
    // is claimed (taken), written, then marked written; the owner makes it
    // and clears the mark, and once every entry taken has been made, takes
    // them all back at once.
    static constexpr uint32_t kLogSize = 1024;
    struct Entry {
        std::atomic<bool> written{false};
        uint64_t serial = 0;
        QueuedParameter change{};
        int slot = -1;  // a value's, kept for a note; a note: -1
    };
    Entry log[kLogSize];
    std::atomic<uint32_t> logTaken{0};
    uint32_t logMade = 0;  // the owner's

    // The kept things past the log. A slot is 0 or a word: the payload (a
    // value's bits; a note-on's velocity and stop count) in the high half,
    // the serial's low half (never 0) in the low one: nothing waits there
    // through 2^32 later sends.
    static constexpr int kValueSlots = kRows * kChangeIds;  // row * kChangeIds + id
    static constexpr int kPlainSlots = 0;                   // a parameter (SubmitChange)
    static constexpr int kWholeSlots = kPlainSlots + kValueSlots;  // a unit change
    static constexpr int kControllerSlots = kWholeSlots + kValueSlots;
    static constexpr int kReloadOnlySlot = kControllerSlots + kControllers;
    static constexpr int kAllOffSlot = kReloadOnlySlot + 1;
    static constexpr int kNoteOnSlots = kAllOffSlot + 1;
    static constexpr int kNoteOffSlots = kNoteOnSlots + kKeys;
    static constexpr int kSlots = kNoteOffSlots + kKeys;
    std::atomic<uint64_t> slot[kSlots] = {};

    // The draining owner's: what it makes in this pass, in order. An item
    // below kSlots is a slot's, else the log entry item - kSlots.
    struct Item {
        uint64_t serial;
        uint64_t word;
        int at;
    };
    Item list[kSlots + kLogSize];
    // Per queued change of the pass: not written as it began (or taken out
    // already), and so not made in it; made needless by a later change of
    // the pass (MarkReplaced). Per item of the list: made needless.
    uint64_t unwritten[kChangeQueueSize / 64] = {};
    uint64_t needless[kChangeQueueSize / 64] = {};
    uint64_t heldNeedless[(kSlots + kLogSize + 63) / 64] = {};
    static void Mark(uint64_t* bits, uint32_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }
    static bool Marked(const uint64_t* bits, uint32_t i) { return (bits[i / 64] >> (i % 64)) & 1; }
    bool Unwritten(uint32_t i) const { return Marked(unwritten, i); }
    // Whether something waits after the pass.
    bool left = false;
    // Per value and controller slot, the serial of the last one made: a
    // value the log kept for a note, or one a pass took before it was
    // replaced, is not made after a newer one of its slot.
    uint64_t made[kReloadOnlySlot] = {};

    // The change a value or controller slot's payload makes (a value of a
    // kept id was counted into the view).
    static QueuedParameter Change(int slot, uint32_t payload);
    static uint64_t Word(uint32_t payload, uint64_t serial) { return uint64_t{payload} << 32 | uint32_t(serial); }
    // The whole serial of a word, sent no later than `now`.
    static uint64_t Serial(uint64_t word, uint64_t now) { return now - uint32_t(uint32_t(now) - uint32_t(word)); }
};
