// AUBase: the base class of every unit. It answers the component calls that
// arrive through the entry point (ComponentEntryDispatch), keeps the elements
// of the four scopes (parameter values per scope and element, stream formats
// and render buffers of the buses), and calls the virtual operations below,
// which a unit overrides.
//
// What the base does for a unit:
// - Initialize: makes the output buses' render buffers for the maximum frame
//   count, then calls Initialize(); the unit counts as initialised only when
//   that returns 0. Uninitialize waits (asleep) for a render in flight to
//   return, then calls Cleanup().
// - Close: the host's close waits (asleep) for the calls at the unit's own
//   work before the close call reaches the unit (Components.h).
// - Render (AudioUnitRender): refuses an uninitialised unit (-10867), a bus
//   other than output 0 (-10877) and more frames than the maximum frames per
//   slice (-10874; 1156 until the host sets a maximum). It calls Render() only
//   when the block's sample time differs from the previous rendered block's
//   (a repeat hands out the previous output again; Initialize, Reset and a
//   failed render forget the previous block), with flush-to-zero and
//   denormals-are-zero switched on for the call and put back after it. The
//   unit renders into GetOutput(0)->GetBufferList(); the base then copies that
//   to the host's buffers, or points buffers the host left null at it.
//   Nothing on this path allocates, locks or does I/O. Once the call no
//   longer counts as in flight, RenderCallEnded() lets the unit call out.
// - Parameters: SetParameter/GetParameter store and read the element's values
//   (any value, unclamped; ids 0..255).
// - Properties: the standard ones listed in AudioUnitTypes.h. The dispatch
//   asks GetPropertyInfo first and refuses a caller's data smaller than the
//   answered size, null data and writes to read-only properties, so a unit's
//   GetProperty/SetProperty only ever see data of the size it declared.
// - Saved state: SaveState makes a dictionary with "version", "type",
//   "subtype", "manufacturer", "data" (the stored parameter values) and
//   "name"; RestoreState checks and reads it back into the store directly
//   (the unit's SetParameter is not replayed).
// - Presets: PresentPreset set calls NewFactoryPresetSet with any number and
//   keeps the preset when that returns 0; FactoryPresets get calls GetPresets.
//
// - The unit's turn: Initialize and Uninitialize (with the buffers), every
//   property set (formats, the maximum frames per slice, presets, saved
//   state) and the present preset's and the stream format's reads run inside
//   the unit's turn (EnterControlTurn below), so that two host threads
//   changing them see each other's changes whole: the buffers are made for
//   the maximum the unit reports, a format is never read half set, and a
//   preset name handed out is retained before another thread can let it go.
//   The render path never takes it.
//
// Failures inside a call may be thrown as an OSStatus (or long or short); the
// dispatch turns them into the call's result, std::bad_alloc into -108 and
// anything else into -1.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "aubase/AUElement.h"
#include "aubase/AudioUnitAPI.h"
#include "sync/WakeWord.h"

class AUBase {
public:
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;

    AUBase(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups = 0);
    virtual ~AUBase();
    AUBase(const AUBase&) = delete;
    AUBase& operator=(const AUBase&) = delete;

    // Creates the elements of the scopes; the entry point calls it once after
    // construction. Buses start stereo, 32-bit float, non-interleaved, 44100 Hz.
    virtual void PostConstructor();

    // Answers every call but the open call; deletes `unit` on the close call.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* unit);

    ComponentInstance GetComponentInstance() const { return instance_; }
    bool IsInitialized() const { return initialized_.load(std::memory_order_acquire); }

    // --- elements ---
    AUElement* Globals() const;
    // Null when the scope or element does not exist.
    AUElement* GetElement(AudioUnitScope scope, AudioUnitElement element) const;
    // Throw kAudioUnitErr_InvalidElement when the bus does not exist.
    AUOutputElement* GetOutput(UInt32 bus) const;
    AUInputElement* GetInput(UInt32 bus) const;
    UInt32 GetNumberOfElements(AudioUnitScope scope) const;

    UInt32 GetMaxFramesPerSlice() const { return maxFramesPerSlice_.load(std::memory_order_relaxed); }

    // The identity written into the saved state and checked on restore.
    const ComponentDescription& GetComponentDescription() const { return description_; }
    void SetComponentDescription(const ComponentDescription& description) { description_ = description; }

    // --- operations a unit overrides -----------------------------------------

    virtual UInt32 Version() { return 0; }
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);

    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& outDataSize, Boolean& outWritable);
    // outData holds at least the size GetPropertyInfo answered.
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData);
    // inData holds at least the size GetPropertyInfo answered.
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);

    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue& outValue);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value, UInt32 bufferOffset);

    // Renders `frames` frames into GetOutput(0)->GetBufferList(). Audio thread.
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                            UInt32 frames);
    // Called at the end of every render call, on its thread, once the call
    // no longer counts as in flight: whatever waits for the render calls to
    // end (Uninitialize) has gone on, so the unit may call the host here.
    virtual void RenderCallEnded() {}

    // outList null: only the count. The base lists no parameters.
    virtual OSStatus GetParameterList(AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outNumParameters);
    // The base describes none (-10878).
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo);

    // *outData: a new dictionary the caller releases.
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    virtual OSStatus RestoreState(CFPropertyListRef data);
    // outData null asks only whether presets exist (0: they do). Otherwise a
    // new array of const AUPreset* that the caller releases. The base has none.
    virtual OSStatus GetPresets(CFArrayRef* outData) const;
    virtual OSStatus NewFactoryPresetSet(const AUPreset& preset);

    virtual int GetNumCustomUIComponents() { return 0; }
    virtual void GetUIComponentDescs(ComponentDescription* outDescs);

    virtual bool SupportsTail() { return false; }
    virtual Float64 GetTailTime() { return 0; }
    virtual Float64 GetLatency() { return 0; }

    virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element);
    // Returns the number of entries of the channel table and points *outInfo
    // at it (when outInfo is not null). 0: any configuration.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo);
    // Linear PCM, 32-bit float, 1..8 channels, interleaved or not, rate > 0.
    virtual bool ValidFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format);
    // Stores the maximum; only called while not initialised.
    virtual void SetMaxFramesPerSlice(UInt32 frames);

protected:
    // Handles the selectors of this class; MusicDeviceBase adds its own.
    OSStatus DispatchSelector(const ComponentParameters& params);

    // The unit's turn among the threads that call it, for a unit that has
    // one (the base has none). True when this call took it; only then does
    // LeaveControlTurn follow, once, on the same thread. A thread that holds
    // the turn may take it again.
    virtual bool EnterControlTurn() { return false; }
    virtual void LeaveControlTurn() {}

private:
    // Holds the unit's turn for a scope.
    class ControlTurn {
    public:
        explicit ControlTurn(AUBase& unit) : unit_(unit.EnterControlTurn() ? &unit : nullptr) {}
        ~ControlTurn()
        {
            if (unit_)
                unit_->LeaveControlTurn();
        }
        ControlTurn(const ControlTurn&) = delete;
        ControlTurn& operator=(const ControlTurn&) = delete;

    private:
        AUBase* unit_;
    };

    OSStatus DoInitialize();
    OSStatus DoUninitialize();
    OSStatus DoReset(AudioUnitScope scope, AudioUnitElement element);
    OSStatus DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
                      UInt32 frames, AudioBufferList* ioData);
    // DoRender's part counted in rendersInFlight_.
    OSStatus RenderInFlight(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
                            UInt32 frames, AudioBufferList* ioData);
    OSStatus DispatchGetPropertyInfo(const AudioUnitPropertyInfoArgs& a);
    OSStatus DispatchGetProperty(const AudioUnitGetPropertyArgs& a);
    OSStatus DispatchSetProperty(const AudioUnitSetPropertyArgs& a);
    OSStatus CheckScopeElement(AudioUnitScope scope, AudioUnitElement element) const;
    AUIOElement* GetIOElement(AudioUnitScope scope, AudioUnitElement element) const;

    // The name of a present preset or a saved state that has none.
    static constexpr const char* kUntitled = "Untitled";

    ComponentInstance instance_;
    UInt32 numElements_[4];
    std::vector<std::unique_ptr<AUElement>> scopes_[4];
    std::atomic<bool> initialized_{false};
    // Any thread may read the maximum; it changes only while uninitialised,
    // in the turn.
    std::atomic<UInt32> maxFramesPerSlice_{kDefaultMaxFramesPerSlice};
    ComponentDescription description_{};
    AUPreset presentPreset_{-1, nullptr};

    // Render state: written on the audio thread; Reset and Initialize only clear
    // the flag, so a host may reset while rendering.
    std::atomic<bool> haveLastRender_{false};
    // Renders between their check of initialized_ and their return.
    wake::Word rendersInFlight_{0};
    Float64 lastRenderSampleTime_ = 0;
    UInt32 lastRenderFrames_ = 0;
};
