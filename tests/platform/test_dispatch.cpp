// The entry point, the parameter store, properties and saved state, and the
// unit's turn around the calls that change them.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ProbeDevice.h"
#include "support/Watchdog.h"

namespace probe {
namespace {

using DispatchTest = ProbeTest;

// Whatever a unit's construction throws must stay inside the open call and come out as a status,
// with the half-opened unit destroyed, the caller's pointer nulled and the open lock free again.
TEST(ComponentOpen, FailuresBecomeStatusesAndReleaseTheLock)
{
    struct Case {
        const char* what;
        std::function<void()> thrower;
        OSStatus expected;
    };
    // Thrown integers keep their value as the status, whether OSStatus, long or short. An
    // out-of-memory exception has a status of its own, and other standard exceptions fall back to
    // the generic error.
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, memFullErr},
        {"thrown status", [] { throw OSStatus(kAudioUnitErr_InvalidElement); }, kAudioUnitErr_InvalidElement},
        {"thrown long", [] { throw long(-5); }, -5},
        {"thrown short", [] { throw short(-7); }, -7},
        {"other exception", [] { throw std::runtime_error("x"); }, kAudioUnitErr_Generic},
    };
    for (const Case& c : cases) {
        // The probe is fully built before the throw, so unwinding has to destroy it through the
        // unique_ptr; liveCount then returns to 0. The lambda holds c by reference, so it must not
        // stay installed after the loop.
        gMakeUnit = [&](ComponentInstance ci) -> MusicDeviceBase* {
            auto unit = std::make_unique<ProbeDevice>(ci);
            c.thrower();
            return unit.release();
        };
        // Starts as a non-null dummy so that the null check below proves the failed open wrote to
        // it.
        AudioUnit unit = reinterpret_cast<AudioUnit>(1);
        EXPECT_EQ(OpenComponentInstance(ProbeEntry, &unit), c.expected) << c.what;
        EXPECT_EQ(unit, nullptr) << c.what;
        EXPECT_EQ(ProbeDevice::liveCount, 0) << c.what;
        // A lock left held would block the next open for good, so this stops the test at once. The
        // successful try_lock has to be undone before the next round opens a unit.
        ASSERT_TRUE(ComponentOpenMutex().try_lock()) << c.what;
        ComponentOpenMutex().unlock();
    }
    gMakeUnit = nullptr;
    // An ordinary open after the failures shows that none of them left anything behind that blocks
    // the next one.
    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenComponentInstance(ProbeEntry, &unit), noErr);
    EXPECT_EQ(ProbeDevice::liveCount, 1);
    EXPECT_EQ(CloseComponent(unit), noErr);
    EXPECT_EQ(ProbeDevice::liveCount, 0);
}

TEST_F(DispatchTest, CallsAreCheckedBeforeTheyReachTheUnit)
{
    EXPECT_EQ(GetComponentVersion(unit), 0x00020105u);
    AudioUnitResetArgs args{0, 0};
    // The argument size must match the selector's structure: one byte less is refused before the
    // arguments are read. A null block and the unknown selector 77 get the same status.
    EXPECT_EQ(CallComponentDispatch(unit, kAudioUnitResetSelect, &args, sizeof args - 1), paramErr);
    EXPECT_EQ(CallComponentDispatch(unit, kAudioUnitResetSelect, nullptr, sizeof args), paramErr);
    EXPECT_EQ(CallComponentDispatch(unit, 77, &args, sizeof args), paramErr);
    EXPECT_EQ(AudioUnitInitialize(nullptr), paramErr);
    // A zeroed record has a valid address but no open unit behind it, so it has to be refused just
    // as null is.
    ComponentInstanceRecord closed{};
    EXPECT_EQ(AudioUnitInitialize(&closed), paramErr);
    float v = 0;
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, nullptr), paramErr);
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, &v), noErr);
}

// The unit lives until it is both closed and free of references. Here two retains are followed by
// the close, which leaves liveCount at 1; the first release keeps it at 1 and the second brings it
// to 0.
TEST_F(DispatchTest, AReferenceKeepsAClosedUnitForItsHoldersUntilTheLastRelease)
{
    // Two holders (two views of one unit); the host closes the unit first.
    ASSERT_EQ(RetainComponentInstance(unit), noErr);
    ASSERT_EQ(RetainComponentInstance(unit), noErr);
    EXPECT_EQ(CloseComponent(unit), noErr);
    EXPECT_FALSE(IsComponentInstanceOpen(unit));
    EXPECT_EQ(ProbeDevice::liveCount, 1);
    // Closed to every call, to a notice and to a new holder; closed once.
    float v = 0;
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, &v), paramErr);
    EXPECT_EQ(AudioUnitInitialize(unit), paramErr);
    // The notice names its unit inside the structure, so the check for a closed unit has to look
    // there and not at the first argument.
    const AudioUnitParameter p{unit, 0, kAudioUnitScope_Global, 0};
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), paramErr);
    EXPECT_EQ(RetainComponentInstance(unit), paramErr);
    EXPECT_EQ(CloseComponent(unit), paramErr);
    EXPECT_EQ(ReleaseComponentInstance(unit), noErr);
    EXPECT_EQ(ProbeDevice::liveCount, 1);
    EXPECT_EQ(ReleaseComponentInstance(unit), noErr);  // the last one ends it
    EXPECT_EQ(ProbeDevice::liveCount, 0);
    // The record ended with the last release. Clearing the fixture's pointer keeps the teardown
    // from closing it again.
    unit = nullptr;
}

// References and the open state are counted apart: a release with no matching retain is refused
// and must not close the unit, and a matched pair leaves it as it was.
TEST_F(DispatchTest, ReferencesLetGoBeforeTheCloseLeaveTheUnitOpen)
{
    EXPECT_EQ(RetainComponentInstance(nullptr), paramErr);
    EXPECT_EQ(ReleaseComponentInstance(nullptr), paramErr);
    EXPECT_FALSE(IsComponentInstanceOpen(nullptr));
    EXPECT_EQ(ReleaseComponentInstance(unit), paramErr);  // none held
    ASSERT_EQ(RetainComponentInstance(unit), noErr);
    EXPECT_EQ(ReleaseComponentInstance(unit), noErr);
    EXPECT_EQ(ReleaseComponentInstance(unit), paramErr);
    EXPECT_TRUE(IsComponentInstanceOpen(unit));
    EXPECT_EQ(GetComponentVersion(unit), 0x00020105u);
    EXPECT_EQ(ProbeDevice::liveCount, 1);
    // The teardown's close then ends the unit at once.
}

// Each scope and element pair has its own store for ids 0 to 255, so 255 is accepted and 256 is
// refused. Setting and getting must agree on the status for the same address.
TEST_F(DispatchTest, ParametersAreStoredPerScopeAndElement)
{
    struct Case {
        AudioUnitScope scope;
        AudioUnitElement element;
        AudioUnitParameterID id;
        float value;
        OSStatus expected;
    };
    const Case cases[] = {
        {kAudioUnitScope_Global, 0, 0, 0.25f, noErr},
        {kAudioUnitScope_Global, 0, 138, 5.0f, noErr},  // any value: the store does not clamp
        {kAudioUnitScope_Global, 0, 255, -3.5f, noErr},
        {kAudioUnitScope_Output, 0, 7, 0.5f, noErr},
        {kAudioUnitScope_Global, 0, 256, 1.0f, kAudioUnitErr_InvalidParameter},
        {kAudioUnitScope_Global, 1, 0, 1.0f, kAudioUnitErr_InvalidElement},
        {kAudioUnitScope_Output, 1, 0, 1.0f, kAudioUnitErr_InvalidElement},
        {kAudioUnitScope_Input, 0, 0, 1.0f, kAudioUnitErr_InvalidElement},  // no inputs
        {kAudioUnitScope_Group, 0, 0, 1.0f, kAudioUnitErr_InvalidElement},  // no groups
        {4, 0, 0, 1.0f, kAudioUnitErr_InvalidScope},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioUnitSetParameter(unit, c.id, c.scope, c.element, c.value, 0), c.expected) << c.id;
        float read = -1;
        EXPECT_EQ(AudioUnitGetParameter(unit, c.id, c.scope, c.element, &read), c.expected) << c.id;
        if (c.expected == noErr) {
            EXPECT_EQ(read, c.value) << c.id;
        }
    }
    float read = -1;
    ASSERT_EQ(AudioUnitGetParameter(unit, 7, kAudioUnitScope_Global, 0, &read), noErr);
    EXPECT_EQ(read, 0.0f);  // set only in the output scope
}

// For a read, size goes in as the buffer's capacity and comes out as the bytes written. A buffer
// that is too small is refused with size left alone; one that is 8 bytes too large works, and size
// drops to the real length.
TEST_F(DispatchTest, PropertyCallsAreCheckedAgainstTheAnsweredSize)
{
    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format - 1;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size),
              paramErr);
    EXPECT_EQ(size, sizeof format - 1);
    size = sizeof format + 8;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size),
              noErr);
    EXPECT_EQ(size, sizeof format);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);

    struct SetCase {
        const char* what;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        UInt32 size;
        OSStatus expected;
    };
    const Float64 latency = 0;
    // These rows all fail, each for a different reason, so the status has to tell a wrong size,
    // element, scope, read-only property and unknown property apart. A short value gives
    // InvalidPropertyValue here, while the short read above gives paramErr.
    const SetCase sets[] = {
        {"format, short", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, sizeof format - 1,
         kAudioUnitErr_InvalidPropertyValue},
        {"format, no such bus", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, sizeof format,
         kAudioUnitErr_InvalidElement},
        {"format, global scope", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0, sizeof format,
         kAudioUnitErr_InvalidScope},
        {"max frames, output scope", kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Output, 0, 4,
         kAudioUnitErr_InvalidScope},
        {"latency, read-only", kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, sizeof latency,
         kAudioUnitErr_PropertyNotWritable},
        {"unknown property", 5000, kAudioUnitScope_Global, 0, 4, kAudioUnitErr_InvalidProperty},
        {"tail time, not supported", kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, 8,
         kAudioUnitErr_InvalidProperty},
    };
    // Larger than the biggest size in the table, so no row asks the call to read past the array.
    const UInt8 data[64] = {};
    for (const SetCase& c : sets)
        EXPECT_EQ(AudioUnitSetProperty(unit, c.id, c.scope, c.element, data, c.size), c.expected) << c.what;
    // The size is right this time and only the pointer is null, which counts as a bad argument and
    // not as a bad value.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, nullptr,
                                   sizeof format),
              paramErr);
}

TEST_F(DispatchTest, StreamFormatsAreValidatedAndFixedWhileInitialised)
{
    // Starts from a stereo format the table shows to be accepted and changes one field, so a
    // refusal can come only from that field.
    auto with = [](auto change) {
        AudioStreamBasicDescription f = MakeFloatFormat(48000, 2);
        change(f);
        return f;
    };
    struct Case {
        const char* what;
        AudioStreamBasicDescription format;
        OSStatus expected;
    };
    // One to eight channels of float PCM pass, interleaved or not. The "frame size" row sets 8
    // bytes per frame, which would suit two interleaved 4-byte floats, but this format keeps
    // channels apart and a frame is one 4-byte sample.
    const Case cases[] = {
        {"stereo 48k", MakeFloatFormat(48000, 2), noErr},
        {"mono", MakeFloatFormat(96000, 1), noErr},
        {"interleaved", MakeFloatFormat(48000, 2, true), noErr},
        {"eight channels", MakeFloatFormat(48000, 8), noErr},
        {"nine channels", MakeFloatFormat(48000, 9), kAudioUnitErr_FormatNotSupported},
        {"no channels", with([](auto& f) { f.mChannelsPerFrame = 0; }), kAudioUnitErr_FormatNotSupported},
        {"16-bit", with([](auto& f) { f.mBitsPerChannel = 16; }), kAudioUnitErr_FormatNotSupported},
        {"integer", with([](auto& f) { f.mFormatFlags &= ~kAudioFormatFlagIsFloat; }),
         kAudioUnitErr_FormatNotSupported},
        {"0 Hz", MakeFloatFormat(0, 2), kAudioUnitErr_FormatNotSupported},
        {"NaN Hz", MakeFloatFormat(std::nan(""), 2), kAudioUnitErr_FormatNotSupported},
        {"frame size", with([](auto& f) { f.mBytesPerFrame = 8; }), kAudioUnitErr_FormatNotSupported},
        {"not PCM", with([](auto& f) { f.mFormatID = FourCharCode("aac "); }), kAudioUnitErr_FormatNotSupported},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetFormat(c.format), c.expected) << c.what;

    // 22050 differs from the later 48000, so a refused change that was stored anyway would show in
    // the sample rate.
    ASSERT_EQ(SetFormat(MakeFloatFormat(22050, 2)), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(device->GetOutput(0)->GetStreamFormat().mSampleRate, 22050.0);
    // The same format was accepted above; only the initialised state makes it fail now, and the
    // old rate has to survive the attempt.
    EXPECT_EQ(SetFormat(MakeFloatFormat(48000, 2)), kAudioUnitErr_Initialized);
    EXPECT_EQ(device->GetOutput(0)->GetStreamFormat().mSampleRate, 22050.0);
    // A missing bus is reported by a thrown status and not by a null pointer, so callers inside
    // the unit need no null check.
    EXPECT_THROW(device->GetOutput(1), OSStatus);
}

// The factory preset list is answered only when the unit says it has presets. Choosing a preset is
// a separate path: the base passes the number on unchecked and lets the unit decide.
TEST_F(DispatchTest, PresetChoicesReachTheUnitWhateverTheNumber)
{
    UInt32 size = 0;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &size,
                                       nullptr),
              kAudioUnitErr_InvalidProperty);
    device->hasPresets = true;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &size,
                                       nullptr),
              noErr);

    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, "Bright", kCFStringEncodingASCII);
    // The probe accepts only 3. That -1 and 10 are recorded too proves the base did not filter
    // them, and that their refusals came from the unit.
    for (SInt32 n : {-1, 10, 3}) {
        const AUPreset p{n, name};
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &p, sizeof p),
                  n == 3 ? noErr : kAudioUnitErr_InvalidPropertyValue);
    }
    EXPECT_EQ(device->presetRequests, (std::vector<SInt32>{-1, 10, 3}));
    // One reference is the test's and one is the unit's. The two refused choices must not have
    // kept any.
    EXPECT_EQ(CFGetRetainCount(name), 2);  // the unit keeps the chosen name

    AUPreset present{};
    size = sizeof present;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present, &size),
              noErr);
    EXPECT_EQ(present.presetNumber, 3);
    EXPECT_EQ(present.presetName, name);
    // The read gives the caller a reference of its own, so it is released here in addition to the
    // test's own reference below.
    CFRelease(present.presetName);
    CFRelease(name);
}

TEST_F(DispatchTest, FixedAnswersOfTheBase)
{
    // Room for exactly two entries. The answered size equals the whole table, so the unit reports
    // two channel layouts.
    AUChannelInfo table[2] = {};
    UInt32 size = sizeof table;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, table,
                                   &size),
              noErr);
    EXPECT_EQ(size, sizeof table);
    EXPECT_EQ(table[1].outChannels, 1);
    Float64 latency = -1;
    size = sizeof latency;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size),
              noErr);
    EXPECT_EQ(latency, 0.0);
    // An empty parameter list is a valid answer: the call succeeds with size 0, so a host must not
    // take zero bytes as a missing property.
    size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                                       nullptr),
              noErr);
    EXPECT_EQ(size, 0u);
    AudioUnitParameterInfo info{};
    size = sizeof info;
    // For this property the element argument carries the parameter id, here 3, which is why the
    // refusal speaks of a parameter and not of an element.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 3, &info, &size),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &size,
                                       nullptr),
              kAudioUnitErr_InvalidProperty);
}

TEST_F(DispatchTest, NoticesReachTheHostsReceiver)
{
    // Collects what the callback receives. Its address goes in as refCon, because a plain function
    // pointer cannot capture locals.
    struct Seen {
        int count = 0;
        AudioUnitParameter last{};
        void* object = nullptr;
    } seen;
    const AudioUnitParameter p{unit, 138, kAudioUnitScope_Global, 0};
    // Having no receiver is not an error, so a unit can send notices without knowing whether the
    // host listens.
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);  // nobody listening
    ASSERT_EQ(AudioUnitSetParameterChangeProc(
                  unit,
                  [](void* refCon, void* object, const AudioUnitParameter* param) {
                      auto* s = static_cast<Seen*>(refCon);
                      ++s->count;
                      // Copies the structure, since the pointer need not stay valid once the
                      // callback returns.
                      s->last = *param;
                      s->object = object;
                  },
                  &seen),
              noErr);
    // Only its address matters: it must reach the receiver unchanged as the sending object.
    int marker = 0;
    EXPECT_EQ(AUParameterListenerNotify(nullptr, &marker, &p), noErr);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.last.mParameterID, 138u);
    EXPECT_EQ(seen.last.mAudioUnit, unit);
    EXPECT_EQ(seen.object, &marker);
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, nullptr), paramErr);
}

// --- saved state ---

CFPropertyListRef Save(AudioUnit unit)
{
    // The caller receives its own reference and releases it. EXPECT is used in this helper because
    // gtest's ASSERT macros return without a value and do not compile in a function that returns
    // one.
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    return state;
}

// The property's value is the reference itself, so the call gets the address of the pointer and
// the size of a pointer. The status goes back unchecked, as some tests expect a refusal.
OSStatus Restore(AudioUnit unit, CFPropertyListRef state)
{
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
}

float Get(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope = kAudioUnitScope_Global)
{
    float v = -1;
    EXPECT_EQ(AudioUnitGetParameter(unit, id, scope, 0, &v), noErr);
    return v;
}

CFStringRef Key(const char* s)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, s, kCFStringEncodingASCII);
}

// A copy of `state` with `key` replaced by `value` (or removed when null).
CFMutableDictionaryRef With(CFPropertyListRef state, const char* key, CFTypeRef value)
{
    CFMutableDictionaryRef copy = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    // These six keys are the whole of a saved state, as the count in the next test confirms. A key
    // added to the format has to be added here too, or the copies would lack it.
    for (const char* k : {"version", "type", "subtype", "manufacturer", "data", "name"}) {
        CFStringRef ks = Key(k);
        CFTypeRef v = std::strcmp(k, key) == 0 ? value : CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), ks);
        // A null value means the key is left out, which is how a row tests a missing entry. The
        // dictionary takes its own reference, so the caller still owns value.
        if (v)
            CFDictionarySetValue(copy, ks, v);
        CFRelease(ks);
    }
    return copy;
}

// Three ids in the global scope and one in the output scope give two records, one for each scope
// and element that has values. Ids that were not set take no space: the data holds 56 bytes, not
// 256 values for each scope.
TEST_F(DispatchTest, SavedStateBringsBackTheStoredValues)
{
    ASSERT_EQ(AudioUnitSetParameter(unit, 5, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, 138, kAudioUnitScope_Global, 0, 12.0f, 0), noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, 255, kAudioUnitScope_Global, 0, -2.5f, 0), noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, 3, kAudioUnitScope_Output, 0, 0.125f, 0), noErr);
    CFPropertyListRef state = Save(unit);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(CFGetTypeID(state), CFDictionaryGetTypeID());
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(state)), 6);
    // 2 records of 12 bytes, 4 values of 8 bytes.
    CFStringRef dataKey = Key("data");
    EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), dataKey))),
              2 * 12 + 4 * 8);
    CFRelease(dataKey);

    // Overwrites one value in each scope, so the restore has to write both back and cannot pass on
    // what was left in the unit.
    ASSERT_EQ(AudioUnitSetParameter(unit, 5, kAudioUnitScope_Global, 0, 0.0f, 0), noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, 3, kAudioUnitScope_Output, 0, 0.0f, 0), noErr);
    ASSERT_EQ(Restore(unit, state), noErr);
    EXPECT_EQ(Get(unit, 5), 0.75f);
    EXPECT_EQ(Get(unit, 138), 12.0f);
    EXPECT_EQ(Get(unit, 255), -2.5f);
    EXPECT_EQ(Get(unit, 3, kAudioUnitScope_Output), 0.125f);
    CFRelease(state);
}

// A state is checked as a whole before anything is stored. The saved state has id 5 at 0.75 and
// the data rows carry 1.0, while the unit holds 0.5, so even a partial store would be seen.
TEST_F(DispatchTest, ForeignOrBrokenStateIsRefusedWithNothingStored)
{
    ASSERT_EQ(AudioUnitSetParameter(unit, 5, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    CFPropertyListRef state = Save(unit);
    ASSERT_EQ(AudioUnitSetParameter(unit, 5, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);

    auto number = [](SInt32 v) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v); };
    auto data = [](std::vector<UInt8> b) { return CFDataCreate(kCFAllocatorDefault, b.data(), CFIndex(b.size())); };
    // One entry of a good state is replaced by value, or removed when value is null. The row owns
    // value until the loop releases it.
    struct Case {
        const char* what;
        const char* key;
        CFTypeRef value;
    };
    // A record is three big-endian 32-bit words, scope, element and count, followed by count pairs
    // of id and float. Eleven bytes are one short of that header. A count of 2 with 8 bytes left
    // lacks its second pair. The id 0, 0, 1, 0 is 256, one past the last. In the count-short row,
    // 8 bytes remain after the first record, too few for another header. In the last row the first
    // record is good and 3 bytes trail it.
    const Case cases[] = {
        {"another unit type", "type", number(7)},
        {"another manufacturer", "manufacturer", number(1)},
        {"no subtype", "subtype", nullptr},
        {"newer version", "version", number(1)},
        {"version as text", "version", Key("0")},
        {"data as text", "data", Key("x")},
        {"record cut short", "data", data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"count past the end", "data", data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0})},
        {"id out of range", "data", data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0})},
        // Not read as a longer record: the count is all that tells values
        // from the next record.
        {"count short of the values that follow",
         "data",
         data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0x3F, 0x80, 0, 0, 0, 0, 0, 6, 0x3F, 0x80, 0, 0})},
        {"good record then a broken one",
         "data",
         data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0x3F, 0x80, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        CFMutableDictionaryRef broken = With(state, c.key, c.value);
        EXPECT_EQ(Restore(unit, broken), kAudioUnitErr_InvalidPropertyValue) << c.what;
        // Matters most for the row with a good first record: storing records while reading them
        // would leave 1.0 here.
        EXPECT_EQ(Get(unit, 5), 0.5f) << c.what;
        CFRelease(broken);
        CFRelease(c.value);
    }
    // A string where the dictionary belongs: the type must be checked before any key is looked up.
    CFStringRef notADictionary = Key("state");
    EXPECT_EQ(Restore(unit, notADictionary), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(notADictionary);

    // Records of elements this unit lacks are skipped.
    CFDataRef otherBus = data({0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 5, 0x3F, 0x80, 0, 0});
    CFMutableDictionaryRef foreignBus = With(state, "data", otherBus);
    EXPECT_EQ(Restore(unit, foreignBus), noErr);
    EXPECT_EQ(Get(unit, 5), 0.5f);
    CFRelease(foreignBus);
    CFRelease(otherBus);
    CFRelease(state);
}

// A thread stores ids for the first time, as a unit's audio thread does with
// a MIDI program change, while another saves: each save counts and writes
// the same ids, so every one loads back.
TEST(SavedStateThreaded, SavesWhileIdsAreStoredForTheFirstTimeAllLoadBack)
{
    // Declared first, so it is destroyed last and its lifetime covers the joins and closes below.
    const test_support::Watchdog watchdog("SavedStateThreaded.SavesWhileIdsAreStoredForTheFirstTimeAllLoadBack");
    // States are loaded into a second unit, so the restores do not write to the one whose ids are
    // being stored.
    AudioUnit other = nullptr;
    ASSERT_EQ(OpenComponentInstance(ProbeEntry, &other), noErr);
    const int rounds = test_support::detail::kSlowdown > 1 ? 40 : 200;
    int saves = 0, refused = 0;
    for (int round = 0; round < rounds; ++round) {
        AudioUnit unit = nullptr;
        // An id is stored for the first time only once in a unit's life, so each round needs a
        // fresh one.
        ASSERT_EQ(OpenComponentInstance(ProbeEntry, &unit), noErr);
        std::atomic<bool> done{false};
        std::thread storer([&] {
            for (AudioUnitParameterID id = 0; id < AUElement::kMaxParameters; ++id)
                AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, float(id), 0);
            done = true;
        });
        // The check comes last, so each round saves at least once, even when the storer has
        // finished before the loop starts.
        do {
            CFPropertyListRef state = Save(unit);
            ++saves;
            // Adds 1 for each refused state. If an id appeared between counting and writing, the
            // count would no longer match the pairs after it, and the restore would refuse the
            // data.
            refused += Restore(other, state) != noErr;
            CFRelease(state);
        } while (!done.load());
        // The storer still uses the unit until it ends, so the join has to come before the close.
        storer.join();
        EXPECT_EQ(CloseComponent(unit), noErr);
    }
    EXPECT_EQ(refused, 0) << "of " << saves << " saves";
    EXPECT_EQ(CloseComponent(other), noErr);
}

// A probe with a turn of its own, as a unit has whose other threads take the
// same turn: it notes, as the base calls it, whether the calling thread holds
// the turn.
class TurnDevice : public ProbeDevice {
public:
    using ProbeDevice::ProbeDevice;

    // Takes the recursive mutex and records its owner, so that nested entries by the same thread
    // pass. Each entry needs one LeaveControlTurn on the same thread.
    bool EnterControlTurn() override
    {
        entries.fetch_add(1);
        if (!Held()) {
            // Raised before the lock and lowered after it, so a thread blocked here is visible to
            // the others. The holder's nested entries skip this, as they cannot block.
            waiting.fetch_add(1);
            turn.lock();
            waiting.fetch_sub(1);
        } else {
            turn.lock();
        }
        // depth needs no atomic, because it is touched only while the turn is held. Only the
        // outermost entry sets the owner.
        if (depth++ == 0)
            owner = std::this_thread::get_id();
        return true;
    }
    void LeaveControlTurn() override
    {
        // The owner is cleared before the unlock. Done afterwards, it could wipe out the id the
        // next holder had just written.
        if (--depth == 0)
            owner = std::thread::id{};
        turn.unlock();
    }
    // Can be asked without the lock: only a thread itself writes its own id to owner, so the
    // answer for the calling thread cannot change under it.
    bool Held() const { return owner.load() == std::this_thread::get_id(); }
    // Whether the turn is free (asked on a thread that does not hold it).
    bool Free()
    {
        // A recursive mutex lets its holder in again, so on the holding thread this would report a
        // taken turn as free.
        if (!turn.try_lock())
            return false;
        turn.unlock();
        return true;
    }

    // Notes the call first, so a failing initialisation is recorded too. The hook then runs inside
    // the call, and the failure is thrown, not returned, so the base has to give the turn back
    // while unwinding.
    OSStatus Initialize() override
    {
        Note("Initialize");
        if (duringInitialize)
            duringInitialize();
        if (initializeFails)
            throw OSStatus(kAudioUnitErr_Generic);
        return noErr;
    }
    void Cleanup() override { Note("Cleanup"); }
    // Like the overrides after it, this notes the call and then passes it to the probe, so results
    // stay those of the plain probe.
    void SetMaxFramesPerSlice(UInt32 frames) override
    {
        Note("SetMaxFramesPerSlice");
        ProbeDevice::SetMaxFramesPerSlice(frames);
    }
    bool ValidFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& f) override
    {
        Note("ValidFormat");
        return ProbeDevice::ValidFormat(scope, element, f);
    }
    OSStatus NewFactoryPresetSet(const AUPreset& preset) override
    {
        Note("NewFactoryPresetSet");
        return ProbeDevice::NewFactoryPresetSet(preset);
    }
    OSStatus RestoreState(CFPropertyListRef state) override
    {
        Note("RestoreState");
        return ProbeDevice::RestoreState(state);
    }

    // The operations called, each with whether the turn was held then.
    std::vector<std::pair<std::string, bool>> noted;
    std::function<void()> duringInitialize;
    bool initializeFails = false;
    // Counts nested entries as well, so the tests compare it before and after one call.
    std::atomic<int> entries{0};
    std::atomic<int> waiting{0};

private:
    // noted has no lock of its own; operations that run in the turn cannot overlap, which keeps
    // the vector consistent.
    void Note(const char* what) { noted.emplace_back(what, Held()); }

    // Recursive, so an operation that already runs in the turn can enter it again without
    // deadlock; depth tells the outer level from the inner ones.
    std::recursive_mutex turn;
    std::atomic<std::thread::id> owner{};
    int depth = 0;
};

class ControlTurn : public ProbeTest {
protected:
    void SetUp() override
    {
        // The hook is needed for this one open only. It is cleared before the assertion, because a
        // failed assertion returns at once and would leave it installed for later tests.
        gMakeUnit = [](ComponentInstance ci) { return new TurnDevice(ci); };
        const OSStatus opened = OpenComponentInstance(ProbeEntry, &unit);
        gMakeUnit = nullptr;
        ASSERT_EQ(opened, noErr);
        // The storage is read back as the base pointer that the factory hook returns, and then
        // narrowed. The narrowing is unchecked and holds because the hook above makes a
        // TurnDevice. The fixture's device pointer then names the same object.
        turnDevice = static_cast<TurnDevice*>(static_cast<MusicDeviceBase*>(GetComponentInstanceStorage(unit)));
        device = turnDevice;
    }
    TurnDevice* turnDevice = nullptr;
};

TEST_F(ControlTurn, TheCallsThatChangeFormatsBuffersAndPresetsRunInTheUnitsTurn)
{
    CFPropertyListRef state = nullptr;
    UInt32 stateSize = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &stateSize),
              noErr);
    const AudioStreamBasicDescription format = MakeFloatFormat(48000, 2);
    const AUPreset preset{3, nullptr};
    struct Case {
        const char* call;
        std::function<OSStatus()> make;
        OSStatus expected;
        const char* operation;  // what the base calls in the unit
    };
    // The order matters: the maximum and the format are set before the initialise, as they are
    // refused afterwards, and the uninitialise needs the initialise ahead of it. The failing row
    // comes last because it leaves initializeFails set.
    const Case cases[] = {
        {"maximum frames", [&] { return SetMaxFrames(512); }, noErr, "SetMaxFramesPerSlice"},
        {"stream format", [&] { return SetFormat(format); }, noErr, "ValidFormat"},
        {"initialise", [&] { return AudioUnitInitialize(unit); }, noErr, "Initialize"},
        {"uninitialise", [&] { return AudioUnitUninitialize(unit); }, noErr, "Cleanup"},
        {"present preset",
         [&] {
             return AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                         sizeof preset);
         },
         noErr, "NewFactoryPresetSet"},
        {"saved state",
         [&] {
             return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                         sizeof state);
         },
         noErr, "RestoreState"},
        {"a failing initialise",
         [&] {
             turnDevice->initializeFails = true;
             return AudioUnitInitialize(unit);
         },
         kAudioUnitErr_Generic, "Initialize"},
    };
    for (const Case& c : cases) {
        turnDevice->noted.clear();
        EXPECT_EQ(c.make(), c.expected) << c.call;
        // Exactly one operation per call is expected. Stopping here also keeps the index below
        // from reading an empty vector.
        ASSERT_EQ(turnDevice->noted.size(), 1u) << c.call;
        EXPECT_EQ(turnDevice->noted[0].first, c.operation) << c.call;
        EXPECT_TRUE(turnDevice->noted[0].second) << c.call;
        // Given back on every way out: another thread takes it at once.
        bool free = false;
        // Asked on a new thread because a turn leaked by this one would still admit it. The join
        // makes the plain bool readable afterwards.
        std::thread([&] { free = turnDevice->Free(); }).join();
        EXPECT_TRUE(free) << c.call;
    }
    CFRelease(state);

    // The present preset's read takes it too; a render does not.
    const int before = turnDevice->entries.load();
    AUPreset present{};
    UInt32 size = sizeof present;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present, &size),
              noErr);
    CFRelease(present.presetName);
    EXPECT_EQ(turnDevice->entries.load(), before + 1);
    // The last table row left this set, and the initialise below would throw again.
    turnDevice->initializeFails = false;
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Taken after the initialise, which enters the turn itself, so the comparison measures the
    // render alone. A render that entered could be held up by a control call on another thread.
    const int initialised = turnDevice->entries.load();
    ASSERT_EQ(Render(0, 256), noErr);
    EXPECT_EQ(turnDevice->entries.load(), initialised);
}

// A host thread sets a new maximum while another initialises: the set waits
// for the initialisation, which made the buffers for the maximum before it,
// and is then refused, so the unit never reports a maximum its buffers lack.
TEST_F(ControlTurn, AMaximumSetDuringInitialisationWaitsAndIsRefused)
{
    const test_support::Watchdog watchdog("maximum set during initialisation");
    ASSERT_EQ(SetMaxFrames(512), noErr);
    // Declared outside the hook so that it can be joined after the initialise returns. Joining
    // inside would deadlock, since the initialising thread holds the turn the other one waits for.
    std::thread other;
    std::atomic<bool> otherDone{false};
    // Not atomic: the other thread writes it and this one reads it only after the join.
    OSStatus otherStatus = noErr;
    // Runs on the initialising thread while it holds the turn, so the set is sure to arrive in the
    // middle of the initialisation. The loop also ends if the set finishes without waiting, so a
    // missing turn fails the checks below and does not hang the test.
    turnDevice->duringInitialize = [&] {
        other = std::thread([&] {
            otherStatus = SetMaxFrames(4096);
            otherDone = true;
        });
        // Until the set has been made, or waits for the turn.
        while (!otherDone.load() && turnDevice->waiting.load() == 0)
            std::this_thread::yield();
    };
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    other.join();
    EXPECT_EQ(otherStatus, kAudioUnitErr_Initialized);
    // Both must say 512. Had the set got in during the initialisation, the unit would report 4096
    // with buffers made for 512.
    EXPECT_EQ(device->GetMaxFramesPerSlice(), 512u);
    EXPECT_EQ(device->GetOutput(0)->AllocatedFrames(), 512u);
}

}  // namespace
}  // namespace probe
