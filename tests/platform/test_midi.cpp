/*
 * Drives MIDI events and note calls through the Audio Unit entry points and checks what arrives at
 * the fixture's `device`. An event must pass two gates: the unit has to be initialised, and the
 * status has to be a channel message. What passes is recorded as MidiCall entries, which the tests
 * compare whole and in order. A refused or ignored call must leave no entry, so the call count
 * matters as much as the returned status.
 */
#include "ProbeDevice.h"

namespace probe {
namespace {

using MidiTest = ProbeTest;

TEST_F(MidiTest, RefusedUntilInitialisedAndAgainAfterUninitialise)
{
    const MusicDeviceNoteParams params{2, 60.0f, 100.0f};
    // Makes six calls, one for each entry in the count of 6 below. The count staying at 6 after
    // uninitialising shows that refusal happens before the device is reached.
    auto everyKind = [&](OSStatus expected) {
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), expected);
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x80, 60, 0, 0), expected);
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0xB0, 1, 127, 0), expected);
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0xE0, 0, 64, 0), expected);
        EXPECT_EQ(MusicDeviceStartNote(unit, 0, 0, nullptr, 0, &params), expected);
        EXPECT_EQ(MusicDeviceStopNote(unit, 0, 60, 0), expected);
    };
    everyKind(kAudioUnitErr_Uninitialized);
    EXPECT_EQ(device->callCount, 0u);

    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    everyKind(noErr);
    EXPECT_EQ(device->callCount, 6u);

    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    everyKind(kAudioUnitErr_Uninitialized);
    EXPECT_EQ(device->callCount, 6u);
}

struct SplitCase {
    UInt32 status, data1, data2;
    // Empty when the event must be dropped, though the call itself still returns noErr.
    std::vector<MidiCall> expected;
};

TEST_F(MidiTest, SplitsMasksAndStripsTheChannel)
{
    using C = MidiCall;
    // The high four bits select the message and the low four the channel: 0x9F is a note-on for
    // channel 15. Data is masked with 0x7F before velocity is tested, so 200 becomes 72 and
    // velocity 0x80 becomes 0, a note-off. 0x190 is dropped, not trimmed to 0x90.
    const SplitCase cases[] = {
        {0x90, 60, 100, {{C::kNoteOn, 0, 0, 60, 100, 37}}},
        {0x9F, 60, 0, {{C::kNoteOff, 0, 15, 60, 0, 37}}},  // note-on with velocity 0
        {0x83, 61, 64, {{C::kNoteOff, 0, 3, 61, 64, 37}}},
        {0xA4, 62, 10, {{C::kNonNote, 0xA0, 4, 62, 10, 37}}},
        {0xB2, 1, 127, {{C::kNonNote, 0xB0, 2, 1, 127, 37}}},
        {0xB0, 123, 0, {{C::kNonNote, 0xB0, 0, 123, 0, 37}}},
        {0xC5, 5, 0, {{C::kNonNote, 0xC0, 5, 5, 0, 37}}},
        {0xD6, 90, 0, {{C::kNonNote, 0xD0, 6, 90, 0, 37}}},
        {0xEE, 0, 64, {{C::kNonNote, 0xE0, 14, 0, 64, 37}}},
        // Data bytes lose everything above 7 bits: no note outside 0..127.
        {0x90, 200, 255, {{C::kNoteOn, 0, 0, 72, 127, 37}}},
        {0x90, 0x1000 + 5, 0x100 + 1, {{C::kNoteOn, 0, 0, 5, 1, 37}}},
        {0x90, 0xBC, 0x80, {{C::kNoteOff, 0, 0, 60, 0, 37}}},  // velocity masks to 0
        {0x80, 0xFFFFFFFF, 0xFFFFFFFF, {{C::kNoteOff, 0, 0, 127, 127, 37}}},
        {0xE1, 0xFF, 0xFF, {{C::kNonNote, 0xE0, 1, 127, 127, 37}}},
        // Not channel messages: ignored.
        {0xF0, 1, 2, {}},
        {0xF8, 0, 0, {}},
        {0xFF, 0, 0, {}},
        {0x40, 60, 100, {}},
        {0x190, 60, 100, {}},
    };
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    for (const SplitCase& c : cases) {
        // Calls() is compared with one case's list, so the count starts again for each case.
        device->callCount = 0;
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, c.status, c.data1, c.data2, 37), noErr);
        EXPECT_EQ(device->Calls(), c.expected) << "status " << c.status << ", data " << c.data1 << ", " << c.data2;
    }
}

TEST_F(MidiTest, NoteCallsReachTheUnit)
{
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    const MusicDeviceNoteParams params{2, 64.0f, 90.0f};
    NoteInstanceID id = 0;
    EXPECT_EQ(MusicDeviceStartNote(unit, 0, 3, &id, 12, &params), noErr);
    // The id handed back is the pitch, 64.0 as an integer.
    EXPECT_EQ(id, 64u);
    EXPECT_EQ(MusicDeviceStartNote(unit, 0, 3, nullptr, 12, &params), noErr);
    EXPECT_EQ(MusicDeviceStopNote(unit, 3, 1000, 5), noErr);
    // Missing parameters stop the call early: the list below has no fourth entry.
    EXPECT_EQ(MusicDeviceStartNote(unit, 0, 3, &id, 12, nullptr), paramErr);
    const std::vector<MidiCall> expected = {
        {MidiCall::kStartNote, 0, 3, 64, 90, 12},
        {MidiCall::kStartNote, 0, 3, 64, 90, 12},
        // The id is the unit's to check: the base passes it on whole.
        {MidiCall::kStopNote, 0, 3, 1000, 0, 5},
    };
    EXPECT_EQ(device->Calls(), expected);
}

}  // namespace
}  // namespace probe
