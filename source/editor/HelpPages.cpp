/*
 * Shows a scrolling page of help text. The constructor reads the file into textData, and the first
 * drawing that can measure it wraps it into the fixed array lines and frees the raw text; until
 * then DrawHelp draws a notice instead. From there on scrollOffset, in pixels, decides what is
 * drawn, and tabPos is the scroll tab's matching place. A press picks a scrollMode, each call of
 * MouseMovedHelpScreen takes it one step further, and the release stops the timer.
 */
#include "editor/HelpPages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "editor/EditorPlaces.h"
#include "editor/EditorPort.h"

namespace {

constexpr int kTabHeight = 8;
constexpr int kRepeatDelay = 9;  // steps of a held press before it repeats
constexpr size_t kMaxPath = 512;

// Space, tab, the other control characters and every byte of 128 and above.
bool IsBlank(char c)
{
    return static_cast<signed char>(c) <= 32;
}

}  // namespace

HelpPages::HelpPages(const CRect& size, CControlListener* listener, CControl* owner)
{
    Init(size, listener, owner);
    // A constructor that throws gets no destructor call, so the timer Init has made, and any text,
    // must be let go here.
    try {
        Load(KitResourcePath("Lumra Sorak Help.txt"));
    } catch (...) {
        FreeParts();
        throw;
    }
}

HelpPages::HelpPages(const CRect& size, CControlListener* listener, CControl* owner, const std::string& path)
{
    Init(size, listener, owner);
    try {
        Load(path);
    } catch (...) {
        FreeParts();
        throw;
    }
}

void HelpPages::Init(const CRect& size, CControlListener* listener, CControl* owner)
{
    lastPoint = CPoint(0, 0);
    helpRect = size;
    editor = EditorPort::Of(listener);
    width = int32_t(size.right - size.left);
    height = int32_t(size.bottom - size.top);
    CCoord w = 0, h = 0;
    if (editor) {
        if (CBitmap* up = editor->Bitmap(kBitmapHelpUp)) {
            w = up->getWidth();
            h = up->getHeight();
        }
    }
    upArrowRect = CRect(size.right - 2 - w, size.top + 8, size.right - 2, size.top + 8 + h);
    downArrowRect = CRect(size.right - 2 - w, size.bottom - 2 - h, size.right - 2, size.bottom - 2);
    timer = new CVSTGUITimer(owner, 25);
}

void HelpPages::Load(const std::string& path)
{
    if (path.empty() || path.size() >= kMaxPath)
        return;
    // A missing file shows no help; memory running out is no missing file.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        if (errno == ENOMEM)
            throw std::bad_alloc();
        return;
    }
    // A file that cannot be measured leaves textData null, as a missing one does. An empty file
    // gets a one-byte buffer, wraps to no lines and shows neither text nor notice.
    long size = -1;
    if (std::fseek(f.get(), 0, SEEK_END) == 0)
        size = std::ftell(f.get());
    if (size >= 0 && std::fseek(f.get(), 0, SEEK_SET) == 0) {
        size = std::min(size, kMaxTextBytes);
        textData = new char[size_t(size) + 1];
        // Only what was read counts: a file that shrank shows what it has.
        textLength = int32_t(std::fread(textData, 1, size_t(size), f.get()));
        textData[textLength] = 0;
    }
}

HelpPages::~HelpPages()
{
    FreeParts();
}

void HelpPages::FreeParts() noexcept
{
    if (timer)
        timer->forget();
    timer = nullptr;
    delete[] textData;
    textData = nullptr;
}

int HelpPages::TrackRange() const
{
    return int(downArrowRect.top - upArrowRect.bottom) - kTabHeight;
}

int HelpPages::TabFor(int offset) const
{
    if (lineCount <= 12)
        return 0;
    const int range = TrackRange();
    const int tab = ((offset / kLineHeight) * range) / (lineCount - 12);
    return std::clamp(tab, 0, std::max(range, 0));
}

void HelpPages::CreateHelp(CDrawContext* context)
{
    lineCount = 0;
    const CCoord maxWidth = width - 24;
    if (!textData)
        return;
    // The same font as in DrawHelp: lines measured in another would break at the wrong width.
    context->setFont(kNormalFontSmaller, 0, kBoldFace);
    context->setDrawMode(kAntialias);

    int32_t pos = 0;
    int line = 0;
    while (pos < textLength && line < kMaxLines) {
        char* text = lines[line];
        std::memset(text, 0, kLineSize);
        const int32_t start = pos;
        int n = 0;
        bool endOfLine = false;
        char c = 0;
        // At a line end n is left as the index of the last character read, at a full line as the
        // number of characters stored. The limit of 79 keeps the row's last byte zero.
        for (;;) {
            c = textData[pos];
            text[n] = c;
            ++pos;
            if (pos >= textLength || c == '\r') {
                endOfLine = true;
                break;
            }
            ++n;
            if (context->getStringWidth(text) >= maxWidth || n >= kLineSize - 1)
                break;
        }
        if (endOfLine) {
            // The carriage return goes; the last character of a text that
            // ends without one stays.
            if (c == '\r')
                text[n] = 0;
            if (pos >= textLength) {
                ++line;  // the last line is shown and scrolled to like any other
                break;
            }
            ++pos;  // the character after the carriage return
        } else if (!IsBlank(text[n - 1])) {
            // Word break: back to the last blank, which stays on this line;
            // the next line starts right after it.
            int keep = n;
            // Example: "the long wo" fills the width with n = 11; keep falls to 9, just past the
            // second blank, and the next line starts at "wo".
            while (keep > 1 && !IsBlank(text[keep - 1]))
                --keep;
            if (!IsBlank(text[keep - 1]))
                keep = std::max(n - 1, 1);  // a word wider than the panel breaks at the width
            std::memset(text + keep, 0, size_t(kLineSize - keep));
            pos = start + keep;
        }
        // At a blank that reached the width the line simply ends there and
        // the next line starts with the character after it.
        ++line;
    }
    // Measured short of memory, the lines would break in other places: the
    // text is wrapped again at the next drawing.
    if (!context->isWhole()) {
        lineCount = 0;
        return;
    }
    // CreateHelp must not run again after this: with textData null it would set lineCount to 0 and
    // return. The wrapped flag prevents that.
    lineCount = line;
    delete[] textData;
    textData = nullptr;
    wrapped = true;
}

void HelpPages::DrawHelp(CDrawContext* context)
{
    static constexpr CColor TEXT_COL{170, 225, 195, 255};
    static constexpr CColor HIGHLIGHT_TEXT_COL{240, 255, 240, 255};  // headings and their rules
    static constexpr CColor SCROLL_BAR_COL{50, 100, 50, 255};        // the track
    static constexpr CColor SCROLL_BAR_TAB_COL{100, 200, 100, 255};
    static constexpr CColor MISSING_FILE_COL{255, 255, 155, 255};

    if (!wrapped)
        CreateHelp(context);
    const CCoord L = helpRect.left, T = helpRect.top;

    context->setFillColor(SCROLL_BAR_COL);
    // Left and right come in reverse order, since the up arrow's right edge lies beyond the down
    // arrow's left; normalize swaps them.
    CRect track(upArrowRect.right, upArrowRect.bottom, downArrowRect.left, downArrowRect.top);
    context->drawRect(track.normalize(), kDrawFilled);
    context->setFont(kNormalFontSmaller, 0, kBoldFace);
    context->setDrawMode(kAntialias);
    context->setFillColor(SCROLL_BAR_TAB_COL);
    context->drawRect(CRect(upArrowRect.left, upArrowRect.bottom + tabPos, upArrowRect.right,
                            upArrowRect.bottom + tabPos + kTabHeight - 1),
                      kDrawFilled);
    if (editor) {
        if (CBitmap* up = editor->Bitmap(kBitmapHelpUp))
            up->drawAlphaBlend(context, upArrowRect, CPoint(0, 0), 255);
        if (CBitmap* down = editor->Bitmap(kBitmapHelpDown))
            down->drawAlphaBlend(context, downArrowRect, CPoint(0, 0), 255);
    }
    const CRect clip(L, 12, width, T + height - 4);
    context->setClipRect(clip);

    if (!wrapped) {
        context->setFontColor(MISSING_FILE_COL);
        context->drawString("HELP FILE NOT FOUND!", clip, false, kCenterText);
        return;
    }
    const int first = scrollOffset / kLineHeight;
    const int r = scrollOffset % kLineHeight;
    CRect rect(L + 2, 8 - r, width, 24 - r);
    // Runs a few lines past the view and leaves the cutting to the clip. It may also reach
    // lines[lineCount], one past the last wrapped line, hence the bound of kMaxLines for a full
    // array.
    for (int i = first; i < height / kLineHeight + first + 8 && i <= lineCount && i < kMaxLines; ++i) {
        if (std::strchr(lines[i], ':')) {
            context->setFontColor(HIGHLIGHT_TEXT_COL);
            context->drawString(lines[i], rect, false, kLeftText);
        } else if (std::strchr(lines[i], '#')) {
            if (i > 0) {
                // A rule as long as the line above it.
                context->setFrameColor(HIGHLIGHT_TEXT_COL);
                const CCoord w = context->getStringWidth(lines[i - 1]);
                context->moveTo(CPoint(L + 2, rect.top + 2));
                context->lineTo(CPoint(L + 1 + w, rect.top + 2));
            }
        } else {
            context->setFontColor(TEXT_COL);
            context->drawString(lines[i], rect, false, kLeftText);
        }
        rect.offset(0, kLineHeight);
    }
}

// Chooses what the press does: 1 and 2 scroll up and down, 3 drags the tab, 4 pages towards the
// pointer, -1 does nothing. The call at the end takes the first step at once, so repeatCount,
// dragTab and dragY have to be set before it.
long HelpPages::MouseDownHelpScreen(CPoint& where, long pressButtons)
{
    repeatCount = 0;
    scrollMode = -1;
    const auto inside = [&](const CRect& r) {
        return where.h >= r.left && where.h <= r.right && where.v >= r.top && where.v <= r.bottom;
    };
    if (inside(upArrowRect)) {
        scrollMode = 1;
    } else if (inside(downArrowRect)) {
        scrollMode = 2;
    } else if (where.h >= upArrowRect.left && where.h <= upArrowRect.right && where.v >= upArrowRect.bottom &&
               where.v < downArrowRect.top) {
        const CCoord tabTop = upArrowRect.bottom + tabPos;
        scrollMode = where.v >= tabTop && where.v <= tabTop + kTabHeight - 1 ? 3 : 4;
    }
    dragTab = tabPos;
    dragY = where.v;
    lastPoint = where;
    buttons = int32_t(pressButtons);
    timer->start();
    return MouseMovedHelpScreen(where, pressButtons);
}

long HelpPages::MouseMovedHelpScreen(CPoint& where, long)
{
    const int maxOffset = MaxOffset();
    const int trackTop = int(upArrowRect.bottom);
    switch (scrollMode) {
    case 1:
        // A press moves one whole line, the next eight calls do nothing, and from then on each
        // call moves 2 pixels.
        if (repeatCount == 0)
            scrollOffset = std::max(scrollOffset - kLineHeight, 0);
        else if (repeatCount >= kRepeatDelay && scrollOffset > 0)
            scrollOffset -= 2;
        ++repeatCount;
        tabPos = TabFor(scrollOffset);
        break;
    case 2:
        if (repeatCount == 0)
            scrollOffset = std::min(scrollOffset + kLineHeight, maxOffset);
        else if (repeatCount >= kRepeatDelay && scrollOffset < maxOffset)
            scrollOffset += 2;
        ++repeatCount;
        tabPos = TabFor(scrollOffset);
        break;
    case 3: {
        const int range = TrackRange();
        tabPos = std::clamp(int(dragTab + (where.v - dragY)), 0, std::max(range, 0));
        // A track no longer than the tab cannot be dragged along.
        scrollOffset = range > 0 ? maxOffset * tabPos / range : 0;
        break;
    }
    case 4:
        // One view of twelve lines per step. Both tests use the tab as it stood before the step,
        // so at most one applies, and nothing moves while the pointer is level with the tab.
        if (repeatCount == 0 || repeatCount >= kRepeatDelay) {
            if (where.v > trackTop + tabPos + kTabHeight - 1)
                scrollOffset = std::min(scrollOffset + 12 * kLineHeight, maxOffset);
            if (where.v < trackTop + tabPos)
                scrollOffset = std::max(scrollOffset - 12 * kLineHeight, 0);
            tabPos = TabFor(scrollOffset);
        }
        ++repeatCount;
        break;
    default:
        break;
    }
    // Also catches the negative maxOffset of a short text: five lines give 60 - 144 = -84, which
    // ends up as 0. A 2-pixel step from an odd offset may pass maxOffset by one, which the second
    // branch takes back.
    if (scrollOffset < kLineHeight) {
        scrollOffset = 0;
        tabPos = 0;
    } else if (scrollOffset > maxOffset) {
        scrollOffset = maxOffset;
    }
    lastPoint = where;
    return 1;
}

// scrollMode keeps its value and the move handler ignores its buttons argument, so moves may be
// passed on only between a press and this call.
long HelpPages::onMouseUp()
{
    timer->stop();
    return 1;
}
