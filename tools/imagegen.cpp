// Editor image generator.
//
//   lumra_imagegen [--fonts DIR] OUT_DIR          write every image as OUT_DIR/bmpNNNNN.png
//   lumra_imagegen [--fonts DIR] --check RES_DIR  compare RES_DIR's images with fresh renders
//   lumra_imagegen [--fonts DIR] --preview RES_DIR OUT_PREFIX
//                                                 compose the window (with the panel showing a
//                                                 page and the help text), enlarged quarters, a
//                                                 sheet of every control image and the whole
//                                                 help text from RES_DIR's files, as
//                                                 OUT_PREFIX*.png for looking at
//
// Every image the editor loads is drawn here from code with Cairo: the window
// background with the section boxes and every label, the knob filmstrips, the
// switches, the selectors, the meter, the lamp and the panel pieces. Text uses
// the Nimbus Sans font files (Helvetica metrics) loaded by path, so the output
// is the same on every machine with the same libraries.
//
// The controls stand where the editor's table of places puts them; the
// labels are placed relative to it, and every run checks that no label runs
// into a control, another label or the window edge, and that every control
// lies inside its section box.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "editor/EditorPlaces.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWindowWidth = 724;
constexpr int kWindowHeight = 380;

struct Colour {
    double r, g, b, a;
};

constexpr Colour Rgb(int r, int g, int b, int a = 255)
{
    return {r / 255.0, g / 255.0, b / 255.0, a / 255.0};
}

void SetColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Palette: a dark green-grey instrument face; text in the pale green the
// editor's menus and info line use.
constexpr Colour kBox = Rgb(47, 56, 51);
constexpr Colour kBoxHeader = Rgb(57, 68, 62);
constexpr Colour kBoxShadow = Rgb(20, 25, 22);
constexpr Colour kWell = Rgb(13, 19, 16);
constexpr Colour kLabel = Rgb(178, 202, 184);
constexpr Colour kHeading = Rgb(214, 232, 218);
constexpr Colour kTitle = Rgb(226, 242, 230);
constexpr Colour kLit = Rgb(110, 245, 140);
constexpr Colour kLcd = Rgb(14, 22, 18);
constexpr Colour kLcdText = Rgb(170, 225, 195);
// Point marks and the shaper rows share these colours: none, A, B, C, D.
constexpr Colour kPointColours[5] = {Rgb(215, 240, 222), Rgb(255, 168, 64), Rgb(96, 196, 255), Rgb(236, 112, 204),
                                     Rgb(236, 226, 86)};

// ---------------------------------------------------------------------------
// Fonts

struct Fonts {
    FT_Library library = nullptr;
    FT_Face faces[2] = {nullptr, nullptr};
    cairo_font_face_t* cairoFaces[2] = {nullptr, nullptr};
};

Fonts gFonts;

bool LoadFonts(const std::string& dir)
{
    const char* files[2] = {"NimbusSans-Regular.otf", "NimbusSans-Bold.otf"};
    if (FT_Init_FreeType(&gFonts.library) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir + "/" + files[i];
        if (FT_New_Face(gFonts.library, path.c_str(), 0, &gFonts.faces[i]) != 0) {
            std::fprintf(stderr, "imagegen: cannot load font %s\n", path.c_str());
            return false;
        }
        gFonts.cairoFaces[i] = cairo_ft_font_face_create_for_ft_face(gFonts.faces[i], 0);
    }
    return true;
}

void SetFont(cairo_t* cr, bool bold, double size)
{
    cairo_set_font_face(cr, gFonts.cairoFaces[bold ? 1 : 0]);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

enum Align { kLeft, kCentre, kRight };

// Draws text with its baseline at y; x is the left edge, centre or right edge.
void Text(cairo_t* cr, const std::string& text, double x, double y, double size, bool bold, Align align, Colour c)
{
    SetFont(cr, bold, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    double left = x;
    if (align == kCentre) left = x - e.x_advance / 2;
    if (align == kRight) left = x - e.x_advance;
    SetColour(cr, c);
    cairo_move_to(cr, std::round(left), y);
    cairo_show_text(cr, text.c_str());
}

// Height of a capital letter above the baseline.
double CapHeight(double size) { return size * 0.73; }

// ---------------------------------------------------------------------------
// Shapes

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void VerticalGradient(cairo_t* cr, double y0, double y1, Colour top, Colour bottom)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

// A dark display window with a sunken rim: the place where a menu, the info
// line or a selector shows its text.
void LcdBox(cairo_t* cr, double x, double y, double w, double h)
{
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 2);
    SetColour(cr, kLcd);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Rgb(8, 12, 10));
    cairo_stroke(cr);
    cairo_move_to(cr, x + 2, y + h - 0.5);
    cairo_line_to(cr, x + w - 2, y + h - 0.5);
    SetColour(cr, Rgb(255, 255, 255, 28));
    cairo_stroke(cr);
}

void Led(cairo_t* cr, double cx, double cy, double r, bool on, Colour lit = kLit)
{
    if (on) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r * 2.4);
        cairo_pattern_add_color_stop_rgba(glow, 0, lit.r, lit.g, lit.b, 0.8);
        cairo_pattern_add_color_stop_rgba(glow, 1, lit.r, lit.g, lit.b, 0);
        cairo_set_source(cr, glow);
        cairo_arc(cr, cx, cy, r * 2.4, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    }
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    if (on) {
        cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.3, 0, cx, cy, r);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.95, 1, 0.95);
        cairo_pattern_add_color_stop_rgb(p, 1, lit.r, lit.g, lit.b);
        cairo_set_source(cr, p);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(p);
    } else {
        SetColour(cr, Rgb(28, 44, 34));
        cairo_fill_preserve(cr);
    }
    cairo_set_line_width(cr, 0.8);
    SetColour(cr, Rgb(6, 10, 8));
    cairo_stroke(cr);
}

// ---------------------------------------------------------------------------
// Image specifications

struct ImageSpec {
    int id;
    int width;
    int frameHeight;
    int frames;
    std::function<void(cairo_t*, int frame, int w, int h)> draw;
};

// Knob filmstrips: frame 0 points to half past seven (minimum), the last
// frame to half past four (maximum), a 270 degree sweep clockwise.
double KnobAngle(int frame, int frames)
{
    const double t = frames > 1 ? double(frame) / (frames - 1) : 0;
    return kPi * 0.75 + t * kPi * 1.5;
}

void DrawKnob(cairo_t* cr, int frame, int frames, int size)
{
    const double c = size / 2.0;
    const double angle = KnobAngle(frame, frames);
    const bool large = size >= 30;
    const double trackR = large ? c - 3.5 : c - 1.3;
    const double trackW = large ? 2.2 : 1.8;
    const double bodyR = large ? c - 6.5 : c - 3.2;

    if (large) {
        // Scale ticks around the large knobs.
        cairo_set_line_width(cr, 1);
        SetColour(cr, Rgb(150, 172, 158, 200));
        for (int i = 0; i <= 10; ++i) {
            const double a = kPi * 0.75 + i * kPi * 0.15;
            cairo_move_to(cr, c + std::cos(a) * (c - 1.5), c + std::sin(a) * (c - 1.5));
            cairo_line_to(cr, c + std::cos(a) * (c - 0.2), c + std::sin(a) * (c - 0.2));
        }
        cairo_stroke(cr);
    }
    // Track and value arc.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr, trackW);
    SetColour(cr, Rgb(12, 18, 15));
    cairo_arc(cr, c, c, trackR, kPi * 0.75, kPi * 2.25);
    cairo_stroke(cr);
    if (frame > 0) {
        SetColour(cr, kLit);
        cairo_arc(cr, c, c, trackR, kPi * 0.75, angle);
        cairo_stroke(cr);
    }
    // Body.
    cairo_arc(cr, c, c, bodyR + 0.8, 0, 2 * kPi);
    SetColour(cr, Rgb(10, 14, 12));
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(c - bodyR, c - bodyR, c + bodyR, c + bodyR);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.50, 0.56, 0.53);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.19, 0.22, 0.21);
    cairo_arc(cr, c, c, bodyR, 0, 2 * kPi);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_arc(cr, c, c, bodyR * 0.78, 0, 2 * kPi);
    SetColour(cr, Rgb(64, 74, 69));
    cairo_fill(cr);
    // Pointer.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, large ? 2.4 : 1.7);
    SetColour(cr, Rgb(240, 250, 242));
    cairo_move_to(cr, c + std::cos(angle) * bodyR * 0.25, c + std::sin(angle) * bodyR * 0.25);
    cairo_line_to(cr, c + std::cos(angle) * (bodyR - 0.6), c + std::sin(angle) * (bodyR - 0.6));
    cairo_stroke(cr);
}

// Endless encoder: the filmstrip makes one full turn; the knob itself has
// no end stops, so there is no value arc, only a turning dot.
void DrawEncoder(cairo_t* cr, int frame, int frames, int size)
{
    const double c = size / 2.0;
    const double angle = -kPi / 2 + frame * 2 * kPi / frames;
    const double r = c - 1;
    // Knurled rim turning with the knob.
    for (int i = 0; i < 16; ++i) {
        const double a = angle + i * 2 * kPi / 16;
        cairo_arc(cr, c + std::cos(a) * (r - 1.6), c + std::sin(a) * (r - 1.6), 1.6, 0, 2 * kPi);
    }
    SetColour(cr, Rgb(40, 48, 44));
    cairo_fill(cr);
    cairo_arc(cr, c, c, r - 1.6, 0, 2 * kPi);
    SetColour(cr, Rgb(10, 14, 12));
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, size, size);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.52, 0.58, 0.55);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.18, 0.21, 0.20);
    cairo_arc(cr, c, c, r - 2.6, 0, 2 * kPi);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_arc(cr, c, c, (r - 2.6) * 0.8, 0, 2 * kPi);
    SetColour(cr, Rgb(64, 74, 69));
    cairo_fill(cr);
    const double dr = (r - 2.6) * 0.58;
    cairo_arc(cr, c + std::cos(angle) * dr, c + std::sin(angle) * dr, 2.1, 0, 2 * kPi);
    SetColour(cr, kLit);
    cairo_fill(cr);
}

// A push key. Keys wide enough carry an LED at the left; narrow keys light
// their face instead.
void DrawKey(cairo_t* cr, int w, int h, bool on, const std::string& text, double textSize = 9,
             Colour dot = Rgb(0, 0, 0, 0))
{
    const bool withLed = w >= 34;
    RoundedRect(cr, 1, 1, w - 2, h - 2, 3);
    SetColour(cr, Rgb(8, 12, 10));
    cairo_fill(cr);
    RoundedRect(cr, 1.5, 1.5, w - 3, h - 3, 2.5);
    if (on && !withLed)
        VerticalGradient(cr, 1, h - 1, Rgb(84, 138, 104), Rgb(52, 96, 68));
    else if (on)
        VerticalGradient(cr, 1, h - 1, Rgb(80, 108, 90), Rgb(52, 72, 60));
    else
        VerticalGradient(cr, 1, h - 1, Rgb(88, 100, 94), Rgb(56, 64, 60));
    cairo_fill(cr);
    // Top edge highlight.
    cairo_move_to(cr, 4, 2.5);
    cairo_line_to(cr, w - 4, 2.5);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Rgb(255, 255, 255, on && !withLed ? 70 : 45));
    cairo_stroke(cr);

    double left = 3;
    if (withLed) {
        Led(cr, 6.5, h / 2.0, 2.4, on);
        left = 9.5;
    }
    double textLeft = left;
    const double right = w - 3;
    if (dot.a > 0) {
        cairo_arc(cr, left + 4, h / 2.0, 3, 0, 2 * kPi);
        SetColour(cr, dot);
        cairo_fill_preserve(cr);
        SetColour(cr, Rgb(0, 0, 0, 140));
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
        textLeft = left + 8;
    }
    if (!text.empty()) {
        // Smaller type rather than text over the LED or the edge.
        double size = textSize;
        for (;; size -= 0.25) {
            SetFont(cr, true, size);
            cairo_text_extents_t e;
            cairo_text_extents(cr, text.c_str(), &e);
            if (e.width <= right - textLeft - 1 || size <= 7) break;
        }
        const Colour tc = on ? Rgb(240, 255, 244) : Rgb(196, 212, 200);
        Text(cr, text, (textLeft + right) / 2, std::round(h / 2.0 + CapHeight(size) / 2), size, true, kCentre, tc);
    }
}

void DrawSelectorFrame(cairo_t* cr, int w, int h)
{
    LcdBox(cr, 0, 0, w, h);
}

void DrawLfoShape(cairo_t* cr, int shape, int w, int h)
{
    DrawSelectorFrame(cr, w, h);
    const double x0 = 4, x1 = w - 4, y0 = 4, y1 = h - 4, ym = h / 2.0;
    cairo_set_line_width(cr, 1.4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColour(cr, kLcdText);
    switch (shape) {
    case 0:  // sine
        for (int i = 0; i <= 40; ++i) {
            const double t = i / 40.0;
            const double x = x0 + t * (x1 - x0), y = ym - std::sin(t * 2 * kPi) * (ym - y0);
            if (i == 0) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
        }
        break;
    case 1:  // triangle
        cairo_move_to(cr, x0, ym);
        cairo_line_to(cr, x0 + (x1 - x0) * 0.25, y0);
        cairo_line_to(cr, x0 + (x1 - x0) * 0.75, y1);
        cairo_line_to(cr, x1, ym);
        break;
    case 2:  // square
        cairo_move_to(cr, x0, y1);
        cairo_line_to(cr, x0, y0);
        cairo_line_to(cr, (x0 + x1) / 2, y0);
        cairo_line_to(cr, (x0 + x1) / 2, y1);
        cairo_line_to(cr, x1, y1);
        cairo_line_to(cr, x1, y0);
        break;
    case 3:  // saw
        cairo_move_to(cr, x0, y1);
        cairo_line_to(cr, (x0 + x1) / 2, y0);
        cairo_line_to(cr, (x0 + x1) / 2, y1);
        cairo_line_to(cr, x1, y0);
        break;
    default: {  // random: sample and hold steps
        const double steps[6] = {0.3, 0.9, 0.1, 0.65, 0.45, 0.8};
        const double sw = (x1 - x0) / 6;
        for (int i = 0; i < 6; ++i) {
            const double y = y1 - steps[i] * (y1 - y0);
            if (i == 0) cairo_move_to(cr, x0, y);
            else cairo_line_to(cr, x0 + i * sw, y);
            cairo_line_to(cr, x0 + (i + 1) * sw, y);
        }
        break;
    }
    }
    cairo_stroke(cr);
}

void DrawSelectorText(cairo_t* cr, const std::string& text, int w, int h, double size)
{
    DrawSelectorFrame(cr, w, h);
    Text(cr, text, w / 2.0, std::round(h / 2.0 + CapHeight(size) / 2), size, true, kCentre, kLcdText);
}

void DrawTab(cairo_t* cr, bool on, int w, int h)
{
    // A lamp and, when on, an underline: the page name is on the background
    // beside the lamp (the longest name runs past the tab, so the tab draws
    // no frame around it).
    Led(cr, 7.5, h / 2.0, 3, on);
    if (on) {
        // A lit line under the tab marks the page shown.
        RoundedRect(cr, 3, h - 2.5, w - 6, 2, 1);
        SetColour(cr, Rgb(110, 245, 140, 190));
        cairo_fill(cr);
    }
}

void DrawMeter(cairo_t* cr, int w, int h)
{
    // 120 one-pixel steps shown as LEDs of two lit rows and one gap.
    for (int y = 0; y < h; ++y) {
        if (y % 3 == 0) continue;
        const double level = double(h - 1 - y) / (h - 1);
        Colour c = level > 0.86 ? Rgb(255, 70, 50) : level > 0.66 ? Rgb(240, 214, 70) : Rgb(90, 230, 120);
        cairo_rectangle(cr, 0, y, w, 1);
        SetColour(cr, c);
        cairo_fill(cr);
    }
}

void DrawMeterUnlit(cairo_t* cr, double x0, double y0, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        if (y % 3 == 0) continue;
        const double level = double(h - 1 - y) / (h - 1);
        Colour c = level > 0.86 ? Rgb(66, 30, 26) : level > 0.66 ? Rgb(60, 56, 28) : Rgb(28, 56, 36);
        cairo_rectangle(cr, x0, y0 + y, w, 1);
        SetColour(cr, c);
        cairo_fill(cr);
    }
}

void DrawLamp(cairo_t* cr, int w, int h)
{
    const double cx = w / 2.0, cy = h / 2.0, r = w / 2.0;
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 0.92, 0.85, 1);
    cairo_pattern_add_color_stop_rgba(p, 0.3, 1, 0.3, 0.18, 1);
    cairo_pattern_add_color_stop_rgba(p, 0.6, 0.9, 0.1, 0.05, 0.6);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.9, 0.05, 0.0, 0);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void DrawPanelBackground(cairo_t* cr, int w, int h)
{
    VerticalGradient(cr, 0, h, Rgb(17, 31, 25), Rgb(9, 18, 14));
    cairo_paint(cr);
    // A faint glow in the middle, like a lit screen.
    cairo_pattern_t* p = cairo_pattern_create_radial(w / 2.0, h / 2.0, 10, w / 2.0, h / 2.0, w * 0.6);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.2, 0.4, 0.3, 0.10);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.2, 0.4, 0.3, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

void DrawPanelBezel(cairo_t* cr, int w, int h)
{
    // Rounded dark corners, an inner shadow along the edges and a thin glass
    // highlight; the middle stays clear.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, w, h);
    RoundedRect(cr, 0, 0, w, h, 6);
    SetColour(cr, Rgb(6, 9, 8));
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (int i = 0; i < 6; ++i) {
        RoundedRect(cr, i + 0.5, i + 0.5, w - 2 * i - 1, h - 2 * i - 1, std::max(1, 6 - i));
        cairo_set_line_width(cr, 1);
        SetColour(cr, Rgb(0, 0, 0, 150 - i * 25));
        cairo_stroke(cr);
    }
    cairo_move_to(cr, 10, 1.5);
    cairo_line_to(cr, w - 10, 1.5);
    SetColour(cr, Rgb(200, 255, 220, 40));
    cairo_stroke(cr);
}

void DrawPointMark(cairo_t* cr, int row)
{
    const double c = 5.5;
    cairo_arc(cr, c, c, 4.2, 0, 2 * kPi);
    SetColour(cr, Rgb(0, 0, 0, 200));
    cairo_fill(cr);
    cairo_arc(cr, c, c, 3.3, 0, 2 * kPi);
    SetColour(cr, kPointColours[row]);
    cairo_fill(cr);
    cairo_arc(cr, c - 1, c - 1, 1.1, 0, 2 * kPi);
    SetColour(cr, Rgb(255, 255, 255, 150));
    cairo_fill(cr);
}

void DrawRing(cairo_t* cr, int w, int /*h*/)
{
    const double c = w / 2.0;
    cairo_arc(cr, c, c, 8.6, 0, 2 * kPi);
    cairo_set_line_width(cr, 3);
    SetColour(cr, Rgb(120, 255, 170, 90));
    cairo_stroke(cr);
    cairo_arc(cr, c, c, 8.2, 0, 2 * kPi);
    cairo_set_line_width(cr, 1.5);
    SetColour(cr, Rgb(230, 255, 236));
    cairo_stroke(cr);
}

void DrawArrow(cairo_t* cr, bool up, int w, int h)
{
    RoundedRect(cr, 0, 0, w, h, 2);
    SetColour(cr, Rgb(34, 70, 40));
    cairo_fill(cr);
    if (up) {
        cairo_move_to(cr, w / 2.0, 2);
        cairo_line_to(cr, w - 2, h - 3);
        cairo_line_to(cr, 2, h - 3);
    } else {
        cairo_move_to(cr, 2, 3);
        cairo_line_to(cr, w - 2, 3);
        cairo_line_to(cr, w / 2.0, h - 2);
    }
    cairo_close_path(cr);
    SetColour(cr, Rgb(150, 235, 160));
    cairo_fill(cr);
}

void DrawStepButton(cairo_t* cr, bool pressed, bool next, int w, int h)
{
    RoundedRect(cr, 1, 1, w - 2, h - 2, 3);
    SetColour(cr, Rgb(8, 12, 10));
    cairo_fill(cr);
    RoundedRect(cr, 1.5, 1.5, w - 3, h - 3, 2.5);
    if (pressed)
        VerticalGradient(cr, 1, h - 1, Rgb(52, 96, 68), Rgb(84, 138, 104));
    else
        VerticalGradient(cr, 1, h - 1, Rgb(88, 100, 94), Rgb(56, 64, 60));
    cairo_fill(cr);
    const double cx = w / 2.0 + (pressed ? 0.5 : 0), cy = h / 2.0 + (pressed ? 0.5 : 0);
    if (next) {
        cairo_move_to(cr, cx - 3, cy - 4);
        cairo_line_to(cr, cx + 4, cy);
        cairo_line_to(cr, cx - 3, cy + 4);
    } else {
        cairo_move_to(cr, cx + 3, cy - 4);
        cairo_line_to(cr, cx - 4, cy);
        cairo_line_to(cr, cx + 3, cy + 4);
    }
    cairo_close_path(cr);
    SetColour(cr, pressed ? Rgb(240, 255, 244) : Rgb(206, 222, 210));
    cairo_fill(cr);
}

// ---------------------------------------------------------------------------
// The window: controls, sections and labels

// Image sizes, needed for the control rectangles; the specifications below
// draw them at exactly these sizes.
struct Size {
    int width, frameHeight, frames;
};

const std::map<int, Size>& ImageSizes()
{
    static const std::map<int, Size> sizes = {
        {200, {kWindowWidth, kWindowHeight, 1}}, {201, {312, 180, 1}}, {202, {312, 180, 1}},
        {207, {72, 20, 2}},   {208, {22, 22, 65}}, {212, {11, 12, 5}},  {214, {26, 18, 5}},
        {215, {40, 18, 2}},   {216, {28, 18, 2}},  {217, {46, 17, 6}},  {218, {18, 18, 65}},
        {219, {40, 20, 2}},   {220, {40, 20, 2}},  {221, {22, 16, 4}},  {222, {26, 20, 2}},
        {223, {26, 20, 2}},   {224, {26, 20, 2}},  {225, {26, 20, 2}},  {226, {40, 18, 2}},
        {227, {36, 20, 2}},   {228, {26, 20, 2}},  {229, {26, 20, 2}},  {230, {26, 20, 2}},
        {231, {26, 20, 2}},   {232, {26, 20, 2}},  {233, {30, 18, 2}},  {234, {28, 18, 2}},
        {235, {26, 26, 64}},  {236, {7, 120, 1}},  {237, {14, 14, 1}},  {240, {40, 20, 2}},
        {243, {22, 16, 2}},   {244, {22, 16, 2}},  {245, {34, 34, 65}}, {246, {24, 20, 5}},
        {247, {21, 21, 1}},   {248, {40, 20, 2}},  {249, {36, 20, 2}},  {250, {10, 10, 1}},
        {251, {10, 10, 1}},
    };
    return sizes;
}

struct Rect {
    int left, top, right, bottom;
    bool Intersects(const Rect& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool Contains(const Rect& o) const
    {
        return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
    }
};

enum Kind { kImage, kMenu, kArea };

struct Control {
    int tag;
    Kind kind;
    int x, y;
    int image;       // image id for image controls
    int right = 0;   // rectangle of menus and areas
    int bottom = 0;
    int sizeOf = 0;  // take this image's size instead of its own
    Rect Bounds() const
    {
        if (kind != kImage) return {x, y, right, bottom};
        const Size s = ImageSizes().at(sizeOf ? sizeOf : image);
        return {x, y, x + s.width, y + s.frameHeight};
    }
};

Control Img(int tag, int x, int y, int image, int sizeOf = 0) { return {tag, kImage, x, y, image, 0, 0, sizeOf}; }
Control Menu(int tag, int l, int t, int r, int b) { return {tag, kMenu, l, t, 0, r, b}; }
Control Area(int tag, int l, int t, int r, int b) { return {tag, kArea, l, t, 0, r, b}; }

// Where the editor places its controls, from the editor's own table.
const std::vector<Control>& Controls()
{
    static const std::vector<Control> controls = [] {
        using editorplaces::Kind;
        std::vector<Control> c;
        for (const editorplaces::Place& p : editorplaces::kPlaces) {
            if (p.hasImage())
                c.push_back(Img(p.tag, p.x, p.y, int(p.image), int(p.sizeOf)));
            else if (p.kind == Kind::kPanel || p.kind == Kind::kInfoLine || p.kind == Kind::kNameField)
                c.push_back(Area(p.tag, p.x, p.y, p.right, p.bottom));
            else
                c.push_back(Menu(p.tag, p.x, p.y, p.right, p.bottom));
        }
        return c;
    }();
    return controls;
}

const Control& Find(int tag)
{
    for (const Control& c : Controls())
        if (c.tag == tag) return c;
    std::fprintf(stderr, "imagegen: no control %d\n", tag);
    std::exit(2);
}

struct Section {
    Rect box;
    int tab;  // page tab in the header, 0 for none
    const char* title;
    std::vector<int> tags;  // controls that must lie inside the box
};

const std::vector<Section>& Sections()
{
    static const std::vector<Section> sections = {
        {{2, 2, 331, 231}, 0, "", {88, 114, 137}},
        {{333, 2, 452, 231}, 119, "Wave Design",
         {119, 128, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 110, 111, 112, 113, 109, 59, 60}},
        {{454, 2, 573, 231}, 126, "Voice",
         {126, 135, 115, 116, 117, 118, 40, 41, 2, 17, 57, 89, 53, 54, 55, 56, 44, 45, 46, 42, 43}},
        {{575, 2, 722, 231}, 127, "Global",
         {127, 136, 71, 72, 73, 94, 87, 95, 66, 67, 68, 69, 70, 61, 62, 63, 64, 65}},
        {{2, 233, 109, 331}, 123, "LFO 1", {123, 132, 96, 97, 47, 48, 84, 78}},
        {{113, 233, 220, 331}, 124, "LFO 2", {124, 133, 98, 99, 49, 50, 85, 79}},
        {{224, 233, 331, 331}, 125, "LFO 3", {125, 134, 100, 101, 51, 52, 86, 80}},
        {{333, 233, 452, 378}, 120, "Pitch", {120, 129, 35, 36, 37, 21, 20, 19, 18, 38, 39, 81, 75}},
        {{454, 233, 573, 378}, 122, "Filter", {122, 131, 25, 26, 27, 28, 23, 24, 22, 151, 29, 30, 82, 76}},
        {{575, 233, 694, 378}, 121, "Gain", {121, 130, 1, 31, 32, 3, 4, 33, 34, 83, 77}},
        {{696, 233, 722, 378}, 0, "", {1001, 1002, 1003}},
        {{2, 335, 331, 378}, 0, "", {138, 149, 150, 74}},
    };
    return sections;
}

struct Label {
    std::string text;
    double x, baseline;
    double size;
    bool bold;
    Align align;
    Colour colour;
    int owner;  // control the label may lie on (0: none)
};

constexpr double kLabelSize = 9;

std::vector<Label> BuildLabels()
{
    std::vector<Label> labels;
    auto below = [&](int tag, const std::string& text, double gap = 2) {
        const Rect r = Find(tag).Bounds();
        labels.push_back({text, (r.left + r.right) / 2.0, r.bottom + gap + CapHeight(kLabelSize), kLabelSize, true,
                          kCentre, kLabel, 0});
    };
    auto belowPair = [&](int a, int b, const std::string& text) {
        const Rect ra = Find(a).Bounds(), rb = Find(b).Bounds();
        labels.push_back({text, (ra.left + rb.right) / 2.0, std::max(ra.bottom, rb.bottom) + 2 + CapHeight(kLabelSize),
                          kLabelSize, true, kCentre, kLabel, 0});
    };
    auto rightOf = [&](int tag, const std::string& text) {
        const Rect r = Find(tag).Bounds();
        labels.push_back({text, r.right + 3.0, std::round((r.top + r.bottom) / 2.0 + CapHeight(kLabelSize) / 2),
                          kLabelSize, true, kLeft, kLabel, 0});
    };
    auto leftOf = [&](int tag, const std::string& text) {
        const Rect r = Find(tag).Bounds();
        labels.push_back({text, r.left - 3.0, std::round((r.top + r.bottom) / 2.0 + CapHeight(kLabelSize) / 2),
                          kLabelSize, true, kRight, kLabel, 0});
    };
    auto heading = [&](const std::string& text, double x, double baseline) {
        labels.push_back({text, x, baseline, 10, true, kLeft, kHeading, 0});
    };

    // Page names on the tabs.
    for (const Section& s : Sections()) {
        if (!s.tab) continue;
        const Rect r = Find(s.tab).Bounds();
        labels.push_back({s.title, r.left + 15.0, std::round((r.top + r.bottom) / 2.0 + CapHeight(11) / 2), 11, true,
                          kLeft, kTitle, s.tab});
    }

    // Wave design: four shaper rows, each gain, frequency and phase.
    const char* rows = "ABCD";
    for (int s = 0; s < 4; ++s) {
        const Rect r = Find(5 + 3 * s).Bounds();
        labels.push_back({std::string(1, rows[s]), 351, std::round((r.top + r.bottom) / 2.0 + CapHeight(12) / 2), 12,
                          true, kCentre, kPointColours[s + 1], 0});
        below(5 + 3 * s, "Gain");
        below(6 + 3 * s, "Freq");
        below(7 + 3 * s, "Phase");
    }

    // Voice.
    {
        const Rect a = Find(115).Bounds(), d = Find(118).Bounds();
        labels.push_back({"Instrument", (a.left + d.right) / 2.0, a.top - 3.0, 8, true, kCentre, kLabel, 0});
    }
    below(2, "Pan");
    below(17, "Phase");
    below(57, "Drive");
    below(89, "Ring");
    below(53, "Bass");
    below(54, "Gain");
    below(55, "Treble");
    below(56, "Gain");
    heading("Delay", 461, 185);
    below(44, "Gain");
    below(45, "Time");
    below(46, "Fdbk");

    // Global.
    below(71, "Volume");
    below(72, "Polyphony");
    below(73, "Porta");
    heading("Chorus", 581, 127);
    below(66, "Mix");
    below(67, "Time");
    below(68, "Rate");
    below(69, "Depth");
    below(70, "Fdbk");
    heading("Reverb", 581, 187);
    below(61, "Wet");
    below(62, "Dry");
    below(63, "Length");
    below(64, "LPF");
    below(65, "HPF");

    // LFO columns.
    for (int n = 0; n < 3; ++n) {
        below(47 + 2 * n, "Wave");
        leftOf(78 + n, "Ctrl");
    }

    // Pitch, filter and gain: envelope row, tuning or filter row, controller
    // and LFO row.
    const int envTags[3][4] = {{35, 36, 37, 21}, {25, 26, 27, 28}, {1, 31, 32, 3}};
    for (const auto& row : envTags) {
        below(row[0], "Env");
        below(row[1], "Vel");
        below(row[2], "Speed");
        below(row[3], "Key");
    }
    below(20, "Octave");
    below(19, "Semi");
    below(18, "Fine");
    below(22, "Type");
    below(23, "Cutoff");
    below(24, "Reso");
    below(4, "Noise");
    rightOf(81, "Ctrl");
    rightOf(82, "Ctrl");
    rightOf(83, "Ctrl");
    belowPair(38, 39, "LFO");
    belowPair(29, 30, "LFO");
    belowPair(33, 34, "LFO");

    // Program row.
    {
        const Rect r = Find(74).Bounds();
        labels.push_back({"Category", (r.left + r.right) / 2.0, r.top - 3.0, 8, true, kCentre, kLabel, 0});
        const Rect m = Find(138).Bounds();
        labels.push_back({"Presets", (m.left + 3 + m.right - 13) / 2.0,
                          std::round((m.top + m.bottom) / 2.0 + CapHeight(10) / 2), 10, true, kCentre, kTitle, 138});
    }
    return labels;
}

struct InkBox {
    double left, top, right, bottom;
};

InkBox MeasureLabel(cairo_t* cr, const Label& l)
{
    SetFont(cr, l.bold, l.size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, l.text.c_str(), &e);
    double left = l.x;
    if (l.align == kCentre) left = l.x - e.x_advance / 2;
    if (l.align == kRight) left = l.x - e.x_advance;
    left = std::round(left);
    return {left + e.x_bearing, l.baseline + e.y_bearing, left + e.x_bearing + e.width,
            l.baseline + e.y_bearing + e.height};
}

// Every label must stay clear of the controls (other than the one it names
// from inside), of the other labels and of the window edge, and every control
// must lie inside its section box.
int CheckLayout()
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    const std::vector<Label> labels = BuildLabels();
    std::vector<InkBox> boxes;
    for (const Label& l : labels) boxes.push_back(MeasureLabel(cr, l));
    cairo_destroy(cr);
    cairo_surface_destroy(s);

    int faults = 0;
    auto overlaps = [](const InkBox& a, const Rect& r) {
        return a.left < r.right + 1 && r.left - 1 < a.right && a.top < r.bottom + 1 && r.top - 1 < a.bottom;
    };
    for (size_t i = 0; i < labels.size(); ++i) {
        const InkBox& b = boxes[i];
        if (b.left < 3 || b.top < 3 || b.right > kWindowWidth - 3 || b.bottom > kWindowHeight - 3) {
            std::fprintf(stderr, "label \"%s\" leaves the window\n", labels[i].text.c_str());
            ++faults;
        }
        for (const Control& c : Controls()) {
            if (c.tag == labels[i].owner) continue;
            if (overlaps(b, c.Bounds())) {
                std::fprintf(stderr, "label \"%s\" runs into control %d\n", labels[i].text.c_str(), c.tag);
                ++faults;
            }
        }
        for (size_t j = i + 1; j < labels.size(); ++j) {
            const InkBox& o = boxes[j];
            const Rect r = {int(std::floor(o.left)), int(std::floor(o.top)), int(std::ceil(o.right)),
                            int(std::ceil(o.bottom))};
            if (overlaps(b, r)) {
                std::fprintf(stderr, "labels \"%s\" and \"%s\" overlap\n", labels[i].text.c_str(),
                             labels[j].text.c_str());
                ++faults;
            }
        }
        bool inBox = false;
        for (const Section& sec : Sections()) {
            const Rect r = sec.box;
            if (b.left >= r.left + 1 && b.right <= r.right - 1 && b.top >= r.top + 1 && b.bottom <= r.bottom - 1)
                inBox = true;
        }
        if (!inBox) {
            std::fprintf(stderr, "label \"%s\" is not inside a section box\n", labels[i].text.c_str());
            ++faults;
        }
    }
    for (const Section& sec : Sections()) {
        for (int tag : sec.tags) {
            if (!sec.box.Contains(Find(tag).Bounds())) {
                std::fprintf(stderr, "control %d sticks out of its section box\n", tag);
                ++faults;
            }
        }
    }
    for (const Section& a : Sections())
        for (const Section& b : Sections())
            if (&a < &b && a.box.Intersects(b.box)) {
                std::fprintf(stderr, "section boxes overlap\n");
                ++faults;
            }
    return faults;
}

void DrawCopyIcon(cairo_t* cr, const Rect& r)
{
    const double x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 3);
    SetColour(cr, Rgb(30, 38, 34));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Rgb(96, 114, 104));
    cairo_stroke(cr);
    // Two sheets, one over the other, and a menu arrow.
    cairo_rectangle(cr, x + 4.5, y + 2.5, 6, 6);
    SetColour(cr, Rgb(150, 176, 160));
    cairo_stroke(cr);
    cairo_rectangle(cr, x + 7, y + 5, 6, 5);
    SetColour(cr, Rgb(30, 38, 34));
    cairo_fill(cr);
    cairo_rectangle(cr, x + 7.5, y + 4.5, 6, 6);
    SetColour(cr, Rgb(200, 226, 208));
    cairo_stroke(cr);
    cairo_move_to(cr, x + 16, y + 5);
    cairo_line_to(cr, x + 22, y + 5);
    cairo_line_to(cr, x + 19, y + 8.5);
    cairo_close_path(cr);
    SetColour(cr, Rgb(200, 226, 208));
    cairo_fill(cr);
}

void DrawSectionBox(cairo_t* cr, const Section& s)
{
    const Rect r = s.box;
    const double x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
    SetColour(cr, kBox);
    cairo_fill(cr);
    if (s.tab) {
        // Header strip with the page tab and the copy menu.
        cairo_save(cr);
        RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
        cairo_clip(cr);
        cairo_rectangle(cr, x, y, w, 24);
        VerticalGradient(cr, y, y + 24, Rgb(64, 77, 70), kBoxHeader);
        cairo_fill(cr);
        cairo_move_to(cr, x, y + 24.5);
        cairo_line_to(cr, x + w, y + 24.5);
        cairo_set_line_width(cr, 1);
        SetColour(cr, kBoxShadow);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    // Raised rim: light top-left, dark bottom-right.
    cairo_set_line_width(cr, 1);
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
    SetColour(cr, kBoxShadow);
    cairo_stroke(cr);
    cairo_move_to(cr, x + 5, y + 1.5);
    cairo_line_to(cr, x + w - 5, y + 1.5);
    cairo_move_to(cr, x + 1.5, y + 5);
    cairo_line_to(cr, x + 1.5, y + h - 5);
    SetColour(cr, Rgb(255, 255, 255, 22));
    cairo_stroke(cr);
}

void DrawBackground(cairo_t* cr, int /*w*/, int h)
{
    VerticalGradient(cr, 0, h, Rgb(40, 47, 43), Rgb(28, 33, 30));
    cairo_paint(cr);
    for (const Section& s : Sections()) DrawSectionBox(cr, s);

    // Panel well and the info line.
    RoundedRect(cr, 8.5, 8.5, 319, 187, 7);
    SetColour(cr, kWell);
    cairo_fill_preserve(cr);
    SetColour(cr, Rgb(90, 106, 96));
    cairo_stroke(cr);
    LcdBox(cr, 7, 205, 322, 24);

    // Copy menus draw nothing themselves: their icon is here.
    for (int tag = 128; tag <= 136; ++tag) DrawCopyIcon(cr, Find(tag).Bounds());

    // Menus that show their entry as text stand on a display window.
    for (int tag : {60, 75, 76, 77, 78, 79, 80, 74}) {
        const Rect r = Find(tag).Bounds();
        LcdBox(cr, r.left - 1, r.top - 1, r.right - r.left + 2, r.bottom - r.top + 2);
    }

    // The preset menu is an invisible hot spot: draw its button.
    {
        const Rect r = Find(138).Bounds();
        cairo_save(cr);
        cairo_translate(cr, r.left, r.top);
        DrawKey(cr, r.right - r.left, r.bottom - r.top, false, "");
        cairo_move_to(cr, r.right - r.left - 11, 6);
        cairo_line_to(cr, r.right - r.left - 5, 6);
        cairo_line_to(cr, r.right - r.left - 8, 9.5);
        cairo_close_path(cr);
        SetColour(cr, kTitle);
        cairo_fill(cr);
        cairo_restore(cr);
    }

    // Meters show the background where they are not lit: unlit LEDs here.
    for (int tag : {1001, 1002}) {
        const Rect r = Find(tag).Bounds();
        cairo_rectangle(cr, r.left - 1, r.top - 1, r.right - r.left + 2, r.bottom - r.top + 2);
        SetColour(cr, Rgb(8, 10, 9));
        cairo_fill(cr);
        DrawMeterUnlit(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    {
        // The clip lamp, unlit.
        const Rect r = Find(1003).Bounds();
        const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
        cairo_arc(cr, cx, cy, 5, 0, 2 * kPi);
        SetColour(cr, Rgb(10, 8, 8));
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, 3.8, 0, 2 * kPi);
        SetColour(cr, Rgb(84, 28, 24));
        cairo_fill(cr);
    }

    // Name of the instrument, in the free end of the program row.
    Text(cr, "LUMRA SORAK", 326, 362, 15, true, kRight, Rgb(160, 186, 168));

    for (const Label& l : BuildLabels()) Text(cr, l.text, l.x, l.baseline, l.size, l.bold, l.align, l.colour);
}

std::vector<ImageSpec> Specs()
{
    std::vector<ImageSpec> specs;
    auto add = [&](int id, std::function<void(cairo_t*, int, int, int)> draw) {
        const Size s = ImageSizes().at(id);
        specs.push_back({id, s.width, s.frameHeight, s.frames, std::move(draw)});
    };
    auto key = [&](int id, const std::string& text, double size = 9, Colour dot = Rgb(0, 0, 0, 0)) {
        add(id, [=](cairo_t* cr, int f, int w, int h) { DrawKey(cr, w, h, f == 1, text, size, dot); });
    };

    add(200, [](cairo_t* cr, int, int w, int h) { DrawBackground(cr, w, h); });
    add(201, [](cairo_t* cr, int, int w, int h) { DrawPanelBackground(cr, w, h); });
    add(202, [](cairo_t* cr, int, int w, int h) { DrawPanelBezel(cr, w, h); });
    add(207, [](cairo_t* cr, int f, int w, int h) { DrawTab(cr, f == 1, w, h); });
    add(208, [](cairo_t* cr, int f, int w, int) { DrawKnob(cr, f, 65, w); });
    add(212, [](cairo_t* cr, int f, int, int) { DrawPointMark(cr, f); });
    add(214, [](cairo_t* cr, int f, int w, int h) { DrawLfoShape(cr, f, w, h); });
    key(215, "Gain");
    key(216, "Trig");
    {
        const char* names[6] = {"LP 12", "BP 12", "HP 12", "LP 24", "BP 24", "HP 24"};
        add(217, [names](cairo_t* cr, int f, int w, int h) { DrawSelectorText(cr, names[f], w, h, 10); });
    }
    add(218, [](cairo_t* cr, int f, int w, int) { DrawKnob(cr, f, 65, w); });
    key(219, "On");
    key(220, "Solo");
    {
        const char* names[4] = {"off", "1", "2", "3"};
        add(221, [names](cairo_t* cr, int f, int w, int h) { DrawSelectorText(cr, names[f], w, h, 9); });
    }
    for (int s = 0; s < 4; ++s) key(222 + s, std::string(1, "ABCD"[s]), 10, kPointColours[s + 1]);
    key(226, "Speed", 8.5);
    key(227, "Paint");
    key(228, "off", 8.5, kPointColours[0]);
    for (int i = 0; i < 4; ++i) key(229 + i, std::to_string(i + 1), 10);
    key(233, "BPM", 8.5);
    key(234, "Sec", 8.5);
    add(235, [](cairo_t* cr, int f, int w, int) { DrawEncoder(cr, f, 64, w); });
    add(236, [](cairo_t* cr, int, int w, int h) { DrawMeter(cr, w, h); });
    add(237, [](cairo_t* cr, int, int w, int h) { DrawLamp(cr, w, h); });
    key(240, "Auto");
    add(243, [](cairo_t* cr, int f, int w, int h) { DrawStepButton(cr, f == 1, false, w, h); });
    add(244, [](cairo_t* cr, int f, int w, int h) { DrawStepButton(cr, f == 1, true, w, h); });
    add(245, [](cairo_t* cr, int f, int w, int) { DrawKnob(cr, f, 65, w); });
    {
        const char* names[5] = {"off", "1", "2", "3", "4"};
        add(246, [names](cairo_t* cr, int f, int w, int h) { DrawSelectorText(cr, names[f], w, h, 9); });
    }
    add(247, [](cairo_t* cr, int, int w, int h) { DrawRing(cr, w, h); });
    key(248, "Retrig", 8.5);
    key(249, "Help");
    add(250, [](cairo_t* cr, int, int w, int h) { DrawArrow(cr, true, w, h); });
    add(251, [](cairo_t* cr, int, int w, int h) { DrawArrow(cr, false, w, h); });
    return specs;
}

cairo_surface_t* Render(const ImageSpec& spec)
{
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, spec.width, spec.frameHeight * spec.frames);
    cairo_t* cr = cairo_create(s);
    for (int f = 0; f < spec.frames; ++f) {
        cairo_save(cr);
        cairo_rectangle(cr, 0, f * spec.frameHeight, spec.width, spec.frameHeight);
        cairo_clip(cr);
        cairo_translate(cr, 0, f * spec.frameHeight);
        spec.draw(cr, f, spec.width, spec.frameHeight);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

std::string FileName(int id)
{
    char name[32];
    std::snprintf(name, sizeof name, "bmp%05d.png", id);
    return name;
}

// Pixels may differ by a step or two between library versions; a real change
// of a picture moves many pixels by much more.
bool SamePicture(cairo_surface_t* a, cairo_surface_t* b, std::string& why)
{
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) {
        why = "size differs";
        return false;
    }
    long differing = 0;
    for (int y = 0; y < h; ++y) {
        const unsigned char* pa = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
        const unsigned char* pb = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
        for (int x = 0; x < w * 4; x += 4) {
            int worst = 0;
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(pa[x + k] - pb[x + k]));
            if (worst > 8) ++differing;
        }
    }
    if (differing * 1000 > long(w) * h) {
        why = std::to_string(differing) + " pixels differ";
        return false;
    }
    return true;
}

cairo_surface_t* LoadPng(const fs::path& path)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Compare in one pixel format whatever the file held.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                       cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    cairo_surface_flush(argb);
    return argb;
}

// ---------------------------------------------------------------------------
// Preview: the window as the editor will compose it, for looking at.

// Draws frame f of an image at (x, y).
void Blit(cairo_t* cr, cairo_surface_t* img, int x, int y, int w, int fh, int frame, double alpha = 1)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, fh);
    cairo_clip(cr);
    cairo_set_source_surface(cr, img, x, y - frame * fh);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// The lines the help view shows: wrapped at 288 pixels in 10-point bold,
// breaking after the last blank that fits.
std::vector<std::string> WrapHelp(cairo_t* cr, const std::string& text)
{
    SetFont(cr, true, 10);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\r', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        while (true) {
            cairo_text_extents_t e;
            cairo_text_extents(cr, line.c_str(), &e);
            if (e.x_advance < 288 && line.size() < 79) break;
            size_t cut = line.size();
            while (cut > 1) {
                --cut;
                cairo_text_extents(cr, line.substr(0, cut).c_str(), &e);
                if (e.x_advance < 288 && line[cut - 1] == ' ') break;
            }
            lines.push_back(line.substr(0, cut));
            line = line.substr(cut);
        }
        lines.push_back(line);
    }
    return lines;
}

int Preview(const fs::path& dir, const std::string& prefix)
{
    std::map<int, cairo_surface_t*> images;
    for (const auto& [id, size] : ImageSizes()) {
        images[id] = LoadPng(dir / FileName(id));
        if (!images[id]) {
            std::fprintf(stderr, "imagegen: cannot read %s\n", (dir / FileName(id)).c_str());
            return 1;
        }
    }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWindowWidth, kWindowHeight);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, images[200], 0, 0);
    cairo_paint(cr);

    // Panel: background, a sample waveform with point marks, the bezel.
    cairo_set_source_surface(cr, images[201], 12, 12);
    cairo_paint(cr);
    cairo_save(cr);
    cairo_translate(cr, 12, 12);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Rgb(80, 120, 100));
    for (int y : {12, 90, 167}) {
        cairo_move_to(cr, 0, y + 0.5);
        cairo_line_to(cr, 311, y + 0.5);
    }
    cairo_stroke(cr);
    SetFont(cr, true, 10);
    Text(cr, "Wave Design", 285, 10, 10, true, kRight, Rgb(80, 120, 100));
    const double px[5] = {0, 0.2, 0.45, 0.7, 0.9}, py[5] = {0, 0.8, -0.4, 0.6, -0.9};
    cairo_set_line_width(cr, 2);
    SetColour(cr, Rgb(170, 225, 195));
    for (int i = 0; i < 5; ++i) {
        if (i == 0) cairo_move_to(cr, px[i] * 312, 90 - 77.4 * py[i]);
        else cairo_line_to(cr, px[i] * 312, 90 - 77.4 * py[i]);
    }
    cairo_line_to(cr, 312, 90);
    cairo_stroke(cr);
    for (int i = 0; i < 5; ++i) {
        const int x = int(px[i] * 312), y = int(90 - 77.4 * py[i]);
        if (i == 2) Blit(cr, images[247], x - 10, y - 10, 21, 21, 0, 0.55);
        Blit(cr, images[212], x - 5, y - 5, 11, 11, i, 180 / 255.0);
    }
    cairo_restore(cr);
    cairo_set_source_surface(cr, images[202], 12, 12);
    cairo_paint_with_alpha(cr, 155 / 255.0);

    // Every control at its rectangle with a plausible value.
    for (const Control& c : Controls()) {
        if (c.kind != kImage) continue;
        const Size s = ImageSizes().at(c.image);
        const Rect r = c.Bounds();
        int frame = 0;
        if (s.frames >= 64) frame = (c.tag * 37) % s.frames;
        else if (s.frames > 2) frame = c.tag % s.frames;
        else if (s.frames == 2) frame = (c.tag == 119 || c.tag == 96 || c.tag == 98 || c.tag == 100 ||
                                         c.tag == 109 || c.tag == 115 || c.tag == 40 || c.tag == 94 ||
                                         c.tag == 42 || c.tag == 48)
                                            ? 1
                                            : 0;
        if (c.image == 236) {
            // A meter lit to two thirds.
            Blit(cr, images[236], r.left, r.top + 40, 7, 80, 0);
            cairo_save(cr);
            cairo_rectangle(cr, r.left, r.top + 40, 7, 80);
            cairo_clip(cr);
            cairo_set_source_surface(cr, images[236], r.left, r.top);
            cairo_paint(cr);
            cairo_restore(cr);
            continue;
        }
        Blit(cr, images[c.image], r.left, r.top, r.right - r.left, r.bottom - r.top, frame,
             c.image == 237 ? 0.8 : 1);
    }
    // Menus that show text, in the kit's menu font, centred.
    const std::map<int, std::string> menuText = {{60, "Cosine"}, {75, "Pitch"},  {76, "Mod."},  {77, "---"},
                                                 {78, "Breath"}, {79, "Mod."},   {80, "---"},   {74, "String"}};
    for (const auto& [tag, text] : menuText) {
        const Rect r = Find(tag).Bounds();
        Text(cr, text, (r.left + r.right) / 2.0, std::round((r.top + r.bottom) / 2.0 + CapHeight(10) / 2), 10, true,
             kCentre, Rgb(189, 210, 191));
    }
    // The name field, as the info line's row shows it when idle.
    Text(cr, "Blow Torch", 13, 222, 12, true, kLeft, Rgb(189, 210, 191));
    cairo_destroy(cr);
    const std::string windowFile = prefix + "window.png";
    cairo_surface_write_to_png(out, windowFile.c_str());
    // Quarters at twice the size, for a close look at small text.
    for (int q = 0; q < 4; ++q) {
        const int qw = kWindowWidth / 2, qh = kWindowHeight / 2;
        cairo_surface_t* zoom = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, qw * 2, qh * 2);
        cairo_t* zc = cairo_create(zoom);
        cairo_scale(zc, 2, 2);
        cairo_set_source_surface(zc, out, -(q % 2) * qw, -(q / 2) * qh);
        cairo_pattern_set_filter(cairo_get_source(zc), CAIRO_FILTER_NEAREST);
        cairo_paint(zc);
        cairo_destroy(zc);
        const std::string zoomFile = prefix + "zoom" + std::to_string(q + 1) + ".png";
        cairo_surface_write_to_png(zoom, zoomFile.c_str());
        cairo_surface_destroy(zoom);
    }

    // A sheet of every control image at twice the size: all frames of the
    // switches and selectors, five steps of each filmstrip knob.
    {
        const int sheetW = 760, sheetH = 1200;
        cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sheetW, sheetH);
        cairo_t* sc = cairo_create(sheet);
        SetColour(sc, kBox);
        cairo_paint(sc);
        double x = 4, y = 4, rowH = 0;
        for (const auto& [id, size] : ImageSizes()) {
            if (id <= 202) continue;
            std::vector<int> frames;
            if (size.frames <= 6) {
                for (int f = 0; f < size.frames; ++f) frames.push_back(f);
            } else {
                for (int k = 0; k <= 4; ++k) frames.push_back(k * (size.frames - 1) / 4);
            }
            const double itemW = 30 + frames.size() * (size.width * 2 + 4);
            if (x + itemW > sheetW) {
                x = 4;
                y += rowH + 6;
                rowH = 0;
            }
            Text(sc, std::to_string(id), x, y + 10, 9, true, kLeft, kLabel);
            double fx = x + 28;
            for (int f : frames) {
                cairo_save(sc);
                cairo_translate(sc, fx, y);
                cairo_scale(sc, 2, 2);
                cairo_rectangle(sc, 0, 0, size.width, size.frameHeight);
                cairo_clip(sc);
                cairo_set_source_surface(sc, images[id], 0, -f * size.frameHeight);
                cairo_pattern_set_filter(cairo_get_source(sc), CAIRO_FILTER_NEAREST);
                cairo_paint(sc);
                cairo_restore(sc);
                fx += size.width * 2 + 4;
            }
            x += itemW + 8;
            rowH = std::max(rowH, size.frameHeight * 2.0);
        }
        cairo_destroy(sc);
        const std::string sheetFile = prefix + "sheet.png";
        cairo_surface_write_to_png(sheet, sheetFile.c_str());
        cairo_surface_destroy(sheet);
    }

    // The help text as the panel wraps it, every line, with the scroll bar of
    // the first screen beside the first twelve.
    FILE* f = std::fopen((dir / "Lumra Sorak Help.txt").c_str(), "rb");
    if (f) {
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* pc = cairo_create(probe);
        const std::vector<std::string> lines = WrapHelp(pc, text);
        cairo_destroy(pc);
        cairo_surface_destroy(probe);

        // The window with the help shown in the panel, first screen.
        {
            cairo_surface_t* win = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWindowWidth, kWindowHeight);
            cairo_t* wc = cairo_create(win);
            cairo_set_source_surface(wc, out, 0, 0);
            cairo_paint(wc);
            cairo_set_source_surface(wc, images[201], 12, 12);
            cairo_paint(wc);
            cairo_rectangle(wc, 312, 30, 10, 150);
            SetColour(wc, Rgb(50, 100, 50));
            cairo_fill(wc);
            cairo_rectangle(wc, 312, 30, 10, 8);
            SetColour(wc, Rgb(100, 200, 100));
            cairo_fill(wc);
            Blit(wc, images[250], 312, 20, 10, 10, 0);
            Blit(wc, images[251], 312, 180, 10, 10, 0);
            cairo_save(wc);
            cairo_rectangle(wc, 12, 12, 300, 176);
            cairo_clip(wc);
            for (size_t i = 0; i < lines.size() && i < 23; ++i) {
                const double top = 8 + 12.0 * i;
                const std::string& l = lines[i];
                if (l.find(':') != std::string::npos) {
                    Text(wc, l, 14, top + 12, 10, true, kLeft, Rgb(240, 255, 240));
                } else if (l.find('#') != std::string::npos) {
                    if (i == 0) continue;
                    SetFont(wc, true, 10);
                    cairo_text_extents_t e;
                    cairo_text_extents(wc, lines[i - 1].c_str(), &e);
                    cairo_move_to(wc, 14, top + 2.5);
                    cairo_line_to(wc, 13 + e.x_advance, top + 2.5);
                    cairo_set_line_width(wc, 1);
                    SetColour(wc, Rgb(240, 255, 240));
                    cairo_stroke(wc);
                } else {
                    Text(wc, l, 14, top + 12, 10, true, kLeft, Rgb(170, 225, 195));
                }
            }
            cairo_restore(wc);
            cairo_set_source_surface(wc, images[202], 12, 12);
            cairo_paint_with_alpha(wc, 155 / 255.0);
            cairo_destroy(wc);
            const std::string file = prefix + "windowhelp.png";
            cairo_surface_write_to_png(win, file.c_str());
            cairo_surface_destroy(win);
        }
        const int height = int(lines.size()) * 12 + 40;
        cairo_surface_t* help = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 312, height);
        cairo_t* hc = cairo_create(help);
        for (int y = 0; y < height; y += 180) {
            cairo_set_source_surface(hc, images[201], 0, y);
            cairo_paint(hc);
        }
        Blit(hc, images[250], 300, 8, 10, 10, 0);
        cairo_rectangle(hc, 300, 18, 10, 160);
        SetColour(hc, Rgb(50, 100, 50));
        cairo_fill(hc);
        cairo_rectangle(hc, 300, 18, 10, 8);
        SetColour(hc, Rgb(100, 200, 100));
        cairo_fill(hc);
        Blit(hc, images[251], 300, 168, 10, 10, 0);
        double top = 8;
        for (size_t i = 0; i < lines.size(); ++i, top += 12) {
            const std::string& l = lines[i];
            if (l.find(':') != std::string::npos) {
                Text(hc, l, 2, top + 10, 10, true, kLeft, Rgb(240, 255, 240));
            } else if (l.find('#') != std::string::npos) {
                if (i == 0) continue;
                SetFont(hc, true, 10);
                cairo_text_extents_t e;
                cairo_text_extents(hc, lines[i - 1].c_str(), &e);
                cairo_move_to(hc, 2, top + 2.5);
                cairo_line_to(hc, 1 + e.x_advance, top + 2.5);
                cairo_set_line_width(hc, 1);
                SetColour(hc, Rgb(240, 255, 240));
                cairo_stroke(hc);
            } else {
                Text(hc, l, 2, top + 10, 10, true, kLeft, Rgb(170, 225, 195));
            }
        }
        cairo_destroy(hc);
        // In pages of 60 lines, a size that can be read at a glance.
        for (int page = 0; page * 720 < height; ++page) {
            const int ph = std::min(720, height - page * 720);
            cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 312, ph);
            cairo_t* pc2 = cairo_create(part);
            cairo_set_source_surface(pc2, help, 0, -page * 720);
            cairo_paint(pc2);
            cairo_destroy(pc2);
            const std::string helpFile = prefix + "help" + std::to_string(page + 1) + ".png";
            cairo_surface_write_to_png(part, helpFile.c_str());
            cairo_surface_destroy(part);
        }
        cairo_surface_destroy(help);
        std::printf("%zu wrapped help lines\n", lines.size());
    }
    cairo_surface_destroy(out);
    for (auto& [id, s] : images) cairo_surface_destroy(s);
    return 0;
}

// The help text is written in lines short enough for the help view (288
// pixels of 10-point bold), so the view never has to break a line itself.
int CheckHelpWidths(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "%s: missing\n", path.c_str());
        return 1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    SetFont(cr, true, 10);
    int faults = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\r', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        cairo_text_extents_t e;
        cairo_text_extents(cr, line.c_str(), &e);
        if (e.x_advance >= 284) {
            std::fprintf(stderr, "help line too wide (%.0f px): %s\n", e.x_advance, line.c_str());
            ++faults;
        }
        pos = end + 2;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return faults;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: lumra_imagegen [--fonts DIR] OUT_DIR\n"
                 "       lumra_imagegen [--fonts DIR] --check RES_DIR\n"
                 "       lumra_imagegen [--fonts DIR] --preview RES_DIR OUT_PREFIX\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string fontDir = "/usr/share/fonts/opentype/urw-base35";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fonts" && i + 1 < argc) fontDir = argv[++i];
        else args.push_back(a);
    }
    if (args.empty()) return Usage();
    if (!LoadFonts(fontDir)) return 1;

    const int layoutFaults = CheckLayout();
    if (layoutFaults) std::fprintf(stderr, "imagegen: %d layout faults\n", layoutFaults);

    if (args[0] == "--preview") {
        if (args.size() != 3) return Usage();
        return Preview(args[1], args[2]) || layoutFaults ? 1 : 0;
    }
    const bool check = args[0] == "--check";
    if (check && args.size() != 2) return Usage();
    if (!check && args.size() != 1) return Usage();
    const fs::path dir = check ? args[1] : args[0];
    if (!check) fs::create_directories(dir);

    int faults = layoutFaults;
    for (const ImageSpec& spec : Specs()) {
        cairo_surface_t* img = Render(spec);
        const fs::path path = dir / FileName(spec.id);
        if (check) {
            cairo_surface_t* committed = LoadPng(path);
            std::string why = "missing or unreadable";
            if (!committed || !SamePicture(img, committed, why)) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
                ++faults;
            }
            if (committed) cairo_surface_destroy(committed);
        } else if (cairo_surface_write_to_png(img, path.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "imagegen: cannot write %s\n", path.c_str());
            ++faults;
        }
        cairo_surface_destroy(img);
    }
    if (check) faults += CheckHelpWidths(dir / "Lumra Sorak Help.txt");
    return faults ? 1 : 0;
}
