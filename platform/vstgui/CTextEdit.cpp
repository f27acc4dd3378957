/*
 * Shows a string and lets a click replace it through the text provider. A press reaches edit(),
 * which hands the provider the tag, the text and the rectangle and gets the answer in the same
 * call. A committed answer passes through setText() into the fixed buffer before the listener
 * hears of it.
 */
#include "vstgui/CTextEdit.h"

#include <cstring>

#include "vstgui/KitProviders.h"

CTextEdit::CTextEdit(const CRect& size, CControlListener* l, long t, const char* txt, CBitmap* background,
                     const long style)
    : CParamDisplay(size, background, style)
{
    listener = l;
    tag = t;
    setText(txt);
}

CTextEdit::~CTextEdit() = default;

void CTextEdit::setText(const char* txt)
{
    // At most 255 bytes, never reading past the end mark of the source.
    const size_t n = txt ? strnlen(txt, sizeof text - 1) : 0;
    // An unchanged text leaves the dirty mark alone; null counts as empty.
    if (n == std::strlen(text) && std::memcmp(text, txt ? txt : "", n) == 0)
        return;
    if (n)
        std::memcpy(text, txt, n);
    // n is at most 255, so a source of 300 bytes gets its end mark at text[255], the last byte.
    text[n] = 0;
    setDirty();
}

void CTextEdit::getText(char* out) const
{
    if (out)
        std::memcpy(out, text, std::strlen(text) + 1);
}

void CTextEdit::draw(CDrawContext* context)
{
    drawText(context, text);
    setDirty(false);
}

bool CTextEdit::edit()
{
    KitTextProvider* provider = KitGetTextProvider();
    if (!provider)
        return false;
    KitTextRequest request;
    request.tag = tag;
    request.text = text;
    request.left = int(size.left);
    request.top = int(size.top);
    request.right = int(size.right);
    request.bottom = int(size.bottom);
    std::string result;
    // The hold spans the provider and the listener, which run outside code, because members are
    // still used after both.
    const CBaseObjectHold hold(this);
    const bool committed = provider->edit(request, result);
    if (committed) {
        setText(result.c_str());
        beginEdit();
        if (listener)
            listener->valueChanged(this);
        endEdit();
        invalid();
    }
    return committed;
}

CMouseEventResult CTextEdit::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    edit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool CTextEdit::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "CTextEdit") == 0) || CParamDisplay::isTypeOf(type);
}
