#include "editor/EffectEditor.h"

#include <cmath>

#include "carbon/AUCarbonViewBase.h"
#include "editor/EditorControls.h"
#include "editor/LumraPanel.h"
#include "engine/LumraSorak.h"
#include "engine/CopyPaste.h"

namespace {

constexpr long kConstructorBitmaps[EffectEditor::kNumBitmaps] = {
    kBitmapBackground, kBitmapPanelBackground, kBitmapPanelFrame, kBitmapPointMarks,
    kBitmapHighlight,  kBitmapHelpUp,          kBitmapHelpDown,
};

// The unit's parameter calls address the global scope, element 0.
constexpr AudioUnitScope kGlobal = 0;

}  // namespace

EffectEditor::EffectEditor(void* audioUnit, void* view)
    : AEffGUIEditor(audioUnit), view(static_cast<AUCarbonViewBase*>(view))
{
    ReadEngine();
    editing = false;
    meterTicks = 0;
    // An editor that cannot be made whole lets go of what it made (the
    // destructor does not run for it) and passes the failure on.
    try {
        for (int i = 0; i < kNumBitmaps; ++i)
            bitmaps[i] = new CBitmap(kConstructorBitmaps[i]);
        rect.top = 0;
        rect.left = 0;
        rect.bottom = SInt16(bitmaps[0]->getHeight());
        rect.right = SInt16(bitmaps[0]->getWidth());
        fileSelector = new CFileSelector(nullptr);
        nameFont = new CFontDesc(kNormalFont->getName(), kNormalFont->getSize(), kBoldFace);
        menuFont = new CFontDesc(kNormalFontSmaller->getName(), kNormalFontSmaller->getSize(), kBoldFace);
        // Zeroed storage and constructed defaults: a paste before any copy
        // brings defined values.
        if (engine)
            clipboard = new CopyPaste(engine);
    } catch (...) {
        FreeParts();
        throw;
    }
    for (int i = 0; i < kNumControlTags; ++i) {
        tagControls[i] = nullptr;
        tagPanel[i] = -1;
    }
}

EffectEditor::~EffectEditor()
{
    FreeParts();
}

void EffectEditor::FreeParts() noexcept
{
    for (CBitmap*& b : bitmaps) {
        if (b)
            b->forget();
        b = nullptr;
    }
    // Controls that still hold a font keep it alive.
    for (CFontRef* font : {&nameFont, &menuFont}) {
        if (*font)
            (*font)->forget();
        *font = nullptr;
    }
    delete fileSelector;
    fileSelector = nullptr;
    delete clipboard;
    clipboard = nullptr;
}

EditorPort* EditorPort::Of(CControlListener* listener)
{
    return dynamic_cast<EditorPort*>(listener);
}

CBitmap* EffectEditor::Bitmap(long id) const
{
    for (int i = 0; i < kNumBitmaps; ++i)
        if (kConstructorBitmaps[i] == id)
            return bitmaps[i];
    return nullptr;
}

void EffectEditor::ReadEngine()
{
    LumraSorak* e = engine;
    UInt32 size = sizeof e;
    // On failure the engine pointer keeps what it held.
    if (AudioUnitGetProperty(static_cast<AudioUnit>(effect), kEngineInstanceProperty, kGlobal, 0, &e, &size) ==
            noErr &&
        size == sizeof e)
        engine = e;
}

void EffectEditor::close()
{
    if (!opened)
        return;
    CFrame* f = frame;
    frame = nullptr;
    opened = false;
    hoverControl = nullptr;
    // The name field may stand outside the frame while the info line shows
    // text; the frame only deletes what it holds.
    const bool nameFieldOutside = nameField && !f->isChild(nameField);
    if (f)
        f->forget();
    if (nameFieldOutside)
        nameField->forget();
    AEffGUIEditor::close();
}

void EffectEditor::controlBeginEdit(CControl*)
{
    editing = true;
}

void EffectEditor::controlEndEdit(CControl*)
{
    editing = false;
}

void EffectEditor::idle()
{
    // After close there is no frame and the controls are gone.
    if (!engine || !frame || !opened)
        return;
    // The info line, the program name and the redraw read the bank.
    const LumraSorak::ControlLock turn(*engine);

    // An edit lasts as long as a drag holds the mouse: a control that began
    // one on a press it did not keep must not freeze the info line.
    if (editing && !frame->getMouseCapture())
        editing = false;
    if (!editing)
        hoverControl = dynamic_cast<CControl*>(frame->getCurrentView());
    const int infoIdle = infoPanel ? infoPanel->Update(hoverControl) : 1;

    // The name field and the info line share one row of the window.
    if (nameField) {
        if (infoIdle && !frame->isChild(nameField)) {
            frame->addView(nameField);
            nameField->setDirty(true);
        } else if (!infoIdle && frame->isChild(nameField)) {
            frame->removeView(nameField, false);
            if (infoPanel)
                infoPanel->setDirty(true);
        }
    }

    const bool helpShown = panel && panel->screenMode == LumraPanel::kShowHelp;
    if (engine->silenceCount.load(std::memory_order_relaxed) != 1 || helpShown) {
        ReadEngine();
        const UInt32 now = getTicks();
        if (UInt32(now - meterTicks) > 39) {
            meterTicks = now;
            // Lowered only from the value read: a 0 or a fresh 20 that the
            // renderer stores meanwhile stands.
            int32_t count = engine->silenceCount.load(std::memory_order_relaxed);
            if (count != 0)
                engine->silenceCount.compare_exchange_strong(count, count - 1, std::memory_order_relaxed);
            if (opened) {
                const float left = engine->peakLeft.load(std::memory_order_relaxed);
                const float right = engine->peakRight.load(std::memory_order_relaxed);
                if (left + right > 0) {
                    // The meters show 0..1 and take a silent side (-inf) as 0.
                    if (meters[0])
                        meters[0]->setValue(std::log10(left) + 1.f);
                    if (meters[1])
                        meters[1]->setValue(std::log10(right) + 1.f);
                }
                if (engine->clipFlag.load(std::memory_order_relaxed) != 0 && clipLamp)
                    clipLamp->setValue(1.f);
                engine->ResetMetersFollow();
                if (panel)
                    panel->setDirty(true);
                if (clipLamp)
                    clipLamp->setDirty(true);
            }
        }
    }
    AEffGUIEditor::idle();
}

float EffectEditor::GetEffectParam(int id)
{
    AudioUnitParameterValue value = -1.f;
    AudioUnitGetParameter(static_cast<AudioUnit>(effect), AudioUnitParameterID(id), kGlobal, 0, &value);
    return value;
}

void EffectEditor::SetEffectParameterAutomated(int id, float value)
{
    CAAUParameter parameter(static_cast<AudioUnit>(effect), AudioUnitParameterID(id), kGlobal, 0);
    if (view)
        view->TellListener(parameter, kAudioUnitCarbonViewEvent_MouseDownInControl, nullptr);
    AudioUnitSetParameter(static_cast<AudioUnit>(effect), AudioUnitParameterID(id), kGlobal, 0, value, 0);
    setParameter(id, value);
    if (view)
        view->TellListener(parameter, kAudioUnitCarbonViewEvent_MouseUpInControl, nullptr);
}

void EffectEditor::SetEffectParameter(int id, float value)
{
    AudioUnitSetParameter(static_cast<AudioUnit>(effect), AudioUnitParameterID(id), kGlobal, 0, value, 0);
    setParameter(id, value);
}

int EffectEditor::PanelAdjustZoomTag(int tag)
{
    return panel && panel->page == kPageWave ? tag : tag + 4;
}

void EffectEditor::CurrentProgramName(char* out, size_t outSize) const
{
    if (!out || outSize == 0)
        return;
    out[0] = 0;
    if (engine && engine->currentProgram >= 0 && engine->currentProgram < kNumPrograms)
        engine->programData.programs[engine->currentProgram].GetName(out, outSize);
}
