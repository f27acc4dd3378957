// The LED meter and its orientation styles.
#pragma once

#include "vstgui/CControl.h"

enum { kHorizontal = 1 << 0, kVertical = 1 << 1 };

// A LED meter. The display follows the value when it rises and otherwise
// falls by the decrease step at each draw, so it decays on its own. Values
// are limited to 0..1; a value that is not a number counts as 0.
class CVuMeter : public CControl {
public:
    CVuMeter(const CRect& size, CBitmap* onBitmap, CBitmap* offBitmap, long nbLed, const long style = kVertical);
    ~CVuMeter() override;

    void draw(CDrawContext* context) override;
    void setValue(float val) override;
    bool isDirty() const override;
    void setDecreaseStepValue(float val) { decreaseValue = val; }
    float getDecreaseStepValue() const { return decreaseValue; }
    // What the meter shows now, 0..1.
    float getDisplayValue() const { return display; }
    long getLitLeds() const;
    bool isTypeOf(const char* type) const override;

protected:
    CBitmap* onBitmap;
    CBitmap* offBitmap;
    long nbLed;
    long style;
    float decreaseValue = 0.1f;
    float display = 0;
    bool fresh = false;
};
