#pragma once
// One stereo block through the unit's render entry point, as a host's audio
// thread calls it: into left and right, at sampleTime, which then moves on by
// the block. Allocates nothing, so audio threads in tests can loop on it.
#include "aubase/AudioUnitAPI.h"

namespace unit_test {

inline OSStatus RenderBlock(AudioUnit unit, float* left, float* right, UInt32 frames, double& sampleTime,
                            AudioUnitRenderActionFlags* flags = nullptr)
{
    AudioBufferList list{};
    list.mNumberBuffers = 2;
    list.mBuffers[0] = {1, frames * 4, left};
    list.mBuffers[1] = {1, frames * 4, right};
    AudioTimeStamp ts{sampleTime, 0, kAudioTimeStampSampleTimeValid, 0};
    sampleTime += frames;
    AudioUnitRenderActionFlags local = 0;
    return AudioUnitRender(unit, flags ? flags : &local, &ts, 0, frames, &list);
}

}  // namespace unit_test
