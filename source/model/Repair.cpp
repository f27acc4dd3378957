#include "model/Repair.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Largest shaper random state whose square still fits an int32.
constexpr double kMaxRandomState = 46340.0;

class Repairer {
public:
    int fixes = 0;

    void Finite(float& v, float fallback)
    {
        if (!std::isfinite(v)) {
            v = fallback;
            ++fixes;
        }
    }
    void Finite(double& v, double fallback)
    {
        if (!std::isfinite(v)) {
            v = fallback;
            ++fixes;
        }
    }
    // Fraction-coded selectors and plain values: the range is enforced.
    void Range(float& v, float lo, float hi, float fallback)
    {
        Finite(v, fallback);
        if (v < lo || v > hi) {
            v = std::clamp(v, lo, hi);
            ++fixes;
        }
    }
    // Whole-number selectors: the range, then the truncation every reader
    // applies, so that what is held (and saved again) is what plays.
    void Whole(float& v, float lo, float hi, float fallback)
    {
        Range(v, lo, hi, fallback);
        if (v != std::trunc(v)) {
            v = std::trunc(v);
            ++fixes;
        }
    }
    void Range(int32_t& v, int32_t lo, int32_t hi)
    {
        if (v < lo || v > hi) {
            v = std::clamp(v, lo, hi);
            ++fixes;
        }
    }

    // Every float of a block against the same block of a default record.
    void FloatBlock(float* v, const float* def, int count)
    {
        for (int i = 0; i < count; ++i)
            Finite(v[i], def[i]);
    }

    void Envelope(ADSRgraph& g, const ADSRgraph& def)
    {
        FloatBlock(g.lt, def.lt, 8);
        // A tick interval of zero or less has no meaning: take the default.
        if (!(g.interval > 0.0f) || !std::isfinite(g.interval)) {
            g.interval = def.interval;
            ++fixes;
        }
    }

    void Shaper(WaveShaper& s, const WaveShaper& def)
    {
        float* f = &s.volume;
        const float* d = &def.volume;
        for (int i = 0; i < 18; ++i) {
            if (i == 3)  // `type` is an integer
                continue;
            if (i == 5 || i == 9 || i == 13 || i == 17)  // unused and scratch words
                continue;
            Finite(f[i], d[i]);
        }
        // The random draw truncates the square of its state to an int:
        // the state must keep that square in range (it runs in 19..20).
        double state = s.randomState;
        if (!(state >= 0.0 && state <= kMaxRandomState)) {
            state = 19.0 + 19.0 / 99.0;
            ++fixes;
        }
        s.randomState = state;
        Range(s.type, 0, kLfoTypeCount - 1);
    }

    // The waveform is rebuilt in a copy; the graph is only replaced when the
    // copy differs, so a sound graph keeps every byte it had.
    void Waveform(TimeGraph& g, const TimeGraph& def)
    {
        TimeGraph r = g;
        int n = r.numPoints;
        if (n < 0 || n > TimeGraph::kMaxPoints)
            n = std::clamp(n, 0, TimeGraph::kMaxPoints);
        // Points with no usable time are dropped; levels and times are made finite.
        int kept = 0;
        for (int i = 0; i < n; ++i) {
            TimePoint p = r.points[i];
            if (!std::isfinite(p.x))
                continue;
            p.x = std::clamp(p.x, 0.0f, 1.0f);
            if (!std::isfinite(p.y))
                p.y = 0.0f;
            if (!std::isfinite(p.yNow))
                p.yNow = p.y;
            if (p.type < kPointPlain || p.type > kPointShaperD)
                p.type = kPointPlain;
            p.selected = 0;
            r.points[kept++] = p;
        }
        if (kept == 0) {
            r.points[0] = TimePoint{0.0f, 1.0f, 1.0f, 0.0f, 0.0f, kPointPlain, 0};
            kept = 1;
        }
        r.numPoints = kept;
        // Sorting, segment ends and neighbour tables come from the points.
        r.RebuildTables();
        r.points[0].selected = 1;
        r.Evaluate(0);
        if (!std::isfinite(r.increment))
            r.increment = def.increment;
        r.interpolation = std::clamp(r.interpolation, 0, static_cast<int32_t>(kInterpRamp));
        if (!std::isfinite(r.value))
            r.value = 0.0f;
        if (!std::isfinite(r.dcOffset))
            r.dcOffset = 0.0f;
        if (!std::isfinite(r.position))
            r.position = 0.0f;
        if (r.segment < 0 || r.segment >= kept)
            r.segment = 0;

        const auto same = [&](const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; };
        const size_t tables = sizeof(int32_t) * static_cast<size_t>(kept);
        const bool sound = g.numPoints == kept && same(g.points, r.points, sizeof(TimePoint) * kept) &&
                           same(g.prevIndex, r.prevIndex, tables) && same(g.nextIndex, r.nextIndex, tables) &&
                           same(g.next2Index, r.next2Index, tables) && same(&g.increment, &r.increment, 4) &&
                           g.interpolation == r.interpolation && same(&g.value, &r.value, 4) &&
                           same(&g.dcOffset, &r.dcOffset, 4) && same(&g.position, &r.position, 4) &&
                           g.segment == r.segment;
        if (sound)
            return;
        r.CalcInternals();
        g = r;
        ++fixes;
    }
};

// Whole-number and fraction-coded selectors get their own ranges.
constexpr float kNoLimit = 1e30f;
bool IsSelector(const Instrument& inst, const float* field)
{
    const float* const selectors[] = {&inst.parShaperType,       &inst.parFilterType,       &inst.parFiltLfoNumber,
                                      &inst.parAmpLfoNumber,     &inst.parPitchLfoNumber,   &inst.parXby,
                                      &inst.parModOptionsPitch,  &inst.parModOptionsFilter, &inst.parModOptionsVolume};
    for (const float* s : selectors)
        if (s == field)
            return true;
    return false;
}

}  // namespace

int RepairProgram(Program& program)
{
    static const Program defaults = [] {
        Program p;
        p.Set(nullptr, 0);
        return p;
    }();
    const Instrument& defInst = defaults.insts[0];

    Repairer r;
    for (Instrument& inst : program.insts) {
        for (int k = 0; k < 4; ++k)
            r.Shaper(inst.shaper[k], defInst.shaper[k]);
        r.Waveform(inst.pWaveform, defInst.pWaveform);
        r.Envelope(inst.ampADSR, defInst.ampADSR);
        r.Envelope(inst.pitchADSR, defInst.pitchADSR);
        r.Envelope(inst.filterADSR, defInst.filterADSR);
        for (int j = 0; j < kNumLfos; ++j) {
            LFOblock& b = inst.lfo[j];
            const LFOblock& d = defInst.lfo[j];
            r.Whole(b.waveform, 0, kLfoTypeCount - 1, 0);
            r.Shaper(b.LFO, d.LFO);
            r.Envelope(b.gainADSR, d.gainADSR);
            r.Envelope(b.speedADSR, d.speedADSR);
            r.Range(b.parModOptionsLfo, 0, 3, d.parModOptionsLfo);
            r.Range(b.parModGainLfo, 0, 1, d.parModGainLfo);
            r.Range(b.parTrigger, 0, 1, d.parTrigger);
        }
        // All parameter floats: the range the parameter setter stores
        // (0..1), the selectors' ranges below. Programs are pushed through the
        // setter one value at a time, and a value not pushed yet feeds the
        // derived values of the others (delay sync, chorus time, ...).
        float* par = inst.Params();
        const float* defPar = const_cast<Instrument&>(defInst).Params();
        for (int i = 0; i < Instrument::kParCount; ++i)
            r.Range(par[i], 0, IsSelector(inst, &par[i]) ? kNoLimit : 1, defPar[i]);
        r.Range(inst.parShaperType, 0, 2, 0);
        r.Whole(inst.parFilterType, 0, 5, 0);
        r.Whole(inst.parFiltLfoNumber, 0, 3, 0);
        r.Whole(inst.parAmpLfoNumber, 0, 3, 0);
        r.Whole(inst.parPitchLfoNumber, 0, 3, 0);
        r.Whole(inst.parXby, 0, 4, 0);
        r.Range(inst.parModOptionsPitch, 0, 3, 0);
        r.Range(inst.parModOptionsFilter, 0, 3, 0);
        r.Range(inst.parModOptionsVolume, 0, 3, 0);

        // Derived floats: the renderer keeps pan and EQ state in them.
        float* derived = &inst.filterVelSens;
        const float* defDerived = &defInst.filterVelSens;
        for (int i = 0; i < 36; ++i) {
            if (i == 8 || i == 9)  // octaveOffset, coarseOffset are integers
                continue;
            r.Finite(derived[i], defDerived[i]);
        }
        // The voice adds them to a note number: the setter's ranges.
        r.Range(inst.octaveOffset, -36, 36);
        r.Range(inst.coarseOffset, -12, 12);
    }

    r.Whole(program.parCurrentInstrument, 0, 3, 0);
    r.Range(program.parSoloOnOff, 0, 1, 0);
    float* progPar = &program.parReverbWet;
    const float* defPar = &defaults.parReverbWet;
    for (int i = 0; i < 23; ++i) {
        if (i == 13 || i == 21)  // unused word, voiceLimit
            continue;
        // Parameters 61..73 and 87 are held to 0..1; the category and the
        // derived values after it only need to be finite here.
        if (i < 13 || i == 14)
            r.Range(progPar[i], 0, 1, defPar[i]);
        else
            r.Finite(progPar[i], defPar[i]);
    }
    r.Range(program.parGlobalCategory, 0, kCategoryCount - 1, 0);
    r.Range(program.voiceLimit, 0, 64);  // derived; 0 until first selected

    if (!std::memchr(program.name, 0, sizeof(program.name))) {
        program.name[sizeof(program.name) - 1] = '\0';
        ++r.fixes;
    }
    return r.fixes;
}
