#include "audiounit/CategorySort.h"

#include <algorithm>
#include <cstdint>
#include <strings.h>

int CompareByCategory(const Program& pa, const Program& pb)
{
    const int ka = static_cast<int>(9.0f * pa.parGlobalCategory);
    const int kb = static_cast<int>(9.0f * pb.parGlobalCategory);
    if (ka != kb)
        return ka - kb;
    // Names end at their terminator, or at the end of the field.
    return strncasecmp(pa.name, pb.name, sizeof(pa.name));
}

namespace {

static_assert(kNumPrograms <= 256, "a program's place is a byte");

// The places of the programs in the order of the category sort, stable
// (programs that compare equal keep their order): each place goes in after
// every place before it that does not sort behind it.
void CategoryOrder(const Program* programs, uint8_t (&order)[kNumPrograms])
{
    for (int i = 0; i < kNumPrograms; ++i) {
        uint8_t* const end = order + i;
        uint8_t* const at = std::upper_bound(order, end, i, [programs](int a, uint8_t b) {
            return CompareByCategory(programs[a], programs[b]) < 0;
        });
        std::move_backward(at, end, end + 1);
        *at = static_cast<uint8_t>(i);
    }
}

// Moves the records so that place k holds the one that stood at order[k],
// by swaps in place: no record-sized buffer.
void Rearrange(Program* programs, const uint8_t (&order)[kNumPrograms])
{
    uint8_t at[kNumPrograms];     // which record each place holds now
    uint8_t where[kNumPrograms];  // and where each record is
    for (int k = 0; k < kNumPrograms; ++k)
        at[k] = where[k] = static_cast<uint8_t>(k);
    for (int k = 0; k < kNumPrograms; ++k) {
        const uint8_t wanted = order[k];
        const uint8_t from = where[wanted];
        if (from == k)
            continue;
        auto* a = reinterpret_cast<unsigned char*>(&programs[k]);
        std::swap_ranges(a, a + sizeof(Program), reinterpret_cast<unsigned char*>(&programs[from]));
        const uint8_t displaced = at[k];
        at[from] = displaced;
        where[displaced] = from;
        at[k] = wanted;
        where[wanted] = static_cast<uint8_t>(k);
    }
}

}  // namespace

void SortBankByCategory(Program* programs)
{
    uint8_t order[kNumPrograms];
    CategoryOrder(programs, order);
    Rearrange(programs, order);
}
