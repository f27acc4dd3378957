/*
 * Opens a unit's view component inside a root pane the host owns, then draws that pane into a kept
 * cairo image, passes mouse events to it and records the gestures it reports. The constructor does
 * all the building, so the other methods can count on a view, a root and a size above zero.
 * Picture() renders only when something needs redrawing, and WritePng() builds on it to stream the
 * image into the caller's file.
 */
#include "host/EditorView.h"

#include <cerrno>

#include "host/HostError.h"

namespace host {

namespace {

std::string StatusText(OSStatus s)
{
    return "status " + std::to_string(s);
}

}  // namespace

// The destructor does not run when a constructor throws, so each failure path below undoes the
// earlier steps itself, closing the view before releasing the root.
EditorView::EditorView(UnitHost& unit, const std::string& entryName) : unit_(unit)
{
    auto entry = reinterpret_cast<ComponentEntryProc>(unit.Symbol(entryName.c_str()));
    if (!entry)
        throw HostError("the unit library has no editor view ('" + entryName + "' not found)");
    // The pane first: a view opened and then left for want of it would
    // stay open.
    root_ = HIViewCreate(nullptr, 0, 0);
    if (const OSStatus s = OpenComponentInstance(entry, &view_); s != noErr) {
        HIViewRelease(root_);
        ThrowIfOutOfMemory(s);
        throw HostError("the unit's view did not open (" + StatusText(s) + ")");
    }
    // gestures_ is already constructed when the body runs, so an event sent while the interface is
    // being built can be recorded.
    AudioUnitCarbonViewSetEventListener(view_, GestureProc, this);
    const Float32Point location{0, 0}, size{0, 0};
    const OSStatus s = AudioUnitCarbonViewCreate(view_, unit.Unit(), nullptr, root_, &location, &size, &pane_);
    // A missing pane counts as failure even with noErr; the message then reads "status 0".
    if (s != noErr || !pane_) {
        CloseComponent(view_);
        HIViewRelease(root_);
        ThrowIfOutOfMemory(s);
        throw HostError("the unit's view could not build its interface (" + StatusText(s) + ")");
    }
    const HIRect f = HIViewGetFrame(pane_);
    // Fractions are cut off: 300.7 becomes 300, and anything below 1 becomes 0 and is refused.
    width_ = int(f.width);
    height_ = int(f.height);
    if (width_ <= 0 || height_ <= 0) {
        CloseComponent(view_);
        HIViewRelease(root_);
        throw HostError("the unit's editor has no size (are its images missing?)");
    }
    // The root was made 0 by 0 and takes the view's size only now that it is known.
    SizeControl(root_, SInt16(width_), SInt16(height_));
}

EditorView::~EditorView()
{
    // Closing the component deletes the view and with it the editor and the
    // pane, which leaves our root.
    CloseComponent(view_);
    HIViewRelease(root_);
    if (picture_)
        cairo_surface_destroy(picture_);
}

void EditorView::GestureProc(void* userData, AudioUnitCarbonView, const AudioUnitParameter* parameter,
                             AudioUnitCarbonViewEventID event, const void*)
{
    auto* self = static_cast<EditorView*>(userData);
    if (!parameter)
        return;
    // Starts at 0, which is what gets recorded if the read leaves it untouched.
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameter(self->unit_.Unit(), parameter->mParameterID, parameter->mScope, parameter->mElement, &value);
    self->gestures_.push_back({parameter->mParameterID, event == kAudioUnitCarbonViewEvent_MouseDownInControl, value});
}

cairo_surface_t* EditorView::Picture()
{
    if (!picture_)
        picture_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    // Updated before the check below, so that whatever this marks for redrawing is seen in the
    // same call.
    HIViewUpdateTree(root_);
    HIRect area{0, 0, double(width_), double(height_)};
    if (pictureFresh_ && !HIViewGetNeedsDisplay(root_, &area))
        return picture_;
    cairo_t* cr = cairo_create(picture_);
    const bool whole = HIViewRender(root_, cr, area) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(picture_);
    if (!whole || cairo_surface_status(picture_) != CAIRO_STATUS_SUCCESS)
        pictureShort_ = true;
    // Set even after a short drawing, so the next call does not redraw unless the editor asks.
    pictureFresh_ = true;
    return picture_;
}

void EditorView::WritePng(PendingFile& file)
{
    // The first write error is kept: it cannot be thrown through the
    // library, which then stops and reports a failure of its own.
    struct Sink {
        PendingFile& file;
        std::string error;
    } sink{file, {}};
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        auto* s = static_cast<Sink*>(closure);
        try {
            s->file.WriteAll(reinterpret_cast<const char*>(data), length);
        } catch (const HostError& e) {
            s->error = e.message();
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    };
    // Drawn before the flag is tested, as this very call may set it.
    cairo_surface_t* picture = Picture();
    if (pictureShort_)
        file.Fail("out of memory");
    // Cairo calls any failure of libpng's a PNG error, memory that ran out
    // too: the allocator's ENOMEM tells that one apart.
    errno = 0;
    const cairo_status_t status = cairo_surface_write_to_png_stream(picture, write, &sink);
    const bool ranShort = errno == ENOMEM;
    // Our own error goes first: cairo's status would only say that writing failed, without the
    // system's reason.
    if (!sink.error.empty())
        throw HostError(sink.error);
    if (status != CAIRO_STATUS_SUCCESS)
        file.Fail(ranShort ? "out of memory" : cairo_status_to_string(status));
    file.Finish();
}

void EditorView::Mouse(HIMouseEvent::Kind kind, double x, double y, long buttons)
{
    HIViewDispatchMouse(root_, HIMouseEvent{kind, x, y, buttons});
}

bool EditorView::FindTag(long tag, HIRect& rect) const
{
    return HIViewFindTag(root_, tag, &rect);
}

}  // namespace host
