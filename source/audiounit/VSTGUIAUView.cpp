/*
 * Hosts the editor of an audio unit in a Carbon pane and ties its life to that unit. The entry
 * point makes the view, then CreateUI starts the idle timer, opens the editor, puts its frame in
 * the pane and registers a listener for each parameter. Parameter changes reach the editor through
 * the listener procedure, and drawing and input through the frame gate; both stop passing anything
 * on once the edited unit is closed. DropEditor undoes this from failed creation, unit close and
 * destruction alike.
 */
#include "audiounit/VSTGUIAUView.h"

#include <memory>
#include <mutex>

#include "editor/EffectEditor.h"
#include "model/ParameterTable.h"

namespace {

constexpr Float32 kFirstIdle = 1.0f;
// In seconds: idling starts one second after creation, then repeats about every 67 ms.
constexpr Float32 kIdleInterval = 1.0f / 15.0f;
constexpr Float32 kListenerInterval = 0.04f;

}  // namespace

// Of the type every entry is called through (ComponentEntryProc): the
// storage is the AUCarbonViewBase* the open call stored.
extern "C" __attribute__((visibility("default"))) OSStatus VSTGUIAUViewEntry(ComponentParameters* params,
                                                                             void* storage)
{
    if (!params)
        return paramErr;
    if (params->what != kComponentOpenSelect)
        return AUCarbonViewBase::ComponentEntryDispatch(params, static_cast<AUCarbonViewBase*>(storage));
    // Taking the lock may throw too: inside, so that nothing leaves the entry.
    return CatchStatus([&]() -> OSStatus {
        std::lock_guard lock(ComponentOpenMutex());
        auto view = std::make_unique<VSTGUIAUView>(params->instance);
        view->PostConstructor();
        // The cast to the base comes before the pointer turns into void*, because dispatch casts
        // the storage back to exactly that type. Until release, a throw in PostConstructor still
        // destroys the view.
        SetComponentInstanceStorage(params->instance, static_cast<AUCarbonViewBase*>(view.release()));
        return noErr;
    });
}

VSTGUIAUView::VSTGUIAUView(ComponentInstance instance) : AUCarbonViewBase(instance, 0.1f) {}

VSTGUIAUView::~VSTGUIAUView()
{
    DropEditor();
}

void VSTGUIAUView::DropEditor() noexcept
{
    // The dispose drops every registration at once and cannot fail: no
    // notice reaches the editor from here on.
    if (parameterListener)
        AUListenerDispose(parameterListener);
    parameterListener = nullptr;
    if (editor) {
        // The gate lets go of the frame before close, so a draw or mouse call arriving during
        // teardown finds none. The nulls left behind make a repeated call do nothing.
        frameGate.frame = nullptr;
        editor->close();
        delete editor;
        editor = nullptr;
    }
}

void VSTGUIAUView::EditUnitClosed()
{
    // The host draws the pane again, now without the frame.
    if (mCarbonPane)
        HIViewSetNeedsDisplay(mCarbonPane, true);
    DropEditor();
}

OSStatus VSTGUIAUView::CreateUI(Float32, Float32)
{
    if (!mEditAudioUnit)
        return noErr;
    // An interface without its editor, idle timer or every parameter's
    // listener is none: what was made goes again and the failure is told.
    try {
        const OSStatus status = MakeUI();
        if (status != noErr)
            DropEditor();
        return status;
    } catch (...) {
        DropEditor();
        throw;
    }
}

OSStatus VSTGUIAUView::MakeUI()
{
    editor = nullptr;
    if (const OSStatus status = CreateEventLoopTimer(kFirstIdle, kIdleInterval); status != noErr)
        return status;
    {
        // If open throws, the local owner deletes the editor and the member stays null, so
        // DropEditor never closes one that did not open.
        auto made = std::make_unique<EffectEditor>(mEditAudioUnit, this);
        made->open(mCarbonWindow);
        editor = made.release();
    }

    CFrame* frame = editor->getFrame();
    ControlRef control = frame->getPlatformControl();
    frameGate.frame = frame;
    // The gate, not the frame, becomes the control's delegate, so each call is checked first.
    HIViewSetDelegate(control, &frameGate);
    EmbedControl(control);
    CRect size;
    frame->getSize(&size);
    SizeControl(mCarbonPane, SInt16(size.right - size.left), SInt16(size.bottom - size.top));
    HIViewSetVisible(control, true);
    HIViewSetNeedsDisplay(control, true);

    if (const OSStatus status = AUListenerCreate(EffectAUParameterListenerProc, this, CFRunLoopGetCurrent(),
                                                 kCFRunLoopDefaultMode, kListenerInterval, &parameterListener);
        status != noErr) {
        // DropEditor disposes whatever is non-null here, so a failed create must leave null.
        parameterListener = nullptr;
        return status;
    }
    if (!parameterListener)
        return memFullErr;
    for (int id = 0; id < kNumParams; ++id) {
        listenedParameter = {mEditAudioUnit, AudioUnitParameterID(id), 0, 0};
        // The editor passed here returns as the procedure's object. If id 5 fails, 0 to 4 are
        // already registered, and disposing the listener drops them together.
        if (const OSStatus status = AUListenerAddParameter(parameterListener, editor, &listenedParameter);
            status != noErr)
            return status;
    }
    return noErr;
}

void VSTGUIAUView::RespondToEventTimer(EventLoopTimerRef)
{
    // The timer is started before the editor exists and may fire after it is dropped.
    if (editor)
        editor->idle();
}

void EffectAUParameterListenerProc(void* refCon, void* object, const AudioUnitParameter* parameter, float value)
{
    if (object && parameter && static_cast<VSTGUIAUView*>(refCon)->EditUnitOpen())
        static_cast<EffectEditor*>(object)->setParameter(int(parameter->mParameterID), value);
}

HIViewDelegate* VSTGUIAUView::FrameGate::Open() const
{
    // Asked afresh on each call, since the unit can close between two events.
    return view.EditUnitOpen() ? frame : nullptr;
}

void VSTGUIAUView::FrameGate::HIViewDraw(cairo_t* cr, const HIRect& area)
{
    if (HIViewDelegate* f = Open())
        f->HIViewDraw(cr, area);
}

bool VSTGUIAUView::FrameGate::HIViewMouse(const HIMouseEvent& event)
{
    HIViewDelegate* f = Open();
    return f && f->HIViewMouse(event);
}

bool VSTGUIAUView::FrameGate::HIViewKey(const HIKeyEvent& event)
{
    HIViewDelegate* f = Open();
    return f && f->HIViewKey(event);
}

void VSTGUIAUView::FrameGate::HIViewUpdate()
{
    if (HIViewDelegate* f = Open())
        f->HIViewUpdate();
}

bool VSTGUIAUView::FrameGate::HIViewFindTag(long tag, HIRect& rect)
{
    HIViewDelegate* f = Open();
    // With no open frame the answer is false and rect stays as the caller left it.
    return f && f->HIViewFindTag(tag, rect);
}
