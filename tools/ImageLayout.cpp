// The window as the images lay it out: where the controls stand (from the
// editor's table of places), the section boxes, the labels, the check that
// keeps them apart, and the background that carries them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ImageGen.h"
#include "editor/EditorPlaces.h"

namespace imagegen {

// Works out where things stand in the window, checks that they keep apart and paints the
// background that carries them. Controls converts the editor's table of places, Sections groups
// the controls in boxes, and BuildLabels places its texts mainly from the control rectangles.
// CheckLayout and DrawBackground work from these same lists, so the labels that are measured are
// the ones drawn. The tables of sizes, controls and sections are built at the first call and
// shared from then on, while the labels are built anew each time. Measuring and drawing text both
// need LoadFonts first.
const std::map<int, Size>& ImageSizes()
{
    // Each entry is an image id with its width, the height of one frame and the number of frames:
    // 208 is 65 frames of 22 by 22. Control::Bounds looks ids up with at(), which throws for an id
    // that is not listed.
    static const std::map<int, Size> sizes = {
        {200, {kWindowWidth, kWindowHeight, 1}}, {201, {312, 180, 1}}, {202, {312, 180, 1}},
        {207, {72, 20, 2}},   {208, {22, 22, 65}}, {212, {11, 12, 5}},  {214, {26, 18, 5}},
        {215, {40, 18, 2}},   {216, {28, 18, 2}},  {217, {46, 17, 6}},  {218, {18, 18, 65}},
        {219, {40, 20, 2}},   {220, {40, 20, 2}},  {221, {22, 16, 4}},  {222, {26, 20, 2}},
        {223, {26, 20, 2}},   {224, {26, 20, 2}},  {225, {26, 20, 2}},  {226, {40, 18, 2}},
        {227, {36, 20, 2}},   {228, {26, 20, 2}},  {229, {26, 20, 2}},  {230, {26, 20, 2}},
        {231, {26, 20, 2}},   {232, {26, 20, 2}},  {233, {30, 18, 2}},  {234, {28, 18, 2}},
        {235, {26, 26, 64}},  {236, {7, 120, 1}},  {237, {14, 14, 1}},  {240, {40, 20, 2}},
        {243, {22, 16, 2}},   {244, {22, 16, 2}},  {245, {34, 34, 65}}, {246, {24, 20, 5}},
        {247, {21, 21, 1}},   {248, {40, 20, 2}},  {249, {36, 20, 2}},  {250, {10, 10, 1}},
        {251, {10, 10, 1}},
    };
    return sizes;
}

// Leaves right and bottom at 0, because Bounds works out an image control's rectangle from
// ImageSizes. A sizeOf other than 0 names the image whose size counts instead.
Control Img(int tag, int x, int y, int image, int sizeOf) { return {tag, kImage, x, y, image, 0, 0, sizeOf}; }
Control Menu(int tag, int l, int t, int r, int b) { return {tag, kMenu, l, t, 0, r, b}; }
Control Area(int tag, int l, int t, int r, int b) { return {tag, kArea, l, t, 0, r, b}; }

// Where the editor places its controls, from the editor's own table.
const std::vector<Control>& Controls()
{
    // The lambda runs once, at the first call. The list never changes after that, so the
    // references Find hands out stay valid. Inside it Kind means the editor's enum, not the one in
    // this namespace.
    static const std::vector<Control> controls = [] {
        using editorplaces::Kind;
        std::vector<Control> c;
        for (const editorplaces::Place& p : editorplaces::kPlaces) {
            // The image test comes first, so a place with an image becomes an image control
            // whatever its kind; what is neither image nor area ends up as a menu.
            if (p.hasImage())
                c.push_back(Img(p.tag, p.x, p.y, int(p.image), int(p.sizeOf)));
            else if (p.kind == Kind::kPanel || p.kind == Kind::kInfoLine || p.kind == Kind::kNameField)
                c.push_back(Area(p.tag, p.x, p.y, p.right, p.bottom));
            else
                c.push_back(Menu(p.tag, p.x, p.y, p.right, p.bottom));
        }
        return c;
    }();
    return controls;
}

const Control& Find(int tag)
{
    // With two controls of the same tag the first in the table wins.
    for (const Control& c : Controls())
        if (c.tag == tag) return c;
    std::fprintf(stderr, "imagegen: no control %d\n", tag);
    // An unknown tag ends the program with code 2, so callers use the result unchecked.
    std::exit(2);
}

const std::vector<Section>& Sections()
{
    // Boxes are left, top, right, bottom, with right and bottom just past the last pixel: {333, 2,
    // 452, 231} is 119 by 229. CheckLayout tests containment only for the tags listed here, so a
    // new control has to be added to its section. A tab of 0 means no header strip and no page
    // name.
    static const std::vector<Section> sections = {
        {{2, 2, 331, 231}, 0, "", {kTagPanel, kTagInfoLine, kTagProgramName}},
        {{333, 2, 452, 231}, kPageWave, "Wave Design",
         {kPageWave, CopyMenuOf(kPageWave),
          kParamShaperGainA, kParamShaperFreqA, kParamShaperPhaseA, kParamShaperGainB, kParamShaperFreqB,
          kParamShaperPhaseB, kParamShaperGainC, kParamShaperFreqC, kParamShaperPhaseC, kParamShaperGainD,
          kParamShaperFreqD, kParamShaperPhaseD,
          kNewPointShaperA, kNewPointShaperB, kNewPointShaperC, kNewPointShaperD, kNewPointNoShaper,
          kTagPaintMode, kParamShaperType}},
        {{454, 2, 573, 231}, kPageVoice, "Voice",
         {kPageVoice, CopyMenuOf(kPageVoice),
          kSelectInstrument1, kSelectInstrument2, kSelectInstrument3, kSelectInstrument4,
          kParamInstOnOff, kParamSoloOnOff, kParamPan, kParamPhase, kParamWaveShaper1, kParamRingSource,
          kParamEQbass, kParamEQbassGain, kParamEQtreb, kParamEQtrebGain,
          kParamDelay, kParamDelayTime, kParamDelayFeedback, kParamDelaySync, kParamDelayFree}},
        {{575, 2, 722, 231}, kPageGlobal, "Global",
         {kPageGlobal, CopyMenuOf(kPageGlobal),
          kParamGlobalVolume, kParamPolyphony, kParamGlobalPortaSpeed, kTagAutoPanel, kParamGlobalEnvTrigger,
          kTagHelpSwitch,
          kParamChorusGain, kParamChorusTime, kParamChorusSpeed, kParamChorusDepth, kParamChorusFeedback,
          kParamReverbWet, kParamReverbDry, kParamReverbTime, kParamReverbLowPass, kParamReverbHighPass}},
        {{2, 233, 109, 331}, kPageLfo1, "LFO 1",
         {kPageLfo1, CopyMenuOf(kPageLfo1), kLfo1GainDisplay, kLfo1SpeedDisplay, kParamLfo1Waveform,
          kParamLfo1Trigger, kParamLfo1ModGain, kParamLfo1ModOptions}},
        {{113, 233, 220, 331}, kPageLfo2, "LFO 2",
         {kPageLfo2, CopyMenuOf(kPageLfo2), kLfo2GainDisplay, kLfo2SpeedDisplay, kParamLfo2Waveform,
          kParamLfo2Trigger, kParamLfo2ModGain, kParamLfo2ModOptions}},
        {{224, 233, 331, 331}, kPageLfo3, "LFO 3",
         {kPageLfo3, CopyMenuOf(kPageLfo3), kLfo3GainDisplay, kLfo3SpeedDisplay, kParamLfo3Waveform,
          kParamLfo3Trigger, kParamLfo3ModGain, kParamLfo3ModOptions}},
        {{333, 233, 452, 378}, kPagePitch, "Pitch",
         {kPagePitch, CopyMenuOf(kPagePitch),
          kParamPitchEnvGain, kParamPitchEnvVolSens, kParamPitchEnvSpeedSens, kParamTuneKeyFollow,
          kParamOctaveTune, kParamCoarseTune, kParamFineTune,
          kParamPitchLfoNumber, kParamPitchLfoGain, kParamModGainPitch, kParamModOptionsPitch}},
        {{454, 233, 573, 378}, kPageFilter, "Filter",
         {kPageFilter, CopyMenuOf(kPageFilter),
          kParamFiltEnvGain, kParamFiltVolSens, kParamFiltSpeedSens, kParamFiltKeyFollow,
          kParamFilterFreq, kParamFilterReso, kParamFilterType, kTagFilterTypeMenu,
          kParamFiltLfoNumber, kParamFiltLfoGain, kParamModGainFilter, kParamModOptionsFilter}},
        {{575, 233, 694, 378}, kPageGain, "Gain",
         {kPageGain, CopyMenuOf(kPageGain),
          kParamVolumeGain, kParamAmpVolSens, kParamAmpSpeedSens, kParamAmpKeyFollow, kParamNoiseGain,
          kParamAmpLfoNumber, kParamAmpLfoGain, kParamModGainVolume, kParamModOptionsVolume}},
        {{696, 233, 722, 378}, 0, "", {kPlaceMeterLeft, kPlaceMeterRight, kPlaceClipLamp}},
        {{2, 335, 331, 378}, 0, "", {kTagPresetFileMenu, kTagPrevProgram, kTagNextProgram, kParamGlobalCategory}},
    };
    return sections;
}

std::vector<Label> BuildLabels()
{
    std::vector<Label> labels;
    // Puts the top of the capitals 2 pixels below the control by default: a bottom edge at 100
    // gives the baseline 108.57.
    auto below = [&](int tag, const std::string& text, double gap = 2) {
        const Rect r = Find(tag).Bounds();
        labels.push_back({text, (r.left + r.right) / 2.0, r.bottom + gap + CapHeight(kLabelSize), kLabelSize, true,
                          kCentre, kLabel, 0});
    };
    // The first tag must be the left control and the second the right one, as the centre is taken
    // from the outer edges. The lower of the two bottoms sets the baseline.
    auto belowPair = [&](int a, int b, const std::string& text) {
        const Rect ra = Find(a).Bounds(), rb = Find(b).Bounds();
        labels.push_back({text, (ra.left + rb.right) / 2.0, std::max(ra.bottom, rb.bottom) + 2 + CapHeight(kLabelSize),
                          kLabelSize, true, kCentre, kLabel, 0});
    };
    auto rightOf = [&](int tag, const std::string& text) {
        const Rect r = Find(tag).Bounds();
        // Half the capital height below the control's middle centres the letters on it: top 100
        // and bottom 118 give 109 + 3.285, rounded to 112.
        labels.push_back({text, r.right + 3.0, std::round((r.top + r.bottom) / 2.0 + CapHeight(kLabelSize) / 2),
                          kLabelSize, true, kLeft, kLabel, 0});
    };
    auto leftOf = [&](int tag, const std::string& text) {
        const Rect r = Find(tag).Bounds();
        labels.push_back({text, r.left - 3.0, std::round((r.top + r.bottom) / 2.0 + CapHeight(kLabelSize) / 2),
                          kLabelSize, true, kRight, kLabel, 0});
    };
    // Headings have fixed positions, so they must be moved by hand when the controls under them
    // move.
    auto heading = [&](const std::string& text, double x, double baseline) {
        labels.push_back({text, x, baseline, 10, true, kLeft, kHeading, 0});
    };

    // Page names on the tabs.
    for (const Section& s : Sections()) {
        if (!s.tab) continue;
        const Rect r = Find(s.tab).Bounds();
        // The name starts 15 pixels in, right of the lamp that DrawTab paints. The tab is entered
        // as owner, or CheckLayout would report the name for lying on it.
        labels.push_back({s.title, r.left + 15.0, std::round((r.top + r.bottom) / 2.0 + CapHeight(11) / 2), 11, true,
                          kLeft, kTitle, s.tab});
    }

    // Wave design: four shaper rows, each gain, frequency and phase.
    const char* rows = "ABCD";
    for (int s = 0; s < 4; ++s) {
        // Relies on the shaper tags running gain, frequency, phase for A, then the same for B and
        // so on: s 2 adds 6 and lands on the gain of row C.
        const Rect r = Find(kParamShaperGainA + 3 * s).Bounds();
        labels.push_back({std::string(1, rows[s]), 351, std::round((r.top + r.bottom) / 2.0 + CapHeight(12) / 2), 12,
                          true, kCentre, kPointColours[s + 1], 0});
        below(kParamShaperGainA + 3 * s, "Gain");
        below(kParamShaperFreqA + 3 * s, "Freq");
        below(kParamShaperPhaseA + 3 * s, "Phase");
    }

    // Voice.
    {
        const Rect a = Find(kSelectInstrument1).Bounds(), d = Find(kSelectInstrument4).Bounds();
        labels.push_back({"Instrument", (a.left + d.right) / 2.0, a.top - 3.0, 8, true, kCentre, kLabel, 0});
    }
    below(kParamPan, "Pan");
    below(kParamPhase, "Phase");
    below(kParamWaveShaper1, "Drive");
    below(kParamRingSource, "Ring");
    below(kParamEQbass, "Bass");
    below(kParamEQbassGain, "Gain");
    below(kParamEQtreb, "Treble");
    below(kParamEQtrebGain, "Gain");
    heading("Delay", 461, 185);
    below(kParamDelay, "Gain");
    below(kParamDelayTime, "Time");
    below(kParamDelayFeedback, "Fdbk");

    // Global.
    below(kParamGlobalVolume, "Volume");
    below(kParamPolyphony, "Polyphony");
    below(kParamGlobalPortaSpeed, "Porta");
    heading("Chorus", 581, 127);
    below(kParamChorusGain, "Mix");
    below(kParamChorusTime, "Time");
    below(kParamChorusSpeed, "Rate");
    below(kParamChorusDepth, "Depth");
    below(kParamChorusFeedback, "Fdbk");
    heading("Reverb", 581, 187);
    below(kParamReverbWet, "Wet");
    below(kParamReverbDry, "Dry");
    below(kParamReverbTime, "Length");
    below(kParamReverbLowPass, "LPF");
    below(kParamReverbHighPass, "HPF");

    // LFO columns.
    for (int n = 0; n < 3; ++n) {
        // Relies on the waveform tags lying two apart from one LFO to the next and the option tags
        // one apart; for LFO 3 that adds 4 and 2.
        below(kParamLfo1Waveform + 2 * n, "Wave");
        leftOf(kParamLfo1ModOptions + n, "Ctrl");
    }

    // Pitch, filter and gain: envelope row, tuning or filter row, controller
    // and LFO row.
    const int envTags[3][4] = {
        {kParamPitchEnvGain, kParamPitchEnvVolSens, kParamPitchEnvSpeedSens, kParamTuneKeyFollow},
        {kParamFiltEnvGain, kParamFiltVolSens, kParamFiltSpeedSens, kParamFiltKeyFollow},
        {kParamVolumeGain, kParamAmpVolSens, kParamAmpSpeedSens, kParamAmpKeyFollow},
    };
    // The three rows share their captions, so the tags in each must stay in the order envelope,
    // velocity, speed, key.
    for (const auto& row : envTags) {
        below(row[0], "Env");
        below(row[1], "Vel");
        below(row[2], "Speed");
        below(row[3], "Key");
    }
    below(kParamOctaveTune, "Octave");
    below(kParamCoarseTune, "Semi");
    below(kParamFineTune, "Fine");
    below(kParamFilterType, "Type");
    below(kParamFilterFreq, "Cutoff");
    below(kParamFilterReso, "Reso");
    below(kParamNoiseGain, "Noise");
    rightOf(kParamModGainPitch, "Ctrl");
    rightOf(kParamModGainFilter, "Ctrl");
    rightOf(kParamModGainVolume, "Ctrl");
    belowPair(kParamPitchLfoNumber, kParamPitchLfoGain, "LFO");
    belowPair(kParamFiltLfoNumber, kParamFiltLfoGain, "LFO");
    belowPair(kParamAmpLfoNumber, kParamAmpLfoGain, "LFO");

    // Program row.
    {
        const Rect r = Find(kParamGlobalCategory).Bounds();
        labels.push_back({"Category", (r.left + r.right) / 2.0, r.top - 3.0, 8, true, kCentre, kLabel, 0});
        const Rect m = Find(kTagPresetFileMenu).Bounds();
        // Centred between 3 pixels from the left and 13 from the right, which clears the arrow
        // that DrawBackground puts 11 to 5 pixels from the right edge. The menu is the owner
        // because the text lies on it.
        labels.push_back({"Presets", (m.left + 3 + m.right - 13) / 2.0,
                          std::round((m.top + m.bottom) / 2.0 + CapHeight(10) / 2), 10, true, kCentre, kTitle,
                          kTagPresetFileMenu});
    }
    return labels;
}

// Gives the box of the visible ink in window coordinates, not of the advance. It repeats the font,
// alignment and rounding of Text; if the two part ways, CheckLayout judges positions that are not
// the ones drawn.
InkBox MeasureLabel(cairo_t* cr, const Label& l)
{
    SetFont(cr, l.bold, l.size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, l.text.c_str(), &e);
    double left = l.x;
    if (l.align == kCentre) left = l.x - e.x_advance / 2;
    if (l.align == kRight) left = l.x - e.x_advance;
    left = std::round(left);
    return {left + e.x_bearing, l.baseline + e.y_bearing, left + e.x_bearing + e.width,
            l.baseline + e.y_bearing + e.height};
}

// Every label must stay clear of the controls (other than the one it names
// from inside), of the other labels and of the window edge, and every control
// must lie inside its section box.
int CheckLayout()
{
    // Measuring text needs a context, so a single pixel does; nothing is drawn on it.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    const std::vector<Label> labels = BuildLabels();
    std::vector<InkBox> boxes;
    for (const Label& l : labels) boxes.push_back(MeasureLabel(cr, l));
    cairo_destroy(cr);
    cairo_surface_destroy(s);

    int faults = 0;
    // Demands a full pixel between the two: a label ending at 50 collides with a control starting
    // at 50 but not with one starting at 51.
    auto overlaps = [](const InkBox& a, const Rect& r) {
        return a.left < r.right + 1 && r.left - 1 < a.right && a.top < r.bottom + 1 && r.top - 1 < a.bottom;
    };
    for (size_t i = 0; i < labels.size(); ++i) {
        const InkBox& b = boxes[i];
        if (b.left < 3 || b.top < 3 || b.right > kWindowWidth - 3 || b.bottom > kWindowHeight - 3) {
            std::fprintf(stderr, "label \"%s\" leaves the window\n", labels[i].text.c_str());
            ++faults;
        }
        for (const Control& c : Controls()) {
            if (c.tag == labels[i].owner) continue;
            if (overlaps(b, c.Bounds())) {
                std::fprintf(stderr, "label \"%s\" runs into control %d\n", labels[i].text.c_str(), c.tag);
                ++faults;
            }
        }
        for (size_t j = i + 1; j < labels.size(); ++j) {
            const InkBox& o = boxes[j];
            // Rounded outwards to whole pixels, since the test takes an integer Rect; 10.2 to 20.7
            // becomes 10 to 21, which only makes the test stricter.
            const Rect r = {int(std::floor(o.left)), int(std::floor(o.top)), int(std::ceil(o.right)),
                            int(std::ceil(o.bottom))};
            if (overlaps(b, r)) {
                std::fprintf(stderr, "labels \"%s\" and \"%s\" overlap\n", labels[i].text.c_str(),
                             labels[j].text.c_str());
                ++faults;
            }
        }
        bool inBox = false;
        for (const Section& sec : Sections()) {
            const Rect r = sec.box;
            // One box has to hold the whole label, a pixel clear of its edges; lying across two
            // boxes does not count.
            if (b.left >= r.left + 1 && b.right <= r.right - 1 && b.top >= r.top + 1 && b.bottom <= r.bottom - 1)
                inBox = true;
        }
        if (!inBox) {
            std::fprintf(stderr, "label \"%s\" is not inside a section box\n", labels[i].text.c_str());
            ++faults;
        }
    }
    for (const Section& sec : Sections()) {
        for (int tag : sec.tags) {
            // Touching the edge is allowed. A tag that is missing from the table ends the program
            // in Find before any count is returned.
            if (!sec.box.Contains(Find(tag).Bounds())) {
                std::fprintf(stderr, "control %d sticks out of its section box\n", tag);
                ++faults;
            }
        }
    }
    // Comparing addresses takes each pair once; both point into the one shared vector, so their
    // order is defined. Boxes that only share an edge do not intersect.
    for (const Section& a : Sections())
        for (const Section& b : Sections())
            if (&a < &b && a.box.Intersects(b.box)) {
                std::fprintf(stderr, "section boxes overlap\n");
                ++faults;
            }
    // Zero means the layout holds. One label can add several faults.
    return faults;
}

// Uses fixed offsets from the top left corner: the arrow ends at 22 and the front sheet at 11, so
// the menu must be larger than that.
void DrawCopyIcon(cairo_t* cr, const Rect& r)
{
    const double x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 3);
    SetColour(cr, Rgb(30, 38, 34));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Rgb(96, 114, 104));
    cairo_stroke(cr);
    // Two sheets, one over the other, and a menu arrow.
    cairo_rectangle(cr, x + 4.5, y + 2.5, 6, 6);
    SetColour(cr, Rgb(150, 176, 160));
    cairo_stroke(cr);
    // Blanks the part of the back sheet that the front one covers, or both outlines would show
    // through each other.
    cairo_rectangle(cr, x + 7, y + 5, 6, 5);
    SetColour(cr, Rgb(30, 38, 34));
    cairo_fill(cr);
    cairo_rectangle(cr, x + 7.5, y + 4.5, 6, 6);
    SetColour(cr, Rgb(200, 226, 208));
    cairo_stroke(cr);
    cairo_move_to(cr, x + 16, y + 5);
    cairo_line_to(cr, x + 22, y + 5);
    cairo_line_to(cr, x + 19, y + 8.5);
    cairo_close_path(cr);
    SetColour(cr, Rgb(200, 226, 208));
    cairo_fill(cr);
}

void DrawSectionBox(cairo_t* cr, const Section& s)
{
    const Rect r = s.box;
    const double x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
    SetColour(cr, kBox);
    cairo_fill(cr);
    if (s.tab) {
        // Header strip with the page tab and the copy menu.
        cairo_save(cr);
        RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
        // Keeps the square header strip from painting over the rounded corners. The restore below
        // lifts the clip again, before the rim is drawn.
        cairo_clip(cr);
        cairo_rectangle(cr, x, y, w, 24);
        VerticalGradient(cr, y, y + 24, Rgb(64, 77, 70), kBoxHeader);
        cairo_fill(cr);
        cairo_move_to(cr, x, y + 24.5);
        cairo_line_to(cr, x + w, y + 24.5);
        cairo_set_line_width(cr, 1);
        SetColour(cr, kBoxShadow);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    // Raised rim: light top-left, dark bottom-right.
    cairo_set_line_width(cr, 1);
    // Drawn after the header so that the rim lies on top of it.
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
    SetColour(cr, kBoxShadow);
    cairo_stroke(cr);
    cairo_move_to(cr, x + 5, y + 1.5);
    cairo_line_to(cr, x + w - 5, y + 1.5);
    cairo_move_to(cr, x + 1.5, y + 5);
    cairo_line_to(cr, x + 1.5, y + h - 5);
    SetColour(cr, Rgb(255, 255, 255, 22));
    cairo_stroke(cr);
}

// Paints from back to front: what comes later covers what is there, so the labels come last.
void DrawBackground(cairo_t* cr, int /*w*/, int h)
{
    VerticalGradient(cr, 0, h, Rgb(40, 47, 43), Rgb(28, 33, 30));
    cairo_paint(cr);
    for (const Section& s : Sections()) DrawSectionBox(cr, s);

    // Panel well and the info line.
    RoundedRect(cr, 8.5, 8.5, 319, 187, 7);
    SetColour(cr, kWell);
    cairo_fill_preserve(cr);
    SetColour(cr, Rgb(90, 106, 96));
    // Uses the line width of 1 that DrawSectionBox left in the context.
    cairo_stroke(cr);
    LcdBox(cr, 7, 205, 322, 24);

    // Copy menus draw nothing themselves: their icon is here.
    for (int page = kPageWave; page <= kPageGlobal; ++page) DrawCopyIcon(cr, Find(CopyMenuOf(page)).Bounds());

    // Menus that show their entry as text stand on a display window.
    for (int tag : {kParamShaperType, kParamModOptionsPitch, kParamModOptionsFilter, kParamModOptionsVolume,
                    kParamLfo1ModOptions, kParamLfo2ModOptions, kParamLfo3ModOptions, kParamGlobalCategory}) {
        const Rect r = Find(tag).Bounds();
        // One pixel larger on each side, so the rim surrounds the menu's own rectangle rather than
        // lying in it: 60 by 14 gets a window of 62 by 16.
        LcdBox(cr, r.left - 1, r.top - 1, r.right - r.left + 2, r.bottom - r.top + 2);
    }

    // The preset menu is an invisible hot spot: draw its button.
    {
        const Rect r = Find(kTagPresetFileMenu).Bounds();
        cairo_save(cr);
        cairo_translate(cr, r.left, r.top);
        // No text here: the word on the button comes with the labels below.
        DrawKey(cr, r.right - r.left, r.bottom - r.top, false, "");
        cairo_move_to(cr, r.right - r.left - 11, 6);
        cairo_line_to(cr, r.right - r.left - 5, 6);
        cairo_line_to(cr, r.right - r.left - 8, 9.5);
        cairo_close_path(cr);
        SetColour(cr, kTitle);
        cairo_fill(cr);
        cairo_restore(cr);
    }

    // Meters show the background where they are not lit: unlit LEDs here.
    for (int tag : {kPlaceMeterLeft, kPlaceMeterRight}) {
        const Rect r = Find(tag).Bounds();
        cairo_rectangle(cr, r.left - 1, r.top - 1, r.right - r.left + 2, r.bottom - r.top + 2);
        SetColour(cr, Rgb(8, 10, 9));
        cairo_fill(cr);
        // Covers the control's rectangle row by row, so its height must be that of the lit meter
        // image for the LEDs to line up.
        DrawMeterUnlit(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    {
        // The clip lamp, unlit.
        const Rect r = Find(kPlaceClipLamp).Bounds();
        const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
        cairo_arc(cr, cx, cy, 5, 0, 2 * kPi);
        SetColour(cr, Rgb(10, 8, 8));
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, 3.8, 0, 2 * kPi);
        SetColour(cr, Rgb(84, 28, 24));
        cairo_fill(cr);
    }

    // Name of the instrument, in the free end of the program row.
    Text(cr, "LUMRA SORAK", 326, 362, 15, true, kRight, Rgb(160, 186, 168));

    // The same list that CheckLayout measures. The instrument's name above is not in it, so the
    // check does not cover that text.
    for (const Label& l : BuildLabels()) Text(cr, l.text, l.x, l.baseline, l.size, l.bold, l.align, l.colour);
}

}  // namespace imagegen
