#pragma once
// The modal parts the X11 window draws over its pane while it is the kit's
// provider: the pop-up list with its submenus and the one-line text field.
// Only the window's own source includes this.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <cairo.h>

#include "carbon/HIView.h"
#include "vstgui/CDrawContext.h"
#include "vstgui/KitProviders.h"

namespace x11overlay {

// A modal part drawn over the pane: a pop-up list or a text field.
class Overlay {
public:
    virtual ~Overlay() = default;
    virtual void draw(CDrawContext& context) = 0;
    virtual void mouse(const HIMouseEvent& event) = 0;
    virtual void key(KeySym sym, const char* chars, int n) = 0;
    bool done = false;
};

const CColor kListBack{236, 236, 236, 255};
const CColor kListFrame{120, 120, 120, 255};
const CColor kListText{0, 0, 0, 255};
const CColor kListDisabled{150, 150, 150, 255};
const CColor kListHighlight{56, 117, 215, 255};
const CColor kListHighlightText{255, 255, 255, 255};

// The pop-up list with its open submenus, one column per level.
class ListOverlay : public Overlay {
public:
    ListOverlay(const KitMenuRequest& request, int width, int height, cairo_surface_t* measure)
        : windowWidth(width), windowHeight(height), measure(measure)
    {
        openLevel(&request, request.x, request.y);
        opened = CFAbsoluteTimeGetCurrent();
    }
    struct Level {
        const KitMenuRequest* menu;
        CRect rect;
        long highlight = -1;
    };
    static constexpr int kRow = 16;
    static constexpr int kSeparatorRow = 7;

    int rowTop(const Level& l, long index) const
    {
        int y = int(l.rect.top) + 2;
        for (long i = 0; i < index; ++i)
            y += l.menu->entries[size_t(i)].separator ? kSeparatorRow : kRow;
        return y;
    }
    void openLevel(const KitMenuRequest* menu, int x, int y)
    {
        CDrawContext c(nullptr, measure);
        c.setFont(kNormalFont, 0, kNormalFace);
        int w = 60, h = 4;
        for (const auto& e : menu->entries) {
            if (e.separator) {
                h += kSeparatorRow;
                continue;
            }
            w = std::max(w, int(c.getStringWidth(e.title.c_str())) + 44);
            h += kRow;
        }
        w = std::min(w, windowWidth);
        // Kept inside the window: moved left and up where it would leave it.
        x = std::max(0, std::min(x, windowWidth - w));
        y = std::max(0, std::min(y, windowHeight - h));
        levels.push_back({menu, CRect(x, y, x + w, y + h)});
    }
    // The level and entry under a point, or false.
    bool hit(int x, int y, size_t& level, long& entry) const
    {
        for (size_t k = levels.size(); k-- > 0;) {
            const Level& l = levels[k];
            if (!l.rect.pointInside(CPoint(x, y)))
                continue;
            level = k;
            entry = -1;
            for (long i = 0; i < long(l.menu->entries.size()); ++i) {
                const int top = rowTop(l, i);
                const int h = l.menu->entries[size_t(i)].separator ? kSeparatorRow : kRow;
                if (y >= top && y < top + h)
                    entry = i;
            }
            return true;
        }
        return false;
    }
    void draw(CDrawContext& c) override
    {
        for (const Level& l : levels) {
            c.setFillColor(kListBack);
            c.drawRect(l.rect, kDrawFilled);
            c.setFrameColor(kListFrame);
            c.setLineWidth(1);
            c.drawRect(l.rect, kDrawStroked);
            c.setFont(kNormalFont, 0, kNormalFace);
            for (long i = 0; i < long(l.menu->entries.size()); ++i) {
                const auto& e = l.menu->entries[size_t(i)];
                const int top = rowTop(l, i);
                if (e.separator) {
                    c.setFrameColor(kListFrame);
                    c.moveTo(CPoint(l.rect.left + 4, top + 3));
                    c.lineTo(CPoint(l.rect.right - 5, top + 3));
                    continue;
                }
                const bool lit = i == l.highlight && !e.disabled;
                if (lit) {
                    c.setFillColor(kListHighlight);
                    c.drawRect(CRect(l.rect.left + 1, top, l.rect.right - 1, top + kRow), kDrawFilled);
                }
                const CColor ink = e.disabled ? kListDisabled : lit ? kListHighlightText : kListText;
                c.setFontColor(ink);
                c.drawString(e.title.c_str(), CRect(l.rect.left + 20, top, l.rect.right - 16, top + kRow), false,
                             kLeftText);
                c.setFrameColor(ink);
                if (e.checked) {
                    c.setDrawMode(kAntialias);
                    c.setLineWidth(2);
                    const CPoint tick[3] = {CPoint(l.rect.left + 6, top + 8), CPoint(l.rect.left + 9, top + 11),
                                            CPoint(l.rect.left + 14, top + 4)};
                    c.drawLines(tick, 3);
                    c.setLineWidth(1);
                    c.setDrawMode(kCopyMode);
                }
                if (e.submenu >= 0) {
                    c.setFillColor(ink);
                    const CPoint arrow[3] = {CPoint(l.rect.right - 11, top + 4), CPoint(l.rect.right - 6, top + 8),
                                             CPoint(l.rect.right - 11, top + 12)};
                    c.drawPolygon(arrow, 3, kDrawFilled);
                }
            }
        }
    }
    void mouse(const HIMouseEvent& e) override
    {
        size_t level = 0;
        long entry = -1;
        const bool over = hit(int(e.x), int(e.y), level, entry);
        if (e.kind == HIMouseEvent::kMoved) {
            if (std::abs(e.x - pressX) > 3 || std::abs(e.y - pressY) > 3)
                moved = true;
            if (!over)
                return;
            levels.resize(level + 1);
            levels[level].highlight = entry;
            const auto* menu = levels[level].menu;
            if (entry >= 0 && menu->entries[size_t(entry)].submenu >= 0 && !menu->entries[size_t(entry)].disabled)
                openLevel(&menu->submenus[size_t(menu->entries[size_t(entry)].submenu)],
                          int(levels[level].rect.right) - 2, rowTop(levels[level], entry) - 2);
            return;
        }
        if (e.kind == HIMouseEvent::kDown) {
            pressX = e.x;
            pressY = e.y;
            if (!over) {
                done = true;  // a press beside the list cancels it
                return;
            }
            pressedInList = true;
            return;
        }
        if (e.kind == HIMouseEvent::kUp) {
            // The release of the press that opened the list keeps it open
            // unless the mouse travelled.
            const bool openingClick =
                !pressedInList && !moved && CFAbsoluteTimeGetCurrent() - opened < 0.3;
            if (!over || entry < 0 || openingClick)
                return;
            const auto& item = levels[level].menu->entries[size_t(entry)];
            if (item.separator || item.disabled || item.submenu >= 0)
                return;
            // The path: the highlighted entries of the levels above, then this.
            for (size_t k = 0; k < level; ++k)
                choice.push_back(levels[k].highlight);
            choice.push_back(entry);
            done = true;
        }
    }
    void key(KeySym sym, const char*, int) override
    {
        if (sym == XK_Escape)
            done = true;
    }
    std::vector<Level> levels;
    KitMenuChoice choice;
    int windowWidth, windowHeight;
    cairo_surface_t* measure;
    double opened = 0;
    double pressX = -1, pressY = -1;
    bool moved = false;
    bool pressedInList = false;
};

// A one-line text field drawn over the pane.
class FieldOverlay : public Overlay {
public:
    FieldOverlay(const CRect& rect, std::string text, std::string label)
        : rect(rect), text(std::move(text)), label(std::move(label))
    {
    }
    void draw(CDrawContext& c) override
    {
        if (!label.empty()) {
            CRect l(rect.left, rect.top - 18, rect.right, rect.top);
            c.setFillColor(kListBack);
            c.drawRect(l, kDrawFilled);
            c.setFont(kNormalFont, 0, kBoldFace);
            c.setFontColor(kListText);
            c.drawString(label.c_str(), CRect(l.left + 3, l.top, l.right - 3, l.bottom), false, kLeftText);
        }
        c.setFillColor(kWhiteCColor);
        c.drawRect(rect, kDrawFilled);
        c.setFrameColor(kListHighlight);
        c.setLineWidth(1);
        c.drawRect(rect, kDrawStroked);
        c.setFont(kNormalFont, 0, kNormalFace);
        c.setFontColor(kListText);
        // The end of a long text stays in view; a UTF-8 text loses whole
        // characters at the front, so what is shown stays UTF-8.
        const CCoord room = rect.width() - 8;
        const bool utf8 = IsUTF8Text(text.c_str());
        size_t from = 0;
        while (from < text.size() && c.getStringWidth(text.c_str() + from) > room) {
            ++from;
            while (utf8 && from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
                ++from;
        }
        const CRect inner(rect.left + 3, rect.top, rect.right - 3, rect.bottom);
        c.drawString(text.c_str() + from, inner, false, kLeftText);
        const CCoord caret = inner.left + c.getStringWidth(text.c_str() + from) + 1;
        c.setFrameColor(kListText);
        c.moveTo(CPoint(caret, rect.top + 3));
        c.lineTo(CPoint(caret, rect.bottom - 4));
    }
    void mouse(const HIMouseEvent& e) override
    {
        // A press elsewhere ends the editing and keeps the text.
        if (e.kind == HIMouseEvent::kDown && !rect.pointInside(CPoint(CCoord(e.x), CCoord(e.y)))) {
            committed = true;
            done = true;
        }
    }
    void key(KeySym sym, const char* chars, int n) override
    {
        if (sym == XK_Return || sym == XK_KP_Enter) {
            committed = true;
            done = true;
        } else if (sym == XK_Escape) {
            done = true;
        } else if (sym == XK_BackSpace) {
            // One character: all of a UTF-8 one, else one byte.
            const bool utf8 = IsUTF8Text(text.c_str());
            while (utf8 && !text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
                text.pop_back();
            if (!text.empty())
                text.pop_back();
        } else {
            for (int i = 0; i < n; ++i) {
                const auto ch = static_cast<unsigned char>(chars[i]);
                if (ch >= 32 && ch != 127 && text.size() < 255)
                    text += char(ch);
            }
        }
    }
    CRect rect;
    std::string text;
    std::string label;
    bool committed = false;
};

}  // namespace x11overlay
