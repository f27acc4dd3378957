#include "vstgui/CControl.h"

#include <cmath>
#include <cstring>

#include "vstgui/AEffGUIEditor.h"

namespace {

bool Is(const char* type, const char* name)
{
    return type && std::strcmp(type, name) == 0;
}

// The frame (0-based) a value in 0..1 shows in a filmstrip of `frames`
// frames: 0 for 0 and below (and for a value that is not a number), the
// last for 1 and above.
long FilmstripFrame(float value, long frames)
{
    if (frames <= 1 || !(value > 0))
        return 0;
    if (value >= 1)
        return frames - 1;
    return std::min(frames - 1, long(float(frames - 1) * value));
}

}  // namespace

CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag)
{
    setBackground(background);
}

CControl::~CControl() = default;

void CControl::draw(CDrawContext* context)
{
    CView::draw(context);
}

void CControl::setDirty(const bool val)
{
    CView::setDirty(val);
    if (!val)
        oldValue = value;
}

bool CControl::isDirty() const
{
    // A value that is not a number is never equal to itself: compare bits.
    return CView::isDirty() || std::memcmp(&oldValue, &value, sizeof value) != 0;
}

void CControl::beginEdit()
{
    if (listener)
        listener->controlBeginEdit(this);
}

void CControl::endEdit()
{
    if (listener)
        listener->controlEndEdit(this);
}

void CControl::bounceValue()
{
    if (value > vmax)
        value = vmax;
    else if (value < vmin)
        value = vmin;
}

bool CControl::checkDefaultValue(long button)
{
    if (button == (kLButton | kControl)) {
        value = defaultValue;
        if (listener)
            listener->valueChanged(this);
        if (isDirty())
            invalid();
        return true;
    }
    return false;
}

void CControl::doIdleStuff()
{
    if (pParentFrame)
        pParentFrame->doIdleStuff();
}

bool CControl::isTypeOf(const char* type) const
{
    return Is(type, "CControl") || CView::isTypeOf(type);
}

// ---------------------------------------------------------------------------

CKnob::CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
             const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset)
{
    setHandleBitmap(handle);
    radius = float(size.width()) / 2.f;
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

void CKnob::compute()
{
    aCoef = rangeAngle != 0 ? (vmax - vmin) / rangeAngle : 0;
    bCoef = vmin - aCoef * startAngle;
    halfAngle = float((2 * M_PI - std::fabs(rangeAngle)) * 0.5);
    setDirty();
}

void CKnob::valueToPoint(CPoint& point) const
{
    const float range = vmax - vmin;
    const float norm = range != 0 ? (value - vmin) / range : 0;
    const double alpha = startAngle + double(std::clamp(norm, 0.f, 1.f)) * rangeAngle;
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
    if (dx == 0 && dy == 0)
        return value;
    double alpha = std::atan2(dy, dx);
    if (rangeAngle == 0)
        return vmin;
    // How far along the sweep the angle lies, in turns of the sweep's sign.
    double along = (alpha - startAngle) / rangeAngle;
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
    return (buttons & kLButton) && ((mode == kLinearMode && !alt) || (mode != kLinearMode && alt));
}

void CKnob::startLinearDrag(CPoint& where, long buttons)
{
    if (buttons & kShift)
        range *= zoomFactor;
    lastPoint = where;
    modeLinear = true;
    coef = (vmax - vmin) / range;
}

CMouseEventResult CKnob::onMouseDown(CPoint& where, const long& buttons)
{
    CMouseEventResult handled;
    if (!startPress(where, buttons, handled))
        return handled;
    range = 200.f;
    coef = (vmax - vmin) / range;
    if (linearPress(buttons)) {
        startLinearDrag(where, buttons);
    } else {
        CPoint p(where.h - size.left, where.v - size.top);
        startValue = valueFromPoint(p);
        lastPoint = where;
    }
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
        const CCoord diff = (where.h - firstPoint.h) + (firstPoint.v - where.v);
        if (buttons != oldButton) {
            range = 200.f;
            if (buttons & kShift)
                range *= zoomFactor;
            const float coef2 = (vmax - vmin) / range;
            fEntryState += float(diff) * (coef - coef2);
            coef = coef2;
            oldButton = buttons;
        }
        value = fEntryState + float(diff) * coef;
        bounceValue();
    } else {
        CPoint p(where.h - size.left, where.v - size.top);
        value = valueFromPoint(p);
        // A jump across the gap between the ends keeps the nearer end.
        const float middle = (vmax - vmin) * 0.5f;
        if (startValue - value > middle)
            value = vmax;
        else if (value - startValue > middle)
            value = vmin;
        else
            startValue = value;
    }
    lastPoint = where;
    if (value != old && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

bool CKnob::isTypeOf(const char* type) const
{
    return Is(type, "CKnob") || CControl::isTypeOf(type);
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
        pBackground->draw(context, r, CPoint(offset.h, offset.v + frame * heightOfOneImage));
    }
    setDirty(false);
}

bool CAnimKnob::isTypeOf(const char* type) const
{
    return Is(type, "CAnimKnob") || CKnob::isTypeOf(type);
}

// ---------------------------------------------------------------------------

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                           long style)
    : CControl(size, listener, tag, background), style(style)
{
}

COnOffButton::~COnOffButton() = default;

void COnOffButton::draw(CDrawContext* context)
{
    if (pBackground) {
        const CCoord off = value >= 0.5f ? pBackground->getHeight() / 2 : 0;
        CRect r = size;
        if (bTransparencyEnabled)
            pBackground->drawTransparent(context, r, CPoint(0, off));
        else
            pBackground->draw(context, r, CPoint(0, off));
    }
    setDirty(false);
}

CMouseEventResult COnOffButton::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    value = value >= 0.5f ? 0.f : 1.f;
    if (isDirty())
        invalid();
    if (listener && style == kPostListenerUpdate) {
        beginEdit();
        listener->valueChanged(this);
        endEdit();
    }
    doIdleStuff();
    if (listener && style == kPreListenerUpdate) {
        beginEdit();
        listener->valueChanged(this);
        endEdit();
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COnOffButton::isTypeOf(const char* type) const
{
    return Is(type, "COnOffButton") || CControl::isTypeOf(type);
}

// ---------------------------------------------------------------------------

CKickButton::CKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                         CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset), heightOfOneImage(heightOfOneImage)
{
}

CKickButton::CKickButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                         const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset), heightOfOneImage(size.height())
{
}

CKickButton::~CKickButton() = default;

void CKickButton::draw(CDrawContext* context)
{
    if (pBackground) {
        CRect r = size;
        const CPoint where(offset.h, offset.v + (value >= 0.5f ? heightOfOneImage : 0));
        if (bTransparencyEnabled)
            pBackground->drawTransparent(context, r, where);
        else
            pBackground->draw(context, r, where);
    }
    setDirty(false);
}

CMouseEventResult CKickButton::onMouseDown(CPoint& where, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    beginEdit();
    pressedInside = true;
    value = 1.f;
    if (listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    (void)where;
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, const long& buttons)
{
    if (buttons & kLButton) {
        // Shown pressed only while the mouse is over the button.
        pressedInside = size.pointInside(where);
        const float shown = pressedInside ? 1.f : 0.f;
        if (shown != value) {
            value = shown;
            invalid();
        }
    }
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseUp(CPoint&, const long&)
{
    value = 0.f;
    if (listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    endEdit();
    return kMouseEventHandled;
}

bool CKickButton::isTypeOf(const char* type) const
{
    return Is(type, "CKickButton") || CControl::isTypeOf(type);
}

// ---------------------------------------------------------------------------

CAutoAnimation::CAutoAnimation(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                               CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background),
      offset(offset),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage),
      totalHeightOfBitmap(heightOfOneImage * subPixmaps)
{
}

CAutoAnimation::CAutoAnimation(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                               const CPoint& offset)
    : CControl(size, listener, tag, background),
      offset(offset),
      subPixmaps(size.height() > 0 && background ? background->getHeight() / size.height() : 1),
      heightOfOneImage(size.height()),
      totalHeightOfBitmap(background ? background->getHeight() : 0)
{
}

CAutoAnimation::~CAutoAnimation() = default;

void CAutoAnimation::draw(CDrawContext* context)
{
    if (bWindowOpened && pBackground) {
        const long frame = value > 0 && value < float(subPixmaps) ? long(value) : 0;
        CRect r = size;
        pBackground->draw(context, r, CPoint(offset.h, offset.v + frame * heightOfOneImage));
    }
    setDirty(false);
}

CMouseEventResult CAutoAnimation::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    if (!bWindowOpened) {
        value = 0;
        openWindow();
    } else {
        nextPixmap();
    }
    invalid();
    beginEdit();
    if (listener)
        listener->valueChanged(this);
    endEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CAutoAnimation::openWindow()
{
    bWindowOpened = true;
}

void CAutoAnimation::closeWindow()
{
    bWindowOpened = false;
}

void CAutoAnimation::nextPixmap()
{
    value += 1;
    if (value >= float(subPixmaps))
        value = 0;
}

void CAutoAnimation::previousPixmap()
{
    value -= 1;
    if (value < 0)
        value = float(subPixmaps > 0 ? subPixmaps - 1 : 0);
}

bool CAutoAnimation::isTypeOf(const char* type) const
{
    return Is(type, "CAutoAnimation") || CControl::isTypeOf(type);
}

// ---------------------------------------------------------------------------

CVuMeter::CVuMeter(const CRect& size, CBitmap* on, CBitmap* off, long nbLed, const long style)
    : CControl(size, nullptr, 0, nullptr), onBitmap(on), offBitmap(off), nbLed(nbLed > 0 ? nbLed : 1), style(style)
{
    if (onBitmap)
        onBitmap->remember();
    if (offBitmap)
        offBitmap->remember();
}

CVuMeter::~CVuMeter()
{
    if (onBitmap)
        onBitmap->forget();
    if (offBitmap)
        offBitmap->forget();
}

void CVuMeter::setValue(float val)
{
    value = val;
    fresh = true;
}

bool CVuMeter::isDirty() const
{
    return fresh || display > 0 || CView::isDirty();
}

long CVuMeter::getLitLeds() const
{
    return std::min(nbLed, long(display * float(nbLed)));
}

void CVuMeter::draw(CDrawContext* context)
{
    // Not a number, negative or minus infinity: nothing lit.
    float target = fresh && value > 0 ? std::min(value, 1.f) : 0.f;
    display = std::max(target, display - decreaseValue);
    if (!(display > 0))
        display = 0;
    fresh = false;
    const long lit = getLitLeds();
    CRect all = size;
    all.normalize();
    if (style & kHorizontal) {
        const CCoord w = lit * all.width() / nbLed;
        CRect on(all.left, all.top, all.left + w, all.bottom);
        CRect off(all.left + w, all.top, all.right, all.bottom);
        if (onBitmap && w > 0)
            onBitmap->draw(context, on, CPoint(0, 0));
        if (offBitmap && !off.isEmpty())
            offBitmap->draw(context, off, CPoint(w, 0));
    } else {
        const CCoord h = lit * all.height() / nbLed;
        CRect on(all.left, all.bottom - h, all.right, all.bottom);
        CRect off(all.left, all.top, all.right, all.bottom - h);
        if (onBitmap && h > 0)
            onBitmap->draw(context, on, CPoint(0, all.height() - h));
        if (offBitmap && !off.isEmpty())
            offBitmap->draw(context, off, CPoint(0, 0));
    }
    CView::setDirty(false);
    oldValue = value;
}

bool CVuMeter::isTypeOf(const char* type) const
{
    return Is(type, "CVuMeter") || CControl::isTypeOf(type);
}

// ---------------------------------------------------------------------------

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, const long style)
    : CControl(size, nullptr, 0, background), fontID(kNormalFontSmall), style(style)
{
    fontID->remember();
}

CParamDisplay::~CParamDisplay()
{
    fontID->forget();
}

void CParamDisplay::setFont(CFontRef font)
{
    if (!font)
        return;
    font->remember();
    fontID->forget();
    fontID = font;
    setDirty();
}

void CParamDisplay::draw(CDrawContext* context)
{
    drawText(context, "");
    setDirty(false);
}

void CParamDisplay::drawText(CDrawContext* context, const char* text)
{
    if (style & kNoDrawStyle)
        return;
    CRect r = size;
    r.normalize();
    if (pBackground) {
        if (bTransparencyEnabled)
            pBackground->drawTransparent(context, r);
        else
            pBackground->draw(context, r);
    } else if (!bTransparencyEnabled) {
        context->setFillColor(backColor);
        context->drawRect(r, kDrawFilled);
        if (!(style & (k3DIn | k3DOut | kNoFrame))) {
            context->setFrameColor(frameColor);
            context->setLineWidth(1);
            context->drawRect(r, kDrawStroked);
        }
    }
    if (!(style & kNoTextStyle) && text && *text) {
        context->setFont(fontID);
        if (style & kShadowText) {
            CRect s = r;
            s.offset(1, 1);
            context->setFontColor(shadowColor);
            context->drawString(text, s, false, horiTxtAlign);
        }
        context->setFontColor(fontColor);
        context->drawString(text, r, false, horiTxtAlign);
    }
}

bool CParamDisplay::isTypeOf(const char* type) const
{
    return Is(type, "CParamDisplay") || CControl::isTypeOf(type);
}
