#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_midi_file into fuzz/corpus/midi_file:
small Standard MIDI Files of the kinds a user plays, one of each timing and
format, with the events a song holds (tempo and meter, program changes,
controllers, pitch bend, pressure, system exclusive, running status, note
offs as note-ons of velocity 0, long delta times)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "midi_file")


def vlq(n):
    """A variable-length quantity: 7 bits a byte, high bit on all but the last."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    """events: (delta ticks, bytes) pairs; the end-of-track event is added."""
    body = b"".join(vlq(d) + e for d, e in events) + vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(fmt, division, tracks):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(tracks)


def tempo(bpm):
    return b"\xff\x51\x03" + struct.pack(">I", round(60_000_000 / bpm))[1:]


def scale():
    """Format 0 at 480 ticks a quarter: a C major scale with running status."""
    events = [(0, b"\xff\x03\x05Scale"), (0, tempo(120)), (0, b"\xff\x58\x04\x04\x02\x18\x08"),
              (0, b"\xc0\x05"), (0, b"\x90\x3c\x64")]
    notes = [60, 62, 64, 65, 67, 69, 71, 72]
    for i, n in enumerate(notes):
        if i:
            events.append((0, bytes([n, 0x64])))       # running status note-on
        events.append((480, bytes([n, 0x00])))         # note-on of velocity 0: off
    return smf(0, 480, [track(events)])


def song():
    """Format 1: a tempo track with changes, a chord part with controllers,
    pitch bend, pressure and a system-exclusive message, a bass part."""
    conductor = track([(0, b"\xff\x03\x04Song"), (0, tempo(96)), (1920, tempo(140)),
                       (1920, tempo(72.5))])
    chords = track([(0, b"\xff\x03\x06Chords"), (0, b"\xf0\x05\x7e\x7f\x09\x01\xf7"),
                    (0, b"\xb0\x07\x64"), (0, b"\xb0\x40\x7f"),
                    (0, b"\x90\x3c\x50"), (0, b"\x90\x40\x50"), (0, b"\x90\x43\x50"),
                    (240, b"\xe0\x00\x50"), (240, b"\xe0\x00\x40"), (0, b"\xd0\x30"),
                    (480, b"\xb0\x01\x7f"), (960, b"\x80\x3c\x00"), (0, b"\x80\x40\x00"),
                    (0, b"\x80\x43\x00"), (0, b"\xb0\x40\x00"), (0, b"\xa0\x43\x10")])
    bass = track([(0, b"\xc1\x20"), (0, b"\x91\x24\x7f"), (1920, b"\x81\x24\x40"),
                  (0, b"\x91\x1f\x7f"), (1920, b"\x81\x1f\x40")])
    return smf(1, 480, [conductor, chords, bass])


def film():
    """SMPTE timing, 25 frames a second of 40 ticks, with a long pause."""
    events = [(0, b"\x90\x45\x7f"), (1000, b"\x80\x45\x00"), (200000, b"\x90\x39\x40"),
              (25, b"\x90\x39\x00")]
    return smf(0, (0x100 - 25) << 8 | 40, [track(events)])


def patterns():
    """Format 2: two patterns played one after the other."""
    a = track([(0, b"\x99\x24\x7f"), (120, b"\x89\x24\x00"), (0, b"\x99\x26\x7f"), (120, b"\x89\x26\x00")])
    b = track([(0, tempo(180)), (0, b"\x99\x2a\x60"), (60, b"\x2a\x00")])
    return smf(2, 96, [a, b])


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in (("scale.mid", scale()), ("song.mid", song()), ("film.mid", film()),
                       ("patterns.mid", patterns())):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
