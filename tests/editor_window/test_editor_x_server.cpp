// lumra_host --editor on an X server that each test starts and ends itself:
// the server killed while the window is open (idle, a list, a field, a
// program file being saved) ends the run as a failure that leaves every
// file as it was; a stop signal while the server is frozen ends the run at
// once, saving the state; a screen the editor cannot draw on is refused;
// closed standard streams and a standard error that takes nothing leave the
// window to the user; a list or field opened short of memory leaves the
// window going on. Skipped without Xvfb.
#include <poll.h>
#include <sys/resource.h>

#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "EditorWindowTest.h"
#include "support/FullPipe.h"
#include "support/ProcessThreads.h"
#include "support/XServer.h"

namespace {

using namespace editor_window;
using test_support::ReadText;
using test_support::XServer;

// Every file of the folder with its bytes, a temporary one under a common
// name.
std::map<std::string, std::string> Contents(const fs::path& dir)
{
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (const size_t at = name.find(".partial-"); at != std::string::npos)
            name = name.substr(0, at) + ".partial-XXXXXX";
        if (e.is_regular_file())
            all[name] = ReadText(e.path());
    }
    return all;
}

class OwnXServer : public EditorWindow {
protected:
    // The hosts run in the test's folder: -S st.plist is written there.
    void SetUp() override
    {
        MakeFolder();
        if (!dir.empty())
            fs::current_path(dir);
    }
    void TearDown() override
    {
        if (server)
            server->Thaw();
        fs::current_path(home_);
        EditorWindow::TearDown();
        dpy = nullptr;
        server.reset();
    }
    // A new server (any other ended), this test's connection to it, and
    // the hosts' DISPLAY.
    void Serve(const std::string& screen, const std::vector<std::string>& extra = {})
    {
        Disconnect();
        server.reset();
        server = std::make_unique<XServer>(screen, extra);
        if (server->name().empty())
            GTEST_SKIP() << "no Xvfb";
        dpy = XOpenDisplay(server->name().c_str());
        ASSERT_NE(dpy, nullptr) << server->name();
        baseEnv = {"DISPLAY=" + server->name()};
    }
    // Before the server is killed or frozen: Xlib would end this process
    // on a lost connection, and wait on a frozen one.
    void Disconnect()
    {
        if (dpy)
            XCloseDisplay(dpy);
        dpy = nullptr;
    }
    // The host started (Spawn's arguments, -S st.plist with them), its
    // window shown, not ended by itself a moment later.
    Window StartEditorHere(std::vector<std::string> args, std::vector<std::string> env = {},
                           const std::string& errFile = {})
    {
        const Window win = StartEditor(std::move(args), std::move(env), errFile);
        int status = 0;
        EXPECT_NE(waitpid(host, &status, WNOHANG), host) << "the host ended by itself: " << status;
        return win;
    }
    std::unique_ptr<XServer> server;
    const fs::path home_ = fs::current_path();
    const std::vector<std::string> kEditor = {LUMRA_HOST_EXE, "--unit", LUMRA_REAL_UNIT, "--editor", "-S",
                                              "st.plist"};
};

// The presets menu opens its list moved up to end at the window's foot
// (see test_editor_window.cpp): "Load preset" and "Save preset" are its
// first entries.
constexpr int kListTop = 380 - (4 + 13 * 16 + 7);
constexpr std::pair<int, int> kPresets = {45, 355}, kLoad = {57, kListTop + 2 + 8},
                              kSave = {57, kListTop + 2 + 16 + 8};

std::vector<std::string> With(std::vector<std::string> args, std::initializer_list<const char*> more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(OwnXServer, ALostConnectionEndsTheRunAsAFailureLeavingEveryFile)
{
    fs::create_directory(dir / "none");
    // A dialog that answers with the program file to save.
    FakeDialog("echo '" + (dir / "p.fxp").string() + "'");
    const std::string err = (dir / "err.txt").string();
    const struct {
        const char* when;
        std::vector<std::pair<int, int>> clicks;
        bool saving;
    } cases[] = {
        {"idle", {}, false},
        {"the presets list open", {kPresets}, false},
        {"the program name's field open", {{160, 217}}, false},
        {"the typed file field open", {kPresets, kLoad}, false},
        {"a program file being saved", {kPresets, kSave}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        std::vector<std::string> env = {"PATH=" + (dir / "none").string()};
        if (c.saving) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            continue;  // a preloaded library cannot come before the sanitizer's
#endif
            fs::remove_all(dir / "hold");
            fs::create_directory(dir / "hold");
            env = {"PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH"), "LD_PRELOAD=" LUMRA_SYNC_LOG_LIB,
                   "LUMRA_SYNC_HOLD=" + (dir / "hold").string(), "LUMRA_SYNC_HOLD_NAME=p.fxp.partial-"};
        }
        Serve("1280x1024x24");
        for (const char* name : {"st.plist", "e.png", "p.fxp"})
            std::ofstream(dir / name) << "old";
        auto before = Contents(dir);
        const Window win = StartEditorHere(With(kEditor, {"-q", "--editor-png", "e.png"}), env, err);
        ASSERT_NE(win, 0u) << "the host opened no window";
        for (const auto& [x, y] : c.clicks) {
            Click(win, x, y);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (c.saving) {
            ASSERT_TRUE(AwaitFile(dir / "hold" / "held", 30)) << "no save began";
        }
        Disconnect();
        server->Kill();
        if (c.saving) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::ofstream(dir / "hold" / "go").close();
        }
        EXPECT_EQ(Wait(host, 30), 1);
        host = -1;
        EXPECT_EQ(ReadText(err), "lumra_host: lost the connection to the X display '" + server->name() + "'\n");
        fs::remove(err);
        // Saved whole before the connection was found lost.
        if (c.saving)
            before["p.fxp"] = ReadText(dir / "p.fxp");
        EXPECT_EQ(Contents(dir), before);
        if (c.saving) {
            EXPECT_EQ(fs::file_size(dir / "p.fxp"), 11716u);
        }
    }
}

// Frozen by SIGSTOP: the first stop signal closes the window as ever; the
// server not letting it close, the connection is cut, and the state saved.
TEST_F(OwnXServer, AStopSignalEndsTheRunWhileTheServerIsFrozen)
{
    const struct {
        int signal;
        std::vector<std::pair<int, int>> clicks;
    } cases[] = {{SIGTERM, {}}, {SIGINT, {kPresets}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal) + (c.clicks.empty() ? ", idle" : ", a list open"));
        Serve("1280x1024x24");
        std::ofstream(dir / "st.plist") << "old";
        const Window win = StartEditorHere(With(kEditor, {"-q"}));
        ASSERT_NE(win, 0u) << "the host opened no window";
        for (const auto& [x, y] : c.clicks) {
            Click(win, x, y);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        Disconnect();
        server->Freeze();
        kill(host, c.signal);
        EXPECT_EQ(Wait(host, 20), 0) << "the run waited for the server";
        host = -1;
        const auto after = Contents(dir);
        EXPECT_EQ(after.count("st.plist.partial-XXXXXX"), 0u);
        EXPECT_GT(after.at("st.plist").size(), 1000u) << "the state is saved";
        server->Thaw();
    }
}

// Palette and grey screens are refused before anything is written; an
// 8-bit TrueColor screen shows the editor.
TEST_F(OwnXServer, AScreenTheEditorCannotDrawOnIsRefused)
{
    const std::string err = (dir / "err.txt").string();
    const struct {
        std::vector<std::string> extra;
        const char* refusal;  // null: drawn
    } cases[] = {
        {{}, "is 8-bit PseudoColor; the editor draws only on TrueColor screens\n"},
        {{"-cc", "0"}, "is 8-bit StaticGray; the editor draws only on TrueColor screens\n"},
        {{"-cc", "4"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : "TrueColor");
        Serve("1280x1024x8", c.extra);
        std::ofstream(dir / "st.plist") << "old";
        const auto before = Contents(dir);
        if (c.refusal) {
            host = Spawn(With(kEditor, {"-q"}), baseEnv, err);
            EXPECT_EQ(Wait(host, 30), 1);
            host = -1;
            EXPECT_EQ(ReadText(err),
                      "lumra_host: the screen of the X display '" + server->name() + "' " + c.refusal);
            fs::remove(err);
            EXPECT_EQ(Contents(dir), before);
            continue;
        }
        const Window win = StartEditorHere(With(kEditor, {"-q"}));
        ASSERT_NE(win, 0u) << "the host opened no window";
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(dpy, win, &attributes));
        XImage* shot = XGetImage(dpy, win, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                 AllPlanes, ZPixmap);
        ASSERT_NE(shot, nullptr);
        std::set<unsigned long> colours;
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                colours.insert(XGetPixel(shot, x, y));
        XDestroyImage(shot);
        EXPECT_GT(colours.size(), 16u) << "the window is not drawn";
        Close(win);
        EXPECT_EQ(Wait(host, 30), 0);
        host = -1;
    }
}

// The window stays until the user (here a stop signal) closes it, and -S
// saves: with standard streams closed (all three without -S: the X
// connection is then the first file the host opens), and with a standard
// error that takes nothing (the "playing" line is left out).
TEST_F(OwnXServer, ClosedStreamsOrAFullStandardErrorLeaveTheWindowToTheUser)
{
    Serve("1280x1024x24");
    const struct {
        const char* what;
        std::vector<int> closed;
        bool fullError;
        bool save;
    } cases[] = {
        {"<&- 2>&-", {0, 2}, false, true},
        {">&- 2>&-", {1, 2}, false, true},
        {"<&- >&- 2>&-", {0, 1, 2}, false, false},
        {"a full standard error", {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "st.plist");
        test_support::FullPipe full;
        closedStreams = c.closed;
        errorStream = c.fullError ? full.WriteEnd() : -1;
        const Window win =
            StartEditorHere(c.save ? kEditor : std::vector<std::string>(kEditor.begin(), kEditor.end() - 2));
        full.CloseWriteEnd();
        ASSERT_NE(win, 0u) << "the host opened no window";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(host, SIGTERM);
        EXPECT_EQ(Wait(host, 20), 0);
        host = -1;
        EXPECT_EQ(fs::exists(dir / "st.plist"), c.save);
    }
}

// The host's address space held to a little more than it uses (no
// picture's worth of memory to be had, as a machine short of memory leaves
// it) while the presets list or the program name's field opens, on a 24-
// and a 16-bit screen: the window goes on, a click once memory is back
// reaches the editor, and closing the window saves the state with it.
TEST_F(OwnXServer, AListOrAFieldOpenedShortOfMemoryLeavesTheWindowGoingOn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than such a limit leaves";
#else
    const std::string err = (dir / "err.txt").string();
    const auto addressSpace = [](pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                return std::stoull(line.substr(7)) * 1024;
        return 0ull;
    };
    for (const char* screen : {"1280x1024x24", "1280x1024x16"}) {
        for (const auto& [x, y] : {kPresets, std::pair<int, int>{160, 217}}) {
            SCOPED_TRACE(std::string(screen) + " at " + std::to_string(x) + "," + std::to_string(y));
            Serve(screen);
            fs::remove(dir / "st.plist");
            const Window win = StartEditorHere(With(kEditor, {"-q"}), {}, err);
            ASSERT_NE(win, 0u) << "the host opened no window";
            const rlimit tight{rlim_t(addressSpace(host) + (512 << 10)), RLIM_INFINITY};
            ASSERT_EQ(prlimit(host, RLIMIT_AS, &tight, nullptr), 0);
            Click(win, x, y);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Escape();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const rlimit back{RLIM_INFINITY, RLIM_INFINITY};
            ASSERT_EQ(prlimit(host, RLIMIT_AS, &back, nullptr), 0);
            int status = 0;
            ASSERT_NE(waitpid(host, &status, WNOHANG), host) << "the host ended: " << ReadText(err);
            // The part on/off switch.
            Click(win, 491, 76);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Close(win);
            EXPECT_EQ(Wait(host, 30), 0);
            host = -1;
            EXPECT_EQ(ReadText(err), "");
            // Program 0 starts with the part on; the saved state has it off.
            EXPECT_EQ(SavedParameter((dir / "st.plist").string(), 40), 0.f);
        }
    }
#endif
}

}  // namespace
