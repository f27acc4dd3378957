#pragma once
// The one index space of the engine's parameters, the unit's parameter ids and
// the editor's controls: 0..93 are the parameters (model/ParameterTable.h),
// the ids from 94 on the editor's controls, some of which the unit also sees.
// Plain numbers only, so the unit, the editor and the image tools read them alike.

enum ControlTag : int {
    kTagPanel = 88,
    kTagAutoPanel = 94,
    kTagHelpSwitch = 95,
    kTagLfoEnvDisplay = 96,      // 96..101: gain/speed display per LFO
    kTagNewPointType = 109,      // 109 none, 110..113 shaper A..D
    kTagInfoLine = 114,
    kTagInstrumentSelect = 115,  // 115..118
    kTagPanelSelect = 119,       // 119..127 page tabs
    kTagCopyMenu = 128,          // 128..136
    kTagProgramName = 137,
    kTagProgramFile = 138,
    kTagCategoryMenu = 139,      // 139..147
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
