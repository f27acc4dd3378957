#pragma once
// What the editor image generator's parts share: the palette, fonts and text,
// the image specifications, the window's controls, sections and labels, and
// the preview.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace imagegen {

namespace fs = std::filesystem;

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

struct Fonts {
    FT_Library library = nullptr;
    FT_Face faces[2] = {nullptr, nullptr};
    cairo_font_face_t* cairoFaces[2] = {nullptr, nullptr};
};

enum Align { kLeft, kCentre, kRight };

struct ImageSpec {
    int id;
    int width;
    int frameHeight;
    int frames;
    std::function<void(cairo_t*, int frame, int w, int h)> draw;
};

// Image sizes, needed for the control rectangles; the specifications below
// draw them at exactly these sizes.
struct Size {
    int width, frameHeight, frames;
};
const std::map<int, Size>& ImageSizes();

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

struct Section {
    Rect box;
    int tab;  // page tab in the header, 0 for none
    const char* title;
    std::vector<int> tags;  // controls that must lie inside the box
};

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

struct InkBox {
    double left, top, right, bottom;
};

// Drawing: colours, fonts, text, shapes and the control images
// (ImageDrawing.cpp).
void SetColour(cairo_t* cr, Colour c);
extern Fonts gFonts;
bool LoadFonts(const std::string& dir);
void SetFont(cairo_t* cr, bool bold, double size);
void Text(cairo_t* cr, const std::string& text, double x, double y, double size, bool bold, Align align, Colour c);
double CapHeight(double size);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void VerticalGradient(cairo_t* cr, double y0, double y1, Colour top, Colour bottom);
void LcdBox(cairo_t* cr, double x, double y, double w, double h);
void Led(cairo_t* cr, double cx, double cy, double r, bool on, Colour lit = kLit);
double KnobAngle(int frame, int frames);
void DrawKnob(cairo_t* cr, int frame, int frames, int size);
void DrawEncoder(cairo_t* cr, int frame, int frames, int size);
void DrawKey(cairo_t* cr, int w, int h, bool on, const std::string& text, double textSize = 9,
             Colour dot = Rgb(0, 0, 0, 0));
void DrawSelectorFrame(cairo_t* cr, int w, int h);
void DrawLfoShape(cairo_t* cr, int shape, int w, int h);
void DrawSelectorText(cairo_t* cr, const std::string& text, int w, int h, double size);
void DrawTab(cairo_t* cr, bool on, int w, int h);
void DrawMeter(cairo_t* cr, int w, int h);
void DrawMeterUnlit(cairo_t* cr, double x0, double y0, int w, int h);
void DrawLamp(cairo_t* cr, int w, int h);
void DrawPanelBackground(cairo_t* cr, int w, int h);
void DrawPanelBezel(cairo_t* cr, int w, int h);
void DrawPointMark(cairo_t* cr, int row);
void DrawRing(cairo_t* cr, int w, int /*h*/);
void DrawArrow(cairo_t* cr, bool up, int w, int h);
void DrawStepButton(cairo_t* cr, bool pressed, bool next, int w, int h);

// The window: controls, sections, labels, the layout check and the
// background (ImageLayout.cpp).
Control Img(int tag, int x, int y, int image, int sizeOf = 0);
Control Menu(int tag, int l, int t, int r, int b);
Control Area(int tag, int l, int t, int r, int b);
const std::vector<Control>& Controls();
const Control& Find(int tag);
const std::vector<Section>& Sections();
std::vector<Label> BuildLabels();
InkBox MeasureLabel(cairo_t* cr, const Label& l);
int CheckLayout();
void DrawCopyIcon(cairo_t* cr, const Rect& r);
void DrawSectionBox(cairo_t* cr, const Section& s);
void DrawBackground(cairo_t* cr, int /*w*/, int h);

// The images and their files (imagegen.cpp).
std::vector<ImageSpec> Specs();
cairo_surface_t* Render(const ImageSpec& spec);
std::string FileName(int id);
bool SamePicture(cairo_surface_t* a, cairo_surface_t* b, std::string& why);
cairo_surface_t* LoadPng(const fs::path& path);

// The preview and the help text check (ImagePreview.cpp).
void Blit(cairo_t* cr, cairo_surface_t* img, int x, int y, int w, int fh, int frame, double alpha = 1);
std::vector<std::string> WrapHelp(cairo_t* cr, const std::string& text);
int Preview(const fs::path& dir, const std::string& prefix);
int CheckHelpWidths(const fs::path& path);

}  // namespace imagegen
