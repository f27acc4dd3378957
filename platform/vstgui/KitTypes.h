// The GUI kit's basic types: points, rectangles, colours, shared fonts,
// reference-counted base objects and the constants of the mouse protocol.
#pragma once

#include <algorithm>
#include <atomic>
#include <string>

typedef long CCoord;

struct CPoint {
    CPoint() = default;
    CPoint(CCoord h, CCoord v) : h(h), v(v) {}
    CPoint& operator()(CCoord nh, CCoord nv)
    {
        h = nh;
        v = nv;
        return *this;
    }
    bool operator==(const CPoint& o) const { return h == o.h && v == o.v; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
    CPoint& offset(CCoord dh, CCoord dv)
    {
        h += dh;
        v += dv;
        return *this;
    }
    CCoord h = 0;  // x, to the right
    CCoord v = 0;  // y, downwards
};

struct CRect {
    CRect() = default;
    CRect(CCoord left, CCoord top, CCoord right, CCoord bottom) : left(left), top(top), right(right), bottom(bottom) {}
    CRect(const CPoint& origin, const CPoint& size)
        : left(origin.h), top(origin.v), right(origin.h + size.h), bottom(origin.v + size.v)
    {
    }
    CRect& operator()(CCoord l, CCoord t, CCoord r, CCoord b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
        return *this;
    }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }
    CCoord width() const { return right - left; }
    CCoord height() const { return bottom - top; }
    CCoord getWidth() const { return width(); }
    CCoord getHeight() const { return height(); }
    CRect& setWidth(CCoord w)
    {
        right = left + w;
        return *this;
    }
    CRect& setHeight(CCoord h)
    {
        bottom = top + h;
        return *this;
    }
    CRect& offset(CCoord dx, CCoord dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect& inset(CCoord dx, CCoord dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    CRect& moveTo(CCoord x, CCoord y)
    {
        const CCoord w = width(), h = height();
        left = x;
        top = y;
        right = x + w;
        bottom = y + h;
        return *this;
    }
    // Orders the corners so that left <= right and top <= bottom.
    CRect& normalize()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
        return *this;
    }
    bool isEmpty() const { return right <= left || bottom <= top; }
    // Half-open: the right and bottom edges lie outside.
    bool pointInside(const CPoint& p) const { return p.h >= left && p.h < right && p.v >= top && p.v < bottom; }
    bool rectOverlap(const CRect& o) const
    {
        return !isEmpty() && !o.isEmpty() && left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    // The part of this rectangle inside `o` (empty when they do not overlap).
    CRect& bound(const CRect& o)
    {
        left = std::max(left, o.left);
        top = std::max(top, o.top);
        right = std::min(right, o.right);
        bottom = std::min(bottom, o.bottom);
        if (right < left)
            right = left;
        if (bottom < top)
            bottom = top;
        return *this;
    }
    CRect& unite(const CRect& o)
    {
        if (o.isEmpty())
            return *this;
        if (isEmpty())
            return *this = o;
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
        return *this;
    }
    CCoord left = 0, top = 0, right = 0, bottom = 0;
};

// Red, green, blue, alpha; alpha 255 is opaque.
struct CColor {
    unsigned char red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const CColor& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const CColor& o) const { return !(*this == o); }
};

extern const CColor kTransparentCColor, kBlackCColor, kWhiteCColor, kGreyCColor, kRedCColor, kGreenCColor,
    kBlueCColor, kYellowCColor;

// Reference counting: an object starts with one reference; forget() gives
// one back and deletes the object at zero. The count is atomic: objects the
// whole process shares (the kit's fonts) are remembered and forgotten by
// editors on different threads.
class CBaseObject {
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject() = default;
    virtual void remember() { nbReference.fetch_add(1, std::memory_order_relaxed); }
    virtual void forget()
    {
        if (release())
            delete this;
    }
    long getNbReference() const { return nbReference.load(std::memory_order_relaxed); }
    // A message to the object; messages are compared by address (kMsgTimer).
    // 1 when the message was understood, 0 otherwise.
    virtual long notify(CBaseObject* sender, const char* message)
    {
        (void)sender;
        (void)message;
        return 0;
    }

protected:
    // Gives one reference back; true when none is left. Acquire-release, so
    // that the thread that deletes sees every other owner's last writes.
    bool release() { return nbReference.fetch_sub(1, std::memory_order_acq_rel) <= 1; }

private:
    std::atomic<long> nbReference{1};
};

// One reference to an object held for a scope, given back as it ends, also
// when it ends by an exception.
class CBaseObjectHold {
public:
    explicit CBaseObjectHold(CBaseObject* object) : object(object) { object->remember(); }
    ~CBaseObjectHold() { object->forget(); }
    CBaseObjectHold(const CBaseObjectHold&) = delete;
    CBaseObjectHold& operator=(const CBaseObjectHold&) = delete;

private:
    CBaseObject* object;
};

typedef CBaseObject CReferenceCounter;

// The message timers send their target.
extern const char* kMsgTimer;

// Font styles (bits).
enum CTxtFace { kNormalFace = 0, kBoldFace = 1, kItalicFace = 2, kUnderlineFace = 4 };

// A font: a family name, a size in points and a style. The kit's font
// globals below are shared by every editor of the process, on whatever thread
// each runs: nothing restyles them, and no count deletes them. A control
// that needs another style or size gets a font of its own.
class CFontDesc : public CBaseObject {
public:
    CFontDesc(const char* name = "Helvetica", CCoord size = 12, long style = kNormalFace)
        : name(name ? name : ""), size(size), style(style)
    {
    }
    const char* getName() const { return name.c_str(); }
    void setName(const char* n) { name = n ? n : ""; }
    CCoord getSize() const { return size; }
    void setSize(CCoord s) { size = s; }
    long getStyle() const { return style; }
    void setStyle(long s) { style = s; }

private:
    std::string name;
    CCoord size;
    long style;
};
typedef CFontDesc* CFontRef;

// Helvetica 18, 14 (bold-less "system"), 12, 10, 9, 7 points; the Parts use
// kNormalFont, kNormalFontSmaller and kNormalFontVerySmall.
extern CFontRef kSystemFont, kNormalFontVeryBig, kNormalFontBig, kNormalFont, kNormalFontSmall,
    kNormalFontSmaller, kNormalFontVerySmall, kSymbolFont;

enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

enum CDrawMode { kCopyMode = 0, kOrMode, kXorMode, kAntialias };
enum CLineStyle { kLineSolid = 0, kLineOnOffDash };

// Mouse buttons word: buttons, modifiers and the double click.
enum {
    kLButton = 1 << 1,        // 2
    kMButton = 1 << 2,        // 4
    kRButton = 1 << 3,        // 8
    kShift = 1 << 4,          // 16
    kControl = 1 << 5,        // 32: the command key
    kAlt = 1 << 6,            // 64: the option key
    kApple = 1 << 7,          // 128: the control key
    kDoubleClick = 1 << 10,   // 1024
};

// Results of the mouse calls.
enum CMouseEventResult {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled = 1,  // moves and the release follow
    kMouseEventNotHandled = 2,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3,
};

// A key: a character, or a virtual key, with modifier bits.
struct VstKeyCode {
    long character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};
enum VstVirtualKey {
    VKEY_BACK = 1, VKEY_TAB, VKEY_CLEAR, VKEY_RETURN, VKEY_PAUSE, VKEY_ESCAPE, VKEY_SPACE, VKEY_NEXT, VKEY_END,
    VKEY_HOME, VKEY_LEFT, VKEY_UP, VKEY_RIGHT, VKEY_DOWN, VKEY_PAGEUP, VKEY_PAGEDOWN, VKEY_SELECT, VKEY_PRINT,
    VKEY_ENTER, VKEY_SNAPSHOT, VKEY_INSERT, VKEY_DELETE,
};
enum VstModifierKey { MODIFIER_SHIFT = 1, MODIFIER_ALTERNATE = 2, MODIFIER_COMMAND = 4, MODIFIER_CONTROL = 8 };
