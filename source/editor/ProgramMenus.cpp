// The program menus below the panel: the file menu with its nine category
// submenus, the name field, previous/next, and the file menu's actions.
//
// The category menus are listed anew from the bank as the editor opens and
// as the bank is sorted. Their entries are made beside them and handed over
// whole, with the counts: a listing that runs out of memory leaves menus
// and counts as they were, and a sort that would find none for its listing
// is not made.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/ActionFailures.h"
#include "core/RoomForOne.h"
#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/LumraPanel.h"
#include "editor/PresetMenus.h"
#include "editor/ProgramFiles.h"
#include "editor/RenderHold.h"
#include "engine/LumraSorak.h"
#include "presets/Presets.h"

namespace pm = presetmenus;
namespace pf = programfile;

namespace {

constexpr AudioUnitScope kGlobal = 0;

// Menu entries show the name as far as the field holds it.
void EntryTitle(const Program& program, char* out, size_t size)
{
    program.GetName(out, size);
}

// Each program a category lists, in bank order: take(category, title) until
// it answers false (then false).
template <typename Take>
bool EachEntry(const ProgramData& bank, Take&& take)
{
    for (const Program& p : bank.programs) {
        const int c = pm::Bucket(p);
        if (c < 0)
            continue;
        char title[256];
        EntryTitle(p, title, sizeof title);
        if (!take(c, title))
            return false;
    }
    return true;
}

// The category menus' entries for a bank, made beside the menus.
class CategoryLists {
public:
    CategoryLists() = default;
    CategoryLists(const CategoryLists&) = delete;
    CategoryLists& operator=(const CategoryLists&) = delete;
    ~CategoryLists() { Release(); }

    // An entry for every program a category lists, in bank order (throws
    // std::bad_alloc, what was made let go).
    void Make(const ProgramData& bank)
    {
        Release();
        EachEntry(bank, [&](int c, const char* title) {
            RoomForOne(items[c]);
            items[c].push_back(new CMenuItem(title));
            return true;
        });
    }
    // The entries put in the bank's order, which may have changed since
    // they were made by a move of programs that kept each category's names
    // (a sort). Needs no memory; false when the bank lists other names than
    // the entries, which then keep their order from the first it lacks on.
    bool Reorder(const ProgramData& bank) noexcept
    {
        size_t placed[pm::kMenuCount] = {};
        return EachEntry(bank, [&](int c, const char* title) {
            std::vector<CMenuItem*>& list = items[c];
            auto it = std::find_if(list.begin() + long(placed[c]), list.end(),
                                   [&](const CMenuItem* item) { return std::strcmp(item->getTitle(), title) == 0; });
            if (it == list.end())
                return false;
            std::iter_swap(list.begin() + long(placed[c]++), it);
            return true;
        });
    }
    // The menus take the entries (a menu that is missing takes none) and the
    // counts follow them; cannot fail.
    void Commit(COptionMenu* const menus[pm::kMenuCount], int32_t counts[pm::kMenuCount]) noexcept
    {
        for (int c = 0; c < pm::kMenuCount; ++c) {
            counts[c] = int32_t(items[c].size());
            if (menus[c])
                menus[c]->swapEntries(items[c]);
        }
        Release();
    }

private:
    void Release() noexcept
    {
        for (std::vector<CMenuItem*>& list : items) {
            for (CMenuItem* item : list)
                item->forget();
            list.clear();
        }
    }
    std::vector<CMenuItem*> items[pm::kMenuCount];
};

}  // namespace

namespace {

CRect PlaceOf(int tag)
{
    const editorplaces::Place* p = editorplaces::Find(tag);
    return CRect(p->x, p->y, p->right, p->bottom);
}

}  // namespace

void EffectEditor::PresetMenus(CFrame* f)
{
    // All ten share one spot; the file menu, added last, lies on top and
    // opens with the category menus as its submenus.
    const CRect spot = PlaceOf(kTagPresetFileMenu);
    for (int k = 9; k >= 0; --k) {
        programMenus[k] = new COptionMenu(spot, this, kTagPresetFileMenu + k, nullptr, nullptr, kNoDrawStyle | kPopupStyle);
        f->addView(programMenus[k]);
    }
    COptionMenu* file = programMenus[0];
    for (const char* entry : {"Load preset", "Save preset", "Reset current", "Category sort"})
        file->addEntry(entry);
    file->addSeparator(4);
    for (int c = 0; c < pm::kMenuCount; ++c)
        file->addEntry(programMenus[c + 1], pm::kCategoryTitles[c]);
    PresetRescan();

    auto* field = new CTextEdit(PlaceOf(kTagProgramName), this, kTagProgramName, nullptr, nullptr, 0);
    try {
        field->setTransparency(true);
        field->setFont(nameFont);
        field->setFontColor(CColor{189, 210, 191, 255});
        field->setBackColor(CColor{88, 105, 88, 0});
        field->setFrameColor(CColor{88, 105, 88, 0});
        field->setHoriAlign(kLeftText);
        char name[64];
        CurrentProgramName(name, sizeof name);
        field->setText(name);
    } catch (...) {
        field->forget();
        throw;
    }
    // The frame owns the field from here on, also when it cannot take it.
    f->addView(field);
    nameField = field;
    tagControls[kTagProgramName] = nameField;
}

void EffectEditor::PresetRescan(bool sortBank)
{
    if (!engine) {
        if (sortBank)
            SetEffectParameter(kTagCategorySort, 0.f);
        return;
    }
    CategoryLists lists;
    if (sortBank) {
        {
            const LumraSorak::ControlLock turn(*engine);
            engine->SyncParameters();
            lists.Make(engine->programData);
        }
        // The unit sorts with the turn let go (it tells the host, whose
        // callbacks may wait for threads that wait for the turn). The sort
        // keeps each category's names, so the entries made above only move.
        // A bank that another thread changed meanwhile is listed anew; when
        // that runs short, the menus stay as they were, as after any change
        // of the bank from elsewhere.
        SetEffectParameter(kTagCategorySort, 0.f);
    }
    const LumraSorak::ControlLock turn(*engine);
    engine->SyncParameters();
    if (!sortBank || !lists.Reorder(engine->programData))
        lists.Make(engine->programData);
    lists.Commit(programMenus + 1, engine->categoryCount);
    if (programMenus[0])
        programMenus[0]->setValue(0.f);
}

bool EffectEditor::FindPresetMenuPos(int program, int& menu, int& entry) const
{
    return engine && pm::FindPosition(engine->categoryCount, program, menu, entry);
}

void EffectEditor::SelectProgram(int program)
{
    int32_t p = program;
    AudioUnitSetProperty(static_cast<AudioUnit>(effect), kSelectProgramProperty, kGlobal, 0, &p, sizeof p);
}

void EffectEditor::ProgramNameChanged()
{
    if (!engine || !nameField)
        return;
    char text[256];
    nameField->getText(text);
    pm::CleanName(text);
    // The unit stores the name, as it stores every other edit of the program.
    char name[sizeof(Program::name)] = {};
    std::memcpy(name, text, std::strlen(text));
    AudioUnitSetProperty(static_cast<AudioUnit>(effect), kProgramNameProperty, kGlobal, 0, name, sizeof name);
    int menu = 0, entry = 0;
    if (FindPresetMenuPos(engine->currentProgram, menu, entry))
        if (CMenuItem* item = programMenus[menu] ? programMenus[menu]->getEntry(entry) : nullptr)
            item->setTitle(text);
    // The field shows what the program now holds.
    nameField->setText(text);
}

void EffectEditor::ProgramFileChosen(CControl* control)
{
    auto* menu = static_cast<COptionMenu*>(control);
    switch (menu->getCurrentIndex(true)) {
    case 0:
        LoadPreset();
        break;
    case 1:
        SavePreset();
        break;
    case 2:
        if (engine) {
            // Refilled from the factory program of this index, whose
            // selectors hold raw indices (a 1 among them): the range fix
            // takes them as such here, and the unit then shows the program.
            {
                const RenderHold hold(*engine);
                PresetOneProgram(&engine->programData, engine->currentProgram);
                LumraSorak::SetRange1Params(engine->programData.programs[engine->currentProgram],
                                            LumraSorak::SelectorOne::kRawIndex);
            }
            SetEffectParameter(kTagProgramReload, 0.f);
        }
        break;
    default:
        PresetRescan(true);
        break;
    }
}

void EffectEditor::CategoryChosen(long tag, CControl* control)
{
    const int n = int(tag - kTagCategoryMenu);
    const long e = static_cast<COptionMenu*>(control)->getCurrentIndex(true);
    if (!engine || e < 0)
        return;
    menuIndex = pm::ProgramAt(engine->categoryCount, n, int(e));
    if (frame)
        frame->invalid();
    SelectProgram(menuIndex);
}

void EffectEditor::StepProgram(long tag, float value)
{
    if (value == 0.f || !engine)
        return;
    if (frame)
        frame->invalid();
    const int current = engine->currentProgram;
    const int p = tag == kTagPrevProgram ? pm::Previous(current) : pm::Next(current);
    if (p != current)
        SelectProgram(p);
}

void EffectEditor::ShowInfo(const char* text)
{
    if (!infoPanel)
        return;
    infoPanel->ShowMessage(text);
    // The message takes the name field's row at once, as the idle work
    // would; the idle work brings the field back.
    if (frame && nameField && frame->isChild(nameField))
        frame->removeView(nameField, false);
}

void EffectEditor::ReportFile(int status, const char* action, const char* reason)
{
    lastFileStatus = status;
    char text[CInfoPanel::kTextSize];
    if (status == int(pf::Status::ok))
        std::snprintf(text, sizeof text, "%s", action);
    else
        std::snprintf(text, sizeof text, "%s failed: %s", action, pf::StatusText(pf::Status(status)));
    ShowInfo(text);
    // Memory that ran short is told to a host that scripts the editor
    // (ActionFailures.h), also where no dialog took a path; another refusal
    // is told to whoever chose the path, below.
    if (status == int(pf::Status::outOfMemory))
        LumraActionFailed(true);
    if (!fileSelector)
        return;
    // The system's reason, where there is one, for whoever chose the path.
    // Telling them may need memory that is not there: the info line holds
    // the outcome all the same, and a host that was told nothing of a path
    // it gave knows that it cannot count on the file.
    try {
        fileSelector->report(status == int(pf::Status::ok) ? nullptr
                             : reason && *reason          ? reason
                                                          : pf::StatusText(pf::Status(status)));
    } catch (const std::bad_alloc&) {
        if (status != int(pf::Status::outOfMemory))
            LumraActionFailed(true);
    }
}

namespace {

void FillRequest(VstFileSelect& request, VstFileType& type, bool save)
{
    request = VstFileSelect();
    type = save ? VstFileType("VST Effect FXP", ".fxp", "FXP", "", "", "") : VstFileType("VST FXP", ".fxp", "FXP", "", "", "");
    request.command = save ? kVstFileSave : kVstFileLoad;
    request.type = kVstFileType;
    request.nbFileTypes = 1;
    request.fileTypes = &type;
    std::snprintf(request.title, sizeof request.title, "%s",
                  save ? "Select filename to SAVE" : "Select filename to LOAD");
}

}  // namespace

void EffectEditor::SavePreset()
{
    if (!fileSelector || !engine)
        return;
    // Memory that runs out before the file is saved leaves none, and says
    // so; once the file is saved, nothing says otherwise (programfile::Save).
    pf::Status status = pf::Status::outOfMemory;
    std::string reason;
    try {
        VstFileSelect request;
        VstFileType type;
        FillRequest(request, type, true);
        if (!fileSelector->run(&request) || !request.returnPath) {
            if (fileSelector->pathRefused())
                ReportFile(int(pf::Status::pathTooLong), "Save preset");
            return;
        }
        // A copy made between two blocks, with the changes queued before it:
        // the audio thread keeps its pan and EQ state in the current program.
        const LumraSorak::ControlLock turn(*engine);
        auto program = std::make_unique<Program>();
        engine->CopyProgram(engine->currentProgram, program.get());
        status = pf::Save(request.returnPath, *program, nullptr, &reason);
    } catch (const std::bad_alloc&) {
    }
    ReportFile(int(status), "Save preset", reason.c_str());
}

void EffectEditor::LoadPreset()
{
    if (!fileSelector || !engine)
        return;
    // Memory that runs out before the program is loaded leaves it as it
    // was, and says so.
    pf::Status status = pf::Status::outOfMemory;
    int error = 0;
    try {
        VstFileSelect request;
        VstFileType type;
        FillRequest(request, type, false);
        fileSelector->run(&request);
        int menu = 0, entry = 0;
        const bool listed = FindPresetMenuPos(engine->currentProgram, menu, entry);
        if (!request.returnPath) {
            if (fileSelector->pathRefused())
                ReportFile(int(pf::Status::pathTooLong), "Load preset");
            return;
        }
        // The reload runs inside the same stop, so the audio thread never
        // sees the loaded record before its derived values are recomputed;
        // it comes before the menu's title, which needs memory.
        const RenderHold hold(*engine);
        status = pf::Load(request.returnPath, *engine, &error);
        if (status == pf::Status::ok) {
            SetEffectParameter(kTagProgramReload, 0.f);
            if (listed && programMenus[menu])
                if (CMenuItem* item = programMenus[menu]->getEntry(entry)) {
                    char title[256];
                    EntryTitle(*engine->pCurrentProgram, title, sizeof title);
                    item->setTitle(title);
                }
        }
    } catch (const std::bad_alloc&) {
    }
    ReportFile(int(status), "Load preset", error ? std::strerror(error) : nullptr);
}
