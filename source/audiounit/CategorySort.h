#pragma once
// The bank's category sort: programs ordered by category bucket, then by name
// without case, stable, moved in place without a record-sized buffer or any
// allocation (a thread that renders may ask for it between blocks).
#include "ProgramData.h"

// Below zero, zero or above as a sorts before, with or after b.
int CompareByCategory(const Program& a, const Program& b);
// Rearranges the kNumPrograms records in that order.
void SortBankByCategory(Program* programs);
