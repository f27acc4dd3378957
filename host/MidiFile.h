// Standard MIDI File reading and timing.
//
// The reader keeps what playing a file needs: every channel message of every
// track with its absolute tick, the tempo changes, and the timing of the
// file's division. Running status, system-exclusive events and every meta
// event but tempo and end-of-track are handled and dropped. Any structural
// fault (bad header, a chunk or event running past its end, a data byte
// without a status, an undefined status byte) is an error with a message
// naming the track and byte offset.
//
// Timing is exact: a tick's time is a rational number of seconds, and its
// sample position is that time times the sample rate, rounded to the nearest
// sample (halves up).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

class MidiFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MidiMessage {
    uint64_t tick;
    uint8_t status;  // 0x80..0xEF, channel included
    uint8_t data1;
    uint8_t data2;  // 0 for the one-byte messages (0xC0, 0xD0)
};

struct TempoChange {
    uint64_t tick;
    uint32_t microsecondsPerQuarter;
};

struct MidiFile {
    int format = 0;
    int trackCount = 0;
    // Metrical timing: ticksPerQuarter > 0. SMPTE timing: framesPerSecond is
    // 24, 25, 29 (29.97 drop-frame) or 30, and ticksPerFrame > 0; tempo
    // changes do not apply.
    uint32_t ticksPerQuarter = 0;
    uint32_t framesPerSecond = 0;
    uint32_t ticksPerFrame = 0;
    // All tracks merged, ordered by tick, and within a tick by track and
    // position in the track. Format 2 tracks are played one after another.
    std::vector<MidiMessage> messages;
    // Ordered by tick; later changes at the same tick override earlier ones.
    std::vector<TempoChange> tempos;
    // Where the last track ends (its end-of-track event or last event).
    uint64_t endTick = 0;
};

// Largest file read: no real song comes near it.
inline constexpr size_t kMaxMidiFileBytes = 16u << 20;

MidiFile ParseMidiFile(std::span<const uint8_t> bytes);
// Reads and parses a file; MidiFileError names the path on failure.
MidiFile ReadMidiFile(const std::string& path);

// Tick to sample position at one sample rate.
class TempoMap {
public:
    TempoMap(const MidiFile& file, uint32_t sampleRate);
    // UINT64_MAX for a tick too far out to count in samples.
    uint64_t SampleAt(uint64_t tick) const;

private:
    struct Segment {
        uint64_t tick;
        unsigned __int128 time;  // in units of 1 / timeDenominator_ s
        uint32_t microsecondsPerQuarter;
    };
    std::vector<Segment> segments_;
    unsigned __int128 timeDenominator_ = 1;
    uint64_t ticksPerSecondNum_ = 0, ticksPerSecondDen_ = 0;  // SMPTE only
    bool smpte_ = false;
    uint32_t sampleRate_;
};

// A small bass phrase on two channels (with a tempo change), as file bytes.
std::vector<uint8_t> DemoMidiFile();

}  // namespace host
