#pragma once
// The music-device unit around one engine: the host's only road into it.
#include <atomic>

#include "aubase/MusicDeviceBase.h"
#include "audiounit/ThreadNotices.h"
#include "engine/LumraSorak.h"
#include "UnitProtocol.h"

// The saved-state key under which the whole bank is stored.
inline constexpr const char* kBankStateKey = "LumrwsSorak-DATA-KEY";

class EffectBaseAU : public MusicDeviceBase, private LumraSorak::ChangeHandler {
public:
    explicit EffectBaseAU(ComponentInstance instance);
    EffectBaseAU(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups);
    ~EffectBaseAU() override;

    void Constructor();

    // Answers a call through the entry point (every call but the open call);
    // a counted call tells the host of its changes as it ends
    // (EffectBaseAUNotices.cpp).
    static OSStatus Dispatch(ComponentParameters* params, EffectBaseAU* unit);

    UInt32 Version() override { return 0x00010300; }
    OSStatus Initialize() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
                         UInt32 inDataSize) override;

    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& outValue) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus GetParameterList(AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outNumParameters) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;

    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                    UInt32 frames) override;

    OSStatus SaveState(CFPropertyListRef* outData) override;
    OSStatus RestoreState(CFPropertyListRef data) override;
    OSStatus GetPresets(CFArrayRef* outData) const override;
    OSStatus NewFactoryPresetSet(const AUPreset& preset) override;

    int GetNumCustomUIComponents() override { return 1; }
    void GetUIComponentDescs(ComponentDescription* outDescs) override;
    bool SupportsTail() override { return true; }
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;
    bool ValidFormat(AudioUnitScope scope, AudioUnitElement element,
                     const AudioStreamBasicDescription& format) override;
    void SetMaxFramesPerSlice(UInt32 frames) override;

    OSStatus StartNote(MusicDeviceInstrumentID instrument, MusicDeviceGroupID group,
                       NoteInstanceID* outNoteInstanceID, UInt32 offsetSampleFrame,
                       const MusicDeviceNoteParams& params) override;
    OSStatus StopNote(MusicDeviceGroupID group, NoteInstanceID noteInstanceID, UInt32 offsetSampleFrame) override;
    OSStatus HandleNoteOn(UInt8 channel, UInt8 note, UInt8 velocity, UInt32 startFrame) override;
    OSStatus HandleNoteOff(UInt8 channel, UInt8 note, UInt8 velocity, UInt32 startFrame) override;
    OSStatus HandleNonNoteEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame) override;
    OSStatus HandleAllNotesOff(UInt8 channel) override;
    OSStatus HandleAllSoundOff(UInt8 channel) override;

    // Sets a parameter through the unit's own SetParameter and notifies
    // listeners of it.
    void setParameter(int id, float value);
    // Selects a program and pushes all of its values to engine, host and
    // listeners; an index outside 0..255 does nothing.
    void setProgram(int program);
    void SetupInstrument(Instrument* instrument);
    void SetRange1Params(int program, LumraSorak::SelectorOne one);
    // Order of the category sort: category bucket, then name without case.
    static int compare(const void* a, const void* b);

    // Notifies listeners of one parameter, or of all host parameters.
    void NotifyListener(AudioUnitParameterID id);
    void NotifyListeners();
    // Rebuilds the factory preset entries from the programs' present names.
    void MigrateVstPrograms();

    LumraSorak* engine = nullptr;
    AUPreset presets[kNumPrograms] = {};

protected:
    // The base's calls that change formats, buffers and presets take the
    // engine's turn.
    bool EnterControlTurn() override
    {
        // Nothing inside an audio section, as for a ControlLock.
        if (!engine || engine->InAudioCall())
            return false;
        engine->LockControl();
        return true;
    }
    void LeaveControlTurn() override { engine->UnlockControl(); }

private:
    // SetParameter for the global scope, once the thread may make it; at
    // once, or (mayQueue: a thread that does not own the render state)
    // queued for the owner.
    OSStatus SetGlobalParameter(AudioUnitParameterID id, AudioUnitParameterValue value, UInt32 bufferOffset,
                                bool mayQueue = false);
    // The store rule: what the host's store keeps for a set of the global
    // scope, as the change is made. StoredValue turns the value into what is
    // stored (false: a command, nothing is); Store writes it.
    OSStatus StoreValue(AudioUnitParameterID id, AudioUnitParameterValue value, UInt32 bufferOffset);
    bool StoredValue(AudioUnitParameterID id, AudioUnitParameterValue& value) const;
    OSStatus Store(AudioUnitParameterID id, AudioUnitParameterValue stored, UInt32 bufferOffset);
    // Whether a set of the id stores the value it was given, clamped, with
    // nothing made after that changes it (no follow-up, no command).
    static bool StoresPlainly(AudioUnitParameterID id);
    // The engine's queue hands back what the unit queued, and says when a
    // thread lets go of the engine.
    void ApplyQueuedChange(int id, float value) override;
    void QueuedParameterApplied(int id, float value) override;
    void Released() override { DeliverIfHoldingNothing(); }
    void QueuedMade() override;
    // A selection made from the queue whose values the store has yet to
    // take: stored as the owner's drain ends.
    std::atomic<bool> selectionToStore{false};
    void RenderCallEnded() override { DeliverIfHoldingNothing(); }
    // Notices wait here, in order, for the thread that raised them, while it
    // holds the turn, a stop, an audio section or a render call (a host's
    // callback may take a lock of its own, or call back), or is inside a
    // counted call of the unit; that thread tells them once it has let go,
    // or as that call ends (Dispatch).
    ThreadNotices notices;
    // outOfCall: each notice is told with the thread's counted call out of
    // the count, and the telling stops once the instance is closed.
    void DeliverNotices(bool outOfCall);
    // Delivers this thread's notices unless it holds the turn, a stop, an
    // audio section or a render call of this unit, or is inside a counted
    // call of it.
    void DeliverIfHoldingNothing();
    bool InCountedCall() const;
    // The last step of the outermost counted call of the unit on a thread.
    void TellAsCallEnds();
    // False, with nothing sorted, when it must wait for another thread's turn.
    bool SortByCategory();
    float OutputRate();
    // The engine's selected instrument once queued changes are applied.
    int SelectedInstrument();
    // Stores the selected instrument's values as a selection would.
    void StoreSelectedInstrument();
    OSStatus RestoreBank(CFDataRef bank);
};
