/*
 * Turns a control tag into display text: a plain name, or an info line made of a label and the
 * current value. Tags below kNumParams take their strings from kParamTable, and the remaining tags
 * up to kNumControlTags take theirs from two local tables indexed by tag minus kNumParams. For the
 * info line, the label is copied into the buffer first and AppendValue then adds the value after
 * it, so that order matters. Values come from the program's selected instrument or from the
 * program itself, and are scaled here into the units shown. The LumraSorak methods are thin entry
 * points that fix the buffer size at 64.
 */
#include "engine/ParameterText.h"

#include <iterator>

#include "ControlTags.h"
#include "ProgramData.h"
#include "engine/LumraSorak.h"
#include "model/ParameterTable.h"
#include "engine/StringInfo.h"
#include "model/SharedWord.h"

// Indexed by the truncated parFilterType, so the order is part of the meaning of stored programs:
// 3.0 reads as "Low pass 24DB".
const char* const pFilterNames[kFilterNameCount] = {"Low pass 12DB", "Band pass 12DB", "High pass 12DB",
                                                    "Low pass 24DB", "Band pass 24DB", "High pass 24DB"};
// Indexed by four times the stored source value, truncated. Entry 0 also serves as the text for
// values that fall outside the table.
const char* const pModOptionNames[kModOptionNameCount] = {"None", "Pitch", "Modulation", "Breath"};

namespace {

// Names of the editor-only tags 94..151; the parameters' own stand in their
// table.
constexpr const char* kEditorNames[] = {
    "", "",                                                                   // 94..95
    "LFO 1 Display gain", "LFO 1 Display speed", "LFO 2 Display gain",        // 96..98
    "LFO 2 Display speed", "LFO 3 Display gain", "LFO 3 Display speed",       // 99..101
    "", "", "", "", "", "", "",                                               // 102..108
    "Use no shaper", "Use shaper A", "Use shaper B", "Use shaper C", "Use shaper D",  // 109..113
    "",                                                                       // 114
    "Select Voice 1", "Select Voice 2", "Select Voice 3", "Select Voice 4",    // 115..118
    "Panel - wave design", "Panel - Pitch", "Panel - Volume", "Panel - Filter",  // 119..122
    "Panel - LFO 1", "Panel - LFO 2", "Panel - LFO 3", "Panel - Voice", "Panel - Global",  // 123..127
    "", "", "", "", "", "", "", "", "", "", "", "",                           // 128..139
    "", "", "", "", "", "", "", "", "", "", "",                               // 140..150
    "Filter Type",                                                            // 151
};
// Lookups use tag - kNumParams, so a missing or extra string would shift the names after it: tags
// 94..151 need exactly 58 entries. The check catches a wrong count, not two entries in the wrong
// order.
static_assert(kNumParams + std::size(kEditorNames) == kNumControlTags);

// Serves both as the whole info line for a tag out of range and as the label of tag 148.
constexpr const char* kNotFilledIn = "NEEDS TO BE FILLED IN!";
constexpr const char* kCopyPaste = "Copy and Paste menu";

// Info-line labels of the editor-only tags 94..151; the parameters' own stand
// in their table.
constexpr const char* kEditorLabels[] = {
    "Automatic panel switch on parameter change", "Help pages",               // 94..95
    "LFO 1 Display gain", "LFO 1 Display speed", "LFO 2 Display gain",        // 96..98
    "LFO 2 Display speed", "LFO 3 Display gain", "LFO 3 Display speed",       // 99..101
    "", "", "", "", "", "", "",                                               // 102..108
    "Use no shaper", "Use shaper A", "Use shaper B", "Use shaper C", "Use shaper D",  // 109..113
    "Under pointer info.",                                                    // 114
    "Select Voice 1", "Select Voice 2", "Select Voice 3", "Select Voice 4",    // 115..118
    "Panel Select - Wave Design", "Panel Select - Pitch", "Panel Select - Volume",  // 119..121
    "Panel Select - Filter", "Panel Select - LFO 1", "Panel Select - LFO 2",  // 122..124
    "Panel Select - LFO 3", "Panel Select - Voice", "Panel Select - Global",  // 125..127
    kCopyPaste, kCopyPaste, kCopyPaste, kCopyPaste, kCopyPaste,               // 128..132
    kCopyPaste, kCopyPaste, kCopyPaste, kCopyPaste,                           // 133..136
    "", "Enter the Preset menu",                                              // 137..138
    "", "", "", "", "", "", "", "", "",                                       // 139..147
    kNotFilledIn, "Go to previous preset", "Go to next preset",               // 148..150
    "Filter type: ",                                                          // 151
};
// Names and labels are separate tables with the same indexing, so a new editor tag needs an entry
// at the same place in both.
static_assert(kNumParams + std::size(kEditorLabels) == kNumControlTags);

bool InTagRange(int tag)
{
    // The cast turns a negative tag into a very large number (-1 becomes 4294967295 with 32-bit
    // ints), so one comparison rejects both ends.
    return static_cast<unsigned>(tag) < static_cast<unsigned>(kNumControlTags);
}

// The entry of a name table at int(v), or null when v truncates outside it
// (NaN and infinities included).
const char* TableEntry(const char* const* table, int count, float v)
{
    // The range is tested as float before the cast, because converting a float that does not fit
    // an int is undefined. NaN fails both comparisons. Truncation goes toward zero, so with six
    // entries -0.5 gives entry 0, 5.9 gives entry 5 and 6.0 gives none.
    if (v > -1.0f && v < static_cast<float>(count))
        return table[static_cast<int>(v)];
    return nullptr;
}

// The delay counts beats when the integer part of its switch is non-zero;
// the texts follow the same test so that they show what the delay does.
bool DelayIsSynced(float sync)
{
    // Equivalent to int(sync) != 0 without a cast that could overflow: 0.99 and -0.5 count as
    // free, 1.0 as synced, and NaN as free.
    return sync >= 1.0f || sync <= -1.0f;
}

// The caller picks the text for a value outside the table: filter types and LFO waveforms pass
// kUnknownEntryText, modulation sources pass "None".
void AppendTableEntry(const char* const* table, int count, float v, const char* missing, char* text,
                      size_t size)
{
    const char* entry = TableEntry(table, count, v);
    StringInfo::Append(text, size, entry != nullptr ? entry : missing);
}

void AppendLfoNumber(StringInfo& si, float v, char* text, size_t size)
{
    // These are the values that truncate to 0, so 0.9 still reads as "None". NaN fails the test
    // and goes to StringAddWhole.
    if (v > -1.0f && v < 1.0f)
        StringInfo::Append(text, size, "None");
    else
        si.StringAddWhole(v, text, size);
}

// One stored time has two readings: a tempo when the delay runs free, or a multiple or fraction of
// the beat when it is synced.
void AppendDelayTime(StringInfo& si, const Instrument& inst, char* text, size_t size)
{
    // Loaded once, so the test on the factor and the number printed agree even if the parameter
    // changes meanwhile.
    const float t = LoadShared(inst.parDelayTime);
    if (!DelayIsSynced(LoadShared(inst.parDelaySync))) {
        // Linear from 15 bpm upward: a stored 0.5 gives 256 * 0.5 + 15 = 143 bpm.
        si.StringAdd(256.0f * t + 15.0f, text, size);
        StringInfo::Append(text, size, " bpm");
        return;
    }
    StringInfo::Append(text, size, "BPM ");
    // Puts the factor 1 at a stored 0.5. From there up the text is a multiplier: 1.0 gives a = 9,
    // shown as " * " and 9.
    const float a = 16.0f * t - 7.0f;
    if (a >= 1.0f) {
        StringInfo::Append(text, size, " * ");
        si.StringAdd(a, text, size);
    } else {
        StringInfo::Append(text, size, " / ");
        // Mirrors the values below 1 into divisors, so the two halves meet at 1: a stored 0.4375
        // gives a = 0 and a divisor of 2, and a stored 0 gives a = -7 and a divisor of 9.
        si.StringAdd(2.0f - a, text, size);
    }
}

// A host may set the parameter shown on its audio thread, which applies it at
// once while the editor formats it: the values and derived words are read as
// shared words.
void AppendValue(StringInfo& si, const Program& program, int tag, char* text, size_t size)
{
    // The selection is resolved once, so all the instrument values used in this call belong to the
    // same instrument.
    const Instrument& inst = program.insts[program.SelectedInstrument()];
    // The three arrays hold shapers A to D in order, so that the cases below can index them by
    // tag. They are loaded whatever the tag is.
    const float shaperGain[4] = {LoadShared(inst.parShaperGainA), LoadShared(inst.parShaperGainB),
                                 LoadShared(inst.parShaperGainC), LoadShared(inst.parShaperGainD)};
    const float shaperFreq[4] = {LoadShared(inst.parShaperFreqA), LoadShared(inst.parShaperFreqB),
                                 LoadShared(inst.parShaperFreqC), LoadShared(inst.parShaperFreqD)};
    const float shaperPhase[4] = {LoadShared(inst.parShaperPhaseA), LoadShared(inst.parShaperPhaseB),
                                  LoadShared(inst.parShaperPhaseC), LoadShared(inst.parShaperPhaseD)};

    switch (tag) {
    case kParamVolumeGain: si.StringAddPercentage(100.0f * LoadShared(inst.parVolumeGain), text, size); break;
    case kParamPan: si.StringAddPlusMinus(LoadShared(inst.parPan), text, size); break;
    case kParamAmpKeyFollow: si.StringAddPlusMinus(LoadShared(inst.parAmpKeyFollow), text, size); break;
    case kParamNoiseGain: si.StringAddDecibels(LoadShared(inst.parNoiseGain), text, size); break;
    case kParamShaperGainA: case kParamShaperGainB: case kParamShaperGainC: case kParamShaperGainD:
        // The division by 3 relies on the tags of one kind standing three apart from shaper to
        // shaper: the gain tag of A plus 6 gives index 2, shaper C. Renumbering the tags would
        // break this and the two cases after it.
        si.StringAddPercentage(100.0f * shaperGain[(tag - kParamShaperGainA) / 3], text, size);
        break;
    case kParamShaperFreqA: case kParamShaperFreqB: case kParamShaperFreqC: case kParamShaperFreqD:
        si.StringAddHertz(4.0f * shaperFreq[(tag - kParamShaperFreqA) / 3], text, size);
        break;
    case kParamShaperPhaseA: case kParamShaperPhaseB: case kParamShaperPhaseC: case kParamShaperPhaseD:
        si.StringAdd(shaperPhase[(tag - kParamShaperPhaseA) / 3], text, size);
        break;
    case kParamPhase: si.StringAdd(LoadShared(inst.parPhase), text, size); break;
    case kParamFineTune: si.StringAddPlusMinus(LoadShared(inst.parFineTune), text, size); break;
    case kParamCoarseTune: si.StringAdd2Dig(static_cast<float>(LoadShared(inst.coarseOffset)), text, size); break;
    // The factor is 1/12, so the offset counts semitones: 0 gives 36 / 12 + 1 = 4, and 12 gives 5.
    case kParamOctaveTune:
        // Octave number 1..7 after the "C"; summed in float so that no stored
        // offset can overflow.
        si.StringAdd2Dig((static_cast<float>(LoadShared(inst.octaveOffset)) + 36.0f) * 0.083333336f + 1.0f, text, size);
        break;
    case kParamTuneKeyFollow: si.StringAddPlusMinus(LoadShared(inst.parTuneKeyFollow), text, size); break;
    // The menu tag lies among the editor-only tags but shows the same stored type as the
    // parameter, each after its own label.
    case kParamFilterType: case kTagFilterTypeMenu:
        AppendTableEntry(pFilterNames, kFilterNameCount, LoadShared(inst.parFilterType), kUnknownEntryText, text, size);
        break;
    case kParamFilterFreq: {
        const float f = LoadShared(inst.parFilterFreq);
        // A fourth-power curve, which leaves more of the control's travel to low frequencies: 0.5
        // gives 0.0625 * 16000 = 1000 Hz.
        si.StringAddHertz((f * f) * (f * f) * 16000.0f, text, size);
        break;
    }
    case kParamFilterReso: si.StringAdd(LoadShared(inst.parFilterReso), text, size); break;
    case kParamFiltEnvGain: si.StringAddPercentage(100.0f * LoadShared(inst.parFiltEnvGain), text, size); break;
    case kParamFiltVolSens: si.StringAddPlusMinus(LoadShared(inst.parFiltVolSens), text, size); break;
    case kParamFiltSpeedSens: si.StringAddPlusMinus(LoadShared(inst.parFiltSpeedSens), text, size); break;
    case kParamFiltKeyFollow: si.StringAddPlusMinus(LoadShared(inst.parFiltKeyFollow), text, size); break;
    case kParamFiltLfoNumber: AppendLfoNumber(si, LoadShared(inst.parFiltLfoNumber), text, size); break;
    case kParamFiltLfoGain: si.StringAddPercentage(100.0f * LoadShared(inst.parFiltLfoGain), text, size); break;
    case kParamAmpVolSens: si.StringAddPlusMinus(LoadShared(inst.parAmpVolSens), text, size); break;
    case kParamAmpSpeedSens: si.StringAddPlusMinus(LoadShared(inst.parAmpSpeedSens), text, size); break;
    case kParamAmpLfoNumber: AppendLfoNumber(si, LoadShared(inst.parAmpLfoNumber), text, size); break;
    case kParamAmpLfoGain: si.StringAddPercentage(100.0f * LoadShared(inst.parAmpLfoGain), text, size); break;
    case kParamPitchEnvGain: si.StringAddPercentage(100.0f * LoadShared(inst.parPitchEnvGain), text, size); break;
    // Recentres the stored value so that 0.5 shows as 0 and 0.75 as 0.5.
    case kParamPitchEnvVolSens: si.StringAdd((LoadShared(inst.parPitchEnvVolSens) - 0.5f) * 2.0f, text, size); break;
    case kParamPitchEnvSpeedSens:
        si.StringAddPercentage(100.0f * LoadShared(inst.parPitchEnvSpeedSens), text, size);
        break;
    case kParamPitchLfoNumber: AppendLfoNumber(si, LoadShared(inst.parPitchLfoNumber), text, size); break;
    case kParamPitchLfoGain: si.StringAddPercentage(100.0f * LoadShared(inst.parPitchLfoGain), text, size); break;
    case kParamInstOnOff: si.StringAddOnOff(LoadShared(inst.parInstOnOff), text, size); break;
    case kParamSoloOnOff: si.StringAddOnOff(LoadShared(program.parSoloOnOff), text, size); break;
    case kParamDelaySync: case kParamDelayFree: {
        const bool synced = DelayIsSynced(LoadShared(inst.parDelaySync));
        // Both tags read the one sync switch and show opposite states. When synced, the sync tag
        // compares true with true and reads on, while the free tag compares true with false and
        // reads off.
        si.StringAddOnOff(synced == (tag == kParamDelaySync) ? 1.0f : 0.0f, text, size);
        break;
    }
    case kParamDelay: si.StringAddDecibels(LoadShared(inst.parDelay), text, size); break;
    case kParamDelayTime: AppendDelayTime(si, inst, text, size); break;
    case kParamDelayFeedback: si.StringAddPercentage(100.0f * LoadShared(inst.parDelayFeedback), text, size); break;
    case kParamLfo1Waveform: case kParamLfo2Waveform: case kParamLfo3Waveform:
        // Waveform tags stand two apart per LFO, as do the trigger tags below, hence the division
        // by 2: the first tag plus 4 gives lfo[2].
        AppendTableEntry(pLfoTypeNames, kLfoTypeCount, LoadShared(inst.lfo[(tag - kParamLfo1Waveform) / 2].waveform),
                         kUnknownEntryText, text, size);
        break;
    case kParamLfo1Trigger: case kParamLfo2Trigger: case kParamLfo3Trigger:
        si.StringAddOnOff(LoadShared(inst.lfo[(tag - kParamLfo1Trigger) / 2].parTrigger), text, size);
        break;
    case kParamEQbass: {
        const float f = LoadShared(inst.parEQbass);
        // Square curve: 0.5 gives 0.25 * 4000 = 1000 Hz.
        si.StringAddHertz(f * f * 4000.0f, text, size);
        break;
    }
    case kParamEQbassGain: si.StringAddDecibels(LoadShared(inst.parEQbassGain), text, size); break;
    case kParamEQtreb: {
        const float f = LoadShared(inst.parEQtreb);
        // The same square curve raised by a floor of 6000 Hz: 0.5 gives 2000 + 6000 = 8000 Hz.
        si.StringAddHertz(f * f * 8000.0f + 6000.0f, text, size);
        break;
    }
    case kParamEQtrebGain: si.StringAddDecibels(LoadShared(inst.parEQtrebGain), text, size); break;
    case kParamReverbWet: si.StringAddDecibels(LoadShared(program.parReverbWet), text, size); break;
    case kParamReverbDry: si.StringAddDecibels(LoadShared(program.parReverbDry), text, size); break;
    case kParamReverbTime: si.StringAddSeconds(6.0f * LoadShared(program.parReverbTime), text, size); break;
    case kParamReverbLowPass: case kParamReverbHighPass: {
        // Both reverb filters share one curve, so only the source differs: 0.5 gives 4000 Hz for
        // either.
        const float f = LoadShared(tag == kParamReverbLowPass ? program.parReverbLowPass : program.parReverbHighPass);
        si.StringAddHertz(f * f * 16000.0f, text, size);
        break;
    }
    // Mix, time, speed and depth are shown from the program's derived words, with no scaling here.
    // Only the feedback below is worked out from its stored parameter.
    case kParamChorusGain: si.StringAddRatio(LoadShared(program.chorusMix), text, size); break;
    case kParamChorusTime: si.StringAddMilliSeconds(LoadShared(program.chorusTimeMs), text, size); break;
    case kParamChorusSpeed: si.StringAddHertz(LoadShared(program.chorusSpeed), text, size); break;
    case kParamChorusDepth: si.StringAdd(LoadShared(program.chorusDepth), text, size); break;
    case kParamChorusFeedback:
        // Feedback is signed around a stored 0.5: 0.5 shows 0 percent, 0.75 shows 50 and 0.25
        // shows -50.
        si.StringAddPercentage((LoadShared(program.parChorusFeedback) - 0.5f) * 200.0f, text, size);
        break;
    case kParamGlobalVolume: si.StringAddDecibels(LoadShared(program.outputGain), text, size); break;
    // The limit counts voices, and each instrument plays every fourth voice, so a limit of 32
    // shows as 8.
    case kParamPolyphony: si.StringAddInteger(LoadShared(program.voiceLimit) / 4, text, size); break;
    case kParamGlobalPortaSpeed: {
        // The glide advances once per 16 samples over portaLength = v² × rate / 32
        // steps, so it lasts v² / 2 seconds.
        const float v = LoadShared(program.parGlobalPortaSpeed);
        // A stored 1.0 shows as 0.5 seconds and 0.5 as 0.125.
        si.StringAddSeconds(v * v * 0.5f, text, size);
        break;
    }
    case kParamModOptionsPitch: case kParamModOptionsFilter: case kParamModOptionsVolume: case kParamLfo1ModOptions:
    case kParamLfo2ModOptions: case kParamLfo3ModOptions: {
        // The order must match the six consecutive tags from kParamModOptionsPitch on, since the
        // tag's distance from it is the index.
        const float sources[6] = {LoadShared(inst.parModOptionsPitch), LoadShared(inst.parModOptionsFilter),
                                  LoadShared(inst.parModOptionsVolume), LoadShared(inst.lfo[0].parModOptionsLfo),
                                  LoadShared(inst.lfo[1].parModOptionsLfo), LoadShared(inst.lfo[2].parModOptionsLfo)};
        // The source the voices use, int(4 × v); any other reads as none.
        AppendTableEntry(pModOptionNames, kModOptionNameCount, 4.0f * sources[tag - kParamModOptionsPitch],
                         pModOptionNames[0], text, size);
        break;
    }
    case kParamModGainPitch: si.StringAddWhole(LoadShared(inst.pitchBendRange), text, size); break;
    case kParamModGainFilter: si.StringAddPercentage(100.0f * LoadShared(inst.filterCtrlDepth), text, size); break;
    case kParamModGainVolume: si.StringAddPercentage(100.0f * LoadShared(inst.volumeCtrlDepth), text, size); break;
    case kParamLfo1ModGain: case kParamLfo2ModGain: case kParamLfo3ModGain:
        // These tags are consecutive, unlike the waveform and trigger tags, so the difference
        // indexes lfoCtrlDepth without a division.
        si.StringAddPercentage(100.0f * LoadShared(inst.lfoCtrlDepth[tag - kParamLfo1ModGain]), text, size);
        break;
    // Tags without a value, such as the panel and voice selectors, add nothing, so their info line
    // is the label alone.
    default: break;
    }
}

}  // namespace

void ParameterName(int tag, char* text, size_t size)
{
    // A tag that belongs to neither table keeps this text, so the buffer is still written.
    const char* name = "";
    // The unsigned comparison also keeps negative tags away from kParamTable.
    if (static_cast<unsigned>(tag) < static_cast<unsigned>(kNumParams))
        name = kParamTable[tag].name;
    else if (InTagRange(tag))
        name = kEditorNames[tag - kNumParams];
    StringInfo::Copy(text, size, name);
}

void ParameterPanelInfo(const Program& program, int tag, char* text, size_t size)
{
    // Returning here keeps a bad tag from indexing either label table, and no value is added after
    // the notice.
    if (!InTagRange(tag)) {
        StringInfo::Copy(text, size, kNotFilledIn);
        return;
    }
    // Negative tags are already turned away, so a plain comparison is enough to choose the table.
    StringInfo::Copy(text, size, tag < kNumParams ? kParamTable[tag].label : kEditorLabels[tag - kNumParams]);
    StringInfo si;
    AppendValue(si, program, tag, text, size);
}

// The caller's buffer must hold at least 64 characters, as its size is not passed in. The same
// holds for GetParameterPanelInfo.
void LumraSorak::GetParameterName(int tag, char* text)
{
    ParameterName(tag, text, 64);
}

void LumraSorak::GetParameterPanelInfo(int tag, char* text)
{
    // Taken into a local so that the range check and the array index use the same number.
    const int program = currentProgram;
    if (program < 0 || program >= kNumPrograms) {
        StringInfo::Copy(text, 64, "");
        return;
    }
    ParameterPanelInfo(programData.programs[program], tag, text, 64);
}
