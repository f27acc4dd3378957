// Cutting a program name to a field. Names are UTF-8, but older files may
// hold Latin-1 ones; a cut must not leave half a character behind, since a
// text that is not whole UTF-8 is read (and drawn) byte by byte as Latin-1.
#pragma once

#include <cstddef>

// How many of the `length` bytes of `text` to keep for at most `limit`:
// `length` when it fits; for a text that is valid UTF-8, the start of the
// character the cut at `limit` would split; for any other text (Latin-1,
// one byte a character) `limit`.
size_t NameCut(const char* text, size_t length, size_t limit);

// True when the `length` bytes of `text` are valid UTF-8 (no overlong forms,
// surrogates or values past U+10FFFF).
bool IsUtf8(const char* text, size_t length);
