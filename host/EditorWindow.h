// The editor in a window on the X display while the unit plays.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/EditorView.h"

namespace host {

struct LiveOptions {
    uint32_t rate = 44100;
    uint32_t block = 512;
    std::string midiPath;  // empty: play nothing
    bool quiet = false;
};

// Shows the editor in a window on the X display while an audio thread plays
// the MIDI file (or nothing) through the unit at real-time pace, to the audio
// output when there is one, else into nothing. Returns when the window is
// closed (or `stop` is set). HostError when no display can be opened, when
// its screen is one the editor cannot draw on, when the window cannot be
// made for want of memory, and when the connection to the X server is lost
// before `stop` is set.
void RunEditorWindow(UnitHost& unit, EditorView& editor, const LiveOptions& options, const std::atomic<bool>* stop);

}  // namespace host
