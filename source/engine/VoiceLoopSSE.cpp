// The four-lane voice loop: one note group's frame with its voices as the
// lanes of SSE vectors, and spans of one or two groups side by side.
#include <array>
#include <utility>

#include "engine/VoiceLanes.h"

using namespace voice_lanes;

namespace {

using Ints4 = int32_t __attribute__((vector_size(16)));
using Floats4 = float __attribute__((vector_size(16)));
using Longs4 = int64_t __attribute__((vector_size(32)));

}  // namespace

// A frame's parts are inlined into the span loop, so the lanes' state stays
// in registers from frame to frame.
#define LUMRA_LANES_INLINE inline __attribute__((always_inline))

// The ring input of each lane, from the outputs a link reads: `own` for a
// voice onto itself, `later` for a later voice, `earlier` for an earlier
// one; the held value where the partner is silent or missing.
LUMRA_LANES_INLINE __m128 VoiceLanes::RingInput(__m128 own, __m128 later, __m128 earlier) const
{
    __m128 r = _mm_load_ps(ringHeld);
    if (laterDistances & 1)
        r = _mm_or_ps(r, _mm_and_ps(own, MaskOf(fromLater[0])));
    if (laterDistances & 2)
        r = _mm_or_ps(r, _mm_and_ps(FromLater<1>(later), MaskOf(fromLater[1])));
    if (laterDistances & 4)
        r = _mm_or_ps(r, _mm_and_ps(FromLater<2>(later), MaskOf(fromLater[2])));
    if (laterDistances & 8)
        r = _mm_or_ps(r, _mm_and_ps(FromLater<3>(later), MaskOf(fromLater[3])));
    if (earlierDistances & 2)
        r = _mm_or_ps(r, _mm_and_ps(FromEarlier<1>(earlier), MaskOf(fromEarlier[1])));
    if (earlierDistances & 4)
        r = _mm_or_ps(r, _mm_and_ps(FromEarlier<2>(earlier), MaskOf(fromEarlier[2])));
    if (earlierDistances & 8)
        r = _mm_or_ps(r, _mm_and_ps(FromEarlier<3>(earlier), MaskOf(fromEarlier[3])));
    return r;
}

// The filter part of a frame for the sub-sample inputs `in`: ring
// modulation, FilterBank::Process, averaging with the previous sub-sample,
// then the saturation. Returns the oscillator output (s.osc is the
// previous one, left as it is).
template <unsigned F>
LUMRA_LANES_INLINE __m128 VoiceLanes::Filter(LaneState& s, const __m128* in, __m128 ring) const
{
    const bool ringOn = Runs<F>(kRing, anyRing), stage2 = Runs<F>(kStage2, any24);
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 o = s.osc;
    if (Runs<F>(kPreciseForm, preciseForm)) {
        // FilterBank::PreciseStage, lane for lane, in doubles; the output is
        // rounded to float.
        const Doubles4 c0 = __builtin_convertvector(_mm_load_ps(b0), Doubles4);
        const Doubles4 c1 = __builtin_convertvector(_mm_load_ps(b1), Doubles4);
        const Doubles4 c2 = __builtin_convertvector(_mm_load_ps(b2), Doubles4);
        const Doubles4 f1 = __builtin_convertvector(_mm_load_ps(a1), Doubles4);
        const Doubles4 f2 = __builtin_convertvector(_mm_load_ps(a2), Doubles4);
        const auto stage = [&c0, &c1, &c2, &f1, &f2](const Doubles4& x, Doubles4& in1, Doubles4& in2, Doubles4& out1,
                                                     Doubles4& out2, bool first) {
            Doubles4 held = (f1 * out1 + f2 * out2) + (out1 - out2);
            if (first)
                held = held + 1e-20;
            const Doubles4 d = (x - in1) - (in1 - in2);
            const Doubles4 y = (out1 + held) + ((c0 * d + c1 * in1) + c2 * in2);
            in2 = in1;
            in1 = x;
            out2 = out1;
            out1 = y;
        };
#pragma GCC unroll 2
        for (int sub = 0; sub < 2; ++sub) {
            const __m128 x = ringOn ? _mm_mul_ps(in[sub], ring) : in[sub];
            stage(__builtin_convertvector(x, Doubles4), s.px1, s.px2, s.py1, s.py2, true);
            __m128 r = __builtin_convertvector(s.py1, Floats4);
            if (stage2) {
                stage(s.py1, s.psx1, s.psx2, s.psy1, s.psy2, false);
                const __m128 z = __builtin_convertvector(s.psy1, Floats4);
                r = all24 ? z : Select(MaskOf(is24Mask), z, r);
            }
            r = _mm_mul_ps(r, _mm_load_ps(gain));
            o = _mm_mul_ps(_mm_add_ps(r, o), half);
            if (ringOn)
                o = _mm_min_ps(_mm_load_ps(ringHigh), _mm_max_ps(_mm_load_ps(ringLow), o));
        }
        return Saturate<F>(o);
    }
#pragma GCC unroll 2
    for (int sub = 0; sub < 2; ++sub) {
        const __m128 x = ringOn ? _mm_mul_ps(in[sub], ring) : in[sub];
        __m128 r = _mm_add_ps(_mm_mul_ps(s.x1, _mm_load_ps(b1)), _mm_mul_ps(s.x2, _mm_load_ps(b2)));
        r = _mm_add_ps(r, _mm_set1_ps(1e-20f));
        r = _mm_add_ps(r, _mm_mul_ps(s.y1, _mm_load_ps(a1)));
        r = _mm_add_ps(r, _mm_mul_ps(s.y2, _mm_load_ps(a2)));
        r = _mm_add_ps(r, _mm_mul_ps(x, _mm_load_ps(b0)));
        s.x2 = s.x1;
        s.y2 = s.y1;
        s.x1 = x;
        s.y1 = r;
        if (stage2) {
            __m128 z = _mm_add_ps(_mm_mul_ps(s.sx1, _mm_load_ps(b1)), _mm_mul_ps(r, _mm_load_ps(b0)));
            z = _mm_add_ps(z, _mm_mul_ps(s.sx2, _mm_load_ps(b2)));
            z = _mm_add_ps(z, _mm_mul_ps(s.sy1, _mm_load_ps(a1)));
            z = _mm_add_ps(z, _mm_mul_ps(s.sy2, _mm_load_ps(a2)));
            s.sx2 = s.sx1;
            s.sx1 = r;
            s.sy2 = s.sy1;
            s.sy1 = z;
            r = all24 ? z : Select(MaskOf(is24Mask), z, r);
        }
        r = _mm_mul_ps(r, _mm_load_ps(gain));
        o = _mm_mul_ps(_mm_add_ps(r, o), half);
        if (ringOn)
            o = _mm_min_ps(_mm_load_ps(ringHigh), _mm_max_ps(_mm_load_ps(ringLow), o));
    }
    return Saturate<F>(o);
}

// The saturation of the filter part's output, in the lanes that have it.
template <unsigned F>
LUMRA_LANES_INLINE __m128 VoiceLanes::Saturate(__m128 o) const
{
    if (Runs<F>(kDrive, anyDrive)) {
        const __m128 g = _mm_mul_ps(_mm_load_ps(driveGain), o);
        const __m128 d = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.28f), g), g), _mm_set1_ps(1.0f));
        const __m128 sat = _mm_mul_ps(_mm_div_ps(g, d), _mm_load_ps(driveMakeup));
        o = allDrive ? sat : Select(MaskOf(driveMask), sat, o);
    }
    return o;
}

// The oscillators of a frame: Voice::StepNoise and TimeGraph::Step per
// sub-sample, giving the filters' inputs `in`.
template <unsigned F>
LUMRA_LANES_INLINE void VoiceLanes::Oscillators(LaneState& s, __m128* in, unsigned running)
{
    const bool noiseOn = Runs<F>(kNoise, anyNoise);
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), half = _mm_set1_ps(0.5f);
    __m128 v = _mm_setzero_ps(), nz = _mm_setzero_ps();
#pragma GCC unroll 2
    for (int sub = 0; sub < 2; ++sub) {
        if (noiseOn) {
            // The fraction of the square: truncation to int32 and back, as
            // cvttpd2dq and cvtdq2pd do, then rounded to float.
            const Doubles4 q = s.noise * s.noise;
            const Doubles4 f = q - __builtin_convertvector(__builtin_convertvector(q, Ints4), Doubles4);
            nz = _mm_sub_ps(__builtin_convertvector(f, Floats4), half);
            s.noise = f + 19.0;
        }
        const unsigned ended = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(s.pos, _mm_load_ps(xEnd)))) & running;
        if (ended != 0) {
            _mm_store_ps(pos, s.pos);
            AdvanceSegments(ended);
            s.pos = _mm_load_ps(pos);
        }
        const __m128 t = _mm_mul_ps(_mm_sub_ps(s.pos, _mm_load_ps(segX)), _mm_load_ps(invLen));
        v = t;  // the ramp
        if (anyCurve) {
            __m128 w = t;
            if (anyCosine) {
                const __m128 u = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), t), one);
                const __m128 cube = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, u), u), u);
                const __m128 c = _mm_mul_ps(half, _mm_sub_ps(_mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(1.5f), u)), cube));
                w = Select(MaskOf(cosineMask), c, t);
            }
            const __m128 c = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, w), _mm_load_ps(level1)),
                                        _mm_mul_ps(w, _mm_load_ps(level2)));
            v = Select(MaskOf(curveMask), c, v);
        }
        if (anyCubic) {
            __m128 c = _mm_add_ps(_mm_mul_ps(_mm_load_ps(cubicA), t), _mm_load_ps(cubicB));
            c = _mm_add_ps(_mm_mul_ps(c, t), _mm_load_ps(cubicC));
            c = _mm_add_ps(_mm_mul_ps(c, t), _mm_load_ps(level1));
            v = allCubic ? c : Select(MaskOf(cubicMask), c, v);
        }
        s.pos = _mm_add_ps(s.pos, _mm_load_ps(inc));
        // v > 1 ? 1 : v < -1 ? -1 : v, a NaN passing as in the scalar code.
        v = _mm_max_ps(minusOne, _mm_min_ps(one, v));
        in[sub] = _mm_add_ps(v, _mm_load_ps(dc));
        if (noiseOn) {
            const __m128 n = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(noiseLevel), nz), _mm_load_ps(dc)), v);
            in[sub] = Select(MaskOf(noiseMask), n, in[sub]);
        }
    }
    _mm_store_ps(value, v);
    if (noiseOn)
        _mm_store_ps(noise, nz);
}

// The end of a frame whose filters gave `o`, with its amplitude `a`: o
// becomes the lanes' last output; returns their contributions to the mix
// (zero in free lanes).
LUMRA_LANES_INLINE __m128 VoiceLanes::Output(LaneState& s, __m128 o, __m128 a)
{
    s.osc = o;
    const __m128 y = _mm_mul_ps(o, a);
    _mm_store_ps(amp, a);
    _mm_store_ps(out, y);
    return _mm_and_ps(y, MaskOf(activeMask));
}

// One frame after its amplitude `a`; returns the lanes' contributions to the
// mix (zero in free lanes).
template <unsigned F>
LUMRA_LANES_INLINE __m128 VoiceLanes::Frame(LaneState& s, __m128 a)
{
    const bool ringOn = Runs<F>(kRing, anyRing);
    __m128 in[2];
    Oscillators<F>(s, in, active);

    // The filters, once more from the same state for each link to an
    // earlier voice.
    __m128 o;
    if (!ringOn) {
        o = Filter<F>(s, in, _mm_setzero_ps());
    } else if (earlyPasses == 0) {
        o = Filter<F>(s, in, RingInput(s.osc, s.osc, s.osc));
    } else {
        const LaneState before = s;
        o = Filter<F>(s, in, RingInput(s.osc, s.osc, s.osc));
        for (int pass = 0; pass < earlyPasses; ++pass) {
            const __m128 current = o;
            s = before;
            o = Filter<F>(s, in, RingInput(s.osc, s.osc, current));
        }
    }
    return Output(s, o, a);
}

// The filters and output of a skewed step, from the oscillators' `in`;
// o2 holds the outputs of the step before the last. A lagging lane plays
// the frame before the leading lanes' one, so its later partner's previous
// output is two steps back and its earlier partner's output of the same
// frame one step back, as a voice's own.
template <unsigned F>
LUMRA_LANES_INLINE __m128 VoiceLanes::SkewedFrame(LaneState& s, const __m128* in, __m128 a, __m128 o2)
{
    return Output(s, Filter<F>(s, in, RingInput(s.osc, o2, s.osc)), a);
}

namespace {

// Frames [from, to) of n groups side by side; no group has an event inside.
// The first frame's events were taken by Events (ticked, due).
template <int n, unsigned F>
LUMRA_LANES_INLINE void RunSpan(VoiceLanes* const* lanes, float* mix, int from, int to, const unsigned* ticked,
                                const unsigned* due)
{
    LaneState s[n];
    __m128 a[n];
    bool steady = true;
    for (int g = 0; g < n; ++g) {
        s[g] = lanes[g]->LoadState();
        a[g] = lanes[g]->Amplitude(s[g], ticked[g]);
        steady = steady && lanes[g]->SteadyAmplitude();
        // After the frame's amplitude, which sees the LFOs before the update.
        lanes[g]->ControlUpdates(due[g], from);
    }
    for (int i = from; i < to; ++i) {
        __m128 y[n];
        for (int g = 0; g < n; ++g)
            y[g] = lanes[g]->Frame<F>(s[g], a[g]);
        // Group after group, as the plain loop adds them (free lanes add +0,
        // exact since the mix never holds -0).
        float* frame = mix + 4 * i;
        __m128 m = _mm_loadu_ps(frame);
        for (int g = 0; g < n; ++g)
            m = _mm_add_ps(m, y[g]);
        _mm_storeu_ps(frame, m);
        // Without a ramp the amplitude holds after the first frame (whose
        // amplitude saw the control values before the span's update).
        if ((!steady || i == from) && i + 1 < to)
            for (int g = 0; g < n; ++g)
                a[g] = lanes[g]->Amplitude(s[g], 0);
    }
    for (int g = 0; g < n; ++g)
        lanes[g]->StoreState(s[g]);
}

// Where `lanes` is set, s takes back a frame's state from `from`.
LUMRA_LANES_INLINE void KeepFrameState(__m128 lanes, const LaneState& from, LaneState& s)
{
    s.x1 = Select(lanes, from.x1, s.x1), s.x2 = Select(lanes, from.x2, s.x2);
    s.y1 = Select(lanes, from.y1, s.y1), s.y2 = Select(lanes, from.y2, s.y2);
    s.sx1 = Select(lanes, from.sx1, s.sx1), s.sx2 = Select(lanes, from.sx2, s.sx2);
    s.sy1 = Select(lanes, from.sy1, s.sy1), s.sy2 = Select(lanes, from.sy2, s.sy2);
    s.pos = Select(lanes, from.pos, s.pos), s.osc = Select(lanes, from.osc, s.osc);
    // The doubles (the precise form's outputs, the noise maps): each lane's
    // mask widened.
    const Longs4 wide = __builtin_convertvector(reinterpret_cast<Ints4>(lanes), Longs4);
    const auto keep = [wide](const Doubles4& a, Doubles4& b) {
        b = reinterpret_cast<Doubles4>((wide & reinterpret_cast<Longs4>(a)) | (~wide & reinterpret_cast<Longs4>(b)));
    };
    keep(from.px1, s.px1), keep(from.px2, s.px2), keep(from.py1, s.py1), keep(from.py2, s.py2);
    keep(from.psx1, s.psx1), keep(from.psx2, s.psx2), keep(from.psy1, s.psy1), keep(from.psy2, s.psy2);
    keep(from.noise, s.noise);
}

LUMRA_LANES_INLINE void AddToMix(float* frame, __m128 y)
{
    _mm_storeu_ps(frame, _mm_add_ps(_mm_loadu_ps(frame), y));
}

// Frames [from, to) of one skewed group (VoiceLanes::Skewed): at step i the
// leading lanes play frame i and the lagging ones frame i - 1, with the
// amplitude of the step before. A first step plays the leading lanes alone
// and an extra last step the lagging ones, so the span starts and ends with
// every lane at the same frame. Each lane performs the operations of
// RunSpan on the same values; only their order across lanes changes, and
// each mix sample still receives one addition from the group. The lagging
// lanes' ring inputs come from the outputs of earlier steps, so no chain of
// operations runs from one voice into another within a step and a link to
// an earlier voice needs no second pass.
template <unsigned F>
LUMRA_LANES_INLINE void RunSkewedSpan(VoiceLanes* l, float* mix, int from, int to, unsigned ticked, unsigned due)
{
    LaneState s = l->LoadState();
    __m128 a = l->Amplitude(s, ticked);
    const bool steady = l->SteadyAmplitude();
    l->ControlUpdates(due, from);
    const __m128 lag = l->LagLanes();
    const unsigned active = l->ActiveLanes(), lagging = l->LaggingLanes();

    __m128 in[2];
    __m128 o2 = s.osc;
    {
        // The leading lanes' frame `from`.
        const LaneState before = s;
        l->Oscillators<F>(s, in, active & ~lagging);
        const __m128 y = l->SkewedFrame<F>(s, in, a, o2);
        KeepFrameState(lag, before, s);
        AddToMix(mix + 4 * from, _mm_andnot_ps(lag, y));
    }
    __m128 last = a;
    if (from + 1 < to)
        a = l->Amplitude(s, 0);
    for (int i = from + 1; i < to; ++i) {
        l->Oscillators<F>(s, in, active);
        const __m128 o1 = s.osc;
        const __m128 y = l->SkewedFrame<F>(s, in, Select(lag, last, a), o2);
        o2 = o1;
        AddToMix(mix + 4 * i, _mm_andnot_ps(lag, y));
        AddToMix(mix + 4 * (i - 1), _mm_and_ps(lag, y));
        last = a;
        if (!steady && i + 1 < to)
            a = l->Amplitude(s, 0);
    }
    {
        // The lagging lanes' frame to - 1; the leading lanes keep all of
        // their frame's state and values.
        const LaneState before = s;
        const VoiceLanes::FrameValues kept = l->SaveFrameValues();
        l->Oscillators<F>(s, in, active & lagging);
        const __m128 y = l->SkewedFrame<F>(s, in, last, o2);
        KeepFrameState(_mm_xor_ps(lag, _mm_castsi128_ps(_mm_set1_epi32(-1))), before, s);
        l->RestoreFrameValues(kept, lag);
        AddToMix(mix + 4 * (to - 1), _mm_and_ps(lag, y));
    }
    l->StoreState(s);
}

// The same code in two encodings: plain SSE, and with AVX2 the VEX forms,
// whose three operands spare the register copies of the two-operand forms.
// The operations, and so the results, are the same.
template <int n>
void RunSpanSSE(VoiceLanes* const* lanes, float* mix, int from, int to, const unsigned* ticked,
                const unsigned* due)
{
    if (n == 1 && lanes[0]->Skewed())
        RunSkewedSpan<kRuntimeFeatures>(lanes[0], mix, from, to, ticked[0], due[0]);
    else
        RunSpan<n, kRuntimeFeatures>(lanes, mix, from, to, ticked, due);
}

// The AVX2 span of one group, for each set of parts the group can need.
template <unsigned F>
__attribute__((target("avx2"))) void RunSpanVEX(VoiceLanes* l, float* mix, int from, int to, unsigned ticked,
                                                unsigned due)
{
    if constexpr ((F & kRing) != 0) {
        if (l->Skewed()) {
            RunSkewedSpan<F>(l, mix, from, to, ticked, due);
            return;
        }
    }
    RunSpan<1, F>(&l, mix, from, to, &ticked, &due);
}

using SpanFunction = void (*)(VoiceLanes*, float*, int, int, unsigned, unsigned);

template <unsigned... F>
constexpr std::array<SpanFunction, sizeof...(F)> SpansFor(std::integer_sequence<unsigned, F...>)
{
    return {RunSpanVEX<F>...};
}

constexpr auto kSpansVEX = SpansFor(std::make_integer_sequence<unsigned, kRuntimeFeatures>());

// The AVX2 span of a group that reads its flags as it goes: for filters in
// the precise form.
__attribute__((target("avx2"))) void RunAnySpanVEX(VoiceLanes* l, float* mix, int from, int to, unsigned ticked,
                                                   unsigned due)
{
    if (l->Skewed())
        RunSkewedSpan<kRuntimeFeatures>(l, mix, from, to, ticked, due);
    else
        RunSpan<1, kRuntimeFeatures>(&l, mix, from, to, &ticked, &due);
}

}  // namespace

namespace voice_lanes {

void RunLanes(VoiceLanes* const* lanes, int count, float* mix, int frames)
{
    RunBetweenEvents(lanes, count, frames,
                     [mix](VoiceLanes* const* live, int n, int from, int to, const unsigned* ticked,
                           const unsigned* due) {
                         if (n == 2)
                             RunSpanSSE<2>(live, mix, from, to, ticked, due);
                         else
                             RunSpanSSE<1>(live, mix, from, to, ticked, due);
                     });
}

void RunLanesVEX(VoiceLanes* const* lanes, int count, float* mix, int frames)
{
    // Group after group: each mix sample still adds the groups in order.
    RunBetweenEvents(lanes, count, frames,
                     [mix](VoiceLanes* const* live, int n, int from, int to, const unsigned* ticked,
                           const unsigned* due) {
                         for (int g = 0; g < n; ++g) {
                             const SpanFunction span =
                                 live[g]->PreciseForm() ? RunAnySpanVEX : kSpansVEX[live[g]->Features()];
                             span(live[g], mix, from, to, ticked[g], due[g]);
                         }
                     });
}

}  // namespace voice_lanes
