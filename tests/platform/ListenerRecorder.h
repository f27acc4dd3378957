// Records what a parameter listener delivers, and runs the current thread's
// run loop until enough has arrived.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "aubase/AudioUnitAPI.h"

namespace listen {

struct Delivery {
    std::thread::id thread;
    void* object;
    AudioUnitParameter parameter;
    AudioUnitParameterValue value;
    CFAbsoluteTime time;
};

class Recorder {
public:
    static void Proc(void* refCon, void* object, const AudioUnitParameter* p, AudioUnitParameterValue value)
    {
        auto* r = static_cast<Recorder*>(refCon);
        const Delivery d{std::this_thread::get_id(), object, *p, value, CFAbsoluteTimeGetCurrent()};
        std::lock_guard lock(r->mutex_);
        r->got_.push_back(d);
    }

    std::vector<Delivery> Got() const
    {
        std::lock_guard lock(mutex_);
        return got_;
    }
    size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return got_.size();
    }
    std::vector<AudioUnitParameterID> Ids() const
    {
        std::vector<AudioUnitParameterID> ids;
        for (const Delivery& d : Got())
            ids.push_back(d.parameter.mParameterID);
        return ids;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Delivery> got_;
};

// Runs this thread's run loop until pred() holds; false after `limit`
// seconds (a bound against hanging, far above any expected wait).
template <class Pred>
bool RunUntil(Pred pred, double limit = 20.0)
{
    const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + limit;
    while (!pred()) {
        if (CFAbsoluteTimeGetCurrent() > end)
            return false;
        if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.005, false) == kCFRunLoopRunFinished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs this thread's run loop for about `seconds`.
inline void RunFor(double seconds)
{
    const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + seconds;
    RunUntil([&] { return CFAbsoluteTimeGetCurrent() >= end; });
}

// A listener disposed of at the end of the scope.
class Listener {
public:
    explicit Listener(Recorder& r, Float32 interval = 0.01f, CFRunLoopRef loop = nullptr)
    {
        EXPECT_EQ(AUListenerCreate(Recorder::Proc, &r, loop, kCFRunLoopDefaultMode, interval, &ref), noErr);
    }
    ~Listener()
    {
        if (ref)
            AUListenerDispose(ref);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    OSStatus Add(void* object, const AudioUnitParameter& p) { return AUListenerAddParameter(ref, object, &p); }
    OSStatus Remove(void* object, const AudioUnitParameter& p) { return AUListenerRemoveParameter(ref, object, &p); }
    void Dispose()
    {
        EXPECT_EQ(AUListenerDispose(ref), noErr);
        ref = nullptr;
    }

    AUParameterListenerRef ref = nullptr;
};

// Sets a parameter the way a host does, then announces it.
inline void SetAndNotify(const AudioUnitParameter& p, AudioUnitParameterValue value)
{
    EXPECT_EQ(AudioUnitSetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, value, 0), noErr);
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
}

}  // namespace listen
