// The name a program file is saved and loaded under, from the path chosen in
// the file dialog. Header-only, so that a host driving the dialog can tell
// which file a path will reach.
#pragma once

#include <cstddef>
#include <string>

namespace programfile {

constexpr size_t kMaxPath = 1024;  // the dialog's path buffer, terminator included

// The name rule: a three-letter extension of the file's own name is replaced
// by ".fxp", any other path gets ".fxp" appended (a.txt -> a.fxp, a -> a.fxp,
// a.fxp -> a.fxp, a.json -> a.json.fxp, v1.0/a -> v1.0/a.fxp). False when the
// result does not fit kMaxPath.
inline bool FilePath(const char* chosen, std::string& out)
{
    std::string path = chosen ? chosen : "";
    const size_t n = path.size();
    const size_t slash = path.find_last_of('/');
    const size_t nameLength = slash == std::string::npos ? n : n - slash - 1;
    if (nameLength > 4 && path[n - 4] == '.')
        path.resize(n - 4);
    path += ".fxp";
    if (path.size() + 1 > kMaxPath)
        return false;
    out = std::move(path);
    return true;
}

}  // namespace programfile
