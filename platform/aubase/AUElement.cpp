/*
 * Keeps parameter values in lock-free atomics, with a bit mask beside them so that a stored 0
 * differs from an id never set. Bus elements add a stream format and one block of floats that
 * their buffer list points into. Setting a format drops that block, so AllocateBuffers must run
 * again before GetBufferList stops throwing. Only the sample rate has an atomic copy; the rest of
 * the format and the buffers rely on callers to keep threads apart.
 */
#include "aubase/AUElement.h"

#include <algorithm>

AUElement::AUElement()
{
    for (auto& v : values_)
        v.store(0.0f, std::memory_order_relaxed);
    for (auto& m : setMask_)
        m.store(0, std::memory_order_relaxed);
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const
{
    return id < kMaxParameters ? values_[id].load(std::memory_order_relaxed) : 0.0f;
}

bool AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    if (id >= kMaxParameters)
        return false;
    values_[id].store(value, std::memory_order_relaxed);
    // Released with its value: whoever sees the bit reads a stored value.
    setMask_[id / 64].fetch_or(uint64_t(1) << (id % 64), std::memory_order_release);
    return true;
}

bool AUElement::HasParameter(AudioUnitParameterID id) const
{
    // The range test comes first, so a bad id never indexes the mask. Id 70 is bit 6 of word 1.
    return id < kMaxParameters && (setMask_[id / 64].load(std::memory_order_acquire) >> (id % 64)) & 1;
}

AUElement::ParameterSet AUElement::StoredParameters() const
{
    ParameterSet stored;
    for (size_t w = 0; w < stored.size(); ++w)
        stored[w] = setMask_[w].load(std::memory_order_acquire);
    return stored;
}

AUIOElement::AUIOElement(const AudioStreamBasicDescription& format) : format_(format), sampleRate_(format.mSampleRate)
{
}

void AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format)
{
    format_ = format;
    sampleRate_.store(format.mSampleRate, std::memory_order_relaxed);
    prepared_ = false;
    memory_.clear();
    memory_.shrink_to_fit();
    bufferList_ = {};
}

UInt32 AUIOElement::NumberBuffers() const
{
    return (format_.mFormatFlags & kAudioFormatFlagIsNonInterleaved) ? format_.mChannelsPerFrame : 1;
}

void AUIOElement::AllocateBuffers(UInt32 maxFrames)
{
    const UInt32 buffers = std::min(NumberBuffers(), kAudioBufferListCapacity);
    // 512 stereo frames make two buffers of 512 floats when non-interleaved (4 bytes a frame), or
    // one of 1024 when interleaved (8 bytes).
    const size_t floatsPerBuffer = size_t(maxFrames) * (format_.mBytesPerFrame / sizeof(float));
    // The format needs no comparing, as SetStreamFormat clears prepared_. Returning here leaves
    // the old samples in place, not zeroes.
    if (prepared_ && allocatedFrames_ == maxFrames && bufferList_.mNumberBuffers == buffers)
        return;
    // Made before the old ones go: a failure (std::bad_alloc) leaves them.
    std::vector<float> made(floatsPerBuffer * buffers, 0.0f);
    prepared_ = false;
    memory_.swap(made);
    bufferList_ = {};
    bufferList_.mNumberBuffers = buffers;
    const UInt32 channelsPerBuffer = buffers == 1 ? format_.mChannelsPerFrame : 1;
    for (UInt32 i = 0; i < buffers; ++i) {
        bufferList_.mBuffers[i].mNumberChannels = channelsPerBuffer;
        bufferList_.mBuffers[i].mDataByteSize = UInt32(floatsPerBuffer * sizeof(float));
        bufferList_.mBuffers[i].mData = memory_.data() + floatsPerBuffer * i;
    }
    allocatedFrames_ = maxFrames;
    prepared_ = true;
}

AudioBufferList& AUIOElement::GetBufferList()
{
    if (!prepared_)
        throw OSStatus(kAudioUnitErr_Generic);
    return bufferList_;
}

void AUIOElement::SetBufferFrames(UInt32 frames)
{
    // After a format change allocatedFrames_ keeps its old count, but the list is then empty and
    // the loop does nothing.
    frames = std::min(frames, allocatedFrames_);
    for (UInt32 i = 0; i < bufferList_.mNumberBuffers; ++i)
        bufferList_.mBuffers[i].mDataByteSize = frames * format_.mBytesPerFrame;
}
