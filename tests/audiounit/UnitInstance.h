#pragma once
// One instance of the unit opened and initialised as a host does, for the
// tests that drive instances from several threads, and a stop held by a
// host thread of its own.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "UnitHarness.h"

namespace unit_test {

constexpr UInt32 kFrames = 256;

// One instance of the unit, opened and initialised as a host does.
class Instance {
public:
    AudioUnit unit = nullptr;
    EffectBaseAU* au = nullptr;
    LumraSorak* engine = nullptr;
    // Advanced by every render call, whichever thread makes it (render calls
    // never overlap, so the threads that take turns share it).
    double sampleTime = 0;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);

    explicit Instance(double rate = 44100.0)
    {
        if (OpenComponentInstance(EffectBaseAUEntry, &unit) != noErr)
            return;
        UInt32 size = sizeof engine;
        AudioUnitGetProperty(unit, kEngineInstanceProperty, kAudioUnitScope_Global, 0, &engine, &size);
        au = dynamic_cast<EffectBaseAU*>(static_cast<MusicDeviceBase*>(unit->storage));
        const AudioStreamBasicDescription f = MakeFloatFormat(rate, 2);
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
        AudioUnitInitialize(unit);
    }
    ~Instance()
    {
        if (unit)
            CloseComponent(unit);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool Open() const { return unit && au && engine && au->IsInitialized(); }
    // One block into left and right; whether the engine rendered it (a
    // block under a stop renders nothing).
    bool Render(UInt32 frames = kFrames)
    {
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        const uint32_t before = engine->blockCounter.load();
        EXPECT_EQ(RenderBlock(unit, left.data(), right.data(), frames, sampleTime), noErr);
        return engine->blockCounter.load() != before;
    }
    float Peak() const
    {
        float peak = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        return peak;
    }
    // The loudest sample of the next `blocks` blocks.
    float PeakOf(int blocks)
    {
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            Render();
            peak = std::max(peak, Peak());
        }
        return peak;
    }
    OSStatus Set(AudioUnitParameterID id, float value)
    {
        return AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
    }
    float Get(AudioUnitParameterID id)
    {
        float value = -99.0f;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }
    float Stored(AudioUnitParameterID id) const { return au->Globals()->GetParameter(id); }
    OSStatus Midi(UInt32 status, UInt32 d1, UInt32 d2) { return MusicDeviceMIDIEvent(unit, status, d1, d2, 0); }
    // What the engine holds for a parameter with a field, in instrument k
    // (program parameters ignore k). Read only while nothing renders.
    float Engine(int id, int k = 0) const
    {
        Program& P = *engine->pCurrentProgram;
        return *kParamTable[id].field(P, P.insts[k]);
    }
    OSStatus SelectProgram(SInt32 program)
    {
        return AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program,
                                    sizeof program);
    }
    CFPropertyListRef SaveState()
    {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
                  noErr);
        return state;
    }
    bool Running() const { return engine->killCount.load() == 0 && engine->processState.load() == kProcessRendering; }
};

// Rendering held stopped by a host thread of its own (a stop is the thread's
// that took it) until Release.
class HeldStop {
public:
    explicit HeldStop(LumraSorak& engine)
        : thread_([this, &engine] {
              engine.KillProcess();
              held_ = true;
              while (!release_.load())
                  std::this_thread::yield();
              engine.RestartProcess();
          })
    {
        while (!held_.load())
            std::this_thread::yield();
    }
    ~HeldStop() { Release(); }
    HeldStop(const HeldStop&) = delete;
    HeldStop& operator=(const HeldStop&) = delete;
    void Release()
    {
        release_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

// Everything the engine and the host's store hold for the parameters equals
// between two instances.
inline void ExpectSameParameters(const Instance& held, const Instance& reference)
{
    for (int id = 0; id < kNumParams; ++id) {
        EXPECT_EQ(held.Stored(id), reference.Stored(id)) << "store of " << id;
        if (!kParamTable[id].field)
            continue;
        for (int k = 0; k < kNumInstruments; ++k)
            EXPECT_EQ(held.Engine(id, k), reference.Engine(id, k)) << "engine's " << id << " of instrument " << k;
    }
    EXPECT_EQ(held.engine->currentProgram, reference.engine->currentProgram);
}

// The fixture of the threaded unit tests: the process-wide rate back as it was.
class UnitThreads : public ::testing::Test {
protected:
    void TearDown() override { SetGlobalSampleRate(44100.0f); }
};

}  // namespace unit_test
