/*
 * Checks how a program is saved to and loaded from an .fxp file: a 60-byte header followed by the
 * raw bytes of the program. A chosen name is first turned into a path ending in ".fxp", by the
 * same rule for saving and loading. A load then checks the file's size and header, upgrades the
 * previous layout if the size says so, repairs the values and puts the result in the engine's
 * selected program. Most tests save a bank program, change some bytes of the file and load it
 * again, then compare whole programs as bytes. A refused load must leave the selected program as
 * it was.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/ProgramFiles.h"
#include "engine/LumraSorak.h"
#include "model/Program120.h"
#include "model/Repair.h"

namespace fs = std::filesystem;
namespace pf = programfile;

namespace {

// A file that cannot be opened gives an empty vector, so a missing file shows up as a failed size
// or content comparison in the caller.
std::vector<uint8_t> ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening for output truncates, so a shorter rewrite leaves no tail of the old file. The stream
// closes on return, so a load that follows sees all the bytes.
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The program exactly as it lies in memory, which is also what follows the header in a file.
// Comparing these bytes covers fields that a test does not name.
std::vector<uint8_t> Bytes(const Program& p)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&p);
    return {b, b + sizeof(Program)};
}

// Writes the highest byte first, whatever the machine's own order: 11708 is 0x00002DBC and becomes
// 00 00 2D BC. The caller makes sure that four bytes exist from `at` on.
void PutBigEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// The header a save writes, with the byte size field for a file of `fileSize`.
std::vector<uint8_t> Header(const Program& program, uint32_t fileSize)
{
    const pf::FxpHeader built = pf::BuildHeader(program);
    const auto* b = reinterpret_cast<const uint8_t*>(&built);
    std::vector<uint8_t> header(b, b + sizeof(built));
    // The size field at offset 4 leaves out the first 8 bytes, the magic and the field itself, so
    // a file of 11504 bytes records 11496. `fileSize` must be at least 8, or the unsigned
    // subtraction wraps.
    PutBigEndian(header, 4, fileSize - 8);
    return header;
}

// Gives each test an engine and an empty folder of its own, so neither files nor changed programs
// pass from one test to the next.
struct ProgramFiles : ::testing::Test {
    fs::path dir;
    std::unique_ptr<LumraSorak> engine = std::make_unique<LumraSorak>();

    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time in separate
        // folders.
        dir = fs::temp_directory_path() /
              ("lumra-program-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short never reached TearDown, and process ids are reused, so
        // leftovers are cleared first. Tests that count the folder's entries depend on this.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Loads go into the selected program, so from here on they overwrite bank slot 40 until a
        // test selects another.
        engine->SelectProgram(40, 44100.0f);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string In(const char* name) const { return (dir / name).string(); }
    // Returns a reference into the engine's bank, so a load into the selected slot changes what it
    // shows. Tests compare against other slots or take a copy first.
    Program& Bank(int n) { return engine->programData.programs[n]; }
};

TEST(ProgramFileName, ThreeLetterExtensionsAreReplacedOthersKept)
{
    // An extension is replaced only if the last four characters are a dot and three others and
    // something precedes them in the name. "a.json" ends in "json", without the dot in front, so
    // it is kept whole; ".fxp" has nothing before the dot and becomes ".fxp.fxp".
    const struct {
        const char* chosen;
        const char* path;
    } cases[] = {
        {"a.txt", "a.fxp"}, {"a", "a.fxp"}, {"a.fxp", "a.fxp"}, {"a.json", "a.json.fxp"},
        {"/x/bass.txt", "/x/bass.fxp"}, {".fxp", ".fxp.fxp"}, {"ab.c", "ab.c.fxp"}, {"", ".fxp"},
        // Only the file's own name has an extension: a dot in a folder name
        // is none.
        {"v1.0/a", "v1.0/a.fxp"}, {"../../a", "../../a.fxp"}, {"sub/../a", "sub/../a.fxp"},
        {"d/.abc", "d/.abc.fxp"}, {"v1.0/b.txt", "v1.0/b.fxp"}, {"x.y/", "x.y/.fxp"},
        // Three characters holding a dot are no extension: each of these
        // names reaches a file of its own.
        {"a.b.c", "a.b.c.fxp"}, {"a..bc", "a..bc.fxp"}, {"x.ab.", "x.ab..fxp"}, {"a....", "a.....fxp"},
        {"v1.0/a.b.c", "v1.0/a.b.c.fxp"}, {"x..txt", "x..fxp"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(pf::FilePath(c.chosen, out)) << c.chosen;
        EXPECT_EQ(out, c.path) << c.chosen;
    }
    // The path with its extension must fit the dialog's 1,024-byte buffer.
    std::string out = "kept";
    // 1019 characters and ".fxp" make 1023, which with the terminating null just fills the 1,024
    // bytes. One character more is refused, and the output string must then stay untouched.
    EXPECT_TRUE(pf::FilePath(std::string(1019, 'a').c_str(), out));
    EXPECT_EQ(out.size(), 1023u);
    out = "kept";
    EXPECT_FALSE(pf::FilePath(std::string(1020, 'a').c_str(), out));
    EXPECT_EQ(out, "kept");
}

// The rule as a user reads it, written plainly: the file's own name loses a
// dot and three characters that hold no dot, if more precedes them, then
// gets ".fxp"; false when that does not fit the dialog's buffer.
bool ReferenceFilePath(const std::string& chosen, std::string& out)
{
    const size_t slash = chosen.rfind('/');
    // The folder keeps its slash, so folder and name joined give the choice back unchanged. A
    // choice that ends in a slash leaves an empty name.
    const std::string folder = slash == std::string::npos ? "" : chosen.substr(0, slash + 1);
    std::string name = chosen.substr(folder.size());
    // Five characters are the least that leave one in front of a four-character ending, which is
    // why ".fxp" alone is not cut.
    if (name.size() >= 5) {
        const std::string ending = name.substr(name.size() - 4);
        if (ending[0] == '.' && ending.substr(1).find('.') == std::string::npos)
            name = name.substr(0, name.size() - 4);
    }
    const std::string path = folder + name + ".fxp";
    // The length must stay below the limit, not equal it, to leave room for the terminating null.
    if (path.size() >= pf::kMaxPath)
        return false;
    out = path;
    return true;
}

TEST(ProgramFileName, EveryNameReachesTheFileTheReferenceRuleSays)
{
    // Names short and long from the characters the rule looks at.
    std::mt19937 random(20240611);
    // The dot stands twice, so a third of the characters drawn are dots, and endings with one or
    // several dots come up often. The fixed seed above gives the same names on each run.
    const char alphabet[] = {'a', 'b', '.', '.', '/', 'x'};
    for (int trial = 0; trial < 20000; ++trial) {
        // The last ten trials have 1012 to 1027 characters, on both sides of the length limit:
        // without an extension to replace, 1019 still fits and 1020 does not.
        const size_t length = trial < 19990 ? random() % 12 : 1012 + random() % 16;
        std::string chosen;
        for (size_t i = 0; i < length; ++i)
            chosen += alphabet[random() % sizeof alphabet];
        // Both strings start alike, so a refusal that still wrote to its output would show in the
        // comparison below.
        std::string out = "kept", expected = "kept";
        const bool fits = ReferenceFilePath(chosen, expected);
        ASSERT_EQ(pf::FilePath(chosen.c_str(), out), fits) << chosen;
        ASSERT_EQ(out, expected) << chosen;
    }
}

TEST_F(ProgramFiles, InitSavesTheGoldenHeaderAndTheRawProgram)
{
    Program init;
    init.SetName("Init");
    std::string written;
    ASSERT_EQ(pf::Save(In("init").c_str(), init, &written), pf::Status::ok);
    EXPECT_EQ(written, In("init.fxp"));
    const std::vector<uint8_t> file = ReadBytes(written);
    ASSERT_EQ(file.size(), 11716u);
    // Bytes 4 to 7 hold 0x2DBC, 11708, which is the file's 11716 bytes less 8. The name starts at
    // byte 28, and its field already holds a 1 at bytes 35, 39 and 43, which a short name leaves
    // in place. The last four bytes, the chunk size, are saved as zero.
    const uint8_t golden[60] = {
        'C', 'c', 'n', 'K', 0x00, 0x00, 0x2D, 0xBC, 'F', 'P', 'C', 'h', 0, 0, 0, 1, 'W', 'n', 'b', 'x',
        0,   0,   0,   1,   0,    0,    0,    1,    'I', 'n', 'i', 't', 0, 0, 0, 1, 0, 0, 0, 1,
        0,   0,   0,   1,   0,    0,    0,    0,    0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(std::memcmp(file.data(), golden, 60), 0);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 60, file.end()), Bytes(init));
}

TEST_F(ProgramFiles, NameFieldTakesAtMost27Characters)
{
    // The name and its null overwrite the field from byte 28 on. Ten characters fill 28 to 37 and
    // the null goes to 38, so byte 35 is lost while 39 and 43 still read 1. With fifteen the null
    // lands on 43 itself and none is left.
    const struct {
        const char* name;
        int ones;  // how many of bytes 35, 39, 43 still read 1
    } cases[] = {{"Sixsix", 3}, {"TenTenTenT", 2}, {"FourteenFourte", 1}, {"Fifteen15Fifte", 1}, {"Fifteen15Fiftee", 0}};
    for (const auto& c : cases) {
        Program p;
        p.SetName(c.name);
        const pf::FxpHeader header = pf::BuildHeader(p);
        const auto* h = reinterpret_cast<const uint8_t*>(&header);
        EXPECT_STREQ(reinterpret_cast<const char*>(h + 28), c.name);
        EXPECT_EQ((h[35] == 1) + (h[39] == 1) + (h[43] == 1), c.ones) << c.name;
    }
    Program p;
    p.SetName("0123456789012345678901234567890123456789");
    pf::FxpHeader header = pf::BuildHeader(p);
    // `h` points into `header`, so after each assignment to `header` in the loop below it shows
    // the new bytes.
    const auto* h = reinterpret_cast<const uint8_t*>(&header);
    // The field runs from byte 28 to 55, and its last byte is kept for the null, which leaves 27
    // for the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 28), 27), "012345678901234567890123456");
    EXPECT_EQ(h[55], 0);

    // A UTF-8 name is cut before the character the 28th byte would split.
    const auto times = [](const char* text, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += text;
        return s;
    };
    const char* const u = "\xC3\x9C";         // Ü, 2 bytes
    const char* const euro = "\xE2\x82\xAC";  // 3 bytes
    // Thirteen 2-byte characters take 26 bytes, and a fourteenth would need 28. "ab" and eight
    // 3-byte characters also take 26, and a ninth would need 29. Nine 3-byte characters fill the
    // 27 exactly.
    const struct {
        std::string name, header;
    } utf8[] = {
        {times(u, 20), times(u, 13)},
        {"ab" + times(euro, 10), "ab" + times(euro, 8)},
        {times(euro, 10), times(euro, 9)},
    };
    for (const auto& c : utf8) {
        p.SetName(c.name.c_str());
        header = pf::BuildHeader(p);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 28)), c.header) << c.name;
    }
}

TEST_F(ProgramFiles, SavedAsFxpAndLoadedBackByteForByte)
{
    // Equality is checked later without calling RepairProgram on this copy, so the test also shows
    // that the load's repair leaves this bank program alone.
    const Program saved = Bank(40);
    std::string written;
    ASSERT_EQ(pf::Save(In("bass.txt").c_str(), saved, &written), pf::Status::ok);
    EXPECT_EQ(written, In("bass.fxp"));
    EXPECT_FALSE(fs::exists(In("bass.txt")));
    // Nothing else is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    engine->SelectProgram(3, 44100.0f);
    // If programs 3 and 40 were equal from the start, the comparison after the load would prove
    // nothing.
    ASSERT_NE(Bytes(Bank(3)), Bytes(saved));
    // "bass.txt" is looked for as "bass.fxp", as it was saved.
    ASSERT_EQ(pf::Load(In("bass.txt").c_str(), *engine), pf::Status::ok);
    EXPECT_EQ(Bytes(Bank(3)), Bytes(saved));
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
    EXPECT_EQ(engine->killCount.load(), 0);
}

TEST_F(ProgramFiles, SaveReplacesAnExistingFile)
{
    // The old file is longer than a program file, so a save that wrote over it without cutting it
    // would leave the size at 50000.
    WriteBytes(In("x.fxp"), std::vector<uint8_t>(50000, 7));
    ASSERT_EQ(pf::Save(In("x.fxp").c_str(), Bank(40)), pf::Status::ok);
    EXPECT_EQ(fs::file_size(In("x.fxp")), 11716u);
}

TEST_F(ProgramFiles, PreviousLayoutIsUpgraded)
{
    auto old = std::make_unique<Program120>();
    // Clears the whole record, so that the fields not set below have known values in the file and
    // in the expected program alike.
    std::memset(static_cast<void*>(old.get()), 0, sizeof(Program120));
    // Thirteen different values, from 0.05 to 0.65, so that a value upgraded into the wrong place
    // is noticed. The first must arrive in parReverbWet and the last in parGlobalPortaSpeed, as
    // checked at the end.
    for (int i = 0; i < 13; ++i)
        old->programPar[i] = 0.05f * float(i + 1);
    old->parGlobalCategory = 2.0f / 9.0f;
    for (Instrument120& inst : old->insts) {
        inst.pWaveform.numPoints = 2;
        inst.pWaveform.points[0].x = 0.0f;
        inst.pWaveform.points[0].y = -1.0f;
        inst.pWaveform.points[1].x = 0.5f;
        inst.pWaveform.points[1].y = 1.0f;
        for (int i = 0; i < 57; ++i)
            inst.par[i] = 0.5f;
    }
    std::strcpy(old->name, "Old layout");
    // The previous layout is told by its length: 60 bytes of header and 11444 of program. The size
    // field must agree with it, or the load is refused.
    std::vector<uint8_t> file = Header(Bank(0), 11504);
    const auto* b = reinterpret_cast<const uint8_t*>(old.get());
    file.insert(file.end(), b, b + sizeof(Program120));
    ASSERT_EQ(file.size(), 11504u);
    WriteBytes(In("old.fxp"), file);

    // Taken before the load and from the current program, because Upgrade is applied on top of an
    // existing one. The repair follows the upgrade, as a load repairs what it read.
    Program expected = *engine->pCurrentProgram;
    expected.Upgrade(old.get());
    RepairProgram(expected);
    ASSERT_EQ(pf::Load(In("old.fxp").c_str(), *engine), pf::Status::ok);
    EXPECT_EQ(Bytes(*engine->pCurrentProgram), Bytes(expected));
    // The expected program came from the same Upgrade, so a wrong mapping there would go unseen
    // above. These fixed numbers check it on their own.
    EXPECT_FLOAT_EQ(engine->pCurrentProgram->parReverbWet, 0.05f);
    EXPECT_FLOAT_EQ(engine->pCurrentProgram->parGlobalPortaSpeed, 0.65f);
    EXPECT_EQ(engine->pCurrentProgram->insts[2].pWaveform.numPoints, 2);
}

TEST_F(ProgramFiles, LongerFileGivesTheFirstProgramsWorth)
{
    const Program wanted = Bank(70);
    ASSERT_EQ(pf::Save(In("long").c_str(), wanted), pf::Status::ok);
    std::vector<uint8_t> file = ReadBytes(In("long.fxp"));
    // The header still records 11708 while the file now holds 19992 bytes after its first 8, so
    // the first load is refused. Once the field is corrected, the added bytes are simply ignored.
    file.resize(20000, 0xEE);
    WriteBytes(In("long.fxp"), file);
    // The byte size must say what the file holds.
    EXPECT_EQ(pf::Load(In("long.fxp").c_str(), *engine), pf::Status::sizeMismatch);
    PutBigEndian(file, 4, 20000 - 8);
    WriteBytes(In("long.fxp"), file);
    ASSERT_EQ(pf::Load(In("long.fxp").c_str(), *engine), pf::Status::ok);
    EXPECT_EQ(Bytes(*engine->pCurrentProgram), Bytes(wanted));
}

TEST_F(ProgramFiles, WhatIsNotAProgramFileIsRefusedAndChangesNothing)
{
    ASSERT_EQ(pf::Save(In("whole").c_str(), Bank(70)), pf::Status::ok);
    const std::vector<uint8_t> whole = ReadBytes(In("whole.fxp"));
    // Each of these lengths is neither 11504 nor at least 11716; 11505 is one byte past the
    // previous layout. Their size fields are wrong as well, so the wrongSize answer shows that the
    // length is judged before the header.
    WriteBytes(In("short.fxp"), std::vector<uint8_t>(whole.begin(), whole.begin() + 100));
    WriteBytes(In("almost.fxp"), std::vector<uint8_t>(whole.begin(), whole.end() - 1));
    WriteBytes(In("between.fxp"), std::vector<uint8_t>(whole.begin(), whole.begin() + 11505));
    WriteBytes(In("header.fxp"), std::vector<uint8_t>(whole.begin(), whole.begin() + 60));
    fs::create_directories(In("folder.fxp"));
    // Opening a pipe that has no writer normally waits for one, so a load that did not turn it
    // away would hang here instead of failing.
    ASSERT_EQ(::mkfifo(In("pipe.fxp").c_str(), 0600), 0);
    // "folder" and "pipe" become "folder.fxp" and "pipe.fxp", which exist but are not regular
    // files. That differs from a chosen path that is itself a folder, which gets namesFolder.
    const struct {
        std::string path;
        pf::Status status;
    } cases[] = {
        {In("short.fxp"), pf::Status::wrongSize},     {In("almost.fxp"), pf::Status::wrongSize},
        {In("between.fxp"), pf::Status::wrongSize},   {In("header.fxp"), pf::Status::wrongSize},
        {In("folder"), pf::Status::notAFile},         {In("pipe"), pf::Status::notAFile},
        {In("missing"), pf::Status::cannotOpen},
        {dir.string() + "/" + std::string(1030, 'n'), pf::Status::pathTooLong},
    };
    const std::vector<uint8_t> before = Bytes(*engine->pCurrentProgram);
    for (const auto& c : cases) {
        EXPECT_EQ(pf::Load(c.path.c_str(), *engine), c.status) << c.path;
        EXPECT_EQ(Bytes(*engine->pCurrentProgram), before) << c.path;
    }
    EXPECT_EQ(engine->killCount.load(), 0);
}

// A path that names a folder (nothing after its last slash, or a folder
// that exists, also through a link) is refused for a save and a load:
// nothing is written, in the folder or beside it, and the program stays.
TEST_F(ProgramFiles, APathThatNamesAFolderIsRefused)
{
    fs::create_directories(In("sub/deeper"));
    fs::create_directory_symlink(In("sub"), In("link"));
    // Adding ".fxp" blindly would turn "sub/" into "sub/.fxp", inside the folder, and "sub" into
    // "sub.fxp", beside it. "new/" does not exist, but its final slash is enough to refuse it.
    const std::vector<std::string> folders = {In("sub/"),      In("sub"),  In("sub/."), In("sub/.."), In("link"),
                                              In("link/"),     In("new/"), dir.string() + "/", "/",
                                              In("sub/deeper")};
    const std::vector<uint8_t> before = Bytes(*engine->pCurrentProgram);
    for (const std::string& path : folders) {
        EXPECT_EQ(pf::Save(path.c_str(), Bank(70)), pf::Status::namesFolder) << path;
        EXPECT_EQ(pf::Load(path.c_str(), *engine), pf::Status::namesFolder) << path;
        EXPECT_EQ(Bytes(*engine->pCurrentProgram), before) << path;
    }
    EXPECT_STREQ(pf::StatusText(pf::Status::namesFolder), "it names a folder");
    // Nothing was written anywhere in the test's folder.
    size_t files = 0;
    // The iterator does not follow links to folders by default, so what lies in "sub" is not
    // visited again through "link".
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
    EXPECT_FALSE(fs::exists(In("new")));
}

// Every other name keeps the rule: what a save wrote loads back by the same
// answer, byte for byte.
TEST_F(ProgramFiles, WhatASaveWroteLoadsBackByTheSameAnswer)
{
    // A save does not create missing folders, so those used in the names below must exist first.
    fs::create_directories(In("v1.0"));
    fs::create_directories(In("sub"));
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"a", "a.fxp"},           {"a.txt", "a.fxp"},          {"v1.0/a", "v1.0/a.fxp"},
        {".hidden", ".hidden.fxp"}, {"sub/.fxp", "sub/.fxp.fxp"}, {"a.json", "a.json.fxp"},
        {"a.b.c", "a.b.c.fxp"},   {"a..bc", "a..bc.fxp"},
    };
    int n = 10;
    for (const auto& c : cases) {
        // The cases use slots 10 to 17, while the loads go into slot 40, so this reference keeps
        // the values that were saved.
        const Program& saved = Bank(n++);
        std::string written;
        ASSERT_EQ(pf::Save(In(c.chosen).c_str(), saved, &written), pf::Status::ok) << c.chosen;
        EXPECT_EQ(written, In(c.written)) << c.chosen;
        ASSERT_EQ(pf::Load(In(c.chosen).c_str(), *engine), pf::Status::ok) << c.chosen;
        Program expected = saved;
        RepairProgram(expected);
        EXPECT_EQ(Bytes(*engine->pCurrentProgram), Bytes(expected)) << c.chosen;
    }
    // Names that differ in a dot near their end keep to files of their own:
    // no save replaces what another answer saved.
    const char* distinct[] = {"b.c.d", "b..cd", "b.cd", "b"};
    // All four are saved before any is loaded, so a save that landed on another's file would show
    // as a wrong program below. In "b.c.d" the ending ".c.d" starts with a dot but holds a second
    // one, so it stays part of the name.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(pf::Save(In(distinct[i]).c_str(), Bank(30 + i)), pf::Status::ok) << distinct[i];
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(pf::Load(In(distinct[i]).c_str(), *engine), pf::Status::ok) << distinct[i];
        Program expected = Bank(30 + i);
        RepairProgram(expected);
        EXPECT_EQ(Bytes(*engine->pCurrentProgram), Bytes(expected)) << distinct[i];
    }
}

TEST_F(ProgramFiles, WhatWasReadIsRepaired)
{
    // A copy is damaged, not the bank, in three ways: a value that is not a number, a point count
    // of 1000, and a name filled to its last byte with no null.
    Program bad = Bank(70);
    bad.insts[1].parFilterFreq = std::nanf("");
    bad.insts[0].pWaveform.numPoints = 1000;
    std::memset(bad.name, 'x', sizeof(bad.name));
    ASSERT_EQ(pf::Save(In("bad").c_str(), bad), pf::Status::ok);
    ASSERT_EQ(pf::Load(In("bad").c_str(), *engine), pf::Status::ok);
    const Program& p = *engine->pCurrentProgram;
    EXPECT_TRUE(std::isfinite(p.insts[1].parFilterFreq));
    EXPECT_GE(p.insts[0].pWaveform.numPoints, 1);
    EXPECT_LE(p.insts[0].pWaveform.numPoints, TimeGraph::kMaxPoints);
    EXPECT_NE(std::memchr(p.name, 0, sizeof(p.name)), nullptr);
    // Repair on a copy of the loaded program must return 0, so one pass during the load was
    // enough.
    Program again = p;
    EXPECT_EQ(RepairProgram(again), 0);
}

TEST_F(ProgramFiles, FailedSaveLeavesTheOldFileIntact)
{
    ASSERT_EQ(pf::Save(In("keep").c_str(), Bank(70)), pf::Status::ok);
    const std::vector<uint8_t> old = ReadBytes(In("keep.fxp"));
    // Writes beyond 4 KiB fail (as on a full disk) while the limit holds.
    std::signal(SIGXFSZ, SIG_IGN);
    // Writing past this limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that the save can report.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The save needs 11716 bytes and so fails partway. The status is kept and checked only after
    // the limit and the signal are restored, so that the test's own output is not held to 4 KiB.
    const pf::Status status = pf::Save(In("keep").c_str(), Bank(3));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(status, pf::Status::writeError);
    EXPECT_EQ(ReadBytes(In("keep.fxp")), old);
    // Only the old file may be left: a failed save must clear away whatever it had begun to write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A folder that does not exist: nothing is written anywhere.
    EXPECT_EQ(pf::Save(In("none/keep").c_str(), Bank(3)), pf::Status::cannotOpen);
    // A folder where the file would go.
    fs::create_directories(In("taken.fxp"));
    EXPECT_EQ(pf::Save(In("taken").c_str(), Bank(3)), pf::Status::notAFile);
    EXPECT_TRUE(fs::is_directory(In("taken.fxp")));
}

TEST_F(ProgramFiles, LoadWhileRenderingLeavesTheHandshakeBalanced)
{
    ASSERT_EQ(pf::Save(In("p").c_str(), Bank(70)), pf::Status::ok);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(128), r(128);
        // The same two buffers serve as input and output, so each block is rendered in place.
        float* out[2] = {l.data(), r.data()};
        // Renders without pause and starts a note every eighth block, at 40, 48, 56, 64, 42 and so
        // on, so the loads meet an engine that is busy with voices.
        for (int n = 0; !stop.load(); ++n) {
            if (n % 8 == 0)
                engine->NoteOn(40 + n % 30, 100, 0);
            engine->DoProcessReplacing(out, out, 128);
        }
    });
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(pf::Load(In("p").c_str(), *engine), pf::Status::ok);
    stop = true;
    // The render thread must have ended before the engine is looked at, or the checks below would
    // race with it.
    audio.join();
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
    EXPECT_EQ(engine->killCount.load(), 0);
    for (int k = 0; k < kNumInstruments; ++k)
        EXPECT_EQ(std::memcmp(engine->pCurrentProgram->insts[k].Params(), Bank(70).insts[k].Params(),
                              Instrument::kParCount * sizeof(float)), 0);
    EXPECT_STREQ(engine->pCurrentProgram->name, Bank(70).name);
}

TEST_F(ProgramFiles, HeaderIsCheckedFieldByFieldAndAFaultChangesNothing)
{
    ASSERT_EQ(pf::Save(In("good").c_str(), Bank(70)), pf::Status::ok);
    const std::vector<uint8_t> good = ReadBytes(In("good.fxp"));
    ASSERT_EQ(good.size(), 11716u);
    // Each case changes one 4-byte field of a good file. The correct byte size is 11708 and the
    // correct chunk size 11656, the file less its 60-byte header, so 11707 and 11655 are each one
    // short. A save records a chunk size of zero, so both zero and the true size must load.
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        pf::Status status;
    } cases[] = {
        {"chunk magic XXXX", 0, 0x58585858, pf::Status::notProgramFile},
        {"chunk magic zero", 0, 0, pf::Status::notProgramFile},
        {"byte size zero", 4, 0, pf::Status::sizeMismatch},
        {"byte size all ones", 4, 0xFFFFFFFF, pf::Status::sizeMismatch},
        {"byte size one short", 4, 11707, pf::Status::sizeMismatch},
        {"program magic FxCk", 8, 0x4678436B, pf::Status::notProgramFile},
        {"format version 0", 12, 0, pf::Status::wrongVersion},
        {"format version all ones", 12, 0xFFFFFFFF, pf::Status::wrongVersion},
        {"unit id Wnby", 16, 0x576E6279, pf::Status::otherUnit},
        {"unit version 2", 20, 2, pf::Status::wrongVersion},
        {"count 0", 24, 0, pf::Status::wrongCount},
        {"count all ones", 24, 0xFFFFFFFF, pf::Status::wrongCount},
        {"chunk size all ones", 56, 0xFFFFFFFF, pf::Status::wrongChunkSize},
        {"chunk size one short", 56, 11655, pf::Status::wrongChunkSize},
        // A recorded chunk size of the record itself is what other writers put.
        {"chunk size recorded", 56, 11656, pf::Status::ok},
    };
    for (const auto& c : cases) {
        engine->SelectProgram(40, 44100.0f);
        // Taken anew for each case, so that every refusal is measured against the program as it
        // stood just before that load.
        const std::vector<uint8_t> before = Bytes(*engine->pCurrentProgram);
        std::vector<uint8_t> file = good;
        PutBigEndian(file, c.at, c.value);
        WriteBytes(In("patched.fxp"), file);
        EXPECT_EQ(pf::Load(In("patched.fxp").c_str(), *engine), c.status) << c.what;
        if (c.status != pf::Status::ok)
            EXPECT_EQ(Bytes(*engine->pCurrentProgram), before) << c.what;
        else
            EXPECT_EQ(Bytes(*engine->pCurrentProgram), Bytes(Bank(70))) << c.what;
    }
    // An all-zero header of the right size, and a previous-layout file with
    // the header of a whole program's size.
    std::vector<uint8_t> zeros = good;
    // The byte size is now zero too, which alone would give sizeMismatch. The answer
    // notProgramFile shows that the magic is checked first.
    std::fill(zeros.begin(), zeros.begin() + 60, 0);
    WriteBytes(In("zeros.fxp"), zeros);
    EXPECT_EQ(pf::Load(In("zeros.fxp").c_str(), *engine), pf::Status::notProgramFile);
    // The length of 11504 is accepted as the previous layout, but the header still records 11708
    // where 11496 is due, so the size field decides.
    std::vector<uint8_t> old(good.begin(), good.begin() + 11504);
    WriteBytes(In("old.fxp"), old);
    EXPECT_EQ(pf::Load(In("old.fxp").c_str(), *engine), pf::Status::sizeMismatch);
    EXPECT_STREQ(pf::StatusText(pf::Status::otherUnit), "a program of another plug-in");
}

TEST(AlignMalloc, SixteenByteAlignedAndUsable)
{
    // A size of zero must also give a pointer that is not null and can be freed; 11656 is the size
    // of a whole program.
    for (long size : {0L, 1L, 100L, 11656L}) {
        auto* p = static_cast<uint8_t*>(pf::AlignMalloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // Writes to every byte asked for, so a block that is too small can show up under a memory
        // checker.
        std::memset(p, 0xAB, size_t(size));
        pf::AlignFree(p);
    }
    // A negative size is refused with null rather than turned into a huge unsigned one.
    EXPECT_EQ(pf::AlignMalloc(-1), nullptr);
}

}  // namespace
