/*
 * Most tests here build a MIDI file in memory with the smf helpers, hand its bytes to
 * ParseMidiFile, and check the messages, tempos and end tick that come back, or the text of the
 * exception thrown for malformed bytes. The timing cases take one step more: the parsed file and a
 * sample rate make a TempoMap, which is asked for the sample of a tick. Expected positions are
 * absolute ticks, while the tracks are written with delta times, so the sums have to be done when
 * a case is changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "SmfBytes.h"
#include "host/MidiFile.h"

namespace host {

// Kept in namespace host, outside the unnamed namespace, because the vector comparison inside
// EXPECT_EQ finds it by argument-dependent lookup. The same holds for the stream operator below.
bool operator==(const MidiMessage& a, const MidiMessage& b)
{
    return a.tick == b.tick && a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2;
}

// The casts to int make status and data bytes print as numbers; a character-sized type would be
// streamed as a character.
std::ostream& operator<<(std::ostream& os, const MidiMessage& m)
{
    return os << "{" << m.tick << ": " << int(m.status) << " " << int(m.data1) << " " << int(m.data2) << "}";
}

namespace {

using smf::Track;

TEST(MidiFile, MergesTracksKeepingOrderWithinATick)
{
    // The dropped system-exclusive event still moves time on: in the second track it falls at 10 +
    // 5 = 15, so the note-off after it lands on 20.
    const auto bytes = smf::File(
        1, 96,
        {Track().Tempo(0, 400000).Event(0, {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'}).End(500),
         Track()
             .Event(10, {0x90, 60, 100})
             .Event(0, {64, 90})        // running status
             .Event(5, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})  // system exclusive: dropped
             .Event(5, {0x80, 60, 0})
             .Event(0, {0xC3, 7})  // one data byte
             .End(),
         Track().Event(10, {0xB9, 1, 127}).Event(10, {0xE9, 0, 64}).End(30)});
    const MidiFile f = ParseMidiFile(bytes);
    EXPECT_EQ(f.format, 1);
    EXPECT_EQ(f.trackCount, 3);
    EXPECT_EQ(f.ticksPerQuarter, 96u);
    // At ticks 10 and 20 the second track's messages come before the third's, each track in its
    // own order. The missing second data byte of 0xC3 reads as 0.
    const std::vector<MidiMessage> expected = {
        {10, 0x90, 60, 100}, {10, 0x90, 64, 90}, {10, 0xB9, 1, 127},
        {20, 0x80, 60, 0},   {20, 0xC3, 7, 0},   {20, 0xE9, 0, 64},
    };
    EXPECT_EQ(f.messages, expected);
    ASSERT_EQ(f.tempos.size(), 1u);
    EXPECT_EQ(f.tempos[0].microsecondsPerQuarter, 400000u);
    // The first track ends last, at 500, long after the final message at tick 20, so the end comes
    // from the end-of-track events.
    EXPECT_EQ(f.endTick, 500u);
}

TEST(MidiFile, FormatTwoPlaysTracksOneAfterAnother)
{
    // The first track ends at 100 + 20 = 120, so the second one's note is at 125 and its end at
    // 135. The third starts there, and its last event stands in for the end it lacks.
    const auto bytes = smf::File(2, 480,
                                 {Track().Event(100, {0x90, 60, 1}).End(20), Track().Event(5, {0x91, 61, 2}).End(10),
                                  Track().Raw({0x00, 0x92, 62, 3})});  // no end-of-track
    const MidiFile f = ParseMidiFile(bytes);
    const std::vector<MidiMessage> expected = {{100, 0x90, 60, 1}, {125, 0x91, 61, 2}, {135, 0x92, 62, 3}};
    EXPECT_EQ(f.messages, expected);
    EXPECT_EQ(f.endTick, 135u);
}

TEST(MidiFile, SkipsUnknownChunksAndLongerHeaders)
{
    // The header states 8 bytes instead of 6, and the unknown chunk after it states 2. Both
    // lengths must be honoured to arrive at the track.
    smf::Bytes bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0, 96, 0xAA, 0xBB,
                        'X', 'y', 'z', 'w', 0, 0, 0, 2, 1, 2};
    const auto track = smf::File(0, 96, {Track().Event(3, {0x90, 1, 2}).Event(0, {0xFF, 0x2F, 0x00}).Event(0, {0x55})});
    // Skips the built file's own header chunk: 4 bytes of name, 4 of length and 6 of data.
    bytes.insert(bytes.end(), track.begin() + 14, track.end());
    const MidiFile f = ParseMidiFile(bytes);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0], (MidiMessage{3, 0x90, 1, 2}));  // bytes after end-of-track ignored
}

// `message` is a part of the expected error text, not the whole of it.
struct BadFile {
    const char* what;
    smf::Bytes bytes;
    const char* message;
};

// The tracks are empty chunks, so a refusal comes from the header's values. Note the order: tracks
// before division here, the other way round in smf::File.
smf::Bytes Header(uint16_t format, uint16_t tracks, uint16_t division)
{
    return smf::File(format, division, std::vector<Track>(tracks));
}

// Adds no end-of-track, so the body can stop in the middle of an event exactly where the track's
// chunk ends.
smf::Bytes OneTrack(std::initializer_list<uint8_t> body)
{
    return smf::File(0, 96, {Track().Raw(body)});
}

TEST(MidiFile, RefusesMalformedFiles)
{
    // The chunk still states 4 bytes after two of them are cut off.
    auto truncated = OneTrack({0x00, 0x90, 60, 100});
    truncated.resize(truncated.size() - 2);
    auto shortTracks = Header(1, 2, 96);
    shortTracks.resize(14 + 8);  // one empty track of two
    // An SMPTE division holds the negated frame rate in its high byte: 0xE9 is -23, 0xE7 is -25.
    // In the case "tempo 0" the body starts at 14 + 8 = 22, the valid tempo event takes 7 bytes
    // and the next delta is at 29, so byte 30 is the status of the bad event.
    const BadFile cases[] = {
        {"empty", {}, "no MThd header"},
        {"another format", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "no MThd header"},
        {"header cut short", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "file, byte 8: header runs past the end"},
        {"header too small", {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1}, "header of 4 bytes"},
        {"format 3", Header(3, 1, 96), "unknown format 3"},
        {"no tracks", Header(1, 0, 96), "no tracks"},
        {"division 0", Header(0, 1, 0), "division of 0"},
        {"SMPTE 23 fps", Header(0, 1, 0xE900 | 4), "SMPTE division of 23"},
        {"SMPTE 0 ticks", Header(0, 1, 0xE700), "0 ticks per frame"},
        {"missing track", shortTracks, "after 1 of 2 tracks"},
        {"chunk past the end", truncated, "track 1 (4 bytes) runs past the end of the file"},
        {"running status without status", OneTrack({0x00, 60, 100}), "without a running status"},
        {"status inside a message", OneTrack({0x00, 0x90, 60, 0x80}), "status byte 0x80 inside a 0x90 message"},
        {"message cut short", OneTrack({0x00, 0x90, 60}), "message runs past the end"},
        {"delta too long", OneTrack({0x81, 0x81, 0x81, 0x81, 0x01}), "longer than four bytes"},
        {"delta cut short", OneTrack({0x81}), "delta time runs past the end"},
        {"sysex past the end", OneTrack({0x00, 0xF0, 0x05, 1, 2}), "system-exclusive event runs past the end"},
        {"meta past the end", OneTrack({0x00, 0xFF, 0x01, 0x09, 'a'}), "meta event runs past the end"},
        {"short tempo", OneTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "tempo event of 2 bytes"},
        {"tempo 0", OneTrack({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x51, 0x03, 0, 0, 0}),
         "track 1, byte 30: tempo of 0 microseconds per quarter note"},
        {"undefined status", OneTrack({0x00, 0xF4}), "undefined status byte 0xF4"},
        {"real-time byte", OneTrack({0x00, 0xF8}), "undefined status byte 0xF8"},
    };
    for (const BadFile& c : cases) {
        try {
            ParseMidiFile(c.bytes);
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining cases.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const MidiFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// Tracks are counted from 1, bytes from 0 at the start of the file rather than of the track.
TEST(MidiFile, ErrorsNameTheTrackAndByte)
{
    const auto bytes = smf::File(1, 96, {Track().End(), Track().Event(0, {0x90, 60, 1}).Event(0, {0xF5})});
    try {
        ParseMidiFile(bytes);
        FAIL() << "accepted";
    } catch (const MidiFileError& e) {
        // Track 2's body starts at 14 + 12 + 8 = 34; the bad byte is its fifth.
        EXPECT_STREQ(e.what(), "track 2, byte 39: undefined status byte 0xF5");
    }
}

TEST(MidiFile, ReadingNamesThePath)
{
    try {
        ReadMidiFile("/nonexistent/song.mid");
        FAIL() << "read";
    } catch (const MidiFileError& e) {
        EXPECT_STREQ(e.what(), "cannot open '/nonexistent/song.mid': No such file or directory");
    }
}

struct TimingCase {
    const char* what;
    uint16_t division;
    std::vector<std::pair<uint32_t, uint32_t>> tempos;  // (absolute tick, microseconds per quarter)
    uint32_t rate;
    uint64_t tick;
    uint64_t sample;
};

// Ticks must not descend, since the unsigned difference would wrap. Changes at 960 and 1920 become
// two deltas of 960; two at tick 0 become two deltas of 0, which keep their order.
MidiFile Timing(uint16_t division, const std::vector<std::pair<uint32_t, uint32_t>>& tempos)
{
    Track t;
    uint32_t last = 0;
    for (auto [tick, tempo] : tempos) {
        t.Tempo(tick - last, tempo);
        last = tick;
    }
    return ParseMidiFile(smf::File(1, division, {t.End()}));
}

TEST(TempoMap, PlacesTicksOnExactSamples)
{
    // "two changes" adds up three stretches: 960 ticks at the default 500000 give 48000 samples,
    // 960 at 250000 give 24000, and 80 at 1000000 give 8000, in all 80000. For SMPTE 29.97, 30
    // frames last 30 * 1001 / 30000 s, which is 48048 samples.
    const TimingCase cases[] = {
        {"120 bpm default", 480, {}, 48000, 480, 24000},
        {"before any change", 480, {{960, 250000}}, 48000, 960, 48000},
        {"after a change", 480, {{960, 250000}}, 48000, 1440, 60000},
        {"two changes", 480, {{960, 250000}, {1920, 1000000}}, 48000, 2000, 80000},
        {"later change at the same tick wins", 480, {{0, 1000000}, {0, 250000}}, 48000, 480, 12000},
        {"rounds to the nearest sample", 96, {}, 44100, 1, 230},  // 229.6875
        {"rounds a half up", 96, {{0, 10000}}, 4800, 1, 1},   // 0.5
        {"just below a half", 96, {{0, 9999}}, 4800, 1, 0},  // 0.49995
        {"odd rate", 480, {}, 44100, 1, 46},                  // 45.9375
        {"long song stays exact", 960, {{0, 16777215}}, 384000, 960ull * 86400, 556627728384ull},
        {"too far to count saturates", 1, {{0, 16777215}}, 384000, 1ull << 52, UINT64_MAX},
        {"SMPTE 25 x 40", uint16_t(0xE700 | 40), {{0, 1}}, 44100, 1, 44},  // 1 ms; tempo ignored
        {"SMPTE 24 x 1", uint16_t(0xE800 | 1), {}, 48000, 24, 48000},
        {"SMPTE 29.97", uint16_t(0xE300 | 1), {}, 48000, 30, 48048},
        {"SMPTE 30 x 80", uint16_t(0xE200 | 80), {}, 48000, 2400, 48000},
    };
    for (const TimingCase& c : cases) {
        const TempoMap map(Timing(c.division, c.tempos), c.rate);
        EXPECT_EQ(map.SampleAt(c.tick), c.sample) << c.what;
        // Holds even where tempo changes stand at tick 0 itself.
        EXPECT_EQ(map.SampleAt(0), 0u) << c.what;
    }
}

TEST(MidiFile, DemoPhraseIsAValidTwoChannelFile)
{
    const MidiFile f = ParseMidiFile(DemoMidiFile());
    EXPECT_EQ(f.ticksPerQuarter, 480u);
    ASSERT_EQ(f.tempos.size(), 2u);
    bool channels[2] = {false, false};
    int on = 0, off = 0;
    for (const MidiMessage& m : f.messages) {
        // The low four bits of a status are the channel, the high four the kind. A 0x90 message
        // counts as a note-on whatever its velocity.
        channels[m.status & 0x0F] = true;
        on += (m.status & 0xF0) == 0x90;
        off += (m.status & 0xF0) == 0x80;
    }
    EXPECT_TRUE(channels[0] && channels[1]);
    EXPECT_EQ(on, off);
    EXPECT_EQ(on, 16);
    EXPECT_GT(f.endTick, 4000u);
}

}  // namespace
}  // namespace host
