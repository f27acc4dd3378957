// The editor window of one unit instance: the control tree (EditorLayout.cpp),
// the value routing between controls and the unit (EditorRouting.cpp) and the
// periodic work that keeps the info line, meters, clip lamp and panel alive.
//
// The editor reaches the unit only through the Audio Unit calls and reads a
// few engine fields through the engine pointer the unit hands out (property
// kEngineInstanceProperty). Everything runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audiounit/AudioUnitAPI.h"
#include "audiounit/EffectBaseAU.h"
#include "vstgui/vstgui.h"

class AUCarbonViewBase;
class LumraSorak;
class LumraPanel;
class CInfoPanel;
class CGlowLamp;
class CPopupButton;
class CopyPaste;

// Image resource ids.
enum EditorBitmapId : long {
    kBitmapBackground = 200,
    kBitmapPanelBackground = 201,
    kBitmapPanelFrame = 202,
    kBitmapPageTab = 207,
    kBitmapKnob = 208,
    kBitmapPointMarks = 212,
    kBitmapLfoWaveform = 214,
    kBitmapLfoGainDisplay = 215,
    kBitmapLfoTrigger = 216,
    kBitmapFilterType = 217,
    kBitmapSmallKnob = 218,
    kBitmapPartOn = 219,
    kBitmapPartSolo = 220,
    kBitmapLfoNumber = 221,
    kBitmapShaperA = 222,
    kBitmapLfoSpeedDisplay = 226,
    kBitmapPaintMode = 227,
    kBitmapNoShaper = 228,
    kBitmapInstrument1 = 229,
    kBitmapDelaySync = 233,
    kBitmapDelayFree = 234,
    kBitmapDelayTime = 235,
    kBitmapMeter = 236,
    kBitmapClipLamp = 237,
    kBitmapAutoPanel = 240,
    kBitmapPrevProgram = 243,
    kBitmapNextProgram = 244,
    kBitmapGlobalKnob = 245,
    kBitmapRingSource = 246,
    kBitmapHighlight = 247,
    kBitmapLegato = 248,
    kBitmapHelp = 249,
    kBitmapHelpUp = 250,
    kBitmapHelpDown = 251,
};

// Editor control tags (the unit's own ids, such as kTagAutoPanel, come with
// the unit's header).
enum ControlTag : int {
    kTagPanel = 88,
    kTagHelpSwitch = 95,
    kTagLfoEnvDisplay = 96,    // 96..101: gain/speed display per LFO
    kTagNewPointType = 109,    // 109 none, 110..113 shaper A..D
    kTagInfoLine = 114,
    kTagInstrumentSelect = 115,  // 115..118
    kTagPanelSelect = 119,     // 119..127 page tabs
    kTagCopyMenu = 128,        // 128..136
    kTagProgramName = 137,
    kTagProgramFile = 138,
    kTagCategoryMenu = 139,    // 139..147
    kTagPrevProgram = 149,
    kTagNextProgram = 150,
    kTagFilterTypeMenu = 151,
    kNumEditorTags = 152,
};

class EffectEditor : public AEffGUIEditor, public CControlListener {
public:
    static constexpr int kNumBitmaps = 7;

    EffectEditor(void* audioUnit, void* view);
    ~EffectEditor() override;

    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;

    // The editor's own host-to-editor update; the kit's (long, float) one stays
    // reachable and is not overridden.
    using AEffGUIEditor::setParameter;
    virtual void setParameter(int id, float value);
    void valueChanged(CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;

    float GetEffectParam(int id);
    void SetEffectParameterAutomated(int id, float value);
    void SetEffectParameter(int id, float value);
    void SetPanel(int pageTag, bool force);
    int PanelAdjustZoomTag(int tag);
    void SetupOptionsParam(COptionMenu* menu);

    // The current program's name, bounded by its field and by outSize.
    void CurrentProgramName(char* out, size_t outSize) const;

    LumraSorak* engine = nullptr;
    AUCarbonViewBase* view;
    CopyPaste* clipboard = nullptr;
    CFileSelector* fileSelector = nullptr;
    CControl* tagControls[kNumEditorTags];
    int32_t tagPanel[kNumEditorTags];
    LumraPanel* panel = nullptr;
    COnOffButton* instrumentButtons[4] = {};
    CPopupButton* pageTabs[9] = {};
    COptionMenu* copyMenus[9] = {};
    COptionMenu* filterTypeMenu = nullptr;
    COnOffButton* lfoDisplaySwitches[6] = {};
    CInfoPanel* infoPanel = nullptr;
    COnOffButton* delayFreeSwitch = nullptr;
    COnOffButton* delaySyncSwitch = nullptr;
    COnOffButton* newPointButtons[5] = {};
    COnOffButton* autoPanelSwitch = nullptr;
    COnOffButton* helpSwitch = nullptr;
    COptionMenu* categoryMenu = nullptr;
    COptionMenu* interpolationMenu = nullptr;
    CVuMeter* meters[2] = {};
    CGlowLamp* clipLamp = nullptr;
    COptionMenu* programMenus[10] = {};
    CTextEdit* nameField = nullptr;
    CKickButton* prevButton = nullptr;
    CKickButton* nextButton = nullptr;
    CBitmap* bitmaps[kNumBitmaps] = {};
    bool opened = false;
    uint32_t meterTicks = 0;
    CControl* hoverControl = nullptr;
    int32_t menuIndex = 0;
    bool editing = false;

    CBitmap* Bitmap(long id) const;

    // Program menus, name field and program files (PresetMenus.cpp).
    void PresetMenus(CFrame* frame);
    void PresetRescan();
    bool FindPresetMenuPos(int program, int& menu, int& entry) const;
    void LoadPreset();
    void SavePreset();
    // The outcome of the last load or save from the file menu (0 ok, else a
    // programfile::Status), also shown on the info line.
    int lastFileStatus = 0;


private:
    void ReadEngine();
    // valueChanged cases of the program menus and the copy menus.
    void ProgramNameChanged();
    void ProgramFileChosen(CControl* control);
    void CategoryChosen(long tag, CControl* control);
    void StepProgram(long tag, float value);
    void CopyMenuChosen(long tag, CControl* control);
    void AddPasteEntry(int menu, const char* title, unsigned char CPopupButton::*listed);
    void SelectProgram(int program);
    void ReportFile(int status, const char* action);
    // Stores the control under its tag with its page, gives it its value and
    // adds it to the frame.
    void Place(CFrame* frame, CControl* control, int page, float value, bool listed = true);
};
