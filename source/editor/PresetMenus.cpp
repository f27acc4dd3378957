/*
 * Maps programs to category menu entries and back by counting, and tidies name text in place.
 * Count sorts the bank into buckets through Bucket; FindPosition and ProgramAt then work from
 * those counts alone, so the counts must be taken again after a category changes.
 */
#include "editor/PresetMenus.h"

#include <cstring>

#include "model/SharedWord.h"

namespace presetmenus {

const char* const kCategoryTitles[kMenuCount] = {"Bass:", "Keys:", "Pads:",   "Perc:", "SFX:",
                                                 "Solo:", "String:", "Wind:", "Misc:"};

int Bucket(const Program& program)
{
    // The audio thread may be storing the category (a host's automation).
    const float scaled = 9.0f * LoadShared(program.parGlobalCategory);
    // The negated test also catches NaN, which must not reach the int conversion. A category of
    // 0.5 scales to 4.5 and gives bucket 4; 1.0 scales to 9 and is listed nowhere.
    if (!(scaled >= 0.0f) || scaled >= float(kMenuCount))
        return -1;
    return int(scaled);
}

void Count(const ProgramData& bank, int32_t counts[kMenuCount])
{
    for (int c = 0; c < kMenuCount; ++c)
        counts[c] = 0;
    for (const Program& p : bank.programs)
        if (const int b = Bucket(p); b >= 0)
            ++counts[b];
}

bool FindPosition(const int32_t counts[kMenuCount], int program, int& menu, int& entry)
{
    if (program < 0)
        return false;
    int left = program;
    for (int c = 0; c < kMenuCount; ++c) {
        // With counts 3, 2, program 4 leaves 1 after the first menu, giving menu 2, entry 1;
        // ProgramAt takes the zero-based category 1 and returns 1 + 3 = 4.
        if (left < counts[c]) {
            menu = c + 1;
            entry = left;
            return true;
        }
        left -= counts[c] > 0 ? counts[c] : 0;
    }
    return false;
}

int ProgramAt(const int32_t counts[kMenuCount], int category, int entry)
{
    int n = entry;
    for (int c = 0; c < category && c < kMenuCount; ++c)
        n += counts[c];
    return n;
}

int Previous(int program)
{
    return program <= 0 ? kNumPrograms - 1 : program - 1;
}

int Next(int program)
{
    return program + 1 >= kNumPrograms ? 0 : program + 1;
}

void TopTailText(char* text)
{
    size_t lead = 0;
    while (text[lead] == ' ')
        ++lead;
    if (text[lead] == '\0')
        return;
    // The ranges overlap, hence memmove; the extra byte carries the terminator.
    std::memmove(text, text + lead, std::strlen(text + lead) + 1);
    size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == ' ')
        --end;
    text[end] = '\0';
}

void CleanName(char* text)
{
    size_t out = 0;
    for (size_t in = 0; text[in] != '\0'; ++in) {
        const auto c = static_cast<unsigned char>(text[in]);
        if (c >= 0x20 && c != 0x7F)
            text[out++] = text[in];
    }
    // Back off from a cut that falls on a continuation byte (10xxxxxx).
    if (out > size_t(kNameChars)) {
        // A two-byte character at bytes 24 and 25 is dropped whole, leaving 24 bytes.
        out = size_t(kNameChars);
        while (out > 0 && (static_cast<unsigned char>(text[out]) & 0xC0) == 0x80)
            --out;
    }
    text[out] = '\0';
}

}  // namespace presetmenus
