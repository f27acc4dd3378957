// What an allocation failure leaves in the host's window of the editor, on
// X servers of the test's own with a 24-bit and a 16-bit TrueColor screen.
// The window's thread meets each allocation of a path failing in turn, the C
// library's included (FailingAllocator.h replaces malloc, which Cairo,
// pixman and FreeType allocate with): the window opening; a click and the
// redraw it brings; a list opened, walked with a key and closed; the name
// field typed into; "Save preset" through the typed file field and through
// the desktop's dialog; a step of the help page; the first keys, of two
// keyboards in turn. While it runs, the window awaits no answer of the
// server: the program stands in for XCB's wait for one and counts them. The
// events are sent before the failure is armed and read by the window while
// it is armed. What the X library (Xlib, XCB) asks for itself is spared: it
// ends the connection or the process when it gets none, which no caller can
// prevent (docs/threads.md).
//
// A window that cannot open says why and leaves nothing. An open one goes
// on as it was: it keeps its connection and closes no sooner than asked, no
// list or field is left open, the editor says "Failed: out of memory" (a
// save its own "Save preset failed: out of memory") where the action was
// not carried out and is then as before it, or else as after a clean run;
// once the next rounds have drawn what could not be drawn, the window shows
// the same picture as after a clean or an untouched run, apart from the
// info line (and the panel's animation); a click afterwards reaches the
// editor; and once the window is closed, the unit's state saves and
// restores. Memory that runs out for good while the window works (every
// allocation from the first the path makes) leaves it the same way.
//
// Each trial runs in a process of its own, forked from the test's once that
// has drawn the path clean (so every trial starts from the same caches):
// Cairo's own end of the process when an allocation fails while it fills in
// a line (docs/threads.md) is told apart by the failure's stack and counted, any
// other end fails the test. In the sanitizers' build, LeakSanitizer looks
// for blocks a trial left unreachable; counting blocks cannot tell them from
// what Cairo keeps for later drawings.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <type_traits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "allocation/EditorLook.h"
#include "allocation/FailingAllocator.h"
#include "allocation/FailurePoints.h"
#include "allocation/ForkedTrial.h"
#include "allocation/HostedUnit.h"
#include "allocation/SavedResults.h"
#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/HelpPages.h"
#include "editor/LumraPanel.h"
#include "support/Watchdog.h"
#include "support/XServer.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "vstgui/X11Window.h"

namespace {

namespace fa = failing_allocator;
namespace fs = std::filesystem;
using namespace hosted_unit;

constexpr const char* kOutOfMemory = "Failed: out of memory";
constexpr const char* kSaveFailed = "Save preset failed: out of memory";

// Window pixels: the presets menu, the name field and the part on/off
// switch.
constexpr int kPresetsX = 45, kPresetsY = 355, kNameX = 160, kNameY = 217, kSwitchX = 491, kSwitchY = 76;

// Xlib awaits each answer of the server in XCB, whose wait the test program
// stands in for: the window's round trips are counted.
std::atomic<long> gRoundTrips{0};

}  // namespace

extern "C" void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e)
{
    using Wait = void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**);
    static const auto next = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "xcb_wait_for_reply64"));
    gRoundTrips.fetch_add(1);
    return next(c, request, e);
}

extern "C" void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e)
{
    using Wait = void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**);
    static const auto next = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "xcb_wait_for_reply"));
    gRoundTrips.fetch_add(1);
    return next(c, request, e);
}

namespace {

// The test's own connection, which sends the user's input (XTest).
class Input {
public:
    explicit Input(Display* display) : display_(display) {}
    // Before the connection closes.
    void Close()
    {
        if (keyboard_)
            XCloseDevice(display_, keyboard_);
        keyboard_ = nullptr;
    }
    void MoveTo(int x, int y) { XTestFakeMotionEvent(display_, 0, x, y, 0); }
    void Click(int x, int y)
    {
        MoveTo(x, y);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XTestFakeButtonEvent(display_, 1, False, 0);
    }
    void Key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(display_, sym);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
    }
    // A key of the server's own keyboard rather than XTest's: the keys that
    // follow come from another keyboard than the last one, which the server
    // tells its clients.
    void KeyOfTheServersKeyboard(KeySym sym)
    {
        if (!keyboard_) {
            int count = 0;
            XDeviceInfo* devices = XListInputDevices(display_, &count);
            for (int i = 0; i < count && !keyboard_; ++i)
                if (devices[i].use == IsXExtensionKeyboard && !std::strstr(devices[i].name, "XTEST"))
                    keyboard_ = XOpenDevice(display_, devices[i].id);
            XFreeDeviceList(devices);
        }
        ASSERT_NE(keyboard_, nullptr) << "the server has no keyboard of its own";
        const KeyCode code = XKeysymToKeycode(display_, sym);
        XTestFakeDeviceKeyEvent(display_, keyboard_, code, True, nullptr, 0, 0);
        XTestFakeDeviceKeyEvent(display_, keyboard_, code, False, nullptr, 0, 0);
    }
    void Sync() { XSync(display_, False); }
    Display* display() const { return display_; }

private:
    Display* display_;
    XDevice* keyboard_ = nullptr;
};

struct Path;

// A unit, its editor's view and the window showing it.
struct WindowHost {
    Host host;
    std::unique_ptr<X11Window> window;
    std::string why;  // what the window's opening said, when it did not open
    EffectEditor* Editor() const { return host.Editor(); }
    std::string Info() const { return Editor()->infoPanel->getText(); }
};

struct Path {
    const char* name;
    // What is done before the failure is armed (the window is open).
    std::function<void(WindowHost&, Input&)> setUp;
    // The user's input, sent before the failure is armed.
    std::function<void(WindowHost&, Input&)> events;
    // What the editor says when the action was not carried out, besides
    // "Failed: out of memory".
    const char* failure = kOutOfMemory;
    // The window itself opens armed (no setUp or events).
    bool opening = false;
    // The panel shows what it shows now, not an animation whose frames
    // depend on how many drawings there were (the help text).
    bool panelShown = false;
};

// Test names show the path, not the record's bytes.
void PrintTo(const Path& path, std::ostream* os)
{
    *os << path.name;
}

// The window's picture as the server holds it, apart from the info line's
// row and, unless `withPanel`, the panel: its pages animate (a pulse, a
// fading title, trails of what moves), one frame a drawing, so a drawing
// done again after a failure moves them on.
std::vector<uint32_t> Shown(WindowHost& w, bool withPanel)
{
    std::vector<uint32_t> pixels;
    cairo_surface_t* shot = w.window->screenshot();
    if (!shot)
        return pixels;
    const HIRect info = editor_look::InfoRow(*w.Editor());
    const CRect& p = w.Editor()->panel->size;
    const HIRect panel = withPanel ? HIRect{} : HIRect{double(p.left), double(p.top), double(p.width()), double(p.height())};
    const auto in = [](const HIRect& r, int x, int y) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    };
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    const unsigned char* data = cairo_image_surface_get_data(shot);
    const int stride = cairo_image_surface_get_stride(shot);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool masked = in(info, x, y) || in(panel, x, y);
            pixels.push_back(masked ? 0 : reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x]);
        }
    cairo_surface_destroy(shot);
    return pixels;
}

float PartSwitch(const WindowHost& w)
{
    AudioUnitParameterValue value = -1;
    AudioUnitGetParameter(w.host.unit, kParamInstOnOff, kAudioUnitScope_Global, 0, &value);
    return value;
}

struct Trial {
    // How its process ended (what it handed back aside), and whether a
    // check inside it failed.
    forked_trial::Ending ending;
    bool checksFailed = false;
    bool opened = false;
    std::string why;
    long allocations = 0;
    // The window's waits for an answer of the server while armed.
    long roundTrips = 0;
    bool injected = false;
    std::string escaped;
    // Once the window has settled after the path: still open, every area
    // it was asked to draw drawn, and what it and the editor show.
    bool open = false;
    bool settled = false;
    std::string info;
    std::string editor;
    std::vector<uint32_t> picture;
    std::string folder;  // what a save left in the working folder
    // The click afterwards, the close and the state saved then.
    bool clickTaken = false;
    OSStatus restored = -1;
    // A block no longer reachable (LeakSanitizer, in the sanitizers'
    // build): the trial left it behind.
    bool leaked = false;
    int descriptors = 0;

    template <class Io>
    void Fields(Io&& io)
    {
        io(checksFailed), io(opened), io(why), io(allocations), io(roundTrips), io(injected), io(escaped), io(open);
        io(settled);
        io(info), io(editor), io(picture), io(folder), io(clickTaken), io(restored), io(leaked), io(descriptors);
    }
};

enum class Failing { none, once, forGood };

// A window of the editor on an X server of the test's own.
class WindowOnItsServer : public ::testing::Test {
protected:
    // Starts the server with a screen of `depth` bits.
    void Serve(int depth)
    {
        KitSetResourceDirectory(LUMRA_RESOURCE_DIR);
        // The X library's own memory (reading events and replies, a round
        // trip's record) is spared: when it runs out there, the library ends
        // the connection or the process itself.
        fa::SpareLibraries({"/libX11.so", "/libxcb.so"});
        // Each failure's stack, for a trial whose process ends.
        fa::TellFailures(true);
        server_ = std::make_unique<test_support::XServer>("1024x768x" + std::to_string(depth));
        if (server_->name().empty())
            GTEST_SKIP() << "no Xvfb";
        // The test's own process keeps no connection: each trial's makes its own.
        Display* display = XOpenDisplay(server_->name().c_str());
        ASSERT_NE(display, nullptr);
        int a, b, c, d;
        const bool xtest = XTestQueryExtension(display, &a, &b, &c, &d);
        XCloseDisplay(display);
        if (!xtest)
            GTEST_SKIP() << "no XTest extension";
        if (const char* display = std::getenv("DISPLAY"))
            display_ = display;
        if (const char* path = std::getenv("PATH"))
            path_ = path;
        setenv("DISPLAY", server_->name().c_str(), 1);
        // The saves' folder, also the working folder the typed file field
        // starts from; the desktop's dialog, where a path uses one, is a
        // script of the test's that answers with a file there.
        folder_ = saved_results::MakeFolder();
        ASSERT_FALSE(folder_.empty());
        home_ = fs::current_path();
        fs::current_path(folder_);
        bin_ = saved_results::MakeFolder();
        setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override
    {
        fa::SpareLibraries({});
        fa::TellFailures(false);
        if (!home_.empty())
            fs::current_path(home_);
        if (!folder_.empty())
            fs::remove_all(folder_);
        if (!bin_.empty())
            fs::remove_all(bin_);
        if (display_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display_.c_str(), 1);
        setenv("PATH", path_.c_str(), 1);
        server_.reset();
    }
    void DesktopDialog(const std::string& answer)
    {
        const fs::path zenity = fs::path(bin_) / "zenity";
        std::ofstream(zenity) << "#!/bin/sh\necho '" << answer << "'\n";
        fs::permissions(zenity, fs::perms(0755));
    }
    std::string Folder() const { return saved_results::Listing(folder_); }
    void EmptyFolder()
    {
        for (const auto& e : fs::directory_iterator(folder_))
            fs::remove_all(e.path());
    }

    // One run of the path on a fresh unit and window, in a process of its
    // own, its failAt-th allocation failing (or every one from there on).
    Trial RunOnce(const Path& path, Failing failing, long failAt, bool doIt = true)
    {
        EmptyFolder();
        const forked_trial::Ending ending = forked_trial::RunForked(
            [&] {
                const auto failures = [] {
                    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
                };
                const int before = failures();
                Trial run;
                // Nothing goes back into the test's own frames from here.
                try {
                    run = RunHere(path, failing, failAt, doIt, true);
                } catch (...) {
                    fa::Disarm();
                    run.escaped = "an exception out of the trial";
                }
                run.checksFailed = failures() != before;
                forked_trial::Bytes bytes;
                run.Fields([&](auto& field) { bytes.Put(field); });
                return bytes.data;
            },
            bin_ + "/errors", 60);
        Trial run;
        forked_trial::Bytes bytes = ending.bytes;
        if (!bytes.data.empty())
            run.Fields([&](auto& field) { bytes.Get(field); });
        run.ending = ending;
        run.ending.bytes = {};
        return run;
    }

    // The trial itself, in the trial's process.
    Trial RunHere(const Path& path, Failing failing, long failAt, bool doIt, bool checkLeaks)
    {
        Trial run;
        // A server may reset a new connection now and then (Xvfb does under load).
        Display* display = nullptr;
        for (int attempt = 0; attempt < 20 && !display; ++attempt)
            if (!(display = XOpenDisplay(server_->name().c_str())))
                usleep(20000);
        EXPECT_NE(display, nullptr);
        if (!display)
            return run;
        Input input(display);
        // The pointer off the window, as it opens.
        input.MoveTo(1023, 767);
        input.Sync();
        {
            WindowHost w;
            Ready(w.host);
            w.host.time = std::make_unique<VirtualTime>();
            w.host.root = HIViewCreate(nullptr, 800, 400);
            EXPECT_EQ(OpenEditor(w.host), noErr);
            const HIRect pane = HIViewGetFrame(w.Editor()->getFrame()->getPlatformControl());
            SizeControl(w.host.root, SInt16(pane.width), SInt16(pane.height));
            const auto arm = [&] {
                gRoundTrips = 0;
                if (failing == Failing::forGood)
                    fa::ArmRunningOut(failAt);
                else
                    fa::Arm(failing == Failing::once ? failAt : 0);
            };
            const auto disarm = [&] {
                run.allocations = fa::Disarm();
                run.roundTrips = gRoundTrips;
                run.injected = fa::Injected();
            };
            if (path.opening && doIt)
                arm();
            // Memory gone for good may leave none to say why: then the
            // opening throws, as an action does.
            bool thrown = false;
            try {
                w.window.reset(X11Window::open(w.host.root, "Lumra Sorak", &w.why));
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            if (path.opening && doIt)
                disarm();
            if (thrown)
                w.why = "cannot open a window: out of memory (thrown)";
            run.opened = w.window != nullptr;
            run.why = w.why;
            if (w.window) {
                // The editor's first timer period.
                w.window->runFor(1.1);
                if (path.setUp)
                    path.setUp(w, input);
                if (!path.opening && doIt) {
                    path.events(w, input);
                    input.Sync();
                    // In the window's connection, not read yet.
                    pollfd p{ConnectionNumber(static_cast<Display*>(w.window->display())), POLLIN, 0};
                    poll(&p, 1, 5000);
                    arm();
                    // Said once nothing fails any more.
                    char escaped[256] = "";
                    try {
                        w.window->runFor(0.3);
                    } catch (const std::exception& e) {
                        std::snprintf(escaped, sizeof escaped, "%s", e.what());
                    } catch (...) {
                        std::snprintf(escaped, sizeof escaped, "an exception");
                    }
                    disarm();
                    run.escaped = escaped;
                }
                // What could not be drawn is drawn in the rounds after.
                w.window->runFor(0.3);
                w.window->processPending();
                run.settled = !HIViewGetNeedsDisplay(w.host.root);
                run.open = w.window->isOpen() && !w.window->connectionLost();
                run.info = w.Info();
                run.editor = editor_look::Described(*w.Editor());
                run.picture = Shown(w, path.panelShown);
                run.folder = Folder();
                // A click on the part switch reaches the editor.
                const float before = PartSwitch(w);
                input.Click(kSwitchX, kSwitchY);
                input.MoveTo(1023, 767);
                input.Sync();
                w.window->runFor(0.3);
                run.clickTaken = PartSwitch(w) != before;
                w.window.reset();
            }
            // The state saved once the window is closed is whole: the unit
            // takes it back.
            CFPropertyListRef state = nullptr;
            UInt32 size = sizeof state;
            if (AudioUnitGetProperty(w.host.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                     &size) == noErr) {
                run.restored = AudioUnitSetProperty(w.host.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                                    0, &state, sizeof state);
                CFRelease(state);
            }
        }
        input.Close();
        XCloseDisplay(display);
        run.descriptors = saved_results::OpenDescriptors();
#if defined(__SANITIZE_ADDRESS__)
        run.leaked = checkLeaks && __lsan_do_recoverable_leak_check() != 0;
#else
        (void)checkLeaks;
#endif
        return run;
    }

    std::unique_ptr<test_support::XServer> server_;
    std::string display_, path_, folder_, bin_;
    fs::path home_;
};

class WindowAllocation : public WindowOnItsServer, public ::testing::WithParamInterface<std::tuple<Path, int>> {
protected:
    void SetUp() override { Serve(std::get<1>(GetParam())); }
};

class WindowFileField : public WindowOnItsServer {
protected:
    void SetUp() override { Serve(24); }
};

// The pointer resting on a point of the window, as a user's does before
// a click: the editor's timer has told of what lies under it.
std::function<void(WindowHost&, Input&)> Over(int x, int y)
{
    return [x, y](WindowHost& w, Input& input) {
        input.MoveTo(x, y);
        input.Sync();
        w.window->runFor(0.3);
    };
}

// The help page shown, the pointer on its down arrow.
void HelpShown(WindowHost& w, Input& input)
{
    const CRect& r = w.Editor()->helpSwitch->size;
    input.Click(int(r.left + r.right) / 2, int(r.top + r.bottom) / 2);
    input.Sync();
    w.window->runFor(0.3);
    const CRect arrow = w.Editor()->panel->help->downArrowRect;
    Over(int(arrow.left) + 1, int(arrow.top) + 1)(w, input);
}

void Press(Input& input)
{
    XTestFakeButtonEvent(input.display(), 1, True, 0);
    XTestFakeButtonEvent(input.display(), 1, False, 0);
}

// The presets list opened under the pointer and "Save preset" picked with
// the keys: where the list cannot open, they reach the pane, which takes
// none of them.
void PickSavePreset(Input& input)
{
    Press(input);
    input.Key(XK_Down);
    input.Key(XK_Down);
    input.Key(XK_Return);
}

const Path kPaths[] = {
    {"open", nullptr, nullptr, kOutOfMemory, true},
    {"click and redraw", Over(kSwitchX, kSwitchY), [](WindowHost&, Input& in) { Press(in); }},
    {"list", Over(kPresetsX, kPresetsY),
     [](WindowHost&, Input& in) {
         Press(in);
         in.Key(XK_Down);
         in.Key(XK_Escape);
     }},
    {"name field", Over(kNameX, kNameY),
     [](WindowHost&, Input& in) {
         Press(in);
         in.Key(XK_x);
         in.Key(XK_Return);
     }},
    {"typed file field", Over(kPresetsX, kPresetsY),
     [](WindowHost&, Input& in) {
         PickSavePreset(in);
         in.Key(XK_p);
         in.Key(XK_Return);
     },
     kSaveFailed},
    {"desktop file dialog", Over(kPresetsX, kPresetsY), [](WindowHost&, Input& in) { PickSavePreset(in); },
     kSaveFailed},
    {"help page", HelpShown, [](WindowHost&, Input& in) { Press(in); }, kOutOfMemory, false, true},
    // The window's first keys, from two keyboards in turn.
    {"first key", Over(kSwitchX, kSwitchY),
     [](WindowHost&, Input& in) {
         in.KeyOfTheServersKeyboard(XK_a);
         in.Key(XK_b);
     }},
};

// The failure points run; fewer under the sanitizers, where a trial takes
// longer.
std::vector<long> Points(long count)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return failure_points::Points(count, 4, 6);
#else
    return failure_points::Points(count, 8, 14);
#endif
}

TEST_P(WindowAllocation, LeavesTheWindowGoingOn)
{
    const Path& path = std::get<0>(GetParam());
    if (std::string(path.name) == "desktop file dialog")
        DesktopDialog(folder_ + "/p");
    // Once here, for what the first run of a process makes for good (fonts,
    // glyphs, images), which every trial's process then starts with; then
    // what every trial is held to: a clean run and an untouched one.
    RunHere(path, Failing::none, 0, true, false);
    const Trial clean = RunOnce(path, Failing::none, 0);
    ASSERT_FALSE(clean.ending.hung) << clean.ending.errors;
    ASSERT_EQ(clean.ending.signal, 0) << clean.ending.errors;
    ASSERT_FALSE(clean.checksFailed);
    ASSERT_TRUE(clean.opened) << clean.why;
    ASSERT_TRUE(clean.open);
    ASSERT_TRUE(clean.settled);
    ASSERT_FALSE(clean.injected);
    ASSERT_EQ(clean.escaped, "");
    ASSERT_TRUE(clean.clickTaken);
    ASSERT_EQ(clean.restored, noErr);
    ASSERT_GT(clean.allocations, 0);
    if (!path.opening) {
        ASSERT_EQ(clean.roundTrips, 0) << "the window awaited an answer of the server";
    }
    const Trial untouched = RunOnce(path, Failing::none, 0, false);
    ASSERT_EQ(untouched.ending.signal, 0) << untouched.ending.errors;
    ASSERT_EQ(clean.allocations, RunOnce(path, Failing::none, 0).allocations)
        << "the count of allocations is not repeatable";

    int refused = 0, recovered = 0, cairo = 0;
    const bool verbose = std::getenv("LUMRA_ALLOCATION_VERBOSE") != nullptr;
    std::vector<std::pair<Failing, long>> cases;
    for (long n : Points(clean.allocations))
        cases.push_back({Failing::once, n});
    cases.push_back({Failing::forGood, 1});
    for (const auto& [failing, n] : cases) {
        const std::string at = std::string(path.name) + ": allocation " + std::to_string(n) +
                               (failing == Failing::forGood ? " and every one after it" : "") + " of " +
                               std::to_string(clean.allocations);
        if (verbose)
            std::fprintf(stderr, "%s\n", at.c_str());
        const Trial run = RunOnce(path, failing, n);
        if (verbose)
            std::fputs(run.ending.errors.c_str(), stderr);
        ASSERT_FALSE(run.ending.hung) << at << " hung: " << run.ending.errors;
        if (forked_trial::CairoEndedIt(run.ending)) {
            ++cairo;
            continue;
        }
        ASSERT_EQ(run.ending.signal, 0) << at << " ended the process: " << run.ending.errors;
        ASSERT_EQ(run.ending.exitCode, 0) << at << " ended the process: " << run.ending.errors;
        EXPECT_FALSE(run.checksFailed) << at;
        if (!path.opening) {
            EXPECT_EQ(run.roundTrips, 0) << at << ": the window awaited an answer of the server";
        }
        ASSERT_TRUE(run.injected) << at;
        EXPECT_EQ(run.escaped, "") << at << " let an exception out";
        EXPECT_EQ(run.descriptors, clean.descriptors) << at << " left a descriptor open";
        // Counting blocks cannot tell a leak here: Cairo keeps the glyphs of
        // what a failure says and objects it may use again.
        EXPECT_FALSE(run.leaked) << at << " left blocks behind: " << run.ending.errors;
        EXPECT_EQ(run.restored, noErr) << at << ": the state saved afterwards";
        if (path.opening && !run.opened) {
            ++refused;
            EXPECT_TRUE((run.why.find("cannot open a window on the X display '") == 0 &&
                         run.why.find("': out of memory") != std::string::npos) ||
                        (failing == Failing::forGood && run.why == "cannot open a window: out of memory (thrown)"))
                << at << ": " << run.why;
            continue;
        }
        ASSERT_TRUE(run.opened) << at << ": " << run.why;
        EXPECT_TRUE(run.open) << at << " closed the window";
        EXPECT_TRUE(run.settled) << at << ": what the window could not draw was not drawn after";
        EXPECT_TRUE(run.clickTaken) << at << ": a click afterwards did not reach the editor";
        // A list or field that cannot be shown says so as any action does.
        const bool failed = run.info == kOutOfMemory || run.info == path.failure;
        failed ? ++refused : ++recovered;
        const Trial& like = failed ? untouched : clean;
        if (!failed) {
            EXPECT_EQ(run.info, clean.info) << at;
        }
        EXPECT_TRUE(run.editor == like.editor) << at << " (info line '" << run.info << "'): the editor differs from "
                                               << (failed ? "an untouched" : "a clean") << " run's in "
                                               << editor_look::DifferingLines(run.editor, like.editor);
        EXPECT_EQ(run.folder, like.folder) << at;
        EXPECT_TRUE(run.picture == like.picture) << at << ": the window shows another picture than "
                                                 << (failed ? "an untouched" : "a clean") << " run";
    }
    std::printf("%s at %d bits: %ld allocations, %zu failure points run: %d refused, %d recovered, %d ended by "
                "Cairo\n",
                path.name, std::get<1>(GetParam()), clean.allocations, cases.size(), refused, recovered, cairo);
}

// The typed file field starts with the working folder and a slash: taken
// as it is, it names the folder, and the save is refused on the info line
// with nothing written (the name rule would have made a hidden ".fxp").
TEST_F(WindowFileField, AFoldersNameIsRefusedOnTheInfoLine)
{
    const Path save = {"folder's name", Over(kPresetsX, kPresetsY), [](WindowHost&, Input& in) {
                           PickSavePreset(in);
                           in.Key(XK_Return);
                       }};
    const Trial run = RunHere(save, Failing::none, 0, true, false);
    ASSERT_TRUE(run.opened) << run.why;
    EXPECT_TRUE(run.open);
    EXPECT_EQ(run.info, "Save preset failed: it names a folder");
    EXPECT_EQ(run.folder, "");
    EXPECT_TRUE(run.clickTaken);
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowAllocation,
                         ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::Values(24, 16)),
                         [](const ::testing::TestParamInfo<std::tuple<Path, int>>& info) {
                             std::string name;
                             for (const char* c = std::get<0>(info.param).name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name + "_" + std::to_string(std::get<1>(info.param)) + "bit";
                         });

}  // namespace
