#include "vstgui/CBitmap.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "vstgui/CDrawContext.h"
#include "vstgui/KitResources.h"

namespace {

// Lets go of a surface that could not be made; throws std::bad_alloc when
// memory ran out, which is no missing or broken file.
void Drop(cairo_surface_t* surface)
{
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_NO_MEMORY)
        throw std::bad_alloc();
}

// An ARGB32 copy of a PNG file, or null when it cannot be read.
cairo_surface_t* LoadPNG(const std::string& path)
{
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    // The PNG reader answers "no memory" for a file that is no PNG as well:
    // only a second read tells a passing shortage from a bad file, which
    // stays unreadable.
    if (cairo_surface_status(png) == CAIRO_STATUS_NO_MEMORY) {
        cairo_surface_destroy(png);
        png = cairo_image_surface_create_from_png(path.c_str());
    }
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        return nullptr;
    }
    const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    const cairo_format_t format = cairo_image_surface_get_format(png);
    if (format == CAIRO_FORMAT_ARGB32)
        return png;
    if (format != CAIRO_FORMAT_RGB24) {
        cairo_surface_destroy(png);
        return nullptr;
    }
    // The reader makes RGB24 of an image with no alpha (its pixels' top
    // bytes unset): copied here with those bytes opaque, as painting it
    // would. Cairo's paint draws nothing, and says nothing, when it cannot
    // make the clip it paints within.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(argb) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        Drop(argb);
        return nullptr;
    }
    cairo_surface_flush(png);
    cairo_surface_flush(argb);
    const unsigned char* from = cairo_image_surface_get_data(png);
    unsigned char* to = cairo_image_surface_get_data(argb);
    const int fromStride = cairo_image_surface_get_stride(png), toStride = cairo_image_surface_get_stride(argb);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(from + size_t(y) * size_t(fromStride));
        auto* out = reinterpret_cast<uint32_t*>(to + size_t(y) * size_t(toStride));
        for (int x = 0; x < w; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
    cairo_surface_mark_dirty(argb);
    cairo_surface_destroy(png);
    return argb;
}

cairo_surface_t* Blank(CCoord width, CCoord height)
{
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

}  // namespace

CBitmap::CBitmap(long resourceID) : resourceID(resourceID)
{
    char name[32];
    std::snprintf(name, sizeof name, "bmp%05ld.png", resourceID);
    surface = LoadPNG(KitResourcePath(name));
    if (surface) {
        width = cairo_image_surface_get_width(surface);
        height = cairo_image_surface_get_height(surface);
    }
}

CBitmap::CBitmap(CFrame&, CCoord w, CCoord h) : surface(Blank(w, h))
{
    if (surface) {
        width = w;
        height = h;
    }
}

CBitmap::CBitmap(CFrame*, CCoord w, CCoord h) : surface(Blank(w, h))
{
    if (surface) {
        width = w;
        height = h;
    }
}

CBitmap::CBitmap(cairo_surface_t* s)
{
    if (s && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE) {
        surface = s;
        width = cairo_image_surface_get_width(s);
        height = cairo_image_surface_get_height(s);
    } else if (s) {
        cairo_surface_destroy(s);
    }
}

CBitmap::~CBitmap()
{
    if (surface)
        cairo_surface_destroy(surface);
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset)
{
    blit(context, rect, offset, 1.0);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset)
{
    blit(context, rect, offset, 1.0);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset, unsigned char alpha)
{
    blit(context, rect, offset, alpha / 255.0);
}

void CBitmap::blit(CDrawContext* context, const CRect& rect, const CPoint& offset, double alpha)
{
    if (!context || !surface || rect.isEmpty() || alpha <= 0)
        return;
    // The source rectangle (offset, rect's size) limited to the image; the
    // destination shrinks with it.
    CRect src(offset.h, offset.v, offset.h + rect.width(), offset.v + rect.height());
    src.bound(CRect(0, 0, width, height));
    if (src.isEmpty())
        return;
    const CPoint& o = context->getOffset();
    const double dx = double(rect.left + o.h) - offset.h;
    const double dy = double(rect.top + o.v) - offset.v;
    cairo_t* cr = context->getCairo();
    cairo_save(cr);
    if (!KitClip(cr, dx + src.left, dy + src.top, src.width(), src.height()))
        context->setShort();
    cairo_set_source_surface(cr, surface, dx, dy);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    context->watched([&] {
        if (alpha >= 1.0)
            cairo_paint(cr);
        else
            cairo_paint_with_alpha(cr, alpha);
    });
    cairo_restore(cr);
}
