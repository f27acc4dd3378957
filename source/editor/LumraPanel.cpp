#include "editor/LumraPanel.h"

#include <cstring>

#include "editor/EffectEditor.h"

LumraPanel::LumraPanel(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CControl(size, listener, tag, background),
      editor(dynamic_cast<EffectEditor*>(listener)),
      engine(editor ? editor->engine : nullptr),
      panelRect{int32_t(size.left), int32_t(size.top), int32_t(size.right), int32_t(size.bottom)}
{
}

LumraPanel::~LumraPanel() = default;

void LumraPanel::draw(CDrawContext* context)
{
    CRect r(panelRect[0], panelRect[1], panelRect[0] + kWidth, panelRect[1] + kHeight);
    if (editor) {
        if (CBitmap* page = editor->Bitmap(kBitmapPanelBackground))
            page->draw(context, r, CPoint(0, 0));
        if (CBitmap* overlay = editor->Bitmap(kBitmapPanelFrame))
            overlay->drawAlphaBlend(context, r, CPoint(0, 0), 155);
    }
    setDirty(false);
}

bool LumraPanel::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "LumraPanel") == 0) || CControl::isTypeOf(type);
}
