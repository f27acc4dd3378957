// The host program end to end, with the test unit library.
#include <fcntl.h>

#include "HostRun.h"
#include "SmfBytes.h"

namespace hostrun {
namespace {

using smf::Track;
using HostProgram = HostRunTest;

// Gate program: a held key gives velocity/127 x 0.5 on both channels.
float GateLevel(int velocity)
{
    return float(velocity) / 127.0f * 0.5f;
}

// Tempo changes on track 1, notes on two other tracks and channels, with
// running status and a system-exclusive event among them. At 48 kHz:
//   key 60 (channel 1, velocity 127): tick 480 -> 24000, tick 1200 -> 54000
//   key 38 (channel 10, velocity 64): tick 1440 -> 60000, tick 2000 -> 80000
//   end of the song: tick 2400 -> 120000
smf::Bytes TimingSong()
{
    return smf::File(
        1, 480,
        {Track().Tempo(0, 500000).Tempo(960, 250000).Tempo(960, 1000000).End(480),
         Track().Event(480, {0x90, 60, 127}).Event(100, {0xF0, 0x01, 0xF7}).Event(620, {0x80, 60, 0}).End(),
         Track().Event(1440, {0x99, 38, 64}).Event(560, {38, 0}).End()});
}

struct Span {
    size_t from, to;  // frames [from, to)
    float level;
};

void ExpectGateSpans(const Audio& a, size_t frames, const std::vector<Span>& spans, const std::string& what)
{
    ASSERT_EQ(a.channels, 2) << what;
    ASSERT_EQ(a.Frames(), frames) << what;
    size_t wrong = 0, firstWrong = 0;
    for (size_t i = 0; i < frames; ++i) {
        float expected = 0;
        for (const Span& s : spans)
            if (i >= s.from && i < s.to)
                expected = s.level;
        for (int ch = 0; ch < 2; ++ch)
            if (a.At(i, ch) != expected && wrong++ == 0)
                firstWrong = i;
    }
    EXPECT_EQ(wrong, 0u) << what << ": first wrong frame " << firstWrong;
}

TEST_F(HostProgram, EventsLandOnTheirExactSamplesWhateverTheBlockSize)
{
    WriteBytes(dir / "timing.mid", TimingSong());
    const std::vector<Span> spans = {{24000, 54000, GateLevel(127)}, {60000, 80000, GateLevel(64)}};
    for (const char* block : {"97", "100", "1", "4096", "16384"}) {
        const Result r =
            Run({"timing.mid", "-o", "out.wav", "-p", "Gate", "-r", "48000", "-b", block, "-t", "0.5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Quiet: nothing on a stream that is not a terminal.
        EXPECT_EQ(r.err, "");
        ExpectGateSpans(ReadAudio("out.wav"), 120000 + 24000, spans, std::string("block ") + block);
    }
}

TEST_F(HostProgram, SameInputGivesTheSameBytes)
{
    for (const char* name : {"a.wav", "b.wav", "a.flac", "b.flac"}) {
        const Result r = Run({"-o", name, "-p", "0", "-r", "44100", "-b", "333"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const std::string wav = ReadText(dir / "a.wav");
    EXPECT_GT(wav.size(), 100000u);
    EXPECT_EQ(wav, ReadText(dir / "b.wav"));
    EXPECT_EQ(ReadText(dir / "a.flac"), ReadText(dir / "b.flac"));
    const Audio a = ReadAudio("a.wav");
    float peak = 0;
    for (float s : a.samples)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.1f);  // the demo phrase sounds
    EXPECT_LE(peak, 1.0f);
    // FLAC holds the same audio at 24 bits.
    const Audio f = ReadAudio("a.flac");
    ASSERT_EQ(f.samples.size(), a.samples.size());
    for (size_t i = 0; i < a.samples.size(); i += 97)
        ASSERT_NEAR(f.samples[i], a.samples[i], 1.0 / (1 << 23)) << i;
}

TEST_F(HostProgram, ProgramsByNumberOrName)
{
    WriteBytes(dir / "note.mid", smf::File(0, 96, {Track().Event(0, {0x90, 69, 127}).Event(96, {0x80, 69, 0}).End()}));
    struct Case {
        const char* program;
        bool gate;
    };
    const Case cases[] = {{"1", true}, {"Gate", true}, {"gATe", true}, {"0", false}, {"soft sine", false}};
    for (const Case& c : cases) {
        const Result r = Run({"note.mid", "-o", "n.wav", "-p", c.program, "-r", "8000", "-t", "0"});
        ASSERT_EQ(r.exitCode, 0) << c.program << ": " << r.err;
        const Audio a = ReadAudio("n.wav");
        ASSERT_EQ(a.Frames(), 4000u) << c.program;  // one quarter at 120 bpm
        EXPECT_EQ(a.At(0, 0) == GateLevel(127) && a.At(3999, 1) == GateLevel(127), c.gate) << c.program;
    }
    const Result list = Run({"--list-programs"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "   0  Sine\n   1  Gate\n   2  Soft Sine\n   3  Fails After One Second\n");
}

TEST_F(HostProgram, FailuresLeaveNoOutputBehind)
{
    WriteBytes(dir / "song.mid", TimingSong());
    WriteBytes(dir / "riff.mid", {'R', 'I', 'F', 'F', 1, 2, 3, 4});
    auto cut = TimingSong();
    cut.resize(cut.size() - 5);
    WriteBytes(dir / "cut.mid", cut);
    WriteBytes(dir / "plain.txt", {'x'});
    WriteBytes(dir / "endless.mid", smf::File(0, 1, {Track().Tempo(0, 0xFFFFFF).Event(0x0FFFFFFF, {0x90, 60, 1}).End()}));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"missing.mid", "-o", "out.wav"}, 1, "cannot open 'missing.mid': No such file or directory"},
        {{"riff.mid", "-o", "out.wav"}, 1, "'riff.mid': not a Standard MIDI File"},
        {{"cut.mid", "-o", "out.wav"}, 1, "'cut.mid': track 3 ("},
        {{"endless.mid", "-o", "out.wav"}, 1, "'endless.mid' lasts longer than 24 hours"},
        {{"song.mid", "-o", "out.wav", "-p", "Trumpet"}, 1, "unknown program 'Trumpet'"},
        {{"song.mid", "-o", "out.wav", "-p", "4"}, 1, "unknown program number 4"},
        {{"song.mid", "-o", "missing-folder/out.wav"}, 1, "cannot write 'missing-folder/out.wav'"},
        {{"song.mid", "-o", "plain.txt/out.wav"}, 1, "cannot write 'plain.txt/out.wav'"},
        {{"song.mid", "-o", "out.mp3"}, 1, "must end in .wav or .flac"},
        {{"song.mid", "-o", "out.wav", "-p", "3", "-r", "8000", "-b", "1000"}, 1, "failed to render at sample 8000"},
        {{"song.mid", "-o", "out.wav", "-u", "no-such-unit.so"}, 1, "cannot load the unit 'no-such-unit.so'"},
        {{"song.mid", "-o", "out.wav", "--entry", "NoSuchEntry"}, 1, "has no entry point 'NoSuchEntry'"},
        {{"song.mid", "-o", "out.wav", "-r", "100"}, 2, "sample rate"},
        {{"song.mid", "-o", "out.wav", "-b", "0"}, 2, "block size"},
        {{"song.mid", "-o", "out.wav", "-t", "-1"}, 2, "tail"},
        {{"song.mid", "other.mid", "-o", "out.wav"}, 2, "at most one MIDI file"},
    };
    const auto before = Files();
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Files(), before) << c.message;
    }

    // A failure after rendering began leaves an earlier file of that name as it was.
    WriteBytes(dir / "out.wav", {'o', 'l', 'd'});
    const Result r = Run({"song.mid", "-o", "out.wav", "-p", "3", "-r", "8000"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadText(dir / "out.wav"), "old");
    EXPECT_EQ(Files().size(), before.size() + 1);
}

TEST_F(HostProgram, ReplacesAnEarlierOutputWholeOnSuccess)
{
    WriteBytes(dir / "out.wav", std::vector<uint8_t>(1 << 20, 'x'));
    const Result r = Run({"-o", "out.wav", "-r", "8000", "-t", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Audio a = ReadAudio("out.wav");
    EXPECT_EQ(a.rate, 8000);
    EXPECT_EQ(Files(), (std::set<std::string>{"out.wav"}));
}

}  // namespace
}  // namespace hostrun
