// Pixel probes and picture output for the kit's tests.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vstgui/vstgui.h"

namespace kittest {

// The colour at (x, y), alpha undone; transparent black outside.
inline CColor Pixel(cairo_surface_t* s, int x, int y)
{
    cairo_surface_flush(s);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s))
        return CColor{0, 0, 0, 0};
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    const unsigned a = p >> 24;
    auto un = [a](unsigned c) { return a ? (unsigned char)((c * 255 + a / 2) / a) : (unsigned char)0; };
    return CColor{un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), (unsigned char)a};
}

inline bool Near(const CColor& a, const CColor& b, int tolerance = 1)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

inline std::string Str(const CColor& c)
{
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ", " +
           std::to_string(c.alpha) + ")";
}

// An opaque white ARGB32 surface.
inline cairo_surface_t* WhiteSurface(int w, int h)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    return s;
}

// A bitmap of w x h filled with one colour per band of `band` rows.
inline CBitmap* Bands(int w, int band, std::initializer_list<CColor> colours)
{
    const int h = band * int(colours.size());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    int y = 0;
    for (const CColor& c : colours) {
        cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
        cairo_rectangle(cr, 0, y, w, band);
        cairo_fill(cr);
        y += band;
    }
    cairo_destroy(cr);
    return new CBitmap(s);
}

// Writes a picture for a person to look at into the build tree's folder of
// them (LUMRA_PICTURES_DIR): the temporary folder is left as the tests
// found it, and the source tree is not the tests' to write.
inline void Save(cairo_surface_t* s, const std::string& name)
{
    std::error_code ignored;
    std::filesystem::create_directories(LUMRA_PICTURES_DIR, ignored);
    const std::string path = (std::filesystem::path(LUMRA_PICTURES_DIR) / name).string();
    KitWritePNG(s, path.c_str());
}

}  // namespace kittest
