#include "model/Repair.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "model/NameCut.h"
#include "model/ParameterTable.h"
#include "model/ProgramFields.h"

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
        // The unused and scratch words are left as they are.
        static constexpr float WaveShaper::*kFloats[] = {
            &WaveShaper::volume, &WaveShaper::frequency, &WaveShaper::startPhase, &WaveShaper::increment,
            &WaveShaper::phase,  &WaveShaper::smoothed,  &WaveShaper::raw,        &WaveShaper::sineK,
            &WaveShaper::sineY1, &WaveShaper::sineY2,    &WaveShaper::startK,     &WaveShaper::startY1,
            &WaveShaper::startY2,
        };
        for (float WaveShaper::*m : kFloats)
            Finite(s.*m, def.*m);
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

constexpr float kNoLimit = 1e30f;

// The values the parameter setter derives, which the renderer also keeps pan
// and EQ state in: they are only made finite. The two note offsets among
// them are integers, kept to the setter's ranges apart.
constexpr float Instrument::*kDerivedFloats[] = {
    &Instrument::filterVelSens,   &Instrument::filterSpeedSens, &Instrument::pitchVelSens,
    &Instrument::pitchSpeedSens,  &Instrument::ampVelSens,      &Instrument::ampSpeedSens,
    &Instrument::noiseLevel,      &Instrument::pitchEnvRange,   &Instrument::fineTuneRatio,
    &Instrument::keyFollowFactor, &Instrument::resonance,       &Instrument::driveGain,
    &Instrument::driveMakeup,     &Instrument::filterLfoDepth,  &Instrument::ampLfoDepth,
    &Instrument::pitchLfoDepth,   &Instrument::panCurrent,      &Instrument::panTarget,
    &Instrument::panGainLeft,     &Instrument::panGainRight,    &Instrument::pitchBendRange,
    &Instrument::filterCtrlDepth, &Instrument::volumeCtrlDepth, &Instrument::bassCoef,
    &Instrument::bassInputCoef,   &Instrument::bassState,       &Instrument::bassGain,
    &Instrument::trebleCoef,      &Instrument::trebleInputCoef, &Instrument::trebleState,
    &Instrument::trebleGain,
};
// With lfoCtrlDepth and the two offsets, they fill the record from
// filterVelSens up to `engine`.
static_assert((offsetof(Instrument, engine) - offsetof(Instrument, filterVelSens)) / sizeof(float) ==
              std::size(kDerivedFloats) + kNumLfos + 2);

// The program's values derived from its parameters: only made finite.
constexpr float Program::*kProgramDerivedFloats[] = {
    &Program::chorusMix, &Program::chorusTimeMs, &Program::chorusSpeed,
    &Program::chorusDepth, &Program::outputGain, &Program::portaLength,
};

}  // namespace

int RepairProgram(Program& program)
{
    static const Program defaults = [] {
        Program p;
        p.Set(nullptr, 0);
        return p;
    }();
    const Instrument& defInst = defaults.insts[0];
    Program& defs = const_cast<Program&>(defaults);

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
            r.Shaper(b.LFO, d.LFO);
            r.Envelope(b.gainADSR, d.gainADSR);
            r.Envelope(b.speedADSR, d.speedADSR);
            r.Range(b.parModGainLfo, 0, 1, d.parModGainLfo);
            r.Range(b.parTrigger, 0, 1, d.parTrigger);
        }
        // Every parameter float is made finite (the default's value) and
        // kept to the range the parameter setter stores, 0..1; a selector to
        // 0 or more, then to its own range. Programs are pushed through the
        // setter one value at a time, and a value not pushed yet feeds the
        // derived values of the others (delay sync, chorus time, ...).
        // Whole-number selectors hold an index, truncated as every reader
        // truncates it; fraction-coded ones keep 0..count - 1, the raw index
        // of older programs that the range fix on selection scales down.
        float* selectors[kNumParams];
        size_t count = 0;
        for (const ParamInfo& row : kParamTable)
            if (row.scope == ParamScope::kInstrument && IsSelector(row))
                selectors[count++] = row.field(program, inst);
        const auto isSelector = [&](const float* v) {
            return std::find(selectors, selectors + count, v) != selectors + count;
        };
        for (const InstrumentField& f : kInstrumentFields)
            r.Range(inst.*f.member, 0, isSelector(&(inst.*f.member)) ? kNoLimit : 1, defInst.*f.member);
        for (const ParamInfo& row : kParamTable) {
            if (row.scope != ParamScope::kInstrument || !IsSelector(row))
                continue;
            // The field functions only locate a field: the defaults stay as they are.
            const float fallback = *row.field(defs, const_cast<Instrument&>(defInst));
            if (row.whole)
                r.Whole(*row.field(program, inst), 0, SelectorMax(row), fallback);
            else
                r.Range(*row.field(program, inst), 0, SelectorMax(row), fallback);
        }

        for (float Instrument::*m : kDerivedFloats)
            r.Finite(inst.*m, defInst.*m);
        for (int j = 0; j < kNumLfos; ++j)
            r.Finite(inst.lfoCtrlDepth[j], defInst.lfoCtrlDepth[j]);
        // The voice adds them to a note number: the setter's ranges.
        r.Range(inst.octaveOffset, -36, 36);
        r.Range(inst.coarseOffset, -12, 12);
    }

    const ParamInfo& current = ParamRow(kParamCurrentInstrument);
    r.Whole(*current.field(program, program.insts[0]), 0, SelectorMax(current), 0);
    // The program's parameters, solo among them, are held to 0..1 but for
    // the category, which holds an index.
    for (const ProgramField& f : kProgramFields) {
        float& v = program.*f.member;
        float max = 1;
        for (const ParamInfo& row : kParamTable)
            if (row.scope == ParamScope::kProgram && IsSelector(row) && row.field(program, program.insts[0]) == &v)
                max = SelectorMax(row);
        r.Range(v, 0, max, defaults.*f.member);
    }
    for (float Program::*m : kProgramDerivedFloats)
        r.Finite(program.*m, defaults.*m);
    r.Range(program.voiceLimit, 0, 64);  // derived; 0 until first selected

    if (!std::memchr(program.name, 0, sizeof(program.name))) {
        program.name[NameCut(program.name, sizeof(program.name), sizeof(program.name) - 1)] = '\0';
        ++r.fixes;
    }
    return r.fixes;
}
