// The host program: opens the synthesizer unit from its library, plays a
// Standard MIDI File (or a short demo phrase) through it and writes the audio.
// It can start the unit from a saved state, set parameters before playing,
// save the unit's state afterwards, and list the unit's programs.

#include <getopt.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/AudioFileWriter.h"
#include "host/Decimal.h"
#include "host/EditorView.h"
#include "host/EditorWindow.h"
#include "host/HostError.h"
#include "host/MidiFile.h"
#include "host/PendingFile.h"
#include "host/Player.h"
#include "host/ProgramList.h"
#include "host/SameFile.h"
#include "host/ScriptLines.h"
#include "host/Shown.h"
#include "host/StandardStreams.h"
#include "host/StateFile.h"
#include "host/StopSignals.h"
#include "host/UiScript.h"
#include "host/UnitHost.h"
#include "model/ParameterTable.h"
#include "testing/KitScript.h"

#ifndef LUMRA_DEFAULT_UNIT_PATH
#define LUMRA_DEFAULT_UNIT_PATH "libLumraSorak.so"
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr uint64_t kMaxSeconds = 24 * 3600;
// The unit's parameters a host may set: its 94 global parameters.
constexpr AudioUnitParameterID kLastHostParameter = 93;

// Set by the first SIGINT or SIGTERM while the editor window is open.
std::atomic<bool> gWindowStop{false};

struct Setting {
    AudioUnitParameterID id;
    float value;
};

struct Options {
    std::string midiPath;
    std::string output;
    std::string program;
    std::string unitPath = LUMRA_DEFAULT_UNIT_PATH;
    std::string entry = host::UnitHost::kDefaultEntry;
    uint32_t rate = 44100;
    uint32_t block = 512;
    double tail = 2.0;
    std::string loadState;
    std::string saveState;
    std::vector<Setting> settings;
    bool noRender = false;
    bool listPrograms = false;
    bool quiet = false;
    bool help = false;
    bool editor = false;
    std::string editorPng;
    std::string uiScript;
    bool EditorMode() const { return editor || !editorPng.empty() || !uiScript.empty(); }
};

void Usage(FILE* to)
{
    std::fprintf(to,
                 "Usage: lumra_host [options] [MIDI-FILE]\n"
                 "\n"
                 "Plays a Standard MIDI File (without one, a short demo phrase) through the\n"
                 "synthesizer unit and writes the audio to a WAV or FLAC file.\n"
                 "\n"
                 "Options:\n"
                 "  -o, --output FILE     output file: .wav (32-bit float) or .flac (24-bit)\n"
                 "                        [default: the MIDI file's name with .wav, or demo.wav]\n"
                 "  -p, --program P       program number or name (see --list-programs)\n"
                 "  -r, --rate HZ         sample rate, 8000..384000 [44100]\n"
                 "  -b, --block FRAMES    frames per render call, 1..16384 [512]\n"
                 "  -t, --tail SECONDS    time rendered after the song's end, 0..600 [2]\n"
                 "  -s, --load-state FILE start the unit from a state saved with --save-state\n"
                 "  -S, --save-state FILE save the unit's state after playing, as an XML\n"
                 "                        property list (the whole program bank included)\n"
                 "      --set ID=VALUE    set parameter ID (0..93, global scope) to VALUE\n"
                 "                        before playing; may be repeated, applied in order\n"
                 "  -n, --no-render       play nothing and write no audio: only load, set and\n"
                 "                        save (no MIDI file or --output with it)\n"
                 "  -u, --unit PATH       the unit library [%s]\n"
                 "      --entry NAME      the unit's entry point [%s]\n"
                 "  -l, --list-programs   print the unit's factory programs, grouped by\n"
                 "                        category when the unit keeps a program bank, and exit\n"
                 "      --editor          show the unit's editor in a window while the unit\n"
                 "                        plays the MIDI file (or nothing) to the audio output;\n"
                 "                        closing the window ends the program (then -S saves)\n"
                 "      --editor-png FILE draw the editor without a window and write it as PNG\n"
                 "      --ui-script FILE  drive the editor without a window from a script (see\n"
                 "                        the README); with --editor-png the picture is taken\n"
                 "                        after the script\n"
                 "  -q, --quiet           no progress display\n"
                 "  -h, --help            show this text\n"
                 "\n"
                 "Before playing, the unit gets the loaded state first, then the program,\n"
                 "then the --set values.\n",
                 LUMRA_DEFAULT_UNIT_PATH, host::UnitHost::kDefaultEntry);
}

bool ParseUnsigned(const char* s, uint32_t lo, uint32_t hi, uint32_t& out)
{
    double v = 0;
    if (!host::ReadDecimal(s, true, v) || v < lo || v > hi)
        return false;
    out = uint32_t(v);
    return true;
}

bool ParseSeconds(const char* s, double& out)
{
    double v = 0;
    if (!host::ReadDecimal(s, false, v) || !(v >= 0.0 && v <= 600.0))
        return false;
    out = v;
    return true;
}

enum class SettingText { ok, malformed, notAnId };

// "ID=VALUE": the id in plain digits (no sign) and a plain decimal number.
// An id of any length that names no parameter the host sets is notAnId.
SettingText ParseSetting(const char* s, Setting& out, std::string& idText, std::string& valueText)
{
    const char* eq = std::strchr(s, '=');
    if (!eq)
        return SettingText::malformed;
    idText.assign(s, eq);
    valueText = eq + 1;
    double v = 0;
    if (idText.empty() || idText.find_first_not_of("0123456789") != std::string::npos ||
        !host::ReadDecimal(valueText, false, v))
        return SettingText::malformed;
    const size_t first = std::min(idText.find_first_not_of('0'), idText.size() - 1);
    if (idText.size() - first > 2 || std::stoul(idText.substr(first)) > kLastHostParameter)
        return SettingText::notAnId;
    out = {AudioUnitParameterID(std::stoul(idText.substr(first))), float(v)};
    return SettingText::ok;
}

// Whether a plain decimal text lies from 0 to `max` (a whole number) and
// whether it is whole, read from its digits: a float would round
// 1.00000001 to 1.
void PlaceDecimal(const std::string& text, unsigned max, bool& inside, bool& whole)
{
    const bool negative = text[0] == '-';
    const std::string digits = text.substr(negative ? 1 : 0);
    const size_t point = digits.find('.');
    std::string integer = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
    integer.erase(0, integer.find_first_not_of('0'));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    whole = fraction.empty();
    if (negative && !(integer.empty() && whole)) {
        inside = false;
        return;
    }
    const std::string top = max ? std::to_string(max) : "";
    const int order = integer.size() != top.size() ? (integer.size() < top.size() ? -1 : 1) : integer.compare(top);
    inside = order < 0 || (order == 0 && whole);
}

// Why the parameter does not take the value text (empty when it does):
// each takes 0..1, but a whole-number selector, which takes one of its
// indices.
std::string SettingFault(AudioUnitParameterID id, const std::string& valueText)
{
    const ParamInfo& row = ParamRow(ParamId(id));
    bool inside = false, whole = false;
    PlaceDecimal(valueText, row.whole ? unsigned(row.max) : 1u, inside, whole);
    if (row.whole) {
        if (inside && whole)
            return {};
        return "parameter " + std::to_string(id) + " (" + row.name + ") takes a whole number from 0 to " +
               std::to_string(int(row.max));
    }
    if (inside)
        return {};
    return "parameter " + std::to_string(id) + " (" + row.name + ") takes a value from 0 to 1";
}

// Whether what was written to the standard output reached it; says why
// not. A reader that has gone stops the program by SIGPIPE before this.
bool StandardOutputWritten()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "lumra_host: cannot write the standard output: %s\n", std::strerror(errno));
    return false;
}

// The long options' values: apart from every short option's letter, so
// that getopt's optopt tells a long option's refusal from a short one's.
constexpr int kLong = 0x100;

// getopt's refusals, in the host's own words: the option as given, then a
// pointer to the usage text.
void OptionError(int c, int argc, char** argv, const option* longOptions)
{
    // optopt is the letter of a short option (which may sit in a cluster
    // behind other words), else 0 or a long option's value: a long option
    // is the word before any '=' (getopt has moved past it).
    std::string given;
    const bool isLong = optopt == 0 || optopt >= kLong;
    const char* word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (isLong) {
        given = std::string(word, std::strcspn(word, "="));
        // "--=x" names nothing before its '=': the word is shown whole.
        if (given == "--")
            given = word;
    } else {
        given = std::string("-") + char(optopt);
    }
    std::string why = "unknown option '" + host::Shown(given) + "'";
    if (c == ':') {
        why = "option '" + host::Shown(given) + "' needs a value";
    } else if (isLong && optopt != 0) {
        // A known option (perhaps abbreviated) given a value it does not take.
        why = "option '" + host::Shown(given) + "' takes no value";
    } else if (given.size() > 2 && given[1] == '-') {
        int matches = 0;
        for (const option* o = longOptions; o->name; ++o)
            matches += std::strncmp(o->name, given.c_str() + 2, given.size() - 2) == 0;
        if (matches > 1)
            why = "option '" + host::Shown(given) + "' is ambiguous";
    }
    std::fprintf(stderr, "lumra_host: %s; see --help\n", why.c_str());
}

// An option's value, refused when empty: an empty name is always a mistake
// (an unset shell variable, a lost quote).
bool TakeValue(const char* option, const char* value, std::string& out)
{
    if (!*value) {
        std::fprintf(stderr, "lumra_host: %s needs a value, not an empty one\n", option);
        return false;
    }
    out = value;
    return true;
}

// Returns -1 to go on, else the exit code.
int ParseOptions(int argc, char** argv, Options& o)
{
    enum { kEntry = 1000, kSet, kEditor, kEditorPng, kUiScript };
    static const option longOptions[] = {
        {"output", required_argument, nullptr, kLong + 'o'},  {"program", required_argument, nullptr, kLong + 'p'},
        {"rate", required_argument, nullptr, kLong + 'r'},    {"block", required_argument, nullptr, kLong + 'b'},
        {"tail", required_argument, nullptr, kLong + 't'},    {"unit", required_argument, nullptr, kLong + 'u'},
        {"entry", required_argument, nullptr, kEntry}, {"list-programs", no_argument, nullptr, kLong + 'l'},
        {"quiet", no_argument, nullptr, kLong + 'q'},         {"help", no_argument, nullptr, kLong + 'h'},
        {"load-state", required_argument, nullptr, kLong + 's'}, {"save-state", required_argument, nullptr, kLong + 'S'},
        {"set", required_argument, nullptr, kSet},    {"no-render", no_argument, nullptr, kLong + 'n'},
        {"editor", no_argument, nullptr, kEditor},    {"editor-png", required_argument, nullptr, kEditorPng},
        {"ui-script", required_argument, nullptr, kUiScript},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    // The first option given that a listing does not take, by its long
    // name: a listing opens the unit and writes the list, and each other
    // option asks for something it does not do.
    std::string unlisted;
    // A leading ':' tells a missing value from an unknown option; opterr
    // keeps getopt's own message back.
    opterr = 0;
    while ((c = getopt_long(argc, argv, ":o:p:r:b:t:u:s:S:nlqh", longOptions, nullptr)) != -1) {
        // A long option with a letter is that letter.
        if (c >= kLong && c < kLong + 0x80)
            c -= kLong;
        if (unlisted.empty() && c != 'l' && c != 'u' && c != kEntry && c != 'q' && c != 'h')
            for (const option* known = longOptions; known->name; ++known)
                if (known->val == c || known->val == kLong + c)
                    unlisted = std::string("--") + known->name;
        switch (c) {
        case 'o':
            if (!TakeValue("--output", optarg, o.output))
                return kExitUsage;
            break;
        case 'p':
            if (!TakeValue("--program", optarg, o.program))
                return kExitUsage;
            break;
        case 'r':
            if (!ParseUnsigned(optarg, 8000, 384000, o.rate)) {
                std::fprintf(stderr, "lumra_host: the sample rate must be a whole number from 8000 to 384000\n");
                return kExitUsage;
            }
            break;
        case 'b':
            if (!ParseUnsigned(optarg, 1, 16384, o.block)) {
                std::fprintf(stderr, "lumra_host: the block size must be a whole number from 1 to 16384\n");
                return kExitUsage;
            }
            break;
        case 't':
            if (!ParseSeconds(optarg, o.tail)) {
                std::fprintf(stderr, "lumra_host: the tail must be from 0 to 600 seconds\n");
                return kExitUsage;
            }
            break;
        case 'u':
            if (!TakeValue("--unit", optarg, o.unitPath))
                return kExitUsage;
            break;
        case kEntry:
            if (!TakeValue("--entry", optarg, o.entry))
                return kExitUsage;
            break;
        case 's':
            if (!TakeValue("--load-state", optarg, o.loadState))
                return kExitUsage;
            break;
        case 'S':
            if (!TakeValue("--save-state", optarg, o.saveState))
                return kExitUsage;
            break;
        case kSet: {
            Setting setting{};
            std::string idText, valueText;
            const SettingText read = ParseSetting(optarg, setting, idText, valueText);
            if (read == SettingText::malformed) {
                std::fprintf(stderr,
                             "lumra_host: --set takes ID=VALUE, a whole-number parameter id and a "
                             "decimal number, not '%s'\n",
                             host::Shown(optarg).c_str());
                return kExitUsage;
            }
            if (read == SettingText::notAnId) {
                std::fprintf(stderr, "lumra_host: --set: %s is not a parameter id; the ids run from 0 to %u\n",
                             idText.c_str(), unsigned(kLastHostParameter));
                return kExitUsage;
            }
            if (const std::string fault = SettingFault(setting.id, valueText); !fault.empty()) {
                std::fprintf(stderr, "lumra_host: --set: %s, not '%s'\n", fault.c_str(),
                             host::Shown(valueText).c_str());
                return kExitUsage;
            }
            o.settings.push_back(setting);
            break;
        }
        case 'n':
            o.noRender = true;
            break;
        case kEditor:
            o.editor = true;
            break;
        case kEditorPng:
            if (!TakeValue("--editor-png", optarg, o.editorPng))
                return kExitUsage;
            break;
        case kUiScript:
            if (!TakeValue("--ui-script", optarg, o.uiScript))
                return kExitUsage;
            break;
        case 'l':
            o.listPrograms = true;
            break;
        case 'q':
            o.quiet = true;
            break;
        case 'h':
            o.help = true;
            break;
        default:
            OptionError(c, argc, argv, longOptions);
            return kExitUsage;
        }
    }
    if (o.help) {
        // A word meant for another command, or a MIDI file given by mistake.
        if (optind < argc) {
            std::fprintf(stderr, "lumra_host: --help takes no arguments, not '%s'\n", host::Shown(argv[optind]).c_str());
            return kExitUsage;
        }
        Usage(stdout);
        return StandardOutputWritten() ? 0 : kExitFailure;
    }
    if (o.listPrograms && (!unlisted.empty() || optind < argc)) {
        // An option or file a listing would pass over: the user meant
        // something else.
        std::fprintf(stderr, "lumra_host: --list-programs takes only --unit, --entry and --quiet, not %s\n",
                     !unlisted.empty() ? unlisted.c_str() : ("'" + host::Shown(argv[optind]) + "'").c_str());
        return kExitUsage;
    }
    if (argc - optind > 1) {
        std::fprintf(stderr, "lumra_host: give at most one MIDI file\n");
        return kExitUsage;
    }
    if (optind < argc && !TakeValue("the MIDI file", argv[optind], o.midiPath))
        return kExitUsage;
    if (o.EditorMode()) {
        if (o.noRender || !o.output.empty()) {
            std::fprintf(stderr, "lumra_host: the editor options write no audio: give no --output or --no-render\n");
            return kExitUsage;
        }
        if (!o.midiPath.empty() && !o.editor) {
            std::fprintf(stderr, "lumra_host: a MIDI file plays only in the editor window (--editor)\n");
            return kExitUsage;
        }
        return -1;
    }
    if (o.noRender) {
        if (!o.midiPath.empty() || !o.output.empty()) {
            std::fprintf(stderr, "lumra_host: --no-render writes no audio: give no MIDI file or --output with it\n");
            return kExitUsage;
        }
        return -1;
    }
    if (o.output.empty()) {
        if (o.midiPath.empty()) {
            o.output = "demo.wav";
        } else {
            std::string base = o.midiPath.substr(o.midiPath.find_last_of('/') + 1);
            const size_t dot = base.find_last_of('.');
            if (dot != std::string::npos && dot > 0)
                base.resize(dot);
            o.output = base + ".wav";
        }
    }
    return -1;
}

// The files the run reads and writes, which must all differ.
std::vector<host::NamedFile> HostFiles(const Options& o)
{
    std::vector<host::NamedFile> files;
    if (!o.midiPath.empty())
        files.push_back({"the MIDI file", o.midiPath});
    if (!o.loadState.empty())
        files.push_back({"--load-state", o.loadState});
    if (!o.uiScript.empty())
        files.push_back({"--ui-script", o.uiScript});
    files.push_back({"--unit", o.unitPath});
    if (!o.noRender && !o.EditorMode())
        files.push_back({"--output", o.output});
    if (!o.editorPng.empty())
        files.push_back({"--editor-png", o.editorPng});
    if (!o.saveState.empty())
        files.push_back({"--save-state", o.saveState});
    return files;
}

class ProgressBar {
public:
    explicit ProgressBar(bool enabled, uint32_t rate) : enabled_(enabled), rate_(rate) {}

    void Update(uint64_t done, uint64_t total)
    {
        if (!enabled_ || total == 0)
            return;
        const int percent = int(done * 100 / total);
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  %.1f / %.1f s", filled, "##############################",
                     kWidth - filled, "..............................", percent, double(done) / rate_,
                     double(total) / rate_);
        std::fflush(stderr);
        host::SetProgressLineOpen(true);
    }

    void Finish()
    {
        if (enabled_ && lastPercent_ >= 0) {
            std::fputc('\n', stderr);
            host::SetProgressLineOpen(false);
        }
    }

private:
    bool enabled_;
    uint32_t rate_;
    int lastPercent_ = -1;
};

int Run(const Options& o)
{
    const bool terminal = !o.quiet && isatty(STDERR_FILENO);

    if (o.listPrograms) {
        host::UnitHost unit(o.unitPath, o.entry);
        const auto presets = unit.FactoryPresets();
        // A unit without saved state lists its programs without categories.
        host::CFHolder state;
        try {
            state = unit.SaveState();
        } catch (const host::HostError&) {
        }
        std::string warning;
        std::fputs(host::FormatProgramList(presets, state.get(), warning).c_str(), stdout);
        if (!warning.empty())
            std::fprintf(stderr, "lumra_host: %s\n", host::Shown(warning).c_str());
        if (presets.empty())
            std::fprintf(stderr, "lumra_host: the unit offers no programs\n");
        return StandardOutputWritten() ? 0 : kExitFailure;
    }

    // Everything that can be refused is checked before anything is written.
    const std::vector<host::NamedFile> files = HostFiles(o);
    host::CheckFilesDiffer(files);
    host::CFHolder loaded;
    if (!o.loadState.empty())
        loaded = host::ReadStateFile(o.loadState);
    std::optional<host::ScriptLines> script;
    if (!o.uiScript.empty())
        script.emplace(o.uiScript);
    host::Song song;
    uint64_t tailFrames = 0;
    if (!o.noRender && !o.EditorMode()) {
        host::AudioFileTypeFor(o.output);
        const host::MidiFile file =
            o.midiPath.empty() ? host::ParseMidiFile(host::DemoMidiFile()) : host::ReadMidiFile(o.midiPath);
        song = host::ScheduleSong(file, o.rate);
        tailFrames = uint64_t(std::llround(o.tail * o.rate));
        if (song.endSample > kMaxSeconds * o.rate)
            throw host::HostError("'" + o.midiPath + "' lasts longer than " + std::to_string(kMaxSeconds / 3600) +
                                  " hours");
    }

    // Every output is made (under its temporary name) before the unit plays.
    std::optional<host::StateFileWriter> stateOut;
    if (!o.saveState.empty())
        stateOut.emplace(o.saveState);
    std::optional<host::PendingFile> pngOut;
    if (!o.editorPng.empty())
        pngOut.emplace(o.editorPng);
    std::optional<host::AudioFileWriter> out;
    if (!o.noRender && !o.EditorMode())
        out.emplace(o.output, int(o.rate), 2, song.endSample + tailFrames);

    host::UnitHost unit(o.unitPath, o.entry);
    unit.Start(o.rate, o.block);
    if (loaded)
        unit.RestoreState(loaded.get(), o.loadState);
    if (!o.program.empty())
        unit.SelectPreset(host::FindPreset(unit.FactoryPresets(), o.program));
    for (const Setting& s : o.settings)
        unit.SetParameter(s.id, s.value);

    if (o.EditorMode()) {
        {
            // Headless runs use virtual time, started before the view makes
            // its timers, and ended after the view is gone.
            std::optional<VirtualTime> virtualTime;
            if (!o.editor)
                virtualTime.emplace();
            host::EditorView view(unit);
            if (!o.uiScript.empty())
                host::RunUiScript(unit, view, {o.uiScript, *script, files}, o.rate, o.block);
            if (pngOut)
                view.WritePng(*pngOut);
            if (o.editor)
                host::RunEditorWindow(unit, view, {o.rate, o.block, o.midiPath, o.quiet}, &gWindowStop);
        }
        if (stateOut)
            stateOut->Write(unit.SaveState().get());
        // Both complete, and their targets checked again, before either
        // replaces its target.
        if (pngOut)
            pngOut->Finish();
        if (stateOut)
            stateOut->Finish();
        const host::CommitWindow committing;
        if (pngOut)
            pngOut->Commit();
        if (stateOut)
            stateOut->Commit();
        return 0;
    }
    if (!o.noRender) {
        ProgressBar bar(terminal, o.rate);
        try {
            host::PlaySong(
                unit, song, {o.block, tailFrames}, *out,
                [&](uint64_t done, uint64_t total) { bar.Update(done, total); });
        } catch (...) {
            bar.Finish();
            throw;
        }
        bar.Finish();
    }
    if (stateOut)
        stateOut->Write(unit.SaveState().get());

    // All outputs complete before any replaces its target.
    if (out)
        out->Finish();
    if (stateOut)
        stateOut->Finish();
    {
        const host::CommitWindow committing;
        if (out)
            out->Commit();
        if (stateOut)
            stateOut->Commit();
    }
    if (o.noRender)
        return 0;
    // The outputs are in place: the line needs no memory of its own.
    if (terminal) {
        std::fputs("wrote ", stderr);
        host::WriteShown(stderr, o.output);
        std::fprintf(stderr, ": %.2f s at %u Hz\n", double(song.endSample + tailFrames) / o.rate, o.rate);
    }
    return 0;
}

// The line that ends a failed run, for the exception in flight: its text
// is shown escaped, also when no memory is left to make the escaped copy.
int Failed() noexcept
{
    const auto say = [](std::string_view message) {
        try {
            std::fprintf(stderr, "lumra_host: %s\n", host::Shown(std::string(message)).c_str());
        } catch (const std::bad_alloc&) {
            std::fputs("lumra_host: ", stderr);
            host::WriteShown(stderr, message);
            std::fputc('\n', stderr);
        }
    };
    try {
        throw;
    } catch (const host::HostError& e) {
        say(e.message());
    } catch (const std::bad_alloc&) {
        // Said in words: the type's own name means nothing to a user.
        std::fputs("lumra_host: out of memory\n", stderr);
    } catch (const std::exception& e) {
        say(e.what());
    }
    host::RaiseDeferredStop();
    return kExitFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    host::HoldClosedStandardStreams();
    // The options take memory too: a failure there is told like any other.
    try {
        Options options;
        if (const int code = ParseOptions(argc, argv, options); code >= 0)
            return code;
        host::InstallStopHandlers(options.editor ? &gWindowStop : nullptr);
        return Run(options);
    } catch (...) {
        return Failed();
    }
}
