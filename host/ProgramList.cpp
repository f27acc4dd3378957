/*
 * Sorts a unit's presets by the category stored in its program bank and formats them as text.
 * FormatProgramList gets the bank from BankOfState and passes it to GroupByCategory, which looks
 * up each preset with ProgramCategory. The bank pointer points into the state's own data, so the
 * state must stay alive while it is used.
 */
#include "host/ProgramList.h"

#include <bit>
#include <cstdio>
#include <new>

#include "host/HostError.h"

namespace host {

const char* const kCategoryNames[kNumCategories] = {"Bass", "Keys", "Pads",   "Perc", "SFX",
                                                    "Solo", "String", "Wind", "Misc"};

int ProgramCategory(const uint8_t* bank, int64_t number)
{
    // The sign is tested before the cast, which would turn a negative number into a huge one.
    if (!bank || number < 0 || uint64_t(number) >= kBankPrograms)
        return -1;
    const uint8_t* p = bank + kProgramsOffset + size_t(number) * kProgramBytes + kCategoryOffset;
    // Built byte by byte, so neither alignment nor the machine's byte order matters.
    const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    // A stored 0.6 gives 5.4 and so index 5, "Solo". The negated test below also turns away NaN,
    // which fails both comparisons.
    const float scaled = 9.0f * std::bit_cast<float>(bits);
    // Truncation toward zero: anything above -1 and below 9 is a bucket.
    if (!(scaled > -1.0f && scaled < 9.0f))
        return -1;
    return int(scaled);
}

std::vector<ProgramGroup> GroupByCategory(const std::vector<Preset>& presets, const uint8_t* bank)
{
    // The extra last slot collects the programs for which ProgramCategory answers -1.
    std::vector<ProgramGroup> all(kNumCategories + 1);
    for (int c = 0; c < kNumCategories; ++c)
        all[size_t(c)].name = kCategoryNames[c];
    all.back().name = kNoCategory;
    for (const Preset& p : presets) {
        const int c = ProgramCategory(bank, p.number);
        all[c < 0 ? kNumCategories : size_t(c)].programs.push_back(p);
    }
    std::vector<ProgramGroup> groups;
    for (ProgramGroup& g : all)
        if (!g.programs.empty())
            groups.push_back(std::move(g));
    return groups;
}

const uint8_t* BankOfState(CFPropertyListRef state)
{
    if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID())
        return nullptr;
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, kBankStateKey, kCFStringEncodingASCII);
    // No key is memory that ran short, not a state without a bank.
    if (!key)
        throw std::bad_alloc();
    // The value is borrowed from the dictionary, so only the key is released.
    CFTypeRef bank = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), key);
    CFRelease(key);
    if (!bank)
        return nullptr;
    if (CFGetTypeID(bank) != CFDataGetTypeID() || size_t(CFDataGetLength(static_cast<CFDataRef>(bank))) != kBankBytes)
        throw HostError("the unit's program bank is not in the expected layout");
    return CFDataGetBytePtr(static_cast<CFDataRef>(bank));
}

std::string FormatProgramList(const std::vector<Preset>& presets, CFPropertyListRef state, std::string& warning)
{
    const auto line = [](const Preset& p) {
        char number[16];
        std::snprintf(number, sizeof number, "%4d  ", int(p.number));
        return number + p.name + "\n";
    };
    const uint8_t* bank = nullptr;
    try {
        bank = BankOfState(state);
    } catch (const HostError& e) {
        // The bank stays null, which leads to the plain list below. A std::bad_alloc is not caught
        // here and reaches the caller.
        warning = e.message() + "; programs listed without categories";
    }
    std::string text;
    if (!bank) {
        for (const Preset& p : presets)
            text += line(p);
        return text;
    }
    for (const ProgramGroup& g : GroupByCategory(presets, bank)) {
        if (!text.empty())
            text += "\n";
        text += g.name + "\n";
        for (const Preset& p : g.programs)
            text += line(p);
    }
    return text;
}

}  // namespace host
