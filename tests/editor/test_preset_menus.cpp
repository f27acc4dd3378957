/*
 * Checks the model behind the preset menus, which splits the 256 programs of a bank over nine
 * category menus, and the helpers that tidy program names. Bucket turns a program's category into
 * a menu index, and Count tallies the programs for each menu. FindPosition and ProgramAt then
 * convert between a program number and its place in a menu from those counts alone, so their
 * answers agree with the categories only while the bank is ordered by category. FindPosition
 * numbers menus from 1, whereas ProgramAt takes them from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "editor/PresetMenus.h"
#include "engine/LumraSorak.h"

namespace pm = presetmenus;

namespace {

// The bank ordered by category as the factory bank is: Bass 0-32, Keys
// 33-66, Pads 67-87, then 28 programs in each of the other six menus.
inline void CategoryLayout(ProgramData& bank)
{
    // The counts add up to 256, so the loops below write every program exactly once.
    const int counts[9] = {33, 34, 21, 28, 28, 28, 28, 28, 28};
    int p = 0;
    for (int c = 0; c < 9; ++c)
        for (int i = 0; i < counts[c]; ++i, ++p)
            bank.programs[p].parGlobalCategory = float(c) * 0.11111111f;
}

TEST(PresetMenuModel, BankInCategoryOrderPositions)
{
    auto engine = std::make_unique<LumraSorak>();
    CategoryLayout(engine->programData);
    int32_t counts[pm::kMenuCount];
    pm::Count(engine->programData, counts);
    EXPECT_EQ(counts[0], 33);
    int total = 0;
    for (int32_t c : counts)
        total += c;
    EXPECT_EQ(total, 256);
    int menu = -7, entry = -7;
    // The first menu holds programs 0 to 32, so program 36 is entry 36 - 33 = 3 of the second.
    ASSERT_TRUE(pm::FindPosition(counts, 36, menu, entry));
    EXPECT_EQ(menu, 2);
    EXPECT_EQ(entry, 3);
    EXPECT_EQ(pm::ProgramAt(counts, 1, 3), 36);
    ASSERT_TRUE(pm::FindPosition(counts, 0, menu, entry));
    EXPECT_EQ(menu, 1);
    EXPECT_EQ(entry, 0);
    // Every program round-trips, and lies in the menu of its own category.
    for (int p = 0; p < kNumPrograms; ++p) {
        ASSERT_TRUE(pm::FindPosition(counts, p, menu, entry)) << p;
        EXPECT_EQ(pm::ProgramAt(counts, menu - 1, entry), p);
        EXPECT_EQ(menu - 1, pm::Bucket(engine->programData.programs[p])) << p;
    }
}

TEST(PresetMenuModel, ProgramsOutsideEveryBucketAreListedNowhere)
{
    auto engine = std::make_unique<LumraSorak>();
    CategoryLayout(engine->programData);
    // A category of 1.0 is just past the last bucket. It is given to the last program, so the
    // others keep their positions.
    engine->programData.programs[255].parGlobalCategory = 1.0f;
    int32_t counts[pm::kMenuCount];
    pm::Count(engine->programData, counts);
    int total = 0;
    for (int32_t c : counts)
        total += c;
    EXPECT_EQ(total, 255);
    int menu = -7, entry = -7;
    EXPECT_FALSE(pm::FindPosition(counts, 255, menu, entry));
    // A failed search leaves both outputs untouched, so callers must test the result before using
    // them.
    EXPECT_EQ(menu, -7);
    EXPECT_EQ(entry, -7);
    EXPECT_FALSE(pm::FindPosition(counts, -1, menu, entry));

    Program p;
    const struct {
        float category;
        // Each bucket is one ninth wide and includes its lower end. Both 1/9 and the shortened
        // 0.11111111 must give 1, so rounding may not drop them into bucket 0.
        int bucket;
    } cases[] = {{0.0f, 0}, {1.0f / 9.0f, 1}, {0.11111111f, 1}, {8.0f / 9.0f, 8}, {0.9999f, 8},
                 {1.0f, -1}, {-0.01f, -1}, {nanf(""), -1}};
    for (const auto& c : cases) {
        p.parGlobalCategory = c.category;
        EXPECT_EQ(pm::Bucket(p), c.bucket) << c.category;
    }
}

TEST(PresetMenuModel, PreviousAndNextWrap)
{
    EXPECT_EQ(pm::Previous(0), 255);
    EXPECT_EQ(pm::Next(255), 0);
    EXPECT_EQ(pm::Previous(10), 9);
    EXPECT_EQ(pm::Next(10), 11);
}

TEST(PresetMenuModel, TopTailText)
{
    // Text made only of spaces is left as it is, not emptied.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"  word  ", "word"}, {"   ", "   "}, {"", ""}, {"a b", "a b"}, {" a b", "a b"}, {"ab ", "ab"}};
    for (const auto& c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        pm::TopTailText(text);
        EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
    }
}

TEST(PresetMenuModel, CleanNameDropsControlBytesAndCutsOnCharacterBoundaries)
{
    // 25 bytes at most; "\xC3\xA9" is e-acute (2 bytes), "\xE2\x82\xAC" the
    // euro sign (3 bytes), "\xF0\x9F\x8E\xB9" a 4-byte character.
    const struct {
        // Control bytes go before the limit is applied: three of them plus 25 letters keep all 25
        // letters. A character that would cross the limit is dropped whole, so 24 letters and a
        // 2-byte character, 26 bytes, end up as 24.
        const char* in;
        const char* out;
    } cases[] = {
        {"a\x01\x1b[2Jb", "a[2Jb"},
        {"tab\there\nnew\x7f", "tabherenew"},
        {"\x1f\x01", ""},
        {"Init", "Init"},
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxy"},
        {"abcdefghijklmnopqrstuvwx\xC3\xA9", "abcdefghijklmnopqrstuvwx"},
        {"abcdefghijklmnopqrstuvw\xC3\xA9", "abcdefghijklmnopqrstuvw\xC3\xA9"},
        {"abcdefghijklmnopqrstuv\xE2\x82\xAC!", "abcdefghijklmnopqrstuv\xE2\x82\xAC"},
        {"abcdefghijklmnopqrstuvw\xE2\x82\xAC", "abcdefghijklmnopqrstuvw"},
        {"abcdefghijklmnopqrstuv\xF0\x9F\x8E\xB9", "abcdefghijklmnopqrstuv"},
        {"\x01\x02\x03" "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"},
    };
    for (const auto& c : cases) {
        char text[64];
        std::strcpy(text, c.in);
        pm::CleanName(text);
        EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
    }
}

}  // namespace
