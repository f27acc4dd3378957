// The help text shown in the panel while the help switch is on: loaded from
// the resources when the panel is made, wrapped to the panel's width with the
// font's own metrics at the first display, twelve lines at a time, with a
// scroll bar of two arrows, a track and a tab that repeat while held.
#pragma once

#include <cstdint>
#include <string>

#include "vstgui/vstgui.h"

class EditorPort;

class HelpPages {
public:
    static constexpr int kMaxLines = 800;
    static constexpr int kLineSize = 80;
    static constexpr int kLineHeight = 12;
    // Only 800 lines of at most 79 characters are ever shown; a larger file
    // is read up to this size.
    static constexpr long kMaxTextBytes = 1 << 20;

    // Loads "Lumra Sorak Help.txt" from the kit's resource folder.
    HelpPages(const CRect& size, CControlListener* listener, CControl* owner);
    // Loads the text from `path` instead (an empty path: no text).
    HelpPages(const CRect& size, CControlListener* listener, CControl* owner, const std::string& path);
    ~HelpPages();
    HelpPages(const HelpPages&) = delete;
    HelpPages& operator=(const HelpPages&) = delete;

    void DrawHelp(CDrawContext* context);
    void CreateHelp(CDrawContext* context);
    long MouseDownHelpScreen(CPoint& where, long buttons);
    long MouseMovedHelpScreen(CPoint& where, long buttons);
    long onMouseUp();

    int TrackRange() const;
    int MaxOffset() const { return kLineHeight * lineCount - 12 * kLineHeight; }
    int TabFor(int offset) const;

    EditorPort* editor;
    int32_t scrollMode = -1;
    int32_t repeatCount = 0;
    CPoint lastPoint;
    int32_t buttons = 0;
    char* textData = nullptr;
    int32_t textLength = 0;
    int32_t lineCount = 0;
    bool wrapped = false;
    int32_t scrollOffset = 0;
    int32_t tabPos = 0;
    char lines[kMaxLines][kLineSize] = {};
    int32_t width;
    int32_t height;
    CRect upArrowRect;
    CRect downArrowRect;
    CRect helpRect;
    CVSTGUITimer* timer = nullptr;

private:
    void Init(const CRect& size, CControlListener* listener, CControl* owner);
    // Where a tab drag began: the tab follows the mouse from there, so the
    // snap to the top at small offsets does not swallow slow moves.
    int32_t dragTab = 0;
    CCoord dragY = 0;
    // Reads the help text; a missing file leaves none, std::bad_alloc when
    // memory runs out.
    void Load(const std::string& path);
    // Lets go of the timer and the text.
    void FreeParts() noexcept;
};
