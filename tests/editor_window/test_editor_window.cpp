// lumra_host --editor on the X display: the window shows the picture that
// --editor-png draws, a synthetic click on the part on/off switch changes
// parameter 40, and closing the window ends the host, which then saves the
// state with that change; a stop signal during a program save from the
// window waits for the save; a stop signal closes the window from an open
// list or field, and a second one like the first stops the run; the last
// entry of the longest category list, taller than the window, is picked
// there; a click that strays a pixel picks nothing from the list it opens.
// Skipped without a display.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EditorWindowTest.h"
#include "host/StateFile.h"
#include "support/ProcessThreads.h"
#include "host/UnitHost.h"
#include "source/ProgramData.h"
#include "source/audiounit/EffectBaseAU.h"
#include "source/model/ParameterTable.h"

namespace {

using namespace editor_window;
using test_support::ReadText;
using test_support::ThreadName;
using test_support::ThreadsOf;

TEST_F(EditorWindow, ShowsThePictureTakesAClickAndSavesOnClose)
{
    const std::string png = (dir / "editor.png").string(), state = (dir / "state.plist").string();
    pid_t picture = Spawn({LUMRA_HOST_EXE, "--unit", LUMRA_REAL_UNIT, "--editor-png", png});
    ASSERT_EQ(Wait(picture, 60), 0);
    const Window win = StartEditor({LUMRA_HOST_EXE, "--unit", LUMRA_REAL_UNIT, "-q", "--editor", "-S", state});
    ASSERT_NE(win, 0u) << "the host opened no window";

    // The window shows what the picture shows.
    cairo_surface_t* expected = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(expected), h = cairo_image_surface_get_height(expected);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(dpy, win, &attributes));
    EXPECT_EQ(attributes.width, w);
    EXPECT_EQ(attributes.height, h);
    XImage* shot = XGetImage(dpy, win, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    cairo_surface_flush(expected);
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t e = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected) +
                                                                 y * cairo_image_surface_get_stride(expected))[x];
            const unsigned long s = XGetPixel(shot, x, y);
            differing += (e & 0xFFFFFF) != (s & 0xFFFFFF);
        }
    XDestroyImage(shot);
    cairo_surface_destroy(expected);
    EXPECT_EQ(differing, 0);

    // A click on the part on/off switch (471, 68).
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 491, 76, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    Close(win);
    ASSERT_EQ(Wait(host, 30), 0);
    host = -1;

    // Program 0 starts with the part on; the saved state has it off.
    host::UnitHost fresh(LUMRA_REAL_UNIT);
    fresh.Start(44100, 512);
    AudioUnitParameterValue before = -1;
    AudioUnitGetParameter(fresh.Unit(), 40, kAudioUnitScope_Global, 0, &before);
    EXPECT_EQ(before, 1.f);
    EXPECT_EQ(SavedParameter(state, 40), 0.f);
}

// A program saved from the window while the audio thread plays, its flush
// held, and a stop signal sent to the process (whichever thread the system
// gives it to) or to one of its threads (tgkill: the main thread, the audio
// thread, the one that takes the signals): the stop waits for the save to
// end, and no temporary file is left.
TEST_F(EditorWindow, AStopSignalDuringAProgramSaveLeavesNoTemporaryFile)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
#else
    // The desktop dialog answers with the file to save.
    const fs::path program = dir / "p.fxp";
    FakeDialog("echo '" + program.string() + "'");
    const std::string err = (dir / "err.txt").string();
    constexpr int kProcess = -1;
    const struct {
        int signal;
        const char* line;
    } stops[] = {
        {SIGHUP, "lumra_host: stopped by SIGHUP (the terminal hung up)\n"},
        {SIGPIPE, ""},
    };
    // The host starts with them at their default action (it leaves one that
    // was ignored alone).
    struct sigaction byDefault {}, saved[std::size(stops)] {};
    byDefault.sa_handler = SIG_DFL;
    for (size_t i = 0; i < std::size(stops); ++i)
        sigaction(stops[i].signal, &byDefault, &saved[i]);
    for (const auto& stop : stops) {
        size_t threads = 1;
        for (int aim = kProcess; aim < int(threads); ++aim) {
            {
                std::ofstream old(program);
                old << "old";
            }
            fs::remove_all(dir / "hold");
            fs::create_directory(dir / "hold");
            const Window win =
                StartEditor({LUMRA_HOST_EXE, "--unit", LUMRA_REAL_UNIT, "-q", "--editor"},
                            {"PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH"),
                             "LD_PRELOAD=" LUMRA_SYNC_LOG_LIB, "LUMRA_SYNC_HOLD=" + (dir / "hold").string(),
                             "LUMRA_SYNC_HOLD_NAME=p.fxp.partial-"},
                            err);
            ASSERT_NE(win, 0u) << "the host opened no window";

            // The presets menu (tag 138, at 17..73 x 348..363) opens its list at
            // its top, moved up to stay in the window: four entries, a separator
            // and nine categories, 16-pixel rows, 7 for the separator, 4 of frame.
            XWindowAttributes attributes;
            ASSERT_TRUE(XGetWindowAttributes(dpy, win, &attributes));
            const int listTop = std::max(0, std::min(348, attributes.height - (4 + 13 * 16 + 7)));
            Click(win, 45, 355);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Click(win, 57, listTop + 2 + 16 + 8);  // "Save preset"

            ASSERT_TRUE(AwaitFile(dir / "hold" / "held", 30)) << "no save began";
            const std::vector<pid_t> tids = ThreadsOf(host);
            threads = tids.size();
            std::string aimed = "the process";
            if (aim == kProcess) {
                kill(host, stop.signal);
            } else {
                aimed = ThreadName(host, tids[size_t(aim)]);
                syscall(SYS_tgkill, host, tids[size_t(aim)], stop.signal);
            }
            SCOPED_TRACE("signal " + std::to_string(stop.signal) + " to " + aimed);
            // Time for a host that does not wait to end the run mid-save.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            std::ofstream(dir / "hold" / "go").close();
            const int status = Wait(host, 30);
            host = -1;
            EXPECT_EQ(status, 128 + stop.signal);
            EXPECT_EQ(ReadText(err), stop.line);
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos) << e.path();
            // The save was carried out whole before the run ended.
            EXPECT_EQ(fs::file_size(program), 11716u);
        }
        // The main thread, the audio thread and the one that takes the signals.
        EXPECT_GE(threads, 3u);
    }
    for (size_t i = 0; i < std::size(stops); ++i)
        sigaction(stops[i].signal, &saved[i], nullptr);
#endif
}

// The program the state file saved as current.
int SavedProgram(const std::string& path)
{
    host::CFHolder state = host::ReadStateFile(path);
    CFStringRef key = CFStringCreateWithCString(nullptr, kBankStateKey, kCFStringEncodingASCII);
    auto bank = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state.get()), key));
    CFRelease(key);
    if (!bank || size_t(CFDataGetLength(bank)) != sizeof(ProgramData))
        return -1;
    int16_t saved = -1;
    std::memcpy(&saved, CFDataGetBytePtr(bank) + offsetof(ProgramData, savedProgram), sizeof saved);
    return saved;
}

// Whether `signal` is pending on the thread (sent and not taken yet). Unused
// under the sanitizers, which skip the test that asks.
[[maybe_unused]] bool PendingOn(pid_t pid, pid_t tid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigPnd:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// A stop signal sent to the program while a list, the program name's field,
// the typed file field or the desktop's file dialog is open closes the
// window as closing it does: nothing is picked or typed, the dialog ends,
// and -S saves the state.
TEST_F(EditorWindow, AStopSignalClosesTheWindowFromAnOpenListOrField)
{
    fs::create_directory(dir / "none");
    // A dialog that says it is up and then waits to be answered.
    FakeDialog("touch '" + (dir / "dialog-up").string() + "'\nexec sleep 60");
    const std::string withDialog = "PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH");
    const std::string noDialog = "PATH=" + (dir / "none").string();
    // The presets list opens moved up to end at the window's foot (see
    // below); "Load preset" is its first entry.
    const int listTop = 380 - (4 + 13 * 16 + 7);
    const struct {
        const char* modal;
        std::string path;
        std::vector<std::pair<int, int>> clicks;
    } modals[] = {
        {"the presets list", noDialog, {{45, 355}}},
        {"the program name's field", noDialog, {{160, 217}}},
        {"the typed file field", noDialog, {{45, 355}, {57, listTop + 2 + 8}}},
        {"the desktop's file dialog", withDialog, {{45, 355}, {57, listTop + 2 + 8}}},
    };
    const std::string state = (dir / "state.plist").string();
    for (const auto& modal : modals)
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(modal.modal) + ", signal " + std::to_string(signal));
            fs::remove(state);
            fs::remove(dir / "dialog-up");
            const Window win =
                StartEditor({LUMRA_HOST_EXE, "--unit", LUMRA_REAL_UNIT, "-q", "--editor", "-S", state}, {modal.path});
            ASSERT_NE(win, 0u) << "the host opened no window";
            XWindowAttributes attributes;
            ASSERT_TRUE(XGetWindowAttributes(dpy, win, &attributes));
            cairo_surface_t* before = Screenshot(win, attributes.width, attributes.height);
            for (const auto& [x, y] : modal.clicks) {
                Click(win, x, y);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            if (modal.path == withDialog) {
                ASSERT_TRUE(AwaitFile(dir / "dialog-up", 10)) << "no dialog opened";
            } else {
                // Something opened over the editor.
                cairo_surface_t* open = Screenshot(win, attributes.width, attributes.height);
                const size_t bytes = size_t(cairo_image_surface_get_stride(open)) * size_t(attributes.height);
                EXPECT_NE(std::memcmp(cairo_image_surface_get_data(open), cairo_image_surface_get_data(before), bytes),
                          0);
                cairo_surface_destroy(open);
            }
            cairo_surface_destroy(before);
            kill(host, signal);
            const int status = Wait(host, 10);
            host = -1;
            EXPECT_EQ(status, 0) << "the window stayed open";
            EXPECT_TRUE(fs::exists(state));
            EXPECT_EQ(SavedProgram(state), 0) << "nothing was picked";
        }
}

// In the editor the first SIGINT or SIGTERM closes the window and the
// second stops the run: a second one sent to the same thread as the first
// is seen although the two are alike. Sent while -S is being saved (its
// flush held), after the window was closed: nothing is saved.
TEST_F(EditorWindow, ASecondStopSignalToTheSameThreadStopsTheRun)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
#else
    const std::string state = (dir / "state.plist").string(), err = (dir / "err.txt").string();
    const struct {
        int signal;
        const char* line;
    } stops[] = {
        {SIGINT, "lumra_host: stopped by SIGINT (interrupted)\n"},
        {SIGTERM, "lumra_host: stopped by SIGTERM (asked to terminate)\n"},
    };
    for (const auto& stop : stops) {
        size_t threads = 1;
        for (size_t aim = 0; aim < threads; ++aim) {
            fs::remove_all(dir / "hold");
            fs::create_directory(dir / "hold");
            const Window win =
                StartEditor({LUMRA_HOST_EXE, "--unit", LUMRA_REAL_UNIT, "-q", "--editor", "-S", state},
                            {"LD_PRELOAD=" LUMRA_SYNC_LOG_LIB, "LUMRA_SYNC_HOLD=" + (dir / "hold").string(),
                             "LUMRA_SYNC_HOLD_NAME=state.plist.partial-"},
                            err);
            ASSERT_NE(win, 0u) << "the host opened no window";
            Close(win);
            ASSERT_TRUE(AwaitFile(dir / "hold" / "held", 30)) << "no save began";
            const std::vector<pid_t> tids = ThreadsOf(host);
            threads = tids.size();
            const std::string aimed = ThreadName(host, tids[aim]);
            SCOPED_TRACE("signal " + std::to_string(stop.signal) + " to " + aimed);
            syscall(SYS_tgkill, host, tids[aim], stop.signal);
            // The second once the first has been taken: two sent before
            // that are one for the system.
            bool taken = false;
            for (int i = 0; i < 100 && !(taken = !PendingOn(host, tids[aim], stop.signal)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(taken) << "the first signal stays pending on the thread";
            syscall(SYS_tgkill, host, tids[aim], stop.signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::ofstream(dir / "hold" / "go").close();
            const int status = Wait(host, 30);
            host = -1;
            EXPECT_EQ(status, 128 + stop.signal);
            EXPECT_EQ(ReadText(err), stop.line);
            EXPECT_EQ(std::vector<std::string>(), [&] {
                std::vector<std::string> left;
                for (const auto& e : fs::directory_iterator(dir))
                    if (e.path().filename().string().rfind("state.plist", 0) == 0)
                        left.push_back(e.path().filename().string());
                return left;
            }()) << "nothing is saved";
        }
        // The main thread and the one that takes the signals at least.
        EXPECT_GE(threads, 2u);
    }
#endif
}

// "Wind:" lists 36 programs, more than the 380-pixel window holds: the list
// fills the window's height and scrolls with the wheel, and its last entry,
// program 254, is picked with the mouse.
TEST_F(EditorWindow, TheLastEntryOfTheLongestCategoryIsPickedInTheWindow)
{
    const std::string state = (dir / "state.plist").string();
    const Window win = StartEditor({LUMRA_HOST_EXE, "--unit", LUMRA_REAL_UNIT, "-q", "--editor", "-S", state});
    ASSERT_NE(win, 0u) << "the host opened no window";
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(dpy, win, &attributes));
    ASSERT_EQ(attributes.height, 380);

    // The presets list (see above) opens moved up to end at the window's
    // foot; "Wind:" is its 13th entry, after the separator.
    const int listTop = 380 - (4 + 13 * 16 + 7);
    Click(win, 45, 355);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    MoveTo(win, 45, listTop + 2 + 11 * 16 + 7 + 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The submenu fills the window's height: its left edge is the first
    // column of frame colour from top to bottom.
    XImage* shot = XGetImage(dpy, win, 0, 0, unsigned(attributes.width), 380, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    int left = -1;
    for (int x = 0; x < attributes.width && left < 0; ++x) {
        bool frame = true;
        for (int y = 0; y < 380 && frame; ++y)
            frame = (XGetPixel(shot, x, y) & 0xFFFFFF) == 0x787878;
        if (frame)
            left = x;
    }
    XDestroyImage(shot);
    ASSERT_GE(left, 0) << "no list as tall as the window";

    // Arrow strips of 14 pixels inside a 2-pixel frame leave 21 rows of 16
    // pixels from y = 16; scrolled to its end, the last entry is row 21.
    MoveTo(win, left + 20, 200);
    for (int i = 0; i < 10; ++i) {
        XTestFakeButtonEvent(dpy, 5, True, 0);
        XTestFakeButtonEvent(dpy, 5, False, 0);
    }
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    MoveTo(win, left + 20, 16 + 20 * 16 + 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cairo_surface_t* picture = Screenshot(win, attributes.width, 380);
    // For a person to look at, in the build tree's folder of pictures.
    std::error_code ignored;
    fs::create_directories(LUMRA_PICTURES_DIR, ignored);
    cairo_surface_write_to_png(picture, (fs::path(LUMRA_PICTURES_DIR) / "editor_window_wind_list.png").c_str());
    cairo_surface_destroy(picture);
    Click(win, left + 20, 16 + 20 * 16 + 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    Close(win);
    ASSERT_EQ(Wait(host, 30), 0);
    host = -1;
    EXPECT_EQ(SavedProgram(state), 254);
}

// The lists open over their controls: a click whose pointer strays a pixel
// between press and release (on the filter type at 486 312, on the pitch
// page's controller menu at 361 365) leaves the list open with nothing
// picked; a click on an entry then picks it, Escape closes it.
TEST_F(EditorWindow, AClickThatStraysAPixelLeavesTheListOpenAndPicksNothing)
{
    const std::string state = (dir / "state.plist").string();
    const Window win = StartEditor({LUMRA_HOST_EXE, "--unit", LUMRA_REAL_UNIT, "-q", "--editor", "-S", state});
    ASSERT_NE(win, 0u) << "the host opened no window";
    auto strayingClick = [&](int x, int y) {
        MoveTo(win, x, y);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        MoveTo(win, x + 1, y);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    // The filter type list (six 16-pixel rows in 4 pixels of frame) opens
    // moved up to end at the window's foot: "BP 12dB" lies under the press,
    // "HP 12dB" below it.
    strayingClick(486, 312);
    Click(win, 486, 380 - 100 + 2 + 2 * 16 + 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    strayingClick(361, 365);
    Escape();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    Close(win);
    ASSERT_EQ(Wait(host, 30), 0);
    host = -1;

    // Program 0 as it starts, but for the filter type picked by the click.
    host::UnitHost unit(LUMRA_REAL_UNIT);
    unit.Start(44100, 512);
    auto values = [&] {
        std::vector<AudioUnitParameterValue> v(kNumParams, -1);
        for (int id = 0; id < kNumParams; ++id)
            AudioUnitGetParameter(unit.Unit(), AudioUnitParameterID(id), kAudioUnitScope_Global, 0, &v[size_t(id)]);
        return v;
    };
    std::vector<AudioUnitParameterValue> expected = values();
    EXPECT_EQ(expected[kParamFilterType], 3.f);  // LP 24dB
    expected[kParamFilterType] = 2.f;            // HP 12dB
    unit.RestoreState(host::ReadStateFile(state).get(), state);
    EXPECT_EQ(values(), expected);
}

}  // namespace
