#pragma once
// The one ordered road for changes that cannot be made at once: any thread
// may push (without a lock, without waiting, without allocating); only the
// party that holds the render state takes them out, in the order they were
// pushed. A bounded queue of cells, each with a sequence number that says
// whether a producer has filled it or the consumer has emptied it.
//
// A producer preempted between taking its cell and filling it holds up no
// change after it: a thread has one push at most in progress, so every
// change written after that cell is another thread's, and the consumer takes
// them out past it (Take); the one still being written counts as sent after
// them. Its cell, and the cells taken past it, come back only once it has
// been written and taken. A thread that must have every change pushed before
// a point sleeps on that cell's sequence number until the producer has
// written it (AwaitWritten); the producer wakes it, and makes a system call
// for that only when a thread sleeps on the queue.
#include <atomic>
#include <cstdint>

#include "sync/WakeWord.h"

template <class Change, uint32_t Capacity>
class ChangeQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "the positions wrap at 2^32: a power of two");

public:
    static constexpr uint32_t kCapacity = Capacity;

    ChangeQueue()
    {
        for (uint32_t i = 0; i < Capacity; ++i)
            cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    ChangeQueue(const ChangeQueue&) = delete;
    ChangeQueue& operator=(const ChangeQueue&) = delete;

    // False when the queue is full. `claimed` runs between taking the cell
    // and filling it.
    bool Push(const Change& change) { return Push(change, [] {}); }
    template <class Claimed>
    bool Push(const Change& change, Claimed&& claimed)
    {
        uint32_t position = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position % Capacity];
            const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<int32_t>(sequence - position);
            if (lead == 0) {
                // Released: a consumer that sees this cell taken sees this
                // producer's earlier cells written.
                if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_release,
                                                std::memory_order_relaxed))
                    break;
            } else if (lead < 0) {
                return false;
            } else {
                position = tail_.load(std::memory_order_relaxed);
            }
        }
        claimed();
        Cell& cell = cells_[position % Capacity];
        cell.change = change;
        // Sequentially consistent, before the look at the sleepers.
        cell.sequence.store(position + 1);
        writeSleepers_.Wake(cell.sequence);
        return true;
    }

    // Any thread: sleeps until the push that took `position` has been
    // written (or taken out since). For a position the consumer found taken
    // and not yet written (Oldest, once the written changes are taken out).
    void AwaitWritten(uint32_t position)
    {
        const std::atomic<uint32_t>& sequence = cells_[position % Capacity].sequence;
        // Taken and unwritten, the cell still holds the number it was taken at.
        while (sequence.load() == position)
            writeSleepers_.Await(sequence, position);
    }

    // Consumer only. The change at `position` (from Oldest up to End), if a
    // producer has written it and it has not been taken out.
    const Change* At(uint32_t position) const
    {
        const Cell& cell = cells_[position % Capacity];
        return cell.sequence.load(std::memory_order_acquire) == position + 1 ? &cell.change : nullptr;
    }
    // Consumer only: the position of the oldest change not taken out,
    // written or not.
    uint32_t Oldest() const { return head_.load(std::memory_order_relaxed); }
    // Consumer only: takes out the change at `position`, which At returned.
    // Past a change still being written its cell waits, marked taken; the
    // oldest's comes back at once, with those marked after it.
    void Take(uint32_t position)
    {
        uint32_t head = head_.load(std::memory_order_relaxed);
        if (position != head) {
            cells_[position % Capacity].sequence.store(position + kTaken, std::memory_order_relaxed);
            return;
        }
        do {
            cells_[head % Capacity].sequence.store(head + Capacity, std::memory_order_release);
            ++head;
        } while (cells_[head % Capacity].sequence.load(std::memory_order_relaxed) == head + kTaken);
        head_.store(head, std::memory_order_release);
    }

    // Any thread: nothing pushed is still waiting (a push in progress counts).
    bool Empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }
    // Any thread: the position after every change pushed so far (or being
    // pushed), and whether every change before such a position has been
    // taken out (not yet while one before it is still being written).
    uint32_t End() const { return tail_.load(std::memory_order_acquire); }
    bool TakenBefore(uint32_t end) const
    {
        return static_cast<int32_t>(head_.load(std::memory_order_acquire) - end) >= 0;
    }

private:
    // A cell's sequence number: its position while free to take, one past
    // once written, kTaken past once taken out past an unwritten one, a lap
    // on once free for the next.
    static constexpr uint32_t kTaken = 2;
    static_assert(Capacity > kTaken);
    struct Cell {
        std::atomic<uint32_t> sequence{0};
        Change change{};
    };
    Cell cells_[Capacity];
    std::atomic<uint32_t> tail_{0};
    std::atomic<uint32_t> head_{0};
    wake::Sleepers writeSleepers_;
};
