#include "model/NameCut.h"

#include <algorithm>
#include <cstdint>

namespace {

// Bytes of the UTF-8 character a lead byte starts; 0 for a byte no character starts with.
size_t SequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
}

bool Continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

}  // namespace

bool IsUtf8(const char* text, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        const size_t n = SequenceLength(s[i]);
        if (n == 0 || n > length - i)
            return false;
        uint32_t code = s[i] & (0x7Fu >> n);
        for (size_t k = 1; k < n; ++k) {
            if (!Continuation(s[i + k]))
                return false;
            code = code << 6 | (s[i + k] & 0x3Fu);
        }
        constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (n > 1 && (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            return false;
        i += n;
    }
    return true;
}

size_t NameCut(const char* text, size_t length, size_t limit)
{
    if (length <= limit || !IsUtf8(text, length))
        return std::min(length, limit);
    // Back off to the lead byte of the character the cut falls into.
    size_t cut = limit;
    while (cut > 0 && Continuation(static_cast<unsigned char>(text[cut])))
        --cut;
    return cut;
}
