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
    uint32_t ready = 0, reloads = 0, sorts = 0, refreshes = 0;
    for (; const QueuedParameter* c = changes->Peek(ready); ++ready) {
        reloads += IsReload(*c) ? 1 : 0;
        sorts += IsSort(*c) ? 1 : 0;
        refreshes += IsRefresh(*c) ? 1 : 0;
    }
    const uint32_t first = changes->Oldest();
    const int held = CollectHeld(first, first + ready);
    if (refreshes > 1)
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
        const bool needless = (refreshes > 1 && ((o.needless[i / 64] >> (i % 64)) & 1)) ||
                              (IsReload(change) && !lastReload) || (IsSort(change) && !lastSort);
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
