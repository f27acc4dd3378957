#include "vstgui/X11Window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "cf/CFRunLoop.h"
#include "vstgui/CDrawContext.h"
#include "vstgui/X11Overlays.h"
#include "vstgui/X11Picture.h"

using x11overlay::FieldOverlay;
using x11overlay::ListOverlay;
using x11overlay::Overlay;

struct X11WindowState {
    Display* dpy = nullptr;
    Window win = 0;
    Atom wmDelete = 0;
    int width = 1, height = 1;
    HIViewRef content = nullptr;
    X11Picture picture;
    bool open = true;
    Time lastPress = 0;
    unsigned lastButton = 0;
    int lastX = -100, lastY = -100;
    Overlay* overlay = nullptr;
    // The overlay could not be drawn: it was closed, and its opener is told.
    bool overlayFailed = false;
    const std::atomic<bool>* closeRequest = nullptr;
    bool providing = false;  // the kit's providers are this window
    // Set by Xlib's I/O-error exit handler, on the thread that met the error.
    bool lost = false;
    // A copy of the connection's socket for the watcher to cut: it stays
    // open until the watcher has ended, so it never names another file.
    int cutFd = -1;
    std::thread watcher;
    std::mutex watchLock;
    std::condition_variable watchWake;
    bool watchEnd = false;

    // Still open: not closed by the user, nor asked to close, nor lost.
    bool stillOpen()
    {
        if ((closeRequest && closeRequest->load()) || lost)
            open = false;
        return open;
    }
    void watchCloseRequest();
    bool make(HIViewRef pane, const char* title);
    void present(int x, int y, int w, int h) noexcept;
    bool composeOverlay() noexcept;
    bool draw(const HIRect& area);
    void renderPending();
    void handle(XEvent& e);
    bool waitEvent(int milliseconds);
    void runModal(Overlay& overlay);
    long buttonsOf(unsigned state) const;
};

namespace {

constexpr int kDoubleClickMs = 400;

long Modifiers(unsigned state)
{
    long b = 0;
    if (state & ShiftMask)
        b |= kHIModShift;
    if (state & Mod4Mask)
        b |= kHIModCommand;
    if (state & Mod1Mask)
        b |= kHIModOption;
    if (state & ControlMask)
        b |= kHIModControl;
    return b;
}

long HeldButtons(unsigned state)
{
    long b = 0;
    if (state & Button1Mask)
        b |= kHIMouseLeft;
    if (state & Button2Mask)
        b |= kHIMouseMiddle;
    if (state & Button3Mask)
        b |= kHIMouseRight;
    return b;
}

long ButtonBit(unsigned button)
{
    switch (button) {
    case Button1:
        return kHIMouseLeft;
    case Button2:
        return kHIMouseMiddle;
    case Button3:
        return kHIMouseRight;
    default:
        return 0;
    }
}

// Xlib's I/O-error handlers are the process's: the quiet one below speaks
// for the displays of the windows here (they say nothing and end nothing:
// the window closes and its owner reports), and hands any other display to
// the handler that was set before.
std::mutex gOursLock;
std::vector<Display*> gOurs;
XIOErrorHandler gOtherIOError = nullptr;

int QuietIOError(Display* dpy)
{
    {
        const std::lock_guard lock(gOursLock);
        if (std::find(gOurs.begin(), gOurs.end(), dpy) != gOurs.end())
            return 0;
    }
    return gOtherIOError ? gOtherIOError(dpy) : 0;
}

// In place of Xlib's exit: the calls on the display return from now on
// without waiting, and the window counts as closed.
void ConnectionLost(Display*, void* state)
{
    static_cast<X11WindowState*>(state)->lost = true;
}

void Adopt(Display* dpy, X11WindowState* state)
{
    static std::once_flag installed;
    std::call_once(installed, [] { gOtherIOError = XSetIOErrorHandler(QuietIOError); });
    {
        const std::lock_guard lock(gOursLock);
        gOurs.push_back(dpy);
    }
    XSetIOErrorExitHandler(dpy, ConnectionLost, state);
}

void Release(Display* dpy)
{
    const std::lock_guard lock(gOursLock);
    gOurs.erase(std::remove(gOurs.begin(), gOurs.end(), dpy), gOurs.end());
}

const char* VisualClassName(int c)
{
    switch (c) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case DirectColor: return "DirectColor";
    default: return "TrueColor";
    }
}

// The display named by DISPLAY. A server may reset a new connection now and
// then (Xvfb does under load): a few more attempts before giving up.
Display* OpenDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr))
            return d;
        usleep(20000);
    }
    return nullptr;
}

// Xlib loads the keyboard's tables at the first key it translates, with
// round trips to the server, whose records it takes memory for and ends the
// process without: they are loaded while the window opens. Told that
// another keyboard took over (the first key of any keyboard but the one
// used last, a test's made-up keys included), Xlib would load them again at
// its next key: it keeps the ones it has instead. False when they are not
// loaded and kept (memory ran short), so that a lookup would still ask the
// server.
bool LoadKeyboardTables(Display* dpy, Window win)
{
    const bool kept = (XkbSetXlibControls(dpy, XkbLC_IgnoreNewKeyboards, XkbLC_IgnoreNewKeyboards) &
                       XkbLC_IgnoreNewKeyboards) != 0;
    XKeyEvent key{};
    key.type = KeyPress;
    key.display = dpy;
    key.window = win;
    key.keycode = XKeysymToKeycode(dpy, XK_Escape);
    char chars[8];
    KeySym sym = 0;
    XLookupString(&key, chars, sizeof chars, &sym, nullptr);
    // Once they are loaded, a lookup sends the server nothing.
    const unsigned long next = NextRequest(dpy);
    XLookupString(&key, chars, sizeof chars, &sym, nullptr);
    return kept && NextRequest(dpy) == next;
}

}  // namespace

// Once the window is asked to close, it has a second to do so; then the
// read side of the connection is cut. Xlib meets its end at its next wait
// (also one already begun) and writes nothing more: a write into a cut
// socket would raise SIGPIPE.
void X11WindowState::watchCloseRequest()
{
    std::unique_lock lock(watchLock);
    while (!watchEnd && !closeRequest->load())
        watchWake.wait_for(lock, std::chrono::milliseconds(20));
    if (!watchWake.wait_for(lock, std::chrono::seconds(1), [this] { return watchEnd; }))
        shutdown(cutFd, SHUT_RD);
}

long X11WindowState::buttonsOf(unsigned state) const
{
    return HeldButtons(state) | Modifiers(state);
}

void X11WindowState::present(int x, int y, int w, int h) noexcept
{
    x = std::max(0, x);
    y = std::max(0, y);
    w = std::min(w, width - x);
    h = std::min(h, height - y);
    if (w <= 0 || h <= 0)
        return;
    bool composed = false;
    if (overlay) {
        composed = composeOverlay();
        // A list or field that cannot be drawn is closed, and its opener
        // told (runModal); once it has ended, the pane shows anyway.
        if (!composed && !overlay->done) {
            overlay->done = true;
            overlayFailed = true;
        }
    }
    picture.put(win, composed, x, y, w, h);
    XFlush(dpy);
}

// The overlay drawn on a copy of the pane's picture, so that the pane's
// own stays; false when its drawing ran short of memory.
bool X11WindowState::composeOverlay() noexcept
{
    cairo_surface_t* surface = picture.beginComposed();
    bool drawn = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (drawn) {
        try {
            CDrawContext c(nullptr, surface);
            overlay->draw(c);
            drawn = c.isWhole();
        } catch (const std::bad_alloc&) {
            drawn = false;
        }
    }
    drawn = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return drawn;
}

// Draws the area of the pane into its picture; false when the drawing ran
// short of memory (the area is then not whole).
bool X11WindowState::draw(const HIRect& area)
{
    cairo_surface_t* surface = picture.pane();
    cairo_t* cr = cairo_create(surface);
    const bool whole = HIViewRender(content, cr, area) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    const bool drawn = whole && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return drawn;
}

void X11WindowState::renderPending()
{
    HIViewUpdateTree(content);
    HIRect area;
    if (!HIViewGetNeedsDisplay(content, &area))
        return;
    if (!draw(area)) {
        // Drawn short of memory: asked for again, and drawn whole at a later
        // round before it is shown.
        HIViewSetNeedsDisplayInRect(content, area, true);
        return;
    }
    const int x = int(std::floor(area.x)), y = int(std::floor(area.y));
    present(x, y, int(std::ceil(area.x + area.width)) - x, int(std::ceil(area.y + area.height)) - y);
}

void X11WindowState::handle(XEvent& e)
{
    HIMouseEvent m;
    switch (e.type) {
    case Expose:
        present(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
        return;
    case ClientMessage:
        if (Atom(e.xclient.data.l[0]) == wmDelete)
            open = false;
        return;
    case ButtonPress:
    case ButtonRelease: {
        // The wheel (buttons 4 and 5) scrolls a list that is open; the pane
        // takes no wheel.
        if (overlay && e.type == ButtonPress && (e.xbutton.button == Button4 || e.xbutton.button == Button5)) {
            overlay->wheel(e.xbutton.x, e.xbutton.y, e.xbutton.button == Button4 ? -1 : 1);
            present(0, 0, width, height);
            return;
        }
        const long bit = ButtonBit(e.xbutton.button);
        if (!bit)
            return;  // wheel and extra buttons
        m.kind = e.type == ButtonPress ? HIMouseEvent::kDown : HIMouseEvent::kUp;
        m.x = e.xbutton.x;
        m.y = e.xbutton.y;
        m.buttons = bit | Modifiers(e.xbutton.state);
        if (e.type == ButtonPress) {
            if (e.xbutton.button == lastButton && e.xbutton.time - lastPress <= Time(kDoubleClickMs) &&
                std::abs(e.xbutton.x - lastX) <= 4 && std::abs(e.xbutton.y - lastY) <= 4) {
                m.buttons |= kHIMouseDoubleClick;
                lastPress = 0;  // a third press starts over
            } else {
                lastPress = e.xbutton.time;
            }
            lastButton = e.xbutton.button;
            lastX = e.xbutton.x;
            lastY = e.xbutton.y;
        }
        break;
    }
    case MotionNotify:
        m.kind = HIMouseEvent::kMoved;
        m.x = e.xmotion.x;
        m.y = e.xmotion.y;
        m.buttons = buttonsOf(e.xmotion.state);
        break;
    case LeaveNotify:
        m.kind = HIMouseEvent::kExited;
        m.x = e.xcrossing.x;
        m.y = e.xcrossing.y;
        m.buttons = 0;
        break;
    case KeyPress:
    case KeyRelease: {
        char chars[16] = {};
        KeySym sym = 0;
        const int n = XLookupString(&e.xkey, chars, sizeof chars - 1, &sym, nullptr);
        if (overlay) {
            if (e.type == KeyPress) {
                overlay->key(sym, chars, n);
                present(0, 0, width, height);
            }
            return;
        }
        HIKeyEvent k;
        k.down = e.type == KeyPress;
        k.modifier = (e.xkey.state & ShiftMask ? 1 : 0) | (e.xkey.state & Mod1Mask ? 2 : 0) |
                     (e.xkey.state & Mod4Mask ? 4 : 0) | (e.xkey.state & ControlMask ? 8 : 0);
        switch (sym) {
        case XK_BackSpace: k.virt = 1; break;
        case XK_Tab: k.virt = 2; break;
        case XK_Return: k.virt = 4; break;
        case XK_Escape: k.virt = 6; break;
        case XK_space: k.virt = 7; break;
        case XK_Left: k.virt = 11; break;
        case XK_Up: k.virt = 12; break;
        case XK_Right: k.virt = 13; break;
        case XK_Down: k.virt = 14; break;
        case XK_KP_Enter: k.virt = 19; break;
        case XK_Delete: k.virt = 22; break;
        default:
            if (n == 1)
                k.character = static_cast<unsigned char>(chars[0]);
        }
        if (k.virt || k.character)
            HIViewDispatchKey(content, k);
        return;
    }
    default:
        return;
    }
    if (overlay) {
        overlay->mouse(m);
        present(0, 0, width, height);
        return;
    }
    HIViewDispatchMouse(content, m);
}

bool X11WindowState::waitEvent(int milliseconds)
{
    if (XPending(dpy))
        return true;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, milliseconds);
    return XPending(dpy) > 0;
}

void X11WindowState::runModal(Overlay& o)
{
    overlayFailed = false;
    overlay = &o;
    // However the overlay ends (a pick, a cancel, a close, a failure or an
    // exception of its own), the pane shows without it.
    struct Ending {
        X11WindowState& s;
        ~Ending()
        {
            s.overlay = nullptr;
            s.present(0, 0, s.width, s.height);
        }
    } ending{*this};
    present(0, 0, width, height);
    while (!o.done && stillOpen()) {
        if (!waitEvent(20)) {
            if (o.tick(CFAbsoluteTimeGetCurrent()))
                present(0, 0, width, height);
            continue;
        }
        XEvent e;
        XNextEvent(dpy, &e);
        handle(e);
    }
    // Told as what it is: the editor says so on its info line.
    if (overlayFailed)
        throw std::bad_alloc();
}

bool X11Window::DisplayAvailable()
{
    Display* d = OpenDisplay();
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

// The pane in a new window, mapped and shown; false when memory ran short
// or the connection was lost on the way (what was made goes with the
// window's end).
bool X11WindowState::make(HIViewRef pane, const char* title)
{
    const int screen = DefaultScreen(dpy);
    try {
        Adopt(dpy, this);
    } catch (const std::bad_alloc&) {
        return false;
    }
    cutFd = fcntl(ConnectionNumber(dpy), F_DUPFD_CLOEXEC, 3);
    content = pane;
    const HIRect f = HIViewGetFrame(pane);
    width = std::max(1, int(f.width));
    height = std::max(1, int(f.height));
    win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, unsigned(width), unsigned(height), 0,
                              BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    XStoreName(dpy, win, title ? title : "");
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(dpy, win, &hints);
    wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wmDelete, 1);
    XSelectInput(dpy, win,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     KeyReleaseMask | LeaveWindowMask | StructureNotifyMask);
    if (!picture.make(dpy, width, height))
        return false;
    // The whole pane is drawn before the window shows.
    HIViewUpdateTree(content);
    if (!draw({0, 0, double(width), double(height)}))
        return false;
    if (!LoadKeyboardTables(dpy, win))
        return false;
    XMapWindow(dpy, win);
    // Wait (a few seconds at most) until the window is on the screen.
    for (int i = 0; i < 250 && !lost; ++i) {
        XSync(dpy, False);
        XEvent e;
        if (XCheckTypedWindowEvent(dpy, win, MapNotify, &e))
            break;
        usleep(20000);
    }
    present(0, 0, width, height);
    XSync(dpy, False);
    return !lost;
}

X11Window* X11Window::open(HIViewRef content, const char* title, std::string* why)
{
    if (!content)
        return nullptr;
    Display* dpy = OpenDisplay();
    if (!dpy)
        return nullptr;
    const int screen = DefaultScreen(dpy);
    // The pane's picture is put as it is, its colours scaled to the
    // visual's masks: a palette or a grey ramp would show black.
    if (const Visual* visual = DefaultVisual(dpy, screen); visual->c_class != TrueColor) {
        if (why)
            *why = "the screen of the X display '" + std::string(DisplayString(dpy)) + "' is " +
                   std::to_string(DefaultDepth(dpy, screen)) + "-bit " + VisualClassName(visual->c_class) +
                   "; the editor draws only on TrueColor screens";
        XCloseDisplay(dpy);
        return nullptr;
    }
    // Everything the window needs is made here: when memory runs short on
    // the way, nothing is left, and `why` says so.
    auto* w = new (std::nothrow) X11Window;
    if (w)
        w->s = new (std::nothrow) X11WindowState;
    if (w && w->s) {
        w->s->dpy = dpy;
        if (w->s->make(content, title)) {
            KitSetWindowProviders(w, w, w);
            w->s->providing = true;
            return w;
        }
    }
    char text[512];
    std::snprintf(text, sizeof text, "cannot open a window on the X display '%s': %s", DisplayString(dpy),
                  w && w->s && w->s->lost ? "the connection was lost" : "out of memory");
    if (w && w->s) {
        delete w;  // the display with it
    } else {
        delete w;
        XCloseDisplay(dpy);
    }
    if (why)
        *why = text;
    return nullptr;
}

X11Window::~X11Window()
{
    if (!s)
        return;
    if (s->providing)
        KitSetWindowProviders(nullptr, nullptr, nullptr);
    // Both return at once on a lost connection; on a frozen server the
    // watcher cuts it meanwhile when the window was asked to close.
    if (s->win)
        XDestroyWindow(s->dpy, s->win);
    XCloseDisplay(s->dpy);
    Release(s->dpy);
    if (s->watcher.joinable()) {
        {
            const std::lock_guard lock(s->watchLock);
            s->watchEnd = true;
        }
        s->watchWake.notify_all();
        s->watcher.join();
    }
    if (s->cutFd >= 0)
        close(s->cutFd);
    delete s;
}

bool X11Window::isOpen() const
{
    return s->open && !s->lost;
}

bool X11Window::connectionLost() const
{
    return s->lost;
}

std::string X11Window::displayName() const
{
    return DisplayString(s->dpy);
}

unsigned long X11Window::windowId() const
{
    return s->win;
}

void* X11Window::display() const
{
    return s->dpy;
}

void X11Window::closeWhen(const std::atomic<bool>* request)
{
    s->closeRequest = request;
    if (request && s->cutFd >= 0 && !s->watcher.joinable())
        s->watcher = std::thread([state = s] {
            pthread_setname_np(pthread_self(), "lumra-x-watch");
            state->watchCloseRequest();
        });
}

bool X11Window::processPending()
{
    while (s->stillOpen() && XPending(s->dpy)) {
        XEvent e;
        XNextEvent(s->dpy, &e);
        s->handle(e);
        s->renderPending();
    }
    s->renderPending();
    // Sent without a round trip: waiting for the server's answer would have
    // Xlib ask for memory of its own each time, which it cannot do without.
    XFlush(s->dpy);
    return s->stillOpen();
}

bool X11Window::runFor(double seconds)
{
    const double end = CFAbsoluteTimeGetCurrent() + seconds;
    for (;;) {
        if (!processPending())
            return false;
        const double left = end - CFAbsoluteTimeGetCurrent();
        if (left <= 0)
            return true;
        const double slice = std::min(left, 0.01);
        if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, slice, false) == kCFRunLoopRunFinished) {
            // No timers: wait for the display instead.
            if (LumraVirtualTimeIsOn())
                LumraVirtualTimeAdvance(slice);
            else
                s->waitEvent(int(std::ceil(slice * 1000)));
        }
    }
}

cairo_surface_t* X11Window::screenshot()
{
    XSync(s->dpy, False);
    XImage* img = XGetImage(s->dpy, s->win, 0, 0, unsigned(s->width), unsigned(s->height), AllPlanes, ZPixmap);
    if (!img)
        return nullptr;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s->width, s->height);
    cairo_surface_flush(out);
    unsigned char* data = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long max = mask >> shift;
        return uint32_t(((pixel & mask) >> shift) * 255 / max);
    };
    for (int y = 0; y < s->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < s->width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            row[x] = 0xFF000000u | (channel(p, img->red_mask) << 16) | (channel(p, img->green_mask) << 8) |
                     channel(p, img->blue_mask);
        }
    }
    cairo_surface_mark_dirty(out);
    XDestroyImage(img);
    return out;
}

KitMenuChoice X11Window::choose(const KitMenuRequest& menu)
{
    // Lists open from a press on their control, the last one taken.
    // Measured on a surface like the pane's; a list that cannot be measured
    // is not made.
    struct Measure {
        cairo_surface_t* surface;
        ~Measure() { cairo_surface_destroy(surface); }
    } measure{s->picture.pane()};
    ListOverlay list(menu, s->width, s->height, measure.surface, s->lastX, s->lastY);
    s->runModal(list);
    return list.choice;
}

bool X11Window::edit(const KitTextRequest& request, std::string& text)
{
    CRect r(request.left, request.top, request.right, request.bottom);
    r.normalize();
    if (r.height() < 16)
        r.bottom = r.top + 16;
    FieldOverlay field(r, request.text, "");
    s->runModal(field);
    if (!field.committed)
        return false;
    text = field.text;
    return true;
}

bool X11Window::choose(const KitFileRequest& request, std::string& path)
{
    bool available = false;
    if (RunDesktopFileDialog(request, path, available, s->closeRequest) || available)
        return s->stillOpen() && !path.empty();
    if (!s->stillOpen())
        return false;
    // No desktop dialog: the path is typed into a field in the window.
    const int w = std::min(s->width - 20, 500);
    const int x = (s->width - w) / 2, y = s->height / 2;
    std::string start = request.initialPath;
    if (start.empty()) {
        char cwd[1024];
        if (getcwd(cwd, sizeof cwd))
            start = std::string(cwd) + "/";
    }
    FieldOverlay field(CRect(x, y, x + w, y + 20), start, request.title.empty() ? "File:" : request.title);
    s->runModal(field);
    if (!field.committed || field.text.empty())
        return false;
    path = field.text;
    return true;
}
