// The component calls of AUBase as they arrive: the selector dispatch, and
// the property calls with their size and access checks and the standard
// properties.
#include "aubase/AUBase.h"

#include <optional>

#include "aubase/RawBytes.h"

using rawbytes::Load;
using rawbytes::Store;

namespace {

// Gives a typed view of the call's argument block, or null when the block is missing or its size
// is not exactly that of T. The size is the only evidence of what the untyped pointer holds, so a
// block one byte too short or too long is refused before a field is read. The result points into
// the caller's memory, so values written through it reach the caller.
template <class T>
T* ArgsAs(const ComponentParameters& params)
{
    return params.args && params.argsSize == sizeof(T) ? static_cast<T*>(params.args) : nullptr;
}

}  // namespace

// --- dispatch ---

OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* unit)
{
    // The close and the dispatch both run inside the lambda, so an OSStatus thrown deep in a
    // property or element lookup still comes back as this call's result.
    return CatchStatus([&]() -> OSStatus {
        if (!params || !unit)
            return paramErr;
        if (params->what == kComponentCloseSelect) {
            // The unit is gone after this line, so the branch returns a constant and reads nothing
            // more from it.
            delete unit;
            return noErr;
        }
        return unit->DispatchSelector(*params);
    });
}

// Each selector with arguments first turns its block into the matching struct through ArgsAs and
// answers paramErr when that gives null. Selectors that need a lookup or checks go on to a Do or
// Dispatch method; the parameter calls go straight to the virtual methods.
OSStatus AUBase::DispatchSelector(const ComponentParameters& params)
{
    switch (params.what) {
    case kComponentVersionSelect:
        // The version travels in the call's result itself, so it shares the value range with the
        // error codes.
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
        // The pointer is checked here because GetParameter takes a reference, which must not be
        // formed from null.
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
        // A selector not listed above gets the same answer as a malformed argument block.
        return paramErr;
    }
}

// --- properties ---

OSStatus AUBase::DispatchGetPropertyInfo(const AudioUnitPropertyInfoArgs& a)
{
    UInt32 size = 0;
    Boolean writable = false;
    // The answer goes into locals first, so a failing query leaves the caller's outputs untouched.
    const OSStatus status = GetPropertyInfo(a.id, a.scope, a.element, size, writable);
    if (status != noErr)
        return status;
    // Either output may be null, which lets a caller ask for the size or the access alone.
    if (a.outDataSize)
        *a.outDataSize = size;
    if (a.outWritable)
        *a.outWritable = writable;
    return noErr;
}

OSStatus AUBase::DispatchGetProperty(const AudioUnitGetPropertyArgs& a)
{
    // Both pointers are needed: the size is read as the capacity of outData and later overwritten
    // with the size used.
    if (!a.outData || !a.ioDataSize)
        return paramErr;
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus status = GetPropertyInfo(a.id, a.scope, a.element, size, writable);
    if (status != noErr)
        return status;
    // This check lets GetProperty write without knowing the capacity. A stream format read with
    // room for only 4 bytes stops here, while a larger buffer than needed passes.
    if (*a.ioDataSize < size)
        return paramErr;
    {
        // The present preset's name is retained for the caller before a
        // preset set on another thread can let it go, and a format is read
        // whole, never half set by another thread.
        std::optional<ControlTurn> turn;
        // The turn is taken for these two reads only and given back at the end of the block. A
        // unit whose EnterControlTurn returns false simply goes on without one.
        if (a.id == kAudioUnitProperty_PresentPreset || a.id == kAudioUnitProperty_StreamFormat)
            turn.emplace(*this);
        status = GetProperty(a.id, a.scope, a.element, a.outData);
    }
    // The caller's size shrinks to the answered size on success, so 64 offered for a Float64 comes
    // back as 8. After a failure it keeps its old value.
    if (status == noErr)
        *a.ioDataSize = size;
    return status;
}

OSStatus AUBase::DispatchSetProperty(const AudioUnitSetPropertyArgs& a)
{
    // A set and its checks (initialised or not, the format, the preset) are
    // one step for the other threads.
    const ControlTurn turn(*this);
    // The size and access are asked for inside the turn, because an override may base the answer
    // on state that another set changes.
    UInt32 size = 0;
    Boolean writable = false;
    const OSStatus status = GetPropertyInfo(a.id, a.scope, a.element, size, writable);
    if (status != noErr)
        return status;
    // Access is checked before the data, so writing a read-only property gives this error even
    // when the data is null or too short.
    if (!writable)
        return kAudioUnitErr_PropertyNotWritable;
    if (!a.inData)
        return paramErr;
    // Only too little data is refused. For the maximum frames, 2 bytes fail, while 8 bytes pass
    // and SetProperty reads the first 4.
    if (a.inDataSize < size)
        return kAudioUnitErr_InvalidPropertyValue;
    return SetProperty(a.id, a.scope, a.element, a.inData, a.inDataSize);
}

// Answers in two steps: the first switch handles properties that exist outside the global scope
// too and returns at once, the second handles the global ones and leaves the scope check to the
// end. Optional properties count as absent when the matching virtual method reports nothing to
// offer, so a unit switches them on by overriding that method.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 UInt32& outDataSize, Boolean& outWritable)
{
    outWritable = false;
    const bool global = scope == kAudioUnitScope_Global;
    switch (id) {
    case kAudioUnitProperty_ParameterList: {
        UInt32 count = 0;
        // The null list asks for the count alone; 3 parameters then answer 12 bytes. A scope
        // without parameters answers 0 bytes and still succeeds.
        const OSStatus status = GetParameterList(scope, nullptr, count);
        if (status != noErr)
            return status;
        outDataSize = count * UInt32(sizeof(AudioUnitParameterID));
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        // The parameter id is not checked here, so an unknown id fails only when the info itself
        // is read.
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
        // A count of 0 means that any configuration will do, so there is no table to hand out and
        // the property is reported as absent.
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
        // The null argument asks only whether presets exist, so no array is made that would need
        // releasing.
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
    // The scope is judged last, so an unsupported property answers InvalidProperty in every scope,
    // and a supported one asked for outside the global scope answers InvalidScope.
    return global ? noErr : kAudioUnitErr_InvalidScope;
}

// Writes the value into outData, which DispatchGetProperty has already checked against the size
// from GetPropertyInfo; the sizes written here must therefore match the ones answered there. The
// saved state, the preset array and the present preset's name are handed out with a reference that
// the caller releases.
OSStatus AUBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state = nullptr;
        const OSStatus status = SaveState(&state);
        // The reference is stored only on success, so the caller never receives a null state as if
        // it were a result.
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
        // For this property the element argument carries the parameter id, not a bus or element
        // number.
        const OSStatus status = GetParameterInfo(scope, element, info);
        if (status == noErr)
            Store(outData, info);
        return status;
    }
    case kAudioUnitProperty_StreamFormat:
        Store(outData, GetIOElement(scope, element)->GetStreamFormat());
        return noErr;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        Store(outData, GetMaxFramesPerSlice());
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* table = nullptr;
        const UInt32 count = SupportedNumChannels(&table);
        // The byte count has to equal the one GetPropertyInfo answered; 2 table entries copy 2 *
        // sizeof(AUChannelInfo) bytes.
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
        // Both branches leave the caller with one reference of its own: a newly made string when
        // there is no name, an extra retain when there is one. The caller can then release the
        // name without knowing which case it got.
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

// Performs a write whose access and size DispatchSetProperty has checked, with the unit's turn
// held. What remains here are the checks on the value and on whether the unit is initialised.
OSStatus AUBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* inData, UInt32)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        // The dictionary stays the caller's: RestoreState reads it and retains nothing from it but
        // the preset name.
        return RestoreState(Load<CFPropertyListRef>(inData));
    case kAudioUnitProperty_StreamFormat: {
        // The render buffers are made during initialisation, so the format has to stay as it is
        // until the unit is uninitialised.
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        const auto format = Load<AudioStreamBasicDescription>(inData);
        AUIOElement* io = GetIOElement(scope, element);
        // Validation comes before the store, so a refused format leaves the element's previous one
        // in place.
        if (!ValidFormat(scope, element, format))
            return kAudioUnitErr_FormatNotSupported;
        io->SetStreamFormat(format);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        const auto frames = Load<UInt32>(inData);
        // Zero is the one value refused here; any other number goes to the virtual setter as it
        // is.
        if (frames == 0)
            return kAudioUnitErr_InvalidPropertyValue;
        SetMaxFramesPerSlice(frames);
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset: {
        const auto preset = Load<AUPreset>(inData);
        // The unit decides first, so a preset it refuses leaves the present preset's number and
        // name as they were.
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
