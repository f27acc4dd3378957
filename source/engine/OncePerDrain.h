#pragma once
// The voices' work that a drain (EngineThreads' TakeOver) makes once,
// however many of the changes it makes ask for it. The owner puts it off
// while it drains and makes it as the drain ends, or sooner where something
// reads it (a phase change the copies' points, a program selection all of
// it):
//
// - Waveform point moves. A move re-sorts the points of every voice's copy
//   of its instrument's waveform. While the copies hold the same points
//   (all but their playing levels, yNow, which each voice's shapers drive),
//   every copy's re-sorts take the same steps: the moves are made on one
//   shadow copy, whose playing levels are the points' places as it was
//   taken, and each copy then takes the shadow's points, its own playing
//   levels carried to their new places. Copies that differ take each move
//   themselves.
// - DC offsets. A copy's DC offset depends on its points and interpolation
//   alone, and only a block reads it: each move and interpolation change
//   marks the copies it recomputes (from their own points, or from the part's
//   first voice's), and each marked one is computed once.
// - All notes off. It releases a voice and clears its filter's memory: a
//   voice that an earlier all notes off of the drain released, untouched
//   since, would come out as it is (its envelopes' release steps read what
//   has not changed). Only its own notes touch a voice between: any other
//   change may change what a release reads (an envelope point, a program put
//   in place), and forgets which voices those are.
// A drain so makes a waveform's recompute once per voice, however many
// moves and interpolation changes came, and all notes off costs the voices
// struck since the last one.
#include <cstdint>

#include "engine/LumraSorak.h"

struct LumraSorak::PutOff {
    // Per instrument, the moves put off.
    struct Run {
        bool open = false;
        bool moved = false;   // the shadow re-sorted
        uint64_t copies = 0;  // the voices whose copies follow the shadow
        TimeGraph shadow;
    };
    Run runs[kNumInstruments];
    // The voices whose DC offset waits, and for each the voice whose
    // waveform gives it (its own, or its part's first voice's).
    uint64_t dcWaits = 0;
    int8_t dcFrom[kNumVoices] = {};
    // The voices released by all notes off in this drain, untouched since.
    uint64_t released = 0;

    // The voices that play instrument k (every fourth from k).
    static constexpr uint64_t PartVoices(int k) { return uint64_t{0x1111111111111111} << k; }
};
