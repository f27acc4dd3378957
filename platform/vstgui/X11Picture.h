// The X11 window's pictures and how they reach the X server: the pane's
// picture (what the pane drew), a second one for the pane with a list or a
// text field drawn over it, and the images that put either on the screen:
// the pictures' own memory where it is the server's pixel layout (24 or 32
// bits, 8-8-8, least significant byte first), else one window-sized image
// the pixels are converted into (16-bit or 8-bit TrueColor, other orders).
//
// The pixels are the window's own memory, all of it made when the window
// opens, so that composing and putting need none later: a window that
// cannot have its pictures is not opened. Drawing goes through a surface
// made over that memory for each drawing: a drawing that runs short of
// memory leaves its surface in error for good (that is how Cairo keeps
// errors), and the next one starts with a new surface over the same pixels.
#pragma once

#include <X11/Xlib.h>

#include <cairo.h>

class X11Picture {
public:
    X11Picture() = default;
    ~X11Picture();
    X11Picture(const X11Picture&) = delete;
    X11Picture& operator=(const X11Picture&) = delete;

    // Makes the pictures for a window of the display's default screen; false
    // when memory ran out (then nothing is kept). Made once.
    bool make(Display* display, int width, int height);

    // A new surface over the pane's picture, for one drawing (the caller
    // destroys it); in error when memory ran out.
    cairo_surface_t* pane() const;
    // The composed picture made a copy of the pane's, and a new surface over
    // it to draw a list or a field on (the caller destroys it; in error when
    // memory ran out).
    cairo_surface_t* beginComposed();

    // Puts the area (x, y, w, h) of the pane's picture, or of the composed
    // one, at the same place in `window`. Needs no memory.
    void put(Window window, bool composed, int x, int y, int w, int h);

private:
    cairo_surface_t* over(unsigned char* pixels) const;
    void convert(const unsigned char* source, int x, int y, int w, int h);

    Display* display_ = nullptr;
    int width_ = 0, height_ = 0, stride_ = 0;
    unsigned char* pane_ = nullptr;      // ARGB32 rows of stride_ bytes
    unsigned char* composed_ = nullptr;
    // The images are the window's own records (Xlib allocates none): over
    // the pictures where they are the server's layout (direct_), else one
    // of the window's size in the server's layout.
    bool direct_ = false;
    XImage paneImage_{}, composedImage_{}, converted_{};
    char* convertedData_ = nullptr;
    // Per channel (red, green, blue) of the visual: the mask's lowest bit
    // and its largest value there.
    struct Channel {
        int shift = 0;
        unsigned long max = 0;
    } channels_[3];
};
