#include "aubase/AUBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/DenormalMode.h"

namespace {

template <class T>
T* ArgsAs(const ComponentParameters& params)
{
    return params.args && params.argsSize == sizeof(T) ? static_cast<T*>(params.args) : nullptr;
}

template <class T>
T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
void Store(void* p, const T& v)
{
    std::memcpy(p, &v, sizeof(T));
}

// --- saved-state helpers ---

constexpr SInt32 kStateVersion = 0;
const char* const kUntitled = "Untitled";

void SetKey(CFMutableDictionaryRef dict, const char* key, CFTypeRef value)
{
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingASCII);
    if (!k || !value) {
        CFRelease(k);
        CFRelease(value);
        throw std::bad_alloc();
    }
    CFDictionarySetValue(dict, k, value);
    CFRelease(k);
    CFRelease(value);
}

void SetNumberKey(CFMutableDictionaryRef dict, const char* key, SInt32 value)
{
    SetKey(dict, key, CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
}

CFTypeRef GetKey(CFDictionaryRef dict, const char* key)
{
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingASCII);
    if (!k)
        throw std::bad_alloc();
    CFTypeRef v = CFDictionaryGetValue(dict, k);
    CFRelease(k);
    return v;
}

bool NumberKeyEquals(CFDictionaryRef dict, const char* key, SInt32 expected)
{
    CFTypeRef v = GetKey(dict, key);
    SInt32 n = 0;
    return v && CFGetTypeID(v) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &n) && n == expected;
}

void PutU32(std::vector<UInt8>& out, UInt32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(UInt8(v >> shift));
}

UInt32 GetU32(const UInt8* p)
{
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

}  // namespace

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
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        throw OSStatus(kAudioUnitErr_InvalidScope);
    AUElement* e = GetElement(scope, element);
    if (!e)
        throw OSStatus(kAudioUnitErr_InvalidElement);
    return static_cast<AUIOElement*>(e);
}

// --- dispatch ---

OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* unit)
{
    return CatchStatus([&]() -> OSStatus {
        if (!params || !unit)
            return paramErr;
        if (params->what == kComponentCloseSelect) {
            delete unit;
            return noErr;
        }
        return unit->DispatchSelector(*params);
    });
}

OSStatus AUBase::DispatchSelector(const ComponentParameters& params)
{
    switch (params.what) {
    case kComponentVersionSelect:
        return OSStatus(Version());
    case kAudioUnitInitializeSelect:
        return DoInitialize();
    case kAudioUnitUninitializeSelect:
        return DoUninitialize();
    case kAudioUnitResetSelect:
        if (auto* a = ArgsAs<AudioUnitResetArgs>(params))
            return DoReset(a->scope, a->element);
        return paramErr;
    case kAudioUnitGetPropertyInfoSelect:
        if (auto* a = ArgsAs<AudioUnitPropertyInfoArgs>(params))
            return DispatchGetPropertyInfo(*a);
        return paramErr;
    case kAudioUnitGetPropertySelect:
        if (auto* a = ArgsAs<AudioUnitGetPropertyArgs>(params))
            return DispatchGetProperty(*a);
        return paramErr;
    case kAudioUnitSetPropertySelect:
        if (auto* a = ArgsAs<AudioUnitSetPropertyArgs>(params))
            return DispatchSetProperty(*a);
        return paramErr;
    case kAudioUnitGetParameterSelect:
        if (auto* a = ArgsAs<AudioUnitGetParameterArgs>(params); a && a->outValue)
            return GetParameter(a->id, a->scope, a->element, *a->outValue);
        return paramErr;
    case kAudioUnitSetParameterSelect:
        if (auto* a = ArgsAs<AudioUnitSetParameterArgs>(params))
            return SetParameter(a->id, a->scope, a->element, a->value, a->bufferOffset);
        return paramErr;
    case kAudioUnitRenderSelect:
        if (auto* a = ArgsAs<AudioUnitRenderArgs>(params))
            return DoRender(a->ioActionFlags, a->inTimeStamp, a->inOutputBusNumber, a->inNumberFrames, a->ioData);
        return paramErr;
    default:
        return paramErr;
    }
}

OSStatus AUBase::DoInitialize()
{
    if (IsInitialized())
        return noErr;
    for (auto& e : scopes_[kAudioUnitScope_Output])
        static_cast<AUOutputElement*>(e.get())->AllocateBuffers(maxFramesPerSlice_);
    haveLastRender_.store(false, std::memory_order_release);
    const OSStatus status = Initialize();
    if (status == noErr)
        initialized_.store(true, std::memory_order_release);
    return status;
}

OSStatus AUBase::DoUninitialize()
{
    if (IsInitialized()) {
        initialized_.store(false, std::memory_order_release);
        Cleanup();
    }
    return noErr;
}

OSStatus AUBase::DoReset(AudioUnitScope scope, AudioUnitElement element)
{
    haveLastRender_.store(false, std::memory_order_release);
    return Reset(scope, element);
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
                          UInt32 frames, AudioBufferList* ioData)
{
    if (!ioActionFlags || !timeStamp || !ioData)
        return paramErr;
    if (!IsInitialized())
        return kAudioUnitErr_Uninitialized;
    if (bus != 0 || !GetElement(kAudioUnitScope_Output, 0))
        return kAudioUnitErr_InvalidElement;
    if (frames > maxFramesPerSlice_)
        return kAudioUnitErr_TooManyFramesToProcess;

    AUOutputElement* out = GetOutput(0);
    AudioBufferList& own = out->GetBufferList();
    if (ioData->mNumberBuffers != own.mNumberBuffers)
        return paramErr;
    const UInt32 bytes = frames * out->BytesPerBufferFrame();
    for (UInt32 i = 0; i < own.mNumberBuffers; ++i)
        if (ioData->mBuffers[i].mData && ioData->mBuffers[i].mDataByteSize < bytes)
            return paramErr;

    UInt32 validFrames = frames;
    if (haveLastRender_.load(std::memory_order_acquire) && timeStamp->mSampleTime == lastRenderSampleTime_) {
        validFrames = std::min(frames, lastRenderFrames_);
    } else {
        out->SetBufferFrames(frames);
        OSStatus status;
        {
            ScopedFlushDenormalsToZero flush;
            status = Render(*ioActionFlags, *timeStamp, frames);
        }
        if (status != noErr) {
            haveLastRender_.store(false, std::memory_order_release);
            return status;
        }
        lastRenderSampleTime_ = timeStamp->mSampleTime;
        lastRenderFrames_ = frames;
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
            host.mData = src;
        }
        host.mDataByteSize = bytes;
        host.mNumberChannels = own.mBuffers[i].mNumberChannels;
    }
    return noErr;
}

// --- properties ---

OSStatus AUBase::DispatchGetPropertyInfo(const AudioUnitPropertyInfoArgs& a)
{
    UInt32 size = 0;
    Boolean writable = false;
    const OSStatus status = GetPropertyInfo(a.id, a.scope, a.element, size, writable);
    if (status != noErr)
        return status;
    if (a.outDataSize)
        *a.outDataSize = size;
    if (a.outWritable)
        *a.outWritable = writable;
    return noErr;
}

OSStatus AUBase::DispatchGetProperty(const AudioUnitGetPropertyArgs& a)
{
    if (!a.outData || !a.ioDataSize)
        return paramErr;
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus status = GetPropertyInfo(a.id, a.scope, a.element, size, writable);
    if (status != noErr)
        return status;
    if (*a.ioDataSize < size)
        return paramErr;
    status = GetProperty(a.id, a.scope, a.element, a.outData);
    if (status == noErr)
        *a.ioDataSize = size;
    return status;
}

OSStatus AUBase::DispatchSetProperty(const AudioUnitSetPropertyArgs& a)
{
    UInt32 size = 0;
    Boolean writable = false;
    const OSStatus status = GetPropertyInfo(a.id, a.scope, a.element, size, writable);
    if (status != noErr)
        return status;
    if (!writable)
        return kAudioUnitErr_PropertyNotWritable;
    if (!a.inData)
        return paramErr;
    if (a.inDataSize < size)
        return kAudioUnitErr_InvalidPropertyValue;
    return SetProperty(a.id, a.scope, a.element, a.inData, a.inDataSize);
}

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 UInt32& outDataSize, Boolean& outWritable)
{
    outWritable = false;
    const bool global = scope == kAudioUnitScope_Global;
    switch (id) {
    case kAudioUnitProperty_ParameterList: {
        UInt32 count = 0;
        const OSStatus status = GetParameterList(scope, nullptr, count);
        if (status != noErr)
            return status;
        outDataSize = count * UInt32(sizeof(AudioUnitParameterID));
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        outDataSize = sizeof(AudioUnitParameterInfo);
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        GetIOElement(scope, element);
        outDataSize = sizeof(AudioStreamBasicDescription);
        outWritable = StreamFormatWritable(scope, element);
        return noErr;
    default:
        break;
    }
    // The rest live in the global scope.
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        outDataSize = sizeof(CFPropertyListRef);
        outWritable = true;
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        outDataSize = sizeof(UInt32);
        outWritable = true;
        break;
    case kAudioUnitProperty_SupportedNumChannels: {
        const UInt32 count = SupportedNumChannels(nullptr);
        if (count == 0)
            return kAudioUnitErr_InvalidProperty;
        outDataSize = count * UInt32(sizeof(AUChannelInfo));
        break;
    }
    case kAudioUnitProperty_Latency:
        outDataSize = sizeof(Float64);
        break;
    case kAudioUnitProperty_TailTime:
        if (!SupportsTail())
            return kAudioUnitErr_InvalidProperty;
        outDataSize = sizeof(Float64);
        break;
    case kAudioUnitProperty_FactoryPresets:
        if (GetPresets(nullptr) != noErr)
            return kAudioUnitErr_InvalidProperty;
        outDataSize = sizeof(CFArrayRef);
        break;
    case kAudioUnitProperty_PresentPreset:
        outDataSize = sizeof(AUPreset);
        outWritable = true;
        break;
    case kAudioUnitProperty_GetUIComponentList: {
        const int count = GetNumCustomUIComponents();
        if (count <= 0)
            return kAudioUnitErr_InvalidProperty;
        outDataSize = UInt32(count) * UInt32(sizeof(ComponentDescription));
        break;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
    return global ? noErr : kAudioUnitErr_InvalidScope;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state = nullptr;
        const OSStatus status = SaveState(&state);
        if (status == noErr)
            Store(outData, state);
        return status;
    }
    case kAudioUnitProperty_ParameterList: {
        UInt32 count = 0;
        OSStatus status = GetParameterList(scope, nullptr, count);
        if (status == noErr && count > 0)
            status = GetParameterList(scope, static_cast<AudioUnitParameterID*>(outData), count);
        return status;
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info{};
        const OSStatus status = GetParameterInfo(scope, element, info);
        if (status == noErr)
            Store(outData, info);
        return status;
    }
    case kAudioUnitProperty_StreamFormat:
        Store(outData, GetIOElement(scope, element)->GetStreamFormat());
        return noErr;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        Store(outData, maxFramesPerSlice_);
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* table = nullptr;
        const UInt32 count = SupportedNumChannels(&table);
        if (count && table)
            std::memcpy(outData, table, count * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_Latency:
        Store(outData, GetLatency());
        return noErr;
    case kAudioUnitProperty_TailTime:
        Store(outData, GetTailTime());
        return noErr;
    case kAudioUnitProperty_FactoryPresets: {
        CFArrayRef presets = nullptr;
        const OSStatus status = GetPresets(&presets);
        if (status == noErr)
            Store(outData, presets);
        return status;
    }
    case kAudioUnitProperty_PresentPreset: {
        AUPreset preset = presentPreset_;
        if (!preset.presetName) {
            preset.presetName = CFStringCreateWithCString(kCFAllocatorDefault, kUntitled, kCFStringEncodingASCII);
            if (!preset.presetName)
                return memFullErr;
        } else {
            CFRetain(preset.presetName);
        }
        Store(outData, preset);
        return noErr;
    }
    case kAudioUnitProperty_GetUIComponentList:
        GetUIComponentDescs(static_cast<ComponentDescription*>(outData));
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* inData, UInt32)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return RestoreState(Load<CFPropertyListRef>(inData));
    case kAudioUnitProperty_StreamFormat: {
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        const auto format = Load<AudioStreamBasicDescription>(inData);
        AUIOElement* io = GetIOElement(scope, element);
        if (!ValidFormat(scope, element, format))
            return kAudioUnitErr_FormatNotSupported;
        io->SetStreamFormat(format);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        const auto frames = Load<UInt32>(inData);
        if (frames == 0)
            return kAudioUnitErr_InvalidPropertyValue;
        SetMaxFramesPerSlice(frames);
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset: {
        const auto preset = Load<AUPreset>(inData);
        const OSStatus status = NewFactoryPresetSet(preset);
        if (status != noErr)
            return status;
        presentPreset_.presetNumber = preset.presetNumber;
        if (preset.presetName) {
            CFRetain(preset.presetName);
            CFRelease(presentPreset_.presetName);
            presentPreset_.presetName = preset.presetName;
        }
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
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
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & kAudioFormatFlagIsFloat) &&
           f.mBitsPerChannel == 32 && f.mChannelsPerFrame >= 1 && f.mChannelsPerFrame <= kAudioBufferListCapacity &&
           f.mFramesPerPacket == 1 && f.mBytesPerFrame == (nonInterleaved ? 4 : 4 * f.mChannelsPerFrame) &&
           f.mBytesPerPacket == f.mBytesPerFrame && std::isfinite(f.mSampleRate) && f.mSampleRate > 0;
}

void AUBase::SetMaxFramesPerSlice(UInt32 frames)
{
    maxFramesPerSlice_ = frames;
}

// --- saved state ---

OSStatus AUBase::SaveState(CFPropertyListRef* outData)
{
    if (!outData)
        return paramErr;
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    if (!dict)
        return memFullErr;
    try {
        SetNumberKey(dict, "version", kStateVersion);
        SetNumberKey(dict, "type", SInt32(description_.componentType));
        SetNumberKey(dict, "subtype", SInt32(description_.componentSubType));
        SetNumberKey(dict, "manufacturer", SInt32(description_.componentManufacturer));

        // Records of (scope, element, count, then count × (id, value bits)), big-endian.
        std::vector<UInt8> bytes;
        for (AudioUnitScope s = 0; s <= kAudioUnitScope_Group; ++s) {
            for (UInt32 e = 0; e < scopes_[s].size(); ++e) {
                const AUElement& element = *scopes_[s][e];
                UInt32 count = 0;
                for (AudioUnitParameterID id = 0; id < AUElement::kMaxParameters; ++id)
                    count += element.HasParameter(id);
                if (count == 0)
                    continue;
                PutU32(bytes, s);
                PutU32(bytes, e);
                PutU32(bytes, count);
                for (AudioUnitParameterID id = 0; id < AUElement::kMaxParameters; ++id) {
                    if (!element.HasParameter(id))
                        continue;
                    const Float32 value = element.GetParameter(id);
                    PutU32(bytes, id);
                    PutU32(bytes, Load<UInt32>(&value));
                }
            }
        }
        SetKey(dict, "data", CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size())));

        if (presentPreset_.presetName)
            SetKey(dict, "name", CFRetain(presentPreset_.presetName));
        else
            SetKey(dict, "name", CFStringCreateWithCString(kCFAllocatorDefault, kUntitled, kCFStringEncodingASCII));
    } catch (...) {
        CFRelease(dict);
        throw;
    }
    *outData = dict;
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef data)
{
    if (!data || CFGetTypeID(data) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    auto dict = static_cast<CFDictionaryRef>(data);
    if (!NumberKeyEquals(dict, "version", kStateVersion) ||
        !NumberKeyEquals(dict, "type", SInt32(description_.componentType)) ||
        !NumberKeyEquals(dict, "subtype", SInt32(description_.componentSubType)) ||
        !NumberKeyEquals(dict, "manufacturer", SInt32(description_.componentManufacturer)))
        return kAudioUnitErr_InvalidPropertyValue;

    // Check the whole parameter record before storing any of it.
    struct Value {
        AUElement* element;
        AudioUnitParameterID id;
        Float32 value;
    };
    std::vector<Value> values;
    if (CFTypeRef blob = GetKey(dict, "data")) {
        if (CFGetTypeID(blob) != CFDataGetTypeID())
            return kAudioUnitErr_InvalidPropertyValue;
        const UInt8* p = CFDataGetBytePtr(static_cast<CFDataRef>(blob));
        size_t left = size_t(CFDataGetLength(static_cast<CFDataRef>(blob)));
        while (left > 0) {
            if (left < 12)
                return kAudioUnitErr_InvalidPropertyValue;
            const UInt32 scope = GetU32(p), element = GetU32(p + 4), count = GetU32(p + 8);
            p += 12;
            left -= 12;
            if (count > left / 8)
                return kAudioUnitErr_InvalidPropertyValue;
            // Elements this unit does not have are skipped, as a host may keep
            // the state of a differently configured instance.
            AUElement* target = GetElement(scope, element);
            for (UInt32 i = 0; i < count; ++i, p += 8, left -= 8) {
                const UInt32 id = GetU32(p);
                if (id >= AUElement::kMaxParameters)
                    return kAudioUnitErr_InvalidPropertyValue;
                const UInt32 bits = GetU32(p + 4);
                if (target)
                    values.push_back({target, id, Load<Float32>(&bits)});
            }
        }
    }
    for (const Value& v : values)
        v.element->SetParameter(v.id, v.value);

    if (CFTypeRef name = GetKey(dict, "name"); name && CFGetTypeID(name) == CFStringGetTypeID()) {
        CFRetain(name);
        CFRelease(presentPreset_.presetName);
        presentPreset_ = {-1, static_cast<CFStringRef>(name)};
    }
    return noErr;
}
