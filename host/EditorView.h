// Shows a unit's editor the way a plug-in host does: opens the view
// component the unit library exports and lets it build its interface in a
// pane of ours, for pictures (here), a script (UiScript.h) or a real window
// while the unit plays (EditorWindow.h).
#pragma once

#include <string>
#include <vector>

#include <cairo.h>

#include "carbon/AUCarbonViewBase.h"
#include "host/PendingFile.h"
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
    // Writes the picture as PNG into `file` and finishes it (the caller
    // commits it); throws HostError, "out of memory" once a drawing of the
    // picture ran short.
    void WritePng(PendingFile& file);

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
    // A drawing ran short of memory: the picture misses part of it for good,
    // since drawing it again would move the editor's animations on.
    bool pictureShort_ = false;
    std::vector<Gesture> gestures_;
};

}  // namespace host
