// The editor images' drawing: palette, fonts and text, shapes, and the
// knobs, switches, selectors, meter, lamp and panel pieces.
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

#include "ImageGen.h"

namespace imagegen {

// Paints the pieces of the editor's pictures with cairo, from single shapes up to whole knobs,
// keys and meters. A drawing routine gets a context, paints one frame or state at the origin or at
// the coordinates passed in, and leaves its colour, line width and font set behind it. The bigger
// pieces are put together from RoundedRect, VerticalGradient, LcdBox, Led and Text. Text and the
// fitting loop in DrawKey take their faces from the shared gFonts, so LoadFonts must have
// succeeded before text is drawn or measured.
void SetColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// ---------------------------------------------------------------------------
// Fonts

Fonts gFonts;

// Returns false at the first step that fails and keeps what was loaded until then in gFonts. Only
// a font file that will not open is reported on stderr.
bool LoadFonts(const std::string& dir)
{
    // The order matters: SetFont takes entry 0 for regular and entry 1 for bold.
    const char* files[2] = {"NimbusSans-Regular.otf", "NimbusSans-Bold.otf"};
    if (FT_Init_FreeType(&gFonts.library) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir + "/" + files[i];
        if (FT_New_Face(gFonts.library, path.c_str(), 0, &gFonts.faces[i]) != 0) {
            std::fprintf(stderr, "imagegen: cannot load font %s\n", path.c_str());
            return false;
        }
        // Cairo does not take over the FreeType face, so both stay in gFonts and the FreeType one
        // must remain open as long as the cairo one is in use.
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
    // Advances are rounded to whole pixels, so the widths used for aligning text match what is
    // shown.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Draws text with its baseline at y; x is the left edge, centre or right edge.
void Text(cairo_t* cr, const std::string& text, double x, double y, double size, bool bold, Align align, Colour c)
{
    SetFont(cr, bold, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    double left = x;
    // Aligns by the advance, which includes the space around the letters, not by the ink.
    // MeasureLabel repeats these steps and has to change along with them.
    if (align == kCentre) left = x - e.x_advance / 2;
    if (align == kRight) left = x - e.x_advance;
    SetColour(cr, c);
    // An odd advance would put centred text on half a pixel: x 50 with an advance of 21 gives
    // 39.5, rounded to 40. The baseline is left as the caller gave it.
    cairo_move_to(cr, std::round(left), y);
    cairo_show_text(cr, text.c_str());
}

// Height of a capital letter above the baseline.
double CapHeight(double size) { return size * 0.73; }

// ---------------------------------------------------------------------------
// Shapes

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Starts afresh, or the first arc would be joined by a line to the current point. Earlier
    // parts of the path are kept, which DrawPanelBezel relies on.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Only sets the source; the caller fills or paints afterwards. Above y0 and below y1 the end
// colours simply go on.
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
    // The half-pixel inset keeps the 1-pixel rim sharp and inside the box: with x 0 and w 40 the
    // outline runs from 0.5 to 39.5 and the stroke covers 0 to 40.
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

void Led(cairo_t* cr, double cx, double cy, double r, bool on, Colour lit)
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

// Knob filmstrips: frame 0 points to half past seven (minimum), the last
// frame to half past four (maximum), a 270 degree sweep clockwise.
double KnobAngle(int frame, int frames)
{
    // A strip of a single frame stays at the minimum instead of dividing by zero.
    const double t = frames > 1 ? double(frame) / (frames - 1) : 0;
    // Cairo's angles run clockwise from the right here, since y grows downwards. With 65 frames,
    // frame 32 gives t 0.5 and 1.5 pi, which points straight up.
    return kPi * 0.75 + t * kPi * 1.5;
}

void DrawKnob(cairo_t* cr, int frame, int frames, int size)
{
    const double c = size / 2.0;
    const double angle = KnobAngle(frame, frames);
    const bool large = size >= 30;
    // Large knobs give up more of the radius to leave room for the ticks: size 34 has its track at
    // 13.5 and its body at 10.5, size 22 at 9.7 and 7.8.
    const double trackR = large ? c - 3.5 : c - 1.3;
    const double trackW = large ? 2.2 : 1.8;
    const double bodyR = large ? c - 6.5 : c - 3.2;

    if (large) {
        // Scale ticks around the large knobs.
        cairo_set_line_width(cr, 1);
        SetColour(cr, Rgb(150, 172, 158, 200));
        for (int i = 0; i <= 10; ++i) {
            // Eleven ticks, 27 degrees apart, over the same sweep as KnobAngle.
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
    // At the minimum the value arc has no length, so nothing is lit.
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
    // The round end adds half the line width: on a large knob the tip lies 0.6 beyond the body,
    // still on the dark ring of 0.8 drawn around it.
    cairo_line_to(cr, c + std::cos(angle) * (bodyR - 0.6), c + std::sin(angle) * (bodyR - 0.6));
    cairo_stroke(cr);
}

// Endless encoder: the filmstrip makes one full turn; the knob itself has
// no end stops, so there is no value arc, only a turning dot.
void DrawEncoder(cairo_t* cr, int frame, int frames, int size)
{
    const double c = size / 2.0;
    // Divides by frames and not by frames - 1, because the turn closes on itself: the last frame
    // is one step short of frame 0. With 64 frames a step is 5.625 degrees and frame 16 points
    // right.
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
void DrawKey(cairo_t* cr, int w, int h, bool on, const std::string& text, double textSize,
             Colour dot)
{
    const bool withLed = w >= 34;
    RoundedRect(cr, 1, 1, w - 2, h - 2, 3);
    SetColour(cr, Rgb(8, 12, 10));
    cairo_fill(cr);
    RoundedRect(cr, 1.5, 1.5, w - 3, h - 3, 2.5);
    // Three faces: bright green for a lit narrow key, a slight green tint for a lit wide key whose
    // LED already shows the state, and grey for off.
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
    // A dot with zero alpha, the default, means no dot. Otherwise it takes the 8 pixels before the
    // text.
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
        // Steps the size down by 0.25 until the ink fits, and stops at 7 even if the text is still
        // too wide. A key 40 wide with an LED and no dot offers 37 - 9.5 - 1 = 26.5 pixels.
        for (;; size -= 0.25) {
            SetFont(cr, true, size);
            cairo_text_extents_t e;
            cairo_text_extents(cr, text.c_str(), &e);
            if (e.width <= right - textLeft - 1 || size <= 7) break;
        }
        const Colour tc = on ? Rgb(240, 255, 244) : Rgb(196, 212, 200);
        // Centred in the space left beside the LED and dot, not on the whole key. For h 20 and
        // size 9 the baseline is 10 + 3.285, rounded to 13.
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
        // Fixed levels, so the picture comes out the same on every run. They count up from the
        // bottom: with h 18, 0.9 gives y 14 - 9 = 5.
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

// Does not shrink the text as DrawKey does, so the caller must pick a size that fits w.
void DrawSelectorText(cairo_t* cr, const std::string& text, int w, int h, double size)
{
    DrawSelectorFrame(cr, w, h);
    Text(cr, text, w / 2.0, std::round(h / 2.0 + CapHeight(size) / 2), size, true, kCentre, kLcdText);
}

// The lamp's centre at 7.5 leaves just enough room at the left for the glow of 7.2, and the page
// name starts at 15, past the glow's right end at 14.7.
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
        // Rows 0, 3, 6 and so on stay unpainted as gaps, so 120 rows make 40 LEDs.
        if (y % 3 == 0) continue;
        // Runs from 1 at the top to 0 at the bottom. For h 120, rows up to 16 are red, up to 40
        // yellow and the rest green.
        const double level = double(h - 1 - y) / (h - 1);
        Colour c = level > 0.86 ? Rgb(255, 70, 50) : level > 0.66 ? Rgb(240, 214, 70) : Rgb(90, 230, 120);
        cairo_rectangle(cr, 0, y, w, 1);
        SetColour(cr, c);
        cairo_fill(cr);
    }
}

// Has to use the same gaps and colour limits as DrawMeter, so that lit rows fall exactly on their
// dark counterparts.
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
    // Fades to nothing at the rim, so whatever lies beneath shows through without a hard edge.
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
    // Under the even-odd rule the area inside both shapes counts twice and stays empty, so the
    // fill reaches only the four corners.
    RoundedRect(cr, 0, 0, w, h, 6);
    SetColour(cr, Rgb(6, 9, 8));
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (int i = 0; i < 6; ++i) {
        // Six outlines, each a pixel further in: alpha falls from 150 to 25 and the corner radius
        // from 6 to 1.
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
    // Row must be 0 to 4, the entries of the table.
    SetColour(cr, kPointColours[row]);
    cairo_fill(cr);
    cairo_arc(cr, c - 1, c - 1, 1.1, 0, 2 * kPi);
    SetColour(cr, Rgb(255, 255, 255, 150));
    cairo_fill(cr);
}

void DrawRing(cairo_t* cr, int w, int /*h*/)
{
    // The width places the centre on both axes, which fits a square picture. The radii are fixed
    // and the outer stroke reaches 10.1, so w must be at least 21.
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
    // Pressed puts the dark end on top, so the key looks pushed in; the half-pixel shift of the
    // arrow below adds to that.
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

}  // namespace imagegen
