// A repeating timer on the calling thread's run loop: after start() it calls
// target->notify(timer, kMsgTimer) every fireTime milliseconds, the first
// time one period after start; stop() ends that. Releasing the timer
// (forget) stops it. A start that runs out of memory throws std::bad_alloc
// and leaves the timer stopped.
#pragma once

#include "cf/CFRunLoop.h"
#include "vstgui/KitTypes.h"

class CVSTGUITimer : public CBaseObject {
public:
    CVSTGUITimer(CBaseObject* target, int fireTime = 100);
    ~CVSTGUITimer() override;

    bool start();
    bool stop();
    bool isRunning() const { return timer != nullptr; }
    // Takes effect at the next start.
    bool setFireTime(int newFireTime);
    int getFireTime() const { return fireTime; }

private:
    static void Fire(CFRunLoopTimerRef, void* info);

    CBaseObject* target;
    int fireTime;
    CFRunLoopTimerRef timer = nullptr;
};
