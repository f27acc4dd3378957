// Drives the editor from a script, without a display, on virtual time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/EditorView.h"
#include "host/SameFile.h"
#include "host/ScriptLines.h"

namespace host {

struct UiScript {
    std::string path;  // named in the messages
    ScriptLines& lines;  // opened from the path before the run wrote anything
    // The files the run reads and writes: no picture or program file the
    // script names may be one of them.
    std::vector<NamedFile> hostFiles;
};

// Runs a UI script (one action per line; see the README) against the
// editor on virtual time. HostError naming the line for a line that is not
// understood or cannot be carried out, a file dialog no `file` line answers,
// and a `file` answer no dialog took.
void RunUiScript(UnitHost& unit, EditorView& editor, const UiScript& script, uint32_t rate, uint32_t block);

}  // namespace host
