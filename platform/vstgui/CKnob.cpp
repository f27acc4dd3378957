/*
 * Maps a control's value to an angle and back, and drags it with the mouse. A press goes through
 * startPress and startDrag, which fix the drag state and choose a linear or an angle drag; it is
 * then handled as a first move. Each move computes a new value from that state, and finishMove
 * tells the listener. The edit opened by the press stays open until onMouseUp, except for the
 * default-value click, which closes it at once. CAnimKnob changes only the drawing.
 */
#include "vstgui/CKnob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vstgui/AEffGUIEditor.h"

namespace {

// The frame (0-based) a value in 0..1 shows in a filmstrip of `frames`
// frames: 0 for 0 and below (and for a value that is not a number), the
// last for 1 and above.
long FilmstripFrame(float value, long frames)
{
    // Written as a negation so that a NaN, which fails every comparison, also gives frame 0.
    if (frames <= 1 || !(value > 0))
        return 0;
    if (value >= 1)
        return frames - 1;
    // Rounds down, so the last frame shows only at 1: with 5 frames, 0.5 gives frame 2 and 0.99
    // gives 3.
    return std::min(frames - 1, long(float(frames - 1) * value));
}

}  // namespace

CKnob::CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
             const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset)
{
    setHandleBitmap(handle);
    radius = float(size.width()) / 2.f;
    // The sweep starts at 225 degrees (lower left) and runs 270 degrees clockwise, hence the
    // negative range, to the lower right.
    startAngle = float(5.0 * M_PI / 4.0);
    rangeAngle = float(-3.0 * M_PI / 2.0);
    compute();
}

CKnob::~CKnob()
{
    if (pHandle)
        pHandle->forget();
}

void CKnob::setHandleBitmap(CBitmap* bitmap)
{
    // The new bitmap is remembered before the old one is forgotten, so setting the same bitmap
    // again cannot free it.
    if (bitmap)
        bitmap->remember();
    if (pHandle)
        pHandle->forget();
    pHandle = bitmap;
}

void CKnob::setStartAngle(float val)
{
    startAngle = val;
    compute();
}

void CKnob::setRangeAngle(float val)
{
    rangeAngle = val;
    compute();
}

// Derives the line value = aCoef * angle + bCoef, which gives vmin at startAngle, and half the gap
// the sweep leaves open: (360 - 270) / 2 = 45 degrees by default. It must run again whenever an
// angle changes.
void CKnob::compute()
{
    aCoef = rangeAngle != 0 ? (vmax - vmin) / rangeAngle : 0;
    bCoef = vmin - aCoef * startAngle;
    halfAngle = float((2 * M_PI - std::fabs(rangeAngle)) * 0.5);
    setDirty();
}

// The point is relative to the control's top left corner, and the sine is subtracted because v
// grows downwards. With width 40, inset 3 and the default angles, a value halfway gives 225 - 135
// = 90 degrees and a radius of 17, so the point is (20, 3), straight up.
void CKnob::valueToPoint(CPoint& point) const
{
    const float range = vmax - vmin;
    const float norm = range != 0 ? (value - vmin) / range : 0;
    const double alpha = startAngle + double(std::clamp(norm, 0.f, 1.f)) * rangeAngle;
    // An inset larger than the radius puts the point at the centre rather than on the opposite
    // side.
    const double r = std::max(0.0, double(radius) - inset);
    point.h = CCoord(std::lround(radius + std::cos(alpha) * r));
    point.v = CCoord(std::lround(radius - std::sin(alpha) * r));
}

float CKnob::valueFromPoint(CPoint& point) const
{
    // The angle of the point around the centre, counter-clockwise from the
    // right, in [0, 2 pi).
    const double dx = point.h - double(size.width()) / 2.0;
    const double dy = double(size.height()) / 2.0 - point.v;
    // The centre has no angle, so the value stays as it is.
    if (dx == 0 && dy == 0)
        return value;
    double alpha = std::atan2(dy, dx);
    if (rangeAngle == 0)
        return vmin;
    // How far along the sweep the angle lies, in turns of the sweep's sign.
    double along = (alpha - startAngle) / rangeAngle;
    // A full circle measured in sweeps: 360 / 270 = 1.33 by default. A point to the right (0
    // degrees) gives along = -225 / -270 = 0.83. One at -60 degrees gives 1.06, in the gap; it is
    // 0.06 past the end and 0.28 before the start, so it takes the end.
    const double turn = 2 * M_PI / std::fabs(rangeAngle);
    along -= std::floor(along / turn) * turn;  // now in [0, turn)
    if (along > 1) {
        // In the gap: the nearer end.
        along = (along - 1) < (turn - along) ? 1 : 0;
    }
    return vmin + float(along) * (vmax - vmin);
}

long CKnob::knobMode() const
{
    if (pParentFrame)
        if (AEffGUIEditor* editor = pParentFrame->getEditor())
            return editor->getKnobMode();
    return AEffGUIEditor::setKnobMode(-1);
}

void CKnob::draw(CDrawContext* context)
{
    if (pBackground) {
        CRect r = size;
        pBackground->draw(context, r, offset);
    }
    // The handle: a line from the centre towards the value's angle.
    CPoint p;
    valueToPoint(p);
    // The radius serves both axes, as in valueToPoint, so that the line starts at the centre its
    // end was computed from.
    CPoint c(size.left + CCoord(radius), size.top + CCoord(radius));
    p.offset(size.left, size.top);
    if (pHandle) {
        CRect r(p.h - pHandle->getWidth() / 2, p.v - pHandle->getHeight() / 2, 0, 0);
        r.right = r.left + pHandle->getWidth();
        r.bottom = r.top + pHandle->getHeight();
        pHandle->drawTransparent(context, r);
    } else {
        context->setDrawMode(kAntialias);
        context->setLineWidth(1);
        // The shadow goes first, one pixel right and down, so that the handle's line lies over it.
        context->setFrameColor(colorShadowHandle);
        context->moveTo(CPoint(c.h + 1, c.v + 1));
        context->lineTo(CPoint(p.h + 1, p.v + 1));
        context->setFrameColor(colorHandle);
        context->moveTo(c);
        context->lineTo(p);
    }
    setDirty(false);
}

bool CKnob::startPress(CPoint& where, long buttons, CMouseEventResult& handled)
{
    // The edit opens before the default-value check, so that a change made there falls inside it.
    // That click gets no up event, so the edit must be closed here.
    beginEdit();
    if (checkDefaultValue(buttons)) {
        endEdit();
        handled = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        return false;
    }
    firstPoint = where;
    lastPoint = CPoint(-1, -1);
    startValue = value;
    fEntryState = value;
    oldButton = buttons;
    modeLinear = false;
    return true;
}

bool CKnob::linearPress(long buttons) const
{
    const long mode = knobMode();
    const bool alt = (buttons & kAlt) != 0;
    // Alt swaps the two kinds of drag, whichever mode is set.
    return (buttons & kLButton) && ((mode == kLinearMode && !alt) || (mode != kLinearMode && alt));
}

void CKnob::startLinearDrag(CPoint& where, long buttons)
{
    // Expects range to hold the plain distance already; shift makes 200 pixels 300 with the
    // default zoom factor. coef must be computed after this.
    if (buttons & kShift)
        range *= zoomFactor;
    lastPoint = where;
    modeLinear = true;
    coef = (vmax - vmin) / range;
}

void CKnob::startDrag(CPoint& where, long buttons, float fullRange)
{
    range = fullRange;
    coef = (vmax - vmin) / range;
    if (linearPress(buttons)) {
        startLinearDrag(where, buttons);
    } else {
        CPoint p(where.h - size.left, where.v - size.top);
        // Starting from the value under the mouse keeps the first move from looking like a jump
        // across the gap.
        startValue = valueFromPoint(p);
    }
}

CMouseEventResult CKnob::onMouseDown(CPoint& where, const long& buttons)
{
    CMouseEventResult handled;
    if (!startPress(where, buttons, handled))
        return handled;
    startDrag(where, buttons, 200.f);
    // Knobs that skip a move to where they are take the press as the last move.
    lastPoint = where;
    // An angle drag thus takes the press point's value at once, while a linear drag has moved 0
    // pixels and keeps its value.
    return onMouseMoved(where, buttons);
}

CMouseEventResult CKnob::onMouseUp(CPoint&, const long&)
{
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    const float old = value;
    if (modeLinear) {
        value = linearDragValue(where, buttons, 200.f);
        // The linear formula can run past either end of the range; the angle's value already lies
        // within it.
        bounceValue();
    } else {
        CPoint p(where.h - size.left, where.v - size.top);
        value = circularDragValue(p);
    }
    lastPoint = where;
    finishMove(old);
    return kMouseEventHandled;
}

// Moving right or up raises the value. When the buttons change, fEntryState is shifted so that the
// value does not jump. Over 0..1, 50 pixels at 1/200 add 0.25; pressing shift makes that 50/300 =
// 0.167, and the missing 0.083 goes into fEntryState.
float CKnob::linearDragValue(const CPoint& where, long buttons, float fullRange)
{
    const CCoord diff = (where.h - firstPoint.h) + (firstPoint.v - where.v);
    if (buttons != oldButton) {
        range = fullRange;
        if (buttons & kShift)
            range *= zoomFactor;
        const float coef2 = (vmax - vmin) / range;
        fEntryState += float(diff) * (coef - coef2);
        coef = coef2;
        oldButton = buttons;
    }
    return fEntryState + float(diff) * coef;
}

float CKnob::circularDragValue(CPoint& local)
{
    const float v = valueFromPoint(local);
    const float middle = (vmax - vmin) * 0.5f;
    // A step of more than half the range means the mouse crossed the gap: from 0.9 to 0.1 gives
    // vmax. startValue is left alone then, so the knob stays at that end until the mouse comes
    // back within half the range of it.
    if (startValue - v > middle)
        return vmax;
    if (v - startValue > middle)
        return vmin;
    startValue = v;
    return v;
}

void CKnob::finishMove(float old)
{
    if (value != old && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
}

bool CKnob::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "CKnob") == 0) || CControl::isTypeOf(type);
}

// ---------------------------------------------------------------------------

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                     CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CKnob(size, listener, tag, background, nullptr, offset),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage)
{
    inset = 0;
}

// The frame count is the strip's height divided by the control's, rounded down: 640 over 64 gives
// 10. Without a bitmap or a height it is 1.
CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                     const CPoint& offset)
    : CKnob(size, listener, tag, background, nullptr, offset),
      subPixmaps(size.height() > 0 && background ? background->getHeight() / size.height() : 1),
      heightOfOneImage(size.height())
{
    inset = 0;
}

CAnimKnob::~CAnimKnob() = default;

void CAnimKnob::draw(CDrawContext* context)
{
    if (pBackground && heightOfOneImage > 0) {
        const float range = vmax - vmin;
        float norm = range != 0 ? (value - vmin) / range : 0;
        if (bInverseBitmap)
            norm = 1 - norm;
        const long frame = FilmstripFrame(norm, subPixmaps);
        CRect r = size;
        // The frame is chosen by moving the source down the strip: frame 3 of height 64 starts at
        // 192.
        pBackground->draw(context, r, CPoint(offset.h, offset.v + frame * heightOfOneImage));
    }
    setDirty(false);
}

bool CAnimKnob::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "CAnimKnob") == 0) || CKnob::isTypeOf(type);
}
