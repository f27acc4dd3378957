#pragma once
#include <cstdint>

// Envelope shape: four (level, time) breakpoints, times cumulative on a
// cube-root-of-seconds axis. Persisted raw inside Instrument (44 bytes).
struct ADSRgraph {
    float lt[8];      // level0, time0, level1, time1, level2, time2, level3, time3
    float interval;   // samples per tick the segment lengths are computed for
    int32_t mode;     // 1: output is the ramp value squared
    int32_t scratch;  // working counter of SetOne; meaningless when stored

    float Level(int k) const { return lt[2 * k]; }
    float Time(int k) const { return lt[2 * k + 1]; }
    void SetLevel(int k, float v) { lt[2 * k] = v; }
    void SetTime(int k, float v) { lt[2 * k + 1] = v; }

    void Set(int mode, float interval, float l0, float t0, float l1, float t1, float l2, float t2,
             float l3, float t3);
    void SetOne(int point, float level, float time);
};
static_assert(sizeof(ADSRgraph) == 44);

// One voice's running state of an envelope (memory only).
class ADSRvoice {
public:
    float inc[4] = {};
    int32_t count[4] = {1, 1, 1, 1};
    bool on = false;
    float out = 0;
    float cur = 0;
    ADSRgraph* graph = nullptr;
    int32_t stage = 4;
    float levelScale = 1;
    int32_t remaining = 0;
    bool nonZero = false;
    // Set on an amplitude envelope, whose end frees its voice: a silent one
    // still ends at release. Any other silent envelope stays on, as its
    // readers expect (the filter keeps following its modulation).
    bool endsWhenSilent = false;

    ADSRvoice() = default;
    explicit ADSRvoice(ADSRgraph* g);
    void Init();
    void Calc(float timeScale, float levelScale);
    void Reset();
    void ToReleasePoint();
    void Off();

    // True when Tick(keyHeld) would return `out` and change nothing: a
    // silent envelope (but for an amplitude envelope due to end), a held
    // sustain or a finished envelope. It stays true until a note event.
    bool Holds(bool keyHeld) const
    {
        if (!nonZero)
            return !(endsWhenSilent && !keyHeld && stage == 3);
        return (keyHeld && stage == 3) || stage >= 4;
    }

    float Tick(bool keyHeld)
    {
        if (!nonZero) {
            // A silent envelope has nothing to step; a silent amplitude
            // envelope must still end at release, or its voice would never
            // free itself.
            if (endsWhenSilent && !keyHeld && stage == 3) {
                on = false;
                stage = 4;
            }
            return out;
        }
        if ((keyHeld && stage == 3) || stage >= 4)
            return out;
        cur += inc[stage];
        if (--remaining <= 0) {
            cur = levelScale * graph->Level(stage);
            if (++stage == 4) {
                on = false;
                remaining = 0;
            } else {
                remaining = count[stage];
            }
        }
        out = graph->mode == 1 ? cur * cur : cur;
        return out;
    }
};
