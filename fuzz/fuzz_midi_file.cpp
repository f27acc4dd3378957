// Feeds arbitrary bytes to the MIDI file reader and, when it accepts them,
// schedules every event at two sample rates. A reader fault shows as a
// sanitizer report; a refused file must be refused with MidiFileError only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    host::MidiFile file;
    try {
        file = host::ParseMidiFile({data, size});
    } catch (const host::MidiFileError&) {
        return 0;
    }
    for (uint32_t rate : {8000u, 384000u}) {
        const host::TempoMap map(file, rate);
        uint64_t last = 0;
        for (const host::MidiMessage& m : file.messages) {
            const uint64_t sample = map.SampleAt(m.tick);
            // Messages come in tick order, so their samples never go back.
            if (sample < last || m.status < 0x80 || m.status > 0xEF || m.data1 > 0x7F || m.data2 > 0x7F)
                std::abort();
            last = sample;
        }
        if (map.SampleAt(file.endTick) < last)
            std::abort();
    }
    return 0;
}
