// The host program end to end, with the test unit library.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>

#include "HostProgram.h"

namespace hostrun {
namespace {

using smf::Track;

// Gate program: a held key gives velocity/127 x 0.5 on both channels.
float GateLevel(int velocity)
{
    return float(velocity) / 127.0f * 0.5f;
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

TEST_F(HostProgram, NotesHeldAtTheEndAreReleasedThere)
{
    // Key 60 struck twice and released once (this unit's release ends both
    // of its voices), key 64 never released: it sounds until the song's end
    // (tick 96: 4000 frames at 8 kHz), and the tail after it is silent.
    WriteBytes(dir / "held.mid", smf::File(0, 96,
                                           {Track()
                                                .Event(0, {0x90, 60, 127})
                                                .Event(0, {0x90, 64, 127})
                                                .Event(24, {0x90, 60, 127})
                                                .Event(24, {0x90, 60, 0})
                                                .End(48)}));
    const Result r = Run({"held.mid", "-o", "out.wav", "-p", "Gate", "-r", "8000", "-t", "0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectGateSpans(ReadAudio("out.wav"), 8000,
                    {{0, 1000, 2 * GateLevel(127)}, {1000, 2000, 3 * GateLevel(127)}, {2000, 4000, GateLevel(127)}},
                    "held notes");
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

TEST_F(HostProgram, EmptyValuesAndNonRegularInputsAreRefused)
{
    WriteBytes(dir / "song.mid", TimingSong());
    ASSERT_EQ(mkfifo((dir / "fifo.mid").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.plist").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.so").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    // A script one byte over the bound (sparse: nothing is stored).
    WriteBytes(dir / "big.txt", {'#'});
    fs::resize_file(dir / "big.txt", (4u << 20) + 1);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        // A script is read whole, and checked, before the unit opens.
        {{"--ui-script", "folder", "-S", "s.plist"}, 1, "cannot read 'folder': not a regular file"},
        {{"--ui-script", "/dev/zero", "-S", "s.plist"}, 1, "cannot read '/dev/zero': not a regular file"},
        {{"--ui-script", "fifo.txt", "-S", "s.plist"}, 1, "cannot read 'fifo.txt': not a regular file"},
        {{"--ui-script", "missing.txt", "-S", "s.plist"}, 1, "cannot open 'missing.txt': No such file"},
        {{"--ui-script", "big.txt", "-S", "s.plist"}, 1, "'big.txt' is too large to be a script (more than 4 MiB)"},
        {{"song.mid", "-o", ""}, 2, "--output needs a value, not an empty one"},
        {{"song.mid", "-p", ""}, 2, "--program needs a value, not an empty one"},
        {{"song.mid", "-s", ""}, 2, "--load-state needs a value, not an empty one"},
        {{"song.mid", "--save-state="}, 2, "--save-state needs a value, not an empty one"},
        {{"song.mid", "-u", ""}, 2, "--unit needs a value, not an empty one"},
        {{"song.mid", "--entry", ""}, 2, "--entry needs a value, not an empty one"},
        {{"", "-o", "out.wav"}, 2, "the MIDI file needs a value, not an empty one"},
        // Nothing writes to the FIFOs: the run must not wait for a writer.
        {{"fifo.mid", "-o", "out.wav"}, 1, "cannot read 'fifo.mid': not a regular file"},
        {{"song.mid", "-o", "out.wav", "-s", "fifo.plist"}, 1, "cannot read 'fifo.plist': not a regular file"},
        {{"song.mid", "-o", "/dev/null"}, 1, "must end in .wav or .flac"},
        // The unit library too, which the loader would wait on.
        {{"-n", "-u", "fifo.so"}, 1, "lumra_host: cannot load the unit 'fifo.so': not a regular file\n"},
        {{"-l", "-u", "fifo.so"}, 1, "lumra_host: cannot load the unit 'fifo.so': not a regular file\n"},
        {{"-n", "-u", "folder"}, 1, "lumra_host: cannot load the unit 'folder': not a regular file\n"},
        {{"-n", "-u", "/dev/zero"}, 1, "lumra_host: cannot load the unit '/dev/zero': not a regular file\n"},
    };
    const auto before = Files();
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Files(), before) << c.message;
    }
}

// The command line: numbers are read one way (plain decimal), --set takes
// only what the parameter holds, the unit library is one of the run's files,
// a listing that cannot be written fails, and every refusal is one line.
TEST_F(HostProgram, TheCommandLineReadsNumbersOneWayAndSaysWhatItRefuses)
{
    fs::copy_file(LUMRA_TEST_UNIT, dir / "u.so");
    const auto before = Contents(dir);
    const std::string rate = "lumra_host: the sample rate must be a whole number from 8000 to 384000\n";
    const std::string tail = "lumra_host: the tail must be from 0 to 600 seconds\n";
    const std::string set = "lumra_host: --set takes ID=VALUE, a whole-number parameter id and a decimal number, not ";
    const std::string selector = "lumra_host: --set: parameter 93 (Current instrument) takes a whole number from 0 to 3, not ";
    const std::string noEntry = std::string("lumra_host: the unit '") + LUMRA_TEST_UNIT + "' has no entry point ";
    const std::string listOnly = "lumra_host: --list-programs takes only --unit, --entry and --quiet, not ";
    // The C library, which the unit library depends on, and its file.
    Dl_info c{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&abort), &c), 0);
    const std::string libc = c.dli_fname;
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } rows[] = {
        {{"-n", "-r", "+8000"}, 2, rate},
        {{"-n", "-r", " 8000"}, 2, rate},
        {{"-n", "-r", "8000 "}, 2, rate},
        {{"-n", "-r", "0x1F40"}, 2, rate},
        {{"-n", "-b", "+512"}, 2, "lumra_host: the block size must be a whole number from 1 to 16384\n"},
        {{"-n", "-t", "0x10"}, 2, tail},
        {{"-n", "-t", "+2"}, 2, tail},
        {{"-n", "-t", " 2"}, 2, tail},
        {{"-n", "-t", "1e1"}, 2, tail},
        {{"-n", "--set", " 5=0.5"}, 2, set + "' 5=0.5'\n"},
        {{"-n", "--set", "5=+0.5"}, 2, set + "'5=+0.5'\n"},
        {{"-n", "--set", "5=0x1"}, 2, set + "'5=0x1'\n"},
        {{"-n", "--set", "5=7"}, 2, "lumra_host: --set: parameter 5 (Shaper A gain) takes a value from 0 to 1, not '7'\n"},
        {{"-n", "--set", "5=-0.5"}, 2,
         "lumra_host: --set: parameter 5 (Shaper A gain) takes a value from 0 to 1, not '-0.5'\n"},
        {{"-n", "--set", "93=4"}, 2, selector + "'4'\n"},
        {{"-n", "--set", "93=-1"}, 2, selector + "'-1'\n"},
        {{"-n", "--set", "93=1.5"}, 2, selector + "'1.5'\n"},
        // Read from the decimal text, not after rounding to a float.
        {{"-n", "--set", "93=1.99999999"}, 2, selector + "'1.99999999'\n"},
        {{"-n", "--set", "93=2.00000001"}, 2, selector + "'2.00000001'\n"},
        {{"-n", "--set", "93=3.000000001"}, 2, selector + "'3.000000001'\n"},
        {{"-n", "--set", "23=1.00000001"}, 2,
         "lumra_host: --set: parameter 23 (Filter frequency) takes a value from 0 to 1, not '1.00000001'\n"},
        {{"-n", "--set", "23=-0.00000001"}, 2,
         "lumra_host: --set: parameter 23 (Filter frequency) takes a value from 0 to 1, not '-0.00000001'\n"},
        // An id is plain digits; every other number is not an id, however long.
        {{"-n", "--set", "-0=1"}, 2, set + "'-0=1'\n"},
        {{"-n", "--set", "+5=1"}, 2, set + "'+5=1'\n"},
        {{"-n", "--set", "94=0"}, 2, "lumra_host: --set: 94 is not a parameter id; the ids run from 0 to 93\n"},
        {{"-n", "--set", "4294967295=0"}, 2,
         "lumra_host: --set: 4294967295 is not a parameter id; the ids run from 0 to 93\n"},
        {{"-n", "--set", "4294967296=0"}, 2,
         "lumra_host: --set: 4294967296 is not a parameter id; the ids run from 0 to 93\n"},
        {{"-n", "--set", "99999999999999999999999=0"}, 2,
         "lumra_host: --set: 99999999999999999999999 is not a parameter id; the ids run from 0 to 93\n"},
        {{"-x"}, 2, "lumra_host: unknown option '-x'; see --help\n"},
        {{"-q\x01"}, 2, "lumra_host: unknown option '-\\x01'; see --help\n"},
        {{"--nope\x1b[2J=1"}, 2, "lumra_host: unknown option '--nope\\x1b[2J'; see --help\n"},
        {{"--=x"}, 2, "lumra_host: unknown option '--=x'; see --help\n"},
        {{"-n", "--="}, 2, "lumra_host: unknown option '--='; see --help\n"},
        {{"-o"}, 2, "lumra_host: option '-o' needs a value; see --help\n"},
        {{"--set"}, 2, "lumra_host: option '--set' needs a value; see --help\n"},
        {{"--quiet=1"}, 2, "lumra_host: option '--quiet' takes no value; see --help\n"},
        {{"--edit"}, 2, "lumra_host: option '--edit' is ambiguous; see --help\n"},
        // The option at fault, inside a cluster or after a long option too.
        {{"--editor", "-Zq"}, 2, "lumra_host: unknown option '-Z'; see --help\n"},
        {{"--quiet", "-nZ"}, 2, "lumra_host: unknown option '-Z'; see --help\n"},
        {{"--editor", "-qo"}, 2, "lumra_host: option '-o' needs a value; see --help\n"},
        {{"--qui=1"}, 2, "lumra_host: option '--qui' takes no value; see --help\n"},
        {{"-q", "--out"}, 2, "lumra_host: option '--out' needs a value; see --help\n"},
        {{"-u", "./u.so", "-n", "-S", "./u.so"}, 1,
         "lumra_host: --unit './u.so' and --save-state './u.so' are the same file\n"},
        {{"-u", "./u.so", "--editor-png", "u.so"}, 1,
         "lumra_host: --unit './u.so' and --editor-png 'u.so' are the same file\n"},
        // The unit is the file named: a name without a slash is one here,
        // never one on the system's library path.
        {{"-u", "u.so", "-n"}, 0, ""},
        {{"-u", "u.so", "-n", "-S", "./u.so"}, 1, "lumra_host: --unit 'u.so' and --save-state './u.so' are the same file\n"},
        {{"-u", "gone.so", "-n"}, 1, "lumra_host: cannot load the unit 'gone.so': it does not exist\n"},
        {{"-u", "libc.so.6", "-n"}, 1, "lumra_host: cannot load the unit 'libc.so.6': it does not exist\n"},
        // The entry point is a function the unit library defines itself:
        // one its dependencies define (the C library's), or a variable, is
        // none. Nothing is called, and nothing is left behind.
        {{"-n", "--entry", "abort"}, 1, noEntry + "'abort'\n"},
        {{"-n", "--entry", "environ"}, 1, noEntry + "'environ'\n"},
        {{"-n", "--entry", "malloc"}, 1, noEntry + "'malloc'\n"},
        {{"--entry", "exit", "-t", "0"}, 1, noEntry + "'exit'\n"},
        {{"-u", libc, "-n", "--entry", "environ"}, 1,
         "lumra_host: the unit '" + libc + "' has no entry point 'environ'\n"},
        {{"-u", "u.so", "-n", "--entry", "BankedTestUnitEntry"}, 0, ""},
        // A listing takes the unit, its entry and quiet alone: any other
        // option or a file is named, the first one given.
        {{"-l", "-s", "missing.plist"}, 2, listOnly + "--load-state\n"},
        {{"-l", "--ui-script", "missing.txt"}, 2, listOnly + "--ui-script\n"},
        {{"-l", "missing.mid"}, 2, listOnly + "'missing.mid'\n"},
        {{"-l", "-p", "nosuch"}, 2, listOnly + "--program\n"},
        {{"-l", "-s", "x.plist", "-S", "x.plist"}, 2, listOnly + "--load-state\n"},
        {{"-l", "-o", "folder"}, 2, listOnly + "--output\n"},
        {{"--set", "5=1", "-qn", "--list-programs"}, 2, listOnly + "--set\n"},
        {{"-qlr", "8000"}, 2, listOnly + "--rate\n"},
        {{"--editor-png", "e.png", "-l", "--editor"}, 2, listOnly + "--editor-png\n"},
        {{"-l", "-q", "x\x1b"}, 2, listOnly + "'x\\x1b'\n"},
        {{"-u", "u.so", "-l", "-q", "--entry", "EffectBaseAUEntry"}, 0, ""},
        {{"-u", "gone/u.so", "-n"}, 1, "lumra_host: cannot load the unit 'gone/u.so': it does not exist\n"},
        // Help takes no words, before it or after.
        {{"--help", "extra"}, 2, "lumra_host: --help takes no arguments, not 'extra'\n"},
        {{"song.mid", "-h"}, 2, "lumra_host: --help takes no arguments, not 'song.mid'\n"},
        {{"-h", "-q", "x\x1b"}, 2, "lumra_host: --help takes no arguments, not 'x\\x1b'\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.back());
        const Result r = Run(row.args, row.args[0] != "-u");
        EXPECT_EQ(r.exitCode, row.exitCode);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(Contents(dir), before);
    }
    // Values inside the ranges are taken, however the text spells them.
    EXPECT_EQ(Run({"-n", "--set", "93=3", "--set", "5=1", "--set", "5=0", "--set", "5=.5", "-t", "2.5"}).exitCode, 0);
    EXPECT_EQ(Run({"-n", "--set", "093=3.000", "--set", "5=1.0000", "--set", "5=-0", "--set", "0=0.99999999999"})
                  .exitCode,
              0);

    // A listing that cannot be written fails with the reason; a reader that
    // has gone ends the program quietly, by the signal.
    auto listTo = [&](const std::vector<std::string>& args, bool closedPipe) {
        std::vector<std::string> argv = {LUMRA_HOST_EXE, "--unit", LUMRA_TEST_UNIT};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        int ends[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (closedPipe) {
            EXPECT_EQ(pipe(ends), 0);
            close(ends[0]);
            posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        }
        const fs::path errFile = dir.parent_path() / (dir.filename().string() + ".err");
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        if (closedPipe)
            close(ends[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        Result r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.err = ReadText(errFile);
        fs::remove(errFile);
        return r;
    };
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-l"}, {"-h"}, {"--help"}, {"-q", "--list-programs"}}) {
        SCOPED_TRACE(args.back());
        Result r = listTo(args, false);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "lumra_host: cannot write the standard output: No space left on device\n");
        r = listTo(args, true);
        EXPECT_EQ(r.exitCode, 128 + SIGPIPE);
        EXPECT_EQ(r.err, "");
    }
}

// Every fault with a file names the file (and its folder when that is the
// cause) in quotes, with the reason, and shows control characters escaped.
TEST_F(HostProgram, FileFaultsNameTheFileOrItsFolderAndTheReason)
{
    WriteBytes(dir / "song.mid", TimingSong());
    WriteBytes(dir / "plain.txt", {'x'});
    fs::create_directory(dir / "ro");
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    ExpectRefusedLeavingTheFolder({
        {{"song.mid", "-o", "ro/out.wav"}, "lumra_host: cannot write 'ro/out.wav': its folder 'ro' is read-only\n"},
        {{"-n", "-S", "ro/s.plist"}, "lumra_host: cannot write 'ro/s.plist': its folder 'ro' is read-only\n"},
        {{"song.mid", "-o", "missing/out.wav"},
         "lumra_host: cannot write 'missing/out.wav': its folder 'missing': No such file or directory\n"},
        {{"song.mid", "-o", "plain.txt/out.wav"},
         "lumra_host: cannot write 'plain.txt/out.wav': its folder 'plain.txt': Not a directory\n"},
        {{"song.mid", "-o", "a\nb/\x1b[2Jout.wav"},
         "lumra_host: cannot write 'a\\nb/\\x1b[2Jout.wav': its folder 'a\\nb': No such file or directory\n"},
        {{"no\tsuch\\.mid", "-o", "out.wav"},
         "lumra_host: cannot open 'no\\tsuch\\\\.mid': No such file or directory\n"},
        {{"-s", "bad\xff\xc2\x9b.plist", "-n"},
         "lumra_host: cannot open 'bad\\xff\\xc2\\x9b.plist': No such file or directory\n"},
        {{"-s", "caf\xc3\xa9.plist", "-n"}, "lumra_host: cannot open 'caf\xc3\xa9.plist': No such file or directory\n"},
    });
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0755), 0);

    // A write that fails while the audio is written gives the system's
    // reason in the same form: here the file-size limit, with SIGXFSZ
    // ignored so that the write fails instead of stopping the process.
    WriteBytes(dir / "out.wav", {'o', 'l', 'd'});
    const auto before = Contents(dir);
    Result r;
    {
        const FileSizeLimit limit(16 << 10, true);
        r = Run({"song.mid", "-o", "out.wav"});
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "lumra_host: cannot write 'out.wav': File too large\n");
    EXPECT_EQ(Contents(dir), before);
}

#ifdef LUMRA_REAL_UNIT

// The synthesizer starts a note at the top of a render call; the host cuts
// its calls so that this is the note's own sample.
TEST_F(HostProgram, ANoteStartsAtItsOwnSampleWhateverTheBlockSize)
{
    WriteBytes(dir / "at0.mid", smf::File(1, 441, {Track().Tempo(0, 10000).End(),
                                                    Track().Event(0, {0x90, 45, 100}).Event(20000, {0x80, 45, 0}).End(643)}));
    WriteBytes(dir / "at643.mid", smf::File(1, 441, {Track().Tempo(0, 10000).End(),
                                                      Track().Event(643, {0x90, 45, 100}).Event(20000, {0x80, 45, 0}).End()}));
    for (const char* block : {"1", "64", "512", "4096"}) {
        SCOPED_TRACE(std::string("block ") + block);
        const Audio early = RenderWithSynthesizer("at0.mid", "0", block);
        const Audio late = RenderWithSynthesizer("at643.mid", "0", block);
        ASSERT_EQ(late.Frames(), early.Frames());
        size_t first = 0;
        while (first < late.Frames() && late.At(first, 0) == 0.0f && late.At(first, 1) == 0.0f)
            ++first;
        EXPECT_EQ(first, 643u);
        // The same note, 643 samples later.
        size_t wrong = 0;
        for (size_t i = 0; i + 643 < late.Frames(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                wrong += late.At(i + 643, ch) != early.At(i, ch);
        EXPECT_EQ(wrong, 0u);
    }
}

// Overlapping notes at odd samples through a program without chorus or
// reverb: the audio does not depend on how the host cuts its blocks.
TEST_F(HostProgram, TheBlockSizeDoesNotChangeTheAudio)
{
    Track notes;
    notes.Event(0, {0x90, 36, 127}).Event(643, {0x90, 43, 90}).Event(1000, {0x80, 36, 0}).Event(1, {0x90, 48, 110})
        .Event(4097, {0x80, 43, 0}).Event(511, {0x90, 40, 64}).Event(7777, {0x80, 48, 0}).Event(3, {0x80, 40, 0})
        .End(100);
    WriteBytes(dir / "odd.mid", smf::File(1, 441, {Track().Tempo(0, 10000).End(), notes}));
    const Audio reference = RenderWithSynthesizer("odd.mid", "Deep Groove", "1");
    ASSERT_GT(reference.Frames(), 14000u);
    for (const char* block : {"64", "512", "4096"}) {
        const Audio a = RenderWithSynthesizer("odd.mid", "Deep Groove", block);
        EXPECT_EQ(a.samples, reference.samples) << "block " << block;
    }
}

// What scripts/run.sh renders: the demo phrase through "Fat 'n' Fretless".
TEST_F(HostProgram, TheDemoNeverReachesFullScale)
{
    const Result r = Run({"--unit", LUMRA_REAL_UNIT, "-p", "Fat 'n' Fretless", "-o", "demo.wav"}, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Audio a = ReadAudio("demo.wav");
    float peak = 0;
    for (float s : a.samples)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.3f);
    EXPECT_LT(peak, 0.9f);
}

#endif

}  // namespace
}  // namespace hostrun
