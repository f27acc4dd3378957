/*
 * Splits a channel message into kind, channel and two 7-bit data bytes and passes it to a handler;
 * the handlers here accept everything and do nothing.
 */
#include "aubase/AUMIDIBase.h"

OSStatus AUMIDIBase::MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame)
{
    if (!base_->IsInitialized())
        return kAudioUnitErr_Uninitialized;
    // System messages (0xF0 and up) and values without a status bit are ignored, not reported as
    // errors.
    if (status < 0x80 || status > 0xEF)
        return noErr;
    const UInt8 kind = UInt8(status & 0xF0);
    const UInt8 channel = UInt8(status & 0x0F);
    // Out-of-range data bytes would index note tables of 128 entries.
    const UInt8 d1 = UInt8(data1 & 0x7F);
    const UInt8 d2 = UInt8(data2 & 0x7F);
    switch (kind) {
    case 0x90:
        // In MIDI a note-on with velocity 0 ends the note: 0x93, 60, 0 becomes HandleNoteOff on
        // channel 3.
        if (d2 > 0)
            return HandleNoteOn(channel, d1, d2, offsetSampleFrame);
        return HandleNoteOff(channel, d1, d2, offsetSampleFrame);
    case 0x80:
        return HandleNoteOff(channel, d1, d2, offsetSampleFrame);
    // Kinds 0xA0 to 0xE0, controllers and pitch bend among them.
    default:
        return HandleNonNoteEvent(kind, channel, d1, d2, offsetSampleFrame);
    }
}

OSStatus AUMIDIBase::HandleNoteOn(UInt8, UInt8, UInt8, UInt32)
{
    return noErr;
}

OSStatus AUMIDIBase::HandleNoteOff(UInt8, UInt8, UInt8, UInt32)
{
    return noErr;
}

OSStatus AUMIDIBase::HandleNonNoteEvent(UInt8, UInt8, UInt8, UInt8, UInt32)
{
    return noErr;
}

OSStatus AUMIDIBase::HandleAllNotesOff(UInt8)
{
    return noErr;
}

OSStatus AUMIDIBase::HandleAllSoundOff(UInt8)
{
    return noErr;
}
