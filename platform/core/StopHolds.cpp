#include "core/ReplacingFile.h"

#include <condition_variable>
#include <mutex>

// One count for the whole process, however many copies of the platform its
// libraries link: a host that takes its stop signals on a thread of its own
// sees the holds of a unit's editor too.
namespace {

std::mutex gLock;
std::condition_variable gChanged;
int gHolds = 0;
bool gClosed = false;

}  // namespace

void LumraStopHoldBegin()
{
    std::unique_lock lock(gLock);
    // Once the process is being stopped, no new write begins: this thread
    // waits for the end.
    gChanged.wait(lock, [] { return !gClosed; });
    ++gHolds;
}

void LumraStopHoldEnd()
{
    {
        const std::lock_guard lock(gLock);
        --gHolds;
    }
    gChanged.notify_all();
}

void LumraStopHoldsClose()
{
    std::unique_lock lock(gLock);
    gChanged.wait(lock, [] { return gHolds == 0; });
    gClosed = true;
}
