// Controls: a value with a range, a tag and a listener, and the text
// display the kit's menus and text fields stand on. Knobs, buttons and meters
// have headers of their own.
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
