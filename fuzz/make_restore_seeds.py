#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_restore_state into fuzz/corpus/restore_state,
and those of fuzz_state_repair into fuzz/corpus/state_repair.

Each seed is byte 0 (the case) followed by patches of 6 bytes: a 32-bit
little-endian offset and 16 bits written there. The offsets are those of the
bank records (ProgramData.h and Program120.h check them at compile time).
Case 0 patches the saved program (offsets within one Program record), case 1
the whole bank, case 2 a bank of the previous layout, case 3 is one raw old
program record.

fuzz_state_repair takes case 0 (patches over one program) and case 3 as
above, case 2 as patches over one old record, and case 1 as a state file's
text: the saved programs' seeds are shared, and the state files are the
unit's own state (a short bank) and the faults its reader refuses.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "restore_state")

PROGRAMS = 4            # offset of the programs in a bank, both layouts
PROGRAM = 11656         # sizeof(Program)
INSTRUMENT = 2592       # sizeof(Instrument)
SHAPER = 80             # sizeof(WaveShaper); randomState at 72, type at 12
LFO = 1120              # Instrument::lfo, 192 bytes each, LFO shaper at +8
OCTAVE_OFFSET, COARSE_OFFSET = 1956, 1960
PAR = {"ShaperGainA": 1696, "ShaperFreqA": 1700, "ShaperType": 1744, "FilterType": 1748,
       "InstOnOff": 1848, "Xby": 1880, "DelaySync": 1884, "Delay": 1888, "DelayTime": 1892,
       "DelayFeedback": 1896, "ModOptionsPitch": 1900}
PROGRAM_FIELD = {"CurrentInstrument": 10368, "ReverbTime": 10512, "ChorusGain": 10524,
                 "ChorusTime": 10528, "ChorusSpeed": 10532, "ChorusDepth": 10536,
                 "ChorusFeedback": 10540, "GlobalVolume": 10544, "Polyphony": 10548,
                 "Category": 10564, "chorusMix": 10568, "chorusTimeMs": 10572,
                 "chorusSpeed": 10576, "chorusDepth": 10580, "voiceLimit": 10588, "name": 10596}
NAME_FIELD = 1060
OLD_PROGRAM, OLD_INSTRUMENT = 11444, 2540
OLD_WAVEFORM, OLD_PAR, OLD_CATEGORY, OLD_NAME, OLD_NAME_FIELD = 304, 1644, 10356, 10388, 1056


class Seed:
    def __init__(self, case):
        self.data = bytearray([case])

    def raw(self, offset, payload):
        """Writes payload (an even number of bytes) at offset, 2 bytes a patch."""
        for i in range(0, len(payload), 2):
            self.data += struct.pack("<I", offset + i) + payload[i:i + 2]

    def f32(self, offset, value):
        self.raw(offset, struct.pack("<f", value))

    def i32(self, offset, value):
        self.raw(offset, struct.pack("<i", value))

    def f64(self, offset, value):
        self.raw(offset, struct.pack("<d", value))


def int_limits(s, base):
    for k in range(4):
        inst = base + k * INSTRUMENT
        s.i32(inst + OCTAVE_OFFSET, 2**31 - 1 if k % 2 else -2**31)
        s.i32(inst + COARSE_OFFSET, 2**31 - 1 if k % 2 == 0 else -2**31)


def huge_shaper_state(s, base):
    for k in range(4):
        inst = base + k * INSTRUMENT
        s.f32(inst + PAR["ShaperGainA"], 1.0)
        s.f32(inst + PAR["ShaperFreqA"], 1.0)
        s.f32(inst + PAR["InstOnOff"], 1.0)
        for sh in range(4):
            s.i32(inst + sh * SHAPER + 12, 4)  # random
            s.f64(inst + sh * SHAPER + 72, 1e300 if sh % 2 == 0 else -1e300)
        for j in range(3):
            lfo = inst + LFO + 192 * j
            s.f32(lfo, 4.0)  # waveform: random
            s.f64(lfo + 8 + 72, 1e300)


def huge_chorus(s, base):
    for name in ("ChorusGain", "ChorusTime", "ChorusSpeed", "ChorusDepth", "chorusTimeMs",
                 "chorusSpeed", "chorusDepth", "chorusMix", "ReverbTime"):
        s.f32(base + PROGRAM_FIELD[name], 1e30)
    s.f32(base + PROGRAM_FIELD["ChorusFeedback"], -1e30)


def raw_selectors(s, base):
    s.f32(base + PROGRAM_FIELD["Category"], 9.0)
    s.f32(base + PROGRAM_FIELD["CurrentInstrument"], 2.6)
    s.i32(base + PROGRAM_FIELD["voiceLimit"], -2**31)
    s.f32(base + PROGRAM_FIELD["Polyphony"], 1e30)
    s.f32(base + PROGRAM_FIELD["GlobalVolume"], 1e30)
    for k in range(4):
        inst = base + k * INSTRUMENT
        s.f32(inst + PAR["ModOptionsPitch"], 4.0)
        s.f32(inst + PAR["ShaperType"], 2.0)
        s.f32(inst + PAR["Xby"], 1e30)
        s.f32(inst + PAR["FilterType"], -1e30)
        s.f32(inst + PAR["DelaySync"], 1e30)
        s.f32(inst + PAR["Delay"], 1.0)
        s.f32(inst + PAR["DelayTime"], 1e30)
        s.f32(inst + PAR["DelayFeedback"], 1.0)
        s.i32(inst + 320, 1000)  # waveform points


def selectors_at_one(s, base):
    """The fraction 1.0, one past the last member, which a load keeps."""
    s.f32(base + PROGRAM_FIELD["Category"], 1.0)
    for k in range(4):
        inst = base + k * INSTRUMENT
        s.f32(inst + PAR["ModOptionsPitch"], 1.0)
        s.f32(inst + PAR["ShaperType"], 1.0)


def unterminated_name(s, base, field):
    s.raw(base, b"N" * field)


def write(name, seed, out=OUT):
    with open(os.path.join(out, name), "wb") as f:
        f.write(seed.data)


REPAIR_OUT = os.path.join(HERE, "corpus", "state_repair")

# The unit's saved state as the host writes it, the bank cut short.
STATE = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>LumrwsSorak-DATA-KEY</key>
	<data>
	ggAFAI/C9T2amZlCAAAAAAAAAACwRrM7AAAAAAAAAAAAAAAAAAAAAAAAAAAF//8/AAAA
	</data>
	<key>data</key>
	<data>
	AAAAAAAAAAAAAABZAAAAAT+AAAAAAAACPpmZmgAAAAM+1wo9AAAABAAAAAAAAAAFPhmZ
	</data>
	<key>manufacturer</key>
	<integer>0</integer>
	<key>name</key>
	<string>D n B Rotator</string>
	<key>subtype</key>
	<integer>0</integer>
	<key>type</key>
	<integer>1635085685</integer>
	<key>version</key>
	<integer>0</integer>
</dict>
</plist>
"""


def write_state_texts():
    texts = {
        "state": STATE,
        "state_integer_empty": STATE.replace("<integer>0</integer>", "<integer></integer>", 1),
        "state_integer_junk": STATE.replace("<integer>0</integer>", "<integer>0junk</integer>", 1),
        "state_integer_huge": STATE.replace("<integer>0</integer>", "<integer>99999999999999999999</integer>", 1),
        "state_data_not_base64": STATE.replace("AAAAAAAAAAAAAABZ", "!!!!****", 1),
        "state_truncated": STATE[:len(STATE) // 2],
        "state_nested": STATE.replace("<string>D n B Rotator</string>",
                                      "<array>" * 40 + "<string>x</string>" + "</array>" * 40),
        "state_comment_cdata": STATE.replace("<string>D n B Rotator</string>",
                                             "<!-- <integer>x</integer> --><string><![CDATA[<data>]]></string>"),
        "state_tag_space": STATE.replace("<integer>0</integer>", "<integer >0abc</integer >", 1),
        "state_data_tag_space": STATE.replace("<data>", "<data >", 1).replace("ggAFAI/C", "@@@@!!!!", 1),
        "state_attribute": STATE.replace("<integer>0</integer>", '<integer base="16">0</integer>', 1),
        "state_unclosed_integer": STATE.replace("<integer>0</integer>", "<integer>0</integer x>", 1),
        "state_text_after": STATE + "junk\n",
        "state_two_plists": STATE + STATE,
        "state_two_values": STATE.replace("</dict>\n</plist>", "</dict>\n<dict/>\n</plist>"),
        "state_outer_dict": STATE.replace('<plist version="1.0">\n', "").replace("</plist>\n", ""),
        "state_mismatched": STATE.replace("</dict>\n", "", 1),
    }
    for name, text in texts.items():
        s = Seed(1)
        s.data += text.encode()
        write(name, s, REPAIR_OUT)
    for name, prefix, encoding in (("state_bom", b"\xef\xbb\xbf", "utf-8"), ("state_utf16", b"\xff\xfe", "utf-16-le"),
                                   ("state_utf32", b"\xff\xfe\x00\x00", "utf-32-le"),
                                   ("state_utf32_no_bom", b"", "utf-32-be")):
        s = Seed(1)
        s.data += prefix + STATE.encode(encoding)
        write(name, s, REPAIR_OUT)


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(REPAIR_OUT, exist_ok=True)
    for name, fill in (("int_limits", int_limits), ("shaper_state", huge_shaper_state),
                       ("chorus", huge_chorus), ("raw_selectors", raw_selectors),
                       ("selectors_at_one", selectors_at_one)):
        s = Seed(0)
        fill(s, 0)
        write("saved_program_" + name, s)
    s = Seed(0)
    for fill in (int_limits, huge_shaper_state, huge_chorus, raw_selectors):
        fill(s, 0)
    unterminated_name(s, PROGRAM_FIELD["name"], NAME_FIELD)
    write("saved_program_all", s)
    write("saved_program_all", s, REPAIR_OUT)

    # The whole bank: a saved program outside the bank, or one far into it.
    for saved, name in ((300, "saved_out_of_range"), (-1, "saved_negative"), (255, "saved_last")):
        s = Seed(1)
        s.raw(2, struct.pack("<h", saved))
        base = PROGRAMS + 255 * PROGRAM
        int_limits(s, base)
        huge_chorus(s, base)
        raw_selectors(s, base)
        write("bank_" + name, s)

    # The previous layout: saved program 5 with raw selectors, a point count
    # past the table, non-finite parameters and an unterminated name.
    s = Seed(2)
    s.raw(2, struct.pack("<h", 5))
    base = PROGRAMS + 5 * OLD_PROGRAM
    s.f32(base + OLD_CATEGORY, 9.0)
    for k in range(4):
        inst = base + k * OLD_INSTRUMENT
        s.i32(inst + OLD_WAVEFORM, 1000)
        for i in range(57):
            s.raw(inst + OLD_PAR + 4 * i, b"\xff\xff" if i % 2 else b"\x80\x7f")
    unterminated_name(s, base + OLD_NAME, OLD_NAME_FIELD)
    write("old_layout", s)

    # One raw old record: NaN everywhere.
    s = Seed(3)
    s.data += b"\xff" * OLD_PROGRAM
    write("old_record_nan", s)
    write("old_record_nan", s, REPAIR_OUT)

    # One old record patched: raw selectors, a point count past the table,
    # non-finite parameters, an unterminated name.
    s = Seed(2)
    s.f32(OLD_CATEGORY, 9.0)
    for k in range(4):
        inst = k * OLD_INSTRUMENT
        s.i32(inst + OLD_WAVEFORM, 1000)
        for i in range(57):
            s.raw(inst + OLD_PAR + 4 * i, b"\xff\xff" if i % 2 else b"\x80\x7f")
    unterminated_name(s, OLD_NAME, OLD_NAME_FIELD)
    write("old_record_patched", s, REPAIR_OUT)
    write_state_texts()


if __name__ == "__main__":
    main()
