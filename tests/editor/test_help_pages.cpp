// The help text view of the panel: scrolling, wrapping, rules and files.
#include "editor/PanelFixture.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "editor/HelpPages.h"
#include "vstgui/KitTestSupport.h"

namespace editor_test {
namespace {

namespace fs = std::filesystem;

class Help : public Panel {
protected:
    fs::path dir;
    void SetUp() override
    {
        Panel::SetUp();
        dir = fs::temp_directory_path() / ("lumra_help_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        Panel::TearDown();
    }
    HelpPages* Load(const std::string& text)
    {
        const fs::path p = dir / "help.txt";
        std::ofstream(p, std::ios::binary) << text;
        delete panel->help;
        panel->help = new HelpPages(CRect(12, 12, 324, 192), Editor(), panel, p.string());
        panel->screenMode = LumraPanel::kShowHelp;
        cairo_surface_destroy(Draw());
        return panel->help;
    }
    CPoint Centre(const CRect& r) const { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
};

std::string Lines(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "Line " + std::to_string(i) + "\r\n";
    return s;
}

TEST_F(Help, HundredLinesScrollToTheEndByArrowTrackAndTab)
{
    HelpPages* h = Load(Lines(100));
    ASSERT_EQ(h->lineCount, 100);
    EXPECT_EQ(h->MaxOffset(), 1056);
    const int range = h->TrackRange();
    ASSERT_GT(range, 0);

    // One click on the down arrow: one line.
    CPoint down = Centre(h->downArrowRect);
    panel->onMouseDown(down, kLButton);
    panel->onMouseUp(down, kLButton);
    EXPECT_EQ(h->scrollOffset, 12);
    EXPECT_EQ(h->tabPos, (1 * range) / 88);

    // Held for a second of timer ticks: one line, a pause of eight steps,
    // then two pixels a step.
    h->scrollOffset = 0;
    h->tabPos = 0;
    panel->onMouseDown(down, kLButton);
    time.run(1.0);
    panel->onMouseUp(down, kLButton);
    EXPECT_EQ(h->scrollOffset, 76);
    EXPECT_EQ(h->tabPos, h->TabFor(76));
    time.run(0.5);  // released: the timer is stopped
    EXPECT_EQ(h->scrollOffset, 76);

    // Track below the tab pages by twelve lines at a time.
    CPoint track((h->upArrowRect.left + h->upArrowRect.right) / 2, h->downArrowRect.top - 2);
    panel->onMouseDown(track, kLButton);
    panel->onMouseUp(track, kLButton);
    EXPECT_EQ(h->scrollOffset, 76 + 144);
    panel->onMouseDown(track, kLButton);
    time.run(2.0);
    panel->onMouseUp(track, kLButton);
    EXPECT_EQ(h->scrollOffset, 1056);
    EXPECT_EQ(h->tabPos, range);

    // The tab dragged back to the top, then to the bottom one pixel at a
    // time.
    CPoint tab(track.h, h->upArrowRect.bottom + h->tabPos + 3);
    panel->onMouseDown(tab, kLButton);
    EXPECT_EQ(h->scrollMode, 3);
    for (int y = int(tab.v); y >= int(h->upArrowRect.bottom) - 20; --y) {
        CPoint p(tab.h, y);
        panel->onMouseMoved(p, kLButton);
    }
    CPoint top(tab.h, h->upArrowRect.bottom - 20);
    panel->onMouseUp(top, kLButton);
    EXPECT_EQ(h->scrollOffset, 0);
    EXPECT_EQ(h->tabPos, 0);
    tab = CPoint(track.h, h->upArrowRect.bottom + 3);
    panel->onMouseDown(tab, kLButton);
    for (int y = int(tab.v); y <= int(h->downArrowRect.bottom) + 20; ++y) {
        CPoint p(tab.h, y);
        panel->onMouseMoved(p, kLButton);
    }
    panel->onMouseUp(tab, kLButton);
    EXPECT_EQ(h->scrollOffset, 1056);
    EXPECT_EQ(h->tabPos, range);

    // The up arrow goes back one line.
    CPoint up = Centre(h->upArrowRect);
    panel->onMouseDown(up, kLButton);
    panel->onMouseUp(up, kLButton);
    EXPECT_EQ(h->scrollOffset, 1044);
}

// The same scrolling as a user does it: the help switch and the scroll bar
// clicked, held and dragged in the window, with the timer running.
TEST_F(Help, TheWindowsMousePathScrollsByTabArrowsAndTrack)
{
    HelpPages* h = Load(Lines(100));
    panel->screenMode = LumraPanel::kShowPages;
    ClickControl(kTagHelpSwitch);
    ASSERT_EQ(panel->screenMode, LumraPanel::kShowHelp);
    const int range = h->TrackRange();
    ASSERT_GT(range, 0);
    const CPoint up = Centre(h->upArrowRect), down = Centre(h->downArrowRect);
    const double column = double(up.h);
    const auto press = [&](double x, double y) {
        Mouse(HIMouseEvent::kMoved, x, y, 0);
        Mouse(HIMouseEvent::kDown, x, y, kHIMouseLeft);
    };
    const auto release = [&](double x, double y) { Mouse(HIMouseEvent::kUp, x, y, kHIMouseLeft); };

    // A click on the down arrow: one line; held for a second: one line, a
    // pause of eight steps, then two pixels a step.
    press(down.h, down.v);
    release(down.h, down.v);
    EXPECT_EQ(h->scrollOffset, 12);
    EXPECT_EQ(h->tabPos, (1 * range) / 88);
    press(down.h, down.v);
    time.run(1.0);
    release(down.h, down.v);
    EXPECT_EQ(h->scrollOffset, 12 + 76);
    time.run(0.5);
    EXPECT_EQ(h->scrollOffset, 12 + 76);

    // The track below the tab pages by a view; held, to the end.
    const double belowTab = double(h->downArrowRect.top) - 2;
    press(column, belowTab);
    release(column, belowTab);
    EXPECT_EQ(h->scrollOffset, 88 + 144);
    press(column, belowTab);
    time.run(2.0);
    release(column, belowTab);
    EXPECT_EQ(h->scrollOffset, 1056);
    EXPECT_EQ(h->tabPos, range);

    // The tab dragged to the top in moves with the button held.
    const double tab = double(h->upArrowRect.bottom + h->tabPos + 3);
    press(column, tab);
    EXPECT_EQ(h->scrollMode, 3);
    for (double y = tab - 1; y >= double(h->upArrowRect.bottom) - 20; --y)
        Mouse(HIMouseEvent::kMoved, column, y, kHIMouseLeft);
    release(column, double(h->upArrowRect.bottom) - 20);
    EXPECT_EQ(h->scrollOffset, 0);
    EXPECT_EQ(h->tabPos, 0);

    // Half the tab's travel down: half the text.
    const double top = double(h->upArrowRect.bottom) + 3;
    press(column, top);
    for (double y = top + 1; y <= top + range / 2; ++y)
        Mouse(HIMouseEvent::kMoved, column, y, kHIMouseLeft);
    release(column, top + range / 2);
    EXPECT_EQ(h->tabPos, range / 2);
    EXPECT_EQ(h->scrollOffset, 1056 * (range / 2) / range);

    // The up arrow: one line back.
    const int before = h->scrollOffset;
    press(up.h, up.v);
    release(up.h, up.v);
    EXPECT_EQ(h->scrollOffset, before - 12);

    // With the help switched off, the same clicks scroll nothing.
    ClickControl(kTagHelpSwitch);
    ASSERT_EQ(panel->screenMode, LumraPanel::kShowPages);
    const int off = h->scrollOffset;
    press(down.h, down.v);
    release(down.h, down.v);
    EXPECT_EQ(h->scrollOffset, off);
}

TEST_F(Help, ShortTextDoesNotScroll)
{
    HelpPages* h = Load(Lines(5));
    EXPECT_EQ(h->lineCount, 5);
    CPoint down = Centre(h->downArrowRect);
    panel->onMouseDown(down, kLButton);
    time.run(1.0);
    panel->onMouseUp(down, kLButton);
    EXPECT_EQ(h->scrollOffset, 0);
    EXPECT_EQ(h->tabPos, 0);
}

TEST_F(Help, WrappingLosesNoLetter)
{
    std::string para;
    for (int i = 0; i < 60; ++i)
        para += "word" + std::to_string(i) + " ";
    const std::string longWord(150, 'W');
    const std::string last = "the end without a line break";
    HelpPages* h = Load(para + "\r\n" + longWord + "\r\n" + last);
    ASSERT_TRUE(h->wrapped);
    std::string joined;
    int i = 0;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    CDrawContext context(nullptr, s);
    context.setFont(kNormalFontSmaller, 0, kBoldFace);
    // The paragraph: blanks stay at the ends of the lines, every line fits.
    for (; joined.size() < para.size(); ++i) {
        ASSERT_LT(i, h->lineCount);
        joined += h->lines[i];
        EXPECT_LT(context.getStringWidth(h->lines[i]), 288 + context.getStringWidth("W")) << h->lines[i];
    }
    EXPECT_EQ(joined, para);
    EXPECT_GT(i, 2);
    // The long word breaks at the width, whole.
    joined.clear();
    for (; joined.size() < longWord.size(); ++i) {
        ASSERT_LT(i, h->lineCount);
        ASSERT_GT(std::strlen(h->lines[i]), 1u);
        joined += h->lines[i];
    }
    EXPECT_EQ(joined, longWord);
    // The last line keeps its last letter and is counted.
    EXPECT_STREQ(h->lines[i], last.c_str());
    EXPECT_EQ(h->lineCount, i + 1);
    cairo_surface_destroy(s);
}

TEST_F(Help, HashLineDrawsARuleAsLongAsTheLineBefore)
{
    HelpPages* h = Load("Notes: the panel\r\n################\r\nplain\r\n");
    ASSERT_EQ(h->lineCount, 3);
    cairo_surface_t* s = kittest::WhiteSurface(340, 200);
    {
        CDrawContext context(nullptr, s);
        h->DrawHelp(&context);
        context.setFont(kNormalFontSmaller, 0, kBoldFace);
        const int w = int(context.getStringWidth("Notes: the panel"));
        const int y = 8 + 12 + 2;
        const CColor highlight{240, 255, 240, 255};
        for (int x : {15, 14 + w / 2, 12 + w})
            EXPECT_TRUE(kittest::Near(kittest::Pixel(s, x, y), highlight, 8)) << x << kittest::Str(kittest::Pixel(s, x, y));
        for (int x : {15 + w, 20 + w, 200})
            EXPECT_TRUE(kittest::Near(kittest::Pixel(s, x, y), kWhiteCColor, 0)) << x;
    }
    cairo_surface_destroy(s);
}

TEST_F(Help, MissingOrOversizedFiles)
{
    delete panel->help;
    panel->help = new HelpPages(CRect(12, 12, 324, 192), Editor(), panel, (dir / "none.txt").string());
    HelpPages* h = panel->help;
    cairo_surface_t* s = kittest::WhiteSurface(340, 200);
    {
        CDrawContext context(nullptr, s);
        h->DrawHelp(&context);
    }
    EXPECT_FALSE(h->wrapped);
    // The message in its colour, centred in (12, 12, 312, 188).
    const CColor message{255, 255, 155, 255};
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 310; ++x)
            if (kittest::Near(kittest::Pixel(s, x, y), message, 20)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0);
    EXPECT_NEAR((minX + maxX) / 2.0, 162, 3);
    EXPECT_NEAR((minY + maxY) / 2.0, 100, 3);
    cairo_surface_destroy(s);
    CPoint down = Centre(h->downArrowRect);
    panel->screenMode = LumraPanel::kShowHelp;
    panel->onMouseDown(down, kLButton);
    panel->onMouseUp(down, kLButton);
    EXPECT_EQ(h->scrollOffset, 0);

    // A file of several megabytes is read up to the cap and wraps into at
    // most 800 lines.
    std::string big;
    while (big.size() < 3u << 20)
        big += Lines(1000);
    h = Load(big);
    EXPECT_EQ(h->lineCount, HelpPages::kMaxLines);
}

TEST_F(Help, ATrackNoLongerThanTheTabDividesByNothing)
{
    const fs::path p = dir / "help.txt";
    std::ofstream(p, std::ios::binary) << Lines(40);
    HelpPages h(CRect(12, 12, 324, 40), Editor(), panel, p.string());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 340, 60);
    {
        CDrawContext context(nullptr, s);
        h.DrawHelp(&context);
    }
    cairo_surface_destroy(s);
    ASSERT_LE(h.TrackRange(), 0);
    EXPECT_EQ(h.TabFor(100), 0);
    h.scrollMode = 3;
    CPoint where(320, 30);
    h.MouseMovedHelpScreen(where, kLButton);
    EXPECT_EQ(h.scrollOffset, 0);
    EXPECT_EQ(h.tabPos, 0);
    h.onMouseUp();
}

TEST_F(Help, ResourceTextLoadsAndWraps)
{
    panel->screenMode = LumraPanel::kShowHelp;
    cairo_surface_destroy(Draw());
    EXPECT_TRUE(panel->help->wrapped);
    EXPECT_GT(panel->help->lineCount, 12);
}

}  // namespace
}  // namespace editor_test
