#include "core/ActionFailures.h"

#include <atomic>

namespace {

std::atomic<uint64_t> gAll{0};
std::atomic<uint64_t> gOutOfMemory{0};

}  // namespace

void LumraActionFailed(bool outOfMemory) noexcept
{
    // The memory count first: a reader that sees the new total sees it too.
    if (outOfMemory)
        gOutOfMemory.fetch_add(1);
    gAll.fetch_add(1);
}

LumraActionFailureCount LumraActionFailures() noexcept
{
    LumraActionFailureCount count;
    count.all = gAll.load();
    count.outOfMemory = gOutOfMemory.load();
    return count;
}
