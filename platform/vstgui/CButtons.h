// Click controls: the switch, the push button and the auto animation, and
// the button styles.
#pragma once

#include "vstgui/CControl.h"

// Button styles: when the listener hears a click, relative to the kit's
// idle step.
enum {
    kPreListenerUpdate = 0,   // idle step first, then the listener
    kPostListenerUpdate = 1,  // listener first, then the idle step
};

// A switch: a left click toggles between 0 and 1 (a value of 0.5 or more
// counts as on). Drawn from a two-frame image: the lower half when on.
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                 long style = kPreListenerUpdate);
    ~COnOffButton() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    long getStyle() const { return style; }
    void setStyle(long val) { style = val; }
    bool isTypeOf(const char* type) const override;

protected:
    long style;
};

// A push button: 1 while pressed (the listener hears it), 0 on release (the
// listener hears that too). Drawn from a two-frame image: the lower frame
// while pressed.
class CKickButton : public CControl {
public:
    CKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                CBitmap* background, const CPoint& offset = CPoint(0, 0));
    CKickButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                const CPoint& offset = CPoint(0, 0));
    ~CKickButton() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* type) const override;

protected:
    CPoint offset;
    CCoord heightOfOneImage;
    bool pressedInside = false;
};

// A filmstrip that shows frame int(value) once opened; a click opens it,
// then steps to the next frame.
class CAutoAnimation : public CControl {
public:
    CAutoAnimation(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                   CCoord heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));
    CAutoAnimation(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                   const CPoint& offset = CPoint(0, 0));
    ~CAutoAnimation() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;

    virtual void openWindow();
    virtual void closeWindow();
    virtual void nextPixmap();
    virtual void previousPixmap();
    bool isWindowOpened() const { return bWindowOpened; }
    bool isTypeOf(const char* type) const override;

protected:
    CPoint offset;
    long subPixmaps;
    CCoord heightOfOneImage;
    CCoord totalHeightOfBitmap;
    bool bWindowOpened = false;
};
