// The window: every control at its place, with its image, page and value.
#include <initializer_list>

#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/KnobControls.h"
#include "editor/LumraPanel.h"

namespace {

constexpr CColor kMenuTextColour{189, 210, 191, 255};
constexpr CColor kClear{0, 0, 0, 0};

// The rectangle of a control at (x, y) showing one of `frames` stacked
// frames of the image.
CRect ImageRect(CCoord x, CCoord y, const CBitmap* image, long frames = 1)
{
    const CCoord w = image ? image->getWidth() : 0;
    const CCoord h = image && frames > 0 ? image->getHeight() / frames : 0;
    CRect r(x, y, x + w, y + h);
    r.normalize();
    return r;
}

CCoord FrameHeight(const CBitmap* image, long frames)
{
    return image && frames > 0 ? image->getHeight() / frames : 0;
}

// A fresh image; the controls that use it remember it, `open` lets go of
// its own reference once they are built.
struct Image {
    explicit Image(long id) : bitmap(new CBitmap(id)) {}
    ~Image() { bitmap->forget(); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    CBitmap* operator->() const { return bitmap; }
    operator CBitmap*() const { return bitmap; }
    CBitmap* bitmap;
};

struct At {
    int tag;
    CCoord x, y;
};

}  // namespace

void EffectEditor::Place(CFrame* f, CControl* control, int page, float value, bool listed)
{
    const long tag = control->getTag();
    if (listed && tag >= 0 && tag < kNumEditorTags)
        tagControls[tag] = control;
    if (page >= 0 && tag >= 0 && tag < kNumEditorTags)
        tagPanel[tag] = page;
    control->setValue(value);
    f->addView(control);
}

void EffectEditor::SetupOptionsParam(COptionMenu* menu)
{
    menu->setFont(kNormalFontSmaller);
    kNormalFontSmaller->setStyle(kBoldFace);
    menu->setFontColor(kMenuTextColour);
    menu->setBackColor(kClear);
    menu->setTextTransparency(true);
    for (const char* entry : {"---", "Pitch", "Mod.", "Breath"})
        menu->addEntry(entry);
}

bool EffectEditor::open(void* parentWindow)
{
    opened = false;
    AEffGUIEditor::open(parentWindow);

    CFrame* f = new CFrame(CRect(0, 0, rect.right - rect.left, rect.bottom - rect.top), parentWindow, this);
    f->setBackground(bitmaps[0]);
    setKnobMode(kLinearMode);
    CPoint origin(0, 0);
    auto P = [this](int id) { return GetEffectParam(id); };

    // Panel.
    panel = new LumraPanel(CRect(12, 12, 324, 192), this, kTagPanel, nullptr);
    Place(f, panel, -1, 0.f);

    // Page tabs.
    {
        Image tab(kBitmapPageTab);
        const At tabs[] = {{119, 335, 4}, {120, 335, 235}, {122, 455, 235}, {121, 575, 235}, {123, 3, 235},
                           {124, 114, 235}, {125, 225, 235}, {126, 455, 4}, {127, 575, 4}};
        for (const At& a : tabs) {
            auto* b = new CPopupButton(ImageRect(a.x, a.y, tab, 2), this, a.tag, tab, kPostListenerUpdate);
            pageTabs[a.tag - kTagPanelSelect] = b;
            Place(f, b, -1, a.tag == 119 ? 1.f : 0.f);
        }
    }

    // LFO columns.
    {
        Image gainDisplay(kBitmapLfoGainDisplay), speedDisplay(kBitmapLfoSpeedDisplay);
        for (int n = 0; n < 3; ++n) {
            const CCoord dx = 111 * n;
            const int page = 123 + n;
            auto* g = new COnOffButton(ImageRect(8 + dx, 263, gainDisplay, 2), this, 96 + 2 * n, gainDisplay);
            auto* s = new COnOffButton(ImageRect(8 + dx, 293, speedDisplay, 2), this, 97 + 2 * n, speedDisplay);
            lfoDisplaySwitches[2 * n] = g;
            lfoDisplaySwitches[2 * n + 1] = s;
            Place(f, g, page, 1.f);
            Place(f, s, page, 0.f);
        }
        Image wave(kBitmapLfoWaveform);
        for (int n = 0; n < 3; ++n) {
            const int tag = 47 + 2 * n;
            auto* c = new CInstSelect(ImageRect(50 + 111 * n, 263, wave, 5), this, tag, 5, FrameHeight(wave, 5), wave,
                                      origin);
            Place(f, c, 123 + n, P(tag));
        }
        Image trigger(kBitmapLfoTrigger);
        for (int n = 0; n < 3; ++n) {
            const int tag = 48 + 2 * n;
            auto* c = new COnOffButton(ImageRect(80 + 111 * n, 263, trigger, 2), this, tag, trigger);
            Place(f, c, 123 + n, P(tag));
        }
    }

    // Wave design: shaper knobs.
    {
        Image knob(kBitmapKnob);
        const CCoord h = FrameHeight(knob, 65);
        const At knobs[] = {{5, 369, 30},  {6, 397, 30},  {7, 425, 30},   {8, 368, 70},   {9, 396, 70},
                            {10, 424, 70}, {11, 368, 110}, {12, 396, 110}, {13, 424, 110}, {14, 368, 150},
                            {15, 396, 150}, {16, 424, 150}};
        for (const At& a : knobs)
            Place(f, new CAnimKnob(ImageRect(a.x, a.y, knob, 65), this, a.tag, 65, h, knob, origin), 119, P(a.tag));
    }

    // Instrument select buttons.
    for (int i = 0; i < 4; ++i) {
        Image image(kBitmapInstrument1 + i);
        auto* b = new COnOffButton(ImageRect(460 + 28 * i, 35, image, 2), this, kTagInstrumentSelect + i, image);
        instrumentButtons[i] = b;
        Place(f, b, -1, 0.f);
    }
    {
        // Only an instrument 0..3 has a button; a failed read (-1) or a
        // stray value lights none.
        const float instrument = P(93);
        if (instrument >= 0.f && instrument < 4.f)
            instrumentButtons[int(instrument)]->setValue(1.f);
    }

    // Filter, gain and pitch sections.
    {
        Image knob(kBitmapKnob);
        const CCoord h = FrameHeight(knob, 65);
        auto anim = [&](const At& a, int page) {
            Place(f, new CAnimKnob(ImageRect(a.x, a.y, knob, 65), this, a.tag, 65, h, knob, origin), page, P(a.tag));
        };
        for (const At& a : {At{25, 461, 264}, At{26, 489, 264}, At{27, 517, 264}, At{28, 545, 264}, At{23, 517, 302},
                            At{24, 545, 302}})
            anim(a, 122);
        {
            Image filter(kBitmapFilterType);
            Place(f, new CInstSelect(ImageRect(463, 304, filter, 6), this, 22, 6, FrameHeight(filter, 6), filter, origin),
                  122, P(22));
        }
        for (const At& a : {At{1, 581, 264}, At{31, 609, 264}, At{32, 637, 264}, At{3, 665, 264}, At{4, 581, 302}})
            anim(a, 121);
        for (const At& a : {At{35, 341, 264}, At{36, 369, 264}, At{37, 397, 264}, At{21, 425, 264}})
            anim(a, 120);
        Place(f, new CStepKnob(ImageRect(341, 302, knob, 65), this, 20, 65, h, knob, origin, 6.f), 120, P(20));
        for (const At& a : {At{19, 369, 302}, At{18, 397, 302}})
            anim(a, 120);
    }

    // LFO number selectors and LFO gain knobs of the pitch, filter and gain
    // sections.
    {
        Image number(kBitmapLfoNumber);
        const At selectors[] = {{38, 400, 344}, {29, 520, 344}, {33, 640, 344}};
        const int pages[] = {120, 122, 121};
        for (int i = 0; i < 3; ++i) {
            const At& a = selectors[i];
            Place(f, new CInstSelect(ImageRect(a.x, a.y, number, 4), this, a.tag, 4, FrameHeight(number, 4), number,
                                     origin),
                  pages[i], P(a.tag));
        }
        Image small(kBitmapSmallKnob);
        const At knobs[] = {{39, 423, 343}, {30, 543, 343}, {34, 663, 343}};
        for (int i = 0; i < 3; ++i) {
            const At& a = knobs[i];
            Place(f, new CAnimKnob(ImageRect(a.x, a.y, small, 65), this, a.tag, 65, FrameHeight(small, 65), small, origin),
                  pages[i], P(a.tag));
        }
    }

    // Info line.
    infoPanel = new CInfoPanel(CRect(9, 208, 325, 226), this, kTagInfoLine, nullptr);
    Place(f, infoPanel, -1, 0.f, false);

    // Voice section.
    {
        Image on(kBitmapPartOn), solo(kBitmapPartSolo);
        Place(f, new COnOffButton(ImageRect(471, 68, on, 2), this, 40, on), 126, P(40));
        Place(f, new COnOffButton(ImageRect(520, 68, solo, 2), this, 41, solo), 126, P(41));
    }
    {
        Image knob(kBitmapKnob);
        const CCoord h = FrameHeight(knob, 65);
        auto anim = [&](const At& a, int page) {
            Place(f, new CAnimKnob(ImageRect(a.x, a.y, knob, 65), this, a.tag, 65, h, knob, origin), page, P(a.tag));
        };
        for (const At& a : {At{2, 460, 93}, At{17, 488, 93}, At{57, 516, 93}, At{53, 460, 133}, At{54, 488, 133},
                            At{55, 516, 133}, At{56, 544, 133}})
            anim(a, 126);
        {
            Image ring(kBitmapRingSource);
            Place(f, new CInstSelect(ImageRect(548, 95, ring, 5), this, 89, 5, FrameHeight(ring, 5), ring, origin), -1,
                  P(89));
        }
        anim({44, 461, 193}, 126);
        anim({46, 517, 193}, 126);
        {
            Image delay(kBitmapDelayTime);
            Place(f, new CNudgeKnob(ImageRect(488, 189, delay, 64), this, 45, 64, FrameHeight(delay, 64), delay, origin,
                                    16.f),
                  126, P(45));
        }
        {
            Image sync(kBitmapDelaySync), free(kBitmapDelayFree);
            delaySyncSwitch = new COnOffButton(ImageRect(540, 181, sync, 2), this, 42, sync);
            Place(f, delaySyncSwitch, 126, P(42));
            delayFreeSwitch = new COnOffButton(ImageRect(542, 199, free, 2), this, 43, free);
            Place(f, delayFreeSwitch, 126, 1.f - P(42));
        }
        // Global section: chorus knobs.
        for (const At& a : {At{66, 581, 133}, At{67, 609, 133}, At{68, 637, 133}, At{69, 665, 133}, At{70, 693, 133}})
            anim(a, 127);

        Image global(kBitmapGlobalKnob);
        const CCoord gh = FrameHeight(global, 65);
        Place(f, new CAnimKnob(ImageRect(587, 37, global, 65), this, 71, 65, gh, global, origin), 127, P(71));
        Place(f, new CStepKnob(ImageRect(635, 37, global, 65), this, 72, 65, gh, global, origin, 15.f), 127, P(72));
        Place(f, new CAnimKnob(ImageRect(683, 37, global, 65), this, 73, 65, gh, global, origin), 127, P(73));

        Image autoPanel(kBitmapAutoPanel);
        autoPanelSwitch = new COnOffButton(ImageRect(583, 90, autoPanel, 2), this, kTagAutoPanel, autoPanel);
        Place(f, autoPanelSwitch, -1, 1.f);

        categoryMenu = new COptionMenu(CRect(151, 347, 188, 361), this, 74, nullptr, nullptr, kCheckStyle | kNoFrame);
        categoryMenu->setFont(kNormalFontSmaller);
        categoryMenu->setFontColor(kMenuTextColour);
        categoryMenu->setBackColor(kClear);
        categoryMenu->setTextTransparency(true);
        for (const char* entry : {"Bass", "Keys", "Pads", "Perc", "SFX", "Solo", "String", "Wind", "Misc"})
            categoryMenu->addEntry(entry);
        Place(f, categoryMenu, -1, P(74));

        Image legato(kBitmapLegato);
        Place(f, new COnOffButton(ImageRect(633, 90, legato, 2), this, 87, legato), 127, P(87));
        Image help(kBitmapHelp);
        helpSwitch = new COnOffButton(ImageRect(683, 90, help, 2), this, kTagHelpSwitch, help);
        Place(f, helpSwitch, -1, 0.f);

        // Meters and clip lamp.
        Image meter(kBitmapMeter), lamp(kBitmapClipLamp);
        for (int i = 0; i < 2; ++i) {
            meters[i] = new CVuMeter(ImageRect(701 + 8 * i, 254, meter), meter, nullptr, 120, kVertical);
            meters[i]->setDecreaseStepValue(0.05f);
            Place(f, meters[i], -1, 0.f, false);
        }
        clipLamp = new CGlowLamp(ImageRect(702, 239, lamp), this, lamp);
        f->addView(clipLamp);

        // Reverb knobs.
        for (const At& a : {At{61, 581, 193}, At{62, 609, 193}, At{63, 637, 193}, At{64, 665, 193}, At{65, 693, 193}})
            anim(a, 127);
    }

    // Wave design: new-point type buttons, paint mode, interpolation.
    for (int i = 0; i < 4; ++i) {
        Image image(kBitmapShaperA + i);
        auto* b = new COnOffButton(ImageRect(340 + 28 * i, 188, image, 2), this, 110 + i, image);
        newPointButtons[i] = b;
        Place(f, b, 119, 0.f);
    }
    {
        Image none(kBitmapNoShaper);
        newPointButtons[4] = new COnOffButton(ImageRect(340, 210, none, 2), this, kTagNewPointType, none);
        Place(f, newPointButtons[4], 119, 1.f);
        Image paint(kBitmapPaintMode);
        Place(f, new COnOffButton(ImageRect(368, 210, paint, 2), this, 59, paint), 119, P(59));
    }
    interpolationMenu = new COptionMenu(CRect(408, 211, 445, 225), this, 60, nullptr, nullptr, kCheckStyle | kNoFrame);
    interpolationMenu->setFont(kNormalFontSmaller);
    kNormalFontSmaller->setStyle(kBoldFace);
    interpolationMenu->setFontColor(kMenuTextColour);
    interpolationMenu->setBackColor(kClear);
    interpolationMenu->setTextTransparency(true);
    for (const char* entry : {"Line", "Cosine", "Cubic"})
        interpolationMenu->addEntry(entry);
    Place(f, interpolationMenu, 119, P(60));

    // Controller menus 75..80 and controller gain knobs 81..86.
    {
        const CRect menus[] = {{342, 359, 381, 371}, {462, 359, 501, 371}, {582, 359, 621, 371},
                               {65, 311, 104, 323},  {176, 311, 215, 323}, {287, 311, 326, 323}};
        const int pages[] = {120, 122, 121, 123, 124, 125};
        for (int i = 0; i < 6; ++i) {
            auto* m = new COptionMenu(menus[i], this, 75 + i, nullptr, nullptr, kCheckStyle | kNoFrame);
            SetupOptionsParam(m);
            Place(f, m, pages[i], P(75 + i));
        }
        Image small(kBitmapSmallKnob);
        const CCoord h = FrameHeight(small, 65);
        const At knobs[] = {{81, 351, 339}, {82, 471, 339}, {83, 591, 339}, {84, 75, 291}, {85, 186, 291}, {86, 297, 291}};
        for (int i = 0; i < 6; ++i) {
            const At& a = knobs[i];
            CControl* c = a.tag == 81
                              ? static_cast<CControl*>(new CStepKnob(ImageRect(a.x, a.y, small, 65), this, 81, 65, h,
                                                                      small, origin, 48.f))
                              : new CAnimKnob(ImageRect(a.x, a.y, small, 65), this, a.tag, 65, h, small, origin);
            Place(f, c, pages[i], P(a.tag));
        }
    }

    PresetMenus(f);

    // Previous and next program; both take the size of the previous button's
    // image.
    {
        Image prev(kBitmapPrevProgram), next(kBitmapNextProgram);
        const CRect r = ImageRect(88, 348, prev, 2);
        prevButton = new CKickButton(r, this, kTagPrevProgram, r.height(), prev, origin);
        Place(f, prevButton, -1, 0.f, false);
        CRect nr = r;
        nr.offset(112 - 88, 0);
        nextButton = new CKickButton(nr, this, kTagNextProgram, r.height(), next, origin);
        Place(f, nextButton, -1, 0.f, false);
    }

    // Copy menus: invisible hot spots over the icons of the background.
    {
        struct Copy {
            int tag;
            CRect r;
        };
        const Copy copies[] = {{128, {420, 11, 445, 23}},   {135, {540, 11, 565, 23}},   {136, {688, 11, 713, 23}},
                               {130, {660, 240, 685, 252}}, {131, {540, 240, 565, 252}}, {129, {420, 240, 445, 252}},
                               {134, {300, 240, 325, 252}}, {133, {189, 240, 214, 252}}, {132, {78, 240, 103, 252}}};
        for (const Copy& c : copies) {
            auto* m = new COptionMenu(c.r, this, c.tag, nullptr, nullptr, kNoTextStyle | kNoDrawStyle | kNoFrame);
            for (const char* entry : {"Copy this Panel", "Copy Voice", "Copy Instrument"})
                m->addEntry(entry);
            copyMenus[c.tag - kTagCopyMenu] = m;
            tagPanel[c.tag] = 119 + (c.tag - kTagCopyMenu);
            f->addView(m);
        }
    }

    // Filter-type menu over the filter type selector.
    filterTypeMenu = new COptionMenu(CRect(464, 304, 509, 321), this, kTagFilterTypeMenu, nullptr, nullptr,
                                     kCheckStyle | kNoTextStyle | kNoDrawStyle | kNoFrame);
    for (const char* entry : {"LP 12dB", "BP 12dB", "HP 12dB", "LP 24dB", "BP 24dB", "HP 24dB"})
        filterTypeMenu->addEntry(entry);
    Place(f, filterTypeMenu, 122, P(22) * (1.f / 6.f), false);

    SetPanel(126, true);
    frame = f;
    opened = true;
    return true;
}
