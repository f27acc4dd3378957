// Notices kept per thread (the rules are at the head of ThreadNotices.h).
#include "audiounit/ThreadNotices.h"

#include <bit>

struct ThreadNotices::Lane {
    // The thread that holds the lane, or none.
    std::atomic<std::thread::id> owner{};
    // The owner's alone from here on.
    uint32_t head = 0;
    uint32_t tail = 0;
    bool telling = false;
    uint64_t merged[kWords] = {};
    // Left unwritten until used: most lanes never hold more than a few.
    AudioUnitParameterID ids[kLaneSize];
};

ThreadNotices::ThreadNotices() : lanes_(new Lane[kLanes]) {}

ThreadNotices::~ThreadNotices() = default;

ThreadNotices::Lane* ThreadNotices::Mine()
{
    const std::thread::id self = std::this_thread::get_id();
    for (int i = 0; i < kLanes; ++i)
        if (lanes_[i].owner.load(std::memory_order_acquire) == self)
            return &lanes_[i];
    return nullptr;
}

ThreadNotices::Lane* ThreadNotices::Claim()
{
    const std::thread::id self = std::this_thread::get_id();
    for (int i = 0; i < kLanes; ++i) {
        std::thread::id none{};
        if (lanes_[i].owner.compare_exchange_strong(none, self, std::memory_order_acquire))
            return &lanes_[i];
    }
    return nullptr;
}

void ThreadNotices::Raise(AudioUnitParameterID id)
{
    // Only the unit's parameters can merge (every id it tells is one).
    const bool mergeable = id < AUElement::kMaxParameters;
    const uint64_t bit = 1ull << (id % 64);
    Lane* lane = Mine();
    if (!lane)
        lane = Claim();
    if (!lane) {
        if (mergeable)
            shared_[id / 64].fetch_or(bit);
        return;
    }
    if (lane->tail - lane->head < kLaneSize)
        lane->ids[lane->tail++ % kLaneSize] = id;
    else if (mergeable)
        lane->merged[id / 64] |= bit;
}

void ThreadNotices::Deliver(Tell tell, void* context)
{
    // False once a tell answered false: return at once.
    const auto tellBits = [&](int word, uint64_t bits) {
        for (; bits != 0; bits &= bits - 1)
            if (!tell(context, static_cast<AudioUnitParameterID>(64 * word + std::countr_zero(bits))))
                return false;
        return true;
    };
    if (Lane* lane = Mine()) {
        if (lane->telling)
            return;
        lane->telling = true;
        for (bool more = true; more;) {
            while (lane->head != lane->tail)
                if (!tell(context, lane->ids[lane->head++ % kLaneSize]))
                    return;
            more = false;
            for (int word = 0; word < kWords; ++word) {
                const uint64_t bits = lane->merged[word];
                lane->merged[word] = 0;
                more = more || bits != 0;
                if (!tellBits(word, bits))
                    return;
            }
        }
        lane->telling = false;
        lane->head = lane->tail = 0;
        lane->owner.store(std::thread::id{}, std::memory_order_release);
    }
    for (int word = 0; word < kWords; ++word)
        if (shared_[word].load(std::memory_order_relaxed) != 0 && !tellBits(word, shared_[word].exchange(0)))
            return;
}
