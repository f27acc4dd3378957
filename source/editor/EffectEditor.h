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

#include "aubase/AudioUnitAPI.h"
#include "editor/EditorPlaces.h"
#include "editor/EditorPort.h"
#include "vstgui/vstgui.h"
#include "UnitProtocol.h"

class AUCarbonViewBase;
class LumraSorak;
class LumraPanel;
class CInfoPanel;
class CGlowLamp;
class CPopupButton;
class CopyPaste;

class EffectEditor : public AEffGUIEditor, public CControlListener, public EditorPort {
public:
    static constexpr int kNumBitmaps = 7;

    EffectEditor(void* audioUnit, void* view);
    ~EffectEditor() override;

    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    // The editor's knobs turn by straight drags. The kit's own setting is
    // process-wide, and editors of other units on other threads read it.
    long getKnobMode() const override { return kLinearMode; }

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
    CControl* tagControls[kNumControlTags];
    int32_t tagPanel[kNumControlTags];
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
    // Bold copies of the kit's 12- and 10-point fonts, the editor's own: the
    // name field's and the value menus'. Restyling the kit's shared fonts
    // would write what editors on other threads are drawing with.
    CFontRef nameFont = nullptr;
    CFontRef menuFont = nullptr;
    bool opened = false;
    uint32_t meterTicks = 0;
    CControl* hoverControl = nullptr;
    int32_t menuIndex = 0;
    bool editing = false;

    // What the editor's controls read (EditorPort).
    LumraSorak* Engine() const override { return engine; }
    CBitmap* Bitmap(long id) const override;
    const CControl* ControlAt(long tag) const override
    {
        return tag >= 0 && tag < kNumControlTags ? tagControls[tag] : nullptr;
    }
    bool IsOpen() const override { return opened; }

    // Program menus, name field and program files (ProgramMenus.cpp).
    void PresetMenus(CFrame* frame);
    // Lists the bank's programs in the category menus anew; with sortBank,
    // has the unit sort the bank by category first. Memory that runs out for
    // the listing (std::bad_alloc) leaves the menus and counts as they were,
    // and the bank unsorted.
    void PresetRescan(bool sortBank = false);
    bool FindPresetMenuPos(int program, int& menu, int& entry) const;
    void LoadPreset();
    void SavePreset();
    // The outcome of the last load or save from the file menu (0 ok, else a
    // programfile::Status), also shown on the info line.
    int lastFileStatus = 0;


private:
    // Lets go of the bitmaps, fonts, file selector and clipboard (null or made).
    void FreeParts() noexcept;
    // Makes the controls of an opening editor in its frame (throws
    // std::bad_alloc; the frame holds what was made).
    void Build(CFrame* frame);
    void ReadEngine();
    // valueChanged cases of the program menus and the copy menus.
    void ProgramNameChanged();
    void ProgramFileChosen(CControl* control);
    void CategoryChosen(long tag, CControl* control);
    void StepProgram(long tag, float value);
    void CopyMenuChosen(long tag, CControl* control);
    // The entries a copy menu will list (CopyMenus.cpp), and the paste entry
    // a copy adds to page menu k, with its separator.
    class NextEntries;
    void PreparePasteEntry(NextEntries& next, int k, const char* title, unsigned char CPopupButton::*listed);
    void SelectProgram(int program);
    // Shows the outcome of a load or save on the info line and tells whoever
    // answered the file dialog.
    void ReportFile(int status, const char* action, const char* reason = nullptr);
    // A message of the editor's own on the info line.
    void ShowInfo(const char* text);
    // Inside a catch block: says on the info line that the user's action
    // failed, and why.
    void ShowFailure() noexcept;
    // The window's frame: a press, move, release or key of the user's that
    // throws ends there, told on the info line as any failed action is
    // (EditorRouting.cpp).
    class EventFrame;
    CFrame* MakeFrame(const CRect& size, void* parentWindow);
    // What valueChanged does: the action the control's change asks for.
    void Act(CControl* control);
    // A new control for one place of the window, remembered under its role.
    CControl* MakeControl(const editorplaces::Place& at, CBitmap* image, CBitmap* sizeImage);
    // Stores the control under its tag with its page, gives it its value and
    // adds it to the frame.
    void Place(CFrame* frame, CControl* control, int page, float value, bool listed = true);
};
