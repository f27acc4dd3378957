// Shows a unit's editor the way a plug-in host does: opens the view
// component the unit library exports, lets it build its interface in a pane
// of ours, and then either takes pictures of it, drives it from a script, or
// shows it in a real window while the unit plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

#include "carbon/AUCarbonViewBase.h"
#include "host/UnitHost.h"

namespace host {

// One begin or end of a parameter gesture, as the view told it.
struct Gesture {
    AudioUnitParameterID id;
    bool begin;
    float value;  // the parameter's value when the event came
};

class EditorView {
public:
    static constexpr const char* kDefaultViewEntry = "VSTGUIAUViewEntry";

    // Opens the view of `unit` and builds its interface (HostError when the
    // library has no view or the view refuses).
    explicit EditorView(UnitHost& unit, const std::string& entryName = kDefaultViewEntry);
    ~EditorView();
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    // The host's pane holding the view's pane.
    HIViewRef Pane() const { return root_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<Gesture>& Gestures() const { return gestures_; }

    // Brings the kept picture up to date with what the editor asked to have
    // redrawn; returns it (owned by the view).
    cairo_surface_t* Picture();
    void WritePng(const std::string& path);

    // Mouse events in pane coordinates.
    void Mouse(HIMouseEvent::Kind kind, double x, double y, long buttons);
    // Where the control carrying `tag` is; false when none does.
    bool FindTag(long tag, HIRect& rect) const;

private:
    static void GestureProc(void* userData, AudioUnitCarbonView view, const AudioUnitParameter* parameter,
                            AudioUnitCarbonViewEventID event, const void* eventParam);

    UnitHost& unit_;
    ComponentInstance view_ = nullptr;
    HIViewRef root_ = nullptr;
    HIViewRef pane_ = nullptr;
    int width_ = 0, height_ = 0;
    cairo_surface_t* picture_ = nullptr;
    bool pictureFresh_ = false;
    std::vector<Gesture> gestures_;
};

struct LiveOptions {
    uint32_t rate = 44100;
    uint32_t block = 512;
    std::string midiPath;  // empty: play nothing
    bool quiet = false;
};

// Shows the editor in a window on the X display while an audio thread plays
// the MIDI file (or nothing) through the unit at real-time pace, to the audio
// output when there is one, else into nothing. Returns when the window is
// closed (or `stop` is set). HostError when no display can be opened.
void RunEditorWindow(UnitHost& unit, EditorView& editor, const LiveOptions& options, const volatile bool* stop);

// Runs a UI script (one action per line; see the README) against the
// editor on virtual time. HostError naming the line for a line that is not
// understood or cannot be carried out.
void RunUiScript(UnitHost& unit, EditorView& editor, const std::string& scriptPath, uint32_t rate, uint32_t block);

}  // namespace host
