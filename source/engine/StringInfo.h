#pragma once
// Value-text formatters of the parameter texts. Each appends to a destination
// text bounded by its size.
struct StringInfo {
    char buffer[68] = {};
};
