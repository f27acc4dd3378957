/*
 * Carries a host's view calls to a view object and manages what that object holds: the pane, the
 * timer and a reference to the edited unit. The two host functions pack their arguments into a
 * block, which ComponentEntryDispatch checks and unpacks before it calls the view.
 * CreateCarbonView takes the unit first, then makes the pane and runs CreateUI; UndoCreate
 * reverses this on failure and the destructor at close. TimerProc is where a view notices that its
 * unit was closed and gives it up.
 */
#include "carbon/AUCarbonViewBase.h"

#include <cmath>

OSStatus AudioUnitCarbonViewCreate(AudioUnitCarbonView view, AudioUnit unit, WindowRef window, ControlRef parent,
                                   const Float32Point* location, const Float32Point* size, ControlRef* outControl)
{
    if (!view || !unit || !outControl)
        return paramErr;
    *outControl = nullptr;
    // The field order follows the struct declaration, and the size passed below is what
    // ComponentEntryDispatch compares before it reads the block.
    AudioUnitCarbonViewCreateArgs args{unit, window, parent, location, size, outControl};
    return CallComponentDispatch(view, kAudioUnitCarbonViewCreateSelect, &args, sizeof args);
}

OSStatus AudioUnitCarbonViewSetEventListener(AudioUnitCarbonView view, AudioUnitCarbonViewEventListener callback,
                                             void* userData)
{
    if (!view)
        return paramErr;
    AudioUnitCarbonViewSetEventListenerArgs args{callback, userData};
    return CallComponentDispatch(view, kAudioUnitCarbonViewSetEventListenerSelect, &args, sizeof args);
}

AUCarbonViewBase::AUCarbonViewBase(ComponentInstance instance, Float32 notificationInterval)
    : mComponentInstance(instance), mNotificationInterval(notificationInterval)
{
}

AUCarbonViewBase::~AUCarbonViewBase()
{
    // The timer goes first because its callback holds a raw pointer to this view. The pane is
    // released next and the unit last.
    if (mTimer)
        RemoveEventLoopTimer(mTimer);
    mTimer = nullptr;
    if (mCarbonPane)
        HIViewRelease(mCarbonPane);
    mCarbonPane = nullptr;
    // The derived view has dropped what used the unit.
    LetGoOfUnit();
}

bool AUCarbonViewBase::EditUnitOpen() const
{
    // The flag is tested first: once the unit has been let go, mEditAudioUnit is null and there is
    // nothing to ask about.
    return mHoldsUnit && IsComponentInstanceOpen(mEditAudioUnit);
}

void AUCarbonViewBase::LetGoOfUnit()
{
    if (!mHoldsUnit)
        return;
    // Cleared before the release, so a second call, for instance from the destructor after a timer
    // tick, returns early and the reference is dropped exactly once.
    mHoldsUnit = false;
    // The release may end the unit: nothing here names it afterwards.
    ReleaseComponentInstance(mEditAudioUnit);
    mEditAudioUnit = nullptr;
}

OSStatus AUCarbonViewBase::ComponentEntryDispatch(ComponentParameters* params, AUCarbonViewBase* view)
{
    return CatchStatus([&]() -> OSStatus {
        if (!params || !view)
            return paramErr;
        switch (params->what) {
        case kComponentCloseSelect:
            // The virtual destructor runs the derived part first. The view must not be touched
            // after this, so the case returns a constant.
            delete view;
            return noErr;
        case kComponentVersionSelect:
            return 0x00010000;
        case kAudioUnitCarbonViewCreateSelect: {
            if (params->argsSize != sizeof(AudioUnitCarbonViewCreateArgs) || !params->args)
                return paramErr;
            auto* a = static_cast<AudioUnitCarbonViewCreateArgs*>(params->args);
            if (!a->outControl)
                return paramErr;
            // Stands in for a missing location or size: both members default to 0, so a null size
            // asks for a 0 by 0 pane, which CreateUI may resize.
            const Float32Point origin;
            return view->CreateCarbonView(a->inEditAudioUnit, a->inWindow, a->inParentControl,
                                          a->inLocation ? *a->inLocation : origin, a->inSize ? *a->inSize : origin,
                                          *a->outControl);
        }
        case kAudioUnitCarbonViewSetEventListenerSelect: {
            if (params->argsSize != sizeof(AudioUnitCarbonViewSetEventListenerArgs) || !params->args)
                return paramErr;
            auto* a = static_cast<AudioUnitCarbonViewSetEventListenerArgs*>(params->args);
            view->SetEventListener(a->inCallback, a->inUserData);
            return noErr;
        }
        default:
            return badComponentSelector;
        }
    });
}

OSStatus AUCarbonViewBase::CreateCarbonView(AudioUnit unit, WindowRef window, ControlRef parent,
                                            const Float32Point& location, const Float32Point& size,
                                            ControlRef& outPane)
{
    if (mCarbonPane)
        return paramErr;  // one interface per view instance
    // Taken before any member changes, so a refused unit leaves the view as it was, ready for
    // another attempt.
    if (const OSStatus status = RetainComponentInstance(unit); status != noErr)
        return status;
    mHoldsUnit = true;
    mEditAudioUnit = unit;
    mCarbonWindow = window;
    // An interface that cannot be made whole (CreateUI's status, or
    // std::bad_alloc) leaves nothing behind: no pane in the host's parent,
    // no timer, no hold on the unit. CreateUI has dropped what it made.
    OSStatus status = noErr;
    try {
        // NaN, infinite and negative sizes become 0, so -5 by 200 makes a pane 0 wide and 200
        // high.
        const double w = std::isfinite(size.x) && size.x > 0 ? size.x : 0;
        const double h = std::isfinite(size.y) && size.y > 0 ? size.y : 0;
        mCarbonPane = HIViewCreate(nullptr, w, h);
        // The :: is needed: the member EmbedControl hides the free function and would put the
        // control into the pane instead.
        if (parent)
            ::EmbedControl(mCarbonPane, parent);
        // The fraction is cut off, so 10.7 becomes 10. Without two finite coordinates the pane
        // stays at 0, 0.
        if (std::isfinite(location.x) && std::isfinite(location.y))
            MoveControl(mCarbonPane, SInt16(location.x), SInt16(location.y));
        status = CreateUI(location.x, location.y);
    } catch (...) {
        // The exception goes on after the clean-up; when the call came through
        // ComponentEntryDispatch, CatchStatus turns it into a status.
        UndoCreate();
        throw;
    }
    if (status != noErr) {
        UndoCreate();
        return status;
    }
    // Written on success alone. AudioUnitCarbonViewCreate has already set the host's pointer to
    // null, so a failed call leaves null there.
    outPane = mCarbonPane;
    return noErr;
}

void AUCarbonViewBase::UndoCreate()
{
    // Stops the timer that CreateUI may have started before it failed, while the view is still
    // whole.
    if (mTimer)
        RemoveEventLoopTimer(mTimer);
    mTimer = nullptr;
    if (mCarbonPane) {
        // Leaving the parent explicitly also marks the uncovered area there for redrawing, which
        // the release alone does not do.
        HIViewRemoveFromSuperview(mCarbonPane);
        HIViewRelease(mCarbonPane);
    }
    mCarbonPane = nullptr;
    mCarbonWindow = nullptr;
    LetGoOfUnit();
}

OSStatus AUCarbonViewBase::CreateUI(Float32, Float32)
{
    return noErr;
}

void AUCarbonViewBase::RespondToEventTimer(EventLoopTimerRef) {}

void AUCarbonViewBase::TimerProc(EventLoopTimerRef timer, void* userData)
{
    auto* view = static_cast<AUCarbonViewBase*>(userData);
    // Letting go clears mHoldsUnit, so this branch runs once per unit. EditUnitClosed comes first
    // because the derived view may still need the live object to detach from it. The tick then
    // goes on to RespondToEventTimer, which has to cope with a null unit.
    if (view->mHoldsUnit && !view->EditUnitOpen()) {
        view->EditUnitClosed();
        view->LetGoOfUnit();
    }
    view->RespondToEventTimer(timer);
}

OSStatus AUCarbonViewBase::CreateEventLoopTimer(Float32 delay, Float32 interval)
{
    if (mTimer)
        RemoveEventLoopTimer(mTimer);
    mTimer = nullptr;
    // The timer keeps this view as a raw pointer, so it must be removed before the view dies;
    // mTimer is what the destructor and UndoCreate use for that.
    return InstallEventLoopTimer(GetCurrentEventLoop(), delay, interval, NewEventLoopTimerUPP(TimerProc), this,
                                 &mTimer);
}

OSStatus AUCarbonViewBase::EmbedControl(ControlRef control)
{
    if (!mCarbonPane)
        return paramErr;
    return ::EmbedControl(control, mCarbonPane);
}

void AUCarbonViewBase::TellListener(const CAAUParameter& parameter, AudioUnitCarbonViewEventID event,
                                    void* eventParam)
{
    if (mEventListener)
        mEventListener(mEventListenerUserData, mComponentInstance, &parameter, event, eventParam);
}

void AUCarbonViewBase::SetEventListener(AudioUnitCarbonViewEventListener callback, void* userData)
{
    mEventListener = callback;
    mEventListenerUserData = userData;
}
