#pragma once
// Parameter changes the audio thread makes while another thread holds
// rendering stopped. The audio thread must not wait for that thread, so it
// keeps them here, in order, and applies them once it renders again. Only
// the audio thread touches a queue: no lock, no atomic, no allocation.
// A change is a record with the parameter's `index` (below 0: another kind of
// change) and its `value`.
#include <cstdint>

template <class Change>
class DeferredChanges {
public:
    static constexpr uint32_t kCapacity = 4096;
    // Ids a full queue still keeps the latest value of.
    static constexpr int kOverflowIds = 256;

    bool Empty() const { return head == tail && !overflowed; }

    void Push(const Change& change)
    {
        if (tail - head < kCapacity) {
            ring[tail++ % kCapacity] = change;
            return;
        }
        // A stop long enough to fill the queue: rather than lose a change,
        // each parameter keeps its latest value, applied after the queue.
        const int32_t id = change.index;
        if (id >= 0 && id < kOverflowIds) {
            overflow[id] = change;
            overflowSet[id] = true;
            overflowed = true;
        }
    }

    // Applies every kept change in order (by the thread that owns the
    // render state, so no change applied comes back here).
    template <class Apply>
    void Drain(Apply&& apply)
    {
        while (head != tail) {
            const Change change = ring[head++ % kCapacity];
            apply(change);
        }
        if (overflowed) {
            overflowed = false;
            for (int id = 0; id < kOverflowIds; ++id) {
                if (overflowSet[id]) {
                    overflowSet[id] = false;
                    apply(overflow[id]);
                }
            }
        }
    }

private:
    Change ring[kCapacity] = {};
    uint32_t head = 0;
    uint32_t tail = 0;
    Change overflow[kOverflowIds] = {};
    bool overflowSet[kOverflowIds] = {};
    bool overflowed = false;
};
