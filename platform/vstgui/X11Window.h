// A real window on an X display that shows a pane (a frame's platform
// control, or a host pane holding one) and drives it:
//
// - mouse buttons 1-3 (left, middle, right), the modifiers (Shift, Mod4 as
//   the command key, Mod1 as option, Control), moves, double clicks (a
//   second press of the same button within 400 ms and 4 pixels) and leaving
//   the window become the kit's mouse calls; keys go to the pane's key
//   handling;
// - what the pane asks to have redrawn is drawn into the window's picture
//   and shown;
// - while it is open the window is the kit's provider of pop-up lists and
//   text editing (drawn by the kit inside the window) and of the file dialog
//   (the desktop's dialog, zenity, run with an argument vector, when it is
//   installed; else a path typed into a field in the window), wherever no
//   scripted provider is installed.
//
// - memory running short leaves the window as it was: a drawing that runs
//   short is asked for again and shown once it is whole; a list or a text
//   field that cannot be drawn is closed (or not opened), and the kit's
//   caller gets std::bad_alloc, which the editor tells on its info line;
//   what the window puts on the screen needs no memory of its own after it
//   opened (X11Picture.h). Xlib's own memory for reading the server's
//   events and answers is not the window's to check: Xlib ends the
//   connection (the window counts as lost) or the process when it gets
//   none; so the window awaits no answer from the server while it runs,
//   and has the keyboard's tables loaded as it opens and kept when another
//   keyboard takes over (a map changed on the server is loaded at the next
//   key, with a round trip);
// - a lost connection (the X server killed, a remote session dropped) ends
//   nothing by itself: the window counts as closed (connectionLost says
//   why), where Xlib would end the process;
// - a window asked to close (closeWhen) whose server does not let it close
//   within a second (frozen, or too slow) has its connection cut, so that
//   no call waits on the server any longer.
//
// Not done: resizing, the wheel anywhere but on an open list, input methods
// (typed text is Latin-1), keyboard focus between views, several windows
// sharing the providers.
#pragma once

#include <atomic>
#include <string>

#include <cairo.h>

#include "carbon/HIView.h"
#include "vstgui/KitProviders.h"

struct X11WindowState;

class X11Window : public KitPopupProvider, public KitTextProvider, public KitFileProvider {
public:
    // Opens a window of the pane's size titled `title` on the display named
    // by DISPLAY, and shows it; null when no display can be opened, when its
    // screen is not TrueColor (palette or grey screens: the pane's colours
    // cannot be put there as they are), or when memory runs short for what
    // the window needs (its pictures, the pane drawn whole), then with
    // `why` set for the last two and nothing left behind. std::bad_alloc
    // when not even `why` can be said.
    static X11Window* open(HIViewRef content, const char* title, std::string* why = nullptr);
    // True when an X display can be opened.
    static bool DisplayAvailable();
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Handles events and redraws for `seconds`, running the calling thread's
    // run loop between them (its timers fire). False once the user closed
    // the window.
    bool runFor(double seconds);
    // Handles what is pending and redraws what is due, without waiting.
    bool processPending();
    bool isOpen() const;
    // The connection to the X server failed (the window counts as closed).
    bool connectionLost() const;
    // The display's name, as the connection names it (":0").
    std::string displayName() const;
    // Once `request` is set (by another thread, say a host's stop), the
    // window closes as when the user closes it: looked at between events,
    // also while a list or a text field is open, which then picks or types
    // nothing, and while the desktop's file dialog runs, which is ended.
    // Null: nothing but the user closes it. Given once. Should the server
    // keep the window from closing for a second after the request (a call
    // waiting on a frozen server), the connection is cut: the waiting call
    // returns, and the window closes as a lost one.
    void closeWhen(const std::atomic<bool>* request);

    // The window's picture as the X server holds it (opaque ARGB32;
    // released by the caller), or null.
    cairo_surface_t* screenshot();
    unsigned long windowId() const;
    void* display() const;

    // Providers.
    KitMenuChoice choose(const KitMenuRequest& menu) override;
    bool edit(const KitTextRequest& request, std::string& text) override;
    bool choose(const KitFileRequest& request, std::string& path) override;

    // The desktop's file dialog: true with `available` set when one is
    // installed and ran; path empty when cancelled.
    // With `closing`, the dialog is ended (as cancelled) once it is set.
    static bool RunDesktopFileDialog(const KitFileRequest& request, std::string& path, bool& available,
                                     const std::atomic<bool>* closing = nullptr);

private:
    X11Window() = default;
    X11WindowState* s = nullptr;
};
