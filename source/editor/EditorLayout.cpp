// The window: every control at its place, with its image, page and value.
#include <initializer_list>
#include <map>

#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/KnobControls.h"
#include "editor/LumraPanel.h"
#include "engine/LumraSorak.h"
#include "model/ParameterTable.h"

namespace {

constexpr CColor kMenuTextColour{189, 210, 191, 255};
// Alpha 0: the menus set to this colour let the window's background show through.
constexpr CColor kClear{0, 0, 0, 0};

// The rectangle of a control at (x, y) showing one of `frames` stacked
// frames of the image.
CRect ImageRect(CCoord x, CCoord y, const CBitmap* image, long frames = 1)
{
    // A null image gives an empty rectangle at (x, y). A 40 by 200 image of 10 frames at (5, 7)
    // gives (5, 7, 45, 27).
    const CCoord w = image ? image->getWidth() : 0;
    const CCoord h = image && frames > 0 ? image->getHeight() / frames : 0;
    CRect r(x, y, x + w, y + h);
    r.normalize();
    return r;
}

CCoord FrameHeight(const CBitmap* image, long frames)
{
    // The same division as in ImageRect, with the same guard against a null image or a frame count
    // of 0.
    return image && frames > 0 ? image->getHeight() / frames : 0;
}

// A fresh image; the controls that use it remember it, `open` lets go of
// its own reference once they are built.
struct Image {
    explicit Image(long id) : bitmap(new CBitmap(id)) {}
    ~Image() { bitmap->forget(); }
    // A copy would forget the same bitmap twice. The map in Build constructs each Image in place
    // and so needs no copy.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    operator CBitmap*() const { return bitmap; }
    CBitmap* bitmap;
};

}  // namespace

// Enters the control in the editor's tables by tag, then sets its value and hands it to the frame.
// A tag outside the tables is still shown but not entered, and a negative page leaves the tag's
// page entry as it was.
void EffectEditor::Place(CFrame* f, CControl* control, int page, float value, bool listed)
{
    const long tag = control->getTag();
    if (listed && tag >= 0 && tag < kNumControlTags)
        tagControls[tag] = control;
    if (page >= 0 && tag >= 0 && tag < kNumControlTags)
        tagPanel[tag] = page;
    control->setValue(value);
    f->addView(control);
}

void EffectEditor::SetupOptionsParam(COptionMenu* menu)
{
    menu->setFont(menuFont);
    menu->setFontColor(kMenuTextColour);
    menu->setBackColor(kClear);
    menu->setTextTransparency(true);
    for (const char* entry : {"---", "Pitch", "Mod.", "Breath"})
        menu->addEntry(entry);
}

// Makes the control for one row of the place table and keeps a pointer to it where the editor has
// a member for that. It does not add the control to the frame or set its start value; Build does
// both.
CControl* EffectEditor::MakeControl(const editorplaces::Place& at, CBitmap* image, CBitmap* sizeImage)
{
    using editorplaces::Kind;
    CPoint origin(0, 0);
    const CRect area(at.x, at.y, at.right, at.bottom);
    // The size may come from another image than the one drawn. The frame height below is still
    // taken from the drawn image, as it steps through that image's frames.
    const CRect r = ImageRect(at.x, at.y, sizeImage ? sizeImage : image, at.frames);
    const CCoord h = FrameHeight(image, at.frames);
    auto menu = [&](long style, std::initializer_list<const char*> entries) {
        auto* m = new COptionMenu(area, this, at.tag, nullptr, nullptr, style);
        try {
            for (const char* entry : entries)
                m->addEntry(entry);
        } catch (...) {
            // The frame does not have the menu yet, so nobody else would release it.
            m->forget();
            throw;
        }
        return m;
    };
    switch (at.kind) {
    case Kind::kPanel:
        return panel = new LumraPanel(area, this, at.tag, nullptr);
    case Kind::kInfoLine:
        return infoPanel = new CInfoPanel(area, this, at.tag, nullptr);
    case Kind::kTab:
        return pageTabs[at.tag - kTagPanelSelect] = new CPopupButton(r, this, at.tag, image, kPostListenerUpdate);
    case Kind::kSwitch: {
        auto* b = new COnOffButton(r, this, at.tag, image);
        if (at.tag >= kLfo1GainDisplay && at.tag <= kLfo3SpeedDisplay)
            lfoDisplaySwitches[at.tag - kLfo1GainDisplay] = b;
        else if (at.tag >= kSelectInstrument1 && at.tag <= kSelectInstrument4)
            instrumentButtons[at.tag - kSelectInstrument1] = b;
        else if (at.tag >= kNewPointShaperA && at.tag <= kNewPointShaperD)
            newPointButtons[at.tag - kNewPointShaperA] = b;
        else if (at.tag == kNewPointNoShaper)
            newPointButtons[4] = b;
        else if (at.tag == kParamDelaySync)
            delaySyncSwitch = b;
        else if (at.tag == kParamDelayFree)
            delayFreeSwitch = b;
        else if (at.tag == kTagAutoPanel)
            autoPanelSwitch = b;
        else if (at.tag == kTagHelpSwitch)
            helpSwitch = b;
        // A tag that fits none of the cases still gives a working switch, only without a member
        // that points to it.
        return b;
    }
    case Kind::kSelect:
        return new CInstSelect(r, this, at.tag, at.frames, h, image, origin);
    case Kind::kKnob:
        return new CAnimKnob(r, this, at.tag, at.frames, h, image, origin);
    case Kind::kStepKnob:
        return new CStepKnob(r, this, at.tag, at.frames, h, image, origin, at.steps);
    case Kind::kNudgeKnob:
        return new CNudgeKnob(r, this, at.tag, at.frames, h, image, origin, at.steps);
    case Kind::kValueMenu: {
        // Every tag but the category's takes the second branch. A third value menu would need a
        // branch of its own, or it would replace interpolationMenu and get its entries.
        COptionMenu* m = at.tag == kParamGlobalCategory
                             ? categoryMenu = menu(kCheckStyle | kNoFrame, {"Bass", "Keys", "Pads", "Perc", "SFX",
                                                                             "Solo", "String", "Wind", "Misc"})
                             : interpolationMenu = menu(kCheckStyle | kNoFrame, {"Line", "Cosine", "Cubic"});
        m->setFont(menuFont);
        m->setFontColor(kMenuTextColour);
        m->setBackColor(kClear);
        m->setTextTransparency(true);
        return m;
    }
    case Kind::kControllerMenu: {
        COptionMenu* m = menu(kCheckStyle | kNoFrame, {});
        try {
            SetupOptionsParam(m);
        } catch (...) {
            // The helper's own catch ended when it returned the menu, so a failure while adding
            // these entries is cleaned up here.
            m->forget();
            throw;
        }
        return m;
    }
    case Kind::kFilterTypeMenu:
        return filterTypeMenu = menu(kCheckStyle | kNoTextStyle | kNoDrawStyle | kNoFrame,
                                     {"LP 12dB", "BP 12dB", "HP 12dB", "LP 24dB", "BP 24dB", "HP 24dB"});
    case Kind::kCopyMenu:
        // CopyMenuChosen finds the action by comparing these titles, so they must match its table
        // letter for letter. Their number must stay equal to kCopyEntries there: a menu with
        // exactly that many entries is taken as one that still lacks its separator.
        return copyMenus[at.tag - kTagCopyMenu] =
                   menu(kNoTextStyle | kNoDrawStyle | kNoFrame, {"Copy this Panel", "Copy Voice", "Copy Instrument"});
    case Kind::kKickButton: {
        // The button is stored by tag: any tag but kTagPrevProgram fills nextButton.
        auto* b = new CKickButton(r, this, at.tag, r.height(), image, origin);
        (at.tag == kTagPrevProgram ? prevButton : nextButton) = b;
        return b;
    }
    case Kind::kMeter: {
        auto* m = new CVuMeter(r, image, nullptr, 120, kVertical);
        // A falling level drops in steps of 0.05, so going from 1 to 0 takes about twenty steps.
        m->setDecreaseStepValue(0.05f);
        meters[at.tag - kPlaceMeterLeft] = m;
        return m;
    }
    case Kind::kLamp:
        return clipLamp = new CGlowLamp(r, this, image);
    case Kind::kProgramMenus:
    case Kind::kNameField:
        break;
    }
    // Reached only for the two kinds that Build handles itself before it would call here.
    return nullptr;
}

bool EffectEditor::open(void* parentWindow)
{
    // The controls, the program menus and the name field read the bank,
    // which a restore or a selection on another host thread writes.
    const LumraSorak::ControlLock turn(engine);
    // Stays false until the whole window is built, so a failed build never leaves the editor
    // marked as open.
    opened = false;
    AEffGUIEditor::open(parentWindow);

    CFrame* f = MakeFrame(CRect(0, 0, rect.right - rect.left, rect.bottom - rect.top), parentWindow);
    try {
        Build(f);
    } catch (...) {
        // The frame takes every control with it; the editor is not opened.
        const bool nameFieldOutside = nameField && !f->isChild(nameField);
        // Whether the frame holds the name field had to be asked before this call. If it does, the
        // field goes with the frame and a second forget would be one too many; if not, the field
        // is released separately below.
        f->forget();
        if (nameFieldOutside)
            nameField->forget();
        // Undoes the base's open from above before the failure goes on to the caller.
        AEffGUIEditor::close();
        throw;
    }
    // Set only after Build has succeeded, which is why Build gets the frame as an argument.
    frame = f;
    opened = true;
    return true;
}

// Walks the place table in order, and that order is also the stacking order: a control added later
// lies above earlier ones it overlaps.
void EffectEditor::Build(CFrame* f)
{
    using editorplaces::Kind;
    using editorplaces::Start;
    f->setBackground(bitmaps[0]);

    // Each image is loaded once; the controls that show it keep it.
    std::map<long, Image> images;
    auto image = [&images](long id) -> CBitmap* {
        if (id == 0)
            return nullptr;
        // The bitmap is loaded only when the id is new to the map. The map drops its references
        // when Build ends, even by an exception, and the controls keep their own.
        return images.try_emplace(id, id).first->second;
    };

    for (const editorplaces::Place& at : editorplaces::kPlaces) {
        // The program menus and the name field come together.
        if (at.kind == Kind::kProgramMenus) {
            // Makes the name field too, so that field's own row is skipped below.
            PresetMenus(f);
            continue;
        }
        if (at.kind == Kind::kNameField)
            continue;
        // An image used only for its size is loaded like the others and goes with the map unless a
        // control keeps it.
        CControl* c = MakeControl(at, image(at.image), image(at.sizeOf));
        switch (at.kind) {
        case Kind::kCopyMenu:
            // Not a value of its own: the page it copies.
            tagPanel[at.tag] = at.page;
            f->addView(c);
            break;
        case Kind::kLamp:
            f->addView(c);
            break;
        case Kind::kInfoLine:
        case Kind::kMeter:
        case Kind::kKickButton:
            // These start at 0 and stay out of tagControls.
            Place(f, c, at.page, 0.f, false);
            break;
        case Kind::kFilterTypeMenu:
            // The parameter is scaled by a sixth, one part for each of the menu's six entries: 3
            // becomes 0.5.
            Place(f, c, at.page, GetEffectParam(kParamFilterType) * (1.f / 6.f), false);
            break;
        default: {
            float value = at.start == Start::kOn ? 1.f : 0.f;
            // The free switch shows the opposite of the sync parameter: sync 1 gives 0 and sync 0
            // gives 1. This is tested before the start kind, so the row's own setting cannot
            // override it.
            if (at.tag == kParamDelayFree)
                value = 1.f - GetEffectParam(kParamDelaySync);
            else if (at.start == Start::kParameter)
                value = GetEffectParam(at.tag);
            Place(f, c, at.page, value);
            break;
        }
        }
    }

    // Only an instrument 0..3 has a button; a failed read (-1) or a stray
    // value lights none.
    const float instrument = GetEffectParam(kParamCurrentInstrument);
    // Must come after the loop, which fills instrumentButtons. A value of 2 lights the third
    // button.
    if (instrument >= 0.f && instrument < 4.f)
        instrumentButtons[int(instrument)]->setValue(1.f);

    // Comes last, when every control exists and the page of each tag is known.
    SetPanel(kPageVoice, true);
}
