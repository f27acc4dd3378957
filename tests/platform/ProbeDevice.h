// A music device that records what the base classes hand it, opened through
// an entry point of the same shape a unit library exports.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "aubase/MusicDeviceBase.h"

namespace probe {

// A music device for tests that writes down what reaches its overrides and fills its output with a
// predictable ramp. ProbeEntry builds it when the component is opened and stores it as the
// instance's storage; later selectors go on to the base class dispatch with that pointer.
// ProbeTest opens one per test, drives it through the public AudioUnit calls and reads the results
// from the device's public fields. Tests steer it through those fields too, and gMakeUnit puts
// another unit in its place if set before the open.
struct MidiCall {
    enum Kind { kNoteOn, kNoteOff, kNonNote, kStartNote, kStopNote };
    Kind kind;
    UInt8 status;  // HandleNonNoteEvent only
    UInt8 channel;
    UInt32 data1;
    UInt32 data2;
    UInt32 frame;
    bool operator==(const MidiCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const MidiCall& c)
{
    // The UInt8 fields are cast because a stream would print them as characters.
    return os << "{kind " << c.kind << ", status " << int(c.status) << ", channel " << int(c.channel) << ", "
              << c.data1 << ", " << c.data2 << ", frame " << c.frame << "}";
}

class ProbeDevice : public MusicDeviceBase {
public:
    // Constructor and destructor keep this count, so a test can tell whether a close really
    // destroyed the object.
    static inline int liveCount = 0;

    explicit ProbeDevice(ComponentInstance instance) : MusicDeviceBase(instance, 0, 1) { ++liveCount; }
    ~ProbeDevice() override { --liveCount; }

    UInt32 Version() override { return 0x00020105; }

    OSStatus HandleNoteOn(UInt8 ch, UInt8 note, UInt8 vel, UInt32 frame) override
    {
        return Record({MidiCall::kNoteOn, 0, ch, note, vel, frame});
    }
    OSStatus HandleNoteOff(UInt8 ch, UInt8 note, UInt8 vel, UInt32 frame) override
    {
        return Record({MidiCall::kNoteOff, 0, ch, note, vel, frame});
    }
    OSStatus HandleNonNoteEvent(UInt8 status, UInt8 ch, UInt8 d1, UInt8 d2, UInt32 frame) override
    {
        return Record({MidiCall::kNonNote, status, ch, d1, d2, frame});
    }
    OSStatus StartNote(MusicDeviceInstrumentID, MusicDeviceGroupID group, NoteInstanceID* out, UInt32 frame,
                       const MusicDeviceNoteParams& p) override
    {
        // The note's id is its pitch without the fraction, so pitch 60.7 gives id 60, and a
        // StopNote for that note records the same number in data1.
        if (out)
            *out = UInt32(p.mPitch);
        return Record({MidiCall::kStartNote, 0, UInt8(group), UInt32(p.mPitch), UInt32(p.mVelocity), frame});
    }
    OSStatus StopNote(MusicDeviceGroupID group, NoteInstanceID id, UInt32 frame) override
    {
        return Record({MidiCall::kStopNote, 0, UInt8(group), id, 0, frame});
    }

    // Writes value k + sampleTime into frame k of each buffer, unless
    // failWith is set. Records the two denormal probes of the render call.
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time, UInt32 frames) override
    {
        ++renderCalls;
        lastFrames = frames;
        // volatile keeps the compiler from working out the products at build time; they have to be
        // computed under the floating-point mode of the rendering thread.
        volatile float tiny = 1e-30f, small = 1e-10f, denormal = 1e-40f, huge = 1e30f;
        // The product is 1e-40, below the smallest normal float (about 1.2e-38), so it equals zero
        // only when results are flushed.
        productFlushed = tiny * small == 0.0f;  // a denormal result
        // The true product is 1e-10, a normal float, so zero here means the denormal operand
        // itself was read as zero.
        inputFlushed = denormal * huge == 0.0f;  // a denormal input
        if (failWith != noErr)
            return failWith;
        AudioBufferList& list = GetOutput(0)->GetBufferList();
        if (requireStereo && list.mNumberBuffers != 2)
            return kAudioUnitErr_FormatNotSupported;
        for (UInt32 b = 0; b < list.mNumberBuffers; ++b) {
            EXPECT_EQ(list.mBuffers[b].mDataByteSize, frames * GetOutput(0)->BytesPerBufferFrame());
            auto* out = static_cast<float*>(list.mBuffers[b].mData);
            // Counted from bytes, so in an interleaved buffer k numbers samples, not frames.
            const UInt32 samples = list.mBuffers[b].mDataByteSize / sizeof(float);
            // Sample 3 of buffer 1 at sample time 512 gets 3 + 512 + 1000 = 1515, which shows both
            // its position and its buffer.
            for (UInt32 k = 0; k < samples; ++k)
                out[k] = float(k) + float(time.mSampleTime) + 1000.0f * float(b);
        }
        if (clearSilence)
            flags &= ~kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }

    OSStatus GetPresets(CFArrayRef* out) const override
    {
        if (!hasPresets)
            return AUBase::GetPresets(out);
        // The array is empty, and the caller owns the reference it receives.
        if (out)
            *out = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
        return noErr;
    }

    OSStatus NewFactoryPresetSet(const AUPreset& preset) override
    {
        // Recorded before the range check, so refused numbers (-1 or 10, say) are listed as well.
        presetRequests.push_back(preset.presetNumber);
        return preset.presetNumber >= 0 && preset.presetNumber < 10 ? noErr : kAudioUnitErr_InvalidPropertyValue;
    }

    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override
    {
        // Static because the caller keeps a pointer into it. The rows offer no input with two
        // outputs or with one, and the return value is the row count.
        static const AUChannelInfo kTable[] = {{0, 2}, {0, 1}};
        if (outInfo)
            *outInfo = kTable;
        return 2;
    }

    // MIDI calls, kept in fixed storage so the MIDI path allocates nothing.
    std::array<MidiCall, 64> calls{};
    size_t callCount = 0;
    std::vector<MidiCall> Calls() const { return {calls.begin(), calls.begin() + long(callCount)}; }

    int renderCalls = 0;
    UInt32 lastFrames = 0;
    bool productFlushed = false;
    bool inputFlushed = false;
    OSStatus failWith = noErr;
    bool requireStereo = false;
    bool clearSilence = false;
    bool hasPresets = false;
    std::vector<SInt32> presetRequests;

private:
    OSStatus Record(const MidiCall& c)
    {
        // Once 64 calls are stored, further ones are dropped but still answered with noErr.
        if (callCount < calls.size())
            calls[callCount++] = c;
        return noErr;
    }
};

// How the entry point builds the unit; tests replace it to make opening fail.
inline std::function<MusicDeviceBase*(ComponentInstance)> gMakeUnit;

inline OSStatus ProbeEntry(ComponentParameters* params, void* storage)
{
    if (params->what != kComponentOpenSelect)
        return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<MusicDeviceBase*>(storage));
    std::lock_guard lock(ComponentOpenMutex());
    return CatchStatus([&]() -> OSStatus {
        // Until release() below, the unique_ptr owns the unit, so a throw from PostConstructor
        // destroys it and nothing is stored.
        std::unique_ptr<MusicDeviceBase> unit(gMakeUnit ? gMakeUnit(params->instance)
                                                        : new ProbeDevice(params->instance));
        unit->PostConstructor();
        // Stored as a MusicDeviceBase pointer turned into void*, so a reader must cast back to
        // that type before going down to the derived class.
        SetComponentInstanceStorage(params->instance, unit.release());
        return noErr;
    });
}

// Opens a ProbeDevice through ProbeEntry.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops a maker left by an earlier test, so this open builds a plain ProbeDevice.
        gMakeUnit = nullptr;
        ASSERT_EQ(OpenComponentInstance(ProbeEntry, &unit), noErr);
        device = static_cast<ProbeDevice*>(static_cast<MusicDeviceBase*>(GetComponentInstanceStorage(unit)));
    }
    void TearDown() override
    {
        // A test that closes the unit itself must set it to null, or it would be closed a second
        // time here.
        if (unit) {
            EXPECT_EQ(CloseComponent(unit), noErr);
        }
    }

    OSStatus SetFormat(const AudioStreamBasicDescription& f)
    {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    }
    OSStatus SetMaxFrames(UInt32 frames)
    {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                    sizeof frames);
    }

    // Renders into two host buffers of `room` frames filled with `fill`.
    OSStatus Render(double sampleTime, UInt32 frames, UInt32 room = 4096, float fill = -7.0f)
    {
        // Refilled on each call, so frames beyond those rendered still show `fill` if nothing
        // wrote there.
        left.assign(room, fill);
        right.assign(room, fill);
        AudioBufferList list{};
        list.mNumberBuffers = 2;
        list.mBuffers[0] = {1, room * 4, left.data()};
        list.mBuffers[1] = {1, room * 4, right.data()};
        // Set beforehand so that a test can see in `flags` whether the render call cleared it.
        flags = kAudioUnitRenderAction_OutputIsSilence;
        const AudioTimeStamp t{sampleTime, 0, kAudioTimeStampSampleTimeValid, 0};
        return AudioUnitRender(unit, &flags, &t, 0, frames, &list);
    }

    AudioUnit unit = nullptr;
    ProbeDevice* device = nullptr;
    std::vector<float> left, right;
    AudioUnitRenderActionFlags flags = 0;
};

}  // namespace probe
