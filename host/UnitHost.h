// Loads a unit library, opens one instance through its exported entry point
// and drives it the way a host application does: stream format, maximum block
// size, initialisation, factory presets, MIDI and render calls. Nothing here
// reaches into the unit except through the entry point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aubase/AudioUnitAPI.h"
#include "host/StateFile.h"

namespace host {

struct Preset {
    int32_t number;
    std::string name;  // UTF-8
};

class UnitHost {
public:
    static constexpr const char* kDefaultEntry = "EffectBaseAUEntry";

    // The library is the file `libraryPath` names (a regular file), a name
    // without a slash one in the working folder; the entry is a function
    // the library defines in its own file, not one of its dependencies'.
    // Throws HostError when the library, its entry or the open call fails.
    UnitHost(const std::string& libraryPath, const std::string& entryName = kDefaultEntry);
    ~UnitHost();
    UnitHost(const UnitHost&) = delete;
    UnitHost& operator=(const UnitHost&) = delete;

    AudioUnit Unit() const { return unit_; }
    // A symbol the unit library exports (such as its view's entry), or null.
    void* Symbol(const char* name) const;

    // Stereo 32-bit float, non-interleaved, at sampleRate; blocks of at most
    // maxFrames. Then initialises the unit.
    void Start(double sampleRate, uint32_t maxFrames);

    // The unit's factory presets in its order; empty when it offers none.
    std::vector<Preset> FactoryPresets() const;
    void SelectPreset(const Preset& preset);

    // The unit's saved state (its class-info property), a dictionary.
    CFHolder SaveState() const;
    // Hands a state to the unit; HostError naming `source` when it refuses.
    void RestoreState(CFPropertyListRef state, const std::string& source);

    // Sets a parameter of the global scope as a host's automation does: the
    // value goes to the unit as given, and the change is announced to the
    // unit's listeners. HostError when the unit refuses it.
    void SetParameter(AudioUnitParameterID id, float value);

    // Status, data1, data2 and the frame within the next block.
    void Midi(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offset);
    // Renders one block starting at sampleTime into left and right.
    void Render(uint64_t sampleTime, uint32_t frames, float* left, float* right);

private:
    void* library_ = nullptr;
    AudioUnit unit_ = nullptr;
    bool started_ = false;
};

// Finds a program given as a preset number or a name (exact, else ignoring
// case; the first match in the unit's order). Throws HostError when nothing
// matches.
Preset FindPreset(const std::vector<Preset>& presets, const std::string& program);

}  // namespace host
