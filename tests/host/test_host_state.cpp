// The host program's saved states, parameter settings and program listing,
// end to end with the test unit (and with the synthesizer where this tree
// builds it).
#include <random>

#include "HostRun.h"
#include "SmfBytes.h"

namespace hostrun {
namespace {

using smf::Track;
using HostState = HostRunTest;

// Passed with --entry, it picks a test unit that keeps a program bank in its state; a state saved
// without this option holds no bank, and this unit refuses it.
constexpr const char* kBanked = "BankedTestUnitEntry";

float GateLevel(int velocity)
{
    return float(velocity) / 127.0f * 0.5f;
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before a host run opens it. Binary mode keeps the bytes as given, which the noise needs.
void WriteText(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// One quarter note of key 69 at velocity 127: 4000 frames at 8 kHz.
void WriteNote(const fs::path& p)
{
    // With no tempo event the standard MIDI file default of 120 quarter notes a minute holds: 96
    // ticks at 96 per quarter last half a second, or 4000 frames at 8000 Hz.
    WriteBytes(p, smf::File(0, 96, {Track().Event(0, {0x90, 69, 127}).Event(96, {0x80, 69, 0}).End()}));
}

// The Gate program's level in every frame of the rendered note, or -1 when
// the frames disagree.
float SteadyLevel(const Audio& a)
{
    // Checked first so that At(0, 0) is never asked of an empty file. The levels the tests expect
    // are all positive, so -1 fails every comparison.
    if (a.Frames() != 4000)
        return -1;
    const float level = a.At(0, 0);
    // Both channels must hold the very value of the first left sample. A NaN differs from itself,
    // so it gives -1 too.
    for (size_t i = 0; i < a.Frames(); ++i)
        if (a.At(i, 0) != level || a.At(i, 1) != level)
            return -1;
    return level;
}

// The text with the <data> element that follows `key` (or the first one,
// for an empty key) holding `base64` instead.
std::string WithData(std::string text, const std::string& key, const std::string& base64)
{
    const size_t after = key.empty() ? 0 : text.find("<key>" + key + "</key>");
    // A missing key restarts this search at 0, but `after` stays npos, so the checks below still
    // fail the test and leave the text unchanged.
    const size_t open = text.find("<data>", after == std::string::npos ? 0 : after);
    const size_t close = text.find("</data>", open);
    EXPECT_TRUE(after != std::string::npos && open != std::string::npos && close != std::string::npos) << key;
    // The 6 is the length of "<data>": only what lies between the tags is exchanged, and the
    // document stays well formed. The failure above doesn't end the function, so the condition is
    // needed again before the positions are used.
    if (after != std::string::npos && open != std::string::npos && close != std::string::npos)
        text.replace(open + 6, close - open - 6, base64);
    return text;
}

// Changes the first occurrence only. When `from` is absent the test is marked failed and the text
// comes back as it was, so a case can't quietly run on an unaltered state.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(HostState, SetParametersReachTheUnitBeforePlaying)
{
    WriteNote(dir / "note.mid");
    struct Case {
        std::vector<std::string> sets;
        float factor;
    };
    // The expected levels are 0.5, 0.25, 0.125 and 0.0005. In the third row 0=0.25 replaces
    // 0=0.75, and the setting of id 7 between them leaves the level alone. In the last row only
    // the first equals sign ends the option's name.
    const Case cases[] = {
        {{}, 1.0f},
        {{"--set", "0=0.5"}, 0.5f},
        {{"--set", "0=0.75", "--set", "7=1", "--set", "0=0.25"}, 0.25f},  // in order: the last wins
        {{"--set=0=0.001"}, 0.001f},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"note.mid", "-o", "n.wav", "-p", "Gate", "-r", "8000", "-t", "0"};
        args.insert(args.end(), c.sets.begin(), c.sets.end());
        const Result r = Run(args);
        // n.wav is still there from the case before, so a failed run has to stop the test before
        // the old audio is read.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(SteadyLevel(ReadAudio("n.wav")), GateLevel(127) * c.factor) << c.factor;
    }
}

TEST_F(HostState, ASavedStateStartsTheNextRun)
{
    WriteNote(dir / "note.mid");
    const std::vector<std::string> play = {"note.mid", "-o", "n.wav", "-p", "Gate", "-r", "8000", "-t", "0"};

    Result r = Run({"-p", "Gate", "--set", "0=0.25", "--no-render", "--save-state", "s.plist"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The exact set of names shows that --no-render left no audio and that no temporary file
    // stayed behind.
    EXPECT_EQ(Files(), (std::set<std::string>{"note.mid", "s.plist"}));
    const std::string saved = ReadText(dir / "s.plist");
    EXPECT_EQ(saved.rfind("<?xml", 0), 0u);
    EXPECT_NE(saved.find("<key>data</key>"), std::string::npos);
    EXPECT_NE(saved.find("<string>Gate</string>"), std::string::npos);

    // `play` has no --set, so a level of 0.5 * 0.25 = 0.125 can only come from the loaded state.
    std::vector<std::string> args = play;
    args.insert(args.end(), {"--load-state", "s.plist"});
    r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(SteadyLevel(ReadAudio("n.wav")), GateLevel(127) * 0.25f);

    // A --set after the loaded state overrides it.
    args.insert(args.end(), {"--set", "0=0.5"});
    r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(SteadyLevel(ReadAudio("n.wav")), GateLevel(127) * 0.5f);

    // Loading and saving again gives the same file.
    r = Run({"-s", "s.plist", "-n", "-S", "again.plist"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(dir / "again.plist"), saved);

    // Saved after playing: the state of the end of the run.
    args = play;
    // The factor is one not used earlier in this test: the final level is 0.0625, so audio left by
    // an earlier run can't pass for it.
    args.insert(args.end(), {"--set", "0=0.125", "-S", "after.plist"});
    r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    args = play;
    args.insert(args.end(), {"-s", "after.plist"});
    r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(SteadyLevel(ReadAudio("n.wav")), GateLevel(127) * 0.125f);
}

TEST_F(HostState, TheProgramBankTravelsInTheStateFile)
{
    Result r = Run({"--entry", kBanked, "-n", "-S", "bank.plist"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bank = ReadText(dir / "bank.plist");
    EXPECT_NE(bank.find("<key>LumrwsSorak-DATA-KEY</key>"), std::string::npos);
    // Base64 writes 4 characters for every 3 bytes. The bound works out at 3978586 and the padded
    // text of a whole bank is 3978588 characters, so even without line breaks a whole bank passes.
    EXPECT_GT(bank.size(), 2983940u * 4 / 3);  // base64
    r = Run({"--entry", kBanked, "-s", "bank.plist", "-n", "-S", "again.plist"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(dir / "again.plist"), bank);

    // This unit wants its bank back, whole.
    r = Run({"-n", "-S", "plain.plist"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // "AAAA" decodes to three bytes, the size named in the message expected below.
    WriteText(dir / "short.plist", WithData(bank, "LumrwsSorak-DATA-KEY", "AAAA"));
    // Both tags are changed so that the XML stays well formed and only the type of the value is
    // wrong. The closing tag is found by the `data` key that follows the bank.
    WriteText(dir / "text.plist", Replaced(Replaced(bank, "<key>LumrwsSorak-DATA-KEY</key>\n\t<data>",
                                                     "<key>LumrwsSorak-DATA-KEY</key>\n\t<string>"),
                                            "</data>\n\t<key>data</key>", "</string>\n\t<key>data</key>"));
    const std::pair<const char*, const char*> refused[] = {
        {"plain.plist", "it holds no program bank (key 'LumrwsSorak-DATA-KEY')"},
        {"short.plist",
         "its program bank (key 'LumrwsSorak-DATA-KEY') is 3 bytes; a bank is 2983940 bytes, or 1464836 in the "
         "older layout"},
        {"text.plist", "its program bank (key 'LumrwsSorak-DATA-KEY') is not data"},
    };
    for (const auto& [file, why] : refused) {
        r = Run({"--entry", kBanked, "-s", file, "-n"});
        EXPECT_EQ(r.exitCode, 1) << file;
        // The whole of the error output is compared, so any additional line fails the test as
        // well.
        EXPECT_EQ(r.err, std::string("lumra_host: the unit refused the state in '") + file + "': " + why + "\n");
    }
}

TEST_F(HostState, ProgramsAreListedByTheCategoriesOfTheBank)
{
    const Result r = Run({"--entry", kBanked, "--list-programs"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The number is the program's own, not its place in the category: Keys holds 0 and 2 because
    // program 1 belongs to Perc.
    EXPECT_EQ(r.out, "Keys\n   0  Sine\n   2  Soft Sine\n\nPerc\n   1  Gate\n\nMisc\n   3  Fails After One Second\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(HostState, ABadStateFileEndsTheRunWithNothingWritten)
{
    WriteNote(dir / "note.mid");
    ASSERT_EQ(Run({"-n", "-S", "good.plist"}).exitCode, 0);
    const std::string good = ReadText(dir / "good.plist");
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(3000, '\0');
    for (char& c : noise)
        c = char(random());
    std::string deep = "<dict><key>a</key>";
    for (int i = 0; i < 100; ++i)
        deep += "<array>";
    for (int i = 0; i < 100; ++i)
        deep += "</array>";
    // The first <dict> is replaced by itself plus an entry of 100 nested arrays. They are all
    // closed again, so the depth is the only thing wrong.
    deep = Replaced(good, "<dict>", deep);

    struct Case {
        const char* file;
        std::string bytes;
        const char* message;
    };
    // Each message need only appear somewhere in the error output. The rows that alter
    // `<integer>0</integer>` reach the version, as their messages show. "AAAAAAA=" decodes to 5
    // bytes, too few for the first parameter record.
    const Case cases[] = {
        {"noise.plist", noise, "'noise.plist' is not a valid state file"},
        {"empty.plist", "", "is not an XML property list"},
        {"cut.plist", good.substr(0, good.size() / 2), "is not an XML property list"},
        {"binary.plist", "bplist00" + noise, "binary property list"},
        {"array.plist", Replaced(Replaced(good, "<dict>", "<array>"), "</dict>", "</array>"), "not a dictionary"},
        {"bool.plist", Replaced(good, "<integer>0</integer>", "<true/>"), "a boolean"},
        {"deep.plist", deep, "more than 32 deep"},
        {"typed.plist", Replaced(good, "<integer>0</integer>", "<string>0</string>"),
         "the unit refused the state in 'typed.plist': its 'version' is not a whole number"},
        {"later.plist", Replaced(good, "<integer>0</integer>", "<integer>1</integer>"),
         "the unit refused the state in 'later.plist': it is a state of version 1; the unit reads version 0"},
        // Shown as written, sign included.
        {"negative.plist", Replaced(good, "<integer>0</integer>", "<integer>-1</integer>"),
         "the unit refused the state in 'negative.plist': it is a state of version -1; the unit reads version 0"},
        {"values.plist", WithData(good, "data", "AAAAAAA="),
         "the unit refused the state in 'values.plist': its parameter record 'data' breaks off at byte 0"},
        {"other.plist", Replaced(good, "<integer>1953724782</integer>", "<integer>1953724783</integer>"),
         "the unit refused the state in 'other.plist': it is the state of a different unit"},
        {"missing.plist", "", "cannot open 'nowhere.plist': No such file or directory"},
    };
    for (const Case& c : cases) {
        // The last row is a marker: its path becomes a name that is never written, so the host
        // meets a file that isn't there.
        const std::string path = std::string(c.file) == "missing.plist" ? "nowhere.plist" : c.file;
        if (path == c.file)
            WriteText(dir / c.file, c.bytes);
        // Taken after the state file is written, so that file counts as present. Neither out.wav,
        // saved.plist nor a temporary file may be added by the run.
        const auto before = Files();
        const Result r = Run({"note.mid", "-o", "out.wav", "-s", path, "-S", "saved.plist"});
        EXPECT_EQ(r.exitCode, 1) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
        EXPECT_EQ(Files(), before) << c.file;
    }
}

TEST_F(HostState, SettingsAreCheckedBeforeAnythingIsDone)
{
    WriteNote(dir / "note.mid");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    std::vector<Case> cases;
    // These fail on their form. 1e39 is a well-formed number but beyond the largest float, about
    // 3.4e38, and -1 is refused here rather than as an id out of range.
    for (const char* bad : {"5", "=1", "5=", "x=1", "5=abc", "5=nan", "5=inf", "5=1e39", "-1=0.5", "5=1,5", "5 =1"})
        cases.push_back({{"note.mid", "-o", "out.wav", "--set", bad}, 2, "--set takes ID=VALUE"});
    // 94 is the first id past the end. 4294967296 is 2 to the 32nd, which would become the valid
    // id 0 if it were cut to 32 bits.
    for (const char* bad : {"94=1", "138=5", "300=1", "4294967296=1"})
        cases.push_back({{"note.mid", "-o", "out.wav", "--set", bad}, 2, "is not a parameter id; the ids run from 0 to 93"});
    cases.push_back({{"-n", "note.mid"}, 2, "--no-render writes no audio"});
    cases.push_back({{"-n", "-o", "out.wav"}, 2, "--no-render writes no audio"});
    // The arguments are sound here and the folder is what's missing, so the exit code is 1 instead
    // of the 2 given for a wrong command line.
    cases.push_back({{"-n", "-S", "missing-folder/s.plist"}, 1, "cannot write 'missing-folder/s.plist'"});
    const auto before = Files();
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Files(), before) << c.args.back();
    }
}

#ifdef LUMRA_REAL_UNIT

TEST_F(HostState, TheSynthesizerListsItsBankAndKeepsItsState)
{
    Result r = Run({"--unit", LUMRA_REAL_UNIT, "--list-programs"}, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Bass\n   0  ", 0), 0u) << r.out.substr(0, 200);
    size_t programs = 0;
    std::istringstream lines(r.out);
    // Program lines begin with a space, while category names and the blank lines between groups
    // don't, so this counts programs alone.
    for (std::string line; std::getline(lines, line);)
        programs += !line.empty() && line[0] == ' ';
    EXPECT_EQ(programs, 256u);

    // The program and the setting move the state away from its defaults. The comparison with
    // fresh.plist below proves it, since otherwise a load that did nothing could still save an
    // equal file.
    r = Run({"--unit", LUMRA_REAL_UNIT, "-p", "1", "--set", "71=0.5", "-n", "-S", "s.plist"}, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string saved = ReadText(dir / "s.plist");
    EXPECT_NE(saved.find("<key>LumrwsSorak-DATA-KEY</key>"), std::string::npos);
    r = Run({"--unit", LUMRA_REAL_UNIT, "-s", "s.plist", "-n", "-S", "again.plist"}, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(dir / "again.plist"), saved);
    r = Run({"--unit", LUMRA_REAL_UNIT, "-n", "-S", "fresh.plist"}, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(ReadText(dir / "fresh.plist"), saved);

    WriteText(dir / "short.plist", WithData(saved, "LumrwsSorak-DATA-KEY", "AAAA"));
    r = Run({"--unit", LUMRA_REAL_UNIT, "-s", "short.plist", "-n"}, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the unit refused the state in 'short.plist': its program bank (key "
                         "'LumrwsSorak-DATA-KEY') is 3 bytes"),
              std::string::npos)
        << r.err;
}

// A state saved after an instrument switch or a negative zero loads back the
// same: saved again, it is the same file (the unit's tests take every id).
TEST_F(HostState, TheSynthesizersStateLoadsBackTheSame)
{
    // Negative zero equals zero in a comparison but has a different sign bit, so only a comparison
    // of the saved bytes shows whether the sign survived.
    for (const char* set : {"93=3", "89=-0"}) {
        SCOPED_TRACE(set);
        Result r = Run({"--unit", LUMRA_REAL_UNIT, "-q", "-p", "5", "--set", set, "-n", "-S", "c.plist"}, false);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"--unit", LUMRA_REAL_UNIT, "-q", "-s", "c.plist", "-n", "-S", "d.plist"}, false);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not two files
        // that each carry a whole program bank.
        EXPECT_TRUE(ReadText(dir / "d.plist") == ReadText(dir / "c.plist")) << "the state saved again differs";
    }
}

#endif

}  // namespace
}  // namespace hostrun
