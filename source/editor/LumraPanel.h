// The waveform and envelope panel in the upper left of the editor window.
// It shows one page at a time for the current instrument of the current
// program (page tags 119..127: waveform designer, six envelope editors,
// voices, oscilloscope) or the help text. The mouse edits the waveform points
// and envelope breakpoints of the engine's current program and, for the
// waveform, the copies the instrument's voices play: the engine makes each
// edit as it makes a parameter change, and the panel reads the program once
// the changes it has sent are made.
#pragma once

#include <cstdint>

#include "vstgui/vstgui.h"

class EditorPort;
class LumraSorak;
class HelpPages;
struct ADSRgraph;
struct Instrument;
struct TimeGraph;

class LumraPanel : public CControl {
public:
    static constexpr int kWidth = 312;
    static constexpr int kHeight = 180;
    static constexpr int kCurveSamples = 157;

    // The listener must be the editor (or null: the panel then stays inert).
    LumraPanel(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
    ~LumraPanel() override;

    long notify(CBaseObject* sender, const char* message) override;
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* type) const override;

    // Mouse handling; points in window coordinates.
    CMouseEventResult MouseDownWaveShapers(CPoint& where, long buttons);
    CMouseEventResult MouseMovedWaveShapers(CPoint& where, long buttons);
    CMouseEventResult MouseDownADSREnvelope(CPoint& where, long buttons, ADSRgraph* graph, float offset, float scale);
    CMouseEventResult MouseMovedADSREnvelope(CPoint& where, long buttons, ADSRgraph* graph, float offset, float scale);
    static void SetXLimit(ADSRgraph* graph, int index, float& time);

    // Page drawers (panel coordinates).
    void DrawADSREnvelope(CDrawContext* context, ADSRgraph* graph, ADSRgraph* shadow, float offset, float scale);
    void DrawWaveShapers(CDrawContext* context);
    // The voice page: each playing instrument's waveform as its voice shapes
    // it now.
    void DrawVoiceSorak(CDrawContext* context);
    // The global page: the output as an oscilloscope trace.
    void DrawSnake(CDrawContext* context);
    // Removes the inner points of flat runs, then draws the polyline.
    static void drawOptLines(CDrawContext* context, CPoint* points, const long& count);

    // One period of a waveform sampled at kCurveSamples positions from
    // `start`, each clamped to -1..1, from the stored levels or the playing
    // ones. An empty or damaged graph gives a flat line at 0.
    static void SampleCurve(const TimeGraph& graph, bool stored, float start, float* out);

    // The instrument being edited and the shape a page edits (null for the
    // other pages), with its level map.
    Instrument* CurrentInstrument() const;
    int CurrentInstrumentIndex() const;
    ADSRgraph* PageEnvelope(int pageTag, float& offset, float& scale, ADSRgraph** shadow = nullptr) const;
    bool LfoShowsGain(int lfo) const;

    EditorPort* editor;
    LumraSorak* engine;
    int32_t panelRect[4];
    COffscreenContext* offscreen = nullptr;
    CBitmap* offscreenBitmap = nullptr;
    int32_t page = 0;
    int32_t newPointType = 0;
    int32_t paintMode = 0;
    // What the panel shows: the page of `page`, or the help text.
    enum ScreenMode : int32_t { kShowPages = 0, kShowHelp = 2 };
    ScreenMode screenMode = kShowPages;
    char panelText[64] = {};
    int32_t fadeCount = 127;
    int32_t waveHighlight = -1;
    int32_t pulse = 140;
    int32_t pulseStep = 16;
    float grabX = 0;
    float grabY = 0;
    int32_t selectedPoint = -1;
    int32_t envelopeHighlight = -1;
    HelpPages* help = nullptr;
    // The last complete scope capture, drawn until the next one is complete.
    float shownScope[2][kCurveSamples] = {};

private:
    // Lets the offscreen picture go when a drawing ran short of memory in it.
    void DropFailedOffscreen();
    // Copies the instrument's waveform over the copies its voices play.
    void CopyWaveformToVoices(int instrument, bool refreshDC);
    // Begin-edit was sent for a press the kit will not release: end it.
    CMouseEventResult Finish(CMouseEventResult result);

    // What the press being dragged edits; moves only apply to it.
    bool dragging = false;
    int32_t dragPage = 0;
    const void* dragProgram = nullptr;
    int32_t dragInstrument = -1;
};
