/*
 * Renders blocks through the Audio Unit API and checks both the samples the host receives and how
 * often the device was really asked to render. The device writes a ramp in which a sample equals
 * its time, with 1000 added on the right channel, so a value shows which block it came from.
 * Samples still at -7 were not written. Sample time matters throughout: repeating the last
 * rendered time replays that block, so a test that wants a fresh render must move the time on.
 */
#include "ProbeDevice.h"
#include "core/DenormalMode.h"

namespace probe {
namespace {

using RenderTest = ProbeTest;

// 1e-30 * 1e-10 is 1e-40, below the smallest normal float of about 1.2e-38, so it is zero only if
// denormal results are flushed. Volatile keeps the multiplication at run time, under the thread's
// current mode.
bool ProductFlushed()
{
    volatile float tiny = 1e-30f, small = 1e-10f;
    return tiny * small == 0.0f;
}

// Here the operand is the denormal: 1e-40 * 1e30 would be 1e-10, a normal number, so zero means
// the input itself was taken as zero. Flushing results and flushing inputs can be separate
// processor settings, hence two probes.
bool InputFlushed()
{
    volatile float denormal = 1e-40f, huge = 1e30f;
    return denormal * huge == 0.0f;
}

TEST_F(RenderTest, RefusedBeforeInitialise)
{
    EXPECT_EQ(Render(0, 64), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(device->renderCalls, 0);
    EXPECT_EQ(left[0], -7.0f);
}

TEST_F(RenderTest, FlushToZeroOnlyDuringTheCall)
{
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // The later checks mean something only if this thread starts without flushing.
    ASSERT_FALSE(ProductFlushed());
    ASSERT_FALSE(InputFlushed());

    ASSERT_EQ(Render(0, 64), noErr);
    EXPECT_TRUE(device->productFlushed);
    EXPECT_TRUE(device->inputFlushed);
    EXPECT_FALSE(ProductFlushed());
    EXPECT_FALSE(InputFlushed());

    // Also restored when the render fails.
    device->failWith = kAudioUnitErr_Generic;
    // The time moves to 64 so that the device is really called; a repeat of time 0 would not reach
    // it.
    EXPECT_EQ(Render(64, 64), kAudioUnitErr_Generic);
    EXPECT_TRUE(device->productFlushed);
    EXPECT_FALSE(ProductFlushed());
    EXPECT_FALSE(InputFlushed());

    // A caller that already flushes keeps flushing.
    device->failWith = noErr;
    {
        // Restoring must bring back the caller's mode, not simply switch flushing off.
        ScopedFlushDenormalsToZero callerMode;
        ASSERT_TRUE(ProductFlushed());
        ASSERT_EQ(Render(128, 64), noErr);
        EXPECT_TRUE(ProductFlushed());
        EXPECT_TRUE(InputFlushed());
    }
    EXPECT_FALSE(ProductFlushed());
}

TEST_F(RenderTest, RepeatedSampleTimeHandsOutThePreviousBlock)
{
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(Render(0, 64), noErr);
    EXPECT_EQ(device->renderCalls, 1);
    EXPECT_EQ(left[10], 10.0f);
    EXPECT_EQ(right[10], 1010.0f);

    ASSERT_EQ(Render(0, 64), noErr);
    EXPECT_EQ(device->renderCalls, 1);
    EXPECT_EQ(left[10], 10.0f);
    EXPECT_EQ(right[63], 1063.0f);
    EXPECT_EQ(left[64], -7.0f);  // nothing past the block

    // A longer repeat gets silence after the block it repeats.
    ASSERT_EQ(Render(0, 100), noErr);
    // The stored block has 64 samples, so a request for 100 gets those and then zeros from 64 to
    // 99.
    EXPECT_EQ(device->renderCalls, 1);
    EXPECT_EQ(left[63], 63.0f);
    EXPECT_EQ(left[64], 0.0f);
    EXPECT_EQ(left[99], 0.0f);

    ASSERT_EQ(Render(64, 64), noErr);
    EXPECT_EQ(device->renderCalls, 2);
    EXPECT_EQ(left[0], 64.0f);

    // After a reset the same time renders again.
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    ASSERT_EQ(Render(64, 64), noErr);
    EXPECT_EQ(device->renderCalls, 3);

    // A failed render is not remembered as rendered.
    device->failWith = kAudioUnitErr_Generic;
    // This failure counts as render 4 and the retry at the same time as render 5. Had the failed
    // time been remembered, the retry would have replayed a block instead.
    EXPECT_EQ(Render(128, 64), kAudioUnitErr_Generic);
    device->failWith = noErr;
    ASSERT_EQ(Render(128, 64), noErr);
    EXPECT_EQ(device->renderCalls, 5);
    EXPECT_EQ(left[0], 128.0f);
}

struct FramesCase {
    UInt32 hostMaximum;  // 0: the host sets none
    UInt32 frames;
    OSStatus expected;
};

TEST_F(RenderTest, FramesAboveTheMaximumAreRefused)
{
    // Order matters: a zero leaves the maximum as it is, so the two cases for the default of 1156
    // come before any host value is set. The last case shows that a host value below the default
    // replaces it.
    const FramesCase cases[] = {
        {0, 1156, noErr},
        {0, 1157, kAudioUnitErr_TooManyFramesToProcess},
        {4096, 4096, noErr},
        {4096, 4097, kAudioUnitErr_TooManyFramesToProcess},
        {256, 256, noErr},
        {256, 257, kAudioUnitErr_TooManyFramesToProcess},
        {256, 1156, kAudioUnitErr_TooManyFramesToProcess},
    };
    double time = 0;
    for (const FramesCase& c : cases) {
        // The maximum can't change while the unit is initialised, so each case starts by
        // uninitialising, which must also succeed on the first pass.
        ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
        if (c.hostMaximum) {
            ASSERT_EQ(SetMaxFrames(c.hostMaximum), noErr);
        }
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        const int callsBefore = device->renderCalls;
        // A new time for each case rules out a repeat, so the render count rises by one on success
        // and by zero on refusal.
        EXPECT_EQ(Render(time += 10000, c.frames, 8192), c.expected) << c.hostMaximum << " / " << c.frames;
        EXPECT_EQ(device->renderCalls, callsBefore + (c.expected == noErr)) << c.hostMaximum << " / " << c.frames;
        if (c.expected != noErr) {
            EXPECT_EQ(left[0], -7.0f);
        }
    }
}

TEST_F(RenderTest, MaximumFramesFixedWhileInitialised)
{
    // Zero is refused for its value even while the maximum may still be changed.
    EXPECT_EQ(SetMaxFrames(0), kAudioUnitErr_InvalidPropertyValue);
    ASSERT_EQ(SetMaxFrames(2048), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(SetMaxFrames(4096), kAudioUnitErr_Initialized);
    UInt32 value = 0, size = sizeof value;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &value,
                                   &size),
              noErr);
    EXPECT_EQ(value, 2048u);
    EXPECT_EQ(Render(0, 2048), noErr);
}

TEST_F(RenderTest, HostBuffersGetACopyOrThePointer)
{
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    AudioUnitRenderActionFlags f = 0;
    const AudioTimeStamp t{256, 0, kAudioTimeStampSampleTimeValid, 0};

    // Null data pointers ask for the unit's own buffers. The call fills in both the pointers and
    // the byte size, 32 * 4 = 128.
    AudioBufferList list{};
    list.mNumberBuffers = 2;
    ASSERT_EQ(AudioUnitRender(unit, &f, &t, 0, 32, &list), noErr);
    ASSERT_NE(list.mBuffers[0].mData, nullptr);
    EXPECT_EQ(list.mBuffers[0].mDataByteSize, 32u * 4);
    EXPECT_EQ(static_cast<float*>(list.mBuffers[0].mData)[5], 261.0f);
    EXPECT_EQ(static_cast<float*>(list.mBuffers[1].mData)[5], 1261.0f);

    struct BadCall {
        UInt32 buffers;
        UInt32 bytes;
        UInt32 bus;
        OSStatus expected;
    };
    // These calls reuse the time just rendered, so the arguments are checked even when the block
    // would be a repeat. 31 * 4 = 124 bytes is one sample short of the 128 needed.
    const BadCall bad[] = {
        {1, 4096, 0, paramErr},                         // not the bus's buffer count
        {2, 31 * 4, 0, paramErr},                       // buffer too small for the block
        {2, 4096, 1, kAudioUnitErr_InvalidElement},  // no such bus
    };
    float a[1024], b[1024];
    for (const BadCall& c : bad) {
        AudioBufferList l{};
        l.mNumberBuffers = c.buffers;
        l.mBuffers[0] = {1, c.bytes, a};
        l.mBuffers[1] = {1, c.bytes, b};
        EXPECT_EQ(AudioUnitRender(unit, &f, &t, c.bus, 32, &l), c.expected);
    }
    EXPECT_EQ(AudioUnitRender(unit, &f, &t, 0, 32, nullptr), paramErr);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &t, 0, 32, &list), paramErr);
}

TEST_F(RenderTest, AFailedRenderLeavesTheHostBufferAlone)
{
    // A mono bus has one buffer; a unit that needs two refuses it.
    ASSERT_EQ(SetFormat(MakeFloatFormat(48000, 1)), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    device->requireStereo = true;
    std::vector<float> mono(64, -7.0f);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {1, 64 * 4, mono.data()};
    AudioUnitRenderActionFlags f = 0;
    const AudioTimeStamp t{0, 0, kAudioTimeStampSampleTimeValid, 0};
    EXPECT_EQ(AudioUnitRender(unit, &f, &t, 0, 64, &list), kAudioUnitErr_FormatNotSupported);
    // The error comes from the device, after the call has begun, yet none of the 64 samples may
    // change.
    EXPECT_EQ(mono, std::vector<float>(64, -7.0f));
}

TEST_F(RenderTest, InterleavedBusHasOneBuffer)
{
    ASSERT_EQ(SetFormat(MakeFloatFormat(48000, 2, true)), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // 16 frames of 2 channels are 32 floats, 8 bytes a frame, all in one buffer. The ramp runs
    // straight through it, so the last float is 31.
    std::vector<float> frames(2 * 16, -7.0f);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {2, 16 * 8, frames.data()};
    AudioUnitRenderActionFlags f = 0;
    const AudioTimeStamp t{0, 0, kAudioTimeStampSampleTimeValid, 0};
    ASSERT_EQ(AudioUnitRender(unit, &f, &t, 0, 16, &list), noErr);
    EXPECT_EQ(list.mBuffers[0].mNumberChannels, 2u);
    EXPECT_EQ(frames[31], 31.0f);
}

TEST_F(RenderTest, ActionFlagsTravelBothWays)
{
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(Render(0, 16), noErr);
    EXPECT_EQ(flags, kAudioUnitRenderAction_OutputIsSilence);
    // With this set the silence flag is gone when the call returns, so the device's change to the
    // flags reaches the caller.
    device->clearSilence = true;
    ASSERT_EQ(Render(16, 16), noErr);
    EXPECT_EQ(flags, 0u);
}

}  // namespace
}  // namespace probe
