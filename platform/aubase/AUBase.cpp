/*
 * Implements the base of an audio unit: it owns the elements of the four scopes, guards
 * initialisation against running renders, and passes rendered audio to the host. PostConstructor
 * must fill the scopes before elements are looked up or the unit is initialised. DoInitialize then
 * allocates the output buffers and calls Initialize, after which DoRender accepts calls until
 * DoUninitialize has waited for renders in flight. A render goes through the virtual Render into
 * output 0's own buffers and is copied, or lent, to the host. The sample time and length of the
 * last block are kept, so a second request for the same time is answered from those buffers. The
 * remaining virtuals give neutral or refusing answers for a derived unit to override.
 */
#include "aubase/AUBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/DenormalMode.h"

// The counts are stored by scope number (global 0, input 1, output 2, group 3), so their order
// here must match the scope constants. No elements exist yet; PostConstructor makes them.
AUBase::AUBase(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups)
    : instance_(instance), numElements_{1, numInputs, numOutputs, numGroups}
{
}

AUBase::~AUBase()
{
    CFRelease(presentPreset_.presetName);
}

void AUBase::PostConstructor()
{
    // The one global element marks the work as done: a second call returns here instead of adding
    // every element again.
    if (!scopes_[kAudioUnitScope_Global].empty())
        return;
    const AudioStreamBasicDescription format = MakeFloatFormat(44100.0, 2);
    scopes_[kAudioUnitScope_Global].push_back(std::make_unique<AUElement>());
    for (UInt32 i = 0; i < numElements_[kAudioUnitScope_Input]; ++i)
        scopes_[kAudioUnitScope_Input].push_back(std::make_unique<AUInputElement>(format));
    for (UInt32 i = 0; i < numElements_[kAudioUnitScope_Output]; ++i)
        scopes_[kAudioUnitScope_Output].push_back(std::make_unique<AUOutputElement>(format));
    for (UInt32 i = 0; i < numElements_[kAudioUnitScope_Group]; ++i)
        scopes_[kAudioUnitScope_Group].push_back(std::make_unique<AUElement>());
}

// --- elements ---

AUElement* AUBase::Globals() const
{
    return GetElement(kAudioUnitScope_Global, 0);
}

// Returns null for an unknown scope or an element past the end; the element stays owned by its
// scope. The accessors below turn that null into a thrown OSStatus, so their callers must be ready
// to catch one.
AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element) const
{
    if (scope > kAudioUnitScope_Group || element >= scopes_[scope].size())
        return nullptr;
    return scopes_[scope][element].get();
}

AUOutputElement* AUBase::GetOutput(UInt32 bus) const
{
    AUElement* e = GetElement(kAudioUnitScope_Output, bus);
    if (!e)
        throw OSStatus(kAudioUnitErr_InvalidElement);
    // The cast holds because PostConstructor puts only AUOutputElement objects in the output
    // scope; anything added there later must keep to that type.
    return static_cast<AUOutputElement*>(e);
}

AUInputElement* AUBase::GetInput(UInt32 bus) const
{
    AUElement* e = GetElement(kAudioUnitScope_Input, bus);
    if (!e)
        throw OSStatus(kAudioUnitErr_InvalidElement);
    return static_cast<AUInputElement*>(e);
}

UInt32 AUBase::GetNumberOfElements(AudioUnitScope scope) const
{
    return scope > kAudioUnitScope_Group ? 0 : UInt32(scopes_[scope].size());
}

// Tells a bad scope from a bad element, which GetElement's null cannot. After noErr, GetElement
// for the same pair is not null.
OSStatus AUBase::CheckScopeElement(AudioUnitScope scope, AudioUnitElement element) const
{
    if (scope > kAudioUnitScope_Group)
        return kAudioUnitErr_InvalidScope;
    if (element >= scopes_[scope].size())
        return kAudioUnitErr_InvalidElement;
    return noErr;
}

AUIOElement* AUBase::GetIOElement(AudioUnitScope scope, AudioUnitElement element) const
{
    // Global and group elements are plain AUElement objects without a stream format, so the cast
    // below is valid only for these two scopes.
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        throw OSStatus(kAudioUnitErr_InvalidScope);
    AUElement* e = GetElement(scope, element);
    if (!e)
        throw OSStatus(kAudioUnitErr_InvalidElement);
    return static_cast<AUIOElement*>(e);
}

// --- initialisation and rendering ---

OSStatus AUBase::DoInitialize()
{
    // The buffers are made for the maximum in force and the unit counts as
    // initialised in one turn: a maximum or a format set on another thread
    // comes before it or is refused after it.
    const ControlTurn turn(*this);
    // Initialising twice succeeds without a second allocation or a second call of Initialize.
    if (IsInitialized())
        return noErr;
    const UInt32 maxFrames = GetMaxFramesPerSlice();
    for (auto& e : scopes_[kAudioUnitScope_Output])
        static_cast<AUOutputElement*>(e.get())->AllocateBuffers(maxFrames);
    // A block remembered from before must not be repeated out of the newly allocated buffers.
    haveLastRender_.store(false, std::memory_order_release);
    const OSStatus status = Initialize();
    // Set last, and only on success: a render that sees the flag also sees the buffers and
    // whatever Initialize prepared. After a failure, renders are still refused.
    if (status == noErr)
        initialized_.store(true, std::memory_order_release);
    return status;
}

OSStatus AUBase::DoUninitialize()
{
    const ControlTurn turn(*this);
    if (IsInitialized()) {
        // A render that saw the unit initialised may still be running: the
        // formats and buffers it uses change only once it has returned. Both
        // sides write their own word before reading the other's (sequentially
        // consistent), so a render either is counted here or sees the flag.
        initialized_.store(false);
        rendersInFlight_.AwaitValue(0);
        Cleanup();
    }
    return noErr;
}

OSStatus AUBase::DoReset(AudioUnitScope scope, AudioUnitElement element)
{
    // Forgets the last block, so a render at the same sample time after a reset is computed anew.
    haveLastRender_.store(false, std::memory_order_release);
    return Reset(scope, element);
}

// The work sits in RenderInFlight so that its count is given back, by a destructor at its return,
// before RenderCallEnded runs.
OSStatus AUBase::DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
                          UInt32 frames, AudioBufferList* ioData)
{
    if (!ioActionFlags || !timeStamp || !ioData)
        return paramErr;
    const OSStatus status = RenderInFlight(ioActionFlags, timeStamp, bus, frames, ioData);
    // No longer counted: an Uninitialize waiting for this call has gone on.
    RenderCallEnded();
    return status;
}

OSStatus AUBase::RenderInFlight(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                                UInt32 bus, UInt32 frames, AudioBufferList* ioData)
{
    rendersInFlight_.Add(1);
    // The destructor lowers the count on every way out, early returns and exceptions included; a
    // missed one would leave DoUninitialize waiting forever.
    struct Leave {
        wake::Word& count;
        ~Leave() { count.Subtract(1); }
    } leave{rendersInFlight_};
    if (!initialized_.load())
        return kAudioUnitErr_Uninitialized;
    // Only output 0 can be rendered. The check also means that GetOutput(0) below does not throw.
    if (bus != 0 || !GetElement(kAudioUnitScope_Output, 0))
        return kAudioUnitErr_InvalidElement;
    if (frames > GetMaxFramesPerSlice())
        return kAudioUnitErr_TooManyFramesToProcess;

    AUOutputElement* out = GetOutput(0);
    AudioBufferList& own = out->GetBufferList();
    if (ioData->mNumberBuffers != own.mNumberBuffers)
        return paramErr;
    // Size of one buffer, not of the whole list: 512 frames at 4 bytes per buffer frame need 2048
    // bytes. A null mData passes the check below, since the unit's own memory is lent for it.
    const UInt32 bytes = frames * out->BytesPerBufferFrame();
    for (UInt32 i = 0; i < own.mNumberBuffers; ++i)
        if (ioData->mBuffers[i].mData && ioData->mBuffers[i].mDataByteSize < bytes)
            return paramErr;

    UInt32 validFrames = frames;
    if (frames == 0) {
        // A call for no frames (priming, an empty cycle) renders nothing and
        // is not remembered: the block that follows at this sample time is
        // no repeat.
    } else if (haveLastRender_.load(std::memory_order_acquire) && timeStamp->mSampleTime == lastRenderSampleTime_) {
        // Same sample time as the last good block: Render is not called again, which would advance
        // the unit twice. If 512 frames were rendered and 600 are asked for, 512 are valid and the
        // other 88 become silence.
        validFrames = std::min(frames, lastRenderFrames_);
    } else {
        out->SetBufferFrames(frames);
        OSStatus status;
        {
            ScopedFlushDenormalsToZero flush;
            status = Render(*ioActionFlags, *timeStamp, frames);
        }
        if (status != noErr) {
            // The buffers may be half written, so a retry at this sample time must render again.
            haveLastRender_.store(false, std::memory_order_release);
            return status;
        }
        lastRenderSampleTime_ = timeStamp->mSampleTime;
        lastRenderFrames_ = frames;
        // Stored after the time and length, so that a thread reading the flag as true also reads
        // the matching values.
        haveLastRender_.store(true, std::memory_order_release);
    }

    // A repeat longer than the block it repeats gets silence for the rest.
    const UInt32 validBytes = validFrames * out->BytesPerBufferFrame();
    for (UInt32 i = 0; i < own.mNumberBuffers; ++i) {
        AudioBuffer& host = ioData->mBuffers[i];
        auto* src = static_cast<UInt8*>(own.mBuffers[i].mData);
        if (host.mData) {
            std::memcpy(host.mData, src, validBytes);
            std::memset(static_cast<UInt8*>(host.mData) + validBytes, 0, bytes - validBytes);
        } else {
            std::memset(src + validBytes, 0, bytes - validBytes);
            // The host gets a pointer into the unit's own buffer, without a copy: its contents
            // last only until a later render overwrites them.
            host.mData = src;
        }
        host.mDataByteSize = bytes;
        host.mNumberChannels = own.mBuffers[i].mNumberChannels;
    }
    return noErr;
}


// --- parameters ---

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue& outValue)
{
    if (const OSStatus status = CheckScopeElement(scope, element); status != noErr)
        return status;
    if (id >= AUElement::kMaxParameters)
        return kAudioUnitErr_InvalidParameter;
    outValue = GetElement(scope, element)->GetParameter(id);
    return noErr;
}

// The unnamed last argument is ignored here: the value is handed to the element at once.
OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue value, UInt32)
{
    if (const OSStatus status = CheckScopeElement(scope, element); status != noErr)
        return status;
    return GetElement(scope, element)->SetParameter(id, value) ? noErr : kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterList(AudioUnitScope, AudioUnitParameterID*, UInt32& outNumParameters)
{
    outNumParameters = 0;
    return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    return kAudioUnitErr_InvalidParameter;
}

// --- other defaults ---

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement)
{
    return noErr;
}

// A derived unit writes its audio into the output elements' buffers here; RenderInFlight does the
// copying afterwards.
OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32)
{
    return noErr;
}

OSStatus AUBase::GetPresets(CFArrayRef*) const
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::NewFactoryPresetSet(const AUPreset&)
{
    return kAudioUnitErr_InvalidPropertyValue;
}

void AUBase::GetUIComponentDescs(ComponentDescription*) {}

bool AUBase::StreamFormatWritable(AudioUnitScope scope, AudioUnitElement)
{
    return scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
}

UInt32 AUBase::SupportedNumChannels(const AUChannelInfo** outInfo)
{
    if (outInfo)
        *outInfo = nullptr;
    return 0;
}

bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const AudioStreamBasicDescription& f)
{
    const bool nonInterleaved = f.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    // Accepts packed 32-bit float PCM only. The frame size depends on the layout: stereo takes 8
    // bytes per frame interleaved, but 4 when each channel has its own buffer. The finiteness test
    // keeps out an infinite rate, which would pass the test for being above 0.
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & kAudioFormatFlagIsFloat) &&
           f.mBitsPerChannel == 32 && f.mChannelsPerFrame >= 1 && f.mChannelsPerFrame <= kAudioBufferListCapacity &&
           f.mFramesPerPacket == 1 && f.mBytesPerFrame == (nonInterleaved ? 4 : 4 * f.mChannelsPerFrame) &&
           f.mBytesPerPacket == f.mBytesPerFrame && std::isfinite(f.mSampleRate) && f.mSampleRate > 0;
}

void AUBase::SetMaxFramesPerSlice(UInt32 frames)
{
    // Resizes nothing: DoInitialize reads the number when it allocates, while RenderInFlight
    // compares against it at once. Raising it on an initialised unit would let renders run past
    // their buffers.
    maxFramesPerSlice_.store(frames, std::memory_order_relaxed);
}
