// Knobs with their own drag rules, each drawn from a vertical filmstrip:
// - the nudge knob: a slow linear drag (the whole range takes 50 x
//   sensitivity pixels) and a filmstrip that turns `sensitivity` times over
//   the range, like an endless encoder;
// - the step knob: a linear drag that lands on whole steps of 1/steps;
// - the spinner: an endless knob whose value wraps in [0, 1) and which
//   gathers the turn made for its owner (GetDifferential).
// Each rotary class keeps the kit knob's angle coefficients (compute).
#pragma once

#include "vstgui/vstgui.h"

class CNudgeRotary : public CKnob {
public:
    CNudgeRotary(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
                 const CPoint& offset, float sensitivity);
    ~CNudgeRotary() override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    void compute() override;

protected:
    float sensitivity;
};

class CNudgeKnob : public CNudgeRotary {
public:
    CNudgeKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps, long heightOfOneImage,
               CBitmap* background, CPoint& offset, float sensitivity);
    ~CNudgeKnob() override;
    void draw(CDrawContext* context) override;
    // The filmstrip frame the value shows.
    long FrameForValue() const;

protected:
    int32_t subPixmaps;
    int32_t heightOfOneImage;
};

class CStepRotary : public CKnob {
public:
    CStepRotary(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
                CPoint& offset, float steps);
    ~CStepRotary() override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    void compute() override;

protected:
    float steps;
};

class CStepKnob : public CStepRotary {
public:
    CStepKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps, long heightOfOneImage,
              CBitmap* background, CPoint& offset, float steps);
    ~CStepKnob() override;
    void draw(CDrawContext* context) override;
    // The source offset (pixels down the filmstrip) the value shows.
    long FrameOffsetForValue() const;

protected:
    int32_t subPixmaps;
    int32_t heightOfOneImage;
};

class CSpinnerKnobRotary : public CKnob {
public:
    CSpinnerKnobRotary(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                       CBitmap* handle, const CPoint& offset);
    ~CSpinnerKnobRotary() override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    void compute() override;
    // The turn gathered since the last call (a drag up or right counts
    // positive, 200 pixels a whole turn); gathering starts again from 0.
    float GetDifferential();

protected:
    float spinPosition;
    float differential = 0.f;
    float previousSpinPosition;
};

class CSpinnerKnob : public CSpinnerKnobRotary {
public:
    CSpinnerKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps, long heightOfOneImage,
                 CBitmap* background, CPoint& offset);
    ~CSpinnerKnob() override;
    void draw(CDrawContext* context) override;
    // The filmstrip frame the value shows.
    long FrameForValue() const;

protected:
    int32_t subPixmaps;
    int32_t heightOfOneImage;
};
