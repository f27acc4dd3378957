// The eight-lane voice loop (AVX2): two note groups a vector.
#include <array>
#include <utility>

#include "engine/VoiceLanes.h"

using namespace voice_lanes;

// Eight lanes: two groups as the low and high halves of AVX vectors, with
// the same operations lane for lane as VoiceLanes::Frame (AVX2 only, no FMA,
// so nothing is contracted). Byte shifts of AVX2 vectors stay within each
// 128-bit half, so a ring link reaches within its own group as it does in the
// four-lane code. Groups whose flags differ run the union of their code:
// the extra work in a lane is selected away or, for the 24 dB stage, kept
// in state that is not handed back.
#define LUMRA_WIDE __attribute__((target("avx2")))
// A function forced inline must be compiled for the same target as its caller, so these are called
// only from LUMRA_WIDE code.
#define LUMRA_WIDE_INLINE __attribute__((target("avx2"), always_inline))

namespace {

// Works bit by bit, so each mask lane must be all ones or all zeros; any other pattern would mix
// the bits of a and b.
LUMRA_WIDE inline __m256 Select8(__m256 mask, __m256 a, __m256 b)
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

// _mm256_set_m128 takes the high half first, hence hi before lo. Both arrays must be 16-byte
// aligned for _mm_load_ps.
LUMRA_WIDE inline __m256 Pack(const float* lo, const float* hi)
{
    return _mm256_set_m128(_mm_load_ps(hi), _mm_load_ps(lo));
}

// Masks are packed as bit patterns, with no conversion from integer to float.
LUMRA_WIDE inline __m256 Pack(const int32_t* lo, const int32_t* hi)
{
    return _mm256_set_m128(MaskOf(hi), MaskOf(lo));
}

LUMRA_WIDE inline void Unpack(__m256 v, float* lo, float* hi)
{
    _mm_store_ps(lo, _mm256_castps256_ps128(v));
    _mm_store_ps(hi, _mm256_extractf128_ps(v, 1));
}

// With n = 1, lanes 0, 1 and 2 take lanes 1, 2 and 3, and lanes 4, 5 and 6 take 5, 6 and 7. Lanes
// 3 and 7 become zero, so nothing crosses from the high group into the low one.
template <int n>
LUMRA_WIDE inline __m256 FromLater8(__m256 v)
{
    return _mm256_castsi256_ps(_mm256_srli_si256(_mm256_castps_si256(v), 4 * n));
}

// With n = 1, lanes 1 to 3 take lanes 0 to 2 and lanes 5 to 7 take 4 to 6, while lanes 0 and 4
// become zero.
template <int n>
LUMRA_WIDE inline __m256 FromEarlier8(__m256 v)
{
    return _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(v), 4 * n));
}

// Four lanes' doubles for each group of a pair (zero until packed).
struct DoublePair {
    __m256d lo{}, hi{};
};

// These loads fault unless the arrays are 32-byte aligned, as the px and py arrays of VoiceLanes
// are.
LUMRA_WIDE inline DoublePair PackDoubles(const double* lo, const double* hi)
{
    return {_mm256_load_pd(lo), _mm256_load_pd(hi)};
}

LUMRA_WIDE inline void UnpackDoubles(const DoublePair& v, double* lo, double* hi)
{
    _mm256_store_pd(lo, v.lo);
    _mm256_store_pd(hi, v.hi);
}

// Each float converts to double exactly, so widening loses nothing; only Narrow rounds.
LUMRA_WIDE inline DoublePair Widen(__m256 v)
{
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}

// Rounded to floats.
LUMRA_WIDE inline __m256 Narrow(const DoublePair& v)
{
    return _mm256_set_m128(_mm256_cvtpd_ps(v.hi), _mm256_cvtpd_ps(v.lo));
}

// The state that changes from frame to frame. Between Begin and End the current values live here
// and the groups' own arrays are stale, except where AdvanceSegments brings pos up to date.
struct PairState {
    __m256 x1, x2, y1, y2, sx1, sx2, sy1, sy2, pos, osc, envCur;
    // The precise form's history (packed only where the groups run it).
    DoublePair px1, px2, py1, py2, psx1, psx2, psy1, psy2;
    __m256d noiseLo, noiseHi;  // the noise maps of the low and high group
    // The last frame's values. envOut is also an input: lanes that do not ramp keep taking their
    // amplitude from it.
    __m256 value, noise, amp, out, envOut;
};

}  // namespace

// Two loaded groups (lo in lanes 0-3, hi in lanes 4-7) for one span: their
// per-lane values packed when the span starts, handed back when it ends.
struct LanePair {
    // Borrowed, not owned. For an odd group out, hi is an empty VoiceLanes whose masks are zero.
    VoiceLanes* lo;
    VoiceLanes* hi;
    __m256 b0, b1, b2, a1, a2, gain, inc, ampScale, ampOffset;
    DoublePair pb0, pb1, pb2, pa1, pa2;  // the precise form's: the same, widened
    __m256 segX, invLen, xEnd, level1, level2, cubicA, cubicB, cubicC;
    __m256 dc, noiseLevel, driveGain, driveMakeup;
    __m256 activeMask, noiseMask, driveMask, is24Mask, cubicMask, cosineMask, curveMask;
    // RingInput ORs the links onto ringHeld, so a linked lane sees its partner's exact value only
    // if its ringHeld bits are all clear.
    __m256 ringHeld, ringLow, ringHigh, fromLater[4], fromEarlier[4];
    __m256 envInc, envRampMask, envSquareMask;
    unsigned active = 0, laterDistances = 0, earlierDistances = 0;
    int earlyPasses = 0;
    bool anyNoise, anyDrive, allDrive, any24, all24, anyCubic, allCubic, anyCurve, anyCosine, anyRing;
    bool preciseForm;  // both groups' filters' form (RunGroups pairs no others)

    // Copies the groups' arrays, so it must come after the span's control updates; a coefficient
    // changed later would go unseen until the next span.
    LUMRA_WIDE void Begin(VoiceLanes* l, VoiceLanes* h, PairState& s, __m128 ampLo, __m128 ampHi);
    LUMRA_WIDE void End(const PairState& s);
    LUMRA_WIDE void PackSegments();
    LUMRA_WIDE void AdvanceSegments(PairState& s, unsigned lanes);
    LUMRA_WIDE_INLINE __m256 Amplitude(PairState& s) const;
    LUMRA_WIDE_INLINE __m256 RingInput(__m256 previous, __m256 current) const;
    template <unsigned F>
    LUMRA_WIDE_INLINE __m256 Filter(PairState& s, const __m256* in, __m256 ring) const;
    template <unsigned F>
    LUMRA_WIDE_INLINE __m256 Saturate(__m256 o) const;
    template <unsigned F>
    LUMRA_WIDE_INLINE __m256 Frame(PairState& s, __m256 a);
};

// Kept apart from Begin because a voice can enter a new waveform segment in the middle of a span,
// when only these values need packing again.
LUMRA_WIDE void LanePair::PackSegments()
{
    segX = Pack(lo->segX, hi->segX), invLen = Pack(lo->invLen, hi->invLen), xEnd = Pack(lo->xEnd, hi->xEnd);
    level1 = Pack(lo->level1, hi->level1), level2 = Pack(lo->level2, hi->level2);
    cubicA = Pack(lo->cubicA, hi->cubicA), cubicB = Pack(lo->cubicB, hi->cubicB), cubicC = Pack(lo->cubicC, hi->cubicC);
}

LUMRA_WIDE void LanePair::Begin(VoiceLanes* l, VoiceLanes* h, PairState& s, __m128 ampLo, __m128 ampHi)
{
    lo = l, hi = h;
    b0 = Pack(lo->b0, hi->b0), b1 = Pack(lo->b1, hi->b1), b2 = Pack(lo->b2, hi->b2);
    a1 = Pack(lo->a1, hi->a1), a2 = Pack(lo->a2, hi->a2), gain = Pack(lo->gain, hi->gain);
    // The doubles hold the same values as the float coefficients, but groupStage combines them
    // differently from the direct form, so the two sets cannot be swapped between the forms.
    pb0 = Widen(b0), pb1 = Widen(b1), pb2 = Widen(b2), pa1 = Widen(a1), pa2 = Widen(a2);
    inc = Pack(lo->inc, hi->inc), ampScale = Pack(lo->ampScale, hi->ampScale);
    ampOffset = Pack(lo->ampOffset, hi->ampOffset);
    PackSegments();
    dc = Pack(lo->dc, hi->dc), noiseLevel = Pack(lo->noiseLevel, hi->noiseLevel);
    driveGain = Pack(lo->driveGain, hi->driveGain), driveMakeup = Pack(lo->driveMakeup, hi->driveMakeup);
    activeMask = Pack(lo->activeMask, hi->activeMask), noiseMask = Pack(lo->noiseMask, hi->noiseMask);
    driveMask = Pack(lo->driveMask, hi->driveMask), is24Mask = Pack(lo->is24Mask, hi->is24Mask);
    cubicMask = Pack(lo->cubicMask, hi->cubicMask), cosineMask = Pack(lo->cosineMask, hi->cosineMask);
    curveMask = Pack(lo->curveMask, hi->curveMask);
    ringHeld = Pack(lo->ringHeld, hi->ringHeld), ringLow = Pack(lo->ringLow, hi->ringLow);
    ringHigh = Pack(lo->ringHigh, hi->ringHigh);
    for (int d = 0; d < 4; ++d) {
        fromLater[d] = Pack(lo->fromLater[d], hi->fromLater[d]);
        fromEarlier[d] = Pack(lo->fromEarlier[d], hi->fromEarlier[d]);
    }
    envInc = Pack(lo->envInc, hi->envInc), envRampMask = Pack(lo->envRampMask, hi->envRampMask);
    envSquareMask = Pack(lo->envSquareMask, hi->envSquareMask);
    // The low group takes bits 0 to 3 and the high group bits 4 to 7: lo 3 and hi 1 give 3 | 16 =
    // 19, which is lanes 0, 1 and 4.
    active = lo->active | hi->active << 4;
    // A distance that one group needs is computed for both, and each lane's own link mask decides
    // whether it takes the value.
    laterDistances = lo->laterDistances | hi->laterDistances;
    earlierDistances = lo->earlierDistances | hi->earlierDistances;
    // Extra passes reproduce a group's converged output.
    earlyPasses = std::max(lo->earlyPasses, hi->earlyPasses);
    // An "any" flag switches code on, so one group is enough. An "all" flag drops the select, so
    // it needs both; an empty partner has it false, which keeps the select.
    anyNoise = lo->anyNoise || hi->anyNoise;
    anyDrive = lo->anyDrive || hi->anyDrive;
    allDrive = lo->allDrive && hi->allDrive;
    any24 = lo->any24 || hi->any24;
    all24 = lo->all24 && hi->all24;
    anyCubic = lo->anyCubic || hi->anyCubic;
    allCubic = lo->allCubic && hi->allCubic;
    anyCurve = lo->anyCurve || hi->anyCurve;
    anyCosine = lo->anyCosine || hi->anyCosine;
    anyRing = lo->anyRing || hi->anyRing;
    // OR and not AND, because the empty partner of an odd group reports false and would otherwise
    // turn the precise form off.
    preciseForm = lo->preciseForm || hi->preciseForm;

    s.x1 = Pack(lo->x1, hi->x1), s.x2 = Pack(lo->x2, hi->x2), s.y1 = Pack(lo->y1, hi->y1), s.y2 = Pack(lo->y2, hi->y2);
    s.sx1 = Pack(lo->sx1, hi->sx1), s.sx2 = Pack(lo->sx2, hi->sx2);
    s.sy1 = Pack(lo->sy1, hi->sy1), s.sy2 = Pack(lo->sy2, hi->sy2);
    if (preciseForm) {
        s.px1 = PackDoubles(lo->px1, hi->px1), s.px2 = PackDoubles(lo->px2, hi->px2);
        s.py1 = PackDoubles(lo->py1, hi->py1), s.py2 = PackDoubles(lo->py2, hi->py2);
        s.psx1 = PackDoubles(lo->psx1, hi->psx1), s.psx2 = PackDoubles(lo->psx2, hi->psx2);
        s.psy1 = PackDoubles(lo->psy1, hi->psy1), s.psy2 = PackDoubles(lo->psy2, hi->psy2);
    }
    s.pos = Pack(lo->pos, hi->pos), s.osc = Pack(lo->osc, hi->osc), s.envCur = Pack(lo->envCur, hi->envCur);
    s.noiseLo = _mm256_loadu_pd(lo->noiseState), s.noiseHi = _mm256_loadu_pd(hi->noiseState);
    s.value = Pack(lo->value, hi->value), s.noise = Pack(lo->noise, hi->noise);
    // The first frame's amplitude comes from the caller, already stepped with the ticked lanes
    // left out, so the groups' stored amp is not read. envOut below was renewed by that same step.
    s.amp = _mm256_set_m128(ampHi, ampLo), s.out = Pack(lo->out, hi->out);
    s.envOut = Pack(lo->envOut, hi->envOut);
}

// Writes both halves back, including that of an empty partner, whose zero activeMask keeps its
// values out of the mix.
LUMRA_WIDE void LanePair::End(const PairState& s)
{
    Unpack(s.x1, lo->x1, hi->x1), Unpack(s.x2, lo->x2, hi->x2), Unpack(s.y1, lo->y1, hi->y1);
    Unpack(s.y2, lo->y2, hi->y2), Unpack(s.sx1, lo->sx1, hi->sx1), Unpack(s.sx2, lo->sx2, hi->sx2);
    Unpack(s.sy1, lo->sy1, hi->sy1), Unpack(s.sy2, lo->sy2, hi->sy2), Unpack(s.pos, lo->pos, hi->pos);
    // Outside the precise form Begin leaves these doubles at zero, and storing them would wipe the
    // groups' arrays.
    if (preciseForm) {
        UnpackDoubles(s.px1, lo->px1, hi->px1), UnpackDoubles(s.px2, lo->px2, hi->px2);
        UnpackDoubles(s.py1, lo->py1, hi->py1), UnpackDoubles(s.py2, lo->py2, hi->py2);
        UnpackDoubles(s.psx1, lo->psx1, hi->psx1), UnpackDoubles(s.psx2, lo->psx2, hi->psx2);
        UnpackDoubles(s.psy1, lo->psy1, hi->psy1), UnpackDoubles(s.psy2, lo->psy2, hi->psy2);
    }
    Unpack(s.osc, lo->osc, hi->osc), Unpack(s.envCur, lo->envCur, hi->envCur);
    _mm256_storeu_pd(lo->noiseState, s.noiseLo), _mm256_storeu_pd(hi->noiseState, s.noiseHi);
    Unpack(s.value, lo->value, hi->value), Unpack(s.noise, lo->noise, hi->noise);
    Unpack(s.amp, lo->amp, hi->amp), Unpack(s.out, lo->out, hi->out);
    Unpack(s.envOut, lo->envOut, hi->envOut);
}

LUMRA_WIDE void LanePair::AdvanceSegments(PairState& s, unsigned lanes)
{
    // The groups' own AdvanceSegments works on their arrays, so pos is stored first and read back
    // afterwards together with the segment values. The other state arrays still hold what they had
    // at the start of the span.
    Unpack(s.pos, lo->pos, hi->pos);
    // Splits the eight-lane set by group: 0x21 gives lanes 1, lane 0 of lo, and 0x21 >> 4 = 2,
    // lane 1 of hi.
    if (lanes & 15)
        lo->AdvanceSegments(lanes & 15);
    if (lanes >> 4)
        hi->AdvanceSegments(lanes >> 4);
    s.pos = Pack(lo->pos, hi->pos);
    PackSegments();
}

// Steps the envelopes for the second and later frames of a span. It needs no ticked lanes, because
// events fall only on a span's first frame. A squared lane with envCur 0.5 and envInc 0.25 moves
// envCur to 0.75 and envOut to 0.5625; the square never feeds back into the ramp.
LUMRA_WIDE_INLINE inline __m256 LanePair::Amplitude(PairState& s) const
{
    const __m256 stepped = _mm256_add_ps(s.envCur, envInc);
    const __m256 shaped = Select8(envSquareMask, _mm256_mul_ps(stepped, stepped), stepped);
    s.envCur = Select8(envRampMask, stepped, s.envCur);
    s.envOut = Select8(envRampMask, shaped, s.envOut);
    return _mm256_add_ps(_mm256_mul_ps(s.envOut, ampScale), ampOffset);
}

// Partners in the same or a later lane are read from the previous frame, partners in an earlier
// lane from this one. If lane 1 is modulated by lane 3, the distance is 2: bit 4 of laterDistances
// is set, and FromLater8<2> brings lane 3 to lane 1, where fromLater[2] lets it through.
LUMRA_WIDE_INLINE inline __m256 LanePair::RingInput(__m256 previous, __m256 current) const
{
    __m256 r = ringHeld;
    if (laterDistances & 1)
        r = _mm256_or_ps(r, _mm256_and_ps(previous, fromLater[0]));
    if (laterDistances & 2)
        r = _mm256_or_ps(r, _mm256_and_ps(FromLater8<1>(previous), fromLater[1]));
    if (laterDistances & 4)
        r = _mm256_or_ps(r, _mm256_and_ps(FromLater8<2>(previous), fromLater[2]));
    if (laterDistances & 8)
        r = _mm256_or_ps(r, _mm256_and_ps(FromLater8<3>(previous), fromLater[3]));
    // There is no distance 0 here, since a lane's own output of this frame does not exist yet.
    if (earlierDistances & 2)
        r = _mm256_or_ps(r, _mm256_and_ps(FromEarlier8<1>(current), fromEarlier[1]));
    if (earlierDistances & 4)
        r = _mm256_or_ps(r, _mm256_and_ps(FromEarlier8<2>(current), fromEarlier[2]));
    if (earlierDistances & 8)
        r = _mm256_or_ps(r, _mm256_and_ps(FromEarlier8<3>(current), fromEarlier[3]));
    return r;
}

// Advances the filter history by two sub-steps and returns the new oscillator output. It reads
// s.osc but leaves it alone, so Frame can call it again after restoring the history.
template <unsigned F>
LUMRA_WIDE_INLINE inline __m256 LanePair::Filter(PairState& s, const __m256* in, __m256 ring) const
{
    const bool ringOn = Runs<F>(kRing, anyRing), stage2 = Runs<F>(kStage2, any24);
    const __m256 half = _mm256_set1_ps(0.5f);
    __m256 o = s.osc;
    // The sets of fixed parts run from 0 to 15 and lack this bit, so there the branch is compiled
    // out and a group in precise form would get the direct form. RunWideLanes therefore sends such
    // groups to the runtime-flag spans.
    if (Runs<F>(kPreciseForm, preciseForm)) {
        // FilterBank::PreciseStage, lane for lane, in doubles, four lanes
        // (one group) a vector; the output is rounded to float.
        const auto groupStage = [](__m256d x, __m256d& in1, __m256d& in2, __m256d b0d, __m256d b1d, __m256d b2d,
                                   __m256d a1d, __m256d a2d, __m256d& out1, __m256d& out2,
                                   bool first) LUMRA_WIDE_INLINE {
            // The feedback is written as a change from the last output, so a1d and a2d are offsets
            // from 2 and -1. With both at zero and no input, outputs 2 then 3 give held = 1 and y
            // = 4, continuing the line.
            __m256d held = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a1d, out1), _mm256_mul_pd(a2d, out2)),
                                         _mm256_sub_pd(out1, out2));
            // With silent input this tiny constant keeps the recursion from fading into denormal
            // numbers, which are slow to compute. Only the first stage adds it.
            if (first)
                held = _mm256_add_pd(held, _mm256_set1_pd(1e-20));
            // The second difference of the input: 1, 2, 4 gives (4 - 2) - (2 - 1) = 1. The
            // grouping fixes the rounding, so it must stay as written.
            const __m256d d = _mm256_sub_pd(_mm256_sub_pd(x, in1), _mm256_sub_pd(in1, in2));
            const __m256d input = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0d, d), _mm256_mul_pd(b1d, in1)),
                                                _mm256_mul_pd(b2d, in2));
            // The older value moves before the newer one is overwritten, here and for the outputs
            // below.
            in2 = in1;
            in1 = x;
            const __m256d y = _mm256_add_pd(_mm256_add_pd(out1, held), input);
            out2 = out1;
            out1 = y;
        };
        const auto stage = [this, groupStage](const DoublePair& x, DoublePair& in1, DoublePair& in2, DoublePair& out1,
                                              DoublePair& out2, bool first) LUMRA_WIDE_INLINE {
            groupStage(x.lo, in1.lo, in2.lo, pb0.lo, pb1.lo, pb2.lo, pa1.lo, pa2.lo, out1.lo, out2.lo, first);
            groupStage(x.hi, in1.hi, in2.hi, pb0.hi, pb1.hi, pb2.hi, pa1.hi, pa2.hi, out1.hi, out2.hi, first);
        };
#pragma GCC unroll 2
        for (int sub = 0; sub < 2; ++sub) {
            const __m256 x = ringOn ? _mm256_mul_ps(in[sub], ring) : in[sub];
            stage(Widen(x), s.px1, s.px2, s.py1, s.py2, true);
            __m256 r = Narrow(s.py1);
            if (stage2) {
                // The second stage takes the first one's double output, not the rounded r, so no
                // precision is lost between them.
                stage(s.py1, s.psx1, s.psx2, s.psy1, s.psy2, false);
                const __m256 z = Narrow(s.psy1);
                r = all24 ? z : Select8(is24Mask, z, r);
            }
            r = _mm256_mul_ps(r, gain);
            // Each sub-step averages with the running output, which starts as the last frame's
            // osc. From osc 0, two sub-steps with r = 1 give 0.5 and then 0.75.
            o = _mm256_mul_ps(_mm256_add_ps(r, o), half);
            // One linked lane turns the clamp on for all eight, so the limits are per lane. The
            // clamped value goes into the next sub-step's average.
            if (ringOn)
                o = _mm256_min_ps(ringHigh, _mm256_max_ps(ringLow, o));
        }
        return Saturate<F>(o);
    }
#pragma GCC unroll 2
    for (int sub = 0; sub < 2; ++sub) {
        const __m256 x = ringOn ? _mm256_mul_ps(in[sub], ring) : in[sub];
        // The order of the additions decides the rounding and must match the four-lane code; the
        // feedback terms are added, so their signs lie in a1 and a2.
        __m256 r = _mm256_add_ps(_mm256_mul_ps(s.x1, b1), _mm256_mul_ps(s.x2, b2));
        r = _mm256_add_ps(r, _mm256_set1_ps(1e-20f));
        r = _mm256_add_ps(r, _mm256_mul_ps(s.y1, a1));
        r = _mm256_add_ps(r, _mm256_mul_ps(s.y2, a2));
        r = _mm256_add_ps(r, _mm256_mul_ps(x, b0));
        s.x2 = s.x1;
        s.y2 = s.y1;
        s.x1 = x;
        s.y1 = r;
        if (stage2) {
            // Uses the first stage's coefficients but a different order of additions, with r * b0
            // coming second instead of last.
            __m256 z = _mm256_add_ps(_mm256_mul_ps(s.sx1, b1), _mm256_mul_ps(r, b0));
            z = _mm256_add_ps(z, _mm256_mul_ps(s.sx2, b2));
            z = _mm256_add_ps(z, _mm256_mul_ps(s.sy1, a1));
            z = _mm256_add_ps(z, _mm256_mul_ps(s.sy2, a2));
            s.sx2 = s.sx1;
            // Must store r before the select below replaces it, as the second stage's history
            // needs the first stage's output.
            s.sx1 = r;
            s.sy2 = s.sy1;
            s.sy1 = z;
            r = all24 ? z : Select8(is24Mask, z, r);
        }
        r = _mm256_mul_ps(r, gain);
        o = _mm256_mul_ps(_mm256_add_ps(r, o), half);
        if (ringOn)
            o = _mm256_min_ps(ringHigh, _mm256_max_ps(ringLow, o));
    }
    return Saturate<F>(o);
}

template <unsigned F>
LUMRA_WIDE_INLINE inline __m256 LanePair::Saturate(__m256 o) const
{
    if (Runs<F>(kDrive, anyDrive)) {
        // Computes g / (0.28 * g * g + 1) * makeup. With drive gain 2 and o = 0.5, g is 1 and the
        // quotient 1 / 1.28 = 0.78125. The divisor is at least 1 for any real g, so it cannot
        // reach zero.
        const __m256 g = _mm256_mul_ps(driveGain, o);
        const __m256 d = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.28f), g), g), _mm256_set1_ps(1.0f));
        const __m256 sat = _mm256_mul_ps(_mm256_div_ps(g, d), driveMakeup);
        o = allDrive ? sat : Select8(driveMask, sat, o);
    }
    return o;
}

template <unsigned F>
LUMRA_WIDE_INLINE inline __m256 LanePair::Frame(PairState& s, __m256 a)
{
    const bool noiseOn = Runs<F>(kNoise, anyNoise);
    const __m256 one = _mm256_set1_ps(1.0f), minusOne = _mm256_set1_ps(-1.0f), half = _mm256_set1_ps(0.5f);
    __m256 in[2], v = _mm256_setzero_ps(), nz = _mm256_setzero_ps();
#pragma GCC unroll 2
    for (int sub = 0; sub < 2; ++sub) {
        if (noiseOn) {
            // Squares the state, keeps the fraction and adds 19: 19.5 gives 380.25, so the noise
            // is 0.25 - 0.5 = -0.25 and the next state 19.25. A stepped state stays between 19 and
            // 20, so its square is at most 400, fits an int32 and truncates like a floor.
            const __m256d qLo = _mm256_mul_pd(s.noiseLo, s.noiseLo), qHi = _mm256_mul_pd(s.noiseHi, s.noiseHi);
            const __m256d fLo = _mm256_sub_pd(qLo, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(qLo)));
            const __m256d fHi = _mm256_sub_pd(qHi, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(qHi)));
            nz = _mm256_sub_ps(_mm256_set_m128(_mm256_cvtpd_ps(fHi), _mm256_cvtpd_ps(fLo)), half);
            s.noiseLo = _mm256_add_pd(fLo, _mm256_set1_pd(19.0));
            s.noiseHi = _mm256_add_pd(fHi, _mm256_set1_pd(19.0));
        }
        // An empty lane can have pos and xEnd both zero, which passes the >= test, so the active
        // bits must mask it out. The test comes before pos is used, in each sub-step, because the
        // first one may cross a segment's end.
        const unsigned ended =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(s.pos, xEnd, _CMP_GE_OS))) & active;
        if (ended != 0)
            AdvanceSegments(s, ended);
        // The position within the segment as a fraction of its length. It is also the output of a
        // lane that is in neither curveMask nor cubicMask.
        const __m256 t = _mm256_mul_ps(_mm256_sub_ps(s.pos, segX), invLen);
        v = t;
        if (anyCurve) {
            __m256 w = t;
            if (anyCosine) {
                // A polynomial in place of a cosine, 0.5 * (1 + 1.5u - 0.5u^3) with u = 2t - 1. It
                // runs from 0 at t = 0 to 1 at t = 1; t = 0.25 gives u = -0.5 and c = 0.15625.
                const __m256 u = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), t), one);
                const __m256 cube = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(half, u), u), u);
                const __m256 c = _mm256_mul_ps(
                    half, _mm256_sub_ps(_mm256_add_ps(one, _mm256_mul_ps(_mm256_set1_ps(1.5f), u)), cube));
                w = Select8(cosineMask, c, t);
            }
            // Blends from level1 to level2. Between -1 and 1 at t = 0.25, a straight lane gives
            // -0.5 and a cosine lane, with w = 0.15625, gives -0.6875.
            const __m256 c = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, w), level1), _mm256_mul_ps(w, level2));
            v = Select8(curveMask, c, v);
        }
        if (anyCubic) {
            // Evaluates the cubic from its highest term down, which gives exactly level1 at t = 0.
            __m256 c = _mm256_add_ps(_mm256_mul_ps(cubicA, t), cubicB);
            c = _mm256_add_ps(_mm256_mul_ps(c, t), cubicC);
            c = _mm256_add_ps(_mm256_mul_ps(c, t), level1);
            v = allCubic ? c : Select8(cubicMask, c, v);
        }
        // Advances after the value is taken and twice a frame, so inc is the step of half a frame.
        s.pos = _mm256_add_ps(s.pos, inc);
        v = _mm256_max_ps(minusOne, _mm256_min_ps(one, v));
        in[sub] = _mm256_add_ps(v, dc);
        if (noiseOn) {
            // Not built from in[sub], since adding dc and v in another order could round
            // differently.
            const __m256 n = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(noiseLevel, nz), dc), v);
            in[sub] = Select8(noiseMask, n, in[sub]);
        }
    }
    // Keeps the second sub-step's values; those of the first are needed only in in[0].
    s.value = v;
    if (noiseOn)
        s.noise = nz;

    __m256 o;
    if (!Runs<F>(kRing, anyRing)) {
        o = Filter<F>(s, in, _mm256_setzero_ps());
    } else if (earlyPasses == 0) {
        o = Filter<F>(s, in, RingInput(s.osc, s.osc));
    } else {
        // Copied after the oscillators have run, so the passes below repeat only the filter work
        // and neither pos nor the noise advances again.
        const PairState before = s;
        // This frame's outputs do not exist yet, so the first pass uses the previous ones in their
        // place.
        o = Filter<F>(s, in, RingInput(s.osc, s.osc));
        // Each pass settles one more link of a chain. If lane 0 modulates lane 1 and lane 1
        // modulates lane 2, the first pass settles lane 0, the second lane 1 and the third lane 2,
        // so two extra passes are needed.
        for (int pass = 0; pass < earlyPasses; ++pass) {
            const __m256 current = o;
            // Filter has already moved the history on, so without this the filters would step more
            // than once a frame.
            s = before;
            o = Filter<F>(s, in, RingInput(s.osc, current));
        }
    }
    // Set only after the last pass, because each pass needs the previous frame's osc both for the
    // average and for links to later lanes.
    s.osc = o;

    const __m256 y = _mm256_mul_ps(o, a);
    s.amp = a;
    s.out = y;
    // Clears the empty lanes, so whatever they computed adds zero to the mix.
    return _mm256_and_ps(y, activeMask);
}

namespace {

// Frames [from, to) of n groups (n <= 4) side by side, two to a vector,
// compiled for the parts F that any of them needs.
template <int pairs, unsigned F>
LUMRA_WIDE void RunWideSpan(VoiceLanes* const* lanes, int n, VoiceLanes* none, float* mix, int from, int to, const unsigned* ticked,
                            const unsigned* due)
{
    LanePair p[pairs];
    PairState s[pairs];
    __m128 first[4] = {};
    // The order matters: the first frame's amplitude uses the modulation from before the control
    // update, and the state goes back to memory before ControlUpdates and Begin work on the group.
    for (int g = 0; g < n; ++g) {
        LaneState ls = lanes[g]->LoadState();
        first[g] = lanes[g]->Amplitude(ls, ticked[g]);
        lanes[g]->StoreState(ls);
        lanes[g]->ControlUpdates(due[g], from);
    }
    for (int q = 0; q < pairs; ++q) {
        const int g = 2 * q;
        // pairs must be n / 2 rounded up, since lanes[g] is read for each pair. With n = 3 the
        // second pair is group 2 and the empty one.
        VoiceLanes* h = g + 1 < n ? lanes[g + 1] : none;
        p[q].Begin(lanes[g], h, s[q], first[g], g + 1 < n ? first[g + 1] : _mm_setzero_ps());
    }
    __m256 a[pairs];
    for (int q = 0; q < pairs; ++q)
        a[q] = s[q].amp;
    for (int i = from; i < to; ++i) {
        __m256 y[pairs];
        for (int q = 0; q < pairs; ++q)
            y[q] = p[q].template Frame<F>(s[q], a[q]);
        // The mix holds four floats a frame, one for each lane number, so frame 5 starts at
        // mix[20]. It need not be aligned.
        float* frame = mix + 4 * i;
        __m128 m = _mm_loadu_ps(frame);
        for (int q = 0; q < pairs; ++q) {
            // Adds low before high and pair by pair, which is group order; float sums depend on
            // the order.
            m = _mm_add_ps(m, _mm256_castps256_ps128(y[q]));
            m = _mm_add_ps(m, _mm256_extractf128_ps(y[q], 1));
        }
        _mm_storeu_ps(frame, m);
        // The step after the last frame is left to the next span, which must leave out the lanes
        // its events ticked. A span of 3 frames thus steps once before the loop and twice in it.
        if (i + 1 < to)
            for (int q = 0; q < pairs; ++q)
                a[q] = p[q].Amplitude(s[q]);
    }
    // Events, the next span and Save all read the groups' arrays, so the state must be back before
    // the span returns.
    for (int q = 0; q < pairs; ++q)
        p[q].End(s[q]);
}

using WideSpan = void (*)(VoiceLanes* const*, int, VoiceLanes*, float*, int, int, const unsigned*, const unsigned*);

// Entry F is the span compiled for set F, so a group's feature bits serve directly as the index.
template <int pairs, unsigned... F>
constexpr std::array<WideSpan, sizeof...(F)> WideSpansFor(std::integer_sequence<unsigned, F...>)
{
    return {RunWideSpan<pairs, F>...};
}

// By pairs of groups (one or two) and the parts the groups need.
constexpr std::array<WideSpan, kRuntimeFeatures> kWideSpans[2] = {
    WideSpansFor<1>(std::make_integer_sequence<unsigned, kRuntimeFeatures>()),
    WideSpansFor<2>(std::make_integer_sequence<unsigned, kRuntimeFeatures>())};

}  // namespace

namespace voice_lanes {

// Runs `frames` frames of one to four loaded groups (in group order).
void RunWideLanes(VoiceLanes* const* lanes, int count, float* mix, int frames)
{
    VoiceLanes none;  // no sounding voice: the partner of an odd group out
    RunBetweenEvents(lanes, count, frames,
                     [mix, &none](VoiceLanes* const* live, int n, int from, int to, const unsigned* ticked,
                                  const unsigned* due) {
                         // One span function serves all the live groups, so it needs the union of
                         // their parts: noise (1) in one and ring (4) in another select entry 5.
                         unsigned features = 0;
                         for (int g = 0; g < n; ++g)
                             features |= live[g]->Features();
                         // Only the first group's form is checked, so all groups passed in
                         // together must share it. n is at least 1 here, as RunBetweenEvents stops
                         // when no group sounds.
                         const WideSpan span = !live[0]->PreciseForm() ? kWideSpans[n > 2][features]
                                               : n > 2                   ? RunWideSpan<2, kRuntimeFeatures>
                                                                         : RunWideSpan<1, kRuntimeFeatures>;
                         span(live, n, &none, mix, from, to, ticked, due);
                     });
}

}  // namespace voice_lanes
