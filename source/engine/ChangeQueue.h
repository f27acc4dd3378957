#pragma once
// The one ordered road for changes that cannot be made at once: any thread
// may push (without a lock, without waiting, without allocating); only the
// party that holds the render state takes them out, in the order they were
// pushed. A bounded queue of cells, each with a sequence number that says
// whether a producer has filled it or the consumer has emptied it.
//
// A producer preempted between taking its cell and filling it holds up the
// changes after it. A thread that must have them sleeps on that cell's
// sequence number until the producer has written it (AwaitWritten); the
// producer wakes it, and makes a system call for that only when a thread
// sleeps on the queue.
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

    // False when the queue is full.
    bool Push(const Change& change)
    {
        uint32_t position = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position % Capacity];
            const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<int32_t>(sequence - position);
            if (lead == 0) {
                if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (lead < 0) {
                return false;
            } else {
                position = tail_.load(std::memory_order_relaxed);
            }
        }
        Cell& cell = cells_[position % Capacity];
        cell.change = change;
        // Sequentially consistent, before the look at the sleepers.
        cell.sequence.store(position + 1);
        writeSleepers_.Wake(cell.sequence);
        return true;
    }

    // Any thread: sleeps until the push that took `position` has been
    // written (or taken out since). For a position the consumer found taken
    // and not yet written (Oldest, after the changes it could take).
    void AwaitWritten(uint32_t position)
    {
        const std::atomic<uint32_t>& sequence = cells_[position % Capacity].sequence;
        // Taken and unwritten, the cell still holds the number it was taken at.
        while (sequence.load() == position)
            writeSleepers_.Await(sequence, position);
    }

    // Consumer only. The change `ahead` places after the oldest, if a
    // producer has finished it.
    const Change* Peek(uint32_t ahead = 0) const
    {
        const uint32_t position = head_.load(std::memory_order_relaxed) + ahead;
        const Cell& cell = cells_[position % Capacity];
        return cell.sequence.load(std::memory_order_acquire) == position + 1 ? &cell.change : nullptr;
    }
    // Consumer only: whether a change before position `end` is written whole
    // and waits, held up behind one still being written.
    bool WaitingBefore(uint32_t end) const
    {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        for (uint32_t ahead = 0; static_cast<int32_t>(end - head - ahead) > 0; ++ahead)
            if (Peek(ahead))
                return true;
        return false;
    }
    // Consumer only: whether a change `ahead` places after the oldest has
    // been pushed or is being pushed. Past the changes Peek returned, that is
    // a push still being written, which holds up every change after it (or
    // one written just since).
    bool PushedAt(uint32_t ahead) const
    {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        return static_cast<int32_t>(tail_.load(std::memory_order_acquire) - head - ahead) > 0;
    }
    // Consumer only: the position of the oldest change, written or not.
    uint32_t Oldest() const { return head_.load(std::memory_order_relaxed); }
    // Consumer only: drops the oldest change, which Peek returned.
    void Pop()
    {
        const uint32_t position = head_.load(std::memory_order_relaxed);
        cells_[position % Capacity].sequence.store(position + Capacity, std::memory_order_release);
        head_.store(position + 1, std::memory_order_release);
    }

    // Any thread: nothing pushed is still waiting (a push in progress counts).
    bool Empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }
    // Any thread: the position after every change pushed so far (or being
    // pushed), and whether every change before such a position has been
    // taken out. A push still being written holds up the ones after it.
    uint32_t End() const { return tail_.load(std::memory_order_acquire); }
    bool TakenBefore(uint32_t end) const
    {
        return static_cast<int32_t>(head_.load(std::memory_order_acquire) - end) >= 0;
    }

private:
    struct Cell {
        std::atomic<uint32_t> sequence{0};
        Change change{};
    };
    Cell cells_[Capacity];
    std::atomic<uint32_t> tail_{0};
    std::atomic<uint32_t> head_{0};
    wake::Sleepers writeSleepers_;
};
