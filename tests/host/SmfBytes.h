// Builds Standard MIDI File bytes for tests, event by event.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace smf {

using Bytes = std::vector<uint8_t>;

// Puts out seven bits a byte, highest group first, with the top bit set on all but the last: 200
// becomes 0x81 0x48.
inline void Vlq(Bytes& out, uint32_t v)
{
    uint8_t tmp[5];
    int n = 0;
    // Runs at least once, so that a zero delta still gives one byte.
    do {
        tmp[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    // The groups were stored lowest first; n is already lowered inside the body, so 0 marks the
    // final byte.
    while (n--)
        out.push_back(uint8_t(tmp[n] | (n ? 0x80 : 0)));
}

// Bits above the given byte count are dropped silently.
inline void Be(Bytes& out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// One track: events given with their delta time and raw bytes.
class Track {
public:
    Track& Event(uint32_t delta, std::initializer_list<uint8_t> bytes)
    {
        Vlq(body_, delta);
        body_.insert(body_.end(), bytes);
        return *this;
    }
    // 500000 is stored as 07 A1 20; only the low 24 bits fit.
    Track& Tempo(uint32_t delta, uint32_t microsecondsPerQuarter)
    {
        Vlq(body_, delta);
        body_.insert(body_.end(), {0xFF, 0x51, 0x03});
        Be(body_, microsecondsPerQuarter, 3);
        return *this;
    }
    Track& End(uint32_t delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }
    // Adds no delta time, so the caller's bytes must include any that is needed.
    Track& Raw(std::initializer_list<uint8_t> bytes)
    {
        body_.insert(body_.end(), bytes);
        return *this;
    }
    const Bytes& Body() const { return body_; }

private:
    Bytes body_;
};

// Track lengths come from the bodies; no end event is added, so call End() on each track that
// needs one.
inline Bytes File(int format, uint16_t division, const std::vector<Track>& tracks)
{
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    Be(out, uint32_t(format), 2);
    Be(out, uint32_t(tracks.size()), 2);
    Be(out, division, 2);
    for (const Track& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        Be(out, uint32_t(t.Body().size()), 4);
        out.insert(out.end(), t.Body().begin(), t.Body().end());
    }
    return out;
}

}  // namespace smf
