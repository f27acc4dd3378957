// The host's editor window on an X display, for the window tests: the
// host started with its window found and settled, synthetic input through
// the XTest extension, and waits that poll.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/StateFile.h"
#include "host/UnitHost.h"

// Xlib last: its macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace editor_window {

namespace fs = std::filesystem;

// A parameter of the unit (the real one) once it has restored the state
// saved in `path`.
inline AudioUnitParameterValue SavedParameter(const std::string& path, AudioUnitParameterID id)
{
    host::UnitHost fresh(LUMRA_REAL_UNIT);
    fresh.Start(44100, 512);
    fresh.RestoreState(host::ReadStateFile(path).get(), path);
    AudioUnitParameterValue value = -1;
    AudioUnitGetParameter(fresh.Unit(), id, kAudioUnitScope_Global, 0, &value);
    return value;
}

// Waits, looking every 20 ms, until the file is there or `seconds` passed.
inline bool AwaitFile(const fs::path& path, int seconds)
{
    for (int i = 0; i < seconds * 50 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(path);
}

// With `env`, NAME=VALUE entries that replace or join the environment's;
// with `errFile` or `errFd`, the standard error goes there; `closed`, the
// standard streams the program starts without.
inline pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env = {}, const std::string& errFile = {},
                   const std::vector<int>& closed = {}, int errFd = -1)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> all = env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(env.begin(), env.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; }))
            all.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : all)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    else if (!errFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const int fd : closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

inline int Wait(pid_t pid, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

inline Window FindWindow(Display* dpy, Window w, const char* name)
{
    char* n = nullptr;
    if (XFetchName(dpy, w, &n) && n) {
        const bool match = std::string(n) == name;
        XFree(n);
        if (match)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = FindWindow(dpy, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
}

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            GTEST_SKIP() << "no X display";
        int a, b, c, d;
        if (!XTestQueryExtension(dpy, &a, &b, &c, &d))
            GTEST_SKIP() << "no XTest extension";
        MakeFolder();
    }
    void MakeFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "lumra-editor-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        if (host > 0)
            Wait(host, 0.1);
        if (dpy)
            XCloseDisplay(dpy);
        if (!dir.empty())
            fs::remove_all(dir);
    }
    // The host's window, once it shows; 0 when none came.
    Window HostWindow()
    {
        Window win = 0;
        for (int i = 0; i < 500 && !win; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            win = FindWindow(dpy, DefaultRootWindow(dpy), "Lumra Sorak");
        }
        return win;
    }
    // Starts the host (Spawn's arguments) with the pointer away, and waits
    // for its window to show and settle: the window, or 0 when none came.
    Window StartEditor(std::vector<std::string> args, std::vector<std::string> env = {},
                       const std::string& errFile = {})
    {
        PointerAway();
        env.insert(env.end(), baseEnv.begin(), baseEnv.end());
        host = Spawn(std::move(args), std::move(env), errFile, closedStreams, errorStream);
        EXPECT_GT(host, 0) << "the host did not start";
        if (host <= 0)
            return 0;
        const Window win = HostWindow();
        if (win)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return win;
    }
    // The pointer in the screen's far corner, off the window, where the info
    // line describes nothing it hovers.
    void PointerAway()
    {
        XTestFakeMotionEvent(dpy, -1, DisplayWidth(dpy, DefaultScreen(dpy)) - 1,
                             DisplayHeight(dpy, DefaultScreen(dpy)) - 1, 0);
        XSync(dpy, False);
    }
    // A left click at window pixel (x, y).
    void Click(Window win, int x, int y)
    {
        MoveTo(win, x, y);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
    }
    void Escape()
    {
        const KeyCode code = XKeysymToKeycode(dpy, XK_Escape);
        XTestFakeKeyEvent(dpy, code, True, 0);
        XTestFakeKeyEvent(dpy, code, False, 0);
        XSync(dpy, False);
    }
    void MoveTo(Window win, int x, int y)
    {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XSync(dpy, False);
    }
    // What the window shows (a list drawn open included).
    cairo_surface_t* Screenshot(Window win, int w, int h)
    {
        cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        XImage* shot = XGetImage(dpy, win, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!shot)
            return out;
        cairo_surface_flush(out);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out) + y * cairo_image_surface_get_stride(out))[x] =
                    uint32_t(XGetPixel(shot, x, y) & 0xFFFFFF);
        cairo_surface_mark_dirty(out);
        XDestroyImage(shot);
        return out;
    }
    // Closed as a window manager closes it.
    void Close(Window win)
    {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = win;
        close.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, win, False, NoEventMask, &close);
        XSync(dpy, False);
    }
    // A stand-in for the desktop's file dialog: dir/bin/zenity running
    // `script` (put dir/bin on the host's PATH).
    void FakeDialog(const std::string& script)
    {
        fs::create_directory(dir / "bin");
        {
            std::ofstream zenity(dir / "bin" / "zenity");
            zenity << "#!/bin/sh\n" << script << "\n";
        }
        fs::permissions(dir / "bin" / "zenity", fs::perms(0755));
    }
    Display* dpy = nullptr;
    fs::path dir;
    pid_t host = -1;
    // What StartEditor adds to every host's environment, the standard
    // streams the host starts without, and a descriptor as its standard
    // error (in place of `errFile`).
    std::vector<std::string> baseEnv;
    std::vector<int> closedStreams;
    int errorStream = -1;
};

}  // namespace editor_window
