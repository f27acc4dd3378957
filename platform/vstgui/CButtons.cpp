/*
 * Turns left clicks into value changes for three controls and picks the frame of a vertical image
 * strip from the value. Each draw copies from the background at a row worked out from the value,
 * then clears the dirty state, which also records the value as drawn. The mouse handlers bracket
 * the listener's valueChanged with beginEdit and endEdit and ask for redraws through invalid. The
 * switch and the animation finish their edit within the mouse down, while the push button keeps it
 * open until the mouse up.
 */
#include "vstgui/CButtons.h"

#include <cstring>

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                           long style)
    : CControl(size, listener, tag, background), style(style)
{
}

COnOffButton::~COnOffButton() = default;

void COnOffButton::draw(CDrawContext* context)
{
    if (pBackground) {
        // Half the image's height, not the control's: an image 40 high is read from row 20 on for
        // a value of 0.5 or more.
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
    // Compares with the value last drawn, so two toggles before a draw cancel out and ask for no
    // redraw.
    if (isDirty())
        invalid();
    if (listener && style == kPostListenerUpdate) {
        beginEdit();
        listener->valueChanged(this);
        endEdit();
    }
    // Runs for both styles; the style only decides on which side of it the listener is called.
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
    return (type && std::strcmp(type, "COnOffButton") == 0) || CControl::isTypeOf(type);
}

// ---------------------------------------------------------------------------

CKickButton::CKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                         CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset), heightOfOneImage(heightOfOneImage)
{
}

// Takes the control's height as the frame height, so the pressed frame must start exactly that far
// below the released one.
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
        // With offset.v 10 and frames 20 high, the released frame is read from row 10 and the
        // pressed one from row 30.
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
    // Stays open after this handler returns; onMouseUp ends it, so press and release form one
    // edit.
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
        // Changes only what is shown: the listener is not told when the mouse slides off or back
        // on, and a move that changes nothing costs no redraw.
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
    // Comes after the last valueChanged so that the return to 0 still belongs to the edit.
    endEdit();
    return kMouseEventHandled;
}

bool CKickButton::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "CKickButton") == 0) || CControl::isTypeOf(type);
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

// Derives the frame count from the image: 100 high with a control 20 high gives 5 frames. No
// background, or a height of 0, gives 1 and avoids the division.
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
        // The fraction is dropped, so 2.7 shows frame 2; a value outside the strip shows frame 0.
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
    // The opening click shows frame 0; the clicks after it advance.
    if (!bWindowOpened) {
        value = 0;
        openWindow();
    } else {
        nextPixmap();
    }
    // Not tied to isDirty: opening can leave the value at the 0 already recorded as drawn, yet the
    // picture must appear.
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
    // With 5 frames, 4 becomes 5 and wraps to 0. Redraw and listener are left to the caller.
    value += 1;
    if (value >= float(subPixmaps))
        value = 0;
}

void CAutoAnimation::previousPixmap()
{
    // Wraps the other way: with 5 frames, 0 becomes -1 and then 4.
    value -= 1;
    if (value < 0)
        value = float(subPixmaps > 0 ? subPixmaps - 1 : 0);
}

bool CAutoAnimation::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "CAutoAnimation") == 0) || CControl::isTypeOf(type);
}
