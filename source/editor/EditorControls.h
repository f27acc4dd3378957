// The editor's small custom controls: the clip lamp, the info line, the
// filmstrip selectors, the page tabs, and two button kinds kept for
// completeness (a kick button that ignores drags, an invisible menu).
#pragma once

#include "vstgui/vstgui.h"

class EditorPort;
class LumraSorak;

// A glow that fades: the value is its strength; each draw shows it and
// lowers it by 0.1, so a value of 1 fades out over ten draws.
class CGlowLamp : public CControl {
public:
    CGlowLamp(const CRect& size, CControlListener* listener, CBitmap* bitmap);
    ~CGlowLamp() override;
    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* type) const override;
    CView* newCopy() const override;
};

// The line under the panel that describes the control under the mouse.
class CInfoPanel : public CControl {
public:
    static constexpr int kTextSize = 64;
    static constexpr int kCountdown = 12;

    // The listener must be the editor (or null).
    CInfoPanel(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
    ~CInfoPanel() override;
    // Called by the editor's idle work with the hovered control (or null);
    // returns 1 while no text is shown.
    int Update(CControl* hovered);
    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* type) const override;
    CView* newCopy() const override;

    const char* getText() const { return text; }
    int getCountdown() const { return countdown; }
    void setCountdown(int value) { countdown = value; }
    // Shows a message of the editor's own (a failed load, say) until the
    // mouse moves to another control or its time is up.
    void ShowMessage(const char* message);

private:
    EditorPort* editor;
    LumraSorak* engine;
    CRect textRect;
    char text[kTextSize];
    CControl* hovered = nullptr;
    int idle = 1;
    int messageTicks = 0;
    int countdown = 0;
};

// A selector that steps through the frames of its filmstrip on each left
// click, wrapping after the last; the value is the frame number.
class CInstSelect : public CAutoAnimation {
public:
    CInstSelect(const CRect& size, CControlListener* listener, long tag, long subPixmaps, long heightOfOneImage,
                CBitmap* background, CPoint& offset);
    CInstSelect(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CPoint& offset);
    ~CInstSelect() override;
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    void nextPixmap() override;
};

// A page tab: an on/off button that remembers which paste entries the copy
// menu of its page already lists.
class CPopupButton : public COnOffButton {
public:
    CPopupButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background, long style);
    ~CPopupButton() override;

    unsigned char pastePanelListed = 0;
    unsigned char pasteVoiceListed = 0;
    unsigned char pasteInstrumentListed = 0;

private:
    int32_t unused1 = 0;
    int32_t unused2 = 0;
};

// A kick button whose extra move handler is never called by the kit: it
// behaves as a plain kick button.
class CHoldButton : public CKickButton {
public:
    CHoldButton(const CRect& size, CControlListener* listener, long tag, long heightOfOneImage, CBitmap* background,
                CPoint& offset);
    CHoldButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CPoint& offset);
    ~CHoldButton() override;
    virtual void onMouseMoved(CPoint& where, long buttons);
    using CKickButton::onMouseMoved;
};

// An option menu that draws nothing.
class CMenuButton : public COptionMenu {
public:
    CMenuButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* bgWhenClick,
                long style);
    ~CMenuButton() override;
    void draw(CDrawContext* context) override;
};
