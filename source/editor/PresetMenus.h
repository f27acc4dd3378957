// The program menus' arithmetic, apart from the window: which category menu
// lists a program, where an entry leads, and previous/next with wrap-around.
// The category menus list the bank's programs bucket by bucket; an entry's
// program number is its running number over all nine menus, which is the
// bank order when the bank is sorted by category.
#pragma once

#include <cstdint>

#include "ProgramData.h"

namespace presetmenus {

constexpr int kMenuCount = kCategoryCount;  // "Bass:" .. "Misc:"
extern const char* const kCategoryTitles[kMenuCount];
// The name field and menu entries take at most this many bytes of a name
// (UTF-8: fewer characters when they are not ASCII).
constexpr int kNameChars = 25;

// Category bucket 0..8 of a program, or -1 when it is listed in no menu.
int Bucket(const Program& program);

// Counts the programs each category menu lists.
void Count(const ProgramData& bank, int32_t counts[kMenuCount]);

// Menu (1..9, as an index of the editor's ten program menus) and entry of a
// program by its running number; false, with menu and entry unchanged, when
// the counts do not reach it.
bool FindPosition(const int32_t counts[kMenuCount], int program, int& menu, int& entry);

// The program an entry of category menu `category` (0..8) selects.
int ProgramAt(const int32_t counts[kMenuCount], int category, int entry);

int Previous(int program);
int Next(int program);

// What the name field hands over becomes a program name in place: control
// bytes (below 0x20, and 0x7F) are dropped, and the text is cut to at most
// kNameChars bytes without splitting a UTF-8 character.
void CleanName(char* text);

// Removes leading and trailing spaces in place; a text of spaces only stays.
void TopTailText(char* text);

}  // namespace presetmenus
