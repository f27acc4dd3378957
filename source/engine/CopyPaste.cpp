#include "engine/CopyPaste.h"

#include <cstring>

#include "engine/LumraSorak.h"
#include "engine/Voice.h"
#include "model/ProgramFields.h"

namespace {

template <class T>
void Move(T& to, const T& from)
{
    std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(T));
}

void MoveSection(Instrument& to, const Instrument& from, InstrumentSection section)
{
    for (const InstrumentField& f : kInstrumentFields) {
        if (f.section == section)
            Move(to.*f.member, from.*f.member);
    }
}

void MoveGlobals(Program& to, const Program& from)
{
    for (const ProgramField& f : kProgramFields) {
        if (f.global)
            Move(to.*f.member, from.*f.member);
    }
}

}  // namespace

CopyPaste::CopyPaste(LumraSorak* e) : buffer(std::make_unique<Program>()), engine(e) {}

CopyPaste::~CopyPaste() = default;

int CopyPaste::Slot(int section, int lfoSlot)
{
    if (section >= kPageLfo1 && section <= kPageLfo3)
        return kPageLfo1 - kFirstSection + lfoSlot;
    return section == kVoiceSection ? kSlots - 1 : section - kFirstSection;
}

void CopyPaste::CopySwap(int flags, int section, int part)
{
    const bool copy = (flags & kCopy) != 0;
    if (!copy && !(flags & kPaste))
        return;
    // Parts come from the program's own selector word; one outside the four
    // instruments moves nothing.
    if (part < 0 || part >= kNumInstruments)
        return;
    if (copy)
        sourcePart = part;
    if (sourcePart < 0 || sourcePart >= kNumInstruments)
        return;
    Program& current = *engine->pCurrentProgram;
    Program& clip = *buffer;

    if (section == kGlobalSection) {
        if (copy) {
            MoveGlobals(clip, current);
            globalFilled = true;
        } else if (globalFilled) {
            MoveGlobals(current, clip);
        }
        return;
    }
    if (section < kFirstSection || section > kVoiceSection)
        return;

    // A single page keeps its LFO in slot 0 of the clipboard, ready for any
    // of the three; voice and instrument copies keep the slots.
    const bool lfoPage = section >= kPageLfo1 && section <= kPageLfo3;
    const int lfo = lfoPage ? section - kPageLfo1 : 0;
    const int lfoSlot = (flags & kKeepLfoSlot) ? lfo : 0;
    bool& held = filled[copy ? part : sourcePart][Slot(section, lfoSlot)];
    if (copy)
        held = true;
    else if (!held)
        return;

    Instrument& ours = current.insts[part];
    Instrument& theirs = clip.insts[copy ? part : sourcePart];
    Instrument& to = copy ? theirs : ours;
    const Instrument& from = copy ? ours : theirs;

    switch (section) {
    case kPageWave:
        Move(to.shaper, from.shaper);
        Move(to.pWaveform, from.pWaveform);
        MoveSection(to, from, InstrumentSection::Wave);
        break;
    case kPagePitch:
        Move(to.pitchADSR, from.pitchADSR);
        MoveSection(to, from, InstrumentSection::Pitch);
        break;
    case kPageGain:
        Move(to.ampADSR, from.ampADSR);
        MoveSection(to, from, InstrumentSection::Gain);
        break;
    case kPageFilter:
        Move(to.filterADSR, from.filterADSR);
        MoveSection(to, from, InstrumentSection::Filter);
        break;
    case kPageLfo1:
    case kPageLfo2:
    case kPageLfo3:
        if (copy)
            Move(theirs.lfo[lfoSlot], ours.lfo[lfo]);
        else
            Move(ours.lfo[lfo], theirs.lfo[lfoSlot]);
        break;
    case kPageVoice:
        MoveSection(to, from, InstrumentSection::Voice);
        break;
    }

    if (section == kPageWave) {
        // Voices playing the pasted instrument hold their own copy of the
        // waveform; the clipboard is played by none.
        for (loopIndex = 0; loopIndex < kNumVoices; ++loopIndex) {
            Voice* v = engine->voices[loopIndex];
            if (v && v->pInstrument == &to && v->pGraph) {
                Move(*v->pGraph, to.pWaveform);
                v->pGraph->Reset();
            }
        }
    }
}

void CopyPaste::CopySwapVoice(int flags)
{
    for (int section = kFirstSection; section <= kVoiceSection; ++section)
        CopySwap(flags, section, engine->pCurrentProgram->SelectedInstrument());
}

void CopyPaste::CopySwapInstru(int flags)
{
    const bool copy = (flags & kCopy) != 0;
    // A paste reads each part from its own place on the clipboard, and
    // leaves the part a later panel or voice paste reads as the last copy
    // set it. A copy ends with the last part as the source.
    const int32_t lastCopied = sourcePart;
    for (int section = kFirstSection; section <= kGlobalSection; ++section)
        for (int part = 0; part < kNumInstruments; ++part) {
            if (!copy)
                sourcePart = part;
            CopySwap(flags, section, part);
        }
    if (!copy)
        sourcePart = lastCopied;
}
