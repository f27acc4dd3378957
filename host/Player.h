// Plays a song through an open unit and writes the audio.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/AudioFileWriter.h"
#include "host/MidiFile.h"
#include "host/UnitHost.h"

namespace host {

struct ScheduledEvent {
    uint64_t sample;  // absolute sample position
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

struct Song {
    std::vector<ScheduledEvent> events;  // in playing order
    uint64_t endSample = 0;              // where the file ends
};

// The file's messages at their samples, followed at the song's end by a
// note-off for every note still held there, so that the tail lets it ring
// out instead of sustaining it.
Song ScheduleSong(const MidiFile& file, uint32_t sampleRate);

struct PlayOptions {
    uint32_t blockSize = 512;  // the largest render call
    uint64_t tailFrames = 0;   // rendered after the song's end
};

// Renders endSample + tailFrames frames. Render calls are cut at event
// times: every event goes to the unit just before the call that starts at
// its sample, at frame 0 of that call, so a unit that starts its notes at
// the top of a call still starts each one at its own sample. `progress` gets
// (frames done, frames in all) after each call; a set `cancel` stops the
// run with a HostError.
void PlaySong(UnitHost& unit, const Song& song, const PlayOptions& options, AudioFileWriter& out,
              const std::function<void(uint64_t, uint64_t)>& progress = {},
              const std::atomic<bool>* cancel = nullptr);

}  // namespace host
