// A text field: shows its text like CParamDisplay; a click lets the user
// edit it (through the text provider or the window). Committed text is
// stored and the listener told, between begin and end of edit; a cancelled
// edit changes nothing. Texts keep at most 255 bytes.
#pragma once

#include "vstgui/CControl.h"

class CTextEdit : public CParamDisplay {
public:
    CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = nullptr,
              CBitmap* background = nullptr, const long style = 0);
    ~CTextEdit() override;

    virtual void setText(const char* text);
    // Copies the text with its end mark into `text` (room for 256 bytes).
    virtual void getText(char* text) const;
    const char* getTextPointer() const { return text; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* type) const override;

    // Starts the editing as a click does; true when text was committed.
    bool edit();

protected:
    char text[256] = {};
};
