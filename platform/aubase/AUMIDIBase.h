// AUMIDIBase: splits MIDI channel messages into the handlers a unit overrides.
//
// MIDIEvent refuses every message before the unit is initialised (-10867). It
// masks both data bytes to 7 bits, so handlers only ever see notes,
// velocities and values 0..127, and:
// - 0x9n with velocity > 0          -> HandleNoteOn(n, note, velocity, offset)
// - 0x8n, and 0x9n with velocity 0  -> HandleNoteOff(n, note, velocity, offset)
// - any other channel message        -> HandleNonNoteEvent(status & 0xF0, n, data1, data2, offset)
// System messages (0xF0..0xFF) and bytes below 0x80 are ignored (result 0).
// `offset` is the event's frame within the next rendered block, passed on as
// given. Nothing on this path allocates or locks.
#pragma once

#include "aubase/AUBase.h"

class AUMIDIBase {
public:
    explicit AUMIDIBase(AUBase* base) : base_(base) {}
    virtual ~AUMIDIBase() = default;

    OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame);

    virtual OSStatus HandleNoteOn(UInt8 channel, UInt8 note, UInt8 velocity, UInt32 startFrame);
    virtual OSStatus HandleNoteOff(UInt8 channel, UInt8 note, UInt8 velocity, UInt32 startFrame);
    virtual OSStatus HandleNonNoteEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame);
    // Not called by the splitting (controllers 120 and 123 reach
    // HandleNonNoteEvent); there for units that want them.
    virtual OSStatus HandleAllNotesOff(UInt8 channel);
    virtual OSStatus HandleAllSoundOff(UInt8 channel);

private:
    AUBase* base_;
};
