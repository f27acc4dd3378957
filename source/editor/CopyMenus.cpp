// The copy menus of the nine pages: copies of one panel, of the edited voice
// or of the whole instrument into the clipboard, and the paste entries that
// the copies add. A copy only reads the program, between two blocks, and
// rendering goes on; a paste runs with rendering stopped and has the unit
// reload the program.
#include <cstring>
#include <optional>
#include <string>

#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/RenderHold.h"
#include "engine/CopyPaste.h"
#include "engine/LumraSorak.h"

namespace {

constexpr int kCopyEntries = 3;  // "Copy this Panel", "Copy Voice", "Copy Instrument"
constexpr const char* kPastePanel = "Paste this Panel";
constexpr const char* kPasteVoice = "Paste Voice";
constexpr const char* kPasteInstrument = "Paste Instrument";

// What a copy menu entry does; the menus carry only titles, so a choice is
// known by its title, looked up here once.
enum class CopyAction { kNone, kCopyPanel, kCopyVoice, kCopyInstrument, kPastePanel, kPasteVoice, kPasteInstrument };

struct ActionTitle {
    const char* title;
    CopyAction action;
};

constexpr ActionTitle kActions[] = {
    {"Copy this Panel", CopyAction::kCopyPanel}, {"Copy Voice", CopyAction::kCopyVoice},
    {"Copy Instrument", CopyAction::kCopyInstrument}, {kPastePanel, CopyAction::kPastePanel},
    {kPasteVoice, CopyAction::kPasteVoice}, {kPasteInstrument, CopyAction::kPasteInstrument},
};

CopyAction ActionOf(const char* title)
{
    for (const ActionTitle& a : kActions)
        if (std::strcmp(title, a.title) == 0)
            return a.action;
    return CopyAction::kNone;
}

// Order of the paste entries in a menu; -1 for any other entry.
int PasteRank(const char* title)
{
    switch (ActionOf(title)) {
    case CopyAction::kPastePanel:
        return 0;
    case CopyAction::kPasteVoice:
        return 1;
    case CopyAction::kPasteInstrument:
        return 2;
    default:
        return -1;
    }
}

}  // namespace

void EffectEditor::AddPasteEntry(int k, const char* title, unsigned char CPopupButton::*listed)
{
    COptionMenu* menu = copyMenus[k];
    CPopupButton* tab = pageTabs[k];
    if (!menu)
        return;
    if (menu->getNbEntries() == kCopyEntries)
        menu->addSeparator(kCopyEntries);
    // Without its tab the menu cannot remember what it lists: add nothing.
    if (!tab || tab->*listed)
        return;
    menu->addEntry(title);
    tab->*listed = 1;
}

void EffectEditor::CopyMenuChosen(long tag, CControl* control)
{
    auto* menu = static_cast<COptionMenu*>(control);
    const int section = PageOfCopyMenu(int(tag));
    const int k = section - kTagPanelSelect;
    char title[256] = {};
    menu->getCurrent(title, true);
    if (!engine)
        return;
    const CopyAction action = ActionOf(title);
    const bool pastes = action == CopyAction::kPastePanel || action == CopyAction::kPasteVoice ||
                        action == CopyAction::kPasteInstrument;
    {
        std::optional<RenderHold> stop;
        std::optional<LumraSorak::BetweenBlocks> read;
        if (pastes)
            stop.emplace(*engine);
        else
            read.emplace(*engine);
        const int part = engine->pCurrentProgram->SelectedInstrument();
        switch (action) {
        case CopyAction::kCopyPanel:
            // One LFO page can be pasted into any of the three.
            if (section >= kPageLfo1 && section <= kPageLfo3) {
                for (int lfoPage = kPageLfo1; lfoPage <= kPageLfo3; ++lfoPage)
                    AddPasteEntry(lfoPage - kTagPanelSelect, kPastePanel, &CPopupButton::pastePanelListed);
            } else {
                AddPasteEntry(k, kPastePanel, &CPopupButton::pastePanelListed);
            }
            if (clipboard)
                clipboard->CopySwap(CopyPaste::kCopy, section, part);
            break;
        case CopyAction::kPastePanel:
            if (clipboard)
                clipboard->CopySwap(CopyPaste::kPaste, section, part);
            break;
        case CopyAction::kCopyVoice:
            for (int m = 0; m < 9; ++m)
                AddPasteEntry(m, kPasteVoice, &CPopupButton::pasteVoiceListed);
            if (clipboard)
                clipboard->CopySwapVoice(CopyPaste::kCopy | CopyPaste::kKeepLfoSlot);
            break;
        case CopyAction::kCopyInstrument:
            for (int m = 0; m < 9; ++m)
                AddPasteEntry(m, kPasteInstrument, &CPopupButton::pasteInstrumentListed);
            if (clipboard)
                clipboard->CopySwapInstru(CopyPaste::kCopy | CopyPaste::kKeepLfoSlot);
            break;
        case CopyAction::kPasteVoice:
            if (clipboard)
                clipboard->CopySwapVoice(CopyPaste::kPaste | CopyPaste::kKeepLfoSlot);
            break;
        case CopyAction::kPasteInstrument:
            if (clipboard)
                clipboard->CopySwapInstru(CopyPaste::kPaste | CopyPaste::kKeepLfoSlot);
            break;
        case CopyAction::kNone:
            break;
        }
    }
    // The unit reloads the program, so host, voices and controls take the
    // pasted values. A copy changed nothing: a reload would only cut the
    // notes and tails that play.
    if (pastes)
        SetEffectParameter(kTagProgramReload, 1.f);
    menu->setDirty(true);

    // This menu's paste entries go in their fixed order.
    const long n = menu->getNbEntries();
    for (long i = kCopyEntries; i < n; ++i)
        for (long j = kCopyEntries; j < n; ++j) {
            if (j == i)
                continue;
            CMenuItem* a = menu->getEntry(i);
            CMenuItem* b = menu->getEntry(j);
            const int ra = PasteRank(a->getTitle()), rb = PasteRank(b->getTitle());
            if (ra >= 0 && rb >= 0 && ra < rb) {
                const std::string ta = a->getTitle();
                a->setTitle(b->getTitle());
                b->setTitle(ta.c_str());
            }
        }
}
