// The draw context: lines, polylines, polygons, rectangles, text, clipping
// under an offset, bitmap crops and blends, offscreen copies, and the faults
// it must not have (out-of-bounds sources, empty rectangles, bad text).
#include <gtest/gtest.h>

#include <cstring>

#include "KitTestSupport.h"
#include "vstgui/KitFont.h"

using namespace kittest;

namespace {

// Draws through a CDrawContext onto an in-memory cairo surface and reads single pixels back. The
// fixture gives each test its own white 240 by 240 surface and context, so tests can reuse
// coordinates freely. Colours, widths, fonts, offsets and clips stay set on the context between
// calls, so each test sets what it needs before it draws. Solid colours are compared exactly
// through Str, blended ones through Near, and text only by whether a box holds ink.
const CColor kWhite{255, 255, 255, 255};
const CColor kBlack{0, 0, 0, 255};
const CColor kRed{255, 0, 0, 255};
const CColor kGreen{0, 255, 0, 255};
const CColor kBlue{0, 0, 255, 255};
const CColor kYellow{255, 255, 0, 255};

class Scene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The surface comes first because the context is built on it.
        surface = WhiteSurface(240, 240);
        context = new CDrawContext(nullptr, surface);
    }
    void TearDown() override
    {
        // Named after the running test, so tests don't overwrite each other's picture. TearDown
        // also runs after a failed ASSERT, so a failing test still leaves its image.
        Save(surface, std::string("kit_scene_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                          ".png");
        // The context goes before the surface it draws on.
        context->forget();
        cairo_surface_destroy(surface);
    }
    CColor at(int x, int y) { return Pixel(surface, x, y); }
    // Whether any pixel of the box is far from white.
    bool inked(int l, int t, int r, int b)
    {
        // The right and bottom edges are excluded, so neighbouring boxes don't share pixels and an
        // empty box is never inked. Only the red channel counts: black, blue and green are ink,
        // while pure red and yellow pass as white.
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                if (at(x, y).red < 128)
                    return true;
        return false;
    }

    cairo_surface_t* surface = nullptr;
    CDrawContext* context = nullptr;
};

TEST_F(Scene, LinesAliasedAntiAliasedAndDotted)
{
    context->setFrameColor(kBlack);
    context->setDrawMode(kCopyMode);
    context->moveTo(CPoint(10, 10));
    context->lineTo(CPoint(50, 10));
    EXPECT_EQ(Str(at(10, 10)), Str(kBlack));
    EXPECT_EQ(Str(at(50, 10)), Str(kBlack));  // both ends drawn
    // The rows on both sides stay white, so the line is exactly one pixel thick.
    EXPECT_EQ(Str(at(30, 9)), Str(kWhite));
    EXPECT_EQ(Str(at(30, 11)), Str(kWhite));
    EXPECT_EQ(Str(at(51, 10)), Str(kWhite));

    // Aliased diagonal: only black or white pixels. Anti-aliased: greys.
    context->moveTo(CPoint(10, 20));
    context->lineTo(CPoint(50, 35));
    // Both loops add to this one flag. It has to be false after the aliased line, or the later
    // EXPECT_TRUE would prove nothing about the anti-aliased one.
    bool grey = false;
    for (int y = 18; y < 38; ++y)
        for (int x = 8; x < 52; ++x)
            grey |= at(x, y).red != 0 && at(x, y).red != 255;
    EXPECT_FALSE(grey);
    context->setDrawMode(kAntialias);
    context->moveTo(CPoint(10, 40));
    context->lineTo(CPoint(50, 55));
    for (int y = 38; y < 58; ++y)
        for (int x = 8; x < 52; ++x)
            grey |= at(x, y).red != 0 && at(x, y).red != 255;
    EXPECT_TRUE(grey);

    // Dotted, width 1: dashes one pixel long.
    context->setDrawMode(kCopyMode);
    context->setLineStyle(kLineOnOffDash);
    context->moveTo(CPoint(10, 60));
    context->lineTo(CPoint(50, 60));
    EXPECT_EQ(Str(at(10, 60)), Str(kBlack));
    // The pattern starts with ink at the first point, so even distances from x = 10 are black and
    // odd ones white.
    EXPECT_EQ(Str(at(11, 60)), Str(kWhite));
    EXPECT_EQ(Str(at(12, 60)), Str(kBlack));
    EXPECT_EQ(Str(at(13, 60)), Str(kWhite));
}

TEST_F(Scene, PolylineOfWidthTwo)
{
    context->setFrameColor(kBlue);
    context->setLineWidth(2);
    const CPoint points[3] = {CPoint(10, 30), CPoint(60, 30), CPoint(60, 80)};
    // Three points give two joined segments, one across to the corner (60, 30) and one down from
    // it.
    context->drawLines(points, 3);
    // Width 2 centred on y = 30 covers rows 29 and 30.
    EXPECT_EQ(Str(at(35, 29)), Str(kBlue));
    EXPECT_EQ(Str(at(35, 30)), Str(kBlue));
    EXPECT_EQ(Str(at(35, 28)), Str(kWhite));
    EXPECT_EQ(Str(at(35, 31)), Str(kWhite));
    // The same rule across: the vertical segment centred on x = 60 covers columns 59 and 60.
    EXPECT_EQ(Str(at(59, 55)), Str(kBlue));
    EXPECT_EQ(Str(at(60, 55)), Str(kBlue));
    EXPECT_EQ(Str(at(61, 55)), Str(kWhite));
    // One point draws nothing.
    const CPoint one[1] = {CPoint(100, 100)};
    context->drawLines(one, 1);
    EXPECT_EQ(Str(at(100, 100)), Str(kWhite));
}

TEST_F(Scene, AlphaPolygonAndFilledRectangle)
{
    // With alpha 100, green and blue fall from 255 to 255 - 100 = 155, while red stays at 255.
    context->setFillColor(CColor{255, 0, 0, 100});
    context->setFrameColor(kBlack);
    const CPoint quad[4] = {CPoint(10, 100), CPoint(60, 100), CPoint(60, 140), CPoint(10, 140)};
    context->drawPolygon(quad, 4, kDrawFilled, true);
    // 100/255 of red over white; filling draws no outline.
    EXPECT_TRUE(Near(at(30, 120), CColor{255, 155, 155, 255})) << Str(at(30, 120));
    // The corner would be dark if the black frame colour had been stroked; it matches the middle
    // instead.
    EXPECT_TRUE(Near(at(10, 100), CColor{255, 155, 155, 255})) << Str(at(10, 100));
    // The right edge is exclusive: a polygon reaching x = 60 ends with pixel 59.
    EXPECT_EQ(Str(at(60, 120)), Str(kWhite));

    context->setFillColor(kBlue);
    // Right and bottom are exclusive here too, so this fills columns 100 to 119 and rows 100 to
    // 129.
    context->drawRect(CRect(100, 100, 120, 130), kDrawFilled);
    EXPECT_EQ(Str(at(100, 100)), Str(kBlue));
    EXPECT_EQ(Str(at(119, 129)), Str(kBlue));
    EXPECT_EQ(Str(at(120, 129)), Str(kWhite));
    EXPECT_EQ(Str(at(119, 130)), Str(kWhite));

    // Empty and inverted rectangles draw nothing.
    context->setFillColor(kBlack);
    context->drawRect(CRect(150, 100, 150, 130), kDrawFilled);
    context->drawRect(CRect(170, 130, 160, 100), kDrawFilled);
    // The stroke would use the black frame colour set at the start, so the ink check below would
    // notice an outline as well as a fill.
    context->drawRect(CRect(150, 100, 150, 130), kDrawStroked);
    EXPECT_FALSE(inked(145, 95, 175, 135));
}

TEST_F(Scene, TextAlignedLeftCentredAndRight)
{
    context->setFont(kNormalFont, 0, kBoldFace);
    context->setFontColor(kBlack);
    // Each alignment gets a band of its own, so the box checks can't pick up another string's ink.
    context->drawString("Wg", CRect(0, 10, 240, 30), false, kLeftText);
    context->drawString("Wg", CRect(0, 40, 240, 60), false, kCenterText);
    context->drawString("Wg", CRect(0, 70, 240, 90), false, kRightText);
    // The cast drops any fraction, and glyph edges may be soft, so the boxes that must stay white
    // start 2 pixels further out.
    const int w = int(context->getStringWidth("Wg"));
    // Asserted, not just expected, because the boxes below are built from w. With w = 20 the
    // centred text must show within 110 to 130 and leave everything left of 108 and right of 132
    // white.
    ASSERT_GT(w, 10);
    ASSERT_LT(w, 30);
    EXPECT_TRUE(inked(0, 10, w, 30));
    EXPECT_FALSE(inked(w + 2, 10, 240, 30));
    EXPECT_TRUE(inked(120 - w / 2, 40, 120 + w / 2, 60));
    EXPECT_FALSE(inked(0, 40, 120 - w / 2 - 2, 60));
    EXPECT_FALSE(inked(120 + w / 2 + 2, 40, 240, 60));
    EXPECT_TRUE(inked(240 - w, 70, 240, 90));
    EXPECT_FALSE(inked(0, 70, 240 - w - 2, 90));
    // Vertically centred: nothing far above or below the rectangle's middle.
    EXPECT_FALSE(inked(0, 0, 240, 12));
    // No width, or inverted: nothing.
    context->drawString("Wg", CRect(100, 100, 100, 120), false, kLeftText);
    context->drawString("Wg", CRect(140, 100, 100, 120), false, kLeftText);
    // Inverted from top to bottom, where the one before is inverted from left to right.
    context->drawString("Wg", CRect(100, 140, 200, 120), false, kLeftText);
    EXPECT_FALSE(inked(90, 95, 240, 145));
}

TEST_F(Scene, TextWidthComesFromTheFixedFontFile)
{
    // The exact widths below hold for one font file only; with another font the test is skipped,
    // not failed.
    if (!KitFontIsFixed())
        GTEST_SKIP() << "font file of fonts-urw-base35 not installed";
    context->setFont(kNormalFontSmaller, 0, kBoldFace);
    const CCoord bold = context->getStringWidth("Lumra Sorak Help");
    context->setFont(kNormalFontSmaller, 0, kNormalFace);
    const CCoord plain = context->getStringWidth("Lumra Sorak Help");
    context->setFont(kNormalFont, 0, kNormalFace);
    const CCoord twelve = context->getStringWidth("Lumra Sorak Help");
    // Helvetica's advance widths: 8558, 8058 and 8058 thousandths of an em.
    EXPECT_EQ(bold, 86);
    // Widths come out as whole pixels: at size 10, 8.558 em is 85.58, so 86, and 8.058 em is
    // 80.58, so 81. At size 12, 8.058 em is 96.696, so 97.
    EXPECT_EQ(plain, 81);
    EXPECT_EQ(twelve, 97);
    EXPECT_EQ(context->getStringWidth(""), 0);
    EXPECT_EQ(context->getStringWidth(nullptr), 0);
}

TEST_F(Scene, BytesThatAreNotUTF8AreDrawnAsLatin1)
{
    context->setFont(kNormalFont, 0, kNormalFace);
    context->setFontColor(kBlack);
    // "été" in Latin-1 measures and draws like the same text in UTF-8.
    EXPECT_EQ(context->getStringWidth("\xe9t\xe9"), context->getStringWidth("\xc3\xa9t\xc3\xa9"));
    // In UTF-8, \xe9 must be followed by continuation bytes, \xff never occurs, and \x80 can't
    // start a character.
    context->drawString("\xe9t\xe9 \xff\x80", CRect(0, 0, 100, 20), false, kLeftText);
    context->drawString("\xc3", CRect(0, 20, 100, 40), false, kLeftText);  // cut sequence
    context->drawString("\xed\xa0\x80", CRect(0, 40, 100, 60), false, kLeftText);  // surrogate
    // A cairo context that has met an error, such as invalid UTF-8 passed to its text calls, keeps
    // that status and ignores later drawing. Hence this check, and the green rectangle below.
    EXPECT_EQ(cairo_status(context->getCairo()), CAIRO_STATUS_SUCCESS);
    EXPECT_TRUE(inked(0, 0, 100, 20));
    // The context still draws afterwards.
    context->setFillColor(kGreen);
    context->drawRect(CRect(200, 200, 210, 210), kDrawFilled);
    EXPECT_EQ(Str(at(205, 205)), Str(kGreen));
}

TEST_F(Scene, ClipUnderAnOffset)
{
    context->setOffset(CPoint(100, 100));
    context->setClipRect(CRect(0, 0, 20, 20));
    context->setFillColor(kGreen);
    // With the offset this would cover 90 to 139 on the surface; the clip cuts it to 100 to 119.
    context->drawRect(CRect(-10, -10, 40, 40), kDrawFilled);
    EXPECT_EQ(Str(at(100, 100)), Str(kGreen));
    EXPECT_EQ(Str(at(119, 119)), Str(kGreen));
    EXPECT_EQ(Str(at(99, 99)), Str(kWhite));
    EXPECT_EQ(Str(at(120, 120)), Str(kWhite));
    CRect clip;
    // The clip is reported in the same offset coordinates it was set in, not in surface pixels.
    context->getClipRect(clip);
    EXPECT_EQ(clip, CRect(0, 0, 20, 20));
    context->resetClipRect();
    // Lands at (130, 130), outside the old clip: the clip is gone but the offset still applies.
    context->drawRect(CRect(30, 30, 31, 31), kDrawFilled);
    EXPECT_EQ(Str(at(130, 130)), Str(kGreen));
}

TEST_F(Scene, BitmapCropsFromASourceOffsetAndNeverReadsOutside)
{
    CBitmap* strip = Bands(4, 4, {kRed, kGreen});  // 4 x 8, two frames
    CRect r(150, 10, 154, 14);
    // Source row 4 is the first row of the green frame.
    strip->draw(context, r, CPoint(0, 4));
    EXPECT_EQ(Str(at(150, 10)), Str(kGreen));
    EXPECT_EQ(Str(at(153, 13)), Str(kGreen));
    EXPECT_EQ(Str(at(154, 13)), Str(kWhite));
    // A source rectangle half outside: only the rows inside are drawn.
    CRect r2(150, 20, 154, 24);
    // Asks for source rows 6 to 9, but the strip ends at row 7, so only rows 20 and 21 of the
    // target are painted.
    strip->draw(context, r2, CPoint(0, 6));
    EXPECT_EQ(Str(at(150, 21)), Str(kGreen));
    EXPECT_EQ(Str(at(150, 22)), Str(kWhite));
    // Wholly outside, negative, empty: nothing.
    CRect r3(150, 30, 154, 34);
    strip->draw(context, r3, CPoint(0, 400));
    strip->draw(context, r3, CPoint(-20, -20));
    CRect r4(160, 30, 160, 34);
    strip->draw(context, r4, CPoint(0, 0));
    EXPECT_FALSE(inked(148, 28, 170, 40));
    strip->forget();
}

TEST_F(Scene, BitmapAlphaBlendAndMissingImage)
{
    CBitmap* red = Bands(10, 10, {kRed});
    CRect r(180, 10, 190, 20);
    // At alpha 128 of 255, green and blue keep 255 - 128 = 127 of the white beneath.
    red->drawAlphaBlend(context, r, CPoint(0, 0), 128);
    EXPECT_TRUE(Near(at(185, 15), CColor{255, 127, 127, 255})) << Str(at(185, 15));
    red->forget();

    // Set before the bitmap is built, since images are looked up by id in this folder.
    KitSetResourceDirectory("/nonexistent");
    CBitmap missing(207);
    EXPECT_EQ(missing.getWidth(), 0);
    EXPECT_EQ(missing.getHeight(), 0);
    EXPECT_FALSE(missing.isLoaded());
    CRect r2(0, 0, 240, 240);
    // The target covers the whole surface, so anything painted would reach the centre pixel
    // checked below.
    missing.draw(context, r2, CPoint(0, 0));
    missing.drawAlphaBlend(context, r2, CPoint(0, 0), 200);
    EXPECT_EQ(Str(at(120, 120)), Str(kWhite));
    // The folder is not part of the fixture, so it has to be changed back here or later tests in
    // this process would keep the nonexistent one.
    KitSetResourceDirectory("");
}

TEST_F(Scene, OffscreenPictureCopiedAndKept)
{
    CBitmap* bitmap = new CBitmap(static_cast<CFrame*>(nullptr), 20, 20);
    auto* off = new COffscreenContext(context, bitmap, true);
    off->setFillColor(kYellow);
    off->drawRect(CRect(0, 0, 20, 20), kDrawFilled);
    off->setFillColor(kBlue);
    off->drawRect(CRect(10, 10, 20, 20), kDrawFilled);
    // Copies onto the main context; (215, 215) there is (15, 15) in the picture, inside the blue
    // quarter.
    off->copyFrom(context, CRect(200, 200, 220, 220), CPoint(0, 0));
    EXPECT_EQ(Str(at(200, 200)), Str(kYellow));
    EXPECT_EQ(Str(at(215, 215)), Str(kBlue));
    // Copy of a part, from a source offset.
    off->copyFrom(context, CRect(200, 170, 210, 180), CPoint(10, 10));
    EXPECT_EQ(Str(at(200, 170)), Str(kBlue));
    // The picture persists in the bitmap after the context goes.
    off->forget();
    auto* again = new COffscreenContext(context, bitmap, true);
    // Nothing is drawn through this second context, so the yellow can only come from the bitmap.
    again->copyFrom(context, CRect(170, 200, 190, 220));
    EXPECT_EQ(Str(at(170, 200)), Str(kYellow));
    again->forget();
    bitmap->forget();
}

}  // namespace
