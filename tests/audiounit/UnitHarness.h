/*
 * A test fixture drives one audio unit through the host-side calls. SetUp opens the unit and digs
 * out the C++ object and the engine behind it, so a test can compare what a host sees with the
 * state inside. The unit is left uninitialised, so a test that renders calls Initialize first.
 * Notices arrive through a static callback and are read back under the same mutex.
 */
#pragma once
// Opens the unit through its entry point as a host does, and keeps the
// notices it sends.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "aubase/AudioUnitAPI.h"
#include "audiounit/EffectBaseAU.h"
#include "engine/Voice.h"
#include "model/Globals.h"
#include "support/UnitRender.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace unit_test {

struct Notice {
    AudioUnitParameterID id;
};

class UnitFixture : public ::testing::Test {
protected:
    AudioUnit unit = nullptr;
    EffectBaseAU* au = nullptr;
    // Borrowed from the unit, as au is: neither may be used after TearDown closes it.
    LumraSorak* engine = nullptr;
    std::mutex noticesMutex;
    std::vector<Notice> notices;
    std::vector<float> left, right;

    void SetUp() override
    {
        ASSERT_EQ(OpenComponentInstance(EffectBaseAUEntry, &unit), noErr);
        UInt32 size = sizeof(engine);
        ASSERT_EQ(AudioUnitGetProperty(unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &engine, &size),
                  noErr);
        // dynamic_cast gives null if the object is of another class, which the next assertion
        // catches.
        au = dynamic_cast<EffectBaseAU*>(static_cast<MusicDeviceBase*>(unit->storage));
        ASSERT_NE(au, nullptr);
        AudioUnitSetParameterChangeProc(unit, &UnitFixture::OnNotice, this);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed, so the unit may never have been opened.
        if (unit)
            CloseComponent(unit);
        // The rate is process-wide and would otherwise carry over into the next test.
        SetGlobalSampleRate(44100.0f);
    }

    static void OnNotice(void* refCon, void*, const AudioUnitParameter* p)
    {
        auto* self = static_cast<UnitFixture*>(refCon);
        std::lock_guard lock(self->noticesMutex);
        // Only the id: a notice may come on any thread, while another
        // thread holds the engine.
        self->notices.push_back({p->mParameterID});
    }

    void SetRate(double rate)
    {
        AudioStreamBasicDescription f = MakeFloatFormat(rate, 2);
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f,
                                       sizeof(f)),
                  noErr);
    }
    void Initialize(double rate = 44100.0)
    {
        // Set before initialising, so that the unit initialises at this rate.
        SetRate(rate);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    }
    float Get(AudioUnitParameterID id)
    {
        // Comes back unchanged if the call fails without writing a value.
        float v = -99;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    OSStatus Set(AudioUnitParameterID id, float v)
    {
        return AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, v, 0);
    }
    float Stored(AudioUnitParameterID id) { return au->Globals()->GetParameter(id); }

    double sampleTime = 0;
    OSStatus Render(UInt32 frames, AudioUnitRenderActionFlags* flags = nullptr)
    {
        // Resizes and clears, so samples the unit leaves unwritten read as silence, not as the
        // previous block.
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        return RenderBlock(unit, left.data(), right.data(), frames, sampleTime, flags);
    }
    OSStatus Midi(UInt32 status, UInt32 d1, UInt32 d2) { return MusicDeviceMIDIEvent(unit, status, d1, d2, 0); }
    bool AllVoicesFree() const
    {
        for (Voice* v : engine->voices)
            if (v->age != 0)
                return false;
        return true;
    }
    // A copy in order of arrival, with repeated ids kept.
    std::vector<AudioUnitParameterID> NoticeIds()
    {
        std::lock_guard lock(noticesMutex);
        std::vector<AudioUnitParameterID> ids;
        for (const Notice& n : notices)
            ids.push_back(n.id);
        return ids;
    }
};

}  // namespace unit_test
