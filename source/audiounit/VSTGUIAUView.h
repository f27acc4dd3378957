// The unit's Carbon view: makes the editor, embeds its frame in the host's
// pane, drives the editor's idle work with a timer and tells the editor of
// every change of parameters 0..93 through a parameter listener.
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

private:
    AUParameterListenerRef parameterListener = nullptr;
    AudioUnitParameter listenedParameter{};
    EffectEditor* editor = nullptr;
};

extern "C" __attribute__((visibility("default"))) OSStatus VSTGUIAUViewEntry(ComponentParameters* params,
                                                                             AUCarbonViewBase* storage);
