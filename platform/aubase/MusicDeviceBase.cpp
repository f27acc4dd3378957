/*
 * Routes component calls to an instrument unit. ComponentEntryDispatch unpacks the argument block
 * of the MIDI, start-note and stop-note calls, runs the matching method on the unit and hands
 * other selectors to AUBase. The dispatch runs inside CatchStatus, so an exception from a handler
 * comes back to the caller as a status.
 */
#include "aubase/MusicDeviceBase.h"

namespace {

template <class T>
T* ArgsAs(const ComponentParameters& params)
{
    // The size has to match exactly: a block of any other size gives null, which the dispatcher
    // answers with paramErr.
    return params.args && params.argsSize == sizeof(T) ? static_cast<T*>(params.args) : nullptr;
}

}  // namespace

MusicDeviceBase::MusicDeviceBase(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups,
                                 UInt32 numParts)
    : AUBase(instance, numInputs, numOutputs, numGroups), AUMIDIBase(this), numParts_(numParts)
{
    SetComponentDescription({kAudioUnitType_MusicDevice, 0, 0, 0, 0});
}

OSStatus MusicDeviceBase::ComponentEntryDispatch(ComponentParameters* params, MusicDeviceBase* unit)
{
    return CatchStatus([&]() -> OSStatus {
        if (!params || !unit)
            return paramErr;
        switch (params->what) {
        case kMusicDeviceMIDIEventSelect:
            if (auto* a = ArgsAs<MusicDeviceMIDIEventArgs>(*params))
                return unit->MIDIEvent(a->status, a->data1, a->data2, a->offsetSampleFrame);
            return paramErr;
        case kMusicDeviceStartNoteSelect:
            if (auto* a = ArgsAs<MusicDeviceStartNoteArgs>(*params); a && a->params) {
                // The arguments are checked before the state, so a malformed call gets paramErr
                // even on an uninitialised unit.
                if (!unit->IsInitialized())
                    return kAudioUnitErr_Uninitialized;
                return unit->StartNote(a->instrument, a->group, a->outNoteInstanceID, a->offsetSampleFrame,
                                       *a->params);
            }
            return paramErr;
        case kMusicDeviceStopNoteSelect:
            if (auto* a = ArgsAs<MusicDeviceStopNoteArgs>(*params)) {
                if (!unit->IsInitialized())
                    return kAudioUnitErr_Uninitialized;
                return unit->StopNote(a->group, a->noteInstanceID, a->offsetSampleFrame);
            }
            return paramErr;
        default:
            return AUBase::ComponentEntryDispatch(params, unit);
        }
    });
}

OSStatus MusicDeviceBase::StartNote(MusicDeviceInstrumentID, MusicDeviceGroupID, NoteInstanceID*, UInt32,
                                    const MusicDeviceNoteParams&)
{
    // Accepts the note without starting anything. *outNoteInstanceID stays unwritten, so an
    // override that hands out IDs must fill it, after a null check.
    return noErr;
}

OSStatus MusicDeviceBase::StopNote(MusicDeviceGroupID, NoteInstanceID, UInt32)
{
    return noErr;
}
