// The panel's mouse editing: waveform points and envelope breakpoints are
// moved, added and removed in the engine's current program and, for the
// waveform, in the copies the instrument's voices play. A move is sent to the
// engine, which makes it as it makes a parameter change (by the audio thread
// between two blocks while it renders); an add or a remove changes the point
// count the voices play, so it is made with rendering held.
#include "editor/LumraPanel.h"

#include <cmath>
#include <optional>

#include "editor/EditorPlaces.h"
#include "editor/EditorPort.h"
#include "editor/HelpPages.h"
#include "editor/PanelScale.h"
#include "engine/LumraSorak.h"
#include "engine/Voice.h"

namespace {

constexpr float kHitRadius2 = 100.0f;
constexpr long kLeftOrRight = kLButton | kRButton;
constexpr long kRemoveButtons = kRButton | kShift | kApple;

}  // namespace

using namespace panelscale;


CMouseEventResult LumraPanel::Finish(CMouseEventResult result)
{
    // The kit sends no release after these results, so the edit ends here.
    if (result != kMouseEventHandled) {
        dragging = false;
        endEdit();
    }
    return result;
}

CMouseEventResult LumraPanel::onMouseDown(CPoint& where, const long& buttons)
{
    const LumraSorak::ControlLock turn(engine);
    if (!(buttons & kLeftOrRight) || !engine || !engine->pCurrentProgram)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    dragging = false;
    // The shapes are read as the edits sent so far have left them.
    engine->SyncParameters();
    if (screenMode == kShowHelp)
        return CMouseEventResult(help->MouseDownHelpScreen(where, buttons));
    dragPage = page;
    dragProgram = engine->pCurrentProgram;
    dragInstrument = CurrentInstrumentIndex();
    CMouseEventResult result = kMouseEventNotHandled;
    if (page == kPageWave) {
        dragging = true;
        result = MouseDownWaveShapers(where, buttons);
    } else if (page >= kPagePitch && page <= kPageLfo3) {
        float offset = 0, scale = 1;
        ADSRgraph* graph = PageEnvelope(page, offset, scale);
        dragging = true;
        result = MouseDownADSREnvelope(where, buttons, graph, offset, scale);
    }
    return Finish(result);
}

CMouseEventResult LumraPanel::onMouseMoved(CPoint& where, const long& buttons)
{
    const LumraSorak::ControlLock turn(engine);
    if (!(buttons & kLeftOrRight) || !engine || !engine->pCurrentProgram)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    engine->SyncParameters();
    if (screenMode == kShowHelp)
        return CMouseEventResult(help->MouseMovedHelpScreen(where, buttons));
    // A move edits only what its press grabbed: after a change of page,
    // program or instrument the index means nothing in the shape shown.
    if (!dragging || page != dragPage || engine->pCurrentProgram != dragProgram ||
        CurrentInstrumentIndex() != dragInstrument)
        return page >= kPageWave && page <= kPageLfo3 ? kMouseEventHandled
                                                                                 : kMouseEventNotHandled;
    if (page == kPageWave)
        return MouseMovedWaveShapers(where, buttons);
    if (page >= kPagePitch && page <= kPageLfo3) {
        float offset = 0, scale = 1;
        ADSRgraph* graph = PageEnvelope(page, offset, scale);
        return MouseMovedADSREnvelope(where, buttons, graph, offset, scale);
    }
    return kMouseEventNotHandled;
}

CMouseEventResult LumraPanel::onMouseUp(CPoint&, const long&)
{
    envelopeHighlight = -1;
    waveHighlight = -1;
    dragging = false;
    setDirty(true);
    help->onMouseUp();
    endEdit();
    return kMouseEventHandled;
}

void LumraPanel::SetXLimit(ADSRgraph* graph, int index, float& time)
{
    time = std::max(time, kMinTime);
    if (index >= 1 && index <= 3)
        time = std::max(time, graph->Time(index - 1) + kMinTime);
}

CMouseEventResult LumraPanel::MouseDownADSREnvelope(CPoint& where, long buttons, ADSRgraph* graph, float offset,
                                                    float scale)
{
    selectedPoint = -1;
    if (!graph)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    const float mx = float(where.h - panelRect[0]);
    const float my = float(where.v - panelRect[1]);
    float best = kHitRadius2;
    for (int k = 0; k < 4; ++k) {
        const float px = kEnvTimeScale * graph->Time(k);
        if (px < -2.0f)
            continue;
        const float dx = px - mx;
        const float dy = (90.0f - (scale * graph->Level(k) + offset) * kLevelScale) - my;
        const float d = dx * dx + dy * dy;
        if (d < best) {
            selectedPoint = k;
            grabX = std::trunc(dx);
            grabY = std::trunc(dy);
            best = d;
        }
    }
    if (selectedPoint < 0) {
        envelopeHighlight = -1;
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    envelopeHighlight = selectedPoint;
    return MouseMovedADSREnvelope(where, buttons, graph, offset, scale);
}

CMouseEventResult LumraPanel::MouseMovedADSREnvelope(CPoint& where, long buttons, ADSRgraph* graph, float offset,
                                                     float scale)
{
    if (!graph || selectedPoint < 0 || selectedPoint > 3)
        return kMouseEventHandled;
    const float x = float(where.h) + grabX - float(panelRect[0]);
    const float y = float(where.v) + grabY - float(panelRect[1]);
    float t;
    if (x < 0.0f)
        t = kMinTime;
    else if (x >= 312.0f)
        t = kMaxTime;
    else
        t = std::max(x * kEnvTimeInverse, kMinTime);
    float u;
    if (y < 0.0f)
        u = kTopLevel;
    else if (y >= 180.0f)
        u = kBottomLevel;
    else
        u = (90.0f - y) * kLevelInverse;
    float v = (buttons & kControl) ? 0.0f : std::min((u - offset) / scale, 1.0f);
    v = std::max(v, offset == 0.0f ? -1.0f : 0.0f);
    SetXLimit(graph, selectedPoint, t);
    Instrument* inst = CurrentInstrument();
    for (int e = 0; inst && e < LumraSorak::kInstrumentEnvelopes; ++e) {
        if (LumraSorak::InstrumentEnvelope(*inst, e) == graph) {
            engine->SetEnvelopePoint(CurrentInstrumentIndex(), e, selectedPoint, v, t);
            break;
        }
    }
    setDirty(true);
    return kMouseEventHandled;
}

void LumraPanel::CopyWaveformToVoices(int instrument, bool refreshDC)
{
    Instrument* inst = &engine->pCurrentProgram->insts[instrument];
    for (Voice* voice : engine->voices) {
        if (!voice || voice->pInstrument != inst || !voice->pGraph)
            continue;
        TimeGraph* copy = voice->pGraph;
        *copy = inst->pWaveform;
        copy->JumpTo(0);
        copy->Evaluate(0);
        if (refreshDC)
            copy->RunEvalDC();
    }
}

CMouseEventResult LumraPanel::MouseDownWaveShapers(CPoint& where, long buttons)
{
    const int mx = std::clamp(int(where.h - panelRect[0]), 0, kWidth - 1);
    const int my = std::clamp(int(where.v - panelRect[1]), 0, kHeight - 1);
    const int k = CurrentInstrumentIndex();
    TimeGraph& graph = engine->pCurrentProgram->insts[k].pWaveform;
    selectedPoint = -1;
    float best = kHitRadius2;
    const int n = std::clamp(graph.numPoints, 0, int(TimeGraph::kMaxPoints));
    for (int i = 0; i < n; ++i) {
        const float px = kWaveXScale * graph.points[i].x;
        if (px < 0.0f)
            continue;
        const float dx = px - float(mx);
        const float dy = (90.0f - kLevelScale * graph.points[i].y) - float(my);
        const float d = dx * dx + dy * dy;
        if (d < best) {
            selectedPoint = i;
            grabX = dx;
            grabY = dy;
            best = d;
        }
    }
    waveHighlight = selectedPoint;

    // Adding and removing points change the point count of the copies the
    // audio thread plays: made between two blocks, the next one waiting.
    std::optional<LumraSorak::BetweenBlocks> hold;
    if (selectedPoint < 0) {
        if ((buttons & kLeftOrRight) != kLButton) {
            setDirty(true);
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        hold.emplace(*engine);
        const int i = graph.AddPoint(float(mx) * kWaveXInverse, float(90 - my) * kLevelInverse, newPointType);
        if (i < 0)
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        selectedPoint = i;
        waveHighlight = i;
        grabX = grabY = 0;
        CopyWaveformToVoices(k, false);
    } else if (paintMode == 1) {
        engine->SetWavePointType(k, selectedPoint, newPointType);
    }

    if ((buttons & kRemoveButtons) && selectedPoint != 0) {
        if (!hold)
            hold.emplace(*engine);
        graph.RemovePoint(selectedPoint);
        CopyWaveformToVoices(k, true);
        hold.reset();
        setDirty(true);
        waveHighlight = -1;
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return MouseMovedWaveShapers(where, buttons);
}

CMouseEventResult LumraPanel::MouseMovedWaveShapers(CPoint& where, long buttons)
{
    // A paint on the press may still be on its way.
    engine->SyncParameters();
    const int k = CurrentInstrumentIndex();
    const TimeGraph& graph = engine->pCurrentProgram->insts[k].pWaveform;
    const int s = selectedPoint;
    if (s < 0 || s >= graph.numPoints || graph.numPoints > TimeGraph::kMaxPoints) {
        setDirty(true);
        return kMouseEventHandled;
    }
    const int xi = std::clamp(int(Whole(float(where.h - panelRect[0]) + grabX)), 0, kWidth - 1);
    const int yi = std::clamp(int(Whole(float(where.v - panelRect[1]) + grabY)), 0, kHeight - 1);
    if (buttons & kLButton) {
        const float wx = std::clamp(float(xi) * kWaveXInverse, 0.005f, 1.0f);
        const float wy = float(90 - yi) * kLevelInverse;
        // Where the engine's re-sort puts the point, worked out on a copy of
        // the program's points before the move is sent.
        TimeGraph moved = ShownWaveform(graph);
        if (s != 0)
            moved.points[s].x = wx;
        moved.points[s].y = wy;
        selectedPoint = moved.Evaluate(s);
        waveHighlight = selectedPoint;
        engine->MoveWavePoint(k, s, wx, wy, paintMode == 1 ? newPointType : -1);
    }
    setDirty(true);
    return kMouseEventHandled;
}
