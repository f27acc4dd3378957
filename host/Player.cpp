/*
 * Converts a parsed MIDI file into events stamped with samples, then renders them through a unit
 * into an audio writer. PlaySong walks the events with a single index that never goes back, so
 * they must be in rising sample order, as ScheduleSong leaves them.
 */
#include "host/Player.h"

#include <algorithm>
#include <map>

#include "host/HostError.h"

namespace host {

Song ScheduleSong(const MidiFile& file, uint32_t sampleRate)
{
    const TempoMap map(file, sampleRate);
    Song song;
    song.events.reserve(file.messages.size());
    // Notes held per channel and key; a key struck twice needs two releases.
    std::map<std::pair<uint8_t, uint8_t>, uint32_t> held;
    for (const MidiMessage& m : file.messages) {
        song.events.push_back({map.SampleAt(m.tick), m.status, m.data1, m.data2});
        const uint8_t kind = m.status & 0xF0;
        const auto key = std::make_pair(uint8_t(m.status & 0x0F), m.data1);
        if (kind == 0x90 && m.data2 > 0) {
            ++held[key];
        } else if (kind == 0x80 || kind == 0x90) {
            // A note-on with velocity 0 is a release too. A release with no note held changes no
            // count, but its event is still scheduled.
            if (auto it = held.find(key); it != held.end() && --it->second == 0)
                held.erase(it);
        }
    }
    song.endSample = map.SampleAt(file.endTick);
    // No parsed message lies past endTick, so appending here keeps the events in order.
    for (const auto& [key, count] : held)
        for (uint32_t i = 0; i < count; ++i)
            song.events.push_back({song.endSample, uint8_t(0x80 | key.first), key.second, 0x40});
    return song;
}

void PlaySong(UnitHost& unit, const Song& song, const PlayOptions& options, AudioFileWriter& out,
              const std::function<void(uint64_t, uint64_t)>& progress, const std::atomic<bool>* cancel)
{
    const uint32_t block = options.blockSize;
    const uint64_t total = song.endSample + options.tailFrames;
    // Calls cut short by events are gathered and written in larger pieces.
    const uint32_t pending = std::max<uint32_t>(block, 8192);
    std::vector<float> left(block), right(block), interleaved(size_t(pending) * 2);
    uint32_t gathered = 0;
    size_t next = 0;
    for (uint64_t start = 0; start < total;) {
        // Afterwards the next event lies beyond start, so the call below has at least one frame
        // and the loop advances.
        for (; next < song.events.size() && song.events[next].sample <= start; ++next) {
            const ScheduledEvent& e = song.events[next];
            unit.Midi(e.status, e.data1, e.data2, 0);
        }
        uint64_t end = std::min<uint64_t>(start + block, total);
        // With blocks of 512 and an event at 700, the calls cover 512 and then 188 frames.
        if (next < song.events.size())
            end = std::min(end, song.events[next].sample);
        const auto frames = uint32_t(end - start);
        unit.Render(start, frames, left.data(), right.data());
        // A call has at most block frames and pending is no smaller, so after this write the new
        // frames fit.
        if (gathered + frames > pending) {
            out.Write(interleaved.data(), gathered);
            gathered = 0;
        }
        for (uint32_t i = 0; i < frames; ++i) {
            interleaved[2 * (gathered + i)] = left[i];
            interleaved[2 * (gathered + i) + 1] = right[i];
        }
        gathered += frames;
        start = end;
        if (progress)
            progress(start, total);
        if (cancel && cancel->load(std::memory_order_relaxed))
            throw HostError("interrupted");
    }
    if (gathered > 0)
        out.Write(interleaved.data(), gathered);
}

}  // namespace host
