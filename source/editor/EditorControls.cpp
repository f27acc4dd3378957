/*
 * Draws and steps the editor's small controls on top of the kit's classes. The info line is the
 * one with state that lives across calls: Update, given the hovered control again and again, picks
 * the text, counts down how long it stays and marks the line dirty, and draw paints whatever text
 * is stored by then. The lamp changes its own value as it draws; the selector changes its value on
 * a click and reports it to the listener. Each draw ends by clearing the dirty mark.
 */
#include "editor/EditorControls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/EditorPlaces.h"
#include "editor/EditorPort.h"
#include "engine/LumraSorak.h"

namespace {

bool Is(const char* a, const char* b)
{
    // A null type matches nothing; strcmp must not be handed one.
    return a && std::strcmp(a, b) == 0;
}

}  // namespace

// --- CGlowLamp ---------------------------------------------------------------

CGlowLamp::CGlowLamp(const CRect& size, CControlListener* listener, CBitmap* bitmap)
    : CControl(size, listener, 0, bitmap)
{
}

CGlowLamp::~CGlowLamp() = default;

void CGlowLamp::draw(CDrawContext* context)
{
    if (value > 0 && pBackground) {
        // Values above 1 (none are set) would wrap the byte: keep them opaque.
        const int a = value >= 1.f ? 255 : int(value * 255.9f);
        CRect r = size;
        // A value of 0.5 gives 0.5 * 255.9 = 127.95, cut to an alpha of 127.
        pBackground->drawAlphaBlend(context, r, CPoint(0, 0), (unsigned char)a);
        // Lowered only when the image was drawn. The dirty mark is cleared right after, so the
        // next step of the fade needs another caller to have the lamp drawn again.
        value = value - 0.1f;
    }
    setDirty(false);
}

bool CGlowLamp::isTypeOf(const char* type) const
{
    return Is(type, "CGlowLamp") || Is(type, "CControl") || Is(type, "CView");
}

CView* CGlowLamp::newCopy() const
{
    auto* copy = new CGlowLamp(size, listener, pBackground);
    // The constructor takes no value, so the strength is carried over here and the copy fades on
    // from the same point.
    copy->value = value;
    return copy;
}

// --- CInfoPanel --------------------------------------------------------------

CInfoPanel::CInfoPanel(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CControl(size, listener, tag, background),
      editor(EditorPort::Of(listener)),
      engine(editor ? editor->Engine() : nullptr),
      textRect(size)
{
    // The initialisers rely on the class declaring editor before engine: engine is read through
    // the editor just found, and stays null without one.
    std::strcpy(text, " ");
}

CInfoPanel::~CInfoPanel() = default;

void CInfoPanel::ShowMessage(const char* message)
{
    // Cuts a long message to 63 characters and always ends it.
    std::snprintf(text, sizeof text, "%s", message);
    idle = 0;
    // With no countdown left over, the first Update without a control after the message has run
    // out clears the line.
    countdown = 0;
    // 3 * 12 = 36 calls of Update, so the time depends on how often the idle work runs.
    messageTicks = 3 * kCountdown;
    setDirty(true);
}

int CInfoPanel::Update(CControl* control)
{
    // The name field and the info line take turns in one row: a message that
    // puts the line in the field's place is still over the same place.
    const auto inRow = [](const CControl* c) {
        return c && (c->getTag() == kTagInfoLine || c->getTag() == kTagProgramName);
    };
    if (messageTicks > 0) {
        --messageTicks;
        // While the message holds, hovered keeps the control from before it, so a move is judged
        // against that one. A null control, the mouse over nothing, does not end the message.
        if (control == hovered || !control || (inRow(control) && inRow(hovered))) {
            setDirty(true);
            return idle;
        }
        // The mouse went to another control: the message ends early and this same call goes on to
        // describe that control.
        messageTicks = 0;
    }
    if (control) {
        const long t = control->getTag();
        if (t == kTagInfoLine || t == kTagProgramName || t == kTagPrevProgram || t == kTagNextProgram) {
            // These four get no description. The empty text and idle = 1 tell the caller that the
            // line has nothing to show.
            text[0] = 0;
            idle = 1;
        } else {
            idle = 0;
            text[0] = 0;
            // The engine writes at most kTextSize bytes, end mark included.
            // The text is made from derived values, which the audio thread
            // writes as it applies queued changes: those are applied first.
            if (engine) {
                // Held over both calls, so the text is read from the same state that
                // SyncParameters has just brought up to date.
                const LumraSorak::ControlLock turn(*engine);
                engine->SyncParameters();
                engine->GetParameterPanelInfo(int(t), text);
            }
            text[kTextSize - 1] = 0;
            // Renewed on each call over a control. After the mouse leaves, 12 calls count down
            // with the text still shown and the 13th clears it.
            countdown = kCountdown;
        }
    } else if (countdown != 0) {
        --countdown;
    } else {
        text[0] = 0;
        idle = 1;
    }
    hovered = control;
    setDirty(true);
    return idle;
}

void CInfoPanel::draw(CDrawContext* context)
{
    // Both edges move by 2, which indents the text without narrowing its box.
    const CRect r(textRect.left + 2, textRect.top, textRect.right + 2, textRect.bottom);
    context->setFont(kNormalFont, 0, kBoldFace);
    context->setFontColor(CColor{189, 210, 191, 255});
    context->drawString(text, r, false, kLeftText);
    setDirty(false);
}

bool CInfoPanel::isTypeOf(const char* type) const
{
    return Is(type, "CInfoPanel") || Is(type, "CControl") || Is(type, "CView");
}

CView* CInfoPanel::newCopy() const
{
    auto* copy = new CInfoPanel(size, listener, tag, pBackground);
    copy->value = value;
    copy->editor = editor;
    copy->engine = engine;
    copy->textRect = textRect;
    std::memcpy(copy->text, text, sizeof text);
    copy->hovered = hovered;
    copy->idle = idle;
    copy->countdown = countdown;
    return copy;
}

// --- CInstSelect -------------------------------------------------------------

CInstSelect::CInstSelect(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                         long heightOfOneImage, CBitmap* background, CPoint& offset)
    : CAutoAnimation(size, listener, tag, subPixmaps, heightOfOneImage, background, offset)
{
    // Four frames of height 20 give 80. The other constructor gets no frame sizes and leaves this
    // to the base.
    totalHeightOfBitmap = subPixmaps * heightOfOneImage;
    openWindow();
}

CInstSelect::CInstSelect(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CPoint& offset)
    : CAutoAnimation(size, listener, tag, background, offset)
{
    openWindow();
}

CInstSelect::~CInstSelect() = default;

void CInstSelect::nextPixmap()
{
    // With four frames, 3 becomes 4 and wraps to 0. A value far above the range also lands on 0,
    // and -1 steps to 0.
    value = value + 1.f;
    if (value >= float(subPixmaps))
        value = 0.f;
}

CMouseEventResult CInstSelect::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    nextPixmap();
    invalid();
    beginEdit();
    // The value has already been stepped, so the listener reads the new frame number. The call
    // sits between beginEdit and endEdit to make the click one complete edit.
    if (listener)
        listener->valueChanged(this);
    endEdit();
    doIdleStuff();
    // The edit is already closed, so no move or release event is needed to finish it.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CInstSelect::draw(CDrawContext* context)
{
    // A value outside the filmstrip (a host value, or -1 from a failed read)
    // names no frame: nothing is drawn, as the source lies outside the image.
    if (pBackground && value > -1.f && value < float(subPixmaps)) {
        // The cut drops fractions: 2.7 shows frame 2, whose source starts at 2 * heightOfOneImage
        // below the offset.
        const long frame = long(value);
        CRect r = size;
        const CPoint source(offset.h, frame * heightOfOneImage + offset.v);
        if (bTransparencyEnabled)
            pBackground->drawTransparent(context, r, source);
        else
            pBackground->draw(context, r, source);
    }
    setDirty(false);
}

// --- CPopupButton ------------------------------------------------------------

CPopupButton::CPopupButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background, long style)
    : COnOffButton(size, listener, tag, background, style)
{
    (void)unused1;
    (void)unused2;
}

CPopupButton::~CPopupButton() = default;

// --- CHoldButton, CMenuButton -------------------------------------------------

CHoldButton::CHoldButton(const CRect& size, CControlListener* listener, long tag, long heightOfOneImage,
                         CBitmap* background, CPoint& offset)
    : CKickButton(size, listener, tag, heightOfOneImage, background, offset)
{
}

CHoldButton::CHoldButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CPoint& offset)
    : CKickButton(size, listener, tag, background, offset)
{
}

CHoldButton::~CHoldButton() = default;

void CHoldButton::onMouseMoved(CPoint&, long) {}

CMenuButton::CMenuButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                         CBitmap* bgWhenClick, long style)
    : COptionMenu(size, listener, tag, background, bgWhenClick, style)
{
}

CMenuButton::~CMenuButton() = default;

void CMenuButton::draw(CDrawContext*)
{
    // Nothing is painted, but the mark must still be cleared or the menu would stay dirty.
    setDirty(false);
}
