// Plays one held note of factory programs for days of samples and compares
// windows early and late in the note (a tool, not a test: a run of 2^32
// samples takes minutes per program).
//
//   probe_long_note [--rate R] [--samples N] [--window SECONDS] [--note K] program...
//
// For each program a fresh engine holds the note (velocity 100) at rate R
// (44100) and renders in blocks of 4096 frames, as fast as it goes. Three
// windows of SECONDS (20) are measured: one a minute into the note, one
// where 2^31 samples have passed and one past N samples (2^32 + 2^20). The
// later windows start a whole number of cycles (at its stated rate) of the
// voices' slowest moving shaper or LFO after the first, so all three start
// at the same point of its cycle. Each window gives the output's RMS and its zero crossings
// per second (both channels) and, for every shaper and LFO of the note's
// voices that moves, the depth of its smoothed output (half its range) and
// its period (from the crossings of its mean), read every 16 samples.
#include <pmmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/LumraSorak.h"
#include "engine/Voice.h"

namespace {

constexpr int kBlock = 4096;

// One modulator of the note's voices, as a window sees it.
struct Modulator {
    const WaveShaper* shaper;
    std::string name;
    int tick;  // samples per tick: 16 for an LFO, 32 for a shaper
};

struct WindowFigures {
    double rms = 0, crossingsPerSecond = 0;
    std::vector<double> depth, period;  // per modulator; period in seconds, 0 when no cycle
};

class LongNote {
public:
    LongNote(int program, float rate, int note) : rate_(rate), engine_(std::make_unique<LumraSorak>())
    {
        engine_->SetMaxFrames(kBlock);
        engine_->SelectProgram(program, rate);
        engine_->NoteOn(note, 100, 0);
        // The note's voices: the group the note took.
        for (Voice* v : engine_->voices)
            if (v->age != 0)
                voices_.push_back(v);
    }

    // Renders up to absolute sample `to` in long blocks.
    void RunTo(uint64_t to)
    {
        while (at_ < to) {
            const int n = static_cast<int>(std::min<uint64_t>(kBlock, to - at_));
            Render(n);
        }
    }

    // The moving modulators (found on the first call) and a window from here.
    WindowFigures Measure(double seconds)
    {
        if (modulators_.empty())
            FindModulators();
        const uint64_t frames = static_cast<uint64_t>(seconds * rate_);
        std::vector<std::vector<double>> series(modulators_.size());
        double power = 0;
        uint64_t crossings = 0;
        float lastL = 0, lastR = 0;
        for (uint64_t done = 0; done < frames; done += 16) {
            Render(16);
            for (int i = 0; i < 16; ++i) {
                const float l = left_[i], r = right_[i];
                power += double(l) * l + double(r) * r;
                if (done + i > 0) {
                    crossings += (l < 0) != (lastL < 0);
                    crossings += (r < 0) != (lastR < 0);
                }
                lastL = l;
                lastR = r;
            }
            for (size_t m = 0; m < modulators_.size(); ++m)
                series[m].push_back(modulators_[m].shaper->smoothed);
        }
        WindowFigures w;
        w.rms = std::sqrt(power / (2.0 * double(frames)));
        w.crossingsPerSecond = double(crossings) / (2.0 * seconds);
        for (const std::vector<double>& s : series) {
            double mean = 0;
            for (double v : s)
                mean += v;
            mean /= double(s.size());
            const auto [low, high] = std::minmax_element(s.begin(), s.end());
            const double depth = (*high - *low) / 2.0;
            // Period: from the first to the last rising crossing of the mean.
            double first = -1, last = -1;
            int cycles = -1;
            for (size_t i = 1; i < s.size(); ++i) {
                const double a = s[i - 1] - mean, b = s[i] - mean;
                if (a < 0 && b >= 0) {
                    const double t = (double(i) - 1.0 + a / (a - b)) * 16.0 / rate_;
                    if (first < 0)
                        first = t;
                    last = t;
                    ++cycles;
                }
            }
            w.depth.push_back(depth);
            w.period.push_back(cycles > 0 ? (last - first) / cycles : 0.0);
        }
        return w;
    }

    uint64_t At() const { return at_; }
    const std::vector<Modulator>& Modulators() const { return modulators_; }

    // Samples in one cycle, at its stated rate, of the slowest modulator
    // that moves in `w` (0 when none moves).
    double ReferenceCycle(const WindowFigures& w) const
    {
        double longest = 0;
        for (size_t m = 0; m < modulators_.size(); ++m) {
            const WaveShaper& s = *modulators_[m].shaper;
            if (s.frequency > 0.0f && w.depth[m] > 0.0)
                longest = std::max(longest, 2.0 * modulators_[m].tick * rate_ / s.frequency);
        }
        return longest;
    }

private:
    void Render(int n)
    {
        float* out[2] = {left_, right_};
        engine_->DoProcessReplacing(out, out, n);
        at_ += static_cast<uint64_t>(n);
    }

    void FindModulators()
    {
        static const char* const kShapers[4] = {"A", "B", "C", "D"};
        for (size_t k = 0; k < voices_.size(); ++k) {
            const Voice& v = *voices_[k];
            const std::string voice = "voice " + std::to_string(v.partIndex + 1);
            for (int j = 0; j < kNumLfos; ++j)
                if (v.lfoState[j].pShaper->volume != 0.0f)
                    modulators_.push_back({v.lfoState[j].pShaper, voice + " LFO " + std::to_string(j + 1), 16});
            for (int s = 0; s < 4; ++s)
                if (v.pShaper[s]->volume != 0.0f)
                    modulators_.push_back({v.pShaper[s], voice + " shaper " + kShapers[s], 32});
        }
    }

    float rate_;
    std::unique_ptr<LumraSorak> engine_;
    std::vector<Voice*> voices_;
    std::vector<Modulator> modulators_;
    uint64_t at_ = 0;
    float left_[kBlock], right_[kBlock];
};

void Report(const char* label, uint64_t at, float rate, const WindowFigures& w, const std::vector<Modulator>& mods)
{
    std::printf("  %-8s at %12llu samples (%7.2f h): RMS %.5f, zero crossings %.1f/s\n", label,
                static_cast<unsigned long long>(at), double(at) / rate / 3600.0, w.rms, w.crossingsPerSecond);
    for (size_t m = 0; m < mods.size(); ++m)
        if (w.depth[m] != 0.0 || w.period[m] != 0.0)
            std::printf("           %-20s %-8s depth %.5f  period %.5f s\n", mods[m].name.c_str(),
                        pLfoTypeNames[std::clamp<int>(mods[m].shaper->type, 0, kLfoTypeCount - 1)], w.depth[m],
                        w.period[m]);
}

}  // namespace

int main(int argc, char** argv)
{
    float rate = 44100.0f;
    uint64_t samples = (uint64_t{1} << 32) + (uint64_t{1} << 20);
    double window = 20.0;
    int note = 60;
    std::vector<int> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rate" && i + 1 < argc)
            rate = std::strtof(argv[++i], nullptr);
        else if (a == "--samples" && i + 1 < argc)
            samples = std::strtoull(argv[++i], nullptr, 0);
        else if (a == "--window" && i + 1 < argc)
            window = std::strtod(argv[++i], nullptr);
        else if (a == "--note" && i + 1 < argc)
            note = std::atoi(argv[++i]);
        else
            programs.push_back(std::atoi(argv[i]));
    }
    if (programs.empty()) {
        std::fprintf(stderr, "usage: probe_long_note [--rate R] [--samples N] [--window S] [--note K] program...\n");
        return 2;
    }
    // The unit renders with flush-to-zero and denormals-are-zero.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    for (int program : programs) {
        const auto start = std::chrono::steady_clock::now();
        LongNote n(program, rate, note);
        const uint64_t early = static_cast<uint64_t>(60.0 * rate);
        n.RunTo(early);
        const WindowFigures first = n.Measure(window);
        const double cycle = n.ReferenceCycle(first);
        std::printf("program %d, note %d at %g Hz, windows a whole number of %.4f s cycles apart\n", program, note, rate,
                    cycle / rate);
        Report("early", early, rate, first, n.Modulators());
        // Later windows at whole cycles of the reference from the first.
        for (const uint64_t nominal : {std::min(uint64_t{1} << 31, samples), samples}) {
            uint64_t at = nominal;
            if (cycle > 0) {
                const double k = std::ceil((double(nominal) - double(early)) / cycle);
                at = early + static_cast<uint64_t>(std::llround(k * cycle));
            }
            if (at < n.At())
                continue;
            n.RunTo(at);
            Report(nominal == samples ? "late" : "2^31", at, rate, n.Measure(window), n.Modulators());
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("  rendered %.2f h of sound in %.0f s\n", double(n.At()) / rate / 3600.0, took);
        std::fflush(stdout);
    }
    return 0;
}
