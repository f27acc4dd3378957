// The copy menus of the nine pages: copies of one panel, of the edited voice
// or of the whole instrument into the clipboard, and the paste entries that
// the copies add. A copy only reads the program, between two blocks, and
// rendering goes on; a paste runs with rendering stopped and has the unit
// reload the program.
//
// The menus an action changes are made anew beside them before the
// clipboard is touched, and handed over whole after it: an action that runs
// out of memory leaves every menu, mark and the clipboard as they were.
#include <cstring>
#include <utility>
#include <vector>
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

// The paste entries after the copy entries, put in their fixed order in
// their own places (the separator stays where it is).
void OrderPasteEntries(std::vector<CMenuItem*>& items)
{
    for (size_t i = kCopyEntries; i < items.size(); ++i) {
        if (PasteRank(items[i]->getTitle()) < 0)
            continue;
        for (size_t j = i + 1; j < items.size(); ++j) {
            const int rj = PasteRank(items[j]->getTitle());
            if (rj >= 0 && rj < PasteRank(items[i]->getTitle()))
                std::swap(items[i], items[j]);
        }
    }
}

bool PasteEntriesInOrder(const COptionMenu* menu)
{
    int last = -1;
    for (long i = kCopyEntries; i < menu->getNbEntries(); ++i) {
        const int rank = PasteRank(menu->getEntry(i)->getTitle());
        if (rank < 0)
            continue;
        if (rank < last)
            return false;
        last = rank;
    }
    return true;
}

}  // namespace

// A copy menu's entries as the action leaves them: the menu's own, each with
// a reference of this list's, and the new ones. Commit hands them to the
// menu whole, which cannot fail; a list not committed lets them go.
class EffectEditor::NextEntries {
public:
    NextEntries() = default;
    NextEntries(const NextEntries&) = delete;
    NextEntries& operator=(const NextEntries&) = delete;
    ~NextEntries() { Release(); }

    bool Begun() const { return menu != nullptr; }
    std::vector<CMenuItem*>& Items() { return items; }
    // Starts from the menu's entries, with room for `more`.
    void Begin(COptionMenu* m, long more)
    {
        items.reserve(size_t(m->getNbEntries() + more));
        for (long i = 0; i < m->getNbEntries(); ++i) {
            CMenuItem* item = m->getEntry(i);
            item->remember();
            items.push_back(item);
        }
        menu = m;
    }
    // A new entry at the end (Begin made the room); its tab marks it once
    // the menu lists it.
    void Add(CMenuItem* item, CPopupButton* markedTab = nullptr, unsigned char CPopupButton::*markOf = nullptr)
    {
        items.push_back(item);
        tab = markedTab;
        mark = markOf;
    }
    void Commit() noexcept
    {
        if (!menu)
            return;
        const long current = menu->getCurrentIndex(true);
        menu->swapEntries(items);
        menu->setCurrent(current, true);
        if (tab)
            tab->*mark = 1;
        menu = nullptr;
        Release();
    }

private:
    void Release() noexcept
    {
        for (CMenuItem* item : items)
            item->forget();
        items.clear();
    }
    COptionMenu* menu = nullptr;
    std::vector<CMenuItem*> items;
    CPopupButton* tab = nullptr;
    unsigned char CPopupButton::*mark = nullptr;
};

void EffectEditor::PreparePasteEntry(NextEntries& next, int k, const char* title,
                                     unsigned char CPopupButton::*listed)
{
    COptionMenu* menu = copyMenus[k];
    CPopupButton* tab = pageTabs[k];
    if (!menu)
        return;
    const bool separator = menu->getNbEntries() == kCopyEntries;
    // Without its tab the menu cannot remember what it lists: add nothing.
    const bool entry = tab && !(tab->*listed);
    if (!separator && !entry)
        return;
    next.Begin(menu, 2);
    if (separator)
        next.Items().insert(next.Items().begin() + kCopyEntries, new CMenuItem("", CMenuItem::kSeparator));
    if (entry)
        next.Add(new CMenuItem(title), tab, listed);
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

    // The paste entries a copy offers, in every menu it offers them in.
    NextEntries next[9];
    switch (action) {
    case CopyAction::kCopyPanel:
        // One LFO page can be pasted into any of the three.
        if (section >= kPageLfo1 && section <= kPageLfo3) {
            for (int lfoPage = kPageLfo1; lfoPage <= kPageLfo3; ++lfoPage)
                PreparePasteEntry(next[lfoPage - kTagPanelSelect], lfoPage - kTagPanelSelect, kPastePanel,
                                  &CPopupButton::pastePanelListed);
        } else {
            PreparePasteEntry(next[k], k, kPastePanel, &CPopupButton::pastePanelListed);
        }
        break;
    case CopyAction::kCopyVoice:
        for (int m = 0; m < 9; ++m)
            PreparePasteEntry(next[m], m, kPasteVoice, &CPopupButton::pasteVoiceListed);
        break;
    case CopyAction::kCopyInstrument:
        for (int m = 0; m < 9; ++m)
            PreparePasteEntry(next[m], m, kPasteInstrument, &CPopupButton::pasteInstrumentListed);
        break;
    default:
        break;
    }
    // This menu's paste entries go in their fixed order.
    if (k >= 0 && k < 9 && copyMenus[k] == menu && (next[k].Begun() || !PasteEntriesInOrder(menu))) {
        if (!next[k].Begun())
            next[k].Begin(menu, 0);
        OrderPasteEntries(next[k].Items());
    }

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
            if (clipboard)
                clipboard->CopySwap(CopyPaste::kCopy, section, part);
            break;
        case CopyAction::kPastePanel:
            if (clipboard)
                clipboard->CopySwap(CopyPaste::kPaste, section, part);
            break;
        case CopyAction::kCopyVoice:
            if (clipboard)
                clipboard->CopySwapVoice(CopyPaste::kCopy | CopyPaste::kKeepLfoSlot);
            break;
        case CopyAction::kCopyInstrument:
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
    for (NextEntries& n : next)
        n.Commit();
    // The unit reloads the program, so host, voices and controls take the
    // pasted values. A copy changed nothing: a reload would only cut the
    // notes and tails that play.
    if (pastes)
        SetEffectParameter(kTagProgramReload, 1.f);
    menu->setDirty(true);
}
