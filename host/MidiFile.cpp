/*
 * Turns the bytes of a Standard MIDI File into one time-ordered message list, maps its ticks to
 * sample positions, and builds a small demo file in memory. ParseMidiFile walks the chunks with
 * one Cursor and hands each track body to ParseTrack through a second one. The tracks append to
 * shared event and tempo vectors, which are sorted only after the last track is read. TempoMap
 * takes the finished MidiFile and relies on its tempos being in tick order. Faults are thrown as
 * MidiFileError from wherever they are found, so no partial result is returned.
 */
#include "host/MidiFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/InputFile.h"

namespace host {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // 120 beats per minute

// Pads to two digits: 5 becomes 0x05.
std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// A bounds-checked reader over bytes it does not own, so they must outlive it. pos_ never passes
// the size, which keeps the subtractions in Remaining and Take from wrapping.
class Cursor {
public:
    Cursor(std::span<const uint8_t> bytes, size_t base, std::string where)
        : bytes_(bytes), base_(base), where_(std::move(where))
    {
    }

    bool AtEnd() const { return pos_ >= bytes_.size(); }
    size_t Remaining() const { return bytes_.size() - pos_; }
    // Adds the base so that a position inside a track body is reported as a position in the whole
    // file: the first byte of a body that starts at byte 22 is byte 22, not 0.
    size_t Offset() const { return base_ + pos_; }

    [[noreturn]] void Fail(const std::string& what) const { FailAt(Offset(), what); }
    [[noreturn]] void FailAt(size_t offset, const std::string& what) const
    {
        throw MidiFileError(where_ + ", byte " + std::to_string(offset) + ": " + what);
    }

    uint8_t Byte(const char* what)
    {
        if (AtEnd())
            Fail(std::string(what) + " runs past the end");
        return bytes_[pos_++];
    }

    uint8_t Peek() const { return bytes_[pos_]; }

    // Variable-length quantity: at most four bytes, 28 bits.
    uint32_t Vlq(const char* what)
    {
        // Each byte adds seven bits, high group first, and a clear top bit ends the number. 0x83
        // 0x60 gives (3 << 7) | 0x60 = 480.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = Byte(what);
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return v;
        }
        // Reached only when all four bytes had the top bit set.
        Fail(std::string(what) + " is longer than four bytes");
    }

    std::span<const uint8_t> Take(uint64_t n, const char* what)
    {
        // Compares with what is left instead of adding n to pos_, a sum that could wrap for a huge
        // n.
        if (n > bytes_.size() - pos_)
            Fail(std::string(what) + " runs past the end");
        auto s = bytes_.subspan(pos_, size_t(n));
        pos_ += size_t(n);
        return s;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    size_t base_;
    std::string where_;
};

// Reads big-endian bytes, four at most before high bits are lost: 07 A1 20 gives 500000.
uint32_t Be(std::span<const uint8_t> s)
{
    uint32_t v = 0;
    for (uint8_t b : s)
        v = (v << 8) | b;
    return v;
}

// A message with the track and position it came from, which settle the order of messages at the
// same tick.
struct TrackEvent {
    MidiMessage message;
    uint32_t track;
    uint32_t index;
};

// Parses one track chunk; returns the tick where it ends.
uint64_t ParseTrack(Cursor& c, uint64_t startTick, uint32_t track, std::vector<TrackEvent>& events,
                    std::vector<TempoChange>& tempos)
{
    uint64_t tick = startTick;
    // 0 means that no running status is in force; a real one is at least 0x80.
    uint8_t running = 0;
    uint32_t index = 0;
    while (!c.AtEnd()) {
        tick += c.Vlq("delta time");
        const size_t at = c.Offset();  // errors about the event name its first byte
        const uint8_t first = c.Byte("event");
        uint8_t status = first;
        uint8_t d1 = 0;
        bool haveFirstData = false;
        // A first byte below 0x80 is already data, and the previous channel status applies again.
        // After 90 21 70, the event bytes 21 00 are read as 90 21 00.
        if (first < 0x80) {
            if (!running)
                c.FailAt(at, "data byte " + Hex(first) + " without a running status");
            status = running;
            d1 = first;
            haveFirstData = true;
        }
        // The status is at least 0x80 here, so this branch takes exactly the channel messages.
        if (status <= 0xEF) {
            if (!haveFirstData)
                d1 = c.Byte("message");
            uint8_t d2 = 0;
            // Program change (0xC0) and channel pressure (0xD0) have one data byte; d2 stays 0 for
            // them.
            const bool twoBytes = (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0;
            if (twoBytes)
                d2 = c.Byte("message");
            if (d1 >= 0x80 || d2 >= 0x80)
                c.FailAt(at, "status byte " + Hex(d1 >= 0x80 ? d1 : d2) + " inside a " + Hex(status) + " message");
            running = status;
            events.push_back({{tick, status, d1, d2}, track, index++});
        } else if (status == 0xF0 || status == 0xF7) {
            // The length is read first, as the argument, and the payload after it is then stepped
            // over and dropped.
            c.Take(c.Vlq("system-exclusive length"), "system-exclusive event");
            // Running status does not survive this event: a data byte coming next is an error
            // until a new status is given.
            running = 0;
        } else if (status == 0xFF) {
            const uint8_t type = c.Byte("meta event");
            const auto data = c.Take(c.Vlq("meta event length"), "meta event");
            running = 0;
            if (type == 0x51) {
                if (data.size() != 3)
                    c.FailAt(at, "tempo event of " + std::to_string(data.size()) + " bytes (3 expected)");
                // A tempo of 0 would put every later event at one instant.
                if (Be(data) == 0)
                    c.FailAt(at, "tempo of 0 microseconds per quarter note");
                // Tempo changes from every track go into the one list, since they govern the whole
                // file.
                tempos.push_back({tick, Be(data)});
            } else if (type == 0x2F) {
                break;  // end of track; anything after it is ignored
            }
        } else {
            c.FailAt(at, "undefined status byte " + Hex(status));
        }
    }
    // Includes the delta time before the end-of-track event, so silence at the end of a track
    // counts.
    return tick;
}

}  // namespace

MidiFile ParseMidiFile(std::span<const uint8_t> bytes)
{
    // Needed for callers that pass bytes directly; ReadMidiFile applies the same limit while
    // reading.
    if (bytes.size() > kMaxMidiFileBytes)
        throw MidiFileError("file larger than " + std::to_string(kMaxMidiFileBytes >> 20) + " MiB");
    Cursor file(bytes, 0, "file");
    // The size test comes first so that memcmp has four bytes to look at.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        throw MidiFileError("not a Standard MIDI File (no MThd header)");
    file.Take(4, "header");
    const uint32_t headerLength = Be(file.Take(4, "header"));
    if (headerLength < 6)
        file.Fail("header of " + std::to_string(headerLength) + " bytes (at least 6 expected)");
    // Takes the whole stated length, so a header longer than 6 bytes is accepted, its extra bytes
    // are ignored, and the next read lands on a chunk.
    const auto header = file.Take(headerLength, "header");

    MidiFile out;
    out.format = int(Be(header.subspan(0, 2)));
    out.trackCount = int(Be(header.subspan(2, 2)));
    const uint32_t division = Be(header.subspan(4, 2));
    if (out.format > 2)
        throw MidiFileError("header: unknown format " + std::to_string(out.format));
    if (out.trackCount == 0)
        throw MidiFileError("header: no tracks");
    // The top bit marks SMPTE timing: the high byte is the negated frame rate, the low byte the
    // ticks per frame. 0xE728 gives -(-25) = 25 frames per second and 40 ticks per frame.
    if (division & 0x8000) {
        const int fps = -int(int8_t(division >> 8));
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
            throw MidiFileError("header: SMPTE division of " + std::to_string(fps) + " frames per second");
        out.framesPerSecond = uint32_t(fps);
        out.ticksPerFrame = division & 0xFF;
        if (out.ticksPerFrame == 0)
            throw MidiFileError("header: SMPTE division of 0 ticks per frame");
    } else {
        out.ticksPerQuarter = division;
        if (division == 0)
            throw MidiFileError("header: division of 0 ticks per quarter note");
    }

    std::vector<TrackEvent> events;
    // Stays 0 for formats 0 and 1, whose tracks run side by side; in format 2 each track starts
    // where the one before it ended.
    uint64_t trackStart = 0;
    int tracksRead = 0;
    // Counts tracks, not chunks: skipped chunks do not use up the count, and bytes after the last
    // track are not examined.
    while (tracksRead < out.trackCount) {
        if (file.AtEnd())
            throw MidiFileError("file ends after " + std::to_string(tracksRead) + " of " +
                                std::to_string(out.trackCount) + " tracks");
        const auto chunkHeader = file.Take(8, "chunk header");
        const bool isTrack = std::memcmp(chunkHeader.data(), "MTrk", 4) == 0;
        const uint32_t length = Be(chunkHeader.subspan(4, 4));
        // Tested ahead of Take so that the message can name the track and its length.
        if (length > file.Remaining())
            throw MidiFileError((isTrack ? "track " + std::to_string(tracksRead + 1) : std::string("a chunk")) + " (" +
                                std::to_string(length) + " bytes) runs past the end of the file");
        const size_t chunkOffset = file.Offset();
        const auto body = file.Take(length, "chunk");
        if (!isTrack)
            continue;  // chunks of other types are skipped
        Cursor track(body, chunkOffset, "track " + std::to_string(tracksRead + 1));
        const uint64_t end = ParseTrack(track, trackStart, uint32_t(tracksRead), events, out.tempos);
        // Parallel tracks may end at different ticks; the latest one ends the song.
        out.endTick = std::max(out.endTick, end);
        if (out.format == 2)
            trackStart = end;
        ++tracksRead;
    }

    std::stable_sort(events.begin(), events.end(), [](const TrackEvent& a, const TrackEvent& b) {
        if (a.message.tick != b.message.tick)
            return a.message.tick < b.message.tick;
        return a.track != b.track ? a.track < b.track : a.index < b.index;
    });
    out.messages.reserve(events.size());
    for (const TrackEvent& e : events)
        out.messages.push_back(e.message);
    // The sort must be stable: changes at one tick keep the order they were read in, and TempoMap
    // lets the last of them win.
    std::stable_sort(out.tempos.begin(), out.tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    return out;
}

MidiFile ReadMidiFile(const std::string& path)
{
    // Kept outside the try block because the messages for a failed read already name the path.
    const std::string bytes = ReadInputFile<MidiFileError>(
        path, kMaxMidiFileBytes,
        "'" + path + "': file larger than " + std::to_string(kMaxMidiFileBytes >> 20) + " MiB");
    try {
        return ParseMidiFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    } catch (const MidiFileError& e) {
        throw MidiFileError("'" + path + "': " + e.what());
    }
}

// --- timing ---

TempoMap::TempoMap(const MidiFile& file, uint32_t sampleRate) : sampleRate_(sampleRate)
{
    // The parser leaves ticksPerQuarter at 0 only for SMPTE files, so it tells the two timings
    // apart.
    if (file.ticksPerQuarter == 0) {
        smpte_ = true;
        // 29 stands for 29.97 frames per second.
        const uint64_t num = file.framesPerSecond == 29 ? 30000 : file.framesPerSecond;
        // Kept as a fraction to stay exact. With 25 frames per second and 40 ticks per frame, the
        // rate is 1000 / 1 ticks per second.
        const uint64_t den = file.framesPerSecond == 29 ? 1001 : 1;
        ticksPerSecondNum_ = num * file.ticksPerFrame;
        ticksPerSecondDen_ = den;
        return;
    }
    // In this unit one tick lasts exactly microsecondsPerQuarter units, so segment times add up
    // without rounding.
    timeDenominator_ = (unsigned __int128)1000000 * file.ticksPerQuarter;
    // Guarantees a segment at tick 0, which SampleAt needs to find one for any tick.
    segments_.push_back({0, 0, kDefaultTempo});
    for (const TempoChange& t : file.tempos) {
        Segment& last = segments_.back();
        // Overwriting keeps segment ticks strictly rising, and lets a tempo at tick 0 replace the
        // default.
        if (t.tick == last.tick) {
            last.microsecondsPerQuarter = t.microsecondsPerQuarter;
            continue;
        }
        // The time at which the old tempo ends. At 480 ticks per quarter, 1920 ticks of 600000
        // make 1,152,000,000 units, or 2.4 s.
        const unsigned __int128 time =
            last.time + (unsigned __int128)(t.tick - last.tick) * last.microsecondsPerQuarter;
        segments_.push_back({t.tick, time, t.microsecondsPerQuarter});
    }
}

// Forms the tick's time as num / den seconds and rounds only once, at the end, so errors do not
// build up along the song. Tick 1 at 480 ticks per quarter and 500000 us lies at 45.9375 samples
// for 44100 Hz, giving 46.
uint64_t TempoMap::SampleAt(uint64_t tick) const
{
    unsigned __int128 num, den;
    if (smpte_) {
        num = (unsigned __int128)tick * ticksPerSecondDen_;
        den = ticksPerSecondNum_;
    } else {
        // Finds the first segment that starts after the tick, then steps back one. A tick right on
        // a tempo change therefore belongs to the new segment.
        auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                   [](uint64_t t, const Segment& s) { return t < s.tick; });
        const Segment& s = *(it - 1);
        num = s.time + (unsigned __int128)(tick - s.tick) * s.microsecondsPerQuarter;
        den = timeDenominator_;
    }
    // Nearest sample, halves up; beyond 64 bits the answer saturates.
    const unsigned __int128 sample = (2 * num * sampleRate_ + den) / (2 * den);
    return sample > UINT64_MAX ? UINT64_MAX : uint64_t(sample);
}

// --- demo ---

std::vector<uint8_t> DemoMidiFile()
{
    // An event at its absolute tick; delta times are worked out only when the track is written.
    struct Ev {
        uint32_t tick;
        std::vector<uint8_t> bytes;
    };
    std::vector<Ev> evs;
    evs.push_back({0, {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}});  // 600000 us: 100 bpm
    auto note = [&](uint32_t tick, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity) {
        evs.push_back({tick, {uint8_t(0x90 | channel), key, velocity}});
        evs.push_back({tick + length, {uint8_t(0x80 | channel), key, 0x40}});
    };
    // A bass line for the factory bass programs: short and long notes (the
    // filter envelope), steps and leaps close together (the portamento),
    // soft and hard notes (the velocity response), and a last note held long
    // enough for the slower modulation to come in.
    struct Step {
        uint32_t tick, length;
        uint8_t key, velocity;
    };
    const Step bass[] = {
        {0, 420, 33, 112},    {480, 200, 45, 84},   {720, 200, 43, 92},   {960, 440, 40, 122},
        {1440, 220, 38, 88},  {1680, 220, 40, 100},
        // Bar 2, a little faster.
        {1920, 440, 41, 118}, {2400, 200, 45, 86},  {2640, 200, 48, 96},  {2880, 420, 47, 120},
        {3360, 220, 43, 90},  {3600, 220, 40, 104}, {3840, 1500, 33, 127},
    };
    for (const Step& n : bass)
        note(n.tick, n.length, 0, n.key, n.velocity);
    evs.push_back({1920, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}});  // 500000 us: 120 bpm
    // A second channel answers an octave up, quietly, over the long notes.
    for (const Step& n : {Step{960, 400, 52, 70}, Step{2880, 400, 59, 70}, Step{3840, 1400, 45, 64}})
        note(n.tick, n.length, 1, n.key, n.velocity);
    // Notes and the second tempo were added out of time order, and the deltas below are unsigned,
    // so they need rising ticks.
    std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) { return a.tick < b.tick; });

    std::vector<uint8_t> track;
    uint32_t last = 0;
    // Collects seven-bit groups low first and writes them high first, with the top bit on all but
    // the last. 480 is stored as 60 03 and written as 83 60; 0 still writes one byte.
    auto vlq = [&](uint32_t v) {
        uint8_t tmp[4];
        int n = 0;
        do {
            tmp[n++] = uint8_t(v & 0x7F);
            v >>= 7;
        } while (v);
        while (n--)
            track.push_back(uint8_t(tmp[n] | (n ? 0x80 : 0)));
    };
    for (const Ev& e : evs) {
        vlq(e.tick - last);
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    vlq(0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    // Format 0, one track, 0x01E0 = 480 ticks per quarter note.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    // The chunk length can be written only now that the track is complete.
    const uint32_t n = uint32_t(track.size());
    file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace host
