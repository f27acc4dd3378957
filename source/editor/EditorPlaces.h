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

#include "ControlTags.h"
#include "model/ParameterTable.h"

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

// Editor control tags (ControlTags.h); below 88 a tag is the parameter the
// control shows. The meters and the clip lamp carry no tag in the window; the
// table tells them apart by these.
enum PlaceTag : int {
    kPlaceMeterLeft = 1001,
    kPlaceMeterRight = 1002,
    kPlaceClipLamp = 1003,
};

namespace editorplaces {

// A page is the tag of its tab (PageTag, ControlTags.h); kAllPages: shown
// whatever the page.
enum Page : int {
    kAllPages = -1,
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
    Tab(kPageWave, 335, 4, Start::kOn, 0), Tab(kPagePitch, 335, 235, Start::kOff, 0),
    Tab(kPageFilter, 455, 235, Start::kOff, 0), Tab(kPageGain, 575, 235, Start::kOff, 0),
    Tab(kPageLfo1, 3, 235, Start::kOff, 0), Tab(kPageLfo2, 114, 235, Start::kOff, 0),
    Tab(kPageLfo3, 225, 235, Start::kOff, 0), Tab(kPageVoice, 455, 4, Start::kOff, 1),
    Tab(kPageGlobal, 575, 4, Start::kOff, 0),

    // LFO columns, 111 pixels apart: gain and speed display switches,
    // waveform, trigger.
    Switch(kLfo1GainDisplay, 8, 263, kBitmapLfoGainDisplay, kPageLfo1, Start::kOn, 1),
    Switch(kLfo1SpeedDisplay, 8, 293, kBitmapLfoSpeedDisplay, kPageLfo1, Start::kOff, 0),
    Switch(kLfo2GainDisplay, 119, 263, kBitmapLfoGainDisplay, kPageLfo2, Start::kOn, 1),
    Switch(kLfo2SpeedDisplay, 119, 293, kBitmapLfoSpeedDisplay, kPageLfo2, Start::kOff, 0),
    Switch(kLfo3GainDisplay, 230, 263, kBitmapLfoGainDisplay, kPageLfo3, Start::kOn, 1),
    Switch(kLfo3SpeedDisplay, 230, 293, kBitmapLfoSpeedDisplay, kPageLfo3, Start::kOff, 0),
    Image(kParamLfo1Waveform, Kind::kSelect, 50, 263, kBitmapLfoWaveform, 5, kPageLfo1),
    Image(kParamLfo2Waveform, Kind::kSelect, 161, 263, kBitmapLfoWaveform, 5, kPageLfo2),
    Image(kParamLfo3Waveform, Kind::kSelect, 272, 263, kBitmapLfoWaveform, 5, kPageLfo3),
    Switch(kParamLfo1Trigger, 80, 263, kBitmapLfoTrigger, kPageLfo1),
    Switch(kParamLfo2Trigger, 191, 263, kBitmapLfoTrigger, kPageLfo2),
    Switch(kParamLfo3Trigger, 302, 263, kBitmapLfoTrigger, kPageLfo3),

    // Wave design: gain, frequency and phase of shapers A..D.
    Knob(kParamShaperGainA, 369, 30, kPageWave), Knob(kParamShaperFreqA, 397, 30, kPageWave),
    Knob(kParamShaperPhaseA, 425, 30, kPageWave),
    Knob(kParamShaperGainB, 368, 70, kPageWave), Knob(kParamShaperFreqB, 396, 70, kPageWave),
    Knob(kParamShaperPhaseB, 424, 70, kPageWave),
    Knob(kParamShaperGainC, 368, 110, kPageWave), Knob(kParamShaperFreqC, 396, 110, kPageWave),
    Knob(kParamShaperPhaseC, 424, 110, kPageWave),
    Knob(kParamShaperGainD, 368, 150, kPageWave), Knob(kParamShaperFreqD, 396, 150, kPageWave),
    Knob(kParamShaperPhaseD, 424, 150, kPageWave),

    // Instrument select buttons; the current instrument's lights.
    Switch(kSelectInstrument1, 460, 35, kBitmapInstrument1, kAllPages, Start::kOff),
    Switch(kSelectInstrument2, 488, 35, kBitmapInstrument1 + 1, kAllPages, Start::kOff),
    Switch(kSelectInstrument3, 516, 35, kBitmapInstrument1 + 2, kAllPages, Start::kOff),
    Switch(kSelectInstrument4, 544, 35, kBitmapInstrument1 + 3, kAllPages, Start::kOff),

    // Filter.
    Knob(kParamFiltEnvGain, 461, 264, kPageFilter), Knob(kParamFiltVolSens, 489, 264, kPageFilter),
    Knob(kParamFiltSpeedSens, 517, 264, kPageFilter),
    Knob(kParamFiltKeyFollow, 545, 264, kPageFilter), Knob(kParamFilterFreq, 517, 302, kPageFilter),
    Knob(kParamFilterReso, 545, 302, kPageFilter),
    Image(kParamFilterType, Kind::kSelect, 463, 304, kBitmapFilterType, 6, kPageFilter),
    // Gain.
    Knob(kParamVolumeGain, 581, 264, kPageGain), Knob(kParamAmpVolSens, 609, 264, kPageGain),
    Knob(kParamAmpSpeedSens, 637, 264, kPageGain),
    Knob(kParamAmpKeyFollow, 665, 264, kPageGain), Knob(kParamNoiseGain, 581, 302, kPageGain),
    // Pitch.
    Knob(kParamPitchEnvGain, 341, 264, kPagePitch), Knob(kParamPitchEnvVolSens, 369, 264, kPagePitch),
    Knob(kParamPitchEnvSpeedSens, 397, 264, kPagePitch),
    Knob(kParamTuneKeyFollow, 425, 264, kPagePitch),
    Image(kParamOctaveTune, Kind::kStepKnob, 341, 302, kBitmapKnob, 65, kPagePitch, Start::kParameter, -1, 6.f),
    Knob(kParamCoarseTune, 369, 302, kPagePitch), Knob(kParamFineTune, 397, 302, kPagePitch),

    // LFO number selectors and LFO gain knobs of pitch, filter and gain.
    Image(kParamPitchLfoNumber, Kind::kSelect, 400, 344, kBitmapLfoNumber, 4, kPagePitch),
    Image(kParamFiltLfoNumber, Kind::kSelect, 520, 344, kBitmapLfoNumber, 4, kPageFilter),
    Image(kParamAmpLfoNumber, Kind::kSelect, 640, 344, kBitmapLfoNumber, 4, kPageGain),
    Knob(kParamPitchLfoGain, 423, 343, kPagePitch, kBitmapSmallKnob),
    Knob(kParamFiltLfoGain, 543, 343, kPageFilter, kBitmapSmallKnob),
    Knob(kParamAmpLfoGain, 663, 343, kPageGain, kBitmapSmallKnob),

    Rect(kTagInfoLine, Kind::kInfoLine, 9, 208, 325, 226),

    // Voice.
    Switch(kParamInstOnOff, 471, 68, kBitmapPartOn, kPageVoice),
    Switch(kParamSoloOnOff, 520, 68, kBitmapPartSolo, kPageVoice),
    Knob(kParamPan, 460, 93, kPageVoice), Knob(kParamPhase, 488, 93, kPageVoice),
    Knob(kParamWaveShaper1, 516, 93, kPageVoice),
    Knob(kParamEQbass, 460, 133, kPageVoice), Knob(kParamEQbassGain, 488, 133, kPageVoice),
    Knob(kParamEQtreb, 516, 133, kPageVoice),
    Knob(kParamEQtrebGain, 544, 133, kPageVoice),
    Image(kParamRingSource, Kind::kSelect, 548, 95, kBitmapRingSource, 5, kAllPages),
    Knob(kParamDelay, 461, 193, kPageVoice), Knob(kParamDelayFeedback, 517, 193, kPageVoice),
    Image(kParamDelayTime, Kind::kNudgeKnob, 488, 189, kBitmapDelayTime, 64, kPageVoice, Start::kParameter, -1, 16.f),
    // Tempo sync and free time: one parameter, the free switch shows its inverse.
    Switch(kParamDelaySync, 540, 181, kBitmapDelaySync, kPageVoice),
    Switch(kParamDelayFree, 542, 199, kBitmapDelayFree, kPageVoice),

    // Global: chorus, volume, polyphony, portamento.
    Knob(kParamChorusGain, 581, 133, kPageGlobal), Knob(kParamChorusTime, 609, 133, kPageGlobal),
    Knob(kParamChorusSpeed, 637, 133, kPageGlobal),
    Knob(kParamChorusDepth, 665, 133, kPageGlobal), Knob(kParamChorusFeedback, 693, 133, kPageGlobal),
    Knob(kParamGlobalVolume, 587, 37, kPageGlobal, kBitmapGlobalKnob),
    Image(kParamPolyphony, Kind::kStepKnob, 635, 37, kBitmapGlobalKnob, 65, kPageGlobal, Start::kParameter, -1, 15.f),
    Knob(kParamGlobalPortaSpeed, 683, 37, kPageGlobal, kBitmapGlobalKnob),
    Switch(kTagAutoPanel, 583, 90, kBitmapAutoPanel, kAllPages, Start::kOn, 1),
    Rect(kParamGlobalCategory, Kind::kValueMenu, 151, 347, 188, 361),
    Switch(kParamGlobalEnvTrigger, 633, 90, kBitmapLegato, kPageGlobal),
    Switch(kTagHelpSwitch, 683, 90, kBitmapHelp, kAllPages, Start::kOff, 0),

    // Meters and clip lamp.
    Image(kPlaceMeterLeft, Kind::kMeter, 701, 254, kBitmapMeter, 1, kAllPages),
    Image(kPlaceMeterRight, Kind::kMeter, 709, 254, kBitmapMeter, 1, kAllPages),
    Image(kPlaceClipLamp, Kind::kLamp, 702, 239, kBitmapClipLamp, 1, kAllPages),

    // Reverb.
    Knob(kParamReverbWet, 581, 193, kPageGlobal), Knob(kParamReverbDry, 609, 193, kPageGlobal),
    Knob(kParamReverbTime, 637, 193, kPageGlobal),
    Knob(kParamReverbLowPass, 665, 193, kPageGlobal), Knob(kParamReverbHighPass, 693, 193, kPageGlobal),

    // Wave design: new-point type buttons, paint mode, interpolation.
    Switch(kNewPointShaperA, 340, 188, kBitmapShaperA, kPageWave, Start::kOff, 0),
    Switch(kNewPointShaperB, 368, 188, kBitmapShaperA + 1, kPageWave, Start::kOff, 0),
    Switch(kNewPointShaperC, 396, 188, kBitmapShaperA + 2, kPageWave, Start::kOff, 0),
    Switch(kNewPointShaperD, 424, 188, kBitmapShaperA + 3, kPageWave, Start::kOff, 0),
    Switch(kNewPointNoShaper, 340, 210, kBitmapNoShaper, kPageWave, Start::kOn, 1),
    Switch(kTagPaintMode, 368, 210, kBitmapPaintMode, kPageWave),
    Rect(kParamShaperType, Kind::kValueMenu, 408, 211, 445, 225, kPageWave),

    // Controller menus and controller gain knobs of pitch, filter, gain and
    // the three LFOs.
    Rect(kParamModOptionsPitch, Kind::kControllerMenu, 342, 359, 381, 371, kPagePitch),
    Rect(kParamModOptionsFilter, Kind::kControllerMenu, 462, 359, 501, 371, kPageFilter),
    Rect(kParamModOptionsVolume, Kind::kControllerMenu, 582, 359, 621, 371, kPageGain),
    Rect(kParamLfo1ModOptions, Kind::kControllerMenu, 65, 311, 104, 323, kPageLfo1),
    Rect(kParamLfo2ModOptions, Kind::kControllerMenu, 176, 311, 215, 323, kPageLfo2),
    Rect(kParamLfo3ModOptions, Kind::kControllerMenu, 287, 311, 326, 323, kPageLfo3),
    Image(kParamModGainPitch, Kind::kStepKnob, 351, 339, kBitmapSmallKnob, 65, kPagePitch, Start::kParameter, -1, 48.f),
    Knob(kParamModGainFilter, 471, 339, kPageFilter, kBitmapSmallKnob),
    Knob(kParamModGainVolume, 591, 339, kPageGain, kBitmapSmallKnob),
    Knob(kParamLfo1ModGain, 75, 291, kPageLfo1, kBitmapSmallKnob),
    Knob(kParamLfo2ModGain, 186, 291, kPageLfo2, kBitmapSmallKnob),
    Knob(kParamLfo3ModGain, 297, 291, kPageLfo3, kBitmapSmallKnob),

    // Program row: the file menu (with the category menus on the same spot)
    // and the name over the info line.
    Rect(kTagPresetFileMenu, Kind::kProgramMenus, 17, 348, 73, 363),
    Rect(kTagProgramName, Kind::kNameField, 11, 208, 325, 226),
    Image(kTagPrevProgram, Kind::kKickButton, 88, 348, kBitmapPrevProgram, 2, kAllPages, Start::kOff, 0),
    // The next button takes the size of the previous button's image.
    {kTagNextProgram, Kind::kKickButton, 112, 348, 0, 0, kBitmapNextProgram, 2, kAllPages, Start::kOff, 0, 0.f,
     kBitmapPrevProgram},

    // Copy menus: invisible hot spots over the icons of the background; the
    // page is the one each copies.
    Rect(CopyMenuOf(kPageWave), Kind::kCopyMenu, 420, 11, 445, 23, kPageWave),
    Rect(CopyMenuOf(kPageVoice), Kind::kCopyMenu, 540, 11, 565, 23, kPageVoice),
    Rect(CopyMenuOf(kPageGlobal), Kind::kCopyMenu, 688, 11, 713, 23, kPageGlobal),
    Rect(CopyMenuOf(kPageGain), Kind::kCopyMenu, 660, 240, 685, 252, kPageGain),
    Rect(CopyMenuOf(kPageFilter), Kind::kCopyMenu, 540, 240, 565, 252, kPageFilter),
    Rect(CopyMenuOf(kPagePitch), Kind::kCopyMenu, 420, 240, 445, 252, kPagePitch),
    Rect(CopyMenuOf(kPageLfo3), Kind::kCopyMenu, 300, 240, 325, 252, kPageLfo3),
    Rect(CopyMenuOf(kPageLfo2), Kind::kCopyMenu, 189, 240, 214, 252, kPageLfo2),
    Rect(CopyMenuOf(kPageLfo1), Kind::kCopyMenu, 78, 240, 103, 252, kPageLfo1),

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
        if (kPlaces[i].tag == kTagPresetFileMenu)
            return kPlaces[i + 1].tag == kTagProgramName;
    return false;
}
static_assert(NameFieldFollowsProgramMenus());

}  // namespace editorplaces
