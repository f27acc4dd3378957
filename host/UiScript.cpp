#include "host/UiScript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <vector>

#include "core/ActionFailures.h"
#include "host/Decimal.h"
#include "host/HostError.h"
#include "host/PendingFile.h"
#include "source/editor/ProgramFileName.h"
#include "testing/KitScript.h"

namespace host {

namespace {

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

bool ToLong(const std::string& s, long lo, long hi, long& out)
{
    double v = 0;
    if (!ReadDecimal(s, true, v) || v < double(lo) || v > double(hi))
        return false;
    out = long(v);
    return true;
}

bool ToSeconds(const std::string& s, double& out)
{
    double v = 0;
    if (!ReadDecimal(s, false, v) || !(v >= 0 && v <= 600))
        return false;
    out = v;
    return true;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The text with each UTF-8 byte-order mark in it written as <U+FEFF>: on a
// terminal it shows as nothing.
std::string MarksNamed(std::string text)
{
    constexpr char kNamed[] = "<U+FEFF>";
    for (size_t at = text.find(kByteOrderMark); at != std::string::npos;
         at = text.find(kByteOrderMark, at + sizeof kNamed - 1))
        text.replace(at, sizeof kByteOrderMark - 1, kNamed);
    return text;
}

// A line as a message quotes it (with its marks named when `marks`): whole
// up to a length a reader takes in at once, else its start and its size (a
// binary file's "line" may run to megabytes).
std::string Quoted(const ScriptLine& line, bool marks)
{
    constexpr size_t kWhole = 256, kStart = 80;
    static_assert(kWhole <= ScriptLines::kStartBytes);
    const std::string start = marks ? MarksNamed(line.start) : line.start;
    uint64_t size = line.length;
    if (marks) {
        // Each mark named adds five bytes; the blanks before the words hold none.
        for (size_t at = line.words.find(kByteOrderMark); at != std::string::npos;
             at = line.words.find(kByteOrderMark, at + 3))
            size += 5;
    }
    if (size <= kWhole)
        return start;
    return start.substr(0, kStart) + "... (" + std::to_string(size) + " bytes)";
}

// The name a line gives after its action word: the rest of the line without
// the blanks around it (spaces, tabs, a CR), which no one sees in a script.
std::string NameAfter(const std::string& line, const std::string& action)
{
    std::string name = line.substr(line.find(action) + action.size());
    const char* blanks = " \t\r";
    name.erase(0, name.find_first_not_of(blanks));
    name.erase(name.find_last_not_of(blanks) + 1);
    return name;
}

// The buttons and modifier keys the words from `first` on name (the left
// button unless `right` is allowed and given); `unknown` is called with a
// word that names none.
template <class Unknown>
long Buttons(const std::vector<std::string>& w, size_t first, bool rightAllowed, Unknown unknown)
{
    long buttons = kHIMouseLeft;
    for (size_t i = first; i < w.size(); ++i) {
        if (rightAllowed && w[i] == "right")
            buttons = (buttons & ~kHIMouseLeft) | kHIMouseRight;
        else if (w[i] == "shift")
            buttons |= kHIModShift;
        else if (w[i] == "command")
            buttons |= kHIModCommand;
        else if (w[i] == "option")
            buttons |= kHIModOption;
        else
            unknown(w[i]);
    }
    return buttons;
}

// Answers a menu with an entry of the menu that carries the wanted tag: the
// list that opened or one of its submenus (the category menus open inside
// the program file menu). A `menu` line chooses once: the list it opens
// takes the choice, and any list opened later (by a click or a drag) is
// left without a pick, as it is in the window.
class TagPopup : public ScriptedPopup {
public:
    // Arms the choice for the next list that opens.
    void arm(long menuTag, long entry)
    {
        tag = menuTag;
        index = entry;
    }
    long entries = -1;  // of the menu found; -1 when the list had none with the tag
    std::string unfit;  // why the armed entry is no choice (a separator, ...); empty when it is one

    KitMenuChoice choose(const KitMenuRequest& menu) override
    {
        // The choice is taken first: a list whose answer runs short of
        // memory (the editor says so) leaves none armed for the next one.
        const long wanted = tag;
        tag = -1;
        entries = -1;
        unfit.clear();
        requests.push_back(menu);
        KitMenuChoice path;
        const KitMenuRequest* found = Find(menu, wanted, path);
        if (!found)
            return {};
        entries = long(found->entries.size());
        if (index >= entries)
            return {};
        // What the list in the window lets no one pick is no pick here.
        const KitMenuRequest::Entry& e = found->entries[size_t(index)];
        unfit = e.separator ? "a separator" : e.submenu >= 0 ? "the title of a submenu" : e.disabled ? "disabled" : "";
        if (!unfit.empty())
            return {};
        path.push_back(index);
        return path;
    }

private:
    long tag = -1;  // -1: no choice armed
    long index = 0;

    static const KitMenuRequest* Find(const KitMenuRequest& menu, long tag, KitMenuChoice& path)
    {
        if (tag >= 0 && menu.tag == tag)
            return &menu;
        for (size_t e = 0; e < menu.entries.size(); ++e) {
            const int sub = menu.entries[e].submenu;
            if (sub < 0 || size_t(sub) >= menu.submenus.size())
                continue;
            path.push_back(long(e));
            if (const KitMenuRequest* r = Find(menu.submenus[size_t(sub)], tag, path))
                return r;
            path.pop_back();
        }
        return nullptr;
    }
};

// The script's lines; `read` is the one being run.
void RunLines(UnitHost& unit, EditorView& editor, const UiScript& script, uint32_t rate, uint32_t block,
              ScriptLine& read)
{
    const std::string& scriptPath = script.path;
    TagPopup popup;
    ScriptedText text;
    ScriptedFile file;
    // Where each answer still waiting for a dialog was given.
    struct Answer {
        long number;
        std::string quoted;  // the line as a message quotes it
        bool path;           // not a cancel
    };
    std::deque<Answer> answerLines;
    // The files the script has written or read so far: a picture may be
    // none of them, a program file no picture. A program file may be saved
    // and loaded again: that is what the editor's program files are for.
    std::vector<NamedFile> pictures, programFiles;
    // The view's timers run on virtual time, which the caller started
    // before the view was made.
    constexpr double kTimerPeriod = 1.0 / 15.0;
    std::vector<float> left(block), right(block);
    uint64_t sample = 0;
    auto runTime = [&](double seconds) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, false);
        editor.Picture();
    };

    while (script.lines.Next(read)) {
        const long number = read.number;
        // What the line says, from its first word on.
        const std::string& line = read.words;
        const std::string at = scriptPath + ":" + std::to_string(number) + ": ";
        // `marks`: the line quoted with its byte-order marks named.
        auto bad = [&](const std::string& why, bool marks = false) {
            throw HostError(at + why + ": '" + Quoted(read, marks) + "'");
        };
        // A NUL would end a name where the system reads it, and is no part
        // of a text file.
        if (read.nul)
            bad("the line holds a NUL byte (is the script a text file?)");
        const auto w = Words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (read.cut)
            bad("the line is too long: its words must end within " +
                std::to_string(ScriptLines::kHeldBytes >> 10) + " KiB of its first one");
        // What the editor asked of the scripted dialogs before this line is
        // done with: only the answers still waiting are kept.
        popup.requests.clear();
        text.requests.clear();
        file.requests.clear();
        file.outcomes.clear();
        const std::string& cmd = w[0];
        const size_t outcomes = file.outcomes.size();
        const size_t dialogs = file.requests.size(), answers = file.answers.size();
        // What the editor says it could not carry out from here on stops the
        // line: memory that ran short as out of memory, whatever else the
        // line then shows, unless a program file's refusal (below) tells why
        // in more words.
        const LumraActionFailureCount failures = LumraActionFailures();
        auto checkEditor = [&] {
            const LumraActionFailureCount now = LumraActionFailures();
            if (std::any_of(file.outcomes.begin() + long(outcomes), file.outcomes.end(),
                            [](const ScriptedFile::Outcome& o) { return !o.refusal.empty(); }))
                return;
            if (now.outOfMemory != failures.outOfMemory)
                throw std::bad_alloc();
            if (now.all != failures.all)
                bad("the editor could not carry out the action (an internal error)");
        };
        // A file the script writes or reads may not be one the run reads or
        // writes, nor one the script has written or read.
        auto checkFile = [&](const char* role, const std::string& path, bool againstProgramFiles) {
            std::vector<NamedFile> others = script.hostFiles;
            others.insert(others.end(), pictures.begin(), pictures.end());
            if (againstProgramFiles)
                others.insert(others.end(), programFiles.begin(), programFiles.end());
            try {
                CheckFileDiffers({role, path}, others);
            } catch (const HostError& e) {
                bad(e.message());
            }
        };
        long x = 0, y = 0;
        if (cmd == "click") {
            if (w.size() < 3 || !ToLong(w[1], 0, editor.Width() - 1, x) || !ToLong(w[2], 0, editor.Height() - 1, y))
                bad("click takes X Y inside the editor and then right, shift, command or option");
            const long buttons = Buttons(w, 3, true, [&](const std::string& word) {
                bad("unknown click modifier '" + word + "'");
            });
            editor.Mouse(HIMouseEvent::kMoved, x, y, 0);
            editor.Mouse(HIMouseEvent::kDown, x, y, buttons);
            editor.Mouse(HIMouseEvent::kUp, x, y, buttons);
            editor.Picture();
        } else if (cmd == "drag") {
            long x2 = 0, y2 = 0;
            if (w.size() < 5 || !ToLong(w[1], 0, editor.Width() - 1, x) || !ToLong(w[2], 0, editor.Height() - 1, y) ||
                !ToLong(w[3], -10000, 10000, x2) || !ToLong(w[4], -10000, 10000, y2))
                bad("drag takes X1 Y1 (inside the editor) X2 Y2, then shift, command or option");
            const long buttons = Buttons(w, 5, false, [&](const std::string& word) {
                bad("unknown drag modifier '" + word + "'");
            });
            editor.Mouse(HIMouseEvent::kMoved, x, y, 0);
            editor.Mouse(HIMouseEvent::kDown, x, y, buttons);
            const long steps = std::max(std::labs(x2 - x), std::labs(y2 - y));
            for (long i = 1; i <= steps; ++i)
                editor.Mouse(HIMouseEvent::kMoved, x + (x2 - x) * i / steps, y + (y2 - y) * i / steps, buttons);
            editor.Mouse(HIMouseEvent::kUp, x2, y2, buttons);
            editor.Picture();
        } else if (cmd == "menu" || cmd == "type") {
            long tag = 0;
            if (w.size() < 3 || !ToLong(w[1], 0, 100000, tag))
                bad(cmd == "menu" ? "menu takes TAG INDEX" : "type takes TAG TEXT");
            HIRect r;
            if (!editor.FindTag(tag, r))
                bad("no control carries tag " + w[1]);
            long index = 0;
            if (cmd == "menu") {
                if (w.size() != 3 || !ToLong(w[2], 0, 100000, index))
                    bad("menu takes TAG INDEX");
                popup.arm(tag, index);
            } else {
                const size_t start = line.find(w[1], line.find("type") + 4) + w[1].size();
                std::string typed = line.substr(start);
                typed.erase(0, typed.find_first_not_of(" \t"));
                text.type(typed);
            }
            const size_t before = cmd == "menu" ? popup.requests.size() : text.requests.size();
            const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
            editor.Mouse(HIMouseEvent::kMoved, cx, cy, 0);
            editor.Mouse(HIMouseEvent::kDown, cx, cy, kHIMouseLeft);
            editor.Mouse(HIMouseEvent::kUp, cx, cy, kHIMouseLeft);
            checkEditor();
            const size_t after = cmd == "menu" ? popup.requests.size() : text.requests.size();
            if (after == before) {
                popup.choices.clear();
                text.answers.clear();
                bad(cmd == "menu" ? "the control with tag " + w[1] + " opened no menu"
                                  : "the control with tag " + w[1] + " took no text");
            }
            if (cmd == "menu" && popup.entries < 0)
                bad("the menu that opened at tag " + w[1] + " holds no menu with that tag");
            if (cmd == "menu" && index >= popup.entries)
                bad("the menu with tag " + w[1] + " has no entry " + w[2]);
            if (cmd == "menu" && !popup.unfit.empty())
                bad("entry " + w[2] + " of the menu with tag " + w[1] + " is " + popup.unfit + ", not a choice");
            editor.Picture();
        } else if (cmd == "file") {
            if (w.size() < 2)
                bad("file takes PATH or cancel");
            if (w.size() == 2 && w[1] == "cancel") {
                file.cancel();
            } else {
                const std::string path = NameAfter(line, "file");
                // The editor reads or writes the path with its extension;
                // one too long for that it refuses itself.
                std::string programFile;
                if (programfile::ReachedFile(path.c_str(), programFile))
                    checkFile("the program file", programFile, false);
                file.choosePath(path);
            }
            answerLines.push_back({number, Quoted(read, false), !(w.size() == 2 && w[1] == "cancel")});
        } else if (cmd == "idle") {
            long n = 0;
            if (w.size() != 2 || !ToLong(w[1], 0, 100000, n))
                bad("idle takes a number of timer periods");
            runTime(double(n) * kTimerPeriod);
        } else if (cmd == "note") {
            long key = 0, velocity = 0;
            double seconds = 0;
            if (w.size() != 4 || !ToLong(w[1], 0, 127, key) || !ToLong(w[2], 1, 127, velocity) ||
                !ToSeconds(w[3], seconds))
                bad("note takes KEY (0-127) VELOCITY (1-127) SECONDS (0-600)");
            unit.Midi(0x90, uint8_t(key), uint8_t(velocity), 0);
            uint64_t frames = uint64_t(std::llround(seconds * rate));
            while (frames > 0) {
                const uint32_t n = uint32_t(std::min<uint64_t>(frames, block));
                unit.Render(sample, n, left.data(), right.data());
                sample += n;
                frames -= n;
                runTime(double(n) / rate);
            }
            unit.Midi(0x80, uint8_t(key), 0, 0);
        } else if (cmd == "png") {
            if (w.size() < 2)
                bad("png takes a file name");
            const std::string path = NameAfter(line, "png");
            checkFile("the picture", path, true);
            try {
                PendingFile picture(path);
                editor.WritePng(picture);
                picture.Commit();
            } catch (const HostError& e) {
                bad(e.message());
            }
            pictures.push_back({"the picture written on line " + std::to_string(number), path});
        } else if (cmd.compare(0, 3, kByteOrderMark) == 0) {
            // Invisible on a terminal: scripts joined into one file bring
            // the second one's mark along, and a mark may be written twice.
            // The message names each mark where it is.
            const std::string rest = MarksNamed(cmd.substr(3));
            const std::string before = rest.empty() ? "" : " before '" + rest + "'";
            const bool second =
                number == 1 && script.lines.BeganWithMark() && read.start.compare(0, 3, kByteOrderMark) == 0;
            bad(second ? "unknown action: a second byte-order mark (U+FEFF) follows the first" + before +
                             "; only one may begin the script"
                       : "unknown action: a byte-order mark (U+FEFF)" + before +
                             "; only the first line may begin with one",
                true);
        } else {
            bad("unknown action '" + cmd + "'");
        }
        checkEditor();
        // A dialog with no answer waiting would be cancelled: the script
        // meant something else.
        const size_t taken = answers + (cmd == "file" ? 1 : 0) - file.answers.size();
        if (file.requests.size() - dialogs > taken)
            bad("a file dialog opened and no file line before it answers it");
        // The editor tells what became of every path it took: one it said
        // nothing of (memory ran out as it told) may or may not be written.
        const auto paths = std::count_if(answerLines.begin(), answerLines.begin() + long(taken),
                                         [](const Answer& a) { return a.path; });
        if (file.outcomes.size() - outcomes < size_t(paths))
            bad("the editor did not say whether it saved or loaded the program file");
        answerLines.erase(answerLines.begin(), answerLines.begin() + long(taken));
        // A load or save the editor refused stops the script here; one it
        // carried out adds its file to the script's.
        for (size_t i = outcomes; i < file.outcomes.size(); ++i) {
            const ScriptedFile::Outcome& o = file.outcomes[i];
            // A path that reached no file is shown as it was given.
            std::string path;
            if (!programfile::ReachedFile(o.path.c_str(), path))
                path = o.path;
            if (o.refusal.empty()) {
                programFiles.push_back({std::string("the program file ") + (o.save ? "saved" : "loaded") +
                                            " on line " + std::to_string(number),
                                        path});
                continue;
            }
            if (path.size() > 80)
                path = path.substr(0, 80) + "... (" + std::to_string(path.size()) + " bytes)";
            bad(std::string(o.save ? "cannot save the program to '" : "cannot load the program from '") + path +
                "': " + o.refusal);
        }
    }
    if (!answerLines.empty()) {
        const Answer& a = answerLines.front();
        throw HostError(scriptPath + ":" + std::to_string(a.number) +
                        ": no file dialog opened to take this answer: '" + a.quoted + "'");
    }
}

}  // namespace

void RunUiScript(UnitHost& unit, EditorView& editor, const UiScript& script, uint32_t rate, uint32_t block)
{
    // A line that runs short of memory, in the host or in the editor (its
    // reading included), stops the script there and says so, as any line
    // that cannot be carried out.
    ScriptLine read;
    try {
        RunLines(unit, editor, script, rate, block, read);
    } catch (const std::bad_alloc&) {
        const long number = script.lines.Current();
        if (number == 0)
            throw;
        // A line that could not be read whole is not quoted.
        throw HostError(script.path + ":" + std::to_string(number) + ": out of memory" +
                        (read.number == number ? ": '" + Quoted(read, false) + "'" : ""));
    }
}

}  // namespace host
