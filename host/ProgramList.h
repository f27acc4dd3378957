// The unit's factory programs grouped by category. The presets give the
// numbers and names; the categories come from the program bank that the
// synthesizer keeps in its saved state under kBankStateKey: a raw record of
// a 4-byte head and 256 programs of 11,656 bytes, in which program n's
// category is the little-endian float at 4 + 11,656 n + 10,564, holding
// index / 9 (bucket int(9 x value), truncated, as the unit itself sorts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cf/CoreFoundation.h"
#include "host/UnitHost.h"

namespace host {

inline constexpr const char* kBankStateKey = "LumrwsSorak-DATA-KEY";
inline constexpr size_t kBankBytes = 2983940;
// The bank of the older, smaller layout, which the unit upgrades.
inline constexpr size_t kOldBankBytes = 1464836;
inline constexpr size_t kBankPrograms = 256;
inline constexpr size_t kProgramBytes = 11656;
inline constexpr size_t kProgramsOffset = 4;
inline constexpr size_t kCategoryOffset = 10564;
inline constexpr int kNumCategories = 9;
extern const char* const kCategoryNames[kNumCategories];
// The group of programs whose category is missing or out of range.
inline constexpr const char* kNoCategory = "(no category)";

// The category index 0..8 of program `number` in a bank of kBankBytes, or -1
// when the bank has no such program or the value is no category.
int ProgramCategory(const uint8_t* bank, int64_t number);

struct ProgramGroup {
    std::string name;
    std::vector<Preset> programs;  // in the presets' order
};

// Non-empty groups in category order, then kNoCategory.
std::vector<ProgramGroup> GroupByCategory(const std::vector<Preset>& presets, const uint8_t* bank);

// The bank in a saved state. Null when the state has none; throws HostError
// when it has one that is not data of kBankBytes.
const uint8_t* BankOfState(CFPropertyListRef state);

// The listing --list-programs prints: grouped when the unit keeps a bank,
// else one line per program. `warning` gets a note for the user when the
// bank was there but unusable.
std::string FormatProgramList(const std::vector<Preset>& presets, CFPropertyListRef state, std::string& warning);

}  // namespace host
