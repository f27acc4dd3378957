// Images: PNG resources loaded by id ("bmp%05d.png" in the resource folder,
// KitResources.h) and offscreen bitmaps. Draws copy pixels from a source
// offset, never scale, and respect the image's alpha; whatever part of the
// source rectangle lies outside the image is not drawn. A resource that is
// missing or unreadable gives a bitmap of size 0 that draws nothing.
#pragma once

#include <cairo.h>

#include "vstgui/KitTypes.h"

class CDrawContext;
class CFrame;

class CBitmap : public CBaseObject {
public:
    // The resource's image; empty when its file is missing or unreadable
    // (read twice when the reader says memory ran short), std::bad_alloc
    // when memory runs out for the copy.
    explicit CBitmap(long resourceID);
    CBitmap(CFrame& frame, CCoord width, CCoord height);
    CBitmap(CFrame* frame, CCoord width, CCoord height);
    // Takes over a surface (its reference); for tests and the window.
    explicit CBitmap(cairo_surface_t* surface);
    ~CBitmap() override;

    virtual void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0));
    virtual void drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0));
    virtual void drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0),
                                unsigned char alpha = 128);

    CCoord getWidth() const { return width; }
    CCoord getHeight() const { return height; }
    long getResourceID() const { return resourceID; }
    bool isLoaded() const { return surface != nullptr; }
    cairo_surface_t* getSurface() const { return surface; }

private:
    void blit(CDrawContext* context, const CRect& rect, const CPoint& offset, double alpha);

    long resourceID = 0;
    cairo_surface_t* surface = nullptr;  // ARGB32, or null
    CCoord width = 0, height = 0;
};
