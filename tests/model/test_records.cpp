/*
 * Pins down the default values, the name handling and the byte layout of the program records. The
 * defaults are checked in two stages, first as the constructor leaves a program and then as Set
 * fills it. The name tests call NameCut directly and then go through SetName and GetName, which
 * must cut at the same places. The last test treats a whole bank as raw bytes and reads single
 * fields back at fixed offsets, so a moved or resized member shows up there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ProgramData.h"
#include "model/Globals.h"
#include "model/NameCut.h"

namespace {

// Set runs on every slot because a constructed program still has empty waveforms. The index passed
// is the slot's own number.
std::unique_ptr<ProgramData> DefaultBank()
{
    auto bank = std::make_unique<ProgramData>();
    bank->version = 130;
    bank->savedProgram = 0;
    for (int i = 0; i < kNumPrograms; ++i)
        bank->programs[i].Set(nullptr, i);
    return bank;
}

TEST(Records, GlobalsAtLoad)
{
    EXPECT_EQ(fGlobalSampleRate, 44100.0f);
    EXPECT_EQ(iGlobalSampleRate, 44100);
    EXPECT_EQ(fGlobalSampleRateOver, 1.0f / 44100.0f);
    EXPECT_EQ(fGlobalTempo, 120.0f);
}

// These are the values before Set has run: no waveform points, playback position 1.0 and an LFO
// frequency of -1. Set replaces them, as the next test shows with ten points and a frequency of
// 100.
TEST(Records, ProgramConstructorDefaults)
{
    auto p = std::make_unique<Program>();
    EXPECT_STREQ(p->name, "Init");
    EXPECT_EQ(p->parCurrentInstrument, 0.0f);
    EXPECT_EQ(p->parGlobalVolume, 0.5f);
    EXPECT_EQ(p->parPolyphony, 1.0f);
    EXPECT_EQ(p->parGlobalEnvTrigger, 1.0f);
    EXPECT_EQ(p->insts[0].pWaveform.numPoints, 0);
    EXPECT_EQ(p->insts[3].pWaveform.position, 1.0f);
    EXPECT_EQ(p->insts[2].lfo[1].LFO.frequency, -1.0f);
}

TEST(Records, InstrumentSetDefaults)
{
    auto p = std::make_unique<Program>();
    p->Set(nullptr, 7);
    for (const Instrument& inst : p->insts) {
        const TimeGraph& g = inst.pWaveform;
        ASSERT_EQ(g.numPoints, 10);
        const float xs[10] = {0, 0.05f, 0.1f, 0.2f, 0.22f, 0.5f, 0.6f, 0.9f, 0.92f, 0.95f};
        const float ys[10] = {0.8f, -0.7f, 0.6f, -0.6f, 0.3f, -0.1f, 0, 0, -0.8f, 0.6f};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(g.points[i].x, xs[i]);
            EXPECT_EQ(g.points[i].y, ys[i]);
            // The types cycle through 1, 2, 3, 4, so the tenth point, i = 9, has type 2.
            EXPECT_EQ(g.points[i].type, i % 4 + 1);
        }
        EXPECT_EQ(g.increment, 0.001f);

        const float amp[8] = {0, 0, 1.0f, 0.005f, 0.5f, 1.0f, 0, 1.5f};
        // Compares all eight envelope floats bit for bit, levels and times together.
        EXPECT_EQ(std::memcmp(inst.ampADSR.lt, amp, sizeof(amp)), 0);
        EXPECT_EQ(inst.ampADSR.mode, 1);
        EXPECT_EQ(inst.ampADSR.interval, 1.0f);
        EXPECT_EQ(inst.pitchADSR.mode, 0);
        EXPECT_EQ(inst.pitchADSR.interval, 32.0f);
        EXPECT_EQ(inst.filterADSR.mode, 1);
        for (const LFOblock& b : inst.lfo) {
            EXPECT_EQ(b.LFO.type, kLfoSine);
            EXPECT_EQ(b.LFO.frequency, 100.0f);
            EXPECT_EQ(b.LFO.volume, 1.0f);
            EXPECT_EQ(b.gainADSR.Time(3), 1.0f);
            EXPECT_EQ(b.speedADSR.Level(1), 0.5f);
            EXPECT_EQ(b.speedADSR.mode, 0);
            EXPECT_EQ(b.parModGainLfo, 0.5f);
        }
        for (const WaveShaper& s : inst.shaper) {
            EXPECT_EQ(s.volume, 0.0f);
            EXPECT_EQ(s.frequency, 0.0f);
        }
        EXPECT_EQ(inst.fineTuneRatio, 0.5f);
        EXPECT_EQ(inst.parVolumeGain, 0.5f);
        EXPECT_EQ(inst.parAmpKeyFollow, 0.5f);
        EXPECT_EQ(inst.parPan, 0.5f);
        EXPECT_EQ(inst.parOctaveTune, 0.5f);
        EXPECT_EQ(inst.parFineTune, 0.5f);
        EXPECT_EQ(inst.parShaperFreqA, 0.5f);
        EXPECT_EQ(inst.parShaperGainA, 0.5f);
        EXPECT_EQ(inst.parFilterFreq, 0.5f);
        EXPECT_EQ(inst.parInstOnOff, 0.0f);
        EXPECT_EQ(inst.parModGainPitch, 0.5f);
        EXPECT_EQ(inst.parModGainFilter, 0.5f);
        EXPECT_EQ(inst.parModGainVolume, 0.5f);
        EXPECT_EQ(inst.bassInputCoef, 1.0f);
        EXPECT_EQ(inst.trebleInputCoef, 1.0f);
        EXPECT_EQ(inst.bassCoef, 0.0f);
    }
    EXPECT_STREQ(p->name, "Init");
}

TEST(Records, NameFieldBounds)
{
    auto p = std::make_unique<Program>();
    p->SetName("Twenty Chars Exactly");
    EXPECT_EQ(std::strlen(p->name), 20u);
    EXPECT_EQ(p->name[20], '\0');
    std::memset(p->name, 'A', sizeof(p->name));  // no terminator at all
    char out[32];
    // Without a terminator in the field, GetName has to stop by size alone. The 32-byte buffer
    // takes 31 characters and a zero, while the 2000-byte one gets the kNameField characters of
    // the field and no byte from behind it.
    p->GetName(out, sizeof(out));
    EXPECT_EQ(std::strlen(out), 31u);
    std::vector<char> big(2000);
    p->GetName(big.data(), big.size());
    EXPECT_EQ(std::strlen(big.data()), static_cast<size_t>(kNameField));
}

std::string Repeat(const char* text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Every place a name is cut to a field cuts it here.
TEST(Records, NamesAreCutBeforeACharacterTheCutWouldSplit)
{
    // The sample characters are spelled as bytes, so the cuts expected below don't depend on the
    // encoding of the source.
    const std::string u = "\xC3\x9C";            // Ü, 2 bytes
    const std::string euro = "\xE2\x82\xAC";    // 3 bytes
    const std::string face = "\xF0\x9F\x98\x80";  // 4 bytes
    struct Case {
        std::string text;
        size_t limit, cut;
    };
    // Each case gives a byte limit and the bytes that may be kept. Forty two-byte characters at
    // limit 63 would keep half of the 32nd, so 62 remain. One leading 'a' shifts the characters by
    // a byte, and 255 = 1 + 127 * 2 then falls between two of them.
    const Case cases[] = {
        {"abcdef", 10, 6},
        {"abcdef", 6, 6},
        {"abcdef", 4, 4},
        {Repeat("\xC3\x9C", 40), 63, 62},  // the name field
        {Repeat("\xC3\x9C", 40), 62, 62},
        {"a" + Repeat("\xC3\x9C", 200), 255, 255},  // a menu entry: the cut falls between characters
        {Repeat("\xC3\x9C", 200), 255, 254},
        {"ab" + euro + "c", 3, 2},
        {"ab" + euro + "c", 4, 2},
        {"ab" + euro + "c", 5, 5},
        {"a" + face + "b", 2, 1},
        {"a" + face + "b", 4, 1},
        {"a" + face + "b", 5, 5},
        {"", 0, 0},
        {u, 0, 0},
        {u, 1, 0},
        // A text that is not UTF-8 (Latin-1, one byte a character) is cut where the limit falls.
        {"abc\xA9", 3, 3},          // '\xA9' is a continuation byte in UTF-8
        {"S\xE4ge\xC3\x9C", 5, 5},    // invalid before the cut
        {"x\xC3\x9C\xFF", 2, 2},      // invalid after it
        {"ab\xE2\x82", 3, 3},         // the split character never completes
        {"ab\xE0\x80\x80", 3, 3},     // an overlong form
        {"ab\xED\xA0\x80", 3, 3},     // a surrogate
        {"ab\xF4\x90\x80\x80", 3, 3},  // past U+10FFFF
    };
    for (const Case& c : cases) {
        // The full length goes in along with the limit, because bytes behind the cut matter too:
        // "x\xC3\x9C\xFF" at limit 2 keeps half a character, since the last byte makes the whole
        // text something other than UTF-8.
        const size_t kept = NameCut(c.text.data(), c.text.size(), c.limit);
        EXPECT_EQ(kept, c.cut) << c.text << " at " << c.limit;
        // Text that was valid must stay valid after the cut. Other text is cut by bytes, so
        // nothing can be asked of its encoding.
        if (IsUtf8(c.text.data(), c.text.size())) {
            EXPECT_TRUE(IsUtf8(c.text.data(), kept)) << c.text << " at " << c.limit;
        }
    }

    // Through the program's own calls: forty Ü into the editor's 64-byte name
    // field, two hundred into a 256-byte menu entry, and a field full of them.
    auto p = std::make_unique<Program>();
    p->SetName(Repeat("\xC3\x9C", 40).c_str());
    // One byte of each buffer goes to the terminator. That leaves 63 here, enough for 31 two-byte
    // characters, and 255 in the menu entry, enough for 127.
    char field[64];
    p->GetName(field, sizeof field);
    EXPECT_EQ(std::string(field), Repeat("\xC3\x9C", 31));
    p->SetName(Repeat("\xC3\x9C", 200).c_str());
    char entry[256];
    p->GetName(entry, sizeof entry);
    EXPECT_EQ(std::string(entry), Repeat("\xC3\x9C", 127));
    // SetName must cut as well, when the text is longer than the field. The terminator takes one
    // byte, and the integer division drops the character that would have only half its bytes left.
    const std::string full = Repeat("\xC3\x9C", kNameField);  // twice the field
    p->SetName(full.c_str());
    EXPECT_EQ(std::string(p->name), Repeat("\xC3\x9C", (kNameField - 1) / 2));
    // A Latin-1 name is cut where it was.
    std::string latin(62, 'a');
    // The first two bytes form a character, but the stray third makes the text invalid UTF-8. The
    // cut therefore falls at 63, after the first of them; valid UTF-8 would have been cut at 62.
    latin += "\xC3\xA9\xA9";
    p->SetName(latin.c_str());
    p->GetName(field, sizeof field);
    EXPECT_EQ(std::string(field), latin.substr(0, 63));
}

TEST(Records, BankBytesRoundTripExactly)
{
    auto bank = DefaultBank();
    // Fill unused stretches, engine words and name tails with noise: all of it
    // must be carried through unchanged.
    std::mt19937 rng(1234);
    // The bank is written through its members and read through this pointer as one block of bytes.
    // The fixed seed gives the same noise in every run.
    auto* raw = reinterpret_cast<uint8_t*>(bank.get());
    for (int n = 0; n < kNumPrograms; ++n) {
        Program& p = bank->programs[n];
        for (auto& b : p.unused10376)
            b = static_cast<uint8_t>(rng());
        // Starting at 5 leaves "Init" and its terminator in place, so the name still reads as a
        // string while the tail behind it holds noise.
        for (size_t i = 5; i < sizeof(p.name); ++i)
            p.name[i] = static_cast<char>(rng());
        for (Instrument& inst : p.insts) {
            inst.engine = static_cast<uint32_t>(rng());
            for (auto& b : inst.unused2072)
                b = static_cast<uint8_t>(rng());
        }
    }
    std::vector<uint8_t> bytes(raw, raw + sizeof(ProgramData));
    auto copy = std::make_unique<ProgramData>();
    std::memcpy(static_cast<void*>(copy.get()), bytes.data(), bytes.size());
    EXPECT_EQ(std::memcmp(copy.get(), bytes.data(), bytes.size()), 0);
    EXPECT_STREQ(copy->programs[255].name, "Init");

    // Field positions in the byte image.
    int16_t version = 0;
    // Values are copied out with memcpy because a position in a byte vector need not be aligned
    // for the type read.
    std::memcpy(&version, bytes.data(), 2);
    EXPECT_EQ(version, 130);
    float volume = 0;
    // 2972284 is the start of the last program: 4 bytes ahead of the first one, plus 255 programs
    // of 11656 bytes. 10544 is the place of parGlobalVolume within a program.
    std::memcpy(&volume, bytes.data() + 2972284 + 10544, 4);
    EXPECT_EQ(volume, 0.5f);
    float pan = 0;
    // Program 0 starts at byte 4, its fourth instrument at 7776 = 3 * 2592, and parPan lies 1852
    // bytes into the instrument.
    std::memcpy(&pan, bytes.data() + 4 + 7776 + 1852, 4);
    EXPECT_EQ(pan, 0.5f);
    EXPECT_EQ(std::memcmp(bytes.data() + 4 + 10596, "Init", 5), 0);
}

}  // namespace
