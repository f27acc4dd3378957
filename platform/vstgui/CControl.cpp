/*
 * Keeps a control's value in step with its listener and its picture, and draws the back, frame and
 * text of a text display. A change of value makes the control dirty by itself, because isDirty
 * compares it with the copy that setDirty(false) takes after a draw. Edits reach the listener, and
 * idle steps the parent frame, only when these are set. The display holds a counted reference to
 * its font for as long as it uses it.
 */
#include "vstgui/CControl.h"

#include <cstring>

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
    // Only clearing copies the value; setting dirty leaves oldValue alone, so the last drawn value
    // stays known.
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
    // An exact match: with a further button or modifier bit set, the click is not taken and the
    // caller gets false.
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
    return (type && std::strcmp(type, "CControl") == 0) || CView::isTypeOf(type);
}

// ---------------------------------------------------------------------------

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, const long style)
    : CControl(size, nullptr, 0, background), fontID(kNormalFontSmall), style(style)
{
    // Paired with the forget in the destructor, or in setFont when the font is replaced.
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
    // Taken before the old one is dropped: if the same font is set again and this is its last
    // reference, the other order would destroy it.
    font->remember();
    fontID->forget();
    fontID = font;
    setDirty();
}

void CParamDisplay::draw(CDrawContext* context)
{
    // An empty text leaves just the back and the frame.
    drawText(context, "");
    setDirty(false);
}

void CParamDisplay::drawText(CDrawContext* context, const char* text)
{
    if (style & kNoDrawStyle)
        return;
    CRect r = size;
    r.normalize();
    // An image replaces both the fill and the frame; without an image, transparency leaves both
    // out.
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
        // Drawn first, one pixel right and down, so that the text proper covers it.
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
    return (type && std::strcmp(type, "CParamDisplay") == 0) || CControl::isTypeOf(type);
}
