// Elements of a unit's scopes: each holds its parameter values; the elements
// of the input and output scopes (the buses) also hold a stream format and,
// once the unit is initialised, the buffers a render writes into.
#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "aubase/AudioUnitTypes.h"

class AUElement {
public:
    // Parameter ids 0..kMaxParameters-1 can be stored in every element.
    static constexpr AudioUnitParameterID kMaxParameters = 256;

    AUElement();
    virtual ~AUElement() = default;
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    // The stored value; 0 for an id never set or out of range.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    // Stores any value, unclamped. False for an id out of range. Lock- and
    // allocation-free, so MIDI handlers on the audio thread may call it.
    bool SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
    // Whether the id has been set since the element was made.
    bool HasParameter(AudioUnitParameterID id) const;
    // The ids set so far, bit id % 64 of word id / 64, taken in one look: a
    // save counts and writes the same ids while other threads store.
    using ParameterSet = std::array<uint64_t, kMaxParameters / 64>;
    ParameterSet StoredParameters() const;

private:
    static_assert(std::atomic<float>::is_always_lock_free);
    std::array<std::atomic<float>, kMaxParameters> values_;
    std::array<std::atomic<uint64_t>, kMaxParameters / 64> setMask_;
};

class AUIOElement : public AUElement {
public:
    explicit AUIOElement(const AudioStreamBasicDescription& format);

    const AudioStreamBasicDescription& GetStreamFormat() const { return format_; }
    // The format's sample rate, which a thread may read while another sets
    // the format (a unit's audio thread, between blocks).
    Float64 GetSampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    // The caller has checked the format (AUBase::ValidFormat); drops the buffers.
    void SetStreamFormat(const AudioStreamBasicDescription& format);

    // One buffer per channel when non-interleaved, else one.
    UInt32 NumberBuffers() const;
    UInt32 BytesPerBufferFrame() const { return format_.mBytesPerFrame; }

    // Makes zeroed buffers for maxFrames frames of the present format.
    void AllocateBuffers(UInt32 maxFrames);
    bool BuffersPrepared() const { return prepared_; }
    UInt32 AllocatedFrames() const { return prepared_ ? allocatedFrames_ : 0; }
    // The render buffers; throws kAudioUnitErr_Generic (-1) when not prepared.
    AudioBufferList& GetBufferList();
    // Sets each buffer's byte size for a render of `frames` frames (at most
    // the allocated count).
    void SetBufferFrames(UInt32 frames);

private:
    static_assert(std::atomic<Float64>::is_always_lock_free);
    AudioStreamBasicDescription format_;
    std::atomic<Float64> sampleRate_;
    AudioBufferList bufferList_{};
    std::vector<float> memory_;
    UInt32 allocatedFrames_ = 0;
    bool prepared_ = false;
};

class AUInputElement : public AUIOElement {
public:
    using AUIOElement::AUIOElement;
};

class AUOutputElement : public AUIOElement {
public:
    using AUIOElement::AUIOElement;
};
