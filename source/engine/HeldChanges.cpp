// The drain of the queue and of what waits beside it (HeldChanges.h), and
// how a change past the queue's size is kept.
#include <algorithm>
#include <bit>
#include <cmath>

#include "ControlTags.h"
#include "ProgramData.h"
#include "engine/EngineThreads.h"
#include "engine/HeldChanges.h"
#include "model/ParameterTable.h"

bool EngineThreads::Push(QueuedParameter change)
{
    // What was sent beside the queue before this push is made before it.
    change.sent = overflow->sent.load();
    return changes->Push(change, [this] {
        if (changeHandler)
            changeHandler->PushClaimed();
    });
}

void EngineThreads::HoldOver(QueuedParameter change)
{
    using O = Overflow;
    // A value is made on the instrument it was sent for, whichever is
    // selected by then (a parameter's: the row the view counted it in).
    const bool whole = change.index == kUnitChange;
    if (whole && static_cast<unsigned>(change.instrument) < static_cast<unsigned>(kNumInstruments))
        change.point = kOnRow;
    if (change.index >= 0 && change.instrument == 0) {
        const int row = change.type == kCounted ? change.point : RowFor(change.index);
        if (row < kNumInstruments)
            change.instrument = int16_t(row + 1);
    }
    // Notes go whole into the log while it has room: every strike is made.
    const bool note =
        change.index == kNoteOnEvent || change.index == kNoteOffEvent || change.index == kAllNotesOffEvent;
    if (note && Log(change))
        return;
    const uint32_t bits = std::bit_cast<uint32_t>(change.value);
    switch (change.index) {
    case kUnitChange: {
        if (change.envelope == ChangeHandler::kReloadOnly) {
            HoldSlot(O::kReloadOnlySlot, 0);
            return;
        }
        const int row = change.instrument, id = change.envelope;
        if (static_cast<unsigned>(row) >= static_cast<unsigned>(kRows) ||
            static_cast<unsigned>(id) >= static_cast<unsigned>(kChangeIds) || !std::isfinite(change.value)) {
            CountOut(change);
            return;
        }
        HoldSlot(O::kWholeSlots + row * kChangeIds + id, bits);
        return;
    }
    case kNoteOnEvent:
        HoldSlot(O::kNoteOnSlots + change.point,
                 (static_cast<uint32_t>(change.type) & 0x7F) | std::bit_cast<uint32_t>(change.x) << 7);
        return;
    case kNoteOffEvent:
        HoldSlot(O::kNoteOffSlots + change.point, 0);
        return;
    case kAllNotesOffEvent:
        HoldSlot(O::kAllOffSlot, 0);
        return;
    case kControllerEvent:
        if (change.point >= 0 && change.point < kControllers)
            HoldSlot(O::kControllerSlots + change.point, bits);
        return;
    default:
        break;
    }
    if (static_cast<unsigned>(change.index) >= static_cast<unsigned>(kChangeIds) || !std::isfinite(change.value)) {
        CountOut(change);
        return;
    }
    const int row = change.instrument > 0 ? change.instrument - 1 : kProgramRow;
    HoldSlot(O::kPlainSlots + row * kChangeIds + change.index, bits);
}

bool EngineThreads::Log(const QueuedParameter& change, int slot, uint64_t serial)
{
    Overflow& o = *overflow;
    uint32_t at = o.logTaken.load();
    do {
        if (at >= Overflow::kLogSize)
            return false;
    } while (!o.logTaken.compare_exchange_weak(at, at + 1));
    Overflow::Entry& e = o.log[at];
    e.serial = serial != 0 ? serial : o.sent.fetch_add(1) + 1;
    e.change = change;
    e.slot = slot;
    e.written.store(true);
    o.any.store(true);
    return true;
}

void EngineThreads::HoldSlot(int slot, uint32_t payload)
{
    using O = Overflow;
    O& o = *overflow;
    // Each try takes a serial after reading what it replaces: a slot's
    // serials only grow, whichever thread writes it.
    uint64_t old = o.slot[slot].load();
    uint64_t logged = 0;
    for (;;) {
        uint64_t serial = o.sent.fetch_add(1) + 1;
        if (uint32_t(serial) == 0)
            serial = o.sent.fetch_add(1) + 1;
        // A value a note sent after it may hear goes into the log in its
        // place, before it leaves the slot: a drain that finds this one in
        // the slot finds the older one in the log. (Should the swap fail,
        // the entry stands for a value a newer one replaced: the drain makes
        // no value after a newer one of its slot.)
        if (old != 0 && old != logged && slot < O::kReloadOnlySlot && NoteSince(old, serial)) {
            Log(O::Change(slot, static_cast<uint32_t>(old >> 32)), slot, O::Serial(old, serial));
            logged = old;
        }
        if (o.slot[slot].compare_exchange_weak(old, O::Word(payload, serial)))
            break;
    }
    // A value the view counted in that is replaced waits no more (where the
    // log or a pass that took it still makes it, it counts nothing out: its
    // replacer, made after it, still waits).
    if (old != 0 && slot < O::kControllerSlots)
        CountOut((slot % O::kValueSlots) / kChangeIds, slot % kChangeIds);
    o.any.store(true);
}

bool EngineThreads::NoteSince(uint64_t word, uint64_t now) const
{
    const Overflow& o = *overflow;
    // A note still being sent may have taken its place after the word's.
    const uint64_t done = o.notesDone.load();
    return o.notesBegun.load() != done || o.lastNote.load() >= Overflow::Serial(word, now);
}

EngineThreads::NoteSending::NoteSending(EngineThreads& engine, bool note)
    : overflow_(note ? engine.overflow.get() : nullptr)
{
    if (overflow_)
        overflow_->notesBegun.fetch_add(1);
}

EngineThreads::NoteSending::~NoteSending()
{
    if (!overflow_)
        return;
    // The note has its place (its serial, or the count its push noted): the
    // count now is at or after it.
    const uint64_t now = overflow_->sent.load();
    uint64_t last = overflow_->lastNote.load();
    while (last < now && !overflow_->lastNote.compare_exchange_weak(last, now)) {
    }
    overflow_->notesDone.fetch_add(1);
}

EngineThreads::QueuedParameter EngineThreads::Overflow::Change(int slot, uint32_t payload)
{
    const float value = std::bit_cast<float>(payload);
    if (slot >= kControllerSlots)
        return {kControllerEvent, value, 0, 0, int16_t(slot - kControllerSlots), 0, 0.0f, 0.0f};
    const bool plain = slot < kWholeSlots;
    const int row = (slot % kValueSlots) / kChangeIds, id = slot % kChangeIds;
    const bool onRow = row < kNumInstruments;
    const int16_t counted = ValueView::Kept(id) ? kCounted : 0;
    if (plain)
        return {id, value, int16_t(onRow ? row + 1 : 0), 0, int16_t(row), counted, 0.0f, 0.0f};
    return {kUnitChange, value, int16_t(row), int16_t(id), int16_t(onRow ? kOnRow : 0), counted, 0.0f, 0.0f};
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

bool EngineThreads::IsReplaceable(const QueuedParameter& change)
{
    return IsReload(change) || IsSort(change) || IsRefresh(change);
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
    o.left = false;
    // Until the changes taken out are made, readers wait on.
    applying.store(true);
    // What was sent beside the queue by now; then the changes written now,
    // and no more: a thread that keeps queueing cannot keep this one here.
    // One still being written holds up none of them (ChangeQueue.h): it is
    // made by a later pass, after them, and so is what its thread sends
    // after it (beside the queue too: sent after this pass began).
    const uint64_t sentBefore = o.sent.load();
    const uint32_t first = changes->Oldest();
    const uint32_t span = changes->End() - first;
    std::fill(o.unwritten, o.unwritten + (span + 63) / 64, 0);
    uint32_t replaceable = 0;
    for (uint32_t i = 0; i < span; ++i) {
        const QueuedParameter* c = changes->At(first + i);
        if (!c)
            Overflow::Mark(o.unwritten, i);
        else if (IsReplaceable(*c))
            ++replaceable;
    }
    const int held = o.any.load() ? CollectHeld(replaceable) : 0;
    // Only where two reloads, sorts or refreshes meet is one needless.
    const bool marked = replaceable > 1;
    if (marked)
        MarkReplaced(first, span, held, sentBefore);
    int next = 0;
    for (uint32_t i = 0; i < span; ++i) {
        if (o.Unwritten(i))
            continue;
        const QueuedParameter change = *changes->At(first + i);
        // What waits beside the queue is made before the first change
        // pushed after it was sent.
        for (; next < held && o.list[next].serial <= change.sent; ++next)
            MakeHeld(next, marked && Overflow::Marked(o.heldNeedless, static_cast<uint32_t>(next)));
        changes->Take(first + i);
        MakeQueued(change, marked && Overflow::Marked(o.needless, i));
    }
    // What was sent before this pass began.
    for (; next < held && o.list[next].serial <= sentBefore; ++next)
        MakeHeld(next, marked && Overflow::Marked(o.heldNeedless, static_cast<uint32_t>(next)));
    // The rest waits for the next pass.
    if (next < held) {
        o.left = true;
        o.any.store(true);
    }
    // Every entry taken made: the log is taken back, unless one is being
    // taken meanwhile.
    if (o.logMade != 0) {
        uint32_t taken = o.logMade;
        if (o.logTaken.compare_exchange_strong(taken, 0))
            o.logMade = 0;
    }
    CountOutPass();
    calls.drained(*this);
    if (changeHandler)
        changeHandler->QueuedMade();
    applying.store(false);
    draining = false;
}

void EngineThreads::MakeQueued(const QueuedParameter& change, bool needless)
{
    if (!needless)
        ApplyChange(change, true);
    // A value the view counted in waits no more once made, or skipped.
    CountOutMade(change);
}

int EngineThreads::CollectHeld(uint32_t& replaceable)
{
    using O = Overflow;
    O& o = *overflow;
    o.any.store(false);
    int n = 0;
    for (int s = 0; s < O::kSlots; ++s)
        if (const uint64_t word = o.slot[s].load())
            o.list[n++] = {0, word, s};
    // Every word read was sent before this.
    const uint64_t now = o.sent.load();
    for (int i = 0; i < n; ++i) {
        o.list[i].serial = O::Serial(o.list[i].word, now);
        const int s = o.list[i].at;
        if (s == O::kReloadOnlySlot ||
            (s < O::kControllerSlots && IsReplaceable(O::Change(s, static_cast<uint32_t>(o.list[i].word >> 32)))))
            ++replaceable;
    }
    // An entry taken but not yet written is as if sent after this pass (its
    // writer raises `any` once it is).
    const uint32_t taken = std::min(o.logTaken.load(), O::kLogSize);
    for (uint32_t e = 0; e < taken; ++e) {
        if (o.log[e].written.load(std::memory_order_acquire)) {
            o.list[n++] = {o.log[e].serial, 0, O::kSlots + static_cast<int>(e)};
            const QueuedParameter& c = o.log[e].change;
            replaceable += IsReplaceable(c) ? 1 : 0;
        }
    }
    std::sort(o.list, o.list + n, [](const O::Item& a, const O::Item& b) { return a.serial < b.serial; });
    return n;
}

EngineThreads::QueuedParameter EngineThreads::HeldChange(int item) const
{
    using O = Overflow;
    const O& o = *overflow;
    const O::Item& it = o.list[item];
    if (it.at >= O::kSlots)
        return o.log[it.at - O::kSlots].change;
    const auto payload = static_cast<uint32_t>(it.word >> 32);
    const int s = it.at;
    if (s < O::kReloadOnlySlot)
        return O::Change(s, payload);
    if (s == O::kReloadOnlySlot)
        return {kUnitChange, 0.0f, kProgramRow, ChangeHandler::kReloadOnly, 0, 0, 0.0f, 0.0f};
    if (s == O::kAllOffSlot)
        return {kAllNotesOffEvent, 0.0f, 0, 0, 0, 0, 0.0f, 0.0f};
    if (s < O::kNoteOffSlots) {
        // The stop count it was sent under, from its low bits.
        const uint32_t stops = StopCountNear(payload >> 7, 25);
        return {kNoteOnEvent, 0.0f, 0, 0, int16_t(s - O::kNoteOnSlots), int16_t(payload & 0x7F),
                std::bit_cast<float>(stops), 0.0f, 0};
    }
    return {kNoteOffEvent, 0.0f, 0, 0, int16_t(s - O::kNoteOffSlots), 0, 0.0f, 0.0f};
}

bool EngineThreads::HeldMade(int item) const
{
    using O = Overflow;
    const O& o = *overflow;
    const O::Item& it = o.list[item];
    // A pass finds the items of one slot in the order of their serials: each
    // is made unless one as new of its slot was made before the pass.
    const int slot = it.at >= O::kSlots ? o.log[it.at - O::kSlots].slot : it.at;
    return slot < 0 || slot >= O::kReloadOnlySlot || it.serial > o.made[slot];
}

void EngineThreads::MarkReplaced(uint32_t first, uint32_t span, int held, uint64_t sentBefore)
{
    // A reload reads the program anew, with every change made since: every
    // reload before it in the pass is needless; a sort likewise makes every
    // sort before it needless (the current program keeps its name). A
    // refresh pushes every value of an instrument again, the values it
    // holds, no other: one of an instrument that a later refresh of it
    // through the unit follows in the pass, with no render between, changes
    // nothing that later one leaves (it restarts the instrument's shapers
    // and settles its voices' glides, as the later one does again; the
    // store takes the same values, or the selected instrument's as the
    // drain ends). Whatever comes between but a reload or a sort, which may
    // put another record in place: values set between are pushed again as
    // they stand, notes between read none of what it changes. One made on
    // an instrument that is not selected (RefreshOn) follows only the rule
    // the unit's does not (a ring source on its own instrument moves on):
    // it replaces only another such.
    Overflow& o = *overflow;
    std::fill(o.needless, o.needless + (span + 63) / 64, 0);
    std::fill(o.heldNeedless, o.heldNeedless + (held + 63) / 64, 0);
    struct Place {
        int32_t at = -1;
        bool held = false;
        bool throughUnit = false;
    };
    const auto mark = [&o](const Place& p) {
        if (p.at >= 0)
            Overflow::Mark(p.held ? o.heldNeedless : o.needless, static_cast<uint32_t>(p.at));
    };
    Place reload, sort, refresh[kNumInstruments];
    // The selected instrument as the pass makes its changes (-1: not known
    // after a sort, until the next selection).
    int selected = calls.selected(*this);
    const auto visit = [&](const QueuedParameter& c, Place here) {
        if (IsSelection(c)) {
            if (std::isfinite(c.value))
                selected =
                    Program::SelectedInstrumentOf(ClampParameterValue(kParamCurrentInstrument, c.value));
            return;
        }
        if (c.index != kUnitChange)
            return;
        if (IsReload(c) || IsSort(c)) {
            Place& last = IsReload(c) ? reload : sort;
            mark(last);
            last = here;
            for (Place& r : refresh)
                r = {};
            if (IsSort(c))
                selected = -1;
            return;
        }
        if (!IsRefresh(c) || selected < 0)
            return;
        // Made on the row it was sent for when it waited beside the queue,
        // else on the selected instrument.
        const bool onRow = c.point == kOnRow && static_cast<unsigned>(c.instrument) < kNumInstruments;
        const int k = onRow ? c.instrument : selected;
        here.throughUnit = k == selected;
        Place& last = refresh[k];
        if (here.throughUnit || !last.throughUnit)
            mark(last);
        last = here;
    };
    const auto visitHeld = [&](int item) {
        if (HeldMade(item))
            visit(HeldChange(item), {item, true, false});
    };
    int next = 0;
    for (uint32_t i = 0; i < span; ++i) {
        if (o.Unwritten(i))
            continue;
        const QueuedParameter& c = *changes->At(first + i);
        for (; next < held && o.list[next].serial <= c.sent; ++next)
            visitHeld(next);
        visit(c, {static_cast<int32_t>(i), false, false});
    }
    for (; next < held && o.list[next].serial <= sentBefore; ++next)
        visitHeld(next);
}

void EngineThreads::MakeHeld(int item, bool needless)
{
    using O = Overflow;
    O& o = *overflow;
    const O::Item& it = o.list[item];
    // A value the log kept for a note, or one a pass took: made unless a
    // newer one of its slot has been.
    const auto newest = [&o, &it](int slot) {
        if (it.serial <= o.made[slot])
            return false;
        o.made[slot] = it.serial;
        return true;
    };
    const QueuedParameter change = HeldChange(item);
    if (it.at >= O::kSlots) {
        O::Entry& e = o.log[it.at - O::kSlots];
        const int slot = e.slot;
        e.written.store(false, std::memory_order_relaxed);
        ++o.logMade;
        // A value the view counted in was counted out as it was replaced.
        const bool make = slot < 0 || newest(slot);
        if (make && !needless)
            ApplyChange(change, true);
        return;
    }
    // Replaced meanwhile by one sent later: that one is made in its own
    // place, in a later pass. Until then it waits as one left over.
    uint64_t word = it.word;
    const bool taken = o.slot[it.at].compare_exchange_strong(word, 0);
    if (!taken) {
        o.left = true;
        o.any.store(true);
    }
    if (it.at < O::kReloadOnlySlot) {
        // A value or controller is made in its place even once replaced: a
        // note sent after it may hear it (its replacer counted it out of the
        // view).
        const bool make = newest(it.at);
        if (taken)
            MakeQueued(change, !make || needless);
        else if (make && !needless)
            ApplyChange(change, true);
        return;
    }
    if (taken && !needless)
        ApplyChange(change, true);
}

bool EngineThreads::HeldLeft() const
{
    return overflow->left;
}
