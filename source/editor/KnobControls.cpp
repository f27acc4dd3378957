/*
 * Turns mouse drags into control values and draws each value as one frame of a vertical filmstrip.
 * The classes come in pairs: a rotary class does the dragging, and a knob class derived from it
 * adds the picture. A move ends in bounceValue and then finishMove, which gets the value from
 * before the move. The nudge and spinner strips round up to the next frame and wrap to the first,
 * while the step strip rounds down.
 */
#include "editor/KnobControls.h"

#include <cmath>

namespace {

constexpr float kStartAngle = 3.9269907f;   // 5 pi / 4
constexpr float kRangeAngle = -4.712389f;   // -3 pi / 2
constexpr float kSpinnerStartAngle = 6.2831855f;   // 2 pi
constexpr float kSpinnerRangeAngle = -6.2831855f;  // a whole turn

void SetKnobLook(CKnob& knob, float zoom, float start = kStartAngle, float rangeAngle = kRangeAngle)
{
    knob.setStartAngle(start);
    knob.setRangeAngle(rangeAngle);
    knob.setZoomFactor(zoom);
    knob.setInsetValue(3);
    knob.setHandleColor(kWhiteCColor);
    knob.setShadowColor(kGreyCColor);
}

void DrawFrame(CControl& control, CBitmap* bitmap, CDrawContext* context, long frameOffset, const CPoint& offset)
{
    if (!bitmap)
        return;
    CRect r = control.size;
    const CPoint source(offset.h, offset.v + frameOffset);
    if (control.getTransparency())
        bitmap->drawTransparent(context, r, source);
    else
        bitmap->draw(context, r, source);
}

// The frame of a filmstrip of `frames` frames of `height` pixels for a
// position v (pixels): the smallest k >= 1 with v <= k height, 0 for v = 0
// and from the last frame on.
long CeilingFrame(long v, int32_t frames, int32_t height)
{
    if (v == 0)
        return 0;
    // With 40-pixel frames, v = 40 is frame 1 and v = 41 is frame 2. In a strip of 31 frames v =
    // 1201 comes to 31, one past the last, and shows frame 0.
    const long k = (v + height - 1) / height;
    return k >= frames ? 0 : k;
}

}  // namespace

// --- CNudgeRotary ------------------------------------------------------------

CNudgeRotary::CNudgeRotary(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap*,
                           const CPoint& offset, float sensitivity)
    : CKnob(size, listener, tag, background, nullptr, offset), sensitivity(sensitivity)
{
    SetKnobLook(*this, 10.f);
    radius = float(size.width()) / 2.f;
}

CNudgeRotary::~CNudgeRotary() = default;

CMouseEventResult CNudgeRotary::onMouseDown(CPoint& where, const long& buttons)
{
    CMouseEventResult handled;
    if (!startPress(where, buttons, handled))
        return handled;
    // The same figure must go to linearDragValue in onMouseMoved, or the drag would start with one
    // range and go on with another.
    startDrag(where, buttons, 50.f * sensitivity);
    return onMouseMoved(where, buttons);
}

CMouseEventResult CNudgeRotary::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    if (where == lastPoint)
        return kMouseEventHandled;
    lastPoint = where;
    const float old = value;
    value = linearDragValue(where, buttons, 50.f * sensitivity);
    bounceValue();
    finishMove(old);
    return kMouseEventHandled;
}

void CNudgeRotary::compute()
{
    CKnob::compute();
}

// --- CNudgeKnob --------------------------------------------------------------

CNudgeKnob::CNudgeKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                       long heightOfOneImage, CBitmap* background, CPoint& offset, float sensitivity)
    : CNudgeRotary(size, listener, tag, background, nullptr, offset, sensitivity),
      subPixmaps(int32_t(subPixmaps)),
      heightOfOneImage(int32_t(heightOfOneImage))
{
    // The base constructor set an inset of 3 through SetKnobLook; this has to come after it to
    // hold.
    inset = 0;
}

CNudgeKnob::~CNudgeKnob() = default;

long CNudgeKnob::FrameForValue() const
{
    // Also keeps a value that is not a number, or too large to convert,
    // on frame 0.
    if (!(value > 0.f) || subPixmaps <= 0 || heightOfOneImage <= 0)
        return 0;
    // The strip goes round sensitivity times over values 0 to 1. With sensitivity 3 and 30 frames
    // of 40 pixels, value 0.5 gives 1800; less one turn of 1200 that is 600, frame 15.
    const float scaled = value * sensitivity * float(heightOfOneImage) * float(subPixmaps);
    // From 2 to the 31st on, the conversion to int32_t would be undefined. The negated test also
    // stops a result that is not a number.
    if (!(scaled < 2147483648.f))
        return 0;
    const long turn = long(subPixmaps) * heightOfOneImage;
    return CeilingFrame(long(int32_t(scaled)) % turn, subPixmaps, heightOfOneImage);
}

void CNudgeKnob::draw(CDrawContext* context)
{
    DrawFrame(*this, pBackground, context, FrameForValue() * heightOfOneImage, offset);
    setDirty(false);
}

// --- CStepRotary -------------------------------------------------------------

CStepRotary::CStepRotary(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap*,
                         CPoint& offset, float steps)
    : CKnob(size, listener, tag, background, nullptr, offset), steps(steps)
{
    SetKnobLook(*this, 4.f);
    radius = float(size.width()) / 2.f;
}

CStepRotary::~CStepRotary() = default;

CMouseEventResult CStepRotary::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    if (where == lastPoint)
        return kMouseEventHandled;
    lastPoint = where;
    const float old = value;
    if (modeLinear) {
        const float v = linearDragValue(where, buttons, 200.f);
        // Cuts down to a whole step: with 4 steps, 0.6 becomes 2.4, then 2, then 0.5, and 1 is
        // reached only when the drag itself gets there. steps must not be zero.
        value = std::trunc(v * steps) / steps;
    } else {
        where.offset(-size.left, -size.top);
        value = circularDragValue(where);
    }
    bounceValue();
    finishMove(old);
    return kMouseEventHandled;
}

void CStepRotary::compute()
{
    CKnob::compute();
}

// --- CStepKnob ---------------------------------------------------------------

CStepKnob::CStepKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps, long heightOfOneImage,
                     CBitmap* background, CPoint& offset, float steps)
    : CStepRotary(size, listener, tag, background, nullptr, offset, steps),
      subPixmaps(int32_t(subPixmaps)),
      heightOfOneImage(int32_t(heightOfOneImage))
{
    inset = 0;
}

CStepKnob::~CStepKnob() = default;

// Returns pixels, not a frame number as the other two knobs do, so draw passes it on without
// multiplying.
long CStepKnob::FrameOffsetForValue() const
{
    if (!(value >= 0.f) || heightOfOneImage <= 0)
        return 0;
    // The last frame is reached only at value 1. With 5 frames of 40 pixels last is 160, and 0.6
    // gives 96, rounded down to 80, the third frame.
    const long last = long(subPixmaps - 1) * heightOfOneImage;
    const float scaled = float(last) * value;
    if (!(scaled < 2147483648.f))
        return 0;  // far beyond the filmstrip: nothing to show either way
    const long p = long(int32_t(scaled));
    if (p >= last)
        return p;
    return (p / heightOfOneImage) * heightOfOneImage;
}

void CStepKnob::draw(CDrawContext* context)
{
    DrawFrame(*this, pBackground, context, FrameOffsetForValue(), offset);
    setDirty(false);
}

// --- CSpinnerKnobRotary ------------------------------------------------------

CSpinnerKnobRotary::CSpinnerKnobRotary(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                                       CBitmap*, const CPoint& offset)
    : CKnob(size, listener, tag, background, nullptr, offset)
{
    SetKnobLook(*this, 2.f, kSpinnerStartAngle, kSpinnerRangeAngle);
    radius = float(size.width()) / 2.f;
    spinPosition = previousSpinPosition = value;
}

CSpinnerKnobRotary::~CSpinnerKnobRotary() = default;

CMouseEventResult CSpinnerKnobRotary::onMouseDown(CPoint& where, const long& buttons)
{
    CMouseEventResult handled;
    if (!startPress(where, buttons, handled))
        return handled;
    // A drag of 200 pixels makes one turn, and 0.005 is 1/200.
    range = 200.f;
    coef = (vmax - vmin) * 0.005f;
    // Linear with the left button whatever the knob mode: a spinner has no
    // circular drag.
    if (buttons & kLButton)
        startLinearDrag(where, buttons);
    return onMouseMoved(where, buttons);
}

CMouseEventResult CSpinnerKnobRotary::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    if (where == lastPoint)
        return kMouseEventHandled;
    // Set afresh from 200 at each change of buttons, so that Shift does not multiply twice. With
    // the zoom factor of 2 a turn then takes 400 pixels.
    if (buttons != oldButton) {
        range = 200.f;
        if (buttons & kShift)
            range *= zoomFactor;
        oldButton = buttons;
    }
    const float old = value;
    // Each move counts from the previous one: the spin has no stops.
    const CCoord diff = (where.h - lastPoint.h) + (lastPoint.v - where.v);
    // spinPosition runs on without limit and falls as the mouse goes right or up; value is its
    // negated fraction. From 0, 50 pixels right give -0.25 and value 0.25; 50 pixels left give
    // 0.25, then -0.25, lifted to 0.75.
    spinPosition -= float(diff) / range;
    value = std::trunc(spinPosition) - spinPosition;
    if (value < 0.f)
        value += 1.f;
    bounceValue();
    // Adds up across moves until GetDifferential fetches it; right and up count as positive.
    differential += previousSpinPosition - spinPosition;
    previousSpinPosition = spinPosition;
    finishMove(old);
    lastPoint = where;
    return kMouseEventHandled;
}

void CSpinnerKnobRotary::compute()
{
    CKnob::compute();
}

// Hands out the turn gathered since the last call and clears it, so a second reader would get
// nothing.
float CSpinnerKnobRotary::GetDifferential()
{
    const float gathered = differential;
    differential = 0.f;
    previousSpinPosition = spinPosition;
    return gathered;
}

// --- CSpinnerKnob ------------------------------------------------------------

CSpinnerKnob::CSpinnerKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                           long heightOfOneImage, CBitmap* background, CPoint& offset)
    : CSpinnerKnobRotary(size, listener, tag, background, nullptr, offset),
      subPixmaps(int32_t(subPixmaps)),
      heightOfOneImage(int32_t(heightOfOneImage))
{
    inset = 0;
}

CSpinnerKnob::~CSpinnerKnob() = default;

long CSpinnerKnob::FrameForValue() const
{
    if (!(value > 0.f) || subPixmaps <= 0 || heightOfOneImage <= 0)
        return 0;
    // No remainder is taken here: a value of 1 gives the full strip length, which CeilingFrame
    // already turns into frame 0. A quarter turn on 30 frames of 40 pixels is 300, frame 8.
    const float scaled = float(heightOfOneImage) * float(subPixmaps) * value;
    if (!(scaled < 2147483648.f))
        return 0;
    return CeilingFrame(long(int32_t(scaled)), subPixmaps, heightOfOneImage);
}

void CSpinnerKnob::draw(CDrawContext* context)
{
    DrawFrame(*this, pBackground, context, FrameForValue() * heightOfOneImage, offset);
    setDirty(false);
}
