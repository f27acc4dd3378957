// The user's actions an editor could not carry out, as it tells them on its
// info line ("Failed: out of memory", "Save preset failed: out of memory"),
// and a chosen path whose outcome it had no memory to tell the file
// dialog's provider: counted once for the whole process (the host and every
// unit library load the same count), so that a host that drives an editor
// from a script knows which of its lines the editor did not carry out, and
// why. A program file the editor refuses for another reason is told to the
// provider with that reason (KitFileProvider::outcome) and is not counted.
// Telling takes no memory and no lock.
#pragma once

#include <cstdint>

#include "core/ProcessWide.h"

struct LumraActionFailureCount {
    uint64_t all = 0;
    uint64_t outOfMemory = 0;  // of them, those that ran short of memory
};

// One more action failed; `outOfMemory` when memory ran short.
LUMRA_PROCESS_API void LumraActionFailed(bool outOfMemory) noexcept;
// The failures told so far in the process.
LUMRA_PROCESS_API LumraActionFailureCount LumraActionFailures() noexcept;
