// Drawing: a draw context paints on a Cairo surface with the kit's state
// (drawing offset, clip, draw mode, colours, font, line width and style).
//
// - Coordinates are whole pixels of the drawing space; the drawing offset is
//   added to every coordinate, clip rectangles included.
// - Lines of odd width are centred on pixel centres so that 1-pixel lines are
//   crisp; kCopyMode draws them without anti-aliasing, kAntialias with.
// - Text uses one fixed font file per style (KitFont.h), so widths are the
//   same on every machine. Bytes that are not valid UTF-8 are read as
//   Latin-1. Nothing a caller passes puts the context into an error state.
// - A drawing that ran short of memory leaves the context not whole
//   (isWhole): Cairo's error state says so, or the kit found it out where
//   Cairo says nothing (a glyph FreeType could not load, a clip, a line's
//   outline or a text's mask Cairo or Pixman could not make, an offscreen
//   picture drawn short). Glyphs with no ink (a
//   blank) are not handed to Cairo: it ends the process when it cannot make
//   the empty picture of one.
// - The owner of a context may set a base clip (device coordinates) that no
//   setClipRect can widen: the frame draws each view inside its own area.
#pragma once

#include <cairo.h>

#include <cerrno>

#include "vstgui/KitTypes.h"

class CFrame;
class CBitmap;

// True when the text is valid UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF) and so is drawn as UTF-8 rather than as Latin-1.
bool IsUTF8Text(const char* text);

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };

class CDrawContext : public CBaseObject {
public:
    // A context over `surface` (referenced while the context lives).
    CDrawContext(CFrame* frame, cairo_surface_t* surface);
    ~CDrawContext() override;

    void moveTo(const CPoint& point);
    void lineTo(const CPoint& point);
    CPoint getPenPosition() const { return penPosition; }
    // A polyline through `count` points (nothing for fewer than 2).
    void drawLines(const CPoint* points, const long& count);
    // A polygon; kDrawFilled fills it with the fill colour, kDrawStroked
    // outlines it with the frame colour (closed or open), kDrawFilledAndStroked
    // does both.
    void drawPolygon(const CPoint* points, long count, long drawStyle = kDrawStroked, bool closed = true);
    // A rectangle; an empty or inverted one draws nothing.
    void drawRect(const CRect& rect, long drawStyle = kDrawStroked);
    void fillRect(const CRect& rect) { drawRect(rect, kDrawFilled); }
    void drawEllipse(const CRect& rect, long drawStyle = kDrawStroked);
    // Text in the font colour, vertically centred in `rect`; opaque fills the
    // rectangle with the fill colour first. Not clipped to the rectangle; a
    // rectangle of no width, or inverted, draws nothing.
    void drawString(const char* text, const CRect& rect, short opaque = false, CHoriTxtAlign align = kCenterText);
    // Width in pixels of the text in the present font.
    CCoord getStringWidth(const char* text);

    void setDrawMode(CDrawMode mode) { drawMode = mode; }
    CDrawMode getDrawMode() const { return drawMode; }
    // In drawing coordinates: the offset applies.
    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const;
    void resetClipRect();
    void setOffset(const CPoint& o) { offset = o; }
    const CPoint& getOffset() const { return offset; }

    void setFrameColor(const CColor color) { frameColor = color; }
    CColor getFrameColor() const { return frameColor; }
    void setFillColor(const CColor color) { fillColor = color; }
    CColor getFillColor() const { return fillColor; }
    void setFontColor(const CColor color) { fontColor = color; }
    CColor getFontColor() const { return fontColor; }
    // size 0 keeps the font's size, style -1 the font's style.
    void setFont(const CFontRef font, const long& size = 0, const long& style = -1);
    CFontRef getFont() const { return font; }
    long getFontSize() const { return fontSize; }
    long getFontStyle() const { return fontStyle; }
    void setLineWidth(CCoord width) { lineWidth = width < 0 ? 0 : width; }
    CCoord getLineWidth() const { return lineWidth; }
    void setLineStyle(CLineStyle style) { lineStyle = style; }
    CLineStyle getLineStyle() const { return lineStyle; }

    // False once something drawn with the context ran short of memory.
    bool isWhole() const { return !shortOfMemory && cairo_status(cr) == CAIRO_STATUS_SUCCESS; }
    // What was drawn is not whole: a part of the kit found a failure Cairo
    // did not report.
    void setShort() { shortOfMemory = true; }
    // Runs a Cairo call that can draw short of memory with no word of it (a
    // clip, a line's outline, a text's mask) and leaves the context short
    // when it did: the C library's allocator leaves ENOMEM in errno whenever
    // it fails, and nothing else a drawing calls sets it.
    template <class Call>
    void watched(Call&& call)
    {
        const int before = errno;
        errno = 0;
        call();
        if (errno == ENOMEM)
            setShort();
        else
            errno = before;
    }

    CFrame* getFrame() const { return frame; }
    cairo_t* getCairo() const { return cr; }
    cairo_surface_t* getSurface() const { return surface; }

    // The owner's limit on drawing (device coordinates); an empty rectangle
    // removes it. Resets the clip.
    void setBaseClip(const CRect& deviceClip);
    // Back to the state a new context has (offset 0, no clip but the base
    // clip, copy mode, default colours, font, line).
    void resetState();

    CPoint offset;

protected:
    void applyClip();
    void setSource(const CColor& c);
    void prepareLine();
    double lineShift() const;

    CFrame* frame;
    cairo_surface_t* surface;
    cairo_t* cr;
    CPoint penPosition;
    CDrawMode drawMode = kCopyMode;
    CRect clipRect;  // device coordinates, while hasClip
    CRect baseClip;  // device coordinates, while hasBase
    bool hasClip = false;
    bool hasBase = false;
    CColor frameColor = kBlackCColor;
    CColor fillColor = kWhiteCColor;
    CColor fontColor = kWhiteCColor;
    CFontRef font = nullptr;
    long fontSize = 12;
    long fontStyle = kNormalFace;
    CCoord lineWidth = 1;
    CLineStyle lineStyle = kLineSolid;
    bool shortOfMemory = false;  // kept by resetState
};

// A context drawing into a bitmap; what is drawn stays in the bitmap.
class COffscreenContext : public CDrawContext {
public:
    // Draws into `bitmap` (remembered). drawInBitmap is accepted for the
    // kit's signature; the picture always lives in the bitmap.
    COffscreenContext(CDrawContext* context, CBitmap* bitmap, bool drawInBitmap = false);
    // A new bitmap of the given size filled with `background`.
    COffscreenContext(CFrame* frame, long width, long height, const CColor background = kBlackCColor);
    ~COffscreenContext() override;

    // Copies the offscreen picture from `srcOffset` onto `dest` in destRect;
    // a picture that is not whole is not copied, and `dest` is not whole.
    void copyFrom(CDrawContext* dest, CRect destRect, CPoint srcOffset = CPoint(0, 0));
    void copyTo(CDrawContext* dest, CRect& srcRect, CPoint destOffset = CPoint(0, 0));
    CBitmap* getBitmap() const { return bitmap; }
    long getWidth() const;
    long getHeight() const;

private:
    CBitmap* bitmap;
};

// Writes a surface as PNG; false when it cannot.
bool KitWritePNG(cairo_surface_t* surface, const char* path);

// Intersects cr's clip with the rectangle (user space). False when Cairo
// could not make the clip: it then clips everything away without a word.
bool KitClip(cairo_t* cr, double x, double y, double width, double height);
