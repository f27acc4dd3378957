// Values between the controls and the unit, and the panel's page switching.
#include <cmath>
#include <new>

#include "core/ActionFailures.h"
#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/LumraPanel.h"
#include "model/ParameterTable.h"
#include "engine/LumraSorak.h"

namespace {

// Carries a user's action from a control to the audio unit and brings the unit's answer back to
// the window. A control reports to valueChanged, which hands it to Act; Act picks the work by tag
// and mostly sends the value out through SetEffectParameter or its automated twin. Both set the
// unit first and then call setParameter, which updates the controls, so the order matters. Act
// usually ends in SetPanel, which may turn the panel to the page of the control just moved.
// Exceptions on the way, or in the frame's own event handling, end in ShowFailure and become a
// line of text.
constexpr float kOneSixth = 1.f / 6.f;

// Both ends belong to the range, so first to first + 7 spans eight tags.
bool InRange(long tag, long first, long last)
{
    return tag >= first && tag <= last;
}

}  // namespace

// Brings the window in line with a change the unit already holds. Several ids are no parameters
// but requests to redraw something, and for those the value is ignored.
void EffectEditor::setParameter(int id, float value)
{
    // The controls die with the frame, and close() clears the flag before it releases that frame,
    // so a late call from the host stops here.
    if (!opened)
        return;
    // What the controls read back is the bank another host thread may be
    // restoring: their turn is taken with the unit's.
    const LumraSorak::ControlLock turn(engine);
    // Controls show what the unit now holds, read back, not the value given.
    auto readBack = [this](int tag) {
        // The bounds keep an id outside the tag table from indexing it; a tag with no control has
        // a null entry.
        if (tag >= 0 && tag < kNumControlTags && tagControls[tag]) {
            tagControls[tag]->setValue(GetEffectParam(tag));
            tagControls[tag]->setDirty(true);
        }
    };
    char name[64];
    switch (id) {
    case kParamFilterType:
        if (filterTypeMenu) {
            // The menu runs 0..1 where the parameter counts whole types: type 3 puts the menu at
            // 0.5. Act multiplies by 6 on the way back, so the two factors must change together.
            filterTypeMenu->setValue(GetEffectParam(kParamFilterType) * kOneSixth);
            filterTypeMenu->setDirty(true);
        }
        readBack(kParamFilterType);
        return;
    case kParamDelaySync:
        if (delaySyncSwitch) {
            delaySyncSwitch->setValue(GetEffectParam(kParamDelaySync));
            delaySyncSwitch->setDirty(true);
        }
        return;
    case kParamDelayFree:
        if (delayFreeSwitch) {
            // Reads the sync parameter, not its own: sync 1 shows free as 0, and sync 0 shows it
            // as 1.
            delayFreeSwitch->setValue(1.f - GetEffectParam(kParamDelaySync));
            delayFreeSwitch->setDirty(true);
        }
        return;
    case kTagPanelRefresh:
        if (panel) {
            const int page = panel->page;
            panel->page = -1;
            // Forced, so the same page is set up again even with the auto panel switch off. A
            // saved page of -1 makes SetPanel return at once.
            SetPanel(page, true);
        }
        return;
    case kTagInstrumentRefresh:
        if (nameField) {
            CurrentProgramName(name, sizeof name);
            nameField->setText(name);
        }
        if (panel)
            panel->setDirty(true);
        if (frame)
            frame->invalid();
        if (categoryMenu)
            categoryMenu->invalid();
        return;
    case kTagProgramReload:
        if (nameField) {
            CurrentProgramName(name, sizeof name);
            nameField->setText(name);
        }
        if (panel)
            panel->invalid();
        return;
    case kParamCurrentInstrument: {
        // Only instruments 0..3 have a button; another value moves none.
        if (!(value >= 0.f && value < 4.f))
            return;
        // All four go dark before one is lit, so no earlier light can remain. The check above also
        // turns away NaN, which keeps int(value) a valid index: 2.0 lights the third button.
        for (COnOffButton* b : instrumentButtons) {
            if (b) {
                b->setValue(0.f);
                b->setDirty(true);
            }
        }
        if (instrumentButtons[int(value)]) {
            instrumentButtons[int(value)]->setValue(1.f);
            instrumentButtons[int(value)]->setDirty(true);
        }
        return;
    }
    case kTagAutoPanel:
        return;
    case kTagProgramName:
        if (nameField) {
            CurrentProgramName(name, sizeof name);
            nameField->setText(name);
        }
        return;
    default:
        break;
    }
    if (InRange(id, kTagCategoryMenu, kTagCategoryMenu + 7)) {
        // The array starts at the file menu, so the category menus are indexed from that tag and
        // not from their own first one.
        if (COptionMenu* m = programMenus[id - kTagPresetFileMenu])
            m->setValue(value);
        if (nameField) {
            CurrentProgramName(name, sizeof name);
            nameField->setText(name);
        }
        if (infoPanel)
            infoPanel->setCountdown(0);
        return;
    }
    if (InRange(id, kParamNone, kParamCurrentInstrument))
        readBack(id);
}

void EffectEditor::valueChanged(CControl* control)
{
    // Every action of the user's comes through here: a menu pick, a button,
    // a text edit, and the file dialogs they open. One that cannot be
    // carried out says so on the info line, and the editor goes on; no
    // exception goes back into the host's event handling.
    try {
        Act(control);
    } catch (...) {
        ShowFailure();
    }
}

// Call it only from inside a catch block: it rethrows the current exception to learn its type, and
// with none in flight the program would terminate. Being noexcept, it would also terminate if
// telling the failure threw in turn.
void EffectEditor::ShowFailure() noexcept
{
    // Told to a host that scripts the editor as well (ActionFailures.h).
    try {
        throw;
    } catch (const std::bad_alloc&) {
        LumraActionFailed(true);
        ShowInfo("Failed: out of memory");
    } catch (...) {
        LumraActionFailed(false);
        ShowInfo("Failed: an internal error");
    }
}

// What fails before a control hands a change on (a menu whose list cannot
// be made, a scroll whose timer cannot start) is told here: the control
// has left itself as it was.
class EffectEditor::EventFrame final : public CFrame {
public:
    EventFrame(const CRect& size, void* parentWindow, EffectEditor& editor)
        : CFrame(size, parentWindow, &editor), editor_(editor)
    {
    }
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override
    {
        return Told([&] { return CFrame::onMouseDown(where, buttons); }, kMouseEventNotHandled);
    }
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override
    {
        return Told([&] { return CFrame::onMouseUp(where, buttons); }, kMouseEventNotHandled);
    }
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override
    {
        return Told([&] { return CFrame::onMouseMoved(where, buttons); }, kMouseEventNotHandled);
    }
    long onKeyDown(VstKeyCode& keyCode) override
    {
        return Told([&] { return CFrame::onKeyDown(keyCode); }, -1L);
    }
    long onKeyUp(VstKeyCode& keyCode) override
    {
        return Told([&] { return CFrame::onKeyUp(keyCode); }, -1L);
    }

private:
    // Result is deduced from the failed argument alone, which is why the key handlers pass -1L and
    // not -1: the type has to be long. After a failure the event is reported as not handled.
    template <class Call, class Result>
    Result Told(Call call, Result failed)
    {
        try {
            return call();
        } catch (...) {
            editor_.ShowFailure();
            return failed;
        }
    }
    EffectEditor& editor_;
};

// The caller owns the new frame; close() releases it with forget(). The frame keeps a reference to
// this editor, which must therefore outlive it.
CFrame* EffectEditor::MakeFrame(const CRect& size, void* parentWindow)
{
    return new EventFrame(size, parentWindow, *this);
}

void EffectEditor::Act(CControl* control)
{
    if (!control)
        return;
    long tag = control->getTag();
    // Also guards the tagPanel lookup at the end, which uses the tag as an index.
    if (tag < 0 || tag >= kNumControlTags)
        return;
    const float v = control->getValue();

    switch (tag) {
    case kParamPhase:
        SetEffectParameterAutomated(kParamPhase, v);
        if (panel)
            panel->setDirty(true);
        break;
    case kParamFilterType:
        SetEffectParameterAutomated(kParamFilterType, v);
        break;
    case kTagFilterTypeMenu:
        SetEffectParameter(kTagFilterTypeMenu, v);
        // Menu position 0.5 becomes type 3. The setParameter call behind this then updates both
        // the menu and the selector from the unit.
        SetEffectParameterAutomated(kParamFilterType, v * 6.f);
        // From here on the action counts as one on the selector, so the tail looks up the page of
        // the filter type parameter.
        tag = kParamFilterType;
        break;
    case kParamInstOnOff:
        SetEffectParameter(kParamInstOnOff, v);
        if (panel)
            panel->setDirty(true);
        if (engine)
            engine->silenceCount = 20;
        break;
    case kParamDelaySync:
        // The clicked value is ignored: a click on the lit switch leaves it lit, and one of the
        // pair stays on.
        SetEffectParameter(kParamDelaySync, 1.f);
        SetEffectParameter(kParamDelayFree, 0.f);
        if (delayFreeSwitch)
            delayFreeSwitch->invalid();
        break;
    case kParamDelayFree:
        SetEffectParameter(kParamDelaySync, 0.f);
        SetEffectParameter(kParamDelayFree, 1.f);
        if (delaySyncSwitch)
            delaySyncSwitch->invalid();
        break;
    case kTagPaintMode:
        // Converting NaN or infinity to int is undefined, so such a value counts as 0.
        if (panel)
            panel->paintMode = std::isfinite(v) ? int(v) : 0;
        break;
    case kParamShaperType:
        SetEffectParameter(kParamShaperType, v);
        if (panel)
            panel->setDirty(true);
        break;
    case kParamGlobalCategory:
        SetEffectParameter(kParamGlobalCategory, v);
        break;
    case kTagAutoPanel:
        // Nothing to send: SetPanel reads the switch itself when it needs it.
        return;
    case kTagHelpSwitch: {
        // Off gives 0 and on gives 2; another result leaves the screen mode as it is.
        const int mode = (std::isfinite(v) ? int(v) : 0) * 2;
        if (mode == 2) {
            if (panel)
                panel->screenMode = LumraPanel::kShowHelp;
        } else if (mode == 0) {
            if (helpSwitch)
                helpSwitch->setValue(0.f);
            if (panel)
                panel->screenMode = LumraPanel::kShowPages;
        }
        if (panel) {
            panel->invalid();
            panel->setDirty(true);
        }
        break;
    }
    default:
        // Asked first, so the ranges below see only tags that are not automated.
        if (EditorAutomates(int(tag))) {
            SetEffectParameterAutomated(int(tag), v);
        } else if (InRange(tag, kLfo1GainDisplay, kLfo3SpeedDisplay)) {
            // Each LFO page shows either its gain or its speed envelope.
            const long partner = (tag - kLfo1GainDisplay) % 2 == 0 ? tag + 1 : tag - 1;
            if (COnOffButton* other = lfoDisplaySwitches[partner - kLfo1GainDisplay]) {
                other->setValue(1.f - v);
                other->invalid();
            }
            if (panel)
                panel->invalid();
        } else if (InRange(tag, kNewPointNoShaper, kNewPointShaperD)) {
            if (panel)
                panel->newPointType = int(tag - kNewPointNoShaper);
            for (COnOffButton* b : newPointButtons) {
                if (!b)
                    continue;
                // The clicked button is set as well, so a second click cannot leave the group
                // without a choice.
                b->setValue(b->getTag() == tag ? 1.f : 0.f);
                b->invalid();
            }
        } else if (InRange(tag, kSelectInstrument1, kSelectInstrument4)) {
            // The instrument is set before the refresh, which then reads the name of the new one.
            SetEffectParameter(kParamCurrentInstrument, float(tag - kSelectInstrument1));
            SetEffectParameter(kTagInstrumentRefresh, 1.f);
        } else if (InRange(tag, kPageWave, kPageGlobal)) {
            if (panel)
                panel->page = -1;
            SetPanel(int(tag), true);
            // Read again and not taken from v, because SetPanel has just set the tabs: a click
            // that turned the lit tab off has been put back to 1.
            SetEffectParameterAutomated(int(tag), control->getValue());
        } else if (InRange(tag, CopyMenuOf(kPageWave), CopyMenuOf(kPageGlobal))) {
            CopyMenuChosen(tag, control);
        } else if (tag == kTagProgramName) {
            ProgramNameChanged();
        } else if (tag == kTagPresetFileMenu) {
            ProgramFileChosen(control);
        } else if (InRange(tag, kTagCategoryMenu, kTagCategoryMenu + 8)) {
            CategoryChosen(tag, control);
            // Skips the tail, so a category pick neither turns the page nor marks its menu for
            // redraw here.
            return;
        } else if (tag == kTagPrevProgram || tag == kTagNextProgram) {
            StepProgram(tag, v);
        }
        // The tags without a control: only the tail.
        break;
    }

    // Not forced, so the page follows only while the auto panel switch is on. A tag without a page
    // holds -1, which SetPanel ignores.
    SetPanel(tagPanel[tag], false);
    control->setDirty(true);
    control->invalid();
}

void EffectEditor::SetPanel(int pageTag, bool force)
{
    if (!engine || !tagControls[kTagPanel] || !tagControls[kTagAutoPanel] || pageTag == -1 || !panel)
        return;
    // An unforced call needs both a different page and the auto panel switch on; moving a knob of
    // the page already shown changes nothing.
    if (!force && !(pageTag != panel->page && tagControls[kTagAutoPanel]->getValue() > 0.f))
        return;
    panel->page = pageTag;
    engine->silenceCount = 20;
    // A page outside the tab range leaves the lit tab as it was; the tabs are still repainted
    // below.
    if (InRange(pageTag, kPageWave, kPageGlobal)) {
        for (int i = 0; i < 9; ++i)
            if (pageTabs[i])
                pageTabs[i]->setValue(kTagPanelSelect + i == pageTag ? 1.f : 0.f);
    }
    for (CPopupButton* tab : pageTabs)
        if (tab)
            tab->invalid();
    panel->setDirty(true);
    panel->invalid();
}
