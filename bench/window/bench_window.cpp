// What the editor's window costs to put its picture on the X server, on the
// display in DISPLAY (skipped without one): the whole pane, as an expose or
// a list's redraw puts it, and a list's picture made from the pane's. Run
// it under an Xvfb of each depth to compare (the conversion below 24 bits).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "vstgui/X11Picture.h"

namespace {

constexpr int kWidth = 724, kHeight = 380;  // the editor's window

// A display, an unmapped window of the editor's size and its pictures, the
// pane's holding a gradient.
struct Screen {
    Display* display = nullptr;
    Window window = 0;
    X11Picture picture;
    bool made = false;
    Screen()
    {
        // A server may reset a new connection now and then (Xvfb does under load).
        for (int attempt = 0; attempt < 20 && !display; ++attempt)
            if (!(display = XOpenDisplay(nullptr)))
                usleep(20000);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        made = picture.make(display, kWidth, kHeight);
        if (!made)
            return;
        cairo_surface_t* pane = picture.pane();
        cairo_surface_flush(pane);
        unsigned char* data = cairo_image_surface_get_data(pane);
        const int stride = cairo_image_surface_get_stride(pane);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t p = 0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x + y) & 255);
                std::memcpy(data + y * stride + 4 * x, &p, 4);
            }
        cairo_surface_mark_dirty(pane);
        cairo_surface_destroy(pane);
    }
    ~Screen()
    {
        if (!display)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

void BM_PutWholePane(benchmark::State& state)
{
    Screen s;
    if (!s.made) {
        state.SkipWithError("no X display");
        return;
    }
    state.SetLabel(std::to_string(DefaultDepth(s.display, DefaultScreen(s.display))) + "-bit screen");
    for (auto _ : state) {
        s.picture.put(s.window, false, 0, 0, kWidth, kHeight);
        XSync(s.display, False);
    }
}
BENCHMARK(BM_PutWholePane)->Unit(benchmark::kMicrosecond);

void BM_ComposedPictureMade(benchmark::State& state)
{
    Screen s;
    if (!s.made) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        cairo_surface_t* composed = s.picture.beginComposed();
        benchmark::DoNotOptimize(composed);
        cairo_surface_destroy(composed);
    }
}
BENCHMARK(BM_ComposedPictureMade)->Unit(benchmark::kMicrosecond);

}  // namespace
