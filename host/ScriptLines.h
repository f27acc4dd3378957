// An editor script read a line at a time as it runs, so that a script of any
// length, and a line of any length (a long comment above all), runs in the
// same memory: of each line only its start (for messages), its size, whether
// it holds a NUL byte and its first kHeldBytes from the first word on are
// kept. The file is opened, and refused when it cannot be, is not a regular
// file or holds more than kMaxUiScriptBytes, when the reader is made, which
// the host does before it writes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/FileReader.h"

namespace host {

inline constexpr size_t kMaxUiScriptBytes = 4u << 20;

struct ScriptLine {
    long number = 0;
    // The line from its first byte that is not a blank (space, tab, CR,
    // vertical tab, form feed) on, without a CR that ends it: at most
    // kHeldBytes of it.
    std::string words;
    // The line's first bytes as they are, without a CR that ends it: the
    // whole line when it has no more than kStartBytes.
    std::string start;
    uint64_t length = 0;  // of the whole line, without a CR that ends it
    bool nul = false;     // a NUL byte anywhere in the line
    bool cut = false;     // what `words` leaves out is more than blanks
};

class ScriptLines {
public:
    static constexpr size_t kHeldBytes = 64u << 10;
    static constexpr size_t kStartBytes = 256;

    // HostError for a script that cannot be opened, is not a regular file
    // or holds more than kMaxUiScriptBytes.
    explicit ScriptLines(const std::string& path);
    ScriptLines(const ScriptLines&) = delete;
    ScriptLines& operator=(const ScriptLines&) = delete;

    // The next line, numbered from 1; false after the last. A byte-order
    // mark at the very start of the file is no part of the first line.
    // HostError when a read fails or the file has grown past the bound.
    bool Next(ScriptLine& line);
    // The number of the line being read or run: the one Next is reading,
    // else the last one it gave (0 before the first).
    long Current() const { return current_; }
    // Whether the file began with a byte-order mark.
    bool BeganWithMark() const { return beganWithMark_; }

private:
    // More of the file in the buffer; false at its end.
    bool Fill();

    std::string path_;
    FileReader file_;
    char buffer_[16384];
    size_t at_ = 0, end_ = 0;
    uint64_t read_ = 0;
    long number_ = 0;
    long current_ = 0;
    bool beganWithMark_ = false;
};

}  // namespace host
