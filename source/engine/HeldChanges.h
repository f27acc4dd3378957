#pragma once
// What waits beside the queue: past its size a thread that renders, which
// never waits, leaves what it sends here, kept by what it changes (a value
// per parameter and instrument, per controller, per key its last note-on and
// last note-off), each with its place against the queue. The drain
// (HeldChanges.cpp) makes each in its place among the queued changes, on
// its instrument. EngineThreads' own: see The queue in EngineThreads.h.
#include <atomic>
#include <cstdint>

#include "engine/EngineThreads.h"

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
