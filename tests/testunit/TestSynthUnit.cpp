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
// Parameter 0 (global) is the output level, 1.0 from the start.
// Notes start and stop at the frame their MIDI event names within the block.
// The unit is strict about its host: an event whose frame lies outside the
// block it is rendered with, or more events than its queue holds, makes that
// render fail (-1).
//
// The library has a second entry point, BankedTestUnitEntry, for the same
// unit with a program bank in its saved state, laid out as the synthesizer's
// (key "LumrwsSorak-DATA-KEY", 2,983,940 bytes, 256 records of 11,656 bytes
// from offset 4, each with its category, index / 9, as a float at 10,564):
// Sine and Soft Sine are Keys (1), Gate is Perc (3), the failing program Misc
// (8). A restored state must carry a bank of that size, which it takes over.

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "aubase/MusicDeviceBase.h"

namespace {

constexpr int kVoices = 16;
constexpr int kQueueSize = 256;
constexpr AudioUnitParameterID kProgramChangeParameter = 138;
constexpr AudioUnitParameterID kLevelParameter = 0;

constexpr const char* kBankKey = "LumrwsSorak-DATA-KEY";
constexpr size_t kBankBytes = 2983940;
constexpr size_t kProgramBytes = 11656;
constexpr size_t kCategoryOffset = 10564;

struct ProgramInfo {
    const char* name;
    float gain;
    bool sine;
    int category;
};

constexpr ProgramInfo kPrograms[] = {
    {"Sine", 0.25f, true, 1},
    {"Gate", 0.5f, false, 3},
    {"Soft Sine", 0.1f, true, 1},
    {"Fails After One Second", 0.0f, false, 8},
};
constexpr int kNumPrograms = int(sizeof kPrograms / sizeof kPrograms[0]);
constexpr int kFailingProgram = 3;

class TestSynthUnit : public MusicDeviceBase {
public:
    TestSynthUnit(ComponentInstance instance, bool banked) : MusicDeviceBase(instance, 0, 1)
    {
        if (banked) {
            bank_.assign(kBankBytes, 0);
            for (int i = 0; i < kNumPrograms; ++i) {
                const float category = float(kPrograms[i].category) * 0.11111111f;
                std::memcpy(&bank_[4 + size_t(i) * kProgramBytes + kCategoryOffset], &category, sizeof category);
            }
        }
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

    void PostConstructor() override
    {
        MusicDeviceBase::PostConstructor();
        Globals()->SetParameter(kLevelParameter, 1.0f);
    }

    OSStatus SaveState(CFPropertyListRef* outData) override
    {
        const OSStatus status = MusicDeviceBase::SaveState(outData);
        if (status != noErr || bank_.empty())
            return status;
        CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, kBankKey, kCFStringEncodingASCII);
        CFDataRef data = CFDataCreate(kCFAllocatorDefault, bank_.data(), CFIndex(bank_.size()));
        if (key && data)
            CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(*outData)), key, data);
        CFRelease(key);
        CFRelease(data);
        if (!key || !data) {
            CFRelease(*outData);
            *outData = nullptr;
            return memFullErr;
        }
        return noErr;
    }

    OSStatus RestoreState(CFPropertyListRef state) override
    {
        if (!bank_.empty()) {
            // Checked before anything is taken over.
            if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID())
                return kAudioUnitErr_InvalidPropertyValue;
            CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, kBankKey, kCFStringEncodingASCII);
            CFTypeRef data = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), key);
            CFRelease(key);
            if (!data || CFGetTypeID(data) != CFDataGetTypeID() ||
                size_t(CFDataGetLength(static_cast<CFDataRef>(data))) != kBankBytes)
                return kAudioUnitErr_InvalidPropertyValue;
            const OSStatus status = MusicDeviceBase::RestoreState(state);
            if (status == noErr)
                std::memcpy(bank_.data(), CFDataGetBytePtr(static_cast<CFDataRef>(data)), kBankBytes);
            return status;
        }
        return MusicDeviceBase::RestoreState(state);
    }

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

        const float level = Globals()->GetParameter(kLevelParameter);
        UInt32 frame = 0;
        bool sounding = false;
        for (int e = 0; e <= queued_; ++e) {
            const UInt32 until = e < queued_ ? queue_[e].frame : frames;
            if (e < queued_ && until >= frames) {
                queued_ = 0;
                return kAudioUnitErr_Generic;
            }
            for (; frame < until; ++frame) {
                const float v = Sample() * level;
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
    std::vector<UInt8> bank_;  // empty: no bank in the saved state
};

OSStatus Entry(ComponentParameters* params, void* storage, bool banked)
{
    if (!params)
        return paramErr;
    if (params->what != kComponentOpenSelect)
        return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<MusicDeviceBase*>(storage));
    std::lock_guard lock(ComponentOpenMutex());
    return CatchStatus([&]() -> OSStatus {
        auto unit = std::make_unique<TestSynthUnit>(params->instance, banked);
        unit->PostConstructor();
        SetComponentInstanceStorage(params->instance, static_cast<MusicDeviceBase*>(unit.release()));
        return noErr;
    });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) OSStatus EffectBaseAUEntry(ComponentParameters* params,
                                                                              void* storage)
{
    return Entry(params, storage, false);
}

extern "C" __attribute__((visibility("default"))) OSStatus BankedTestUnitEntry(ComponentParameters* params,
                                                                                void* storage)
{
    return Entry(params, storage, true);
}
