#include "host/Player.h"

#include <algorithm>

#include "host/HostError.h"

namespace host {

Song ScheduleSong(const MidiFile& file, uint32_t sampleRate)
{
    const TempoMap map(file, sampleRate);
    Song song;
    song.events.reserve(file.messages.size());
    for (const MidiMessage& m : file.messages)
        song.events.push_back({map.SampleAt(m.tick), m.status, m.data1, m.data2});
    song.endSample = map.SampleAt(file.endTick);
    return song;
}

void PlaySong(UnitHost& unit, const Song& song, const PlayOptions& options, AudioFileWriter& out,
              const std::function<void(uint64_t, uint64_t)>& progress, const std::atomic<bool>* cancel)
{
    const uint32_t block = options.blockSize;
    const uint64_t total = song.endSample + options.tailFrames;
    std::vector<float> left(block), right(block), interleaved(size_t(block) * 2);
    size_t next = 0;
    for (uint64_t start = 0; start < total; start += block) {
        const auto frames = uint32_t(std::min<uint64_t>(block, total - start));
        for (; next < song.events.size() && song.events[next].sample < start + frames; ++next) {
            const ScheduledEvent& e = song.events[next];
            unit.Midi(e.status, e.data1, e.data2, uint32_t(e.sample - start));
        }
        unit.Render(start, frames, left.data(), right.data());
        for (uint32_t i = 0; i < frames; ++i) {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        out.Write(interleaved.data(), frames);
        if (progress)
            progress(start + frames, total);
        if (cancel && cancel->load(std::memory_order_relaxed))
            throw HostError("interrupted");
    }
}

}  // namespace host
