// The pop-up list the window draws, fed pointer events without a display:
// the press that opens a list and its release pick nothing unless the
// pointer travelled past the click distance in between, at any level and in
// a list that scrolls; and a scrolling list has no band where a click does
// nothing.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "vstgui/X11Overlays.h"

namespace {

using x11overlay::ListOverlay;

KitMenuRequest Menu(int x, int y, std::vector<std::string> titles)
{
    KitMenuRequest r;
    r.x = x;
    r.y = y;
    for (auto& t : titles) {
        KitMenuRequest::Entry e;
        e.separator = t == "-";
        e.title = std::move(t);
        r.entries.push_back(e);
    }
    return r;
}

struct Point {
    int x, y;
};

HIMouseEvent Event(HIMouseEvent::Kind kind, Point p)
{
    HIMouseEvent e;
    e.kind = kind;
    e.x = p.x;
    e.y = p.y;
    e.buttons = kind == HIMouseEvent::kUp ? 0L : long(kHIMouseLeft);
    return e;
}

class ListModel : public ::testing::Test {
protected:
    ~ListModel() override { cairo_surface_destroy(measure); }
    cairo_surface_t* measure = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
};

// Each list opens from a press at `press`; the pointer moves to `to` with
// the button held and is released there. Within the click distance (3
// pixels either way) the list stays open with nothing picked, and a click
// on an entry then picks that one; past it, the release picks the entry
// under it.
TEST_F(ListModel, TheReleaseOfTheOpeningPressPicksOnlyAfterADragPastTheClickDistance)
{
    // Six entries opened at (100, 100): rows of 16 pixels from y = 102.
    const KitMenuRequest filter = Menu(100, 100, {"LP 12dB", "BP 12dB", "HP 12dB", "LP 24dB", "BP 24dB", "HP 24dB"});
    // Forty entries in a window 200 pixels tall: the list fills it and
    // scrolls, its rows from y = 16 under the upper arrow strip.
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("Program " + std::to_string(i));
    const KitMenuRequest tall = Menu(10, 0, many);
    // A submenu that would leave the window's right edge opens moved left,
    // over the press that opened its parent: its first entry lies under
    // that press once a move lights "More".
    KitMenuRequest nested = Menu(40, 50, {"More", "Other"});
    nested.entries[0].submenu = 0;
    nested.submenus.push_back(Menu(0, 0, {"Deep 0", "Deep 1", "Deep 2"}));
    const struct {
        const char* name;
        const KitMenuRequest* menu;
        int width, height;
        Point press, to;
        bool picks;
        KitMenuChoice choice;  // what the release picks, else what a click on `entry` then picks
        Point entry;
        size_t level;          // the level the release falls on
    } rows[] = {
        {"1 pixel across", &filter, 400, 400, {110, 108}, {111, 108}, false, {2}, {110, 142}, 0},
        {"1 pixel down", &filter, 400, 400, {110, 108}, {110, 109}, false, {2}, {110, 142}, 0},
        {"3 pixels both ways", &filter, 400, 400, {110, 108}, {113, 111}, false, {5}, {110, 190}, 0},
        {"4 pixels across", &filter, 400, 400, {110, 108}, {114, 108}, true, {0}, {}, 0},
        {"a drag to the third entry", &filter, 400, 400, {110, 108}, {110, 142}, true, {2}, {}, 0},
        {"scrolling, 1 pixel", &tall, 400, 200, {30, 24}, {31, 25}, false, {3}, {30, 16 + 3 * 16 + 8}, 0},
        {"scrolling, a drag", &tall, 400, 200, {30, 24}, {30, 16 + 3 * 16 + 8}, true, {3}, {}, 0},
        {"submenu, 1 pixel", &nested, 150, 300, {95, 58}, {96, 58}, false, {0, 2}, {96, 58 + 2 * 16}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ListOverlay list(*row.menu, row.width, row.height, measure, row.press.x, row.press.y);
        list.mouse(Event(HIMouseEvent::kMoved, row.to));
        size_t level = 0;
        long entry = -1;
        ASSERT_TRUE(list.hit(row.to.x, row.to.y, level, entry));
        ASSERT_EQ(level, row.level);
        ASSERT_GE(entry, 0);
        list.mouse(Event(HIMouseEvent::kUp, row.to));
        EXPECT_EQ(list.done, row.picks);
        if (row.picks) {
            EXPECT_EQ(list.choice, row.choice);
            continue;
        }
        EXPECT_TRUE(list.choice.empty());
        // Still open: a click on an entry picks it.
        list.mouse(Event(HIMouseEvent::kMoved, row.entry));
        list.mouse(Event(HIMouseEvent::kDown, row.entry));
        list.mouse(Event(HIMouseEvent::kUp, row.entry));
        EXPECT_TRUE(list.done);
        EXPECT_EQ(list.choice, row.choice);
    }
}

// In a list that scrolls, every pixel row from the upper arrow strip to the
// frame's foot is an entry or an arrow strip, whatever part of a row the
// window's height leaves over and wherever the list is scrolled to; a press
// below the last whole row moves the list one row on.
TEST_F(ListModel, AScrollingListHasNoDeadBandAboveItsLowerArrow)
{
    std::vector<std::string> plain, separated;
    for (int i = 0; i < 40; ++i) {
        plain.push_back("Program " + std::to_string(i));
        separated.push_back(i % 5 == 4 ? "-" : "Entry " + std::to_string(i));
    }
    const KitMenuRequest lists[] = {Menu(0, 0, plain), Menu(0, 0, separated)};
    // 380: the editor's window, 12 pixels over 21 rows; 160: none over.
    for (const int height : {380, 160, 200, 207, 241}) {
        for (const KitMenuRequest& menu : lists) {
            ListOverlay list(menu, 300, height, measure, -100, -100);
            ListOverlay::Level& l = list.levels[0];
            ASSERT_TRUE(l.scrolls);
            ASSERT_EQ(l.rect.bottom, height);
            for (long first = 0; first <= 8; ++first) {
                SCOPED_TRACE("height " + std::to_string(height) + ", first " + std::to_string(first) +
                             (&menu == &lists[0] ? ", plain" : ", separators"));
                list.scrollTo(0, first);
                ASSERT_EQ(l.first, first);
                int lowest = -1;  // the last pixel row of an entry
                for (int y = 1; y < height - 1; ++y) {
                    size_t level = 9;
                    long entry = -9;
                    ASSERT_TRUE(list.hit(20, y, level, entry)) << y;
                    EXPECT_TRUE(entry >= 0 || entry == ListOverlay::kUpArrow || entry == ListOverlay::kDownArrow)
                        << "y " << y << ": " << entry;
                    if (entry >= 0)
                        lowest = y;
                }
                // Pressed just below the last whole row: one row on.
                list.mouse(Event(HIMouseEvent::kDown, {20, lowest + 1}));
                EXPECT_EQ(l.first, first + 1);
                EXPECT_FALSE(list.done);
            }
        }
    }
}

}  // namespace
