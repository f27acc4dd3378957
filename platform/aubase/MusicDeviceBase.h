// MusicDeviceBase: the base of an instrument unit: AUBase plus the MIDI
// splitting of AUMIDIBase, the note calls, and the music-device component type.
//
// A unit library built on it:
//
//   class MyUnit : public MusicDeviceBase {
//   public:
//       explicit MyUnit(ComponentInstance ci) : MusicDeviceBase(ci, 0, 1) {}
//       OSStatus Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32 frames) override;
//       OSStatus HandleNoteOn(UInt8 ch, UInt8 note, UInt8 vel, UInt32 startFrame) override;
//       ...
//   };
//
//   extern "C" __attribute__((visibility("default")))
//   OSStatus MyUnitEntry(ComponentParameters* params, void* storage)
//   {
//       if (params->what != kComponentOpenSelect)
//           return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<MusicDeviceBase*>(storage));
//       std::lock_guard lock(ComponentOpenMutex());
//       return CatchStatus([&]() -> OSStatus {   // -108, a thrown status, or -1
//           auto unit = std::make_unique<MyUnit>(params->instance);
//           unit->PostConstructor();
//           SetComponentInstanceStorage(params->instance, static_cast<MusicDeviceBase*>(unit.release()));
//           return noErr;
//       });
//   }
//
// (tests/testunit/TestSynthUnit.cpp is a complete small unit built this way.)
//
// The library is built with hidden visibility so that it exports the entry
// alone; a host opens it with dlopen, finds the entry with dlsym and calls
// OpenComponentInstance (Components.h).
#pragma once

#include "aubase/AUBase.h"
#include "aubase/AUMIDIBase.h"

class MusicDeviceBase : public AUBase, public AUMIDIBase {
public:
    // numParts is kept for the unit's description only: parts are not modelled.
    MusicDeviceBase(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups = 0,
                    UInt32 numParts = 0);

    // Answers the MIDI and note calls, and passes every other one to AUBase.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, MusicDeviceBase* unit);

    // *outNoteInstanceID may be null. Both refused (-10867) before initialisation.
    virtual OSStatus StartNote(MusicDeviceInstrumentID instrument, MusicDeviceGroupID group,
                               NoteInstanceID* outNoteInstanceID, UInt32 offsetSampleFrame,
                               const MusicDeviceNoteParams& params);
    virtual OSStatus StopNote(MusicDeviceGroupID group, NoteInstanceID noteInstanceID, UInt32 offsetSampleFrame);

    UInt32 GetNumberOfParts() const { return numParts_; }

private:
    UInt32 numParts_;
};
