// The host program end to end: opens the unit, plays a dense MIDI file and
// writes the audio. The "rtf" counter is seconds of audio per second of wall
// time for the whole run (start-up and file writing included).
// Long editor scripts: the host's peak memory against the script's length
// and its lines' length.
// The audio file writer alone: a minute of stereo written as WAV and as FLAC.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/AudioFileWriter.h"

namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

void PutVarLen(std::vector<uint8_t>& b, uint32_t v)
{
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    while (n--)
        b.push_back(static_cast<uint8_t>(bytes[n] | (n ? 0x80 : 0)));
}

// 32 bars at 120 bpm of four-note chords over a moving bass and an arpeggio:
// up to sixteen notes sound at once.
std::string WriteSong()
{
    const int ppq = 480;
    std::vector<uint8_t> track;
    // Tempo 120 bpm.
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    struct Event {
        uint32_t tick;
        uint8_t status, d1, d2;
    };
    std::vector<Event> events;
    const int roots[4] = {48, 53, 55, 50};
    for (int bar = 0; bar < 32; ++bar) {
        const uint32_t start = static_cast<uint32_t>(bar * 4 * ppq);
        const int root = roots[bar % 4];
        for (int v : {0, 4, 7, 11, 14, 16}) {
            events.push_back({start, 0x90, static_cast<uint8_t>(root + 12 + v), 80});
            events.push_back({start + 4 * ppq - 10, 0x80, static_cast<uint8_t>(root + 12 + v), 0});
        }
        for (int beat = 0; beat < 4; ++beat) {
            const uint32_t t = start + static_cast<uint32_t>(beat * ppq);
            events.push_back({t, 0x91, static_cast<uint8_t>(root - 12), 100});
            events.push_back({t + ppq - 20, 0x81, static_cast<uint8_t>(root - 12), 0});
            for (int s = 0; s < 4; ++s) {
                const uint8_t note = static_cast<uint8_t>(root + 24 + (s * 5 + beat * 3) % 12);
                events.push_back({t + static_cast<uint32_t>(s * ppq / 4), 0x92, note, 90});
                events.push_back({t + static_cast<uint32_t>(s * ppq / 4 + ppq), 0x82, note, 0});
            }
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    uint32_t last = 0;
    for (const Event& e : events) {
        PutVarLen(track, e.tick - last);
        last = e.tick;
        track.insert(track.end(), {e.status, e.d1, e.d2});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, static_cast<uint8_t>(ppq >> 8),
                                 static_cast<uint8_t>(ppq & 0xFF), 'M', 'T', 'r', 'k'};
    Put32(file, static_cast<uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    const std::string path = "bench-song.mid";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return path;
}

void BM_HostRendersSong(benchmark::State& state)
{
    const std::string song = WriteSong();
    const double audioSeconds = 32 * 2.0 + 2.0;  // 32 bars of 2 s, plus the tail
    const std::string command = std::string(LUMRA_HOST_EXE) + " -q -p 2 --set 72=1 -o bench-song.wav " + song;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the host failed");
            break;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    state.counters["rtf"] = total > 0 ? audioSeconds * static_cast<double>(state.iterations()) / total : 0;
    std::remove("bench-song.wav");
    std::remove(song.c_str());
}
BENCHMARK(BM_HostRendersSong)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

extern "C" char** environ;

// The host's largest resident size running a headless script (the kernel's
// high-water mark for the process), in MB; negative when the run failed.
double ScriptPeakMegabytes(const std::string& script)
{
    std::string exe = LUMRA_HOST_EXE, option = "--ui-script", name = script;
    char* argv[] = {exe.data(), option.data(), name.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    rusage usage{};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 || wait4(pid, &status, 0, &usage) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

// The highest peak of the host's runs of `script`, in MB (a failed run stops
// the benchmark with an error).
double MeasureScriptPeak(benchmark::State& state, const std::string& script)
{
    double peak = 0;
    for (auto _ : state) {
        const double run = ScriptPeakMegabytes(script);
        if (run < 0) {
            state.SkipWithError("the host failed");
            break;
        }
        peak = std::max(peak, run);
    }
    return peak;
}

// A script of N lines that each pick a program from a category menu, run
// headless. "peak_MB" should not grow with N.
void BM_LongScriptMemory(benchmark::State& state)
{
    const std::string script = "bench-script.txt";
    {
        FILE* f = std::fopen(script.c_str(), "w");
        for (int64_t i = 0; i < state.range(0); ++i)
            std::fputs("menu 139 1\n", f);
        std::fclose(f);
    }
    state.counters["peak_MB"] = MeasureScriptPeak(state, script);
    state.counters["lines"] = double(state.range(0));
    std::remove(script.c_str());
}
BENCHMARK(BM_LongScriptMemory)->Arg(10)->Arg(6000)->Unit(benchmark::kSecond)->Iterations(1);

// A script of `idle 0` and then comments, N MiB in all (the most a script
// holds is 4 MiB): one comment line (second argument 1) or short ones (0).
// "peak_MB" should be the same for every size as for `idle 0` alone: a
// script is read as it runs, and a line is not held whole.
void BM_LongCommentMemory(benchmark::State& state)
{
    const std::string script = "bench-comment.txt";
    {
        const size_t total = size_t(state.range(0)) << 20;
        std::string text = "idle 0\n";
        if (state.range(1)) {
            text += "#";
            text.append(total - text.size() - 2, 'x');
            text += "\n";
        } else {
            const std::string line = "# a short comment line\n";
            while (text.size() + line.size() <= total)
                text += line;
        }
        FILE* f = std::fopen(script.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    state.counters["peak_MB"] = MeasureScriptPeak(state, script);
    std::remove(script.c_str());
}
BENCHMARK(BM_LongCommentMemory)
    ->ArgsProduct({{1, 2, 4}, {1, 0}})
    ->ArgNames({"MiB", "one_line"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// A minute of stereo at 44.1 kHz written, as the player writes it (pieces of
// 8,192 frames), and finished (the header read back, the file flushed). The
// audio is a chord with a slow sweep and a little noise, so that FLAC has
// real work; the file goes to /dev/shm where there is one, so that the
// disk's flush does not drown the writer's own time. "MB/s" counts the
// float audio handed to the writer.
void BM_WriteAudioFile(benchmark::State& state, const char* name)
{
    constexpr uint32_t kRate = 44100;
    constexpr size_t kFrames = size_t(kRate) * 60;
    constexpr size_t kPiece = 8192;
    std::vector<float> audio(kFrames * 2);
    uint32_t noise = 1;
    for (size_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        double v = 0;
        for (double f : {110.0, 138.6, 164.8, 220.0})
            v += 0.2 * std::sin(2 * M_PI * f * t * (1 + 0.01 * std::sin(t)));
        noise = noise * 1664525u + 1013904223u;
        const double n = double(noise >> 8) / double(1 << 24) - 0.5;
        audio[2 * i] = float(v + 0.001 * n);
        audio[2 * i + 1] = float(0.9 * v - 0.001 * n);
    }
    const std::filesystem::path folder =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const std::string path = (folder / (std::string("lumra-bench-") + std::to_string(getpid()) + "-" + name)).string();
    for (auto _ : state) {
        host::AudioFileWriter out(path, int(kRate), 2, kFrames);
        for (size_t done = 0; done < kFrames; done += kPiece)
            out.Write(audio.data() + 2 * done, std::min(kPiece, kFrames - done));
        out.Commit();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(audio.size() * sizeof(float)));
    std::remove(path.c_str());
}
BENCHMARK_CAPTURE(BM_WriteAudioFile, wav, "bench.wav")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_WriteAudioFile, flac, "bench.flac")->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
