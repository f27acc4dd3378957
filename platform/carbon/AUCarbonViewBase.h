// The base class of an audio unit's Carbon view component, and the calls a
// host makes on such a component.
//
// A view library exports an entry function (ComponentEntryProc) like a unit
// does. The host opens an instance with OpenComponentInstance, then asks it
// to build its user interface with AudioUnitCarbonViewCreate: the base makes
// a pane (a Carbon user pane, an HIView) inside the host's parent control,
// remembers the unit to edit and calls the derived CreateUI, which embeds
// its controls in the pane and sizes the pane. Closing the component deletes
// the view object (the derived destructor first, then this one: the timer
// stops and the pane goes).
//
// The view tells the host when the user begins and ends changing a parameter
// (TellListener); the host receives those gestures through the event
// listener it installed with AudioUnitCarbonViewSetEventListener.
//
// Everything runs on the user-interface thread; the event-loop timer fires
// on the run loop of the thread that created the user interface.
//
// The unit may be closed first, on any thread. The view holds a reference to
// its unit from CreateCarbonView on (Components.h), so the unit object stays
// alive, though closed to calls, until the view lets it go on its own thread:
// at its first timer tick that finds the unit closed (after
// EditUnitClosed, which drops whatever uses the unit) or at its own close.
// Until then EditUnitOpen tells the view's event handlers to leave the unit
// alone; no lock is needed, since only the view can end the object's life.
#pragma once

#include "aubase/AudioUnitAPI.h"
#include "aubase/Components.h"
#include "carbon/HIView.h"

typedef void* WindowRef;

// A component asked for a call it does not know.
inline constexpr OSStatus badComponentSelector = OSStatus(0x80008002u);
typedef ComponentInstance AudioUnitCarbonView;

struct Float32Point {
    Float32 x = 0, y = 0;
};

// Gesture events a view sends around a parameter change.
typedef SInt32 AudioUnitCarbonViewEventID;
enum : AudioUnitCarbonViewEventID {
    kAudioUnitCarbonViewEvent_MouseDownInControl = 0,  // begin of a gesture
    kAudioUnitCarbonViewEvent_MouseUpInControl = 1,    // end of a gesture
};

typedef void (*AudioUnitCarbonViewEventListener)(void* inUserData, AudioUnitCarbonView inView,
                                                 const AudioUnitParameter* inParameter,
                                                 AudioUnitCarbonViewEventID inEvent, const void* inEventParam);

// Selectors of a view component (open and close as for every component).
enum : SInt16 {
    kAudioUnitCarbonViewCreateSelect = 1,
    kAudioUnitCarbonViewSetEventListenerSelect = 2,
};

struct AudioUnitCarbonViewCreateArgs {
    AudioUnit inEditAudioUnit;
    WindowRef inWindow;
    ControlRef inParentControl;
    const Float32Point* inLocation;
    const Float32Point* inSize;
    ControlRef* outControl;
};

struct AudioUnitCarbonViewSetEventListenerArgs {
    AudioUnitCarbonViewEventListener inCallback;
    void* inUserData;
};

// Host side. Builds the view's interface for `unit` in a new pane embedded in
// `parent` (may be null: the pane then stands alone) at `location`;
// *outControl is the pane. paramErr for a null view, unit or out-pointer.
OSStatus AudioUnitCarbonViewCreate(AudioUnitCarbonView view, AudioUnit unit, WindowRef window,
                                   ControlRef parent, const Float32Point* location, const Float32Point* size,
                                   ControlRef* outControl);
OSStatus AudioUnitCarbonViewSetEventListener(AudioUnitCarbonView view, AudioUnitCarbonViewEventListener callback,
                                             void* userData);

// A parameter of a unit as one value object: the parameter record and
// nothing else of the unit's parameter description.
class CAAUParameter : public AudioUnitParameter {
public:
    CAAUParameter() : AudioUnitParameter{nullptr, 0, 0, 0} {}
    CAAUParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element)
        : AudioUnitParameter{unit, id, scope, element}
    {
    }
};

class AUCarbonViewBase {
public:
    explicit AUCarbonViewBase(ComponentInstance instance, Float32 notificationInterval = 0.1f);
    virtual ~AUCarbonViewBase();
    AUCarbonViewBase(const AUCarbonViewBase&) = delete;
    AUCarbonViewBase& operator=(const AUCarbonViewBase&) = delete;

    virtual void PostConstructor() {}

    // Handles every selector but open; deletes the view on close.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUCarbonViewBase* view);

    // Makes the pane and calls CreateUI. A second call is refused. When
    // CreateUI fails (a status, or std::bad_alloc) the pane, the timer and
    // the hold on the unit go again and the pane is not handed out.
    OSStatus CreateCarbonView(AudioUnit unit, WindowRef window, ControlRef parent, const Float32Point& location,
                              const Float32Point& size, ControlRef& outPane);

    // Builds the controls; the offsets are the pane's position. On failure
    // it drops what it made itself.
    virtual OSStatus CreateUI(Float32 xOffset, Float32 yOffset);
    // Each tick of the timer made by CreateEventLoopTimer (once the view let
    // a closed unit go, GetEditAudioUnit is null).
    virtual void RespondToEventTimer(EventLoopTimerRef timer);
    // False once the host closed the unit this view edits.
    bool EditUnitOpen() const;

    // A repeating timer on the current run loop: first tick after `delay`
    // seconds, then every `interval`. Replaces an earlier one.
    OSStatus CreateEventLoopTimer(Float32 delay, Float32 interval);
    // Puts a control into the pane, over what is there.
    OSStatus EmbedControl(ControlRef control);
    // Sends a gesture event to the host's listener (if any).
    void TellListener(const CAAUParameter& parameter, AudioUnitCarbonViewEventID event, void* eventParam);
    void SetEventListener(AudioUnitCarbonViewEventListener callback, void* userData);

    AudioUnit GetEditAudioUnit() const { return mEditAudioUnit; }
    ControlRef GetCarbonPane() const { return mCarbonPane; }
    WindowRef GetCarbonWindow() const { return mCarbonWindow; }
    ComponentInstance GetComponentInstance() const { return mComponentInstance; }
    Float32 GetNotificationInterval() const { return mNotificationInterval; }

protected:
    ComponentInstance mComponentInstance;
    Float32 mNotificationInterval;
    AudioUnit mEditAudioUnit = nullptr;
    WindowRef mCarbonWindow = nullptr;
    ControlRef mCarbonPane = nullptr;
    EventLoopTimerRef mTimer = nullptr;
    AudioUnitCarbonViewEventListener mEventListener = nullptr;
    void* mEventListenerUserData = nullptr;

    // Once, on the view's thread, when a timer tick finds the unit closed:
    // drop everything that would use it. The unit is still alive here and
    // goes right after.
    virtual void EditUnitClosed() {}

private:
    static void TimerProc(EventLoopTimerRef timer, void* userData);
    void LetGoOfUnit();
    // Takes back what CreateCarbonView made before its interface failed.
    void UndoCreate();

    bool mHoldsUnit = false;
};
