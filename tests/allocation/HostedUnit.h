#pragma once
// A unit and its editor's view as the allocation test's host holds them, and
// what they show after an operation, as values two runs can be compared by.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aubase/AUListener.h"
#include "aubase/AudioUnitAPI.h"
#include "audiounit/EffectBaseAU.h"
#include "audiounit/VSTGUIAUView.h"
#include "carbon/AUCarbonViewBase.h"
#include "carbon/HIView.h"
#include "testing/KitScript.h"

class EffectEditor;

namespace hosted_unit {

constexpr UInt32 kBlock = 256;
constexpr UInt32 kStartFrames = 512;

// A unit as a host holds it, and the view of its editor; for the saves, the
// folder they write into, the state the unit gave and the file dialog's
// answers; for the user's actions in the window, the menus' answers and
// virtual time.
struct Host {
    AudioUnit unit = nullptr;
    ComponentInstance view = nullptr;
    HIViewRef root = nullptr;
    std::string folder;
    std::string target;  // the program file in it
    CFPropertyListRef state = nullptr;
    std::unique_ptr<ScriptedFile> dialog;
    std::unique_ptr<ScriptedPopup> popup;
    std::unique_ptr<ScriptedText> typing;
    std::unique_ptr<VirtualTime> time;
    // A parameter listener of the host's, and the notices it was given.
    AUParameterListenerRef listener = nullptr;
    int heard = 0;

    ~Host() { Close(); }
    void Close()
    {
        if (listener)
            AUListenerDispose(listener);
        listener = nullptr;
        CFRelease(state);
        state = nullptr;
        dialog.reset();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
        folder.clear();
        target.clear();
        if (view)
            CloseComponent(view);
        view = nullptr;
        if (root)
            HIViewRelease(root);
        root = nullptr;
        if (unit)
            CloseComponent(unit);
        unit = nullptr;
        popup.reset();
        typing.reset();
        // Virtual time ends once the timers are gone.
        time.reset();
    }
    EffectBaseAU* Unit() const { return dynamic_cast<EffectBaseAU*>(static_cast<MusicDeviceBase*>(unit->storage)); }
    LumraSorak* Engine() const { return Unit()->engine; }
    EffectEditor* Editor() const
    {
        return static_cast<VSTGUIAUView*>(static_cast<AUCarbonViewBase*>(view->storage))->GetEditor();
    }

    OSStatus SetRate(double rate)
    {
        const AudioStreamBasicDescription f = MakeFloatFormat(rate, 2);
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    }
    OSStatus SetMaxFrames(UInt32 frames)
    {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                    &frames, sizeof frames);
    }
    UInt32 MaxFrames() const
    {
        UInt32 frames = 0, size = sizeof frames;
        AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                             &size);
        return frames;
    }
    double Rate() const
    {
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, &size);
        return f.mSampleRate;
    }
};

// A unit made, at 44.1 kHz with 512 frames a slice, and initialised.
void Ready(Host& host);
// The editor's view opened on the unit, in the host's window (root).
OSStatus OpenEditor(Host& host);

// What a unit shows after an operation: its programs and names, what a
// host reads of it, and a phrase rendered bit for bit.
struct Outcome {
    bool made = false;
    std::vector<unsigned char> bank;
    std::vector<std::string> names;
    int program = -1;
    double rate = 0;
    UInt32 maxFrames = 0;
    std::vector<float> parameters;
    std::vector<uint32_t> sound;
    int32_t engineFrames = 0;
    int editorControls = -1;
    std::vector<uint32_t> picture;
    // The editor's menus, marks and clipboard (editor_look::Described).
    std::string editor;
    // What a save handed out or left in its folder (Operation::saved).
    std::string saved;
    bool operator==(const Outcome&) const = default;
};

// The parts in which two outcomes differ, for the failure messages.
std::string Differences(const Outcome& a, const Outcome& b);

// The window as the host draws it, row by row; what lies in `mask` (when
// not empty) left out.
std::vector<uint32_t> Picture(HIViewRef root, const HIRect& mask = {});

// Looks at the unit after the operation, unarmed. A unit the operation left
// uninitialised is initialised again, as a host does after a failed call.
// Where the editor tells the outcome on its info line, the picture leaves
// out that line's row (the operation's own check reads it).
Outcome Look(Host& host, bool apartFromTheInfoLine);

}  // namespace hosted_unit
