#pragma once
// The editor's program clipboard: one whole Program into which sections of
// the engine's current program are copied, by panel page, and pasted back.
// Each section of an instrument part covers exactly the values its page
// edits; derived values, the name and the selection words never move.
//
// A paste writes only what a copy put on the clipboard: a section of a part
// (an LFO by its clipboard slot) that no copy filled leaves the program as
// it was. The constructed program underneath is no sound anyone chose (no
// waveform points, zeroed envelopes), and writing it would leave a record
// the loader has to repair.
//
// The caller holds rendering stopped (KillProcess/RestartProcess) around every
// call and has the unit reload the program afterwards.
#include <cstdint>
#include <memory>

#include "ControlTags.h"
#include "ProgramData.h"

class LumraSorak;

class CopyPaste {
public:
    // Flags of the copy operations.
    static constexpr int kCopy = 1;      // current program -> clipboard (wins over kPaste)
    static constexpr int kPaste = 2;     // clipboard -> current program
    static constexpr int kKeepLfoSlot = 4;  // the clipboard keeps each LFO in its own slot
    // Sections are the editor's page tags.
    static constexpr int kFirstSection = kPageWave;
    static constexpr int kVoiceSection = kPageVoice;
    static constexpr int kGlobalSection = kPageGlobal;

    explicit CopyPaste(LumraSorak* engine);
    ~CopyPaste();
    CopyPaste(const CopyPaste&) = delete;
    CopyPaste& operator=(const CopyPaste&) = delete;

    void CopySwap(int flags, int section, int part);
    void CopySwapVoice(int flags);
    void CopySwapInstru(int flags);

    int32_t loopIndex = 0;
    std::unique_ptr<Program> buffer;
    LumraSorak* engine;
    int32_t sourcePart = 0;

private:
    // What copies have filled, per part: wave, pitch, gain, filter, the
    // three LFO slots, voice; the global section apart.
    static constexpr int kSlots = 8;
    static int Slot(int section, int lfoSlot);
    bool filled[kNumInstruments][kSlots] = {};
    bool globalFilled = false;
};
