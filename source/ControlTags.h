#pragma once
// The one index space of the engine's parameters, the unit's parameter ids and
// the editor's controls: 0..93 are the parameters, named by their ParamId
// (model/ParameterTable.h), also where a control or the unit gives one a use of
// its own (the five that serve only the editor and the unit are kTag... there);
// the ids from 94 on are the editor's controls, some of which the unit also
// sees. Every id has one name, defined here or there; a range of controls
// is named by its first tag, and its members, where they are used one by one,
// by the enums below it.
// Plain numbers only, so the unit, the editor and the image tools read them alike.

enum ControlTag : int {
    kTagAutoPanel = 94,
    kTagHelpSwitch = 95,
    kTagLfoEnvDisplay = 96,      // 96..101: LfoDisplayTag
    kTagNewPointType = 109,      // 109..113: NewPointTag
    kTagInfoLine = 114,
    kTagInstrumentSelect = 115,  // 115..118: InstrumentTag
    kTagPanelSelect = 119,       // 119..127: PageTag
    kTagCopyMenu = 128,          // 128..136: CopyMenuOf
    kTagProgramName = 137,
    // The program file menu; the unit also stores a MIDI program change
    // under this id.
    kTagPresetFileMenu = 138,
    kTagCategoryMenu = 139,      // 139..147: the menus of categories 0..8
    kTagCategorySort = 148,      // no control: the file menu asks the unit to sort the bank
    kTagPrevProgram = 149,
    kTagNextProgram = 150,
    kTagFilterTypeMenu = 151,
    kNumControlTags = 152,
};

// The panel's pages, each by the tag of its tab; the copy menus and the
// clipboard name their sections by the same numbers.
enum PageTag : int {
    kPageWave = kTagPanelSelect,
    kPagePitch = kTagPanelSelect + 1,
    kPageGain = kTagPanelSelect + 2,
    kPageFilter = kTagPanelSelect + 3,
    kPageLfo1 = kTagPanelSelect + 4,
    kPageLfo2 = kTagPanelSelect + 5,
    kPageLfo3 = kTagPanelSelect + 6,
    kPageVoice = kTagPanelSelect + 7,
    kPageGlobal = kTagPanelSelect + 8,
};

// Each LFO page shows the gain or the speed envelope of its LFO, by a pair of
// switches of which one is on.
enum LfoDisplayTag : int {
    kLfo1GainDisplay = kTagLfoEnvDisplay,
    kLfo1SpeedDisplay = kTagLfoEnvDisplay + 1,
    kLfo2GainDisplay = kTagLfoEnvDisplay + 2,
    kLfo2SpeedDisplay = kTagLfoEnvDisplay + 3,
    kLfo3GainDisplay = kTagLfoEnvDisplay + 4,
    kLfo3SpeedDisplay = kTagLfoEnvDisplay + 5,
};

// The buttons that give new waveform points their type: none, or shaper A..D
// (the point type is the tag minus kNewPointNoShaper).
enum NewPointTag : int {
    kNewPointNoShaper = kTagNewPointType,
    kNewPointShaperA = kTagNewPointType + 1,
    kNewPointShaperB = kTagNewPointType + 2,
    kNewPointShaperC = kTagNewPointType + 3,
    kNewPointShaperD = kTagNewPointType + 4,
};

// The buttons that select instrument 1..4 for editing.
enum InstrumentTag : int {
    kSelectInstrument1 = kTagInstrumentSelect,
    kSelectInstrument2 = kTagInstrumentSelect + 1,
    kSelectInstrument3 = kTagInstrumentSelect + 2,
    kSelectInstrument4 = kTagInstrumentSelect + 3,
};

// Each page has a copy menu, in the order of the pages.
constexpr int CopyMenuOf(int page)
{
    return kTagCopyMenu + (page - kTagPanelSelect);
}
constexpr int PageOfCopyMenu(int copyMenu)
{
    return kTagPanelSelect + (copyMenu - kTagCopyMenu);
}
