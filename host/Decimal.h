// Numbers as the host reads them, from options and script lines alike.
#pragma once

#include <cstdlib>
#include <string>

namespace host {

// Plain decimal: an optional '-', digits, and (unless `whole`) at most one
// '.' among them; nothing else, so no blank before or after, no '+', no hex
// and no exponent. True with the number in `out`.
inline bool ReadDecimal(const std::string& text, bool whole, double& out)
{
    size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !whole && !point)
            point = true;
        else
            return false;
    }
    if (!digits)
        return false;
    out = std::strtod(text.c_str(), nullptr);
    return true;
}

}  // namespace host
