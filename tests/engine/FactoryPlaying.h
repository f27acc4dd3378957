#pragma once
// The ways a new user first plays a factory program, and what a render of
// one shows: its peak before the output stage, its loudest 100 ms and its
// DC offset.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/LumraSorak.h"
#include "engine/Voice.h"

namespace test {

constexpr int kPlayRate = 44100;

struct KeyEvent {
    int frame;
    int key;
    int velocity;  // 0 releases the key
};

struct Playing {
    std::string name;
    std::vector<KeyEvent> events;  // in frame order
    int frames;                    // the whole render, tail included
};

// Root position plus the octave, velocity 100.
inline Playing Chord(int root, int hold, int tail)
{
    Playing p{"chord " + std::to_string(root), {}, hold + tail};
    for (int key : {root, root + 4, root + 7, root + 12})
        p.events.push_back({0, key, 100});
    for (int key : {root, root + 4, root + 7, root + 12})
        p.events.push_back({hold, key, 0});
    return p;
}

inline Playing Note(int key, int velocity, int hold, int tail)
{
    return {"note " + std::to_string(key), {{0, key, velocity}, {hold, key, 0}}, hold + tail};
}

// The host program's demo phrase: a bass line at 100 bpm for a bar, then
// 120 bpm, answered an octave up on a second channel; 480 ticks a quarter.
inline Playing DemoPhrase(int tail)
{
    struct Step {
        int tick, length, key, velocity;
    };
    static const Step steps[] = {
        {0, 420, 33, 112},    {480, 200, 45, 84},   {720, 200, 43, 92},    {960, 440, 40, 122},
        {1440, 220, 38, 88},  {1680, 220, 40, 100}, {1920, 440, 41, 118},  {2400, 200, 45, 86},
        {2640, 200, 48, 96},  {2880, 420, 47, 120}, {3360, 220, 43, 90},   {3600, 220, 40, 104},
        {3840, 1500, 33, 127}, {960, 400, 52, 70},  {2880, 400, 59, 70},   {3840, 1400, 45, 64},
    };
    // 600000 us a quarter up to tick 1920, 500000 us after it; nearest frame.
    const auto frame = [](int tick) {
        const double us = tick <= 1920 ? tick * 1250.0 : 1920 * 1250.0 + (tick - 1920) * 500000.0 / 480.0;
        return static_cast<int>(std::floor(us * kPlayRate / 1e6 + 0.5));
    };
    Playing p{"phrase", {}, 0};
    for (const Step& s : steps) {
        p.events.push_back({frame(s.tick), s.key, s.velocity});
        p.events.push_back({frame(s.tick + s.length), s.key, 0});
    }
    // Releases sort before notes at the same frame, as the file orders them.
    std::stable_sort(p.events.begin(), p.events.end(), [](const KeyEvent& a, const KeyEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : (a.velocity == 0) > (b.velocity == 0);
    });
    p.frames = p.events.back().frame + tail;
    return p;
}

struct Measure {
    float peak = 0;        // before the output stage: 1 is full scale
    double loudestDb = -200;  // the loudest 100 ms, mean power of both channels, dBFS
    double dc = 0;         // the larger channel mean over the render
};

// Selects a program with nothing earlier left to hear: a selection frees every
// voice and clears the delays and effects; should a voice still sound, it is
// rendered out into the two scratch buffers (512 frames each) and the program
// selected again. The noise, the LFO copies and the chorus and reverb
// oscillators run on, as they do in a host.
inline void SelectFromSilence(LumraSorak& engine, int program, int rate, float* scratchLeft, float* scratchRight)
{
    float* scratch[2] = {scratchLeft, scratchRight};
    engine.SelectProgram(program, float(rate));
    for (int b = 0; b < 60 * rate / 512; ++b) {
        bool sounding = false;
        for (const Voice* v : engine.voices)
            sounding = sounding || v->age != 0;
        if (!sounding)
            break;
        engine.DoProcessReplacing(scratch, scratch, 512);
    }
    engine.SelectProgram(program, float(rate));
    engine.ResetMetersFollow();
}

// The engine, its program selected, plays `playing` into `left` and `right`
// (each at least the render long); every event falls on the first frame of a render
// call, as the host program cuts its calls.
inline void RenderSelected(LumraSorak& engine, const Playing& playing, std::vector<float>& left,
                           std::vector<float>& right)
{
    size_t next = 0;
    for (int done = 0; done < playing.frames;) {
        while (next < playing.events.size() && playing.events[next].frame <= done) {
            const KeyEvent& e = playing.events[next++];
            if (e.velocity > 0)
                engine.NoteOn(e.key, e.velocity, 0);
            else
                engine.NoteOff(e.key);
        }
        int end = std::min(playing.frames, done + 512);
        if (next < playing.events.size())
            end = std::min(end, playing.events[next].frame);
        float* out[2] = {left.data() + done, right.data() + done};
        engine.DoProcessReplacing(out, out, end - done);
        done = end;
    }
}

// `engine` plays one program through `playing` into `left` and `right`
// (resized to the render), starting from silence; the noise, LFOs and effect
// oscillators run on from what the engine played before.
inline void Render(LumraSorak& engine, int program, const Playing& playing, std::vector<float>& left,
                   std::vector<float>& right)
{
    left.assign(size_t(playing.frames) + 512, 0.0f);
    right.assign(size_t(playing.frames) + 512, 0.0f);
    SelectFromSilence(engine, program, kPlayRate, left.data(), right.data());
    RenderSelected(engine, playing, left, right);
}

inline Measure Measured(const LumraSorak& engine, const Playing& playing, const std::vector<float>& left,
                        const std::vector<float>& right)
{
    Measure m;
    m.peak = std::max(engine.peakLeft, engine.peakRight);
    double sumL = 0, sumR = 0;
    for (int i = 0; i < playing.frames; ++i) {
        sumL += left[size_t(i)];
        sumR += right[size_t(i)];
    }
    m.dc = std::max(std::fabs(sumL), std::fabs(sumR)) / playing.frames;
    // 100 ms windows every 10 ms.
    constexpr int kWindow = kPlayRate / 10, kHop = kPlayRate / 100;
    double loudest = 0;
    for (int start = 0; start + kWindow <= playing.frames; start += kHop) {
        double power = 0;
        for (int i = start; i < start + kWindow; ++i)
            power += double(left[size_t(i)]) * left[size_t(i)] + double(right[size_t(i)]) * right[size_t(i)];
        loudest = std::max(loudest, power / (2.0 * kWindow));
    }
    if (loudest > 0)
        m.loudestDb = 10.0 * std::log10(loudest);
    return m;
}

inline Measure Play(LumraSorak& engine, int program, const Playing& playing)
{
    std::vector<float> left, right;
    Render(engine, program, playing, left, right);
    return Measured(engine, playing, left, right);
}

// An engine in the state a unit is in when a host has just opened it and
// chosen `program`: the unit sizes its blocks (512 frames, the host program's
// default), selects its opening program 0 when it is initialised, and then the
// host's choice.
inline std::unique_ptr<LumraSorak> FreshUnit(int program, int rate)
{
    auto engine = std::make_unique<LumraSorak>();
    engine->SetMaxFrames(512);
    engine->SelectProgram(0, float(rate));
    engine->SelectProgram(program, float(rate));
    return engine;
}

// `program` played through `playing` as a new user hears it from a host
// opened for it: no noise, LFO or effect state left by anything played before.
inline Measure PlayFresh(int program, const Playing& playing, std::vector<float>& left, std::vector<float>& right)
{
    const std::unique_ptr<LumraSorak> engine = FreshUnit(program, kPlayRate);
    left.assign(size_t(playing.frames) + 512, 0.0f);
    right.assign(size_t(playing.frames) + 512, 0.0f);
    RenderSelected(*engine, playing, left, right);
    return Measured(*engine, playing, left, right);
}

}  // namespace test
