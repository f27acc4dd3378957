#include "vstgui/X11Window.h"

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
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cf/CFRunLoop.h"
#include "vstgui/CDrawContext.h"
#include "vstgui/X11Overlays.h"

using x11overlay::FieldOverlay;
using x11overlay::ListOverlay;
using x11overlay::Overlay;

struct X11WindowState {
    Display* dpy = nullptr;
    Window win = 0;
    Atom wmDelete = 0;
    int width = 1, height = 1;
    HIViewRef content = nullptr;
    cairo_surface_t* backing = nullptr;  // the pane's picture
    bool open = true;
    Time lastPress = 0;
    unsigned lastButton = 0;
    int lastX = -100, lastY = -100;
    Overlay* overlay = nullptr;
    const std::atomic<bool>* closeRequest = nullptr;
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
    void present(int x, int y, int w, int h);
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

void X11WindowState::present(int x, int y, int w, int h)
{
    x = std::max(0, x);
    y = std::max(0, y);
    w = std::min(w, width - x);
    h = std::min(h, height - y);
    if (w <= 0 || h <= 0)
        return;
    cairo_surface_t* source = backing;
    cairo_surface_t* composed = nullptr;
    if (overlay) {
        // The overlay is drawn on a copy so that the pane's picture stays.
        composed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(composed);
        cairo_set_source_surface(cr, backing, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        {
            CDrawContext c(nullptr, composed);
            overlay->draw(c);
        }
        source = composed;
    }
    cairo_surface_flush(source);
    unsigned char* data = cairo_image_surface_get_data(source);
    const int stride = cairo_image_surface_get_stride(source);
    Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    if ((depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
        visual->blue_mask == 0xFF && ImageByteOrder(dpy) == LSBFirst) {
        // The picture's own memory is the server's pixel layout.
        XImage* img = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(data),
                                   unsigned(width), unsigned(height), 32, stride);
        if (img) {
            XPutImage(dpy, win, DefaultGC(dpy, DefaultScreen(dpy)), img, x, y, x, y, unsigned(w), unsigned(h));
            img->data = nullptr;  // cairo's memory
            XDestroyImage(img);
        }
    } else {
        XImage* img = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(w), unsigned(h), 32, 0);
        if (img) {
            img->data = static_cast<char*>(std::malloc(size_t(img->bytes_per_line) * size_t(h)));
            auto scale = [](uint32_t c, unsigned long mask) -> unsigned long {
                if (!mask)
                    return 0;
                int shift = 0;
                while (!((mask >> shift) & 1))
                    ++shift;
                return ((c * (mask >> shift) + 127) / 255) << shift;
            };
            for (int row = 0; row < h; ++row) {
                const auto* line = reinterpret_cast<const uint32_t*>(data + (y + row) * stride);
                for (int col = 0; col < w; ++col) {
                    const uint32_t p = line[x + col];
                    XPutPixel(img, col, row,
                              scale((p >> 16) & 255, visual->red_mask) | scale((p >> 8) & 255, visual->green_mask) |
                                  scale(p & 255, visual->blue_mask));
                }
            }
            XPutImage(dpy, win, DefaultGC(dpy, DefaultScreen(dpy)), img, 0, 0, x, y, unsigned(w), unsigned(h));
            XDestroyImage(img);
        }
    }
    if (composed)
        cairo_surface_destroy(composed);
    XFlush(dpy);
}

void X11WindowState::renderPending()
{
    HIViewUpdateTree(content);
    HIRect area;
    if (!HIViewGetNeedsDisplay(content, &area))
        return;
    cairo_t* cr = cairo_create(backing);
    HIViewRender(content, cr, area);
    cairo_destroy(cr);
    cairo_surface_flush(backing);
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
    overlay = &o;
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
    overlay = nullptr;
    present(0, 0, width, height);
}

bool X11Window::DisplayAvailable()
{
    Display* d = OpenDisplay();
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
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
    const HIRect f = HIViewGetFrame(content);
    auto* w = new X11Window;
    w->s = new X11WindowState;
    X11WindowState& s = *w->s;
    s.dpy = dpy;
    Adopt(dpy, &s);
    s.cutFd = fcntl(ConnectionNumber(dpy), F_DUPFD_CLOEXEC, 3);
    s.content = content;
    s.width = std::max(1, int(f.width));
    s.height = std::max(1, int(f.height));
    s.win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, unsigned(s.width), unsigned(s.height), 0,
                                BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    XStoreName(dpy, s.win, title ? title : "");
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = s.width;
    hints.min_height = hints.max_height = s.height;
    XSetWMNormalHints(dpy, s.win, &hints);
    s.wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, s.win, &s.wmDelete, 1);
    XSelectInput(dpy, s.win,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     KeyReleaseMask | LeaveWindowMask | StructureNotifyMask);
    s.backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.width, s.height);
    // The whole pane is drawn before the window shows.
    HIViewUpdateTree(content);
    cairo_t* cr = cairo_create(s.backing);
    HIViewRender(content, cr, {0, 0, double(s.width), double(s.height)});
    cairo_destroy(cr);
    XMapWindow(dpy, s.win);
    // Wait (a few seconds at most) until the window is on the screen.
    for (int i = 0; i < 250 && !s.lost; ++i) {
        XEvent e;
        if (XCheckTypedWindowEvent(dpy, s.win, MapNotify, &e))
            break;
        XSync(dpy, False);
        usleep(20000);
    }
    s.present(0, 0, s.width, s.height);
    XSync(dpy, False);
    KitSetWindowProviders(w, w, w);
    return w;
}

X11Window::~X11Window()
{
    if (!s)
        return;
    KitSetWindowProviders(nullptr, nullptr, nullptr);
    cairo_surface_destroy(s->backing);
    // Both return at once on a lost connection; on a frozen server the
    // watcher cuts it meanwhile when the window was asked to close.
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
    XSync(s->dpy, False);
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
    ListOverlay list(menu, s->width, s->height, s->backing, s->lastX, s->lastY);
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
