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
// Every image the editor loads is drawn from code with Cairo (ImageDrawing.cpp,
// ImageLayout.cpp; the preview in ImagePreview.cpp): the window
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

#include "ImageGen.h"

namespace imagegen {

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

}  // namespace imagegen

using namespace imagegen;

namespace {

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
