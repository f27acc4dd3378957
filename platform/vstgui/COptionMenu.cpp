/*
 * Keeps a menu's entries and its current one, and runs the popup. popup copies the menu and its
 * submenus into a KitMenuRequest, and the provider answers with a path of indices, which
 * applyChoice follows down to one entry. The menu holding that entry gets the new index and value
 * and tells its own listener, while the menu that was opened remembers where the choice fell.
 * Menus own a reference to each item, and items one to their submenu.
 */
#include "vstgui/COptionMenu.h"

#include <cstring>

#include "core/RoomForOne.h"

namespace {

// Submenus nest at most this deep in a request (a menu that holds itself
// would otherwise never end).
constexpr int kMaxDepth = 8;

}  // namespace

CMenuItem::CMenuItem(const char* title, long flags, COptionMenu* submenu)
    : title(title ? title : ""), flags(flags), submenu(submenu)
{
    if (submenu)
        submenu->remember();
}

CMenuItem::~CMenuItem()
{
    if (submenu)
        submenu->forget();
}

void CMenuItem::setTitle(const char* t)
{
    title = t ? t : "";
}

void CMenuItem::setChecked(bool state)
{
    flags = state ? (flags | kChecked) : (flags & ~long(kChecked));
}

void CMenuItem::setEnabled(bool state)
{
    flags = state ? (flags & ~long(kDisabled)) : (flags | kDisabled);
}

COptionMenu::COptionMenu(const CRect& size, CControlListener* l, long t, CBitmap* background,
                         CBitmap* bgWhenClick, const long style)
    : CParamDisplay(size, background, style), bgWhenClick(bgWhenClick)
{
    listener = l;
    tag = t;
    if (bgWhenClick)
        bgWhenClick->remember();
}

COptionMenu::~COptionMenu()
{
    removeAllEntry();
    if (bgWhenClick)
        bgWhenClick->forget();
}

// The title "-" makes a separator, and then itemFlags is not used. An index that is negative or
// past the end appends. The first entry added to a menu with no current entry makes index 0
// current.
CMenuItem* COptionMenu::addEntry(const char* title, long index, long itemFlags)
{
    if (title && std::strcmp(title, "-") == 0)
        return addSeparator(index);
    // Room first, so that a failure (std::bad_alloc) leaves no item behind.
    RoomForOne(entries);
    auto* item = new CMenuItem(title, itemFlags);
    if (index < 0 || index >= long(entries.size()))
        entries.push_back(item);
    else
        entries.insert(entries.begin() + index, item);
    if (currentIndex < 0)
        currentIndex = 0;
    setDirty();
    return item;
}

CMenuItem* COptionMenu::addEntry(COptionMenu* submenu, const char* title)
{
    RoomForOne(entries);
    auto* item = new CMenuItem(title, CMenuItem::kNoFlags, submenu);
    entries.push_back(item);
    if (currentIndex < 0)
        currentIndex = 0;
    setDirty();
    return item;
}

// Leaves currentIndex alone, so a menu holding nothing but separators still has no current entry
// (-1).
CMenuItem* COptionMenu::addSeparator(long index)
{
    RoomForOne(entries);
    auto* item = new CMenuItem("", CMenuItem::kSeparator);
    if (index < 0 || index >= long(entries.size()))
        entries.push_back(item);
    else
        entries.insert(entries.begin() + index, item);
    return item;
}

bool COptionMenu::removeEntry(long index)
{
    if (index < 0 || index >= long(entries.size()))
        return false;
    entries[size_t(index)]->forget();
    entries.erase(entries.begin() + index);
    // Keeps the index inside the list: removing the last of three entries while it is current
    // selects index 1, and removing the only entry gives -1.
    if (currentIndex >= long(entries.size()))
        currentIndex = long(entries.size()) - 1;
    setDirty();
    return true;
}

// Exchanges the lists without touching reference counts: the menu takes over the references in
// `items`, and the caller receives the old items and has to forget them.
void COptionMenu::swapEntries(std::vector<CMenuItem*>& items) noexcept
{
    entries.swap(items);
    currentIndex = entries.empty() ? -1 : 0;
    lastResult = -1;
    lastMenu = nullptr;
    setDirty();
}

bool COptionMenu::removeAllEntry()
{
    for (CMenuItem* item : entries)
        item->forget();
    entries.clear();
    currentIndex = -1;
    lastResult = -1;
    // lastMenu may be a submenu that lived only through one of these items, so it must not outlast
    // them.
    lastMenu = nullptr;
    setDirty();
    return true;
}

CMenuItem* COptionMenu::getEntry(long index) const
{
    return index >= 0 && index < long(entries.size()) ? entries[size_t(index)] : nullptr;
}

COptionMenu* COptionMenu::getSubMenu(long index) const
{
    CMenuItem* item = getEntry(index);
    return item ? item->getSubmenu() : nullptr;
}

bool COptionMenu::checkEntry(long index, bool state)
{
    CMenuItem* item = getEntry(index);
    if (!item || item->isSeparator())
        return false;
    item->setChecked(state);
    return true;
}

// With the entries A, separator, B, plain index 1 gives position 2. When separators count, the
// index comes back unchecked, so the caller must test its range.
long COptionMenu::toIndex(long index, bool countSeparator) const
{
    if (countSeparator)
        return index;
    // index counts plain entries only: find the entry it names.
    long n = -1;
    for (long i = 0; i < long(entries.size()); ++i)
        if (!entries[size_t(i)]->isSeparator() && ++n == index)
            return i;
    return -1;
}

// The reverse of toIndex: counts the plain entries before the current one, so position 2 in A,
// separator, B gives 1.
long COptionMenu::getCurrentIndex(bool countSeparator) const
{
    if (currentIndex < 0 || countSeparator)
        return currentIndex;
    long n = 0;
    for (long i = 0; i < currentIndex && i < long(entries.size()); ++i)
        if (!entries[size_t(i)]->isSeparator())
            ++n;
    return n;
}

// `text` needs room for 256 bytes: a title is cut to 255 characters, and strncpy fills up the rest
// with zeros. With no current entry the text is empty.
long COptionMenu::getCurrent(char* text, bool countSeparator) const
{
    if (text) {
        text[0] = 0;
        if (CMenuItem* item = getEntry(currentIndex)) {
            std::strncpy(text, item->getTitle(), 255);
            text[255] = 0;
        }
    }
    return getCurrentIndex(countSeparator);
}

// Selects without telling the listener and leaves value as it was.
bool COptionMenu::setCurrent(long index, bool countSeparator)
{
    const long i = toIndex(index, countSeparator);
    if (i < 0 || i >= long(entries.size()))
        return false;
    currentIndex = i;
    setDirty();
    return true;
}

COptionMenu* COptionMenu::getLastItemMenu(long& idxInMenu) const
{
    // The index is read from the menu that held the chosen entry, which may be a submenu. Before
    // any choice it is -1, with a null menu.
    idxInMenu = lastMenu ? lastMenu->lastResult : -1;
    return lastMenu;
}

void COptionMenu::setValue(float val)
{
    // Written so that a NaN is turned away along with values outside 0..1.
    if (!(val >= 0.f && val <= 1.f))
        return;
    const long count = long(entries.size());
    value = val;
    if (count > 0)
        currentIndex = std::min(long(float(count) * val + 0.5f), count - 1);
    setDirty();
}

void COptionMenu::draw(CDrawContext* context)
{
    const CMenuItem* item = getEntry(currentIndex);
    drawText(context, item && !item->isSeparator() ? item->getTitle() : "");
    setDirty(false);
}

// Copies the menu recursively, so the provider works on plain data rather than on the live items.
// Submenus at the depth limit are left out, and their entries then appear without one.
KitMenuRequest COptionMenu::makeRequest(int depth) const
{
    KitMenuRequest r;
    r.tag = tag;
    r.current = currentIndex;
    r.checkCurrent = (style & kCheckStyle) != 0;
    r.x = int(size.left);
    // A popup-style menu opens over the control, any other below it.
    r.y = int((style & kPopupStyle) ? size.top : size.bottom);
    for (long i = 0; i < long(entries.size()); ++i) {
        const CMenuItem* item = entries[size_t(i)];
        KitMenuRequest::Entry e;
        e.title = item->getTitle();
        e.separator = item->isSeparator();
        e.checked = item->isChecked() || (r.checkCurrent && i == currentIndex);
        e.disabled = !item->isEnabled() || item->isTitle();
        if (item->getSubmenu() && depth < kMaxDepth) {
            // The index is taken before the push, so it is the place the submenu is about to get.
            e.submenu = int(r.submenus.size());
            r.submenus.push_back(item->getSubmenu()->makeRequest(depth + 1));
        }
        r.entries.push_back(std::move(e));
    }
    return r;
}

// `choice` holds one index per level: 2, 0 means entry 0 in the submenu of entry 2. Every level is
// checked against the live menu, and nothing changes unless the whole path is valid. An empty path
// gives false.
bool COptionMenu::applyChoice(const KitMenuChoice& choice)
{
    COptionMenu* menu = this;
    for (size_t level = 0; level < choice.size(); ++level) {
        const long index = choice[level];
        CMenuItem* item = menu->getEntry(index);
        if (!item || item->isSeparator() || !item->isEnabled() || item->isTitle())
            return false;
        if (level + 1 < choice.size()) {
            // The same limit as in makeRequest, so no path can lead deeper than the request did.
            if (!item->getSubmenu() || level + 1 > size_t(kMaxDepth))
                return false;
            menu = item->getSubmenu();
            continue;
        }
        if (item->getSubmenu())
            return false;  // a submenu's title is not a choice
        // These two lines form the pair getLastItemMenu reads: the opened menu points to the
        // chosen one, which holds the index.
        lastMenu = menu;
        menu->lastResult = index;
        menu->currentIndex = index;
        // Index 1 of 4 gives 0.25, which setValue turns back into 1 (4 * 0.25 + 0.5, rounded
        // down). The count cannot be 0, since the entry was found.
        menu->value = float(index) / float(menu->getNbEntries());
        menu->beginEdit();
        // Index and value are set by now, so the listener sees the new choice, and it is called
        // within the edit.
        if (menu->listener)
            menu->listener->valueChanged(menu);
        menu->endEdit();
        menu->setDirty();
        // A submenu that is in no frame has nothing on screen to redraw.
        if (menu->getFrame())
            menu->invalid();
        return true;
    }
    return false;
}

bool COptionMenu::popup()
{
    KitPopupProvider* provider = KitGetPopupProvider();
    if (!provider || entries.empty())
        return false;
    // The menu may go while the list is open (a listener may rebuild the
    // frame): hold it, also through a list that cannot be made.
    const CBaseObjectHold hold(this);
    const KitMenuChoice choice = provider->choose(makeRequest());
    // An empty choice is a cancel and changes nothing. The hold lasts until applyChoice has
    // returned.
    return !choice.empty() && applyChoice(choice);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    popup();
    // The press counts as handled even when nothing was chosen, and the menu wants no move or up
    // events after it.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COptionMenu::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "COptionMenu") == 0) || CParamDisplay::isTypeOf(type);
}
