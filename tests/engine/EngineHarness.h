#pragma once
// A small harness around one engine: a plain test program and block rendering.
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "engine/LumraSorak.h"
#include "engine/Voice.h"
#include "model/Globals.h"

namespace test {

// A layer that plays a plain triangle, open filter, flat envelope, no
// modulation: its pitch and level are easy to measure.
inline void PlainInstrument(Instrument& inst, bool on)
{
    Instrument fresh;
    fresh.Set(nullptr);
    inst = fresh;
    inst.pWaveform.numPoints = 0;
    inst.pWaveform.AddPoint(0.0f, -1.0f, 0);
    inst.pWaveform.AddPoint(0.5f, 1.0f, 0);
    inst.pWaveform.increment = 0.001f;
    inst.ampADSR.Set(1, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.1f);
    inst.pitchADSR.Set(0, 16.0f, 0, 0, 0, 0.1f, 0, 0.2f, 0, 0.3f);
    inst.filterADSR.Set(1, 16.0f, 0, 0, 0, 0.1f, 0, 0.2f, 0, 0.3f);
    float* par = inst.Params();
    for (int i = 0; i < Instrument::kParCount; ++i)
        par[i] = 0.0f;
    inst.parVolumeGain = 1.0f;
    inst.parAmpKeyFollow = 0.5f;
    inst.parPan = 0.5f;
    inst.parFilterType = 0.0f;
    inst.parFilterFreq = 1.0f;
    inst.parFiltVolSens = inst.parFiltSpeedSens = inst.parFiltKeyFollow = 0.5f;
    inst.parAmpVolSens = 1.0f;  // level follows velocity
    inst.parAmpSpeedSens = 0.5f;
    inst.parPitchEnvVolSens = inst.parPitchEnvSpeedSens = 0.5f;
    inst.parOctaveTune = inst.parCoarseTune = inst.parFineTune = inst.parTuneKeyFollow = 0.5f;
    inst.parModGainPitch = inst.parModGainFilter = inst.parModGainVolume = 0.5f;
    inst.parInstOnOff = on ? 1.0f : 0.0f;
    for (LFOblock& b : inst.lfo) {
        b.waveform = 0;
        b.parModGainLfo = 0.5f;
    }
}

inline void PlainProgram(Program& p, int instrumentsOn = 1)
{
    for (int k = 0; k < kNumInstruments; ++k)
        PlainInstrument(p.insts[k], k < instrumentsOn);
    p.parCurrentInstrument = 0;
    p.parSoloOnOff = 0;
    p.parReverbWet = p.parReverbDry = p.parReverbTime = 0;
    p.parReverbLowPass = p.parReverbHighPass = 0;
    p.parChorusGain = p.parChorusTime = p.parChorusSpeed = p.parChorusDepth = p.parChorusFeedback = 0;
    p.parGlobalVolume = 0.5f;
    p.parPolyphony = 1.0f;
    p.parGlobalPortaSpeed = 0;
    p.parGlobalEnvTrigger = 1.0f;
    p.parGlobalCategory = 0;
    p.SetName("Plain");
}

struct Harness {
    std::unique_ptr<LumraSorak> engine = std::make_unique<LumraSorak>();
    std::vector<float> left, right;

    explicit Harness(float rate = 44100.0f, int instrumentsOn = 1)
    {
        PlainProgram(engine->programData.programs[0], instrumentsOn);
        engine->SelectProgram(0, rate);
    }
    LumraSorak& operator*() { return *engine; }
    LumraSorak* operator->() { return engine.get(); }
    Program& program() { return *engine->pCurrentProgram; }

    // Renders `frames` frames in blocks, appending to left/right.
    void Render(int frames, int block = 512)
    {
        std::vector<float> l(block), r(block);
        for (int done = 0; done < frames; done += block) {
            const int n = std::min(block, frames - done);
            float* out[2] = {l.data(), r.data()};
            engine->DoProcessReplacing(out, out, n);
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
        }
    }
    bool AllVoicesFree() const
    {
        for (Voice* v : engine->voices)
            if (v->age != 0)
                return false;
        return true;
    }
};

// Runs `body` on a host thread that has never rendered, and waits for it. A
// thread counts as one that renders from its first block on, for every
// engine and for good: the test program's own thread may have rendered in an
// earlier test, and would then take the paths of a thread that renders.
template <class Body>
void OnAHostThread(Body body)
{
    std::thread host(body);
    host.join();
}

// A host's audio thread: renders 128-frame blocks, a new note every 32nd,
// until it is stopped. Once made, it has rendered a block, so that work from
// other threads goes through it.
class RenderingThread {
public:
    explicit RenderingThread(LumraSorak& engine)
    {
        const uint32_t start = engine.blockCounter.load();
        thread_ = std::thread([this, &engine] {
            float l[128], r[128];
            float* out[2] = {l, r};
            for (int n = 0; !done_.load(); ++n) {
                if (n % 32 == 0)
                    engine.NoteOn(40 + n % 24, 100, 0);
                engine.DoProcessReplacing(out, out, 128);
            }
        });
        while (engine.blockCounter.load() == start)
            std::this_thread::yield();
    }
    RenderingThread(const RenderingThread&) = delete;
    RenderingThread& operator=(const RenderingThread&) = delete;
    ~RenderingThread() { Stop(); }
    void Stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

inline bool AllFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

inline float Peak(const std::vector<float>& v, size_t from = 0)
{
    float p = 0;
    for (size_t i = from; i < v.size(); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

// Upward zero crossings per second over [from, from + count).
inline double CrossingRate(const std::vector<float>& v, size_t from, size_t count, double rate)
{
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < from + count; ++i) {
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / static_cast<double>(last - first) : 0.0;
}

}  // namespace test
