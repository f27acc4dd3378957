#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/FX_Chorus.h"
#include "engine/FX_Reverb.h"
#include "engine/LumraSorak.h"
#include "engine/Voice.h"
#include "model/Globals.h"

namespace {

constexpr float kDenormalGuard = 1e-20f;
constexpr float kPanStep = 0.001f;
constexpr int64_t kBlockSlackNs = 5'000'000;


}  // namespace

int64_t LumraSorak::SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

float LumraSorak::GetDelayTime(float time, int sync) const
{
    if (sync == 0) {
        const float seconds = 60.0f / (256.0f * time + 15.0f);
        return seconds * fGlobalSampleRate;
    }
    const float a = 16.0f * time - 7.0f;
    const float beats = a >= 1.0f ? a : 1.0f / (2.0f - a);
    return (60.0f / fGlobalTempo) * fGlobalSampleRate * beats;
}

void LumraSorak::StoreDelayLength(int k, float samples)
{
    // The position runs 0..L inclusive, so L must leave one sample of the line.
    int32_t length = 0;
    if (samples >= static_cast<float>(kDelayLineLength - 1))
        length = kDelayLineLength - 1;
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
    peakLeft = peakRight = clipFlag = 0.0f;
}

void LumraSorak::DoProcessReplacing(float**, float** outputs, int frames)
{
    float* left = outputs[0];
    float* right = outputs[1];
    if (frames <= 0) {
        frames = 0;
    } else {
        std::memset(left, 0, sizeof(float) * static_cast<size_t>(frames));
        std::memset(right, 0, sizeof(float) * static_cast<size_t>(frames));
    }
    if (!EnterAudio())
        return;
    audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    hasRendered.store(true, std::memory_order_relaxed);
    {
        // A real-time host calls again within a block's duration; twice that
        // and a margin for scheduling before a waiter gives up on it.
        const int64_t now = SteadyNanoseconds();
        const double period = 1e9 * std::max(frames, 1) / std::max(fGlobalSampleRate, 1.0f);
        nextBlockDue.store(now + static_cast<int64_t>(2.0 * period) + kBlockSlackNs, std::memory_order_relaxed);
    }
    ApplyPendingNoteOffs();
    ApplyQueuedParameters();
    ServeBankCopy();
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
    if (outputEnergy <= 1e-6f && effectEnergy <= 1e-8f) {
        if (silenceCount == 0)
            silenceCount = 20;
    } else {
        effectEnergy = 0.0f;
        float* io[2] = {left, right};
        if (program.parChorusGain > 0.0f)
            effectEnergy = pChorus->Process(left, right, n);
        if (program.parReverbWet > 0.0f)
            effectEnergy += pReverb->Process(io, io, n);
        silenceCount = 0;
    }
    OutputStage(left, right, n);
}

void LumraSorak::RunVoices(int n)
{
    // Sounding groups run two at a time, in ascending order so that each
    // mix sample adds its groups' voices in the plain loop's order.
    Voice* const* batch[2];
    int count = 0;
    for (int g = 0; g < kNumVoices; g += 4) {
        Voice* const* group = &voices[g];
        if ((group[0]->age | group[1]->age | group[2]->age | group[3]->age) == 0)
            continue;
        if (plainVoiceLoop) {
            for (int i = 0; i < n; ++i)
                Voice::PlayGroupFrame(group, pMixBuffer + 4 * i);
            continue;
        }
        batch[count++] = group;
        if (count == 2) {
            Voice::RunGroups(batch, count, pMixBuffer, n);
            count = 0;
        }
    }
    if (count > 0)
        Voice::RunGroups(batch, count, pMixBuffer, n);
}

void LumraSorak::MixInstruments(float* left, float* right, int n)
{
    outputEnergy = 0.0f;
    Program& program = *pCurrentProgram;
    uint32_t counter = blockCounter.load(std::memory_order_relaxed);
    for (int k = 0; k < kNumInstruments; ++k) {
        Instrument& inst = program.insts[k];
        const float gain = inst.parDelay;
        const float fb = inst.parDelayFeedback;
        const bool delayOn = inst.parDelay > 0.0f && inst.parInstOnOff > 0.0f;
        const int32_t length = std::clamp(delayLength[k], 0, kDelayLineLength - 1);
        float* line = delayLine[k];
        int32_t pos = std::clamp(delayPos[k], 0, length);
        const float* mix = pMixBuffer + k;
        for (int i = 0; i < n; ++i, mix += 4) {
            const uint32_t c = counter++;
            if ((c & 7) == 0 && inst.panCurrent != inst.panTarget) {
                if (inst.panCurrent < inst.panTarget)
                    inst.panCurrent = std::min(inst.panCurrent + kPanStep, inst.panTarget);
                else
                    inst.panCurrent = std::max(inst.panCurrent - kPanStep, inst.panTarget);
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
    for (int i = 0; i < n; ++i) {
        left[i] = stage(left[i], peakLeft);
        right[i] = stage(right[i], peakRight);
    }
    if (peakLeft >= 1.0f || peakRight >= 1.0f)
        clipFlag = 1.0f;
    for (int i = 0; i < n && scopeIndex <= kScopeLength - 1; i += 4) {
        scopeBuffer[0][scopeIndex] = left[i];
        scopeBuffer[1][scopeIndex] = right[i];
        ++scopeIndex;
    }
}
