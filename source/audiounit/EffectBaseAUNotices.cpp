// How the unit's notices reach the host within a host's call. A thread's
// notices wait in its lane while it is inside a counted call of the unit
// (kComponentCallCounted: the host's, its editor's, or a parameter
// listener's read of a value), and the outermost such call tells them as
// its last step, once the unit's work in it is done, each with the call out
// of the count the host's close waits for (CallOutToHost): the host's
// procedure may wait for a lock the host closes the unit under. Coming back
// to a closed instance, the telling stops at once and the call returns
// touching nothing of the unit, which may be gone. Outside a counted call
// (the editor's own changes) a thread tells its notices as it lets go of
// the engine (DeliverIfHoldingNothing).
#include "audiounit/EffectBaseAU.h"

namespace {

// The counted calls of units this thread is inside, innermost first. In the
// thread's static block, so that the audio thread never allocates for it.
struct UnitCall;
thread_local const UnitCall* tUnitCalls __attribute__((tls_model("initial-exec")));
struct UnitCall {
    explicit UnitCall(const EffectBaseAU* u) : unit(u), outer(tUnitCalls) { tUnitCalls = this; }
    ~UnitCall() { tUnitCalls = outer; }
    UnitCall(const UnitCall&) = delete;
    UnitCall& operator=(const UnitCall&) = delete;
    const EffectBaseAU* const unit;
    const UnitCall* const outer;
};

bool InCountedCallOf(const EffectBaseAU* unit)
{
    for (const UnitCall* call = tUnitCalls; call; call = call->outer)
        if (call->unit == unit)
            return true;
    return false;
}

}  // namespace

OSStatus EffectBaseAU::Dispatch(ComponentParameters* params, EffectBaseAU* unit)
{
    if (!params || !unit || !(params->flags & kComponentCallCounted) || params->what == kComponentCloseSelect)
        return MusicDeviceBase::ComponentEntryDispatch(params, unit);
    // A call made back from the host's procedure, within the telling, tells
    // nothing: its notices join the round.
    const bool outermost = !InCountedCallOf(unit);
    const UnitCall call(unit);
    const OSStatus status = MusicDeviceBase::ComponentEntryDispatch(params, unit);
    if (!outermost)
        return status;
    // The call's last touch of the unit: once a notice is told to a closed
    // instance the unit may be gone, and nothing after this reads it.
    const OSStatus told = CatchStatus([unit] {
        unit->TellAsCallEnds();
        return noErr;
    });
    return told != noErr ? told : status;
}

bool EffectBaseAU::InCountedCall() const
{
    return InCountedCallOf(this);
}

void EffectBaseAU::TellAsCallEnds()
{
    if (!engine->HoldsAnything())
        DeliverNotices(true);
}

void EffectBaseAU::DeliverNotices(bool outOfCall)
{
    struct Telling {
        AudioUnit instance;
        bool outOfCall;
    } telling{GetComponentInstance(), outOfCall};
    notices.Deliver(
        [](void* context, AudioUnitParameterID id) {
            const auto& t = *static_cast<const Telling*>(context);
            const AudioUnitParameter changed{t.instance, id, kAudioUnitScope_Global, 0};
            const auto tell = [&changed] { AUParameterListenerNotify(nullptr, nullptr, &changed); };
            if (!t.outOfCall) {
                tell();
                return true;
            }
            return CallOutToHost(t.instance, tell);
        },
        &telling);
}
