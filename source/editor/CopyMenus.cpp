// The copy menus of the nine pages: copies of one panel, of the edited voice
// or of the whole instrument into the clipboard, and the paste entries that
// the copies add. Every choice runs with rendering stopped.
#include <cstring>
#include <string>

#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/RenderHold.h"
#include "engine/LumraSorak.h"
#include "engine/CopyPaste.h"

namespace {

constexpr int kCopyEntries = 3;  // "Copy this Panel", "Copy Voice", "Copy Instrument"
constexpr const char* kPastePanel = "Paste this Panel";
constexpr const char* kPasteVoice = "Paste Voice";
constexpr const char* kPasteInstrument = "Paste Instrument";

// Order of the paste entries in a menu; -1 for any other entry.
int PasteRank(const char* title)
{
    if (std::strcmp(title, kPastePanel) == 0)
        return 0;
    if (std::strcmp(title, kPasteVoice) == 0)
        return 1;
    if (std::strcmp(title, kPasteInstrument) == 0)
        return 2;
    return -1;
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
    const int k = int(tag - kTagCopyMenu);
    const int section = kTagPanelSelect + k;
    char title[256] = {};
    menu->getCurrent(title, true);
    if (!engine)
        return;
    {
        const RenderHold hold(*engine);
        const int part = engine->pCurrentProgram->SelectedInstrument();
        if (std::strcmp(title, "Copy this Panel") == 0) {
            // One LFO page can be pasted into any of the three.
            if (section >= 123 && section <= 125) {
                for (int lfo = 4; lfo <= 6; ++lfo)
                    AddPasteEntry(lfo, kPastePanel, &CPopupButton::pastePanelListed);
            } else {
                AddPasteEntry(k, kPastePanel, &CPopupButton::pastePanelListed);
            }
            if (clipboard)
                clipboard->CopySwap(CopyPaste::kCopy, section, part);
        } else if (std::strcmp(title, kPastePanel) == 0) {
            if (clipboard)
                clipboard->CopySwap(CopyPaste::kPaste, section, part);
        } else if (std::strcmp(title, "Copy Voice") == 0) {
            for (int m = 0; m < 9; ++m)
                AddPasteEntry(m, kPasteVoice, &CPopupButton::pasteVoiceListed);
            if (clipboard)
                clipboard->CopySwapVoice(CopyPaste::kCopy | CopyPaste::kKeepLfoSlot);
        } else if (std::strcmp(title, "Copy Instrument") == 0) {
            for (int m = 0; m < 9; ++m)
                AddPasteEntry(m, kPasteInstrument, &CPopupButton::pasteInstrumentListed);
            if (clipboard)
                clipboard->CopySwapInstru(CopyPaste::kCopy | CopyPaste::kKeepLfoSlot);
        } else if (std::strcmp(title, kPasteVoice) == 0) {
            if (clipboard)
                clipboard->CopySwapVoice(CopyPaste::kPaste | CopyPaste::kKeepLfoSlot);
        } else if (std::strcmp(title, kPasteInstrument) == 0) {
            if (clipboard)
                clipboard->CopySwapInstru(CopyPaste::kPaste | CopyPaste::kKeepLfoSlot);
        }
    }
    // The unit reloads the program, so host, voices and controls take the
    // pasted values.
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
