// A small instrument unit for tests, built on the platform base classes and
// exported the way the real unit is: a library whose only export is the
// entry point EffectBaseAUEntry. It lets the host, the dispatch and the MIDI
// path be tested end to end.
//
// Programs (factory presets):
//   0 "Sine"       sine tone, amplitude velocity/127 x 0.25
//   1 "Gate"       constant velocity/127 x 0.5 while a key is down: shows the
//                  exact frames where notes start and stop
//   2 "Soft Sine"  sine tone, amplitude velocity/127 x 0.1
//   3 "Fails After One Second"  renders silence, then fails every render
//                  from one second on
// Notes start and stop at the frame their MIDI event names within the block.
// The unit is strict about its host: an event whose frame lies outside the
// block it is rendered with, or more events than its queue holds, makes that
// render fail (-1).

#include <cmath>
#include <memory>
#include <numbers>

#include "audiounit/MusicDeviceBase.h"

namespace {

constexpr int kVoices = 16;
constexpr int kQueueSize = 256;
constexpr AudioUnitParameterID kProgramChangeParameter = 138;

struct ProgramInfo {
    const char* name;
    float gain;
    bool sine;
};

constexpr ProgramInfo kPrograms[] = {
    {"Sine", 0.25f, true},
    {"Gate", 0.5f, false},
    {"Soft Sine", 0.1f, true},
    {"Fails After One Second", 0.0f, false},
};
constexpr int kNumPrograms = int(sizeof kPrograms / sizeof kPrograms[0]);
constexpr int kFailingProgram = 3;

class TestSynthUnit : public MusicDeviceBase {
public:
    explicit TestSynthUnit(ComponentInstance instance) : MusicDeviceBase(instance, 0, 1)
    {
        SetComponentDescription({kAudioUnitType_MusicDevice, FourCharCode("tsyn"), FourCharCode("Lmtx"), 0, 0});
        for (int i = 0; i < kNumPrograms; ++i) {
            presets_[i] = {i, CFStringCreateWithCString(kCFAllocatorDefault, kPrograms[i].name,
                                                        kCFStringEncodingISOLatin1)};
            if (!presets_[i].presetName)
                throw std::bad_alloc();
        }
    }

    ~TestSynthUnit() override
    {
        for (AUPreset& p : presets_)
            CFRelease(p.presetName);
    }

    UInt32 Version() override { return 0x00010000; }

    OSStatus Initialize() override
    {
        rate_ = GetOutput(0)->GetStreamFormat().mSampleRate;
        Silence();
        return noErr;
    }

    OSStatus Reset(AudioUnitScope, AudioUnitElement) override
    {
        Silence();
        return noErr;
    }

    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override
    {
        static const AUChannelInfo kStereoOut = {0, 2};
        if (outInfo)
            *outInfo = &kStereoOut;
        return 1;
    }

    bool SupportsTail() override { return true; }

    OSStatus GetPresets(CFArrayRef* outData) const override
    {
        if (!outData)
            return noErr;
        CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, kNumPrograms, nullptr);
        if (!array)
            return memFullErr;
        for (const AUPreset& p : presets_)
            CFArrayAppendValue(array, &p);
        *outData = array;
        return noErr;
    }

    OSStatus NewFactoryPresetSet(const AUPreset& preset) override
    {
        if (preset.presetNumber < 0 || preset.presetNumber >= kNumPrograms)
            return kAudioUnitErr_InvalidPropertyValue;
        program_ = preset.presetNumber;
        return noErr;
    }

    OSStatus HandleNoteOn(UInt8, UInt8 note, UInt8 velocity, UInt32 startFrame) override
    {
        Queue({startFrame, Event::kOn, note, velocity});
        return noErr;
    }

    OSStatus HandleNoteOff(UInt8, UInt8 note, UInt8, UInt32 startFrame) override
    {
        Queue({startFrame, Event::kOff, note, 0});
        return noErr;
    }

    OSStatus HandleNonNoteEvent(UInt8 status, UInt8, UInt8 data1, UInt8, UInt32 startFrame) override
    {
        if (status == 0xB0 && data1 == 123) {
            Queue({startFrame, Event::kAllOff, 0, 0});
        } else if (status == 0xC0) {
            // Stored and announced; selects nothing.
            SetParameter(kProgramChangeParameter, kAudioUnitScope_Global, 0, float(data1), 0);
            const AudioUnitParameter p{GetComponentInstance(), kProgramChangeParameter, kAudioUnitScope_Global, 0};
            AUParameterListenerNotify(nullptr, nullptr, &p);
        }
        return noErr;
    }

    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& time, UInt32 frames) override
    {
        AudioBufferList& buffers = GetOutput(0)->GetBufferList();
        if (buffers.mNumberBuffers != 2)
            return kAudioUnitErr_FormatNotSupported;
        if (queueOverflow_ || (program_ == kFailingProgram && time.mSampleTime >= rate_))
            return kAudioUnitErr_Generic;
        auto* left = static_cast<float*>(buffers.mBuffers[0].mData);
        auto* right = static_cast<float*>(buffers.mBuffers[1].mData);

        UInt32 frame = 0;
        bool sounding = false;
        for (int e = 0; e <= queued_; ++e) {
            const UInt32 until = e < queued_ ? queue_[e].frame : frames;
            if (e < queued_ && until >= frames) {
                queued_ = 0;
                return kAudioUnitErr_Generic;
            }
            for (; frame < until; ++frame) {
                const float v = Sample();
                sounding |= v != 0.0f;
                left[frame] = v;
                right[frame] = v;
            }
            if (e < queued_)
                Apply(queue_[e]);
        }
        queued_ = 0;
        if (sounding)
            flags &= ~kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }

private:
    struct Event {
        enum Kind { kOn, kOff, kAllOff };
        UInt32 frame;
        Kind kind;
        UInt8 note;
        UInt8 velocity;
    };

    struct Voice {
        bool active = false;
        UInt8 note = 0;
        float amplitude = 0;
        double phase = 0;
        double increment = 0;
    };

    void Queue(const Event& e)
    {
        if (queued_ == kQueueSize) {
            queueOverflow_ = true;
            return;
        }
        // Kept in frame order; events of one frame keep their arrival order.
        int i = queued_++;
        for (; i > 0 && queue_[i - 1].frame > e.frame; --i)
            queue_[i] = queue_[i - 1];
        queue_[i] = e;
    }

    void Apply(const Event& e)
    {
        switch (e.kind) {
        case Event::kOn: {
            Voice* v = &voices_[0];
            for (Voice& candidate : voices_)
                if (!candidate.active) {
                    v = &candidate;
                    break;
                }
            v->active = true;
            v->note = e.note;
            v->amplitude = float(e.velocity) / 127.0f * kPrograms[program_].gain;
            v->phase = 0;
            v->increment = 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, (e.note - 69) / 12.0) / rate_;
            break;
        }
        case Event::kOff:
            for (Voice& v : voices_)
                if (v.active && v.note == e.note)
                    v.active = false;
            break;
        case Event::kAllOff:
            for (Voice& v : voices_)
                v.active = false;
            break;
        }
    }

    float Sample()
    {
        float sum = 0;
        for (Voice& v : voices_) {
            if (!v.active)
                continue;
            if (kPrograms[program_].sine) {
                sum += v.amplitude * float(std::sin(v.phase));
                v.phase += v.increment;
            } else {
                sum += v.amplitude;
            }
        }
        return sum;
    }

    void Silence()
    {
        for (Voice& v : voices_)
            v.active = false;
        queued_ = 0;
        queueOverflow_ = false;
    }

    AUPreset presets_[kNumPrograms] = {};
    int program_ = 0;
    double rate_ = 44100;
    Voice voices_[kVoices];
    Event queue_[kQueueSize] = {};
    int queued_ = 0;
    bool queueOverflow_ = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) OSStatus EffectBaseAUEntry(ComponentParameters* params,
                                                                              void* storage)
{
    if (!params)
        return paramErr;
    if (params->what != kComponentOpenSelect)
        return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<MusicDeviceBase*>(storage));
    std::lock_guard lock(ComponentOpenMutex());
    return CatchStatus([&]() -> OSStatus {
        auto unit = std::make_unique<TestSynthUnit>(params->instance);
        unit->PostConstructor();
        SetComponentInstanceStorage(params->instance, static_cast<MusicDeviceBase*>(unit.release()));
        return noErr;
    });
}
