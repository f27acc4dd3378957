// Why a unit may have refused a saved state: the host reads the state
// against the unit's own to name the fault for the user, since the unit
// itself answers only with a status.
#pragma once

#include <string>

#include "cf/CoreFoundation.h"

namespace host {

// The first fault found in `state`, read against `own`, a state the unit
// itself saved (so it holds what the unit wants): a missing or different
// version, another unit's identity, a broken parameter record, a missing or
// wrongly sized program bank (only when the unit's own state keeps one).
// Empty when nothing is found; std::bad_alloc when memory runs short.
std::string StateFault(CFPropertyListRef state, CFPropertyListRef own);

}  // namespace host
