// Drives the editor from a script, without a display, on virtual time.
#pragma once

#include <cstdint>
#include <string>

#include "host/EditorView.h"

namespace host {

// Runs a UI script (one action per line; see the README) against the
// editor on virtual time. HostError naming the line for a line that is not
// understood or cannot be carried out.
void RunUiScript(UnitHost& unit, EditorView& editor, const std::string& scriptPath, uint32_t rate, uint32_t block);

}  // namespace host
