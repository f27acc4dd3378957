#pragma once
// The modal parts the X11 window draws over its pane while it is the kit's
// provider: the pop-up list with its submenus and the one-line text field.
// Only the window's own source (and the list's tests) includes this.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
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
    // The wheel turned at a point, in notches (positive: down).
    virtual void wheel(int x, int y, int notches) { (void)x, (void)y, (void)notches; }
    // Called about every 20 ms while the overlay is up, for what moves on
    // its own (a list scrolling under a resting pointer); true when it
    // changed.
    virtual bool tick(double now)
    {
        (void)now;
        return false;
    }
    bool done = false;
};

const CColor kListBack{236, 236, 236, 255};
const CColor kListFrame{120, 120, 120, 255};
const CColor kListText{0, 0, 0, 255};
const CColor kListDisabled{150, 150, 150, 255};
const CColor kListHighlight{56, 117, 215, 255};
const CColor kListHighlightText{255, 255, 255, 255};

// The pop-up list with its open submenus, one column per level. A level
// taller than the window fills its height and scrolls: arrows at its ends
// (held under the pointer, or pressed), the wheel and the arrow keys move
// it, so every entry of any length of list can be reached and picked. The
// keys also walk the list: Up and Down (Home, End, Page Up, Page Down) move
// the highlight, Right opens a submenu, Left closes one, Return picks.
class ListOverlay : public Overlay {
public:
    // (pressX, pressY): where the press that opened the list went down.
    ListOverlay(const KitMenuRequest& request, int width, int height, cairo_surface_t* measure, double pressX,
                double pressY)
        : windowWidth(width), windowHeight(height), measure(measure), pressX(pressX), pressY(pressY)
    {
        openLevel(&request, request.x, request.y);
    }
    struct Level {
        const KitMenuRequest* menu;
        CRect rect;
        long highlight = -1;
        long first = 0;         // the first entry shown
        bool scrolls = false;   // taller than the window: arrow strips at both ends
    };
    static constexpr int kRow = 16;
    static constexpr int kSeparatorRow = 7;
    static constexpr int kArrowStrip = 14;
    static constexpr int kWheelRows = 3;
    static constexpr double kArrowStepSeconds = 0.05;
    // How far the pointer may stray, across or down, and still click.
    static constexpr int kClickDistance = 3;
    // Where the pointer rests on an arrow strip: one more row each step.
    static constexpr long kUpArrow = -2, kDownArrow = -3;

    static int rowHeight(const Level& l, long i)
    {
        return l.menu->entries[size_t(i)].separator ? kSeparatorRow : kRow;
    }
    // The band the rows are drawn in (inside the frame and the arrow strips).
    static int rowsTop(const Level& l) { return int(l.rect.top) + 2 + (l.scrolls ? kArrowStrip : 0); }
    static int rowsBottom(const Level& l) { return int(l.rect.bottom) - 2 - (l.scrolls ? kArrowStrip : 0); }
    // Where the lower arrow strip begins: right below the last whole row
    // shown, so the part of the band too short for a row belongs to the
    // strip instead of lying dead.
    int lowerStripTop(const Level& l) const
    {
        int y = rowsTop(l);
        for (long i = l.first; i < long(l.menu->entries.size()) && y + rowHeight(l, i) <= rowsBottom(l); ++i)
            y += rowHeight(l, i);
        return y;
    }
    int rowTop(const Level& l, long index) const
    {
        int y = rowsTop(l);
        for (long i = l.first; i < index; ++i)
            y += rowHeight(l, i);
        for (long i = index; i < l.first; ++i)
            y -= rowHeight(l, i);
        return y;
    }
    bool shown(const Level& l, long index) const
    {
        const int top = rowTop(l, index);
        return index >= l.first && top + rowHeight(l, index) <= rowsBottom(l);
    }
    // The largest first entry that still fills the band to its end.
    long lastFirst(const Level& l) const
    {
        const long n = long(l.menu->entries.size());
        int room = rowsBottom(l) - rowsTop(l);
        long first = n;
        while (first > 0 && room >= rowHeight(l, first - 1))
            room -= rowHeight(l, --first);
        return first;
    }
    // Shows the level from entry `first` on (kept within its ends); false
    // when it was already there.
    bool scrollTo(size_t level, long first)
    {
        Level& l = levels[level];
        first = std::max(0L, std::min(first, lastFirst(l)));
        if (first == l.first)
            return false;
        l.first = first;
        // A submenu hangs off a row that has moved: close it.
        levels.resize(level + 1);
        if (l.highlight >= 0 && !shown(l, l.highlight))
            l.highlight = -1;
        return true;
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
        // Measured short of memory, the list would show cut: it is not made.
        if (!c.isWhole())
            throw std::bad_alloc();
        w = std::min(w, windowWidth);
        const bool scrolls = h > windowHeight;
        h = std::min(h, windowHeight);
        // Kept inside the window: moved left and up where it would leave it.
        x = std::max(0, std::min(x, windowWidth - w));
        y = std::max(0, std::min(y, windowHeight - h));
        Level l{menu, CRect(x, y, x + w, y + h)};
        l.scrolls = scrolls;
        levels.push_back(l);
    }
    void openSubmenu(size_t level, long entry)
    {
        const Level& l = levels[level];
        const auto& e = l.menu->entries[size_t(entry)];
        if (e.submenu < 0 || e.disabled)
            return;
        openLevel(&l.menu->submenus[size_t(e.submenu)], int(l.rect.right) - 2, rowTop(l, entry) - 2);
    }
    // The level and entry under a point (an arrow strip as kUpArrow or
    // kDownArrow, a gap as -1), or false.
    bool hit(int x, int y, size_t& level, long& entry) const
    {
        for (size_t k = levels.size(); k-- > 0;) {
            const Level& l = levels[k];
            if (!l.rect.pointInside(CPoint(x, y)))
                continue;
            level = k;
            entry = -1;
            if (l.scrolls && y < rowsTop(l)) {
                entry = kUpArrow;
                return true;
            }
            if (l.scrolls && y >= lowerStripTop(l)) {
                entry = kDownArrow;
                return true;
            }
            for (long i = l.first; i < long(l.menu->entries.size()) && shown(l, i); ++i) {
                const int top = rowTop(l, i);
                if (y >= top && y < top + rowHeight(l, i))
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
            for (long i = l.first; i < long(l.menu->entries.size()) && shown(l, i); ++i)
                drawEntry(c, l, i);
            if (l.scrolls) {
                drawArrow(c, l, true, l.first > 0);
                drawArrow(c, l, false, l.first < lastFirst(l));
            }
        }
    }
    void drawEntry(CDrawContext& c, const Level& l, long i)
    {
        const auto& e = l.menu->entries[size_t(i)];
        const int top = rowTop(l, i);
        if (e.separator) {
            c.setFrameColor(kListFrame);
            c.moveTo(CPoint(l.rect.left + 4, top + 3));
            c.lineTo(CPoint(l.rect.right - 5, top + 3));
            return;
        }
        const bool lit = i == l.highlight && !e.disabled;
        if (lit) {
            c.setFillColor(kListHighlight);
            c.drawRect(CRect(l.rect.left + 1, top, l.rect.right - 1, top + kRow), kDrawFilled);
        }
        const CColor ink = e.disabled ? kListDisabled : lit ? kListHighlightText : kListText;
        c.setFontColor(ink);
        c.drawString(e.title.c_str(), CRect(l.rect.left + 20, top, l.rect.right - 16, top + kRow), false, kLeftText);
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
    // An arrow strip: a triangle pointing the way the list can move, grey
    // where it is at its end, amid its strip.
    void drawArrow(CDrawContext& c, const Level& l, bool up, bool active)
    {
        const double mid = (l.rect.left + l.rect.right) / 2;
        const double top = up ? l.rect.top + 2 : lowerStripTop(l);
        const double bottom = up ? top + kArrowStrip : l.rect.bottom - 2;
        const double middle = std::floor((top + bottom) / 2);
        c.setFillColor(active ? kListText : kListDisabled);
        const double tip = up ? middle - 3 : middle + 3, base = up ? middle + 3 : middle - 3;
        const CPoint arrow[3] = {CPoint(mid - 5, base), CPoint(mid + 5, base), CPoint(mid, tip)};
        c.drawPolygon(arrow, 3, kDrawFilled);
    }
    void mouse(const HIMouseEvent& e) override
    {
        size_t level = 0;
        long entry = -1;
        const bool over = hit(int(e.x), int(e.y), level, entry);
        const bool onArrow = over && (entry == kUpArrow || entry == kDownArrow);
        resting = onArrow ? entry : -1;
        restingLevel = level;
        if (e.kind == HIMouseEvent::kMoved) {
            if (travelled(e.x, e.y))
                moved = true;
            if (!over || onArrow)
                return;
            levels.resize(level + 1);
            levels[level].highlight = entry;
            if (entry >= 0)
                openSubmenu(level, entry);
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
            if (onArrow)
                step(level, entry == kUpArrow ? -1 : 1);
            return;
        }
        if (e.kind == HIMouseEvent::kUp) {
            // The release of the press that opened the list keeps it open,
            // however long the press was held, unless the pointer travelled:
            // the list opens over its control, so a shaky click would pick.
            const bool openingClick = !pressedInList && !moved && !travelled(e.x, e.y);
            if (!over || entry < 0 || openingClick)
                return;
            pick(level, entry);
        }
    }
    void wheel(int x, int y, int rows) override
    {
        size_t level = 0;
        long entry = -1;
        if (!hit(x, y, level, entry) || !scrollTo(level, levels[level].first + rows * kWheelRows))
            return;
        // The entry now under the pointer is lit, as a move would light it.
        hit(x, y, level, entry);
        if (entry >= -1) {
            levels[level].highlight = entry;
            if (entry >= 0)
                openSubmenu(level, entry);
        }
    }
    bool tick(double now) override
    {
        if (resting == -1 || restingLevel >= levels.size()) {
            lastStep = 0;
            return false;
        }
        if (now - lastStep < kArrowStepSeconds)
            return false;
        lastStep = now;
        return step(restingLevel, resting == kUpArrow ? -1 : 1);
    }
    void key(KeySym sym, const char*, int) override
    {
        const size_t level = levels.size() - 1;
        Level& l = levels[level];
        const long n = long(l.menu->entries.size());
        switch (sym) {
        case XK_Escape:
            done = true;
            return;
        case XK_Up:
        case XK_KP_Up:
            moveHighlight(level, l.highlight < 0 ? n : l.highlight, -1);
            return;
        case XK_Down:
        case XK_KP_Down:
            moveHighlight(level, l.highlight, 1);
            return;
        case XK_Home:
            moveHighlight(level, -1, 1);
            return;
        case XK_End:
            moveHighlight(level, n, -1);
            return;
        case XK_Page_Up:
            // A page up, or the nearest choosable entry below that.
            moveHighlight(level, std::max(-1L, l.highlight - pageRows(l) - 1), 1);
            return;
        case XK_Page_Down:
            moveHighlight(level, std::min(n, std::max(l.highlight, 0L) + pageRows(l) + 1), -1);
            return;
        case XK_Left:
            if (levels.size() > 1)
                levels.pop_back();
            return;
        case XK_Right:
            if (l.highlight >= 0)
                enterSubmenu(level);
            return;
        case XK_Return:
        case XK_KP_Enter:
        case XK_space:
            // A submenu's title opens it; any other entry is the choice.
            if (l.highlight >= 0 && l.menu->entries[size_t(l.highlight)].submenu >= 0)
                enterSubmenu(level);
            else if (l.highlight >= 0)
                pick(level, l.highlight);
            return;
        default:
            return;
        }
    }
    std::vector<Level> levels;
    KitMenuChoice choice;
    int windowWidth, windowHeight;
    cairo_surface_t* measure;
    double pressX, pressY;  // the last press, first the one that opened the list
    bool moved = false;
    bool pressedInList = false;
    long resting = -1;  // the arrow strip the pointer rests on, or -1
    size_t restingLevel = 0;
    double lastStep = 0;

private:
    bool travelled(double x, double y) const
    {
        return std::abs(x - pressX) > kClickDistance || std::abs(y - pressY) > kClickDistance;
    }
    static bool choosable(const KitMenuRequest::Entry& e) { return !e.separator && !e.disabled; }
    long pageRows(const Level& l) const { return std::max(1L, long((rowsBottom(l) - rowsTop(l)) / kRow) - 1); }
    // One row up (-1) or down (1) from an arrow strip.
    bool step(size_t level, int rows) { return scrollTo(level, levels[level].first + rows); }
    // The next choosable entry from `from` in direction `way` (from itself
    // excluded) becomes the highlight, brought into view; deeper levels close.
    void moveHighlight(size_t level, long from, int way)
    {
        Level& l = levels[level];
        const long n = long(l.menu->entries.size());
        for (long i = from + way; i >= 0 && i < n; i += way) {
            if (!choosable(l.menu->entries[size_t(i)]))
                continue;
            levels.resize(level + 1);
            if (i < levels[level].first)
                scrollTo(level, i);
            while (!shown(levels[level], i) && scrollTo(level, levels[level].first + 1)) {
            }
            levels[level].highlight = i;
            return;
        }
    }
    // Opens the highlighted entry's submenu with its first choosable entry lit.
    void enterSubmenu(size_t level)
    {
        const size_t before = levels.size();
        openSubmenu(level, levels[level].highlight);
        if (levels.size() > before)
            moveHighlight(levels.size() - 1, -1, 1);
    }
    // The choice of an entry, unless it is none (a separator, a disabled
    // entry or a submenu's title).
    void pick(size_t level, long entry)
    {
        const auto& item = levels[level].menu->entries[size_t(entry)];
        if (!choosable(item) || item.submenu >= 0)
            return;
        // The path: the highlighted entries of the levels above, then this.
        for (size_t k = 0; k < level; ++k)
            choice.push_back(levels[k].highlight);
        choice.push_back(entry);
        done = true;
    }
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
