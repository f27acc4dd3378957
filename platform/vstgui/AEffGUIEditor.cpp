/*
 * Default behaviour for editors: edit and parameter hooks do nothing, while idling and drawing go
 * to the frame once one is set. The frame starts null and is neither made nor deleted here.
 */
#include "vstgui/AEffGUIEditor.h"

#include "carbon/HIView.h"

long AEffGUIEditor::knobMode = 0;  // circular

AEffGUIEditor::AEffGUIEditor(void* effect) : effect(effect) {}

AEffGUIEditor::~AEffGUIEditor() = default;

void AEffGUIEditor::doIdleStuff()
{
    if (frame)
        frame->idle();
}

long AEffGUIEditor::getKnobMode() const
{
    return knobMode;
}

bool AEffGUIEditor::beginEdit(long)
{
    return false;
}

bool AEffGUIEditor::endEdit(long)
{
    return false;
}

void AEffGUIEditor::setParameter(long, float) {}

bool AEffGUIEditor::getRect(ERect** r)
{
    // The caller gets a pointer to the editor's own rectangle, valid only while the editor lives.
    if (r)
        *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr)
{
    systemWindow = ptr;
    return true;
}

void AEffGUIEditor::close()
{
    systemWindow = nullptr;
}

void AEffGUIEditor::idle()
{
    // An idle call arriving from within the frame's idle returns at once instead of nesting.
    if (inIdleStuff)
        return;
    inIdleStuff = true;
    if (frame)
        frame->idle();
    inIdleStuff = false;
}

void AEffGUIEditor::draw(ERect*)
{
    if (frame)
        frame->invalid();
}

long AEffGUIEditor::setKnobMode(int val)
{
    // A negative value only reads the setting.
    if (val >= 0)
        knobMode = val;
    return knobMode;
}

UInt32 AEffGUIEditor::getTicks()
{
    // 64-bit product: ticks x 1000 would wrap 32 bits after 20 minutes.
    return UInt32(UInt64(TickCount()) * 1000u / 60u);
}
