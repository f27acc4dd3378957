// Text from the user (paths, script lines) as the host shows it on a
// terminal: control characters would move the cursor, clear the screen or
// retitle the window, so they are written as escapes instead.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// The text with every control character (C0, DEL and the C1 range, as
// UTF-8 or as a lone byte), every byte that is not part of valid UTF-8, and
// the backslash itself written as an escape: \n, \t, \r, \\ or \xNN per byte.
// Text without them comes back as it was.
std::string Shown(const std::string& text);
// The same, written to the stream as it is made: with no memory to spare.
void WriteShown(std::FILE* to, std::string_view text);

}  // namespace host
