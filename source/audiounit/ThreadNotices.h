#pragma once
// Parameter-change notices kept for the thread that raised them, until that
// thread tells them itself: a host thread in its own call, a thread that
// renders after its render call. No thread ever tells another's, nor waits
// for another's.
//
// Each thread with notices waiting has a lane of its own, taken when it
// raises the first and given back once it has told them all; only that
// thread touches it. Past kLaneSize notices waiting on one thread, each
// parameter's further notices merge into one, told after the lane's. With
// kLanes threads holding lanes at once, a further thread's notices merge the
// same way into one shared set, told by the next thread that tells its own
// (that thread too). Raising never waits, locks or allocates.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "aubase/AUElement.h"

class ThreadNotices {
public:
    static constexpr int kLanes = 16;
    static constexpr uint32_t kLaneSize = 4096;

    ThreadNotices();
    ~ThreadNotices();
    ThreadNotices(const ThreadNotices&) = delete;
    ThreadNotices& operator=(const ThreadNotices&) = delete;

    // Keeps a notice of `id` for this thread.
    void Raise(AudioUnitParameterID id);
    // Tells this thread's notices through tell(context, id), in the order
    // they were raised, then any in the shared set. Notices raised while
    // they are told (a procedure that calls back) are told in the same
    // round; a call made from inside one of them tells nothing. A tell that
    // answers false (the object may be gone meanwhile) ends the round at
    // once: nothing of the object is touched after it.
    using Tell = bool (*)(void* context, AudioUnitParameterID id);
    void Deliver(Tell tell, void* context);

private:
    static constexpr int kWords = AUElement::kMaxParameters / 64;
    struct Lane;
    Lane* Mine();
    Lane* Claim();
    std::unique_ptr<Lane[]> lanes_;
    std::atomic<uint64_t> shared_[kWords] = {};
};
