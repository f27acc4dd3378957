#include "audiounit/EffectBaseAU.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "audiounit/CategorySort.h"
#include "model/Globals.h"
#include "model/NameCut.h"
#include "model/ParameterTable.h"

namespace {

const AUChannelInfo kSupportedChannels[1] = {{0, 2}};

// The unit's view component, published under these codes.
constexpr OSType kViewSubType = FourCharCode("Lm11");
constexpr OSType kViewManufacturer = FourCharCode("Tmbk");

// Routes the engine's pushes through the unit, so the host's store and the
// listeners follow every value.
class UnitSink final : public LumraSorak::ParameterSink {
public:
    explicit UnitSink(EffectBaseAU& unit) : unit_(unit) {}
    void SetAndNotify(int id, float value) override { unit_.setParameter(id, value); }

private:
    EffectBaseAU& unit_;
};

// The unit whose render call this thread is in: notices raised there wait
// for the call's end (RenderCallEnded). In the thread's static block, so that
// the audio thread never allocates for it.
thread_local const EffectBaseAU* tRenderCallOf __attribute__((tls_model("initial-exec")));

// Names are UTF-8; one that is not (an older Latin-1 name) is read as
// Latin-1. Null only when the string could not be allocated.
CFStringRef MakeName(const char* text)
{
    const CFStringEncoding encoding =
        IsUtf8(text, std::strlen(text)) ? kCFStringEncodingUTF8 : kCFStringEncodingISOLatin1;
    return CFStringCreateWithCString(kCFAllocatorDefault, text, encoding);
}

void ReleaseNames(AUPreset (&presets)[kNumPrograms])
{
    for (AUPreset& p : presets) {
        if (p.presetName)
            CFRelease(p.presetName);
        p.presetName = nullptr;
    }
}

}  // namespace

EffectBaseAU::EffectBaseAU(ComponentInstance instance) : MusicDeviceBase(instance, 0, 1, 0, 0)
{
    Constructor();
}

EffectBaseAU::EffectBaseAU(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups)
    : MusicDeviceBase(instance, numInputs, numOutputs, numGroups, 0)
{
    Constructor();
}

void EffectBaseAU::Constructor()
{
    std::unique_ptr<LumraSorak> made = std::make_unique<LumraSorak>();
    // A unit without all of its preset names is not made (the destructor
    // does not run for it: the names made so far go here).
    try {
        for (int i = 0; i < kNumPrograms; ++i) {
            char name[kNameField + 1];
            made->programData.programs[i].GetName(name, sizeof(name));
            presets[i] = {i, MakeName(name)};
            if (!presets[i].presetName)
                throw std::bad_alloc();
        }
    } catch (...) {
        ReleaseNames(presets);
        throw;
    }
    engine = made.release();
    engine->SetChangeHandler(this);
    engine->resumeDSP();
}

EffectBaseAU::~EffectBaseAU()
{
    // Notices still waiting go nowhere: the unit is being closed.
    engine->SetChangeHandler(nullptr);
    delete engine;
    engine = nullptr;
    ReleaseNames(presets);
}

float EffectBaseAU::OutputRate()
{
    // The audio thread's reload reads it while another thread may set the
    // format.
    return static_cast<float>(GetOutput(0)->GetSampleRate());
}

// ---------------------------------------------------------------------------
// Initialisation and rendering

// The program selection hands the bus rate to the engine once rendering is
// held (a host may reset while it renders).
OSStatus EffectBaseAU::Initialize()
{
    setProgram(engine->currentProgram);
    return noErr;
}

OSStatus EffectBaseAU::Reset(AudioUnitScope, AudioUnitElement)
{
    if (engine->OnAudioThread() && !engine->OwnsRenderState()) {
        // A thread that renders reloads between its blocks, or, while
        // another thread owns the render state, leaves the reload to it.
        if (OutputRate() != fGlobalSampleRate) {
            if (engine->EnterAudioCall()) {
                setProgram(engine->currentProgram);
                engine->LeaveAudioCall();
            } else {
                engine->QueueUnitChange(LumraSorak::ChangeHandler::kReloadOnly, 0.0f);
            }
        }
        return noErr;
    }
    const LumraSorak::ControlLock turn(*engine);
    if (OutputRate() != fGlobalSampleRate)
        setProgram(engine->currentProgram);
    return noErr;
}

OSStatus EffectBaseAU::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp&, UInt32 frames)
{
    AudioBufferList& buffers = GetOutput(0)->GetBufferList();
    if (buffers.mNumberBuffers != 2)
        return kAudioUnitErr_FormatNotSupported;
    float* outs[2] = {static_cast<float*>(buffers.mBuffers[0].mData), static_cast<float*>(buffers.mBuffers[1].mData)};
    tRenderCallOf = this;
    engine->DoProcessReplacing(outs, outs, static_cast<int>(frames));
    tRenderCallOf = nullptr;
    if (engine->silenceCount != 1)
        ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

void EffectBaseAU::SetMaxFramesPerSlice(UInt32 frames)
{
    // The engine sizes its mix buffer here, never on the audio thread; when
    // it cannot (std::bad_alloc), the unit keeps the maximum it had.
    engine->SetMaxFrames(static_cast<int>(std::min<UInt32>(frames, 1u << 20)));
    MusicDeviceBase::SetMaxFramesPerSlice(frames);
}

UInt32 EffectBaseAU::SupportedNumChannels(const AUChannelInfo** outInfo)
{
    if (outInfo)
        *outInfo = kSupportedChannels;
    return 1;
}

// A rate the unit cannot play is refused here, so the stream format (and
// with it the rate the unit plays at) stays as it was.
bool EffectBaseAU::ValidFormat(AudioUnitScope scope, AudioUnitElement element,
                               const AudioStreamBasicDescription& format)
{
    return MusicDeviceBase::ValidFormat(scope, element, format) && IsPlayedRate(format.mSampleRate);
}

void EffectBaseAU::GetUIComponentDescs(ComponentDescription* outDescs)
{
    if (outDescs)
        *outDescs = {kAudioUnitCarbonViewComponentType, kViewSubType, kViewManufacturer, 0, 0};
}

// ---------------------------------------------------------------------------
// MIDI

OSStatus EffectBaseAU::StartNote(MusicDeviceInstrumentID, MusicDeviceGroupID, NoteInstanceID*, UInt32,
                                 const MusicDeviceNoteParams&)
{
    return noErr;
}

OSStatus EffectBaseAU::StopNote(MusicDeviceGroupID, NoteInstanceID noteInstanceID, UInt32)
{
    // Note ids are 32-bit; only MIDI notes reach the engine.
    if (engine && noteInstanceID < static_cast<NoteInstanceID>(kNumKeys))
        engine->NoteOff(static_cast<int>(noteInstanceID));
    return noErr;
}

OSStatus EffectBaseAU::HandleNoteOn(UInt8, UInt8 note, UInt8 velocity, UInt32 startFrame)
{
    if (engine)
        engine->NoteOn(note & 0x7F, velocity & 0x7F, static_cast<int>(startFrame));
    return noErr;
}

OSStatus EffectBaseAU::HandleNoteOff(UInt8, UInt8 note, UInt8, UInt32)
{
    if (engine)
        engine->NoteOff(note & 0x7F);
    return noErr;
}

OSStatus EffectBaseAU::HandleNonNoteEvent(UInt8 status, UInt8, UInt8 data1, UInt8 data2, UInt32)
{
    if (!engine)
        return noErr;
    data1 &= 0x7F;
    data2 &= 0x7F;
    switch (status & 0xF0) {
    case 0xB0: {
        const float value = static_cast<float>(data2) * 0.007874016f;
        if (data1 == 1)
            engine->ModulationCC(value);
        else if (data1 == 2)
            engine->BreathCC(value);
        else if (data1 == 123)
            engine->NoteAllOff();
        break;
    }
    case 0xC0:
        // Only recorded, under the id of the program file menu: a MIDI
        // program change selects nothing.
        SetParameter(kTagPresetFileMenu, kAudioUnitScope_Global, 0, static_cast<float>(data1), 0);
        NotifyListener(kTagPresetFileMenu);
        break;
    case 0xE0: {
        const int v = data1 + 128 * data2;
        engine->PitchBendCC(static_cast<float>(v - 8192) / 8192.0f);
        break;
    }
    default:
        break;
    }
    return noErr;
}

OSStatus EffectBaseAU::HandleAllNotesOff(UInt8)
{
    if (engine)
        engine->NoteAllOff();
    return noErr;
}

OSStatus EffectBaseAU::HandleAllSoundOff(UInt8)
{
    return noErr;
}

// ---------------------------------------------------------------------------
// Parameters

OSStatus EffectBaseAU::GetParameterList(AudioUnitScope scope, AudioUnitParameterID* outList,
                                        UInt32& outNumParameters)
{
    if (scope != kAudioUnitScope_Global)
        return MusicDeviceBase::GetParameterList(scope, outList, outNumParameters);
    outNumParameters = kNumParams;
    if (outList)
        for (UInt32 i = 0; i < kNumParams; ++i)
            outList[i] = i;
    return noErr;
}

OSStatus EffectBaseAU::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                        AudioUnitParameterInfo& info)
{
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidParameter;
    // Every id is described, also the editor's controls above the host's
    // parameters (hosts ask for them around the editor's gestures); an id
    // past the control tags has the empty name.
    char name[64];
    engine->GetParameterName(id <= static_cast<AudioUnitParameterID>(INT32_MAX) ? static_cast<int>(id) : -1, name);
    // The caller owns the name string (the release flag says so).
    info.cfNameString = MakeName(name);
    info.flags |= kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease;
    if (id == kParamCurrentInstrument)
        info.flags |= kAudioUnitParameterFlag_IsElementMeta;
    if (!info.cfNameString ||
        !CFStringGetCString(info.cfNameString, info.name, sizeof(info.name), kCFStringEncodingUTF8)) {
        const size_t len = strnlen(name, sizeof(info.name) - 1);
        std::memcpy(info.name, name, len);
        info.name[len] = '\0';
    }
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.defaultValue = 0.0f;
    return noErr;
}

OSStatus EffectBaseAU::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                    AudioUnitParameterValue& outValue)
{
    if (scope != kAudioUnitScope_Global || element != 0)
        return MusicDeviceBase::GetParameter(id, scope, element, outValue);
    // On a thread that renders, while another thread owns the render state,
    // the engine answers what this thread's sends will make.
    outValue = engine->getParameter(static_cast<int>(id));
    return noErr;
}

OSStatus EffectBaseAU::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                    AudioUnitParameterValue value, UInt32 bufferOffset)
{
    if (scope != kAudioUnitScope_Global || element != 0)
        return MusicDeviceBase::SetParameter(id, scope, element, value, bufferOffset);
    // A host can send any float: non-finite values are ignored, the rest
    // stored as the engine stores them.
    if (!std::isfinite(value))
        return noErr;
    if (engine->OnAudioThread() && !engine->OwnsRenderState()) {
        // Between blocks a thread that renders makes the change itself, and
        // never waits: while another thread owns the render state the whole
        // change is queued, in order (stored as it is made; reads answer it
        // meanwhile).
        if (!engine->EnterAudioCall()) {
            engine->QueueUnitChange(static_cast<int>(id), value);
            return noErr;
        }
        const OSStatus status = SetGlobalParameter(id, value, bufferOffset);
        engine->LeaveAudioCall();
        return status;
    }
    const LumraSorak::ControlLock turn(*engine);
    return SetGlobalParameter(id, value, bufferOffset, !engine->OwnsRenderState());
}

bool EffectBaseAU::StoredValue(AudioUnitParameterID id, AudioUnitParameterValue& value) const
{
    if (id < static_cast<AudioUnitParameterID>(kNumParams))
        value = LumraSorak::ClampParameter(static_cast<int>(id), value);
    switch (id) {
    case kTagAutoPanel:
        // A command, not a value.
        return false;
    case kParamDelayFree:
        // The other side of the sync switch, with no value of its own.
        value = 1.0f - Globals()->GetParameter(kParamDelaySync);
        return true;
    case kTagPanelRefresh:
    case kTagInstrumentRefresh:
        // A refresh has no value either: stored as a selection stores it.
        value = 1.0f;
        return true;
    default:
        return true;
    }
}

OSStatus EffectBaseAU::Store(AudioUnitParameterID id, AudioUnitParameterValue stored, UInt32 bufferOffset)
{
    constexpr AudioUnitScope scope = kAudioUnitScope_Global;
    if (id == kParamDelaySync)
        MusicDeviceBase::SetParameter(kParamDelayFree, scope, 0, 1.0f - stored, 0);
    return MusicDeviceBase::SetParameter(id, scope, 0, stored, bufferOffset);
}

OSStatus EffectBaseAU::StoreValue(AudioUnitParameterID id, AudioUnitParameterValue value, UInt32 bufferOffset)
{
    if (!StoredValue(id, value))
        return noErr;
    return Store(id, value, bufferOffset);
}

void EffectBaseAU::ApplyQueuedChange(int id, float value)
{
    if (id == kReloadOnly)
        setProgram(engine->currentProgram);
    else if (id >= 0)
        SetGlobalParameter(static_cast<AudioUnitParameterID>(id), value, 0);
}

void EffectBaseAU::QueuedMade()
{
    if (selectionToStore.exchange(false))
        StoreSelectedInstrument();
}

void EffectBaseAU::QueuedParameterApplied(int id, float value)
{
    // As the store rule has it: the sync switch's other side with it.
    Store(static_cast<AudioUnitParameterID>(id), value, 0);
}

OSStatus EffectBaseAU::SetGlobalParameter(AudioUnitParameterID id, AudioUnitParameterValue value,
                                          UInt32 bufferOffset, bool mayQueue)
{
    if (id < static_cast<AudioUnitParameterID>(kNumParams))
        value = LumraSorak::ClampParameter(static_cast<int>(id), value);
    // A change that may be queued is stored by the owner as it makes it: a
    // plain value is stored before the change is handed over, so that no
    // later change, made meanwhile, is stored over by this older one.
    const bool storedFirst = mayQueue && StoresPlainly(id);
    if (storedFirst)
        StoreValue(id, value, bufferOffset);
    // Any other is stored as it is made, here: what others queued before it
    // (a value of the same id among them, stored as the owner makes it) is
    // made first.
    else if (mayQueue)
        engine->SyncParameters();
    // The host's store holds the selected instrument's values: a new
    // selection stores its own (below).
    const int selected = id == kParamCurrentInstrument ? SelectedInstrument() : -1;
    engine->setParameter(static_cast<int>(id), value);

    switch (id) {
    case kParamRingSource:
    case kTagInstrumentRefresh: {
        UnitSink sink(*this);
        value = engine->FollowParameter(static_cast<int>(id), value, sink);
        break;
    }
    case kParamCurrentInstrument:
        // While the engine makes what was queued, the store follows the
        // selection once, as the drain ends.
        if (SelectedInstrument() != selected) {
            if (engine->MakingQueued())
                selectionToStore = true;
            else
                StoreSelectedInstrument();
        }
        break;
    case kParamDelaySync:
        // "Delay free" is stored with it; its listeners learn of it.
        NotifyListener(kParamDelayFree);
        break;
    case kParamDelayFree:
        NotifyListener(kParamDelaySync);
        break;
    case kTagProgramReload:
        setProgram(engine->currentProgram);
        break;
    case kTagCategorySort:
        if (!SortByCategory()) {
            engine->QueueUnitChange(kTagCategorySort, value);
            return noErr;
        }
        break;
    default:
        break;
    }
    return storedFirst ? noErr : StoreValue(id, value, bufferOffset);
}

bool EffectBaseAU::StoresPlainly(AudioUnitParameterID id)
{
    // A value of the engine's own, made as it is set: what the switch above
    // does for it changes nothing of what is stored.
    return id < static_cast<AudioUnitParameterID>(kNumParams) && kParamTable[id].field && id != kParamRingSource &&
           id != kParamCurrentInstrument;
}

int EffectBaseAU::SelectedInstrument()
{
    engine->SyncParameters();
    return engine->SelectedInstrument();
}

void EffectBaseAU::StoreSelectedInstrument()
{
    // The host's store and the listeners learn the newly selected
    // instrument's values, which the engine already holds: nothing is set
    // in the engine again.
    class StoreSink final : public LumraSorak::ParameterSink {
    public:
        explicit StoreSink(EffectBaseAU& unit) : unit_(unit) {}
        void SetAndNotify(int id, float value) override
        {
            const auto tag = static_cast<AudioUnitParameterID>(id);
            unit_.MusicDeviceBase::SetParameter(tag, kAudioUnitScope_Global, 0, value, 0);
            unit_.NotifyListener(tag);
        }

    private:
        EffectBaseAU& unit_;
    } sink(*this);
    Program& P = *engine->pCurrentProgram;
    engine->SetupInstrument(&P.insts[SelectedInstrument()], sink);
}

void EffectBaseAU::DeliverIfHoldingNothing()
{
    // Inside the render call another thread may be waiting for it to end
    // (an Uninitialize holding the turn, a host lock around it): the notices
    // go out once it has (RenderCallEnded). Inside a counted call they go
    // out as it ends.
    if (!engine->HoldsAnything() && tRenderCallOf != this && !InCountedCall())
        DeliverNotices(false);
}

void EffectBaseAU::NotifyListener(AudioUnitParameterID id)
{
    notices.Raise(id);
    DeliverIfHoldingNothing();
}

void EffectBaseAU::NotifyListeners()
{
    for (AudioUnitParameterID id = 0; id < static_cast<AudioUnitParameterID>(kNumParams); ++id)
        NotifyListener(id);
}

void EffectBaseAU::MigrateVstPrograms()
{
    for (int i = 0; i < kNumPrograms; ++i) {
        char name[kNameField + 1];
        engine->programData.programs[i].GetName(name, sizeof(name));
        CFStringRef previous = presets[i].presetName;
        presets[i] = {i, MakeName(name)};
        if (previous)
            CFRelease(previous);
    }
}

void EffectBaseAU::setParameter(int id, float value)
{
    SetParameter(static_cast<AudioUnitParameterID>(id), kAudioUnitScope_Global, 0, value, 0);
    NotifyListener(static_cast<AudioUnitParameterID>(id));
}

// ---------------------------------------------------------------------------
// Program selection

void EffectBaseAU::SetRange1Params(int program, LumraSorak::SelectorOne one)
{
    if (program >= 0 && program < kNumPrograms)
        LumraSorak::SetRange1Params(engine->programData.programs[program], one);
}

void EffectBaseAU::setProgram(int program)
{
    if (static_cast<unsigned>(program) >= static_cast<unsigned>(kNumPrograms))
        return;
    const float rate = OutputRate();  // raises a missing bus before anything changes
    UnitSink sink(*this);
    engine->SelectProgram(program, rate, sink);
}

void EffectBaseAU::SetupInstrument(Instrument* instrument)
{
    UnitSink sink(*this);
    engine->SetupInstrument(instrument, sink);
}

int EffectBaseAU::compare(const void* a, const void* b)
{
    return CompareByCategory(*static_cast<const Program*>(a), *static_cast<const Program*>(b));
}

bool EffectBaseAU::SortByCategory()
{
    // Between blocks on a thread that renders, the records move only while
    // no other thread holds the turn (and reads the bank); else later.
    const bool betweenBlocks = engine->InAudioCall();
    if (betweenBlocks && !engine->TryBeginBankWrite())
        return false;
    char current[kNameField];
    std::memcpy(current, engine->pCurrentProgram->name, sizeof(current));
    // The records move under the voices' feet: hold rendering while they do.
    engine->KillProcess();
    Program* first = engine->programData.programs;
    // Sorted without allocating: the audio thread may set 148 between blocks.
    SortBankByCategory(first);
    // The first program of that name in the new order (the bytes after a
    // name's terminator are no part of it).
    int found = 0;
    for (int i = 0; i < kNumPrograms; ++i) {
        if (std::strncmp(first[i].name, current, sizeof(current)) == 0) {
            found = i;
            break;
        }
    }
    engine->currentProgram = found;
    engine->setProgram(found);
    engine->RestartProcess();
    if (betweenBlocks)
        engine->EndBankWrite();
    setProgram(found);
    return true;
}

// ---------------------------------------------------------------------------
// Properties

OSStatus EffectBaseAU::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                       UInt32& outDataSize, Boolean& outWritable)
{
    switch (id) {
    case kEngineInstanceProperty:
        outDataSize = sizeof(LumraSorak*);
        outWritable = true;
        return noErr;
    case kSelectProgramProperty:
        outDataSize = sizeof(SInt32);
        outWritable = true;
        return noErr;
    case kProgramNameProperty:
        outDataSize = sizeof(Program::name);
        outWritable = true;
        return noErr;
    case kMusicDeviceProperty_GroupOutputBus:
        if (scope != kAudioUnitScope_Group)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return kAudioUnitErr_Generic;
    default:
        return MusicDeviceBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
    }
}

OSStatus EffectBaseAU::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   void* outData)
{
    switch (id) {
    case kEngineInstanceProperty:
        if (!outData)
            return kAudioUnitErr_InvalidPropertyValue;
        std::memcpy(outData, &engine, sizeof(engine));
        return noErr;
    case kMusicDeviceProperty_GroupOutputBus:
        return scope == kAudioUnitScope_Group ? kAudioUnitErr_Generic : kAudioUnitErr_InvalidScope;
    default:
        return MusicDeviceBase::GetProperty(id, scope, element, outData);
    }
}

OSStatus EffectBaseAU::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   const void* inData, UInt32 inDataSize)
{
    switch (id) {
    case kEngineInstanceProperty:
        // The unit owns its engine; installing an outside pointer would let
        // any caller point the unit at arbitrary memory.
        return kAudioUnitErr_InvalidPropertyValue;
    case kSelectProgramProperty: {
        if (!inData || inDataSize < sizeof(SInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        SInt32 program = 0;
        std::memcpy(&program, inData, sizeof(program));
        if (program < 0 || program >= kNumPrograms)
            return kAudioUnitErr_InvalidPropertyValue;
        setProgram(program);
        return noErr;
    }
    case kProgramNameProperty: {
        if (!inData)
            return kAudioUnitErr_InvalidPropertyValue;
        // Terminated whatever the caller sent.
        char name[sizeof(Program::name)] = {};
        std::memcpy(name, inData, std::min<size_t>(inDataSize, sizeof name - 1));
        engine->programData.programs[engine->currentProgram].SetName(name);
        return noErr;
    }
    case kMusicDeviceProperty_GroupOutputBus:
        return scope == kAudioUnitScope_Group ? kAudioUnitErr_Generic : kAudioUnitErr_InvalidScope;
    default:
        return MusicDeviceBase::SetProperty(id, scope, element, inData, inDataSize);
    }
}
