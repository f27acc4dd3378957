/*
 * Walks text one UTF-8 sequence at a time and hands each piece, either the original bytes or an
 * escape, to a callback. The string version appends the pieces and the stream version writes them
 * straight out, so both give the same result for the same text.
 */
#include "host/Shown.h"

#include <cstdint>
#include <cstdio>

namespace host {

namespace {

// The length of the valid UTF-8 sequence at `at` (1 for ASCII), or 0.
size_t Utf8Length(std::string_view s, size_t at)
{
    const auto b = [&](size_t i) { return uint8_t(s[i]); };
    const uint8_t lead = b(at);
    size_t n = 0;
    uint32_t code = 0, least = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2, code = lead & 0x1Fu, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3, code = lead & 0x0Fu, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4, code = lead & 0x07u, least = 0x10000;
    else
        return 0;
    // Tested before a continuation byte is read, so a sequence cut off by the end of the text
    // gives 0 and is never read past.
    if (s.size() - at < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(at + i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (b(at + i) & 0x3Fu);
    }
    // E0 80 AF decodes to 0x2F, below the 0x800 a three-byte form must reach, so it is refused.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    // The C1 controls, U+0080..U+009F.
    if (code <= 0x9F)
        return 0;
    return n;
}

// Each piece of the shown text in turn, to `put(data, size)`.
template <class Put>
void Escape(std::string_view text, Put put)
{
    static const char kHex[] = "0123456789abcdef";
    for (size_t at = 0; at < text.size();) {
        const auto c = uint8_t(text[at]);
        const size_t n = Utf8Length(text, at);
        if (n > 1 || (n == 1 && c >= 0x20 && c != 0x7F && c != '\\')) {
            put(text.data() + at, n);
            at += n;
            continue;
        }
        switch (c) {
        case '\n': put("\\n", 2); break;
        case '\t': put("\\t", 2); break;
        case '\r': put("\\r", 2); break;
        case '\\': put("\\\\", 2); break;
        default: {
            const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
            put(escape, 4);
        }
        }
        // One byte on, even where a longer sequence was refused: C2 85 (U+0085) comes out as \xc2
        // and then \x85.
        ++at;
    }
}

}  // namespace

std::string Shown(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    Escape(text, [&](const char* data, size_t size) { shown.append(data, size); });
    return shown;
}

void WriteShown(std::FILE* to, std::string_view text)
{
    Escape(text, [&](const char* data, size_t size) { std::fwrite(data, 1, size, to); });
}

}  // namespace host
