/*
 * Draws lines, shapes and text with Cairo on a surface the context holds a reference to. Colours,
 * font and line settings are kept as fields and handed to Cairo by each drawing call, while the
 * clip is rebuilt whenever it changes. Callers' coordinates are shifted by offset on the way to
 * Cairo; the base clip alone is given in device coordinates. Drawing that fails for lack of memory
 * is reported through setShort, and an offscreen context passes its bitmap on only while isWhole
 * holds, else it marks the destination instead.
 */
#include "vstgui/CDrawContext.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "vstgui/CBitmap.h"
#include "vstgui/KitFont.h"

// Walks the text one sequence at a time and stops at the first bad one. Null counts as the empty
// text, which is valid.
bool IsUTF8Text(const char* text)
{
    const std::string_view in(text ? text : "");
    for (size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte, or 0xF8 and above, gives 0.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length test also keeps the loops below from reading past the end of a sequence that
        // is cut short.
        if (n == 0 || i + n > in.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80)
                return false;
        if (n > 1) {
            // Overlong forms, surrogates and values past U+10FFFF.
            uint32_t cp = c & (0x7F >> n);
            // Each further byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
            for (size_t k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
            // Smallest code point allowed for each length: C0 80 decodes to 0, below the 0x80
            // needed for two bytes, and is refused.
            const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
        }
        i += n;
    }
    return true;
}

namespace {

// The text as valid UTF-8: unchanged when it already is, else every byte
// read as Latin-1. Control characters become blanks.
std::string ToUTF8(const char* text)
{
    std::string in(text);
    const bool valid = IsUTF8Text(text);
    std::string out;
    // Twice the length is the most that can come out, when every byte is a Latin-1 one above 0x7F.
    out.reserve(in.size() * 2);
    for (unsigned char c : in) {
        // Cannot hit the inside of a longer sequence, whose bytes are all 0x80 or more.
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (valid || c < 0x80) {
            out += char(c);
        } else {
            // 0xE9 becomes C3 A9: the top two bits go into the first byte, the low six into the
            // second.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

CDrawContext::CDrawContext(CFrame* frame, cairo_surface_t* s) : frame(frame), surface(s), cr(nullptr)
{
    // The placeholder gives cr a surface to draw on even without a target. Either branch leaves
    // the context with one reference of its own, which the destructor releases.
    if (!surface)
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    else
        cairo_surface_reference(surface);
    cr = cairo_create(surface);
    font = kNormalFont;
    resetState();
}

CDrawContext::~CDrawContext()
{
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void CDrawContext::resetState()
{
    offset = CPoint(0, 0);
    penPosition = CPoint(0, 0);
    drawMode = kCopyMode;
    hasClip = false;
    frameColor = kBlackCColor;
    fillColor = kWhiteCColor;
    fontColor = kWhiteCColor;
    font = kNormalFont;
    fontSize = font->getSize();
    fontStyle = font->getStyle();
    lineWidth = 1;
    lineStyle = kLineSolid;
    // Needed after hasClip is cleared, since Cairo still holds the old clip. The base clip
    // outlives a reset.
    applyClip();
}

// Sets the outer limit that setClipRect can only narrow. A rectangle equal to CRect() lifts it;
// any clip rectangle set earlier is dropped either way.
void CDrawContext::setBaseClip(const CRect& deviceClip)
{
    baseClip = deviceClip;
    baseClip.normalize();
    hasBase = !(baseClip == CRect());
    hasClip = false;
    applyClip();
}

void CDrawContext::applyClip()
{
    // Cairo can only shrink a clip, so it is reset and built again: the result is the overlap of
    // the base clip and the clip rectangle.
    cairo_reset_clip(cr);
    if (hasBase && !KitClip(cr, baseClip.left, baseClip.top, baseClip.width(), baseClip.height()))
        setShort();
    if (hasClip && !KitClip(cr, clipRect.left, clipRect.top, clipRect.width(), clipRect.height()))
        setShort();
}

void CDrawContext::setClipRect(const CRect& clip)
{
    clipRect = clip;
    clipRect.normalize();
    // Stored in device coordinates, so a later change of offset does not move a clip already set.
    clipRect.offset(offset.h, offset.v);
    hasClip = true;
    applyClip();
}

CRect& CDrawContext::getClipRect(CRect& clip) const
{
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Rounded outwards so that partly covered pixels count, then moved back to the caller's
    // coordinates. This is the clip in force, which can be smaller than the one passed to
    // setClipRect.
    clip = CRect(CCoord(std::floor(x1)), CCoord(std::floor(y1)), CCoord(std::ceil(x2)), CCoord(std::ceil(y2)));
    clip.offset(-offset.h, -offset.v);
    return clip;
}

void CDrawContext::resetClipRect()
{
    hasClip = false;
    applyClip();
}

// A size of 0 or less, or a negative style, takes the font's own. No reference is added, so the
// font must be kept alive elsewhere.
void CDrawContext::setFont(const CFontRef f, const long& size, const long& style)
{
    if (!f)
        return;
    font = f;
    fontSize = size > 0 ? size : f->getSize();
    fontStyle = style >= 0 ? style : f->getStyle();
}

void CDrawContext::setSource(const CColor& c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

double CDrawContext::lineShift() const
{
    // An odd width must be centred on a pixel to fill whole ones: width 1 at 3 is drawn at 3.5 and
    // covers 3 to 4, while width 2 at 3 covers 2 to 4 unshifted.
    return (lineWidth % 2) ? 0.5 : 0.0;
}

void CDrawContext::prepareLine()
{
    setSource(frameColor);
    cairo_set_antialias(cr, drawMode == kAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, double(lineWidth));
    // Round joins only when anti-aliased: Cairo's aliased dashes with round
    // joins come out solid.
    cairo_set_line_join(cr, drawMode == kAntialias ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    // A single dash length serves for both dash and gap: width 3 gives 3 on, 3 off. Square caps
    // would lengthen each dash by half a width at both ends and close the gaps.
    if (lineStyle == kLineOnOffDash) {
        const double dash = double(std::max<CCoord>(lineWidth, 1));
        cairo_set_dash(cr, &dash, 1, 0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    } else {
        // cr keeps the dash of an earlier call until it is cleared.
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    }
}

void CDrawContext::moveTo(const CPoint& point)
{
    penPosition = point;
}

void CDrawContext::lineTo(const CPoint& point)
{
    if (lineWidth > 0) {
        prepareLine();
        const double s = lineShift();
        double x0 = penPosition.h + offset.h + s, y0 = penPosition.v + offset.v + s;
        double x1 = point.h + offset.h + s, y1 = point.v + offset.v + s;
        if (lineStyle == kLineOnOffDash) {
            // Dashes start and end on whole pixels: the line reaches half a
            // width past both end points, as a solid line's caps do.
            const double len = std::hypot(x1 - x0, y1 - y0);
            if (len > 0) {
                // From 0 to 10 with width 2, ex is 1 and the line runs from -1 to 11. The test
                // above avoids dividing by a length of 0.
                const double ex = (x1 - x0) / len * lineWidth / 2, ey = (y1 - y0) / len * lineWidth / 2;
                x0 -= ex;
                y0 -= ey;
                x1 += ex;
                y1 += ey;
            }
        }
        cairo_new_path(cr);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        watched([&] { cairo_stroke(cr); });
    }
    // The pen moves even when the width is 0 and nothing is drawn, so the next lineTo starts from
    // the right place.
    penPosition = point;
}

void CDrawContext::drawLines(const CPoint* points, const long& count)
{
    if (!points || count < 2 || lineWidth <= 0)
        return;
    // All segments go into one path, so corners are joined and dashes run on through them. Unlike
    // lineTo, this leaves penPosition alone.
    prepareLine();
    const double s = lineShift();
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].h + offset.h + s, points[0].v + offset.v + s);
    for (long i = 1; i < count; ++i)
        cairo_line_to(cr, points[i].h + offset.h + s, points[i].v + offset.v + s);
    watched([&] { cairo_stroke(cr); });
}

void CDrawContext::drawPolygon(const CPoint* points, long count, long drawStyle, bool closed)
{
    if (!points || count < 2)
        return;
    // Built anew for each use, because filling consumes the path and the two need different
    // shifts: none for the fill, lineShift for the outline.
    auto path = [&](double s) {
        cairo_new_path(cr);
        cairo_move_to(cr, points[0].h + offset.h + s, points[0].v + offset.v + s);
        for (long i = 1; i < count; ++i)
            cairo_line_to(cr, points[i].h + offset.h + s, points[i].v + offset.v + s);
    };
    if (drawStyle == kDrawFilled || drawStyle == kDrawFilledAndStroked) {
        setSource(fillColor);
        cairo_set_antialias(cr, drawMode == kAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        path(0);
        // The fill is closed whatever the flag says; closed affects only the outline.
        cairo_close_path(cr);
        watched([&] { cairo_fill(cr); });
    }
    if ((drawStyle == kDrawStroked || drawStyle == kDrawFilledAndStroked) && lineWidth > 0) {
        prepareLine();
        path(lineShift());
        if (closed)
            cairo_close_path(cr);
        watched([&] { cairo_stroke(cr); });
    }
}

void CDrawContext::drawRect(const CRect& rect, long drawStyle)
{
    if (rect.isEmpty())
        return;
    const double l = rect.left + offset.h, t = rect.top + offset.v;
    if (drawStyle == kDrawFilled || drawStyle == kDrawFilledAndStroked) {
        setSource(fillColor);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_new_path(cr);
        cairo_rectangle(cr, l, t, rect.width(), rect.height());
        watched([&] { cairo_fill(cr); });
    }
    if ((drawStyle == kDrawStroked || drawStyle == kDrawFilledAndStroked) && lineWidth > 0) {
        // The outline lies on the rectangle's outermost pixels.
        prepareLine();
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        const double w = double(lineWidth);
        cairo_new_path(cr);
        // The path is inset by half the width: a rectangle 10 wide with width 2 gets a path from 1
        // to 9, whose stroke covers 0 to 2 and 8 to 10. The lower bound of 0 handles rectangles
        // narrower than the line.
        cairo_rectangle(cr, l + w / 2, t + w / 2, std::max(0.0, rect.width() - w), std::max(0.0, rect.height() - w));
        watched([&] { cairo_stroke(cr); });
    }
}

void CDrawContext::drawEllipse(const CRect& rect, long drawStyle)
{
    // Also keeps a zero width or height from reaching cairo_scale, which would put cr into an
    // error state.
    if (rect.isEmpty())
        return;
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, (rect.left + rect.right) / 2.0 + offset.h, (rect.top + rect.bottom) / 2.0 + offset.v);
    cairo_scale(cr, rect.width() / 2.0, rect.height() / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // The scaling must shape only the path: undone before the stroke, it leaves the line equally
    // thick all round. The path itself survives the restore.
    cairo_restore(cr);
    if (drawStyle == kDrawFilled || drawStyle == kDrawFilledAndStroked) {
        setSource(fillColor);
        cairo_set_antialias(cr, drawMode == kAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        // Keeps the path for the outline; the cairo_new_path at the end clears it, so that it does
        // not join the next drawing.
        watched([&] { cairo_fill_preserve(cr); });
    }
    if ((drawStyle == kDrawStroked || drawStyle == kDrawFilledAndStroked) && lineWidth > 0) {
        prepareLine();
        watched([&] { cairo_stroke_preserve(cr); });
    }
    cairo_new_path(cr);
}

namespace {

// False when the kit's font cannot be had now (memory ran short).
bool SelectFont(cairo_t* cr, long size, long style)
{
    cairo_font_face_t* face = KitFontFace((style & kBoldFace) != 0);
    const cairo_font_options_t* options = KitFontOptions();
    if (!face || !options)
        return false;
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, double(size > 0 ? size : 12));
    cairo_set_font_options(cr, options);
    return true;
}

// Cairo keeps a glyph FreeType could not load as a blank one in the scaled
// font's cache. A scaled font in an error state that someone still holds is
// dropped by Cairo at the next request for it, and a new one made: text that
// is not UTF-8 is the public way to put it in that state.
void DropScaledFont(cairo_t* cr)
{
    // Our own reference keeps the font held while it is put into the error state and asked for
    // again.
    cairo_scaled_font_t* font = cairo_scaled_font_reference(cairo_get_scaled_font(cr));
    if (cairo_scaled_font_status(font) == CAIRO_STATUS_SUCCESS) {
        cairo_font_face_t* face = cairo_font_face_reference(cairo_scaled_font_get_font_face(font));
        cairo_matrix_t matrix, ctm;
        // Matrices and options are read while the font is still good; together with the face they
        // make the request below match the cached font.
        cairo_scaled_font_get_font_matrix(font, &matrix);
        cairo_scaled_font_get_ctm(font, &ctm);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_scaled_font_get_font_options(font, options);
        cairo_text_extents_t e;
        // The byte FF never occurs in UTF-8, so this call fails and leaves its error on the font.
        cairo_scaled_font_text_extents(font, "\xff", &e);
        // This request makes Cairo replace the bad entry; the new font is not needed here and is
        // released at once.
        cairo_scaled_font_destroy(cairo_scaled_font_create(face, &matrix, &ctm, options));
        cairo_font_options_destroy(options);
        cairo_font_face_destroy(face);
    }
    cairo_scaled_font_destroy(font);
}

// cairo_show_text at the current point, with the glyphs that have no ink
// left out; false when the glyphs could not be made.
bool ShowText(cairo_t* cr, const std::string& utf8)
{
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, x, y, utf8.data(), int(utf8.size()), &glyphs, &count, nullptr,
                                         nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
        return false;
    int inked = 0;
    for (int i = 0; i < count; ++i) {
        cairo_text_extents_t e{};
        cairo_scaled_font_glyph_extents(font, &glyphs[i], 1, &e);
        // Packs the kept glyphs to the front; inked never passes i, so none is overwritten unread.
        // Positions are already absolute: in "a b" the b stays put when the blank is dropped.
        if (e.width > 0 || e.height > 0)
            glyphs[inked++] = glyphs[i];
    }
    // Pixman draws nothing of a text whose glyphs touch when it cannot make
    // the text's mask, and says nothing: the allocator's errno tells it.
    errno = 0;
    cairo_show_glyphs(cr, glyphs, inked);
    // Read before the glyphs are freed, since that call may change errno.
    const bool shown = errno != ENOMEM;
    cairo_glyph_free(glyphs);
    return shown;
}

}  // namespace

CCoord CDrawContext::getStringWidth(const char* text)
{
    if (!text || !*text)
        return 0;
    const std::string utf8 = ToUTF8(text);
    // Cairo may report success for a glyph that failed to load, so the failure count is compared
    // before and after.
    const unsigned long failures = KitFontFailures();
    cairo_save(cr);
    cairo_text_extents_t e{};
    if (SelectFont(cr, fontSize, fontStyle))
        cairo_text_extents(cr, utf8.c_str(), &e);
    else
        setShort();
    if (KitFontFailures() != failures) {
        setShort();
        // Must come before cairo_restore, which brings back the previous font and would make this
        // drop the wrong one.
        DropScaledFont(cr);
    }
    cairo_restore(cr);
    // The advance, not the inked width, so blanks at the end count too.
    return std::isfinite(e.x_advance) ? CCoord(std::lround(e.x_advance)) : 0;
}

void CDrawContext::drawString(const char* text, const CRect& rect, short opaque, CHoriTxtAlign align)
{
    if (rect.width() <= 0 || rect.height() < 0)
        return;
    const CRect& r = rect;
    if (opaque)
        drawRect(r, kDrawFilled);
    if (!text || !*text)
        return;
    const std::string utf8 = ToUTF8(text);
    const unsigned long failures = KitFontFailures();
    cairo_save(cr);
    if (SelectFont(cr, fontSize, fontStyle)) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        cairo_font_extents_t fe{};
        cairo_font_extents(cr, &fe);
        cairo_text_extents_t te{};
        cairo_text_extents(cr, utf8.c_str(), &te);
        // Left alignment is the starting point. In a rectangle 100 wide, a text with an advance of
        // 40 moves 30 right when centred and 60 when right-aligned.
        double x = r.left + offset.h;
        if (align == kCenterText)
            x += (r.width() - te.x_advance) / 2.0;
        else if (align == kRightText)
            x += r.width() - te.x_advance;
        // Baseline: the font's ascent and descent centred in the rectangle.
        const double y = r.top + offset.v + (r.height() + fe.ascent - fe.descent) / 2.0;
        setSource(fontColor);
        // With a height of 20, ascent 11 and descent 3, the baseline lies 14 below the top,
        // leaving 3 above and below. Rounding puts the text's origin on a whole pixel.
        cairo_move_to(cr, std::round(x), std::round(y));
        if (cairo_status(cr) == CAIRO_STATUS_SUCCESS && !ShowText(cr, utf8))
            setShort();
    } else {
        setShort();
    }
    if (KitFontFailures() != failures) {
        setShort();
        DropScaledFont(cr);
    }
    // Clears the current point set by cairo_move_to, since cairo_restore does not bring back the
    // path.
    cairo_new_path(cr);
    cairo_restore(cr);
}

COffscreenContext::COffscreenContext(CDrawContext* context, CBitmap* b, bool)
    : CDrawContext(context ? context->getFrame() : nullptr, b ? b->getSurface() : nullptr), bitmap(b)
{
    // Keeps the bitmap for the context's lifetime; the base class holds only its surface.
    if (bitmap)
        bitmap->remember();
}

COffscreenContext::COffscreenContext(CFrame* frame, long width, long height, const CColor background)
    : CDrawContext(frame, nullptr), bitmap(new CBitmap(frame, width, height))
{
    // Draw into the new bitmap rather than the placeholder surface.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Takes a reference of its own because the base destructor releases one. A bitmap without a
    // surface gets a placeholder again.
    surface = bitmap->getSurface() ? cairo_surface_reference(bitmap->getSurface())
                                   : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr = cairo_create(surface);
    // The new cr knows nothing of the state set up by the base constructor, so it is applied again
    // before drawing.
    resetState();
    setFillColor(background);
    drawRect(CRect(0, 0, width, height), kDrawFilled);
    // Back to the fill colour resetState gives, so the background colour does not leak into later
    // drawing.
    setFillColor(kWhiteCColor);
}

COffscreenContext::~COffscreenContext()
{
    // Pairs with the remember in one constructor and the new in the other.
    if (bitmap)
        bitmap->forget();
}

long COffscreenContext::getWidth() const
{
    return bitmap ? bitmap->getWidth() : 0;
}

long COffscreenContext::getHeight() const
{
    return bitmap ? bitmap->getHeight() : 0;
}

void COffscreenContext::copyFrom(CDrawContext* dest, CRect destRect, CPoint srcOffset)
{
    if (!dest || !bitmap)
        return;
    // An incomplete picture is not copied; the destination is marked instead, so the shortage is
    // passed on to whoever checks it.
    if (!isWhole()) {
        dest->setShort();
        return;
    }
    cairo_surface_flush(surface);
    bitmap->draw(dest, destRect, srcOffset);
}

void COffscreenContext::copyTo(CDrawContext* dest, CRect& srcRect, CPoint destOffset)
{
    if (!dest || !bitmap)
        return;
    if (!isWhole()) {
        dest->setShort();
        return;
    }
    // Same size as the source, since bitmaps are not scaled: source 10,10 to 30,20 sent to 5,5
    // fills 5,5 to 25,15.
    CRect d(destOffset.h, destOffset.v, destOffset.h + srcRect.width(), destOffset.v + srcRect.height());
    cairo_surface_flush(surface);
    bitmap->draw(dest, d, CPoint(srcRect.left, srcRect.top));
}

// False for a null surface or path as well as for a failed write.
bool KitWritePNG(cairo_surface_t* surface, const char* path)
{
    if (!surface || !path)
        return false;
    cairo_surface_flush(surface);
    return cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
}

bool KitClip(cairo_t* cr, double x, double y, double width, double height)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Worked out before clipping, to tell a clip that is rightly empty from one Cairo failed to
    // make.
    const bool some = std::min(x2, x + width) > std::max(x1, x) && std::min(y2, y + height) > std::max(y1, y);
    cairo_rectangle(cr, x, y, width, height);
    // A clip Cairo cannot make clips everything away with no word of it: the
    // allocator's errno tells it.
    errno = 0;
    cairo_clip(cr);
    if (errno == ENOMEM)
        return false;
    // No overlap means an empty clip is the correct result, not a failure.
    if (!some)
        return true;
    // Second check, for a failure that left errno alone: there was an overlap, so an empty clip
    // now means it could not be made.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    return x2 > x1 && y2 > y1;
}
