#include "host/ScriptLines.h"

#include <cerrno>
#include <cstring>

#include "host/HostError.h"

namespace host {

namespace {

// What a line's words skip before them (the blanks a word ends at).
bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// What may follow the held words unread: the blanks a name drops at its end.
bool TrailingBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

HostError TooLarge(const std::string& path)
{
    return HostError("'" + path + "' is too large to be a script (more than " +
                     std::to_string(kMaxUiScriptBytes >> 20) + " MiB)");
}

HostError CannotRead(const std::string& path, int error)
{
    return HostError("cannot read '" + path + "': " + std::strerror(error));
}

}  // namespace

ScriptLines::ScriptLines(const std::string& path) : path_(path)
{
    switch (file_.Open(path.c_str())) {
    case FileStatus::ok:
        break;
    case FileStatus::cannotOpen:
        throw HostError("cannot open '" + path + "': " + std::strerror(file_.Error()));
    case FileStatus::notAFile:
        throw HostError("cannot read '" + path + "': not a regular file");
    default:
        throw CannotRead(path, file_.Error());
    }
    if (file_.Size() > kMaxUiScriptBytes)
        throw TooLarge(path);
    // A byte-order mark some editors put first is not part of the first line.
    beganWithMark_ = Fill() && end_ >= 3 && std::memcmp(buffer_, "\xEF\xBB\xBF", 3) == 0;
    if (beganWithMark_)
        at_ = 3;
}

bool ScriptLines::Fill()
{
    size_t got = 0;
    if (file_.Read(buffer_, sizeof buffer_, got) != FileStatus::ok)
        throw CannotRead(path_, file_.Error());
    // The size at opening is only a first answer: the file may grow.
    read_ += got;
    if (read_ > kMaxUiScriptBytes)
        throw TooLarge(path_);
    at_ = 0;
    end_ = got;
    return got > 0;
}

bool ScriptLines::Next(ScriptLine& line)
{
    current_ = number_ + 1;
    line.words.clear();
    line.start.clear();
    line.length = 0;
    line.nul = false;
    line.cut = false;
    bool any = false, ended = false;
    // The line's last byte, and whether `words` took it.
    char last = 0;
    bool lastHeld = false;
    while (!ended) {
        if (at_ == end_ && !Fill())
            break;
        any = true;
        const char* from = buffer_ + at_;
        const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - at_));
        const size_t n = newline ? size_t(newline - from) : end_ - at_;
        // Each store holds one byte more than it keeps, so that a closing
        // CR can be taken off.
        for (size_t i = 0; i < n; ++i) {
            const char c = from[i];
            if (line.start.size() <= kStartBytes)
                line.start += c;
            line.nul = line.nul || c == '\0';
            lastHeld = false;
            if (line.words.empty() && Blank(c)) {
            } else if (line.words.size() <= kHeldBytes) {
                line.words += c;
                lastHeld = true;
            } else if (!TrailingBlank(c)) {
                line.cut = true;
            }
        }
        if (n > 0)
            last = from[n - 1];
        line.length += n;
        at_ += n + (newline ? 1 : 0);
        ended = newline != nullptr;
    }
    if (!any) {
        current_ = number_;
        return false;
    }
    if (last == '\r') {
        if (line.start.size() == line.length)
            line.start.pop_back();
        if (lastHeld)
            line.words.pop_back();
        --line.length;
    }
    if (line.start.size() > kStartBytes)
        line.start.resize(kStartBytes);
    if (line.words.size() > kHeldBytes) {
        line.cut = line.cut || !TrailingBlank(line.words[kHeldBytes]);
        line.words.resize(kHeldBytes);
    }
    line.number = ++number_;
    return true;
}

}  // namespace host
