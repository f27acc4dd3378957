#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_program_file into fuzz/corpus/program_file.

Usage: make_program_seeds.py SAVED.fxp
SAVED.fxp is a program file the synthesizer saved (for example with the
host: a UI script of `file p5` and `menu 138 1`, run with `-p 5`).

Byte 0 of a seed chooses the case of the target (see fuzz_program_file.cpp):
3 takes the rest as the whole file, 1 patches the target's own saved
program (6 bytes a patch: a 32-bit little-endian offset and 16 bits).
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "program_file")

OLD_PROGRAM, OLD_INSTRUMENT = 11444, 2540
OLD_PAR, OLD_CATEGORY, OLD_NAME = 1644, 10356, 10388


def header(name, file_size):
    field = bytearray(28)
    field[7] = field[11] = field[15] = 1
    text = name.encode()[:27]
    field[:len(text) + 1] = text + b"\0"
    def word(n):
        return struct.pack(">I", n)
    return (b"CcnK" + word(file_size - 8) + b"FPCh" + word(1) + b"Wnbx" + word(1) + word(1) + bytes(field) +
            word(0))


def old_record():
    """A previous-layout record: every parameter at the middle, a category
    and a name; the waveform left empty for the upgrade to mend."""
    r = bytearray(OLD_PROGRAM)
    for k in range(4):
        for i in range(57):
            struct.pack_into("<f", r, k * OLD_INSTRUMENT + OLD_PAR + 4 * i, 0.5)
    struct.pack_into("<f", r, OLD_CATEGORY, 2.0 / 9.0)
    r[OLD_NAME:OLD_NAME + 11] = b"Old layout\0"
    return bytes(r)


def patches(pairs):
    return b"".join(struct.pack("<I", offset) + value for offset, value in pairs)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    saved = open(sys.argv[1], "rb").read()
    if len(saved) != 11716 or saved[:4] != b"CcnK":
        sys.exit(sys.argv[1] + " is not a program file this synthesizer saved")
    os.makedirs(OUT, exist_ok=True)
    old = old_record()
    old_file = header("Old layout", 60 + len(old)) + old
    assert len(old_file) == 11504 and old_file[16:20] == b"Wnbx"
    write("saved_program", bytes([3]) + saved)
    write("old_layout", bytes([3]) + old_file)
    # The header's fields broken one at a time over the target's own save:
    # magic, byte size, program magic, version, unit id, count, chunk size.
    write("header_fields", bytes([1]) + patches([
        (0, b"XX"), (4, b"\xff\xff"), (8, b"FX"), (12, b"\xff\xff"), (16, b"Wn"), (24, b"\x00\x02"),
        (56, b"\xff\xff")]))
    # The old layout with a recorded chunk size and a name without a terminator.
    unterminated = bytearray(old_file)
    struct.pack_into(">I", unterminated, 56, len(old))
    unterminated[60 + OLD_NAME:60 + OLD_NAME + 20] = b"N" * 20
    write("old_layout_chunk_size", bytes([3]) + bytes(unterminated))


if __name__ == "__main__":
    main()
