// The host shows the synthesizer's editor: a picture of the window, and
// scripts that drive it.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "host/EditorCensus.h"
#include "host/HostRun.h"

#include <cmath>

namespace {

#ifdef LUMRA_REAL_UNIT

using hostrun::HostRunTest;

class EditorHost : public HostRunTest {
protected:
    // A script, and how the host ends when it runs it: its status, what it
    // says and the one file it makes, if any.
    struct ScriptRow {
        std::string text;
        int exitCode;
        std::string err;
        const char* written;
    };
    // Runs the host with the real unit.
    hostrun::Result RunReal(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--unit", LUMRA_REAL_UNIT});
        return Run(args, false);
    }
    cairo_surface_t* Picture(const std::string& name)
    {
        cairo_surface_t* s = cairo_image_surface_create_from_png((dir / name).c_str());
        EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << name;
        cairo_surface_flush(s);
        return s;
    }
    void RunScriptRow(const ScriptRow& row)
    {
        SCOPED_TRACE(row.err);
        {
            std::ofstream s(dir / "s.txt", std::ios::binary);
            s << row.text;
        }
        const auto r = RunReal({"--ui-script", "s.txt"});
        EXPECT_EQ(r.exitCode, row.exitCode);
        EXPECT_EQ(r.err, row.err);
        std::set<std::string> files = {"s.txt"};
        if (row.written)
            files.insert(row.written);
        EXPECT_EQ(Files(), files);
        if (row.written)
            std::filesystem::remove(dir / row.written);
    }
};

TEST_F(EditorHost, PictureShowsEveryControlsImageAtItsPlace)
{
    const auto r = RunReal({"--editor-png", "editor.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    cairo_surface_t* picture = Picture("editor.png");
    census::Images images(LUMRA_RESOURCE_DIR);
    ASSERT_EQ(cairo_image_surface_get_width(picture), cairo_image_surface_get_width(images.Get(200)));
    ASSERT_EQ(cairo_image_surface_get_height(picture), cairo_image_surface_get_height(images.Get(200)));
    int instrumentsOn = 0;
    for (const census::Entry& e : census::Controls()) {
        const int shown = census::ShownFrame(picture, images, e);
        EXPECT_NE(shown, -1) << "tag " << e.tag << " does not show image " << e.image << " at (" << e.x << ", "
                             << e.y << ")";
        if (e.frame >= 0) {
            EXPECT_EQ(shown, e.frame) << "tag " << e.tag;
        }
        if (e.tag >= 115 && e.tag <= 118)
            instrumentsOn += shown == 1;
    }
    EXPECT_EQ(instrumentsOn, 1);

    // The meters and the lamp start dark: the background shows there.
    cairo_surface_t* background = images.Get(200);
    for (const auto& [x, y] : {std::pair{703, 300}, std::pair{711, 370}, std::pair{708, 245}})
        EXPECT_EQ(census::At(picture, x, y) & 0xFFFFFF, census::At(background, x, y) & 0xFFFFFF) << x << "," << y;
    // The text menus write into their rectangles (category, interpolation,
    // the six controller menus).
    for (const auto& [l, t, rr, b] : {std::array{151, 347, 188, 361}, std::array{408, 211, 445, 225},
                                      std::array{342, 359, 381, 371}, std::array{65, 311, 104, 323}}) {
        int differing = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < rr; ++x)
                differing += (census::At(picture, x, y) & 0xFFFFFF) != (census::At(background, x, y) & 0xFFFFFF);
        EXPECT_GT(differing, 10) << "menu at " << l << "," << t;
    }
    // The panel shows the page background.
    cairo_surface_t* page = images.Get(201);
    int darker = 0;
    for (int y = 40; y < 160; y += 10)
        for (int x = 40; x < 300; x += 10)
            darker += census::At(picture, x, y) != census::At(background, x, y) ||
                      census::At(page, x - 12, y - 12) == census::At(background, x, y);
    EXPECT_GT(darker, 200);
    cairo_surface_destroy(picture);
}

TEST_F(EditorHost, ScriptClicksDragsAndPicksThenTakesPictures)
{
    {
        std::ofstream s(dir / "s.txt");
        s << "# part off, filter type HP 12, a knob dragged\n"
             "png before.png\n"
             "click 491 76\n"
             "menu 151 2\n"
             "drag 473 105 473 60\n"
             "idle 20\n"
             "note 60 100 0.2\n"
             "png after.png\n";
    }
    const auto r = RunReal({"--ui-script", "s.txt", "--editor-png", "last.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    cairo_surface_t* before = Picture("before.png");
    cairo_surface_t* after = Picture("after.png");
    census::Images images(LUMRA_RESOURCE_DIR);
    const census::Entry on{40, 471, 68, 219, 2, -1}, filter{22, 463, 304, 217, 6, -1}, tab{122, 455, 235, 207, 2, 0};
    EXPECT_EQ(census::ShownFrame(before, images, on), 1);
    EXPECT_EQ(census::ShownFrame(after, images, on), 0);
    EXPECT_EQ(census::ShownFrame(after, images, filter), 2);
    EXPECT_EQ(census::ShownFrame(after, images, tab), 0);  // the pan knob brought the voice page back
    EXPECT_TRUE(Files().count("last.png"));
    cairo_surface_destroy(before);
    cairo_surface_destroy(after);
}

// Reads a whole file (in one read: a byte at a time is slow under the
// sanitizers, and the saved states here are a megabyte).
std::vector<uint8_t> FileBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

TEST_F(EditorHost, ScriptSavesLoadsAndPastesPrograms)
{
    {
        std::ofstream s(dir / "s.txt");
        s << "# name program 5, save it, load it over program 3, then paste LFO 1 into LFO 3\n"
             "menu 139 5\n"
             "type 137 A name typed into the field, thirty\n"
             "file saved.txt\n"
             "menu 138 1\n"
             "menu 139 3\n"
             "file saved.fxp\n"
             "menu 138 0\n"
             "file loaded\n"
             "menu 138 1\n"
             "menu 132 0\n"
             "menu 134 4\n"
             "file pasted\n"
             "menu 138 1\n"
             "png after.png\n";
    }
    const auto r = RunReal({"--ui-script", "s.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> saved = FileBytes(dir / "saved.fxp");
    const std::vector<uint8_t> loaded = FileBytes(dir / "loaded.fxp");
    const std::vector<uint8_t> pasted = FileBytes(dir / "pasted.fxp");
    ASSERT_EQ(saved.size(), 11716u);
    ASSERT_EQ(loaded.size(), 11716u);
    ASSERT_EQ(pasted.size(), 11716u);
    EXPECT_FALSE(Files().count("saved.txt"));
    // The name kept its first 25 characters, in the file's header too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&saved[28])), "A name typed into the fie");
    // Program 3 took the saved program: the same file again.
    EXPECT_EQ(loaded, saved);
    // LFO 3 of part 0 holds LFO 1 (each LFO block is 192 bytes, from 1,120).
    const size_t lfo1 = 60 + 1120, lfo3 = lfo1 + 2 * 192;
    EXPECT_TRUE(std::equal(pasted.begin() + lfo1, pasted.begin() + lfo1 + 192, pasted.begin() + lfo3));
    EXPECT_FALSE(std::equal(saved.begin() + lfo1, saved.begin() + lfo1 + 192, saved.begin() + lfo3));
    EXPECT_TRUE(Files().count("after.png"));
}

TEST_F(EditorHost, ARefusedLoadOrSaveStopsTheScriptWithItsReason)
{
    {
        std::ofstream f(dir / "short.fxp", std::ios::binary);
        f << std::string(100, 'x');
    }
    std::filesystem::create_directory(dir / "sub");
    const std::string longPath(5000, 'p');
    const struct {
        std::string answer;
        const char* pick;
        std::string says;
        bool limited = false;  // under a file-size limit below a program file's size, SIGXFSZ ignored
    } rows[] = {
        {"short", "menu 138 0", "s.txt:4: cannot load the program from 'short.fxp': not a program file (wrong size)"},
        {"missing", "menu 138 0", "s.txt:4: cannot load the program from 'missing.fxp': No such file or directory"},
        {longPath, "menu 138 0",
         "s.txt:4: cannot load the program from '" + longPath.substr(0, 80) + "... (5000 bytes)': the path is too long"},
        {"nowhere/p", "menu 138 1", "s.txt:4: cannot save the program to 'nowhere/p.fxp': its folder 'nowhere': No such file or directory"},
        {"short.fxp/p", "menu 138 1", "s.txt:4: cannot save the program to 'short.fxp/p.fxp': its folder 'short.fxp': Not a directory"},
        {"big", "menu 138 1", "s.txt:4: cannot save the program to 'big.fxp': File too large", true},
        {longPath, "menu 138 1",
         "s.txt:4: cannot save the program to '" + longPath.substr(0, 80) + "... (5000 bytes)': the path is too long"},
        // A path that names a folder, not a file: shown as it was given.
        {"sub/", "menu 138 1", "s.txt:4: cannot save the program to 'sub/': it names a folder"},
        {"sub", "menu 138 1", "s.txt:4: cannot save the program to 'sub': it names a folder"},
        {"sub/..", "menu 138 1", "s.txt:4: cannot save the program to 'sub/..': it names a folder"},
        {"sub/", "menu 138 0", "s.txt:4: cannot load the program from 'sub/': it names a folder"},
        {".", "menu 138 0", "s.txt:4: cannot load the program from '.': it names a folder"},
    };
    for (const auto& row : rows) {
        {
            std::ofstream s(dir / "s.txt");
            s << "# a file the editor refuses\nidle 1\nfile " << row.answer << "\n" << row.pick << "\npng never.png\n";
        }
        std::optional<hostrun::FileSizeLimit> limit;
        if (row.limited)
            limit.emplace(8 << 10, true);
        const auto r = RunReal({"--ui-script", "s.txt", "-S", "never.plist"});
        limit.reset();
        EXPECT_NE(r.exitCode, 0) << row.says;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_FALSE(Files().count("never.png")) << row.says;
        EXPECT_FALSE(Files().count("never.plist")) << row.says;
        EXPECT_FALSE(Files().count("big.fxp")) << row.says;
        EXPECT_FALSE(Files().count("sub.fxp")) << row.says;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "sub")) << row.says;
    }
}

// A program saved from the editor is written as the host writes its
// outputs: the file keeps its mode, a new one takes the umask, a link keeps
// pointing at the file it names, a read-only file or folder is refused, and
// a stop leaves no temporary file behind.
TEST_F(EditorHost, ProgramSavesFollowTheRulesOfTheHostsOutputs)
{
    namespace fs = std::filesystem;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    auto modeOf = [&](const char* name) {
        struct stat st {};
        return lstat((dir / name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const struct {
        const char* answer;      // what the script types into the dialog
        const char* written;     // the file that gets the program
        std::function<void()> before;
        mode_t mask = 022;
        mode_t mode = 0;         // of the written file
        std::string says;        // the refusal; empty when it is saved
        bool limited = false;    // under a file-size limit below a program file's size
    } rows[] = {
        {"kept", "kept.fxp", [&] { hostrun::WriteBytes(dir / "kept.fxp", old); fs::permissions(dir / "kept.fxp", fs::perms(0600)); },
         022, 0600, ""},
        {"shared", "shared.fxp", [&] { hostrun::WriteBytes(dir / "shared.fxp", old); fs::permissions(dir / "shared.fxp", fs::perms(0664)); },
         077, 0664, ""},
        {"private", "private.fxp", [] {}, 077, 0600, ""},
        {"usual", "usual.fxp", [] {}, 022, 0644, ""},
        {"link", "target.fxp", [&] { hostrun::WriteBytes(dir / "target.fxp", old); fs::create_symlink("target.fxp", dir / "link.fxp"); },
         022, 0644, ""},
        {"ro", "ro.fxp", [&] { hostrun::WriteBytes(dir / "ro.fxp", old); fs::permissions(dir / "ro.fxp", fs::perms(0444)); },
         022, 0444, "s.txt:3: cannot save the program to 'ro.fxp': it is read-only"},
        {"nodir/p", nullptr, [] {}, 022, 0,
         "s.txt:3: cannot save the program to 'nodir/p.fxp': its folder 'nodir': No such file or directory"},
        {"rodir/p", nullptr, [&] { fs::create_directory(dir / "rodir"); fs::permissions(dir / "rodir", fs::perms(0555)); },
         022, 0, "s.txt:3: cannot save the program to 'rodir/p.fxp': its folder 'rodir' is read-only"},
        {"big", nullptr, [] {}, 022, 0, "lumra_host: stopped by SIGXFSZ (a file reached the file-size limit)\n", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        row.before();
        const std::map<std::string, std::vector<uint8_t>> before = [&] {
            std::map<std::string, std::vector<uint8_t>> all;
            for (const std::string& name : Files())
                if (fs::is_regular_file(dir / name))
                    all[name] = FileBytes(dir / name);
            return all;
        }();
        const std::set<std::string> namesBefore = Files();
        {
            std::ofstream s(dir / "s.txt");
            s << "idle 1\nfile " << row.answer << "\nmenu 138 1\n";
        }
        const mode_t was = umask(row.mask);
        std::optional<hostrun::FileSizeLimit> limit;
        if (row.limited)
            limit.emplace(8 << 10, false);
        const auto r = RunReal({"--ui-script", "s.txt"});
        limit.reset();
        umask(was);
        // No file is left behind, a temporary one least of all.
        std::set<std::string> names = namesBefore;
        names.insert("s.txt");
        if (row.says.empty())
            names.insert(row.written);
        EXPECT_EQ(Files(), names);
        if (row.limited) {
            EXPECT_EQ(r.exitCode, 128 + SIGXFSZ);
            EXPECT_EQ(r.err, row.says);
            EXPECT_FALSE(Files().count("big.fxp"));
        } else if (!row.says.empty()) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(FileBytes(dir / row.written).size(), 11716u);
        }
        if (row.written) {
            EXPECT_EQ(modeOf(row.written), row.mode);
        }
        // A refused save changes nothing.
        if (!row.says.empty()) {
            for (const auto& [name, bytes] : before) {
                if (name != "s.txt") {
                    EXPECT_EQ(FileBytes(dir / name), bytes) << name;
                }
            }
        }
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.fxp"));
    EXPECT_EQ(fs::read_symlink(dir / "link.fxp"), "target.fxp");
    fs::permissions(dir / "rodir", fs::perms(0755));
}

// Blanks after a name on a script line (spaces, tabs, a CR) are not part of
// it; blanks inside it are.
TEST_F(EditorHost, ScriptNamesEndBeforeTrailingBlanks)
{
    const struct {
        const char* line;
        const char* written;
    } rows[] = {
        {"png out.png  \n", "out.png"},
        {"png tab.png\t\n", "tab.png"},
        {"png cr.png \t\r\n", "cr.png"},
        {"png two words.png \n", "two words.png"},
        {"file prog \nmenu 138 1\n", "prog.fxp"},
        {"file tabbed\t\r\nmenu 138 1\n", "tabbed.fxp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        {
            std::ofstream s(dir / "s.txt", std::ios::binary);
            s << "idle 1\n" << row.line;
        }
        const auto r = RunReal({"--ui-script", "s.txt"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Files(), (std::set<std::string>{"s.txt", row.written}));
        std::filesystem::remove(dir / row.written);
    }
}

// A script line is read whole: a NUL byte in it is refused (not taken as
// the end of a name), a binary file gets one message that shows what it
// holds, and a byte-order mark at the very start is no part of the first
// line.
TEST_F(EditorHost, ScriptLinesAreReadWhole)
{
    std::string binary = "\x7f" "ELF\x02\x01\x01";
    binary.append(293, '\0');
    binary += "\n\x01\x02";
    std::string shownBinary = "\\x7fELF\\x02\\x01\\x01";
    for (int i = 0; i < 73; ++i)
        shownBinary += "\\x00";
    const ScriptRow rows[] = {
        {std::string("idle 1\npng out.png\0junk\n", 25), 1,
         "lumra_host: s.txt:2: the line holds a NUL byte (is the script a text file?): 'png out.png\\x00junk'\n",
         nullptr},
        {std::string("file p\0q\nmenu 138 1\n", 20), 1,
         "lumra_host: s.txt:1: the line holds a NUL byte (is the script a text file?): 'file p\\x00q'\n", nullptr},
        {std::string("# a note\0\npng out.png\n", 22), 1,
         "lumra_host: s.txt:1: the line holds a NUL byte (is the script a text file?): '# a note\\x00'\n", nullptr},
        {binary, 1,
         "lumra_host: s.txt:1: the line holds a NUL byte (is the script a text file?): '" + shownBinary +
             "... (300 bytes)'\n",
         nullptr},
        {"\xEF\xBB\xBFpng bom.png\n", 0, "", "bom.png"},
        {"\xEF\xBB\xBF# a note\r\nidle 1\r\npng crlf.png\r\n", 0, "", "crlf.png"},
        // Only the first bytes of the file can be a byte-order mark; one
        // further on (a second script joined on) is named, being invisible
        // where it is printed, and shown by name in the quoted line.
        {"idle 1\n\xEF\xBB\xBFpng late.png\n", 1,
         "lumra_host: s.txt:2: unknown action: a byte-order mark (U+FEFF) before 'png'; only the first line may "
         "begin with one: '<U+FEFF>png late.png'\n",
         nullptr},
        {"idle 1\n \xEF\xBB\xBF\n", 1,
         "lumra_host: s.txt:2: unknown action: a byte-order mark (U+FEFF); only the first line may begin with one: "
         "' <U+FEFF>'\n",
         nullptr},
        {"idle 1\n\xEF\xBB\xBF\xEF\xBB\xBFidle 1 \xEF\xBB\xBF\n", 1,
         "lumra_host: s.txt:2: unknown action: a byte-order mark (U+FEFF) before '<U+FEFF>idle'; only the first "
         "line may begin with one: '<U+FEFF><U+FEFF>idle 1 <U+FEFF>'\n",
         nullptr},
        // A mark written twice at the start: the second follows the first.
        {"\xEF\xBB\xBF\xEF\xBB\xBFpng two.png\n", 1,
         "lumra_host: s.txt:1: unknown action: a second byte-order mark (U+FEFF) follows the first before 'png'; "
         "only one may begin the script: '<U+FEFF>png two.png'\n",
         nullptr},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\r\n", 1,
         "lumra_host: s.txt:1: unknown action: a second byte-order mark (U+FEFF) follows the first; only one may "
         "begin the script: '<U+FEFF>'\n",
         nullptr},
    };
    for (const auto& row : rows)
        RunScriptRow(row);
}

// A line is not held whole: a comment of any length is passed over, blanks
// past a name are dropped however many, and a line is quoted by its start
// and size. What a line says ends within 64 KiB of its first word, or the
// line is refused.
TEST_F(EditorHost, LongScriptLinesAreReadAsTheyRun)
{
    const std::string comment = "# " + std::string(3 << 20, 'x');
    const std::string typed = "type 137 " + std::string(70000, 'n');
    const ScriptRow rows[] = {
        {comment + "\npng after.png\n", 0, "", "after.png"},
        {std::string(70000, ' ') + "# note\npng after.png\n", 0, "", "after.png"},
        {"png blanks.png" + std::string(1 << 20, ' ') + "\r\n", 0, "", "blanks.png"},
        {"idle 1\n" + comment + std::string(1, '\0') + "\npng never.png\n", 1,
         "lumra_host: s.txt:2: the line holds a NUL byte (is the script a text file?): '" + comment.substr(0, 80) +
             "... (" + std::to_string(comment.size() + 1) + " bytes)'\n",
         nullptr},
        {"idle 1\n" + typed + "\npng never.png\n", 1,
         "lumra_host: s.txt:2: the line is too long: its words must end within 64 KiB of its first one: '" +
             typed.substr(0, 80) + "... (70009 bytes)'\n",
         nullptr},
        {"idle 1\njump" + std::string(300, ' ') + "\n", 1,
         "lumra_host: s.txt:2: unknown action 'jump': 'jump" + std::string(76, ' ') + "... (304 bytes)'\n", nullptr},
    };
    for (const auto& row : rows)
        RunScriptRow(row);
}

TEST_F(EditorHost, ScriptedPanelEditsAreSavedReloadedAndHeard)
{
    // Instrument 1 of the first program: a waveform point added at panel
    // (100, 150), then the third breakpoint of the gain envelope dragged.
    {
        std::ofstream s(dir / "edit.txt");
        s << "click 370 14\n"
             "png wave_before.png\n"
             "click 112 162\n"
             "idle 20\n"
             "png wave_after.png\n"
             "click 610 245\n"
             "idle 20\n"
             "png gain_before.png\n"
             "drag 79 40 200 100\n"
             "idle 20\n"
             "png gain_after.png\n";
        std::ofstream r(dir / "look.txt");
        r << "click 370 14\n"
             "idle 20\n"
             "png wave_reload.png\n"
             "click 610 245\n"
             "idle 20\n"
             "png gain_reload.png\n";
    }
    auto r = RunReal({"--ui-script", "edit.txt", "-S", "edited.plist"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunReal({"-s", "edited.plist", "--ui-script", "look.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunReal({"-n", "-S", "plain.plist"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Pixels of the panel that differ, below the strip of the version text.
    auto differing = [&](const std::string& a, const std::string& b) {
        cairo_surface_t* pa = Picture(a);
        cairo_surface_t* pb = Picture(b);
        int n = 0;
        for (int y = 26; y < 190; ++y)
            for (int x = 14; x < 322; ++x)
                n += census::At(pa, x, y) != census::At(pb, x, y);
        cairo_surface_destroy(pa);
        cairo_surface_destroy(pb);
        return n;
    };
    EXPECT_GT(differing("wave_before.png", "wave_after.png"), 50);
    EXPECT_GT(differing("gain_before.png", "gain_after.png"), 500);
    EXPECT_EQ(differing("wave_after.png", "wave_reload.png"), 0);
    EXPECT_EQ(differing("gain_after.png", "gain_reload.png"), 0);

    // The edited program sounds different.
    ASSERT_EQ(RunReal({"-s", "plain.plist", "-o", "plain.wav"}).exitCode, 0);
    ASSERT_EQ(RunReal({"-s", "edited.plist", "-o", "edited.wav"}).exitCode, 0);
    const auto plain = ReadAudio("plain.wav"), edited = ReadAudio("edited.wav");
    ASSERT_FALSE(plain.samples.empty());
    double diff = 0, level = 0;
    for (size_t i = 0; i < std::min(plain.samples.size(), edited.samples.size()); ++i) {
        diff += std::fabs(double(plain.samples[i]) - edited.samples[i]);
        level += std::fabs(double(plain.samples[i]));
    }
    EXPECT_GT(diff, 0.05 * level);
}

// A `menu` line chooses once: a later click or drag that opens a menu picks
// nothing, as a click in the window does. Each script ends by saving the
// program then current, which must be the program a plain run of it saves.
TEST_F(EditorHost, AScriptedClickOnAMenuPicksNothingLeftFromAnEarlierMenuLine)
{
    const struct {
        const char* lines;
        int program;  // current at the end
    } rows[] = {
        // program 5, the previous one (4), then a plain click on "Presets"
        {"menu 139 5\nclick 99 356\nclick 45 355\n", 4},
        {"menu 139 5\nclick 99 356\ndrag 45 355 50 357\n", 4},
        // a save, then a click on "Presets" (which must not save again: no
        // file line answers a second dialog)
        {"file first.fxp\nmenu 138 1\nclick 45 355\n", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines);
        {
            std::ofstream s(dir / "s.txt");
            s << row.lines << "file out.fxp\nmenu 138 1\n";
            std::ofstream r(dir / "ref.txt");
            r << "file ref.fxp\nmenu 138 1\n";
        }
        const auto r = RunReal({"--ui-script", "s.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(RunReal({"-p", std::to_string(row.program), "--ui-script", "ref.txt"}).exitCode, 0);
        const std::vector<uint8_t> out = FileBytes(dir / "out.fxp");
        ASSERT_EQ(out.size(), 11716u);
        EXPECT_TRUE(out == FileBytes(dir / "ref.fxp"));
    }
}

TEST_F(EditorHost, AFaultyScriptLineStopsWithItsNumber)
{
    const struct {
        const char* line;
        const char* says;
    } rows[] = {
        {"jump 1 2", "unknown action"}, {"click 5", "click takes"},   {"click 10 10 middle", "modifier"},
        {"menu 999 0", "no control"},   {"menu 151 40", "no entry"}, {"menu 40 0", "opened no menu"},
        {"menu 140 400", "no entry"},
        // the presets menu's separator and its first category's title
        {"menu 138 4", "entry 4 of the menu with tag 138 is a separator, not a choice"},
        {"menu 138 5", "entry 5 of the menu with tag 138 is the title of a submenu, not a choice"},
        {"idle -3", "idle takes"},      {"note 200 100 1", "note takes"}, {"click 5000 10", "click takes"},
    };
    for (const auto& row : rows) {
        {
            std::ofstream s(dir / "bad.txt");
            s << "# fine\n\nidle 1\n" << row.line << "\npng never.png\n";
        }
        const auto r = RunReal({"--ui-script", "bad.txt", "-S", "never.plist"});
        EXPECT_NE(r.exitCode, 0) << row.line;
        EXPECT_NE(r.err.find("bad.txt:4:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_FALSE(Files().count("never.png")) << row.line;
        EXPECT_FALSE(Files().count("never.plist")) << row.line;
    }
}

// Every file of the folder and below with its bytes.
std::map<std::string, std::vector<uint8_t>> Contents(const std::filesystem::path& dir)
{
    std::map<std::string, std::vector<uint8_t>> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        all[e.path().lexically_relative(dir).string()] = e.is_regular_file() ? FileBytes(e.path()) : std::vector<uint8_t>{};
    return all;
}

bool IsPng(const std::vector<uint8_t>& bytes)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() > 1000 && std::equal(signature, signature + 8, bytes.begin());
}

TEST_F(EditorHost, PicturesAreWrittenLikeEveryOtherOutput)
{
    std::filesystem::create_directory(dir / "sub");
    {
        std::ofstream(dir / "sub" / "t.png") << "old";
        std::ofstream(dir / "old.png") << "old";
        std::ofstream(dir / "ro.png") << "old";
    }
    ASSERT_EQ(chmod((dir / "sub" / "t.png").c_str(), 0640), 0);
    ASSERT_EQ(chmod((dir / "ro.png").c_str(), 0444), 0);
    std::filesystem::create_symlink("sub/t.png", dir / "link.png");
    const std::string longName = std::string(250, 'e') + ".png";

    // Through a link, keeping the target's permissions; a name of 254 bytes.
    {
        std::ofstream s(dir / "s.txt");
        s << "png link.png\n";
    }
    auto r = RunReal({"--ui-script", "s.txt", "--editor-png", longName});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    EXPECT_TRUE(IsPng(FileBytes(dir / "sub" / "t.png")));
    EXPECT_TRUE(IsPng(FileBytes(dir / longName)));
    struct stat st {};
    ASSERT_EQ(stat((dir / "sub" / "t.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::filesystem::remove(dir / longName);

    // A picture that cannot be written whole (here a file size limit) or may
    // not be written leaves the file there as it was, and nothing else.
    const struct {
        const char* script;
        const char* picture;
        bool limited;
        const char* says;
    } rows[] = {
        {"idle 1\n", "old.png", true, "cannot write 'old.png': File too large"},
        {"png old.png\n", nullptr, true, "s.txt:1: cannot write 'old.png': File too large"},
        {"idle 1\n", "ro.png", false, "cannot write 'ro.png': it is read-only"},
        {"png ro.png\n", nullptr, false, "s.txt:1: cannot write 'ro.png': it is read-only"},
    };
    for (const auto& row : rows) {
        {
            std::ofstream s(dir / "s.txt");
            s << row.script;
        }
        const auto before = Contents(dir);
        std::vector<std::string> args = {"--ui-script", "s.txt", "-S", "never.plist"};
        if (row.picture)
            args.insert(args.end(), {"--editor-png", row.picture});
        // A write past the limit fails instead of ending the process.
        std::optional<hostrun::FileSizeLimit> limit;
        if (row.limited)
            limit.emplace(16 << 10, true);
        r = RunReal(args);
        limit.reset();
        EXPECT_EQ(r.exitCode, 1) << row.says;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_EQ(Contents(dir), before) << row.says;
    }
}

TEST_F(EditorHost, AScriptsFilesMayNotBeTheRunsFiles)
{
    ASSERT_EQ(RunReal({"-n", "-S", "in.plist"}).exitCode, 0);
    ASSERT_EQ(RunReal({"-n", "-S", "st.fxp"}).exitCode, 0);
    // A program file as a fresh run saves it, which the rows below save
    // again byte for byte.
    {
        std::ofstream s(dir / "s.txt");
        s << "file mine\nmenu 138 1\n";
    }
    ASSERT_EQ(RunReal({"--ui-script", "s.txt"}).exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(dir / "mine.fxp"));
    std::filesystem::create_directory(dir / "sub");
    const struct {
        const char* lines;
        std::vector<std::string> args;
        const char* says;
        const char* written = nullptr;  // a picture the script wrote before the refused line
    } rows[] = {
        {"png in.plist\n", {"-s", "in.plist"}, "s.txt:3: --load-state 'in.plist' and the picture 'in.plist' are the same file"},
        {"png sub/../out.plist\n", {"-S", "out.plist"},
         "s.txt:3: --save-state 'out.plist' and the picture 'sub/../out.plist' are the same file"},
        {"png s.txt\n", {}, "s.txt:3: --ui-script 's.txt' and the picture 's.txt' are the same file"},
        {"png ./e.png\n", {"--editor-png", "e.png"}, "s.txt:3: --editor-png 'e.png' and the picture './e.png' are"},
        // A program file is the path with its extension.
        {"file st\nmenu 138 0\n", {"-s", "st.fxp"}, "s.txt:3: --load-state 'st.fxp' and the program file 'st.fxp' are"},
        {"file new.txt\nmenu 138 1\n", {"-S", "new.fxp"},
         "s.txt:3: --save-state 'new.fxp' and the program file 'new.fxp' are the same file"},
        // The files the script itself read and wrote.
        {"file mine\nmenu 138 0\npng mine.fxp\n", {},
         "s.txt:5: the program file loaded on line 4 'mine.fxp' and the picture 'mine.fxp' are the same file"},
        {"file mine\nmenu 138 1\npng sub/../mine.fxp\n", {},
         "s.txt:5: the program file saved on line 4 'mine.fxp' and the picture 'sub/../mine.fxp' are the same file"},
        {"png p.png\npng ./p.png\n", {}, "s.txt:4: the picture written on line 3 'p.png' and the picture './p.png' are",
         "p.png"},
        {"png pic.fxp\nfile pic\nmenu 138 1\n", {},
         "s.txt:4: the picture written on line 3 'pic.fxp' and the program file 'pic.fxp' are the same file", "pic.fxp"},
        {"png pic.fxp\nfile pic\nmenu 138 0\n", {},
         "s.txt:4: the picture written on line 3 'pic.fxp' and the program file 'pic.fxp' are the same file", "pic.fxp"},
    };
    for (const auto& row : rows) {
        {
            std::ofstream s(dir / "s.txt");
            s << "# a file of the run\nidle 1\n" << row.lines << "png never.png\n";
        }
        const auto before = Contents(dir);
        std::vector<std::string> args = {"--ui-script", "s.txt"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const auto r = RunReal(args);
        EXPECT_EQ(r.exitCode, 1) << row.says;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        if (row.written) {
            EXPECT_TRUE(IsPng(FileBytes(dir / row.written))) << row.says;
            std::filesystem::remove(dir / row.written);
        }
        EXPECT_EQ(Contents(dir), before) << row.says;
    }
}

TEST_F(EditorHost, AFileDialogAndItsAnswerComeInPairs)
{
    const struct {
        const char* lines;
        const char* says;
    } rows[] = {
        {"menu 138 1\n", "s.txt:2: a file dialog opened and no file line before it answers it: 'menu 138 1'"},
        {"menu 138 0\n", "s.txt:2: a file dialog opened and no file line before it answers it: 'menu 138 0'"},
        {"file a\nidle 1\n", "s.txt:2: no file dialog opened to take this answer: 'file a'"},
        {"file cancel\n", "s.txt:2: no file dialog opened to take this answer: 'file cancel'"},
        {"file cancel\nfile b\nmenu 138 1\n", "s.txt:3: no file dialog opened to take this answer: 'file b'"},
    };
    for (const auto& row : rows) {
        {
            std::ofstream s(dir / "s.txt");
            s << "# a dialog and its answer\n" << row.lines;
        }
        const auto r = RunReal({"--ui-script", "s.txt", "-S", "never.plist"});
        EXPECT_EQ(r.exitCode, 1) << row.says;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_EQ(Files(), (std::set<std::string>{"s.txt"})) << row.says;
    }
}

TEST_F(EditorHost, AProgramFileTakesItsExtensionFromItsOwnName)
{
    std::filesystem::create_directory(dir / "v1.0");
    std::filesystem::create_directory(dir / "sub");
    {
        std::ofstream s(dir / "s.txt");
        s << "file v1.0/a\nmenu 138 1\nfile sub/../b\nmenu 138 1\nfile v1.0/a\nmenu 138 0\n";
    }
    const auto r = RunReal({"--ui-script", "s.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto all = Contents(dir);
    std::set<std::string> names;
    for (const auto& [name, bytes] : all)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"s.txt", "v1.0", "v1.0/a.fxp", "sub", "b.fxp"}));
    EXPECT_EQ(all.at("v1.0/a.fxp").size(), 11716u);
    EXPECT_EQ(all.at("b.fxp"), all.at("v1.0/a.fxp"));
}

// The editor's images are found next to the unit library however its path
// is spelled: absolute, relative to the working folder, with "./" or without
// (a bare name is the file here), or through a link.
TEST_F(EditorHost, ARelativeUnitPathFindsTheEditorsImages)
{
    namespace fs = std::filesystem;
    ASSERT_EQ(RunReal({"--editor-png", "absolute.png"}).exitCode, 0);
    const std::vector<uint8_t> expected = FileBytes(dir / "absolute.png");
    fs::create_directory(dir / "sub");
    fs::create_symlink(LUMRA_REAL_UNIT, dir / "sub" / "unit.so");
    fs::create_symlink(LUMRA_REAL_UNIT, dir / "unit.so");
    const std::string relative = fs::relative(LUMRA_REAL_UNIT, dir).string();
    for (const std::string& unit :
         {relative, "./" + relative, std::string("sub/unit.so"), std::string("./unit.so"), std::string("unit.so")}) {
        SCOPED_TRACE(unit);
        const auto r = Run({"--unit", unit, "--editor-png", "e.png"}, false);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(FileBytes(dir / "e.png"), expected);
        fs::remove(dir / "e.png");
    }
}

TEST_F(EditorHost, EditorOptionsWriteNoAudio)
{
    EXPECT_EQ(RunReal({"--editor-png", "e.png", "-o", "x.wav"}).exitCode, 2);
    EXPECT_EQ(RunReal({"--editor-png", "e.png", "song.mid"}).exitCode, 2);
    EXPECT_EQ(RunReal({"--editor-png", "e.png", "--no-render"}).exitCode, 2);
}

#endif

}  // namespace
