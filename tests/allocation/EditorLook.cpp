/*
 * Renders an open editor's visible state as text, compares two such texts line by line, and checks
 * the editor against its engine's program bank and its clipboard. The description and the
 * consistency check read menus through the same title helpers, so a menu that does not exist is
 * tolerated by both. The remaining functions compute the info row's area and send mouse events to
 * the window at the centre of a view.
 */
#include "allocation/EditorLook.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/HelpPages.h"
#include "editor/LumraPanel.h"
#include "editor/PresetMenus.h"
#include "engine/CopyPaste.h"
#include "engine/LumraSorak.h"

namespace editor_look {

namespace {

namespace pm = presetmenus;

// Ties a paste entry's menu title to the tab field that mirrors it. The pointer to member lets one
// loop check the three kinds on any tab.
struct PasteKind {
    const char* title;
    unsigned char CPopupButton::*mark;
};

constexpr PasteKind kPasteKinds[] = {
    {"Paste this Panel", &CPopupButton::pastePanelListed},
    {"Paste Voice", &CPopupButton::pasteVoiceListed},
    {"Paste Instrument", &CPopupButton::pasteInstrumentListed},
};

// A missing menu gives an empty list, and a separator takes a place as "-", so positions match the
// menu's own.
std::vector<std::string> Titles(const COptionMenu* menu)
{
    std::vector<std::string> titles;
    if (menu)
        for (long i = 0; i < menu->getNbEntries(); ++i)
            titles.push_back(menu->getEntry(i)->isSeparator() ? "-" : menu->getEntry(i)->getTitle());
    return titles;
}

bool Lists(const COptionMenu* menu, const char* title)
{
    for (const std::string& t : Titles(menu))
        if (t == title)
            return true;
    return false;
}

// The bar follows each part, so one entry with an empty title gives "|" while no entries give an
// empty string.
std::string Joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts)
        out += p + "|";
    return out;
}

// The menus tick no current entry: their lists show only the entries.
std::string MenuText(const COptionMenu* menu)
{
    return menu ? Joined(Titles(menu)) : "none";
}

// 64-bit FNV-1a.
uint64_t Hash(const void* bytes, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ static_cast<const unsigned char*>(bytes)[i]) * 0x100000001b3ull;
    return h;
}

// Whether the clipboard still holds only what the editor made it with.
bool ClipboardAsMade(const EffectEditor& editor)
{
    // A byte comparison against a newly constructed Program: a copy whose bytes equal those of a
    // fresh one therefore reads as nothing copied.
    const auto fresh = std::make_unique<Program>();
    return std::memcmp(static_cast<const void*>(editor.clipboard->buffer.get()), static_cast<const void*>(fresh.get()),
                       sizeof(Program)) == 0;
}

}  // namespace

std::string Described(const EffectEditor& editor)
{
    std::string out;
    for (int k = 0; k < 9; ++k) {
        out += "copy menu " + std::to_string(k) + ": " + MenuText(editor.copyMenus[k]);
        // The marks follow the menu text directly, in table order: "110" means panel and voice are
        // marked and instrument is not. to_string prints each unsigned char as a number, not as a
        // character.
        if (const CPopupButton* tab = editor.pageTabs[k])
            for (const PasteKind& kind : kPasteKinds)
                out += std::to_string(tab->*kind.mark);
        out += "\n";
    }
    for (int k = 0; k < 10; ++k)
        out += "program menu " + std::to_string(k) + ": " + MenuText(editor.programMenus[k]) + "\n";
    if (const LumraSorak* engine = editor.engine) {
        out += "counts:";
        for (int32_t count : engine->categoryCount)
            out += " " + std::to_string(count);
        out += "\n";
    }
    if (editor.clipboard)
        out += "clipboard #" + std::to_string(Hash(editor.clipboard->buffer.get(), sizeof(Program))) + "\n";
    if (editor.nameField) {
        char name[256];
        editor.nameField->getText(name);
        out += std::string("name: ") + name + "\n";
    }
    if (const LumraPanel* panel = editor.panel; panel && panel->help)
        out += "help at " + std::to_string(panel->help->scrollOffset) + ", tab " +
               std::to_string(panel->help->tabPos) + (panel->help->timer->isRunning() ? ", scrolling" : "") + "\n";
    return out;
}

std::string DifferingLines(const std::string& a, const std::string& b)
{
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        size_t at = 0;
        // A closing newline adds no empty line: "a\nb\n" and "a\nb" both split into a and b.
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        if (at < text.size())
            out.push_back(text.substr(at));
        return out;
    };
    const std::vector<std::string> la = lines(a), lb = lines(b);
    std::string out;
    for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
        // Lines are paired by position, and a missing one counts as empty. An extra line x at the
        // end shows as [x] against [], but one inserted earlier shifts the lines after it, so
        // those can be reported too.
        const std::string x = i < la.size() ? la[i] : "", y = i < lb.size() ? lb[i] : "";
        if (x != y)
            out += "[" + x + "] against [" + y + "] ";
    }
    return out;
}

// Findings are joined with "; " in the order they are met. Without an engine there is nothing to
// compare with, so the result is empty.
std::string Disagreement(const EffectEditor& editor)
{
    const LumraSorak* engine = editor.engine;
    if (!engine)
        return "";
    std::string out;
    const auto note = [&out](const std::string& what) { out += (out.empty() ? "" : "; ") + what; };
    for (int c = 0; c < pm::kMenuCount; ++c) {
        std::vector<std::string> bank;
        // Walks the bank in program order, because the vector comparison below is sensitive to
        // order as well as to content.
        for (const Program& p : engine->programData.programs) {
            if (pm::Bucket(p) != c)
                continue;
            char title[256];
            p.GetName(title, sizeof title);
            bank.push_back(title);
        }
        // Category c is shown by program menu c + 1, so menu 0 is not compared here. A missing
        // menu reads as empty and agrees with a category that has no programs.
        const std::vector<std::string> menu = Titles(editor.programMenus[c + 1]);
        if (menu != bank)
            note(std::string(pm::kCategoryTitles[c]) + " lists " + std::to_string(menu.size()) + " programs, not the " +
                 std::to_string(bank.size()) + " of the bank in its order");
        // The count is held against the menu, not the bank, so a stale menu and a stale count are
        // reported separately.
        if (engine->categoryCount[c] != int32_t(menu.size()))
            note(std::string(pm::kCategoryTitles[c]) + " counts " + std::to_string(engine->categoryCount[c]) +
                 " for a menu of " + std::to_string(menu.size()));
    }
    bool anyListed = false;
    for (const PasteKind& kind : kPasteKinds) {
        int listedIn = 0;
        for (int k = 0; k < 9; ++k) {
            // A page without a tab still counts towards listedIn; only the comparison with the
            // tab's mark is skipped for it.
            const bool listed = Lists(editor.copyMenus[k], kind.title);
            listedIn += listed ? 1 : 0;
            if (editor.pageTabs[k] && listed != (editor.pageTabs[k]->*kind.mark != 0))
                note(std::string("page ") + std::to_string(k) + "'s tab and menu disagree on '" + kind.title + "'");
        }
        anyListed = anyListed || listedIn > 0;
        // Panel paste may be listed on some pages only, so it is exempt. The other two must appear
        // in none or all nine menus: 4 of 9 is reported.
        if (kind.mark != &CPopupButton::pastePanelListed && listedIn != 0 && listedIn != 9)
            note(std::string("'") + kind.title + "' offered in " + std::to_string(listedIn) + " of 9 page menus");
    }
    // The two flags should be opposites, so equality is the error. Both true means an entry is
    // offered over an untouched clipboard; both false means a copy exists that no menu offers.
    if (editor.clipboard && anyListed == ClipboardAsMade(editor))
        note(anyListed ? "paste offered with nothing copied" : "a copy made and no paste offered");
    return out;
}

HIRect InfoRow(const EffectEditor& editor)
{
    CRect r = editor.infoPanel->size;
    if (editor.nameField) {
        const CRect& n = editor.nameField->size;
        // Grows the rectangle to the smallest one covering both views; without a name field it
        // stays the info panel's own.
        r = CRect(std::min(r.left, n.left), std::min(r.top, n.top), std::max(r.right, n.right),
                  std::max(r.bottom, n.bottom));
    }
    // The info line draws its text two pixels to the right.
    return {double(r.left), double(r.top), double(r.width() + 4), double(r.height())};
}

void Mouse(HIViewRef root, HIMouseEvent::Kind kind, double x, double y, long buttons)
{
    HIMouseEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    HIViewDispatchMouse(root, e);
}

void Hover(HIViewRef root, const CView* view)
{
    // Halving as a double keeps the exact middle: edges 10 and 21 give 15.5. The view's
    // coordinates are passed on as window coordinates without any offset.
    Mouse(root, HIMouseEvent::kMoved, double(view->size.left + view->size.right) / 2,
          double(view->size.top + view->size.bottom) / 2);
}

void Click(HIViewRef root, const CView* view)
{
    const double x = double(view->size.left + view->size.right) / 2;
    const double y = double(view->size.top + view->size.bottom) / 2;
    // Press and release share one point, and no move is sent first, so a caller that needs hover
    // state has to call Hover beforehand.
    Mouse(root, HIMouseEvent::kDown, x, y, kHIMouseLeft);
    Mouse(root, HIMouseEvent::kUp, x, y, kHIMouseLeft);
}

}  // namespace editor_look
