/*
 * Turns a level into a number of lit LEDs and paints the on and off bitmaps side by side, split at
 * that number. setValue only stores the level and raises `fresh`; draw consumes it, moves
 * `display` and clears the flag. The fall is therefore counted in draws, not in time.
 */
#include "vstgui/CVuMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CVuMeter::CVuMeter(const CRect& size, CBitmap* on, CBitmap* off, long nbLed, const long style)
    : CControl(size, nullptr, 0, nullptr), onBitmap(on), offBitmap(off), nbLed(nbLed > 0 ? nbLed : 1), style(style)
{
    // Either bitmap may be null; the references taken here are given back in the destructor.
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
    // Stays true until `display` has fallen to 0, so the decay goes on without new values.
    return fresh || display > 0 || CView::isDirty();
}

long CVuMeter::getLitLeds() const
{
    // Rounds down: with 10 LEDs, a display of 0.58 lights 5.
    return std::min(nbLed, long(display * float(nbLed)));
}

void CVuMeter::draw(CDrawContext* context)
{
    // Not a number, negative or minus infinity: nothing lit.
    float target = fresh && value > 0 ? std::min(value, 1.f) : 0.f;
    // From 0.8 with a step of 0.1, a new value of 0.3 shows 0.7.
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
        // The lit part grows from the bottom: 3 of 10 LEDs at height 100 give h = 30, and the on
        // bitmap is read from row 70.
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
    return (type && std::strcmp(type, "CVuMeter") == 0) || CControl::isTypeOf(type);
}
