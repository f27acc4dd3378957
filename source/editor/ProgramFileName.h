// The name a program file is saved and loaded under, from the path chosen in
// the file dialog. Header-only, so that a host driving the dialog can tell
// which file a path will reach.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace programfile {

constexpr size_t kMaxPath = 1024;  // the dialog's path buffer, terminator included

// The name rule: a three-letter extension of the file's own name (a dot and
// three characters that hold no dot) is replaced by ".fxp", any other path
// gets ".fxp" appended (a.txt -> a.fxp, a -> a.fxp, a.fxp -> a.fxp,
// a.json -> a.json.fxp, v1.0/a -> v1.0/a.fxp, a.b.c -> a.b.c.fxp: a dot among
// the three would let two names reach one file). False when the result does
// not fit kMaxPath.
inline bool FilePath(const char* chosen, std::string& out)
{
    std::string path = chosen ? chosen : "";
    const size_t n = path.size();
    const size_t slash = path.find_last_of('/');
    const size_t nameLength = slash == std::string::npos ? n : n - slash - 1;
    if (nameLength > 4 && path[n - 4] == '.' && path.find('.', n - 3) == std::string::npos)
        path.resize(n - 4);
    path += ".fxp";
    if (path.size() + 1 > kMaxPath)
        return false;
    out = std::move(path);
    return true;
}

// True when the chosen path names no file but a folder: nothing follows its
// last slash ("sub/", "/"), or it is a folder that exists ("sub", ".",
// "sub/..", a link to a folder). The name rule would make a hidden ".fxp"
// in it, or a file beside it: such a path is refused for saving and loading.
inline bool NamesFolder(const char* chosen)
{
    if (!chosen || !*chosen)
        return false;
    if (chosen[std::strlen(chosen) - 1] == '/')
        return true;
    struct stat st;
    return ::stat(chosen, &st) == 0 && S_ISDIR(st.st_mode);
}

// The file a chosen path reaches by the rule, in `out`; false when it names
// a folder or the result does not fit.
inline bool ReachedFile(const char* chosen, std::string& out)
{
    return !NamesFolder(chosen) && FilePath(chosen, out);
}

}  // namespace programfile
