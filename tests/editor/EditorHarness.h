/*
 * Drives the unit and its view through the component calls a host would make, so tests see the
 * editor from outside while still reaching the engine directly. SetUp opens and initialises the
 * unit, fetches the engine pointer and opens the view component, but the interface exists only
 * after CreateUI, which has to come before Editor, Frame or Control is used. Mouse input enters at
 * root and travels down to the controls; host automation enters through the unit and a parameter
 * notification. CloseView leaves the unit open, so a test can open another view on it.
 */
#pragma once
// Opens the unit and its editor view as a host does, on virtual time, with
// the view's interface in a pane of ours; records the view's gestures.
#include <gtest/gtest.h>

#include <vector>

#include "aubase/AudioUnitAPI.h"
#include "audiounit/EffectBaseAU.h"
#include "audiounit/VSTGUIAUView.h"
#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/KnobControls.h"
#include "editor/LumraPanel.h"
#include "testing/KitScript.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace editor_test {

struct Gesture {
    AudioUnitParameterID id;
    // False stands for whatever event other than the mouse-down one arrived, since OnGesture
    // compares with that one alone.
    bool begin;
    float value;  // the parameter when the event came
};

class EditorFixture : public ::testing::Test {
protected:
    VirtualTime time;
    AudioUnit unit = nullptr;
    LumraSorak* engine = nullptr;
    ComponentInstance viewInstance = nullptr;
    HIViewRef root = nullptr;
    HIViewRef pane = nullptr;
    std::vector<Gesture> gestures;

    void SetUp() override
    {
        KitSetResourceDirectory(LUMRA_RESOURCE_DIR);
        ASSERT_EQ(OpenComponentInstance(EffectBaseAUEntry, &unit), noErr);
        // The size is that of a pointer: the property hands out the address of the unit's own
        // engine, not a copy.
        UInt32 size = sizeof engine;
        ASSERT_EQ(AudioUnitGetProperty(unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &engine, &size), noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        ASSERT_EQ(OpenComponentInstance(VSTGUIAUViewEntry, &viewInstance), noErr);
        // The listener belongs to this view instance. A test that closes the view and opens
        // another gets no gestures until it registers again.
        AudioUnitCarbonViewSetEventListener(viewInstance, &EditorFixture::OnGesture, this);
        root = HIViewCreate(nullptr, 800, 400);
    }
    void TearDown() override
    {
        // gtest runs TearDown even when an ASSERT in SetUp has failed, so each handle may still be
        // null here.
        CloseView();
        if (root)
            HIViewRelease(root);
        if (unit)
            CloseComponent(unit);
        // The knob mode is static and outlives the fixture; resetting it keeps one test's choice
        // from reaching the next.
        AEffGUIEditor::setKnobMode(kCircularMode);
    }

    void CreateUI()
    {
        const Float32Point location{0, 0}, size{0, 0};
        ASSERT_EQ(AudioUnitCarbonViewCreate(viewInstance, unit, nullptr, root, &location, &size, &pane), noErr);
        ASSERT_NE(pane, nullptr);
    }
    void CloseView()
    {
        if (viewInstance)
            CloseComponent(viewInstance);
        // Cleared so that a second call, such as TearDown's after a test has closed the view
        // itself, does nothing.
        viewInstance = nullptr;
        pane = nullptr;
    }

    // The stored pointer is taken as the base class first and then cast down, so that the compiler
    // can adjust the address if the base is not at the start of the object.
    VSTGUIAUView* View() const { return static_cast<VSTGUIAUView*>(static_cast<AUCarbonViewBase*>(viewInstance->storage)); }
    EffectEditor* Editor() const { return View()->GetEditor(); }
    CFrame* Frame() const { return Editor()->getFrame(); }
    CControl* Control(int tag) const { return Editor()->tagControls[tag]; }

    float Param(AudioUnitParameterID id) const
    {
        AudioUnitParameterValue v = -99.f;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    // A host's automation: set, then announce.
    void HostSets(AudioUnitParameterID id, float value)
    {
        ASSERT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0), noErr);
        const AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
        AUParameterListenerNotify(nullptr, nullptr, &p);
    }

    // Mouse in frame coordinates, through the pane as a window sends it.
    void Mouse(HIMouseEvent::Kind kind, double x, double y, long buttons)
    {
        HIMouseEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.buttons = buttons;
        HIViewDispatchMouse(root, e);
    }
    void Click(double x, double y, long buttons = kHIMouseLeft)
    {
        Mouse(HIMouseEvent::kMoved, x, y, 0);
        Mouse(HIMouseEvent::kDown, x, y, buttons);
        Mouse(HIMouseEvent::kUp, x, y, buttons);
    }
    void ClickControl(int tag)
    {
        const CRect r = Control(tag)->size;
        Click(double(r.left + r.right) / 2, double(r.top + r.bottom) / 2);
    }
    void Hover(const CControl* c)
    {
        Mouse(HIMouseEvent::kMoved, double(c->size.left + c->size.right) / 2, double(c->size.top + c->size.bottom) / 2,
              0);
    }
    // Relies on the layout having no control at this point; a control moved here would break the
    // tests that wait for the info line to clear.
    void HoverNothing() { Mouse(HIMouseEvent::kMoved, 150, 370, 0); }

    static void OnGesture(void* self, AudioUnitCarbonView, const AudioUnitParameter* p, AudioUnitCarbonViewEventID event,
                          const void*)
    {
        auto* f = static_cast<EditorFixture*>(self);
        AudioUnitParameterValue v = 0;
        AudioUnitGetParameter(f->unit, p->mParameterID, kAudioUnitScope_Global, 0, &v);
        f->gestures.push_back({p->mParameterID, event == kAudioUnitCarbonViewEvent_MouseDownInControl, v});
    }
};

}  // namespace editor_test
