// The unit's Carbon view: makes the editor, embeds its frame in the host's
// pane, drives the editor's idle work with a timer and tells the editor of
// every change of parameters 0..93 through a parameter listener.
//
// The host may close the unit before the view. From then on the frame's
// events, drawing and the listener's notices stop at the view (the base keeps
// the closed unit alive until the view lets it go), and the next timer tick
// drops the editor: the view stays empty and inert until the host closes it.
#pragma once

#include "aubase/AUListener.h"
#include "carbon/AUCarbonViewBase.h"

class EffectEditor;

class VSTGUIAUView : public AUCarbonViewBase {
public:
    explicit VSTGUIAUView(ComponentInstance instance);
    ~VSTGUIAUView() override;

    OSStatus CreateUI(Float32 xOffset, Float32 yOffset) override;
    void RespondToEventTimer(EventLoopTimerRef timer) override;

    EffectEditor* GetEditor() const { return editor; }
    AUParameterListenerRef GetParameterListener() const { return parameterListener; }

protected:
    void EditUnitClosed() override;

private:
    // Stands between the frame's control and the frame: passes everything on
    // while the unit is open, nothing after.
    class FrameGate : public HIViewDelegate {
    public:
        explicit FrameGate(const VSTGUIAUView& view) : view(view) {}
        void HIViewDraw(cairo_t* cr, const HIRect& area) override;
        bool HIViewMouse(const HIMouseEvent& event) override;
        bool HIViewKey(const HIKeyEvent& event) override;
        void HIViewUpdate() override;
        bool HIViewFindTag(long tag, HIRect& rect) override;

        HIViewDelegate* frame = nullptr;

    private:
        HIViewDelegate* Open() const;
        const VSTGUIAUView& view;
    };

    // CreateUI's work: the timer, the editor, the listener.
    OSStatus MakeUI();
    // Disposes of the listener, then closes and deletes the editor; needs no
    // memory (it runs as the view closes).
    void DropEditor() noexcept;

    AUParameterListenerRef parameterListener = nullptr;
    AudioUnitParameter listenedParameter{};
    EffectEditor* editor = nullptr;
    FrameGate frameGate{*this};
};

// The view's parameter listener proc: `object` is the editor the parameter
// was registered for and `refCon` the view, which lets no notice through once
// the host closed the unit.
void EffectAUParameterListenerProc(void* refCon, void* object, const AudioUnitParameter* parameter, float value);

extern "C" __attribute__((visibility("default"))) OSStatus VSTGUIAUViewEntry(ComponentParameters* params,
                                                                             void* storage);
