// Knobs: the rotary control, its filmstrip form and the kit-wide knob modes.
#pragma once

#include "vstgui/CControl.h"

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
    // The drag a press starts over `fullRange` pixels: linear as
    // linearPress says, else by the angle from the press point.
    void startDrag(CPoint& where, long buttons, float fullRange);
    // The linear drag's value at `where`: `fullRange` pixels for the whole
    // range (times the zoom factor with shift), rescaled about the press
    // point whenever the held buttons change.
    float linearDragValue(const CPoint& where, long buttons, float fullRange);
    // The angle drag's value at `local` (control coordinates); a jump across
    // the gap between the ends keeps the nearer end.
    float circularDragValue(CPoint& local);
    // After a move: the listener hears of a value that differs from `old`,
    // and the knob redraws if it must.
    void finishMove(float old);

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
