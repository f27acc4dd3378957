// Plays a song through an open unit block by block and writes the audio.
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

Song ScheduleSong(const MidiFile& file, uint32_t sampleRate);

struct PlayOptions {
    uint32_t blockSize = 512;
    uint64_t tailFrames = 0;  // rendered after the song's end
};

// Each event goes to the unit before the block that holds it, at its frame
// within that block. Renders endSample + tailFrames frames. `progress` gets
// (frames done, frames in all) after each block; a set `cancel` stops the
// run with a HostError.
void PlaySong(UnitHost& unit, const Song& song, const PlayOptions& options, AudioFileWriter& out,
              const std::function<void(uint64_t, uint64_t)>& progress = {},
              const std::atomic<bool>* cancel = nullptr);

}  // namespace host
