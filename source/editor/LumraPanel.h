// The waveform and envelope panel in the upper left of the editor window.
// It shows one page at a time (page tags 119..127) or the help text; the
// editor writes the page, the type given to new waveform points, the paint
// mode and the screen mode. This form draws the page background and the
// frame overlay.
#pragma once

#include <cstdint>

#include "vstgui/vstgui.h"

class EffectEditor;
class LumraSorak;

class LumraPanel : public CControl {
public:
    static constexpr int kWidth = 312;
    static constexpr int kHeight = 180;

    // The listener must be the editor (or null).
    LumraPanel(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
    ~LumraPanel() override;

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* type) const override;

    EffectEditor* editor;
    LumraSorak* engine;
    int32_t panelRect[4];
    int32_t page = 0;
    int32_t newPointType = 0;
    int32_t paintMode = 0;
    int32_t screenMode = 0;  // 0 pages, 2 help text
};
