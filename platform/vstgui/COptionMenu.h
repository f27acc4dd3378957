// Option menus: a list of entries (plain, separators, submenus) that opens
// on a click. The value is the current entry normalised by the entry count
// (separators included): setValue(v) takes v in [0, 1] only and makes entry
// min(int(count * v + 0.5), count - 1) current. After a choice the menu that
// holds the chosen entry (the submenu, for a choice inside one) makes it
// current, sets its value to index / count and tells its own listener,
// between begin and end of edit. A cancelled list reports nothing.
#pragma once

#include <string>
#include <vector>

#include "vstgui/CControl.h"
#include "vstgui/KitProviders.h"

class COptionMenu;

class CMenuItem : public CBaseObject {
public:
    enum Flags { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2, kSeparator = 1 << 3 };
    CMenuItem(const char* title, long flags = kNoFlags, COptionMenu* submenu = nullptr);
    ~CMenuItem() override;

    void setTitle(const char* title);
    const char* getTitle() const { return title.c_str(); }
    void setChecked(bool state);
    bool isChecked() const { return (flags & kChecked) != 0; }
    void setEnabled(bool state);
    bool isEnabled() const { return (flags & kDisabled) == 0; }
    bool isSeparator() const { return (flags & kSeparator) != 0; }
    bool isTitle() const { return (flags & kTitle) != 0; }
    COptionMenu* getSubmenu() const { return submenu; }
    long getFlags() const { return flags; }

private:
    std::string title;
    long flags;
    COptionMenu* submenu;  // remembered
};

class COptionMenu : public CParamDisplay {
public:
    COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr,
                CBitmap* bgWhenClick = nullptr, const long style = 0);
    ~COptionMenu() override;

    // Appends (index -1) or inserts an entry; a title of "-" is a separator.
    virtual CMenuItem* addEntry(const char* title, long index = -1, long itemFlags = CMenuItem::kNoFlags);
    // Appends an entry that opens `submenu` (remembered).
    virtual CMenuItem* addEntry(COptionMenu* submenu, const char* title);
    virtual CMenuItem* addSeparator(long index = -1);
    virtual bool removeEntry(long index);
    virtual bool removeAllEntry();
    // Takes `items` (a reference to each) for the entries, the first of them
    // current, as removing all and adding them would, and hands the former
    // entries back in `items` for the caller to forget. It makes nothing, so
    // it cannot fail: a list made beforehand replaces the menu's whole.
    void swapEntries(std::vector<CMenuItem*>& items) noexcept;
    long getNbEntries() const { return long(entries.size()); }
    // The entry at index (separators counted), or null.
    CMenuItem* getEntry(long index) const;
    COptionMenu* getSubMenu(long index) const;
    virtual bool checkEntry(long index, bool state);
    // The current entry; countSeparator false leaves separators before it
    // out of the count. -1 when there is none.
    long getCurrentIndex(bool countSeparator = false) const;
    // Copies the current entry's title into text (when given; at most 255
    // bytes and the end mark) and answers its index.
    long getCurrent(char* text = nullptr, bool countSeparator = false) const;
    bool setCurrent(long index, bool countSeparator = false);
    // The entry last chosen (-1 before any), and the menu that held it.
    long getLastResult() const { return lastResult; }
    COptionMenu* getLastItemMenu(long& idxInMenu) const;

    void setValue(float val) override;
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* type) const override;

    // Opens the list as a click does (for the window and scripts); true when
    // an entry was chosen. A list that cannot be made for want of memory
    // throws std::bad_alloc (through the click to the frame's owner, who can
    // tell the user), the menu as it was.
    bool popup();
    // The request a provider sees.
    KitMenuRequest makeRequest(int depth = 0) const;
    // Acts on a choice path as a click's choice; false when the path names
    // no entry that can be chosen.
    bool applyChoice(const KitMenuChoice& choice);

protected:
    long toIndex(long index, bool countSeparator) const;

    std::vector<CMenuItem*> entries;
    long currentIndex = -1;
    long lastResult = -1;
    COptionMenu* lastMenu = nullptr;
    CBitmap* bgWhenClick;
};
