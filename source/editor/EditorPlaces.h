// Where every control of the editor window stands: one table, read by the
// editor when it builds the window, by the image generator when it lays out
// labels and sections, and by the tests that check a picture of the window.
//
// Plain numbers only (no kit types), so a tool that draws with Cairo alone can
// read it. The order is the order the editor adds the controls to the window:
// later controls lie on top of earlier ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Image resource ids.
enum EditorBitmapId : long {
    kBitmapBackground = 200,
    kBitmapPanelBackground = 201,
    kBitmapPanelFrame = 202,
    kBitmapPageTab = 207,
    kBitmapKnob = 208,
    kBitmapPointMarks = 212,
    kBitmapLfoWaveform = 214,
    kBitmapLfoGainDisplay = 215,
    kBitmapLfoTrigger = 216,
    kBitmapFilterType = 217,
    kBitmapSmallKnob = 218,
    kBitmapPartOn = 219,
    kBitmapPartSolo = 220,
    kBitmapLfoNumber = 221,
    kBitmapShaperA = 222,
    kBitmapLfoSpeedDisplay = 226,
    kBitmapPaintMode = 227,
    kBitmapNoShaper = 228,
    kBitmapInstrument1 = 229,
    kBitmapDelaySync = 233,
    kBitmapDelayFree = 234,
    kBitmapDelayTime = 235,
    kBitmapMeter = 236,
    kBitmapClipLamp = 237,
    kBitmapAutoPanel = 240,
    kBitmapPrevProgram = 243,
    kBitmapNextProgram = 244,
    kBitmapGlobalKnob = 245,
    kBitmapRingSource = 246,
    kBitmapHighlight = 247,
    kBitmapLegato = 248,
    kBitmapHelp = 249,
    kBitmapHelpUp = 250,
    kBitmapHelpDown = 251,
};

// Editor control tags; below 88 a tag is the parameter the control shows.
enum ControlTag : int {
    kTagPanel = 88,
    kTagAutoPanelSwitch = 94,
    kTagHelpSwitch = 95,
    kTagLfoEnvDisplay = 96,    // 96..101: gain/speed display per LFO
    kTagNewPointType = 109,    // 109 none, 110..113 shaper A..D
    kTagInfoLine = 114,
    kTagInstrumentSelect = 115,  // 115..118
    kTagPanelSelect = 119,     // 119..127 page tabs
    kTagCopyMenu = 128,        // 128..136
    kTagProgramName = 137,
    kTagProgramFile = 138,
    kTagCategoryMenu = 139,    // 139..147
    kTagPrevProgram = 149,
    kTagNextProgram = 150,
    kTagFilterTypeMenu = 151,
    kNumEditorTags = 152,
    // The meters and the clip lamp carry no tag in the window; the table
    // tells them apart by these.
    kPlaceMeterLeft = 1001,
    kPlaceMeterRight = 1002,
    kPlaceClipLamp = 1003,
};

namespace editorplaces {

// Pages (the tag of the page's tab); kAllPages: shown whatever the page.
enum Page : int {
    kAllPages = -1,
    kPageWave = 119,
    kPagePitch = 120,
    kPageGain = 121,
    kPageFilter = 122,
    kPageLfo1 = 123,
    kPageLfo2 = 124,
    kPageLfo3 = 125,
    kPageVoice = 126,
    kPageGlobal = 127,
};

enum class Kind : uint8_t {
    kPanel,           // the waveform and envelope panel (rectangle)
    kInfoLine,        // the info line (rectangle)
    kTab,             // page tab, two frames
    kSwitch,          // on/off button, two frames
    kSelect,          // one frame per value
    kKnob,            // filmstrip knob
    kStepKnob,        // knob that moves in `steps` steps
    kNudgeKnob,       // knob that a click nudges by 1/`steps`
    kValueMenu,       // option menu of a parameter's values (rectangle)
    kControllerMenu,  // controller source menu (rectangle)
    kFilterTypeMenu,  // the filter type menu over its selector (rectangle)
    kCopyMenu,        // invisible copy menu over a background icon (rectangle)
    kProgramMenus,    // the program file menu and its category menus (rectangle)
    kNameField,       // the program name (rectangle)
    kKickButton,      // previous/next program
    kMeter,
    kLamp,
};

// What a control shows when the window opens: the parameter's value, or a
// fixed value the editor sets it to.
enum class Start : uint8_t { kParameter, kOff, kOn };

struct Place {
    int tag;
    Kind kind;
    int x, y;
    int right = 0, bottom = 0;  // rectangle kinds; image kinds take the image's size
    long image = 0;
    int frames = 1;
    int page = kAllPages;
    Start start = Start::kParameter;
    int shown = -1;         // frame a fresh window shows, -1: depends on the program
    float steps = 0.f;      // step and nudge knobs
    long sizeOf = 0;        // take this image's size instead of its own
    constexpr bool hasImage() const { return image != 0; }
};

namespace detail {

constexpr Place Rect(int tag, Kind kind, int l, int t, int r, int b, int page = kAllPages)
{
    return {tag, kind, l, t, r, b, 0, 1, page};
}
constexpr Place Image(int tag, Kind kind, int x, int y, long image, int frames, int page,
                      Start start = Start::kParameter, int shown = -1, float steps = 0.f)
{
    return {tag, kind, x, y, 0, 0, image, frames, page, start, shown, steps};
}
constexpr Place Knob(int tag, int x, int y, int page, long image = kBitmapKnob)
{
    return Image(tag, Kind::kKnob, x, y, image, 65, page);
}
constexpr Place Switch(int tag, int x, int y, long image, int page, Start start = Start::kParameter, int shown = -1)
{
    return Image(tag, Kind::kSwitch, x, y, image, 2, page, start, shown);
}
constexpr Place Tab(int tag, int x, int y, Start start, int shown)
{
    return Image(tag, Kind::kTab, x, y, kBitmapPageTab, 2, kAllPages, start, shown);
}

constexpr Place kPlaces[] = {
    {kTagPanel, Kind::kPanel, 12, 12, 324, 192, 0, 1, kAllPages, Start::kOff},

    // Page tabs; the voice page is the one a fresh window shows.
    Tab(119, 335, 4, Start::kOn, 0), Tab(120, 335, 235, Start::kOff, 0), Tab(122, 455, 235, Start::kOff, 0),
    Tab(121, 575, 235, Start::kOff, 0), Tab(123, 3, 235, Start::kOff, 0), Tab(124, 114, 235, Start::kOff, 0),
    Tab(125, 225, 235, Start::kOff, 0), Tab(126, 455, 4, Start::kOff, 1), Tab(127, 575, 4, Start::kOff, 0),

    // LFO columns, 111 pixels apart: gain and speed display switches,
    // waveform, trigger.
    Switch(96, 8, 263, kBitmapLfoGainDisplay, kPageLfo1, Start::kOn, 1),
    Switch(97, 8, 293, kBitmapLfoSpeedDisplay, kPageLfo1, Start::kOff, 0),
    Switch(98, 119, 263, kBitmapLfoGainDisplay, kPageLfo2, Start::kOn, 1),
    Switch(99, 119, 293, kBitmapLfoSpeedDisplay, kPageLfo2, Start::kOff, 0),
    Switch(100, 230, 263, kBitmapLfoGainDisplay, kPageLfo3, Start::kOn, 1),
    Switch(101, 230, 293, kBitmapLfoSpeedDisplay, kPageLfo3, Start::kOff, 0),
    Image(47, Kind::kSelect, 50, 263, kBitmapLfoWaveform, 5, kPageLfo1),
    Image(49, Kind::kSelect, 161, 263, kBitmapLfoWaveform, 5, kPageLfo2),
    Image(51, Kind::kSelect, 272, 263, kBitmapLfoWaveform, 5, kPageLfo3),
    Switch(48, 80, 263, kBitmapLfoTrigger, kPageLfo1),
    Switch(50, 191, 263, kBitmapLfoTrigger, kPageLfo2),
    Switch(52, 302, 263, kBitmapLfoTrigger, kPageLfo3),

    // Wave design: gain, frequency and phase of shapers A..D.
    Knob(5, 369, 30, kPageWave), Knob(6, 397, 30, kPageWave), Knob(7, 425, 30, kPageWave),
    Knob(8, 368, 70, kPageWave), Knob(9, 396, 70, kPageWave), Knob(10, 424, 70, kPageWave),
    Knob(11, 368, 110, kPageWave), Knob(12, 396, 110, kPageWave), Knob(13, 424, 110, kPageWave),
    Knob(14, 368, 150, kPageWave), Knob(15, 396, 150, kPageWave), Knob(16, 424, 150, kPageWave),

    // Instrument select buttons; the current instrument's lights.
    Switch(115, 460, 35, kBitmapInstrument1, kAllPages, Start::kOff),
    Switch(116, 488, 35, kBitmapInstrument1 + 1, kAllPages, Start::kOff),
    Switch(117, 516, 35, kBitmapInstrument1 + 2, kAllPages, Start::kOff),
    Switch(118, 544, 35, kBitmapInstrument1 + 3, kAllPages, Start::kOff),

    // Filter.
    Knob(25, 461, 264, kPageFilter), Knob(26, 489, 264, kPageFilter), Knob(27, 517, 264, kPageFilter),
    Knob(28, 545, 264, kPageFilter), Knob(23, 517, 302, kPageFilter), Knob(24, 545, 302, kPageFilter),
    Image(22, Kind::kSelect, 463, 304, kBitmapFilterType, 6, kPageFilter),
    // Gain.
    Knob(1, 581, 264, kPageGain), Knob(31, 609, 264, kPageGain), Knob(32, 637, 264, kPageGain),
    Knob(3, 665, 264, kPageGain), Knob(4, 581, 302, kPageGain),
    // Pitch.
    Knob(35, 341, 264, kPagePitch), Knob(36, 369, 264, kPagePitch), Knob(37, 397, 264, kPagePitch),
    Knob(21, 425, 264, kPagePitch),
    Image(20, Kind::kStepKnob, 341, 302, kBitmapKnob, 65, kPagePitch, Start::kParameter, -1, 6.f),
    Knob(19, 369, 302, kPagePitch), Knob(18, 397, 302, kPagePitch),

    // LFO number selectors and LFO gain knobs of pitch, filter and gain.
    Image(38, Kind::kSelect, 400, 344, kBitmapLfoNumber, 4, kPagePitch),
    Image(29, Kind::kSelect, 520, 344, kBitmapLfoNumber, 4, kPageFilter),
    Image(33, Kind::kSelect, 640, 344, kBitmapLfoNumber, 4, kPageGain),
    Knob(39, 423, 343, kPagePitch, kBitmapSmallKnob), Knob(30, 543, 343, kPageFilter, kBitmapSmallKnob),
    Knob(34, 663, 343, kPageGain, kBitmapSmallKnob),

    Rect(kTagInfoLine, Kind::kInfoLine, 9, 208, 325, 226),

    // Voice.
    Switch(40, 471, 68, kBitmapPartOn, kPageVoice), Switch(41, 520, 68, kBitmapPartSolo, kPageVoice),
    Knob(2, 460, 93, kPageVoice), Knob(17, 488, 93, kPageVoice), Knob(57, 516, 93, kPageVoice),
    Knob(53, 460, 133, kPageVoice), Knob(54, 488, 133, kPageVoice), Knob(55, 516, 133, kPageVoice),
    Knob(56, 544, 133, kPageVoice),
    Image(89, Kind::kSelect, 548, 95, kBitmapRingSource, 5, kAllPages),
    Knob(44, 461, 193, kPageVoice), Knob(46, 517, 193, kPageVoice),
    Image(45, Kind::kNudgeKnob, 488, 189, kBitmapDelayTime, 64, kPageVoice, Start::kParameter, -1, 16.f),
    // Tempo sync and free time: one parameter, the free switch shows its inverse.
    Switch(42, 540, 181, kBitmapDelaySync, kPageVoice), Switch(43, 542, 199, kBitmapDelayFree, kPageVoice),

    // Global: chorus, volume, polyphony, portamento.
    Knob(66, 581, 133, kPageGlobal), Knob(67, 609, 133, kPageGlobal), Knob(68, 637, 133, kPageGlobal),
    Knob(69, 665, 133, kPageGlobal), Knob(70, 693, 133, kPageGlobal),
    Knob(71, 587, 37, kPageGlobal, kBitmapGlobalKnob),
    Image(72, Kind::kStepKnob, 635, 37, kBitmapGlobalKnob, 65, kPageGlobal, Start::kParameter, -1, 15.f),
    Knob(73, 683, 37, kPageGlobal, kBitmapGlobalKnob),
    Switch(kTagAutoPanelSwitch, 583, 90, kBitmapAutoPanel, kAllPages, Start::kOn, 1),
    Rect(74, Kind::kValueMenu, 151, 347, 188, 361),
    Switch(87, 633, 90, kBitmapLegato, kPageGlobal),
    Switch(kTagHelpSwitch, 683, 90, kBitmapHelp, kAllPages, Start::kOff, 0),

    // Meters and clip lamp.
    Image(kPlaceMeterLeft, Kind::kMeter, 701, 254, kBitmapMeter, 1, kAllPages),
    Image(kPlaceMeterRight, Kind::kMeter, 709, 254, kBitmapMeter, 1, kAllPages),
    Image(kPlaceClipLamp, Kind::kLamp, 702, 239, kBitmapClipLamp, 1, kAllPages),

    // Reverb.
    Knob(61, 581, 193, kPageGlobal), Knob(62, 609, 193, kPageGlobal), Knob(63, 637, 193, kPageGlobal),
    Knob(64, 665, 193, kPageGlobal), Knob(65, 693, 193, kPageGlobal),

    // Wave design: new-point type buttons, paint mode, interpolation.
    Switch(110, 340, 188, kBitmapShaperA, kPageWave, Start::kOff, 0),
    Switch(111, 368, 188, kBitmapShaperA + 1, kPageWave, Start::kOff, 0),
    Switch(112, 396, 188, kBitmapShaperA + 2, kPageWave, Start::kOff, 0),
    Switch(113, 424, 188, kBitmapShaperA + 3, kPageWave, Start::kOff, 0),
    Switch(kTagNewPointType, 340, 210, kBitmapNoShaper, kPageWave, Start::kOn, 1),
    Switch(59, 368, 210, kBitmapPaintMode, kPageWave),
    Rect(60, Kind::kValueMenu, 408, 211, 445, 225, kPageWave),

    // Controller menus and controller gain knobs of pitch, filter, gain and
    // the three LFOs.
    Rect(75, Kind::kControllerMenu, 342, 359, 381, 371, kPagePitch),
    Rect(76, Kind::kControllerMenu, 462, 359, 501, 371, kPageFilter),
    Rect(77, Kind::kControllerMenu, 582, 359, 621, 371, kPageGain),
    Rect(78, Kind::kControllerMenu, 65, 311, 104, 323, kPageLfo1),
    Rect(79, Kind::kControllerMenu, 176, 311, 215, 323, kPageLfo2),
    Rect(80, Kind::kControllerMenu, 287, 311, 326, 323, kPageLfo3),
    Image(81, Kind::kStepKnob, 351, 339, kBitmapSmallKnob, 65, kPagePitch, Start::kParameter, -1, 48.f),
    Knob(82, 471, 339, kPageFilter, kBitmapSmallKnob), Knob(83, 591, 339, kPageGain, kBitmapSmallKnob),
    Knob(84, 75, 291, kPageLfo1, kBitmapSmallKnob), Knob(85, 186, 291, kPageLfo2, kBitmapSmallKnob),
    Knob(86, 297, 291, kPageLfo3, kBitmapSmallKnob),

    // Program row: the file menu (with the category menus on the same spot)
    // and the name over the info line.
    Rect(kTagProgramFile, Kind::kProgramMenus, 17, 348, 73, 363),
    Rect(kTagProgramName, Kind::kNameField, 11, 208, 325, 226),
    Image(kTagPrevProgram, Kind::kKickButton, 88, 348, kBitmapPrevProgram, 2, kAllPages, Start::kOff, 0),
    // The next button takes the size of the previous button's image.
    {kTagNextProgram, Kind::kKickButton, 112, 348, 0, 0, kBitmapNextProgram, 2, kAllPages, Start::kOff, 0, 0.f,
     kBitmapPrevProgram},

    // Copy menus: invisible hot spots over the icons of the background; the
    // page is the one each copies.
    Rect(128, Kind::kCopyMenu, 420, 11, 445, 23, kPageWave),
    Rect(135, Kind::kCopyMenu, 540, 11, 565, 23, kPageVoice),
    Rect(136, Kind::kCopyMenu, 688, 11, 713, 23, kPageGlobal),
    Rect(130, Kind::kCopyMenu, 660, 240, 685, 252, kPageGain),
    Rect(131, Kind::kCopyMenu, 540, 240, 565, 252, kPageFilter),
    Rect(129, Kind::kCopyMenu, 420, 240, 445, 252, kPagePitch),
    Rect(134, Kind::kCopyMenu, 300, 240, 325, 252, kPageLfo3),
    Rect(133, Kind::kCopyMenu, 189, 240, 214, 252, kPageLfo2),
    Rect(132, Kind::kCopyMenu, 78, 240, 103, 252, kPageLfo1),

    // Over the filter type selector: a menu of the same values.
    Rect(kTagFilterTypeMenu, Kind::kFilterTypeMenu, 464, 304, 509, 321, kPageFilter),
};

}  // namespace detail

inline constexpr std::span<const Place> kPlaces{detail::kPlaces};

// The place of a tag (or of a kPlace... id), nullptr when it has none.
constexpr const Place* Find(int tag)
{
    for (const Place& p : kPlaces)
        if (p.tag == tag)
            return &p;
    return nullptr;
}

constexpr bool TagsAreUnique()
{
    for (size_t i = 0; i < kPlaces.size(); ++i)
        for (size_t j = i + 1; j < kPlaces.size(); ++j)
            if (kPlaces[i].tag == kPlaces[j].tag)
                return false;
    return true;
}
static_assert(TagsAreUnique(), "a tag stands in one place");
// The editor builds the program menus and the name field in one go.
constexpr bool NameFieldFollowsProgramMenus()
{
    for (size_t i = 0; i + 1 < kPlaces.size(); ++i)
        if (kPlaces[i].tag == kTagProgramFile)
            return kPlaces[i + 1].tag == kTagProgramName;
    return false;
}
static_assert(NameFieldFollowsProgramMenus());

}  // namespace editorplaces
