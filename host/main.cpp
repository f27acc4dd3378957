// The host program: opens the synthesizer unit from its library, plays a
// Standard MIDI File (or a short demo phrase) through it and writes the audio.

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/AudioFileWriter.h"
#include "host/HostError.h"
#include "host/MidiFile.h"
#include "host/Player.h"
#include "host/UnitHost.h"

#ifndef LUMRA_DEFAULT_UNIT_PATH
#define LUMRA_DEFAULT_UNIT_PATH "libLumraSorak.so"
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;
constexpr uint64_t kMaxSeconds = 24 * 3600;

std::atomic<bool> gInterrupted{false};

void OnSignal(int)
{
    gInterrupted.store(true);
}

struct Options {
    std::string midiPath;
    std::string output;
    std::string program;
    std::string unitPath = LUMRA_DEFAULT_UNIT_PATH;
    std::string entry = host::UnitHost::kDefaultEntry;
    uint32_t rate = 44100;
    uint32_t block = 512;
    double tail = 2.0;
    bool listPrograms = false;
    bool quiet = false;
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
                 "  -u, --unit PATH       the unit library [%s]\n"
                 "      --entry NAME      the unit's entry point [%s]\n"
                 "  -l, --list-programs   print the unit's programs and exit\n"
                 "  -q, --quiet           no progress display\n"
                 "  -h, --help            show this text\n",
                 LUMRA_DEFAULT_UNIT_PATH, host::UnitHost::kDefaultEntry);
}

bool ParseUnsigned(const char* s, uint32_t lo, uint32_t hi, uint32_t& out)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s, &end, 10);
    if (errno || end == s || *end || s[0] == '-' || v < lo || v > hi)
        return false;
    out = uint32_t(v);
    return true;
}

bool ParseSeconds(const char* s, double& out)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (errno || end == s || *end || !(v >= 0.0 && v <= 600.0))
        return false;
    out = v;
    return true;
}

// Returns -1 to go on, else the exit code.
int ParseOptions(int argc, char** argv, Options& o)
{
    enum { kEntry = 1000 };
    static const option longOptions[] = {
        {"output", required_argument, nullptr, 'o'},  {"program", required_argument, nullptr, 'p'},
        {"rate", required_argument, nullptr, 'r'},    {"block", required_argument, nullptr, 'b'},
        {"tail", required_argument, nullptr, 't'},    {"unit", required_argument, nullptr, 'u'},
        {"entry", required_argument, nullptr, kEntry}, {"list-programs", no_argument, nullptr, 'l'},
        {"quiet", no_argument, nullptr, 'q'},         {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "o:p:r:b:t:u:lqh", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'o':
            o.output = optarg;
            break;
        case 'p':
            o.program = optarg;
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
            o.unitPath = optarg;
            break;
        case kEntry:
            o.entry = optarg;
            break;
        case 'l':
            o.listPrograms = true;
            break;
        case 'q':
            o.quiet = true;
            break;
        case 'h':
            Usage(stdout);
            return 0;
        default:
            Usage(stderr);
            return kExitUsage;
        }
    }
    if (argc - optind > 1) {
        std::fprintf(stderr, "lumra_host: give at most one MIDI file\n");
        return kExitUsage;
    }
    if (optind < argc)
        o.midiPath = argv[optind];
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
    }

    void Finish()
    {
        if (enabled_ && lastPercent_ >= 0)
            std::fputc('\n', stderr);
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
        for (const host::Preset& p : presets)
            std::printf("%4d  %s\n", p.number, p.name.c_str());
        if (presets.empty())
            std::fprintf(stderr, "lumra_host: the unit offers no programs\n");
        return 0;
    }

    // Everything that can be refused is checked before the output is made.
    host::AudioFileTypeFor(o.output);
    const host::MidiFile file =
        o.midiPath.empty() ? host::ParseMidiFile(host::DemoMidiFile()) : host::ReadMidiFile(o.midiPath);
    const host::Song song = host::ScheduleSong(file, o.rate);
    const auto tailFrames = uint64_t(std::llround(o.tail * o.rate));
    if (song.endSample > kMaxSeconds * o.rate)
        throw host::HostError("'" + o.midiPath + "' lasts longer than " + std::to_string(kMaxSeconds / 3600) +
                              " hours");

    host::UnitHost unit(o.unitPath, o.entry);
    unit.Start(o.rate, o.block);
    if (!o.program.empty())
        unit.SelectPreset(host::FindPreset(unit.FactoryPresets(), o.program));

    host::AudioFileWriter out(o.output, int(o.rate), 2);
    ProgressBar bar(terminal, o.rate);
    try {
        host::PlaySong(
            unit, song, {o.block, tailFrames}, out, [&](uint64_t done, uint64_t total) { bar.Update(done, total); },
            &gInterrupted);
    } catch (...) {
        bar.Finish();
        throw;
    }
    bar.Finish();
    out.Commit();
    if (terminal)
        std::fprintf(stderr, "wrote %s: %.2f s at %u Hz\n", o.output.c_str(),
                     double(song.endSample + tailFrames) / o.rate, o.rate);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const int code = ParseOptions(argc, argv, options); code >= 0)
        return code;

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumra_host: %s\n", e.what());
        return gInterrupted.load() ? kExitInterrupted : kExitFailure;
    }
}
