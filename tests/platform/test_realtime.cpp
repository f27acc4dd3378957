// The audio thread's calls (render, MIDI, parameter store) must not allocate.
// Counts every operator new of this test program while a flag is up.
#include "ListenerRecorder.h"
#include "ProbeDevice.h"

#include "support/AllocationCounter.h"

using allocation_counter::tAllocations;
using allocation_counter::tCounting;

namespace probe {
namespace {

using RealtimeTest = ProbeTest;

TEST_F(RealtimeTest, RenderMidiAndParametersAllocateNothing)
{
    // Without the counting operator new the total would stay 0 and the test would pass without
    // proving anything.
    if (!LUMRA_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizers replace operator new";
    // Setup may allocate, so it all comes before the flag goes up. The limit of 512 is also what
    // makes the 1000-frame call below fail.
    ASSERT_EQ(SetMaxFrames(512), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<float> l(512), r(512);
    AudioBufferList own{};
    own.mNumberBuffers = 2;
    AudioBufferList host{};
    host.mNumberBuffers = 2;
    host.mBuffers[0] = {1, 512 * 4, l.data()};
    host.mBuffers[1] = {1, 512 * 4, r.data()};
    AudioUnitRenderActionFlags f = 0;

    tAllocations = 0;
    tCounting = true;
    // Each block renders once and then repeats its sample time twice, so 8 blocks give 8 device
    // renders. Two MIDI events per block give 16 calls.
    for (int block = 0; block < 8; ++block) {
        const AudioTimeStamp t{512.0 * block, 0, kAudioTimeStampSampleTimeValid, 0};
        MusicDeviceMIDIEvent(unit, 0x90, UInt32(60 + block), 100, 5);
        MusicDeviceMIDIEvent(unit, 0xB0, 1, 64, 7);
        AudioUnitSetParameter(unit, 138, kAudioUnitScope_Global, 0, float(block), 0);
        AudioUnitRender(unit, &f, &t, 0, 512, &host);
        AudioUnitRender(unit, &f, &t, 0, 512, &host);  // a repeat
        // Null asks the unit to supply its own memory. Render writes its pointers into the list,
        // so they are cleared again for each block.
        own.mBuffers[0].mData = own.mBuffers[1].mData = nullptr;
        AudioUnitRender(unit, &f, &t, 0, 256, &own);
    }
    const AudioTimeStamp late{1e9, 0, kAudioTimeStampSampleTimeValid, 0};
    const OSStatus refused = AudioUnitRender(unit, &f, &late, 0, 1000, &host);
    tCounting = false;

    // Checks wait until the flag is down, since a test macro may allocate too.
    EXPECT_EQ(tAllocations, 0);
    EXPECT_EQ(refused, kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(device->renderCalls, 8);
    EXPECT_EQ(device->callCount, 16u);
    // The last block starts at 512 * 7 = 3584, and each sample is its time.
    EXPECT_EQ(l[511], 3584.0f + 511.0f);
}

TEST_F(RealtimeTest, NotifyingListenersAllocatesNothing)
{
    if (!LUMRA_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizers replace operator new";
    listen::Recorder rec;
    listen::Listener l(rec);
    int a = 0, b = 0;
    // Ids 0 to 93 get two registrations each; the loop below also notifies ids 94 to 149, which
    // have none.
    for (AudioUnitParameterID id = 0; id < 94; ++id) {
        const AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
        ASSERT_EQ(l.Add(&a, p), noErr);
        ASSERT_EQ(l.Add(&b, p), noErr);
    }
    // `a` is both a listener object and this proc's counter. It must reach 1000: the proc runs for
    // every notification, registered id or not.
    ASSERT_EQ(AudioUnitSetParameterChangeProc(
                  unit, [](void* refCon, void*, const AudioUnitParameter*) { ++*static_cast<int*>(refCon); }, &a),
              noErr);

    tAllocations = 0;
    tCounting = true;
    for (int i = 0; i < 1000; ++i) {
        // Registered and unregistered ids, from a sender and from nobody.
        const AudioUnitParameter p{unit, AudioUnitParameterID(i % 150), kAudioUnitScope_Global, 0};
        AUParameterListenerNotify(i % 2 ? l.ref : nullptr, &a, &p);
    }
    tCounting = false;
    EXPECT_EQ(tAllocations, 0);
    EXPECT_EQ(a, 1000);
    // At least one callback for each of the 94 registered ids; waiting happens after counting has
    // ended.
    ASSERT_TRUE(listen::RunUntil([&] { return rec.Count() >= 94; }));
}

}  // namespace
}  // namespace probe
