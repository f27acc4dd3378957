// The editor base: the frame, the editor rectangle, the audio unit (effect)
// and the kit-wide knob mode; idle() lets the frame redraw what changed.
#pragma once

#include "core/MacTypes.h"
#include "vstgui/CView.h"

struct ERect {
    SInt16 top = 0, left = 0, bottom = 0, right = 0;
};

class AEffGUIEditor {
public:
    explicit AEffGUIEditor(void* effect);
    virtual ~AEffGUIEditor();

    // The kit's idle step: the frame redraws dirty views (the editor's own
    // idle work is not run).
    virtual void doIdleStuff();
    virtual long getKnobMode() const;
    virtual bool beginEdit(long index);
    virtual bool endEdit(long index);
    virtual void setParameter(long index, float value);
    virtual bool getRect(ERect** rect);
    // Keeps the parent window.
    virtual bool open(void* ptr);
    virtual void close();
    virtual void idle();
    virtual void draw(ERect* rect);
    // The knob mode is one setting for the whole kit.
    static long setKnobMode(int val);

    // TickCount() x 1000 / 60: milliseconds with 1/60-second steps.
    static UInt32 getTicks();

    CFrame* getFrame() const { return frame; }
    void* getEffect() const { return effect; }

protected:
    CFrame* frame = nullptr;
    ERect rect;
    void* effect;
    void* systemWindow = nullptr;
    UInt32 lLastTicks = 0;
    bool inIdleStuff = false;
    static long knobMode;
};
