#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <xmmintrin.h>

#include "engine/FX_Chorus.h"
#include "engine/FX_Reverb.h"
#include "engine/LumraSorak.h"
#include "engine/Voice.h"
#include "model/Globals.h"

namespace {

constexpr float kDenormalGuard = 1e-20f;

}  // namespace

float LumraSorak::DelaySamples(float time, int sync, float rate)
{
    if (sync == 0) {
        const float seconds = 60.0f / (256.0f * time + 15.0f);
        return seconds * rate;
    }
    const float a = 16.0f * time - 7.0f;
    const float beats = a >= 1.0f ? a : 1.0f / (2.0f - a);
    return (60.0f / fGlobalTempo) * rate * beats;
}

float LumraSorak::GetDelayTime(float time, int sync) const
{
    return DelaySamples(time, sync, fGlobalSampleRate);
}

void LumraSorak::StoreDelayLength(int k, float samples)
{
    // The position runs 0..L inclusive, so L must leave one sample of the
    // line (longer only above the rate the lines were made for).
    int32_t length = 0;
    if (samples >= static_cast<float>(delayLineLength - 1))
        length = delayLineLength - 1;
    else if (samples > 0.0f)
        length = static_cast<int32_t>(samples);
    delayLength[k] = length;
    if (length <= delayPos[k])
        delayPos[k] = 0;
}

void LumraSorak::UpdateDelayTimes()
{
    for (int k = 0; k < kNumInstruments; ++k) {
        const Instrument& inst = pCurrentProgram->insts[k];
        StoreDelayLength(k, GetDelayTime(inst.parDelayTime, static_cast<int>(inst.parDelaySync)));
    }
}

void LumraSorak::ResetMetersFollow()
{
    peakLeft.store(0.0f, std::memory_order_relaxed);
    peakRight.store(0.0f, std::memory_order_relaxed);
    clipFlag.store(0.0f, std::memory_order_relaxed);
}

void LumraSorak::DoProcessReplacing(float**, float** outputs, int frames)
{
    // A call for no frames renders nothing and changes nothing: not even
    // what this thread is, nor the pan glide's pace.
    if (frames <= 0)
        return;
    float* left = outputs[0];
    float* right = outputs[1];
    std::memset(left, 0, sizeof(float) * static_cast<size_t>(frames));
    std::memset(right, 0, sizeof(float) * static_cast<size_t>(frames));
    // From its first call on, whatever it renders, this thread renders.
    MarkRendering();
    // Entering drains what others queued: no window between it and the block.
    if (!EnterBlock())
        return;
    ApplyPendingNoteOffs();
    if (allocatedFrames > 0) {
        // Calls longer than the mix buffer holds are rendered in pieces.
        const int chunk = ChunkFrames();
        int done = 0;
        do {
            const int n = std::min(chunk, frames - done);
            RenderChunk(left + done, right + done, n);
            done += n;
        } while (done < frames);
        int32_t requested = kProcessStopRequested;
        processState.compare_exchange_strong(requested, kProcessStopped);
    }
    LeaveAudio();
}

void LumraSorak::RenderChunk(float* left, float* right, int n)
{
    std::memset(pMixBuffer, 0, sizeof(float) * 4 * static_cast<size_t>(n));
    blockCounter.fetch_add(1, std::memory_order_relaxed);
    RunVoices(n);
    FinishBlock(left, right, n);
}

void LumraSorak::RenderBuses(const float* buses, float* left, float* right, int n)
{
    n = std::clamp(n, 0, ChunkFrames());
    std::memcpy(pMixBuffer, buses, sizeof(float) * 4 * static_cast<size_t>(n));
    std::memset(left, 0, sizeof(float) * static_cast<size_t>(n));
    std::memset(right, 0, sizeof(float) * static_cast<size_t>(n));
    blockCounter.fetch_add(1, std::memory_order_relaxed);
    FinishBlock(left, right, n);
}

void LumraSorak::FinishBlock(float* left, float* right, int n)
{
    MixInstruments(left, right, n);

    const Program& program = *pCurrentProgram;
    if (outputEnergy <= kSilentOutputEnergy && effectEnergy <= kSilentEffectEnergy) {
        if (silenceCount.load(std::memory_order_relaxed) == 0)
            silenceCount.store(20, std::memory_order_relaxed);
    } else {
        effectEnergy = 0.0f;
        float* io[2] = {left, right};
        if (program.parChorusGain > 0.0f)
            effectEnergy = pChorus->Process(left, right, n);
        if (program.parReverbWet > 0.0f)
            effectEnergy += pReverb->Process(io, io, n);
        silenceCount.store(0, std::memory_order_relaxed);
    }
    OutputStage(left, right, n);
}

void LumraSorak::RunVoices(int n)
{
    // Sounding groups run in batches (four on eight-lane vectors, else two),
    // in ascending order so that each mix sample adds its groups' voices in
    // the plain loop's order.
    const bool wide = wideVoiceLanes;
    const int batchSize = wide ? 4 : 2;
    Voice* const* batch[4];
    int count = 0;
    uint32_t sounded = 0;  // bit g / 4 for group g
    for (int g = 0; g < kNumVoices; g += 4) {
        Voice* const* group = &voices[g];
        if ((group[0]->age | group[1]->age | group[2]->age | group[3]->age) == 0)
            continue;
        sounded |= 1u << (g / 4);
        if (plainVoiceLoop) {
            for (int i = 0; i < n; ++i)
                Voice::PlayGroupFrame(group, pMixBuffer + 4 * i);
            continue;
        }
        batch[count++] = group;
        if (count == batchSize) {
            Voice::RunGroups(batch, count, pMixBuffer, n, wide);
            count = 0;
        }
    }
    if (count > 0)
        Voice::RunGroups(batch, count, pMixBuffer, n, wide);
    for (; sounded != 0; sounded &= sounded - 1) {
        Voice* const* group = &voices[4 * std::countr_zero(sounded)];
        for (int k = 0; k < 4; ++k)
            group[k]->PublishShapers();
    }
}

void LumraSorak::MixInstruments(float* left, float* right, int n)
{
    static_assert(kNumInstruments == 4, "the instruments are the four lanes of a vector");
    Program& program = *pCurrentProgram;
    bool gliding = false;
    for (const Instrument& inst : program.insts)
        gliding |= inst.panCurrent != inst.panTarget;
    // A pan glide steps on a counter shared by all four loops, so while one
    // runs the plain loop keeps its timing.
    if (plainMixLoop || gliding || n <= 0) {
        MixInstrumentsPlain(left, right, n);
        return;
    }

    // The EQ of all four instruments at once: the mix buffer holds a frame's
    // four instrument samples side by side.
    const auto lanes = [&program](float Instrument::*field) {
        return _mm_setr_ps(program.insts[0].*field, program.insts[1].*field, program.insts[2].*field,
                           program.insts[3].*field);
    };
    const __m128 bassIn = lanes(&Instrument::bassInputCoef), bassCoef = lanes(&Instrument::bassCoef);
    const __m128 trebleIn = lanes(&Instrument::trebleInputCoef), trebleCoef = lanes(&Instrument::trebleCoef);
    const __m128 bassGain = lanes(&Instrument::bassGain), trebleGain = lanes(&Instrument::trebleGain);
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    __m128 bass = lanes(&Instrument::bassState), treble = lanes(&Instrument::trebleState);
    float* const z = pInstrumentOut;
    const float* const mix = pMixBuffer;
    // One frame's EQ: the four instruments' outputs, also kept in z.
    const auto eq = [&](int i) {
        const __m128 x = _mm_load_ps(mix + 4 * i);
        bass = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, bassIn), _mm_mul_ps(bassCoef, bass)), guard);
        treble = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, trebleIn), _mm_mul_ps(trebleCoef, treble)), guard);
        const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(bassGain, bass), x), _mm_mul_ps(_mm_sub_ps(x, treble), trebleGain));
        _mm_store_ps(z + 4 * i, y);
        return y;
    };
    // Pan: four frames' outputs f0..f3 (one frame a vector) added to out
    // from frame i on, each instrument's share in order.
    const auto addPanned = [](float* out, int i, __m128 f0, __m128 f1, __m128 f2, __m128 f3, const __m128(&gain)[4]) {
        _MM_TRANSPOSE4_PS(f0, f1, f2, f3);  // now one instrument a vector
        __m128 o = _mm_loadu_ps(out + i);
        o = _mm_add_ps(o, _mm_mul_ps(f0, gain[0]));
        o = _mm_add_ps(o, _mm_mul_ps(f1, gain[1]));
        o = _mm_add_ps(o, _mm_mul_ps(f2, gain[2]));
        o = _mm_add_ps(o, _mm_mul_ps(f3, gain[3]));
        _mm_storeu_ps(out + i, o);
    };
    __m128 gainLeft[4], gainRight[4];
    bool delays = false;
    for (int k = 0; k < kNumInstruments; ++k) {
        const Instrument& inst = program.insts[k];
        gainLeft[k] = _mm_set1_ps(inst.panGainLeft);
        gainRight[k] = _mm_set1_ps(inst.panGainRight);
        delays |= inst.parDelay > 0.0f && inst.parInstOnOff > 0.0f;
    }
    const auto addPannedFrame = [&](int i) {
        for (int k = 0; k < kNumInstruments; ++k) {
            const float y = z[4 * i + k];
            left[i] += y * program.insts[k].panGainLeft;
            right[i] += y * program.insts[k].panGainRight;
        }
    };
    int i = 0;
    if (!delays) {
        // Without delays the EQ's outputs are the ones panned, so the pan
        // runs in the EQ loop, alongside its chain of dependent steps.
        for (; i + 4 <= n; i += 4) {
            const __m128 f0 = eq(i), f1 = eq(i + 1), f2 = eq(i + 2), f3 = eq(i + 3);
            addPanned(left, i, f0, f1, f2, f3, gainLeft);
            addPanned(right, i, f0, f1, f2, f3, gainRight);
        }
        for (; i < n; ++i) {
            eq(i);
            addPannedFrame(i);
        }
    } else {
        for (int j = 0; j < n; ++j)
            eq(j);
    }
    alignas(16) float state[2][4];
    _mm_store_ps(state[0], bass);
    _mm_store_ps(state[1], treble);

    float energy = 0.0f;
    for (int k = 0; k < kNumInstruments; ++k) {
        Instrument& inst = program.insts[k];
        inst.bassState = state[0][k];
        inst.trebleState = state[1][k];
        if (inst.parDelay > 0.0f && inst.parInstOnOff > 0.0f) {
            const float gain = inst.parDelay;
            const float fb = inst.parDelayFeedback;
            const int32_t length = std::clamp(delayLength[k], 0, delayLineLength - 1);
            float* line = delayLine[k];
            int32_t pos = std::clamp(delayPos[k], 0, length);
            for (float* y = z + k; y < z + 4 * n; y += 4) {
                const float d = line[pos];
                line[pos] = (*y + d) * fb - kDenormalGuard;
                *y = *y + gain * d;
                pos = pos < length ? pos + 1 : 0;
            }
            delayPos[k] = pos;
            delayDirty[k] = std::max(delayDirty[k], length + 1);
        }
        // The energy adds up instrument after instrument, as the plain loop's,
        // until it is past the silence threshold: only that is asked of it.
        for (const float* y = z + k; y < z + 4 * n && energy <= kSilentOutputEnergy; y += 4)
            energy += *y * *y;
    }
    outputEnergy = energy;

    if (delays) {
        // Pan: four frames at a time, each instrument's share added in order.
        for (; i + 4 <= n; i += 4) {
            const __m128 f0 = _mm_load_ps(z + 4 * i), f1 = _mm_load_ps(z + 4 * i + 4);
            const __m128 f2 = _mm_load_ps(z + 4 * i + 8), f3 = _mm_load_ps(z + 4 * i + 12);
            addPanned(left, i, f0, f1, f2, f3, gainLeft);
            addPanned(right, i, f0, f1, f2, f3, gainRight);
        }
        for (; i < n; ++i)
            addPannedFrame(i);
    }
    blockCounter.store(blockCounter.load(std::memory_order_relaxed) + static_cast<uint32_t>(kNumInstruments * n),
                       std::memory_order_relaxed);
}

void LumraSorak::MixInstrumentsPlain(float* left, float* right, int n)
{
    outputEnergy = 0.0f;
    Program& program = *pCurrentProgram;
    uint32_t counter = blockCounter.load(std::memory_order_relaxed);
    const float panStep = this->panStep;
    for (int k = 0; k < kNumInstruments; ++k) {
        Instrument& inst = program.insts[k];
        const float gain = inst.parDelay;
        const float fb = inst.parDelayFeedback;
        const bool delayOn = inst.parDelay > 0.0f && inst.parInstOnOff > 0.0f;
        const int32_t length = std::clamp(delayLength[k], 0, delayLineLength - 1);
        float* line = delayLine[k];
        int32_t pos = std::clamp(delayPos[k], 0, length);
        const float* mix = pMixBuffer + k;
        for (int i = 0; i < n; ++i, mix += 4) {
            const uint32_t c = counter++;
            if ((c & 7) == 0 && inst.panCurrent != inst.panTarget) {
                if (inst.panCurrent < inst.panTarget)
                    inst.panCurrent = std::min(inst.panCurrent + panStep, inst.panTarget);
                else
                    inst.panCurrent = std::max(inst.panCurrent - panStep, inst.panTarget);
                inst.panGainLeft = PanGain(PanFold(inst.panCurrent + 1.0f));
                inst.panGainRight = PanGain(PanFold(inst.panCurrent));
            }
            const float x = *mix;
            inst.bassState = x * inst.bassInputCoef + inst.bassCoef * inst.bassState + kDenormalGuard;
            inst.trebleState = x * inst.trebleInputCoef + inst.trebleCoef * inst.trebleState + kDenormalGuard;
            const float y = inst.bassGain * inst.bassState + x + (x - inst.trebleState) * inst.trebleGain;
            float z = y;
            if (delayOn) {
                const float d = line[pos];
                z = y + gain * d;
                line[pos] = (y + d) * fb - kDenormalGuard;
                pos = pos < length ? pos + 1 : 0;
            }
            outputEnergy += z * z;
            left[i] += z * inst.panGainLeft;
            right[i] += z * inst.panGainRight;
        }
        if (delayOn) {
            delayPos[k] = pos;
            delayDirty[k] = std::max(delayDirty[k], length + 1);
        }
    }
    blockCounter.store(counter, std::memory_order_relaxed);
}

void LumraSorak::OutputStage(float* left, float* right, int n)
{
    const float gain = pCurrentProgram->outputGain;
    const auto stage = [gain](float sample, float& peak) {
        float x = sample * gain;
        // NaN and infinity never leave the engine.
        if (!std::isfinite(x))
            x = 0.0f;
        const float a = std::fabs(x);
        if (a > 1.0f)
            x = x > 0.0f ? 1.0f : -1.0f;
        if (a > peak)
            peak = a;
        return 1.5f * x - 0.5f * x * x * x;
    };
    // The same four frames at a time: a finite x clipped to +-1 is x clamped
    // there, and the peak is the largest |x| whichever way it is taken.
    const __m128 gainV = _mm_set1_ps(gain);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f);
    const __m128 half = _mm_set1_ps(0.5f), oneAndHalf = _mm_set1_ps(1.5f);
    const auto stage4 = [&](float* io, __m128& peak) {
        __m128 x = _mm_mul_ps(_mm_loadu_ps(io), gainV);
        x = _mm_and_ps(x, _mm_cmple_ps(_mm_and_ps(x, absMask), largest));  // NaN and infinity to 0
        peak = _mm_max_ps(peak, _mm_and_ps(x, absMask));
        x = _mm_min_ps(_mm_max_ps(x, minusOne), one);
        const __m128 cube = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, x), x), x);
        _mm_storeu_ps(io, _mm_sub_ps(_mm_mul_ps(oneAndHalf, x), cube));
    };
    // The peaks are kept in locals and stored back only when they grew, so a
    // reset by the editor during the block is not undone by an older peak.
    const float peakLeftBefore = peakLeft.load(std::memory_order_relaxed);
    const float peakRightBefore = peakRight.load(std::memory_order_relaxed);
    float peakLeftNow = peakLeftBefore, peakRightNow = peakRightBefore;
    __m128 peakL = _mm_set1_ps(peakLeftNow), peakR = _mm_set1_ps(peakRightNow);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        stage4(left + i, peakL);
        stage4(right + i, peakR);
    }
    alignas(16) float peaks[2][4];
    _mm_store_ps(peaks[0], peakL);
    _mm_store_ps(peaks[1], peakR);
    for (int k = 0; k < 4; ++k) {
        peakLeftNow = std::max(peakLeftNow, peaks[0][k]);
        peakRightNow = std::max(peakRightNow, peaks[1][k]);
    }
    for (; i < n; ++i) {
        left[i] = stage(left[i], peakLeftNow);
        right[i] = stage(right[i], peakRightNow);
    }
    if (peakLeftNow > peakLeftBefore)
        peakLeft.store(peakLeftNow, std::memory_order_relaxed);
    if (peakRightNow > peakRightBefore)
        peakRight.store(peakRightNow, std::memory_order_relaxed);
    if (peakLeftNow >= 1.0f || peakRightNow >= 1.0f)
        clipFlag.store(1.0f, std::memory_order_relaxed);
    // The editor sets the index back to 0 only once a capture is complete,
    // and the capture writes only while it is not: one writer at a time.
    // Acquire: the editor has finished reading the previous capture.
    int32_t scope = scopeIndex.load(std::memory_order_acquire);
    if (scope > kScopeLength - 1)
        return;
    for (int i = 0; i < n && scope <= kScopeLength - 1; i += 4) {
        scopeBuffer[0][scope].store(left[i], std::memory_order_relaxed);
        scopeBuffer[1][scope].store(right[i], std::memory_order_relaxed);
        ++scope;
    }
    scopeIndex.store(scope, std::memory_order_release);
}
