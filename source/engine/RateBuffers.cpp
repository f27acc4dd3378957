/*
 * Sizes and allocates the delay, chorus and reverb buffers that depend on the sample rate, then
 * swaps them into the engine. Making them can throw but changes nothing in the engine;
 * SelectProgram takes them only once rendering is held. A part left empty keeps the buffer in use.
 */
#include "engine/RateBuffers.h"

#include <algorithm>
#include <new>
#include <utility>

#include "engine/LumraSorak.h"
#include "model/Globals.h"

int32_t RateBuffers::DelayLineLengthFor(float rate)
{
    const float r = std::min(rate, kLargestSizedRate);
    // The larger result sizes the line: 999.6 truncates to 999 and gives 1000 samples.
    const float longest = std::max(LumraSorak::DelaySamples(0.0f, 0, r), LumraSorak::DelaySamples(1.0f, 1, r));
    // A delay of length L runs its position over 0..L.
    return std::max(static_cast<int32_t>(longest) + 1, 2);
}

RateBuffers::Line RateBuffers::MakeLine(int32_t length)
{
    Line line(static_cast<float*>(std::calloc(static_cast<size_t>(length), sizeof(float))));
    if (!line)
        throw std::bad_alloc();
    return line;
}

RateBuffers LumraSorak::MakeRateBuffers(float rate) const
{
    // Owns each finished buffer, so a later throw frees it.
    RateBuffers made;
    // An audio section never allocates: there the times are held to the
    // buffers in use.
    if (InAudioCall())
        return made;
    if (const int32_t length = RateBuffers::DelayLineLengthFor(rate); length != delayLineLength) {
        for (RateBuffers::Line& line : made.delayLines)
            line = RateBuffers::MakeLine(length);
        made.delayLineLength = length;
    }
    if (FX_Chorus::RingLengthFor(rate) != pChorus->ringMask + 1)
        made.chorus = FX_Chorus::MakeRings(rate);
    if (FX_Reverb::RingLengthFor(rate) != pReverb->ringMask + 1)
        made.reverb = FX_Reverb::MakeRings(rate);
    return made;
}

// The old buffers leave in made; SelectProgram's made outlives EndSetProgram, so they are freed
// after that call.
void LumraSorak::TakeRateBuffers(RateBuffers& made) noexcept
{
    if (made.delayLineLength > 0) {
        for (int k = 0; k < kNumInstruments; ++k) {
            float* old = delayLine[k];
            delayLine[k] = made.delayLines[k].release();
            made.delayLines[k].reset(old);
            delayDirty[k] = 0;
            // Held to the new line until the program's delay time is set again.
            delayLength[k] = std::min(delayLength[k], made.delayLineLength - 1);
            if (delayLength[k] <= delayPos[k])
                delayPos[k] = 0;
        }
        // Swapped after the loop, which reads the new length from made.
        std::swap(delayLineLength, made.delayLineLength);
    }
    if (made.chorus.store)
        pChorus->SwapRings(made.chorus);
    if (made.reverb.store)
        pReverb->SwapRings(made.reverb);
}
