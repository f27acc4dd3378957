#pragma once
// The voice filter: a resonant biquad (low, band or high pass), run once for
// the 12 dB types and twice in series for the 24 dB types. The voice runs it
// on every oscillator sub-sample (twice the sample rate) and recomputes the
// coefficients every 16 samples.
//
// Up to 44.1 kHz it runs in direct form. Above, the lowest cut-offs (a real
// 8.82 Hz at the floor) are too small an angle for that form in single
// precision: its coefficients round to a filter that passes nothing, or
// whose poles leave the unit circle. There it runs the same difference
// equation in a precise form: from the differences of its samples, each
// coefficient held as its distance from the large value the direct form
// rounds it near, so that the low bits a small angle lives in are kept. The
// same equation gives the same sound, also while the cut-off moves.
//
// The precise form keeps its history and does its arithmetic in double
// precision (the coefficients stay floats). Each step adds a small increment
// to the last output, and the step's rounding goes round the loop through
// the filter's gain at DC, about 1 / w^2: some 2e8 at the floor at 384 kHz,
// where single precision rounds away every increment smaller than a unit in
// the last place of the output, leaving the output stuck anywhere within a
// band of about 6e-8 / w^2 (0.7 at 96 kHz, 12 at 384 kHz): a low pass
// drifts into DC or runs away, an open high pass loses its DC. In double
// precision that band is 1e-16 / w^2, below 1e-7 at 384 kHz. Only the
// filter's output is rounded to a float.
#include <xmmintrin.h>

#include <cstdint>

// Display names: pFilterNames (engine/ParameterText.h).
enum FilterType : int32_t {
    kFilterLowPass12 = 0, kFilterBandPass12, kFilterHighPass12,
    kFilterLowPass24, kFilterBandPass24, kFilterHighPass24,
    kFilterTypeCount
};

class FilterBank {
public:
    // Cut-off scales of the control value c (F = c^4 * scale, at most scale):
    // the sample loop's update and the note-on update.
    static constexpr float kCutoffScale = 32000.0f;
    static constexpr float kCutoffScaleNoteOn = 16000.0f;
    // The lowest cut-off value used, a real 8.82 Hz at every rate: what
    // 0.0001 of the filter's scale (4 x the rate) is at 44.1 kHz.
    static constexpr float kFloorCutoff = 4.0f * 44100.0f * 0.0001f;

    // Stage 1 history.
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Stage 2 history (24 dB types only).
    float sx1 = 0, sx2 = 0, sy1 = 0, sy2 = 0;
    // The precise form's history of stages 1 and 2 (the float history above
    // stays zero there).
    double px1 = 0, py1 = 0, px2 = 0, py2 = 0;
    double psx1 = 0, psx2 = 0, psy1 = 0, psy2 = 0;
    // Coefficients divided by a0; a1 and a2 carry the sign that makes the
    // output a plain sum. In the precise form they are the distances
    // b0, b1 + 2 b0, b2 - b0, a1 - 2 and a2 + 1 (see PreciseStage).
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float gain = 1.0f;      // 1, or the band-pass makeup
    float minCut = 0;       // lowest cut-off used, kFloorCutoff once typed
    float maxCut = 0;       // highest cut-off used, 4 * rate * 0.375 (see SetType)
    float rate4 = 44100.0f; // 4 * the rate of the last SetType
    float invRate4 = 1.0f / 44100.0f;
    int32_t type = -1;      // FilterType; -1 until the first SetType
    bool is24dB = false;
    bool preciseForm = false;  // the form above 44.1 kHz

    // Chooses the type for a sample rate. A repeated identical call keeps the
    // history; any change clears it. Types outside 0..5 are taken as the
    // nearest valid type.
    void SetType(int newType, float sampleRate);

    void ResetHistory()
    {
        x1 = y1 = x2 = y2 = 0;
        sx1 = sx2 = sy1 = sy2 = 0;
        px1 = py1 = px2 = py2 = 0;
        psx1 = psx2 = psy1 = psy2 = 0;
    }

    // The cut-off from the voice's control value c: c^4 * scale, limited to
    // scale. A control at or below zero is a closed filter (0, which the
    // update takes up to the floor): the even power would otherwise open it
    // again below zero. A NaN control is limited, so it cannot reach the
    // history.
    static float CutoffFromControl(float c, float scale)
    {
        const float f = (c * c) * (c * c) * scale;
        return c <= 0.0f ? 0.0f : (f < scale ? f : scale);
    }

    // Recomputes the coefficients for cut-off control value `cutoff` (the
    // real cut-off is cutoff / 2 Hz, held between the floor and the ceiling)
    // and resonance 0..1. Does nothing until the first SetType, so an untyped
    // filter stays silent.
    void UpdateCoefficients(float cutoff, float resonance);

    // What a coefficient update reads of four filters, side by side (lane k
    // of a filter set by ToLane(s, k)), and the coefficients it gives.
    struct Lanes4 {
        alignas(16) float minCut[4] = {}, maxCut[4] = {}, invRate4[4] = {};
        alignas(16) int32_t type[4] = {-1, -1, -1, -1}, is24[4] = {};  // is24: -1 for the 24 dB types
        alignas(16) int32_t preciseForm[4] = {};
    };
    struct Coefficients4 {
        __m128 b0, b1, b2, a1, a2, gain;
    };
    void ToLane(Lanes4& s, int k) const;
    // The coefficients UpdateCoefficients gives each typed filter of the
    // lanes in `lanes` (bit k for lane k), bit for bit: packed SSE
    // operations round like their scalar forms, so four filters share the
    // divisions and products. The other lanes' are not defined.
    static Coefficients4 Coefficients(const Lanes4& s, const float* cutoff, const float* resonance, unsigned lanes);

    // Filters one sub-sample.
    float Process(float x)
    {
        if (preciseForm)
            return ProcessPrecise(x);
        const float y = x1 * b1 + x2 * b2 + 1e-20f + y1 * a1 + y2 * a2 + x * b0;
        x2 = x1;
        y2 = y1;
        x1 = x;
        y1 = y;
        if (!is24dB)
            return y * gain;
        const float z = sx1 * b1 + y * b0 + sx2 * b2 + sy1 * a1 + sy2 * a2;
        sx2 = sx1;
        sx1 = y;
        sy2 = sy1;
        sy1 = z;
        return z * gain;
    }

    // One stage of the precise form on input x with its last inputs and
    // outputs, in double precision (the lane loops perform the same
    // operations in the same order): y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2
    // of the direct form, as y1 plus what the last outputs add, (y1 - y2)
    // and the small feedback terms (the first stage adds the denormal
    // guard), plus the input's terms, the input through its second
    // difference. The input joins last: a ring-modulated input reaches the
    // output through as few operations as it can.
    template <bool kFirst>
    double PreciseStage(double x, double& in1, double& in2, double& out1, double& out2) const
    {
        double held = (double{a1} * out1 + double{a2} * out2) + (out1 - out2);
        if (kFirst)
            held = held + 1e-20;
        const double d = (x - in1) - (in1 - in2);
        const double y = (out1 + held) + ((double{b0} * d + double{b1} * in1) + double{b2} * in2);
        in2 = in1;
        in1 = x;
        out2 = out1;
        out1 = y;
        return y;
    }
    float ProcessPrecise(float x)
    {
        const double y = PreciseStage<true>(x, px1, px2, py1, py2);
        if (!is24dB)
            return static_cast<float>(y) * gain;
        return static_cast<float>(PreciseStage<false>(y, psx1, psx2, psy1, psy2)) * gain;
    }

private:
    // The precise form's coefficients for a cut-off and resonance.
    void PreciseCoefficients(float cutoff, float resonance);
};
