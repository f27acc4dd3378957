// Controls: a value with a range, a tag and a listener, and the kit's
// knobs, buttons, animations, meters and text displays.
#pragma once

#include <string>

#include "vstgui/CView.h"

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual long controlModifierClicked(CControl* control, long button)
    {
        (void)control;
        (void)button;
        return 0;
    }
    virtual void controlBeginEdit(CControl* control) { (void)control; }
    virtual void controlEndEdit(CControl* control) { (void)control; }
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0, CBitmap* background = nullptr);
    ~CControl() override;

    // Draws the background image into the control's rectangle.
    void draw(CDrawContext* context) override;

    // A plain store: no clamping.
    virtual void setValue(float val) { value = val; }
    virtual float getValue() const { return value; }
    virtual void setMin(float val) { vmin = val; }
    virtual float getMin() const { return vmin; }
    virtual void setMax(float val) { vmax = val; }
    virtual float getMax() const { return vmax; }
    virtual void setOldValue(float val) { oldValue = val; }
    virtual float getOldValue() const { return oldValue; }
    virtual void setDefaultValue(float val) { defaultValue = val; }
    virtual float getDefaultValue() const { return defaultValue; }
    virtual void setTag(long val) { tag = val; }
    long getTag() const { return tag; }
    virtual void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }

    // Dirty also while the value differs from the one last drawn.
    void setDirty(const bool val = true) override;
    bool isDirty() const override;

    // Tell the listener that a mouse edit starts or ends.
    virtual void beginEdit();
    virtual void endEdit();
    // Clamps the value to [min, max].
    virtual void bounceValue();
    // The default-value click: the left button with the command key (kControl).
    virtual bool checkDefaultValue(long button);
    // The kit's idle step (the frame redraws what changed).
    void doIdleStuff();

    bool isTypeOf(const char* type) const override;

protected:
    CControlListener* listener;
    long tag;
    float oldValue = 1.f;
    float defaultValue = 0.5f;
    float value = 0.f;
    float vmin = 0.f;
    float vmax = 1.f;
};

// Knob modes (AEffGUIEditor::setKnobMode).
enum { kCircularMode = 0, kRelativCircularMode, kLinearMode };

// A rotary control. A press starts a linear drag (200 pixels for the whole
// range; shift multiplies it by the zoom factor) when the knob mode is
// linear and alt is not held, or the mode is not linear and alt is held;
// otherwise the value follows the angle of the mouse around the centre.
class CKnob : public CControl {
public:
    CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
          const CPoint& offset = CPoint(0, 0));
    ~CKnob() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

    virtual void setStartAngle(float val);
    float getStartAngle() const { return startAngle; }
    virtual void setRangeAngle(float val);
    float getRangeAngle() const { return rangeAngle; }
    virtual void setZoomFactor(float val) { zoomFactor = val; }
    float getZoomFactor() const { return zoomFactor; }
    virtual void setInsetValue(long val) { inset = val; }
    long getInsetValue() const { return inset; }
    virtual void setHandleColor(CColor color) { colorHandle = color; }
    virtual void setShadowColor(CColor color) { colorShadowHandle = color; }
    virtual void setHandleBitmap(CBitmap* bitmap);

    bool isTypeOf(const char* type) const override;

protected:
    // The value of a point (control coordinates) by its angle around the
    // centre, from startAngle over rangeAngle; beyond either end it keeps
    // the nearer end.
    virtual float valueFromPoint(CPoint& point) const;
    virtual void compute();
    void valueToPoint(CPoint& point) const;
    // The knob mode in force (the editor's, else the kit-wide setting).
    long knobMode() const;
    // The start every knob press shares: the edit begins, and the drag
    // state starts from the press point and the value (linear off). False
    // for the default-value click, which ends the edit again and is
    // answered with `handled`.
    bool startPress(CPoint& where, long buttons, CMouseEventResult& handled);
    // Whether a press drags linearly: the left button, with the linear knob
    // mode unless alt is held, or another mode with alt.
    bool linearPress(long buttons) const;
    // A linear drag from the press point over `range` pixels, times the
    // zoom factor with shift.
    void startLinearDrag(CPoint& where, long buttons);

    CPoint offset;
    CBitmap* pHandle = nullptr;
    long inset = 3;
    CColor colorHandle = kWhiteCColor;
    CColor colorShadowHandle = kGreyCColor;
    float radius;
    float startAngle, rangeAngle, halfAngle = 0;
    float aCoef = 0, bCoef = 0;
    float zoomFactor = 1.5f;

    // Drag state.
    CPoint firstPoint;
    CPoint lastPoint;
    float startValue = 0;
    float fEntryState = 0;
    float range = 200;
    float coef = 0;
    long oldButton = 0;
    bool modeLinear = false;
};

// A knob drawn as one frame of a vertical filmstrip: value 0 is the first
// frame, 1 the last.
class CAnimKnob : public CKnob {
public:
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps, CCoord heightOfOneImage,
              CBitmap* background, const CPoint& offset = CPoint(0, 0));
    // Frames of the control's height.
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
              const CPoint& offset = CPoint(0, 0));
    ~CAnimKnob() override;

    void draw(CDrawContext* context) override;
    void setInverseBitmap(bool val) { bInverseBitmap = val; }
    bool isTypeOf(const char* type) const override;

protected:
    long subPixmaps;
    CCoord heightOfOneImage;
    bool bInverseBitmap = false;
};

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

enum { kHorizontal = 1 << 0, kVertical = 1 << 1 };

// A LED meter. The display follows the value when it rises and otherwise
// falls by the decrease step at each draw, so it decays on its own. Values
// are limited to 0..1; a value that is not a number counts as 0.
class CVuMeter : public CControl {
public:
    CVuMeter(const CRect& size, CBitmap* onBitmap, CBitmap* offBitmap, long nbLed, const long style = kVertical);
    ~CVuMeter() override;

    void draw(CDrawContext* context) override;
    void setValue(float val) override;
    bool isDirty() const override;
    void setDecreaseStepValue(float val) { decreaseValue = val; }
    float getDecreaseStepValue() const { return decreaseValue; }
    // What the meter shows now, 0..1.
    float getDisplayValue() const { return display; }
    long getLitLeds() const;
    bool isTypeOf(const char* type) const override;

protected:
    CBitmap* onBitmap;
    CBitmap* offBitmap;
    long nbLed;
    long style;
    float decreaseValue = 0.1f;
    float display = 0;
    bool fresh = false;
};

// Text display styles (bits).
enum {
    k3DIn = 1 << 0,
    k3DOut = 1 << 1,
    kShadowText = 1 << 2,
    kPopupStyle = 1 << 9,     // 0x200: the list opens at the control's top edge
    kCheckStyle = 1 << 10,    // 0x400: the list ticks the current entry
    kNoTextStyle = 1 << 11,   // 0x800
    kNoDrawStyle = 1 << 12,   // 0x1000
    kDoubleClickStyle = 1 << 13,
    kNoFrame = 1 << 14,       // 0x4000
};

// A control that shows a text: font, colours, alignment and style bits.
class CParamDisplay : public CControl {
public:
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, const long style = 0);
    ~CParamDisplay() override;

    void draw(CDrawContext* context) override;

    virtual void setFont(CFontRef fontID);
    CFontRef getFont() const { return fontID; }
    virtual void setFontColor(CColor color) { fontColor = color; }
    CColor getFontColor() const { return fontColor; }
    virtual void setBackColor(CColor color) { backColor = color; }
    CColor getBackColor() const { return backColor; }
    virtual void setFrameColor(CColor color) { frameColor = color; }
    CColor getFrameColor() const { return frameColor; }
    virtual void setShadowColor(CColor color) { shadowColor = color; }
    virtual void setHoriAlign(CHoriTxtAlign align) { horiTxtAlign = align; }
    CHoriTxtAlign getHoriAlign() const { return horiTxtAlign; }
    virtual void setStyle(long val) { style = val; }
    long getStyle() const { return style; }
    virtual void setTextTransparency(bool val) { bTextTransparencyEnabled = val; }
    bool getTextTransparency() const { return bTextTransparencyEnabled; }
    bool isTypeOf(const char* type) const override;

protected:
    // Back, frame and text by the style bits (nothing with kNoDrawStyle).
    void drawText(CDrawContext* context, const char* text);

    CFontRef fontID;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CColor shadowColor = kRedCColor;
    CHoriTxtAlign horiTxtAlign = kCenterText;
    long style;
    bool bTextTransparencyEnabled = false;
};
