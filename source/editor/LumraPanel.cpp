/*
 * Draws the editor's waveform, envelope, voice and oscilloscope pages for the current instrument,
 * or hands over to the help text. Control starts in draw, which holds the engine's lock, brings
 * the program up to date and sends the current page to its drawer; the drawers use editor, engine
 * and program untested because draw has tested them. The waveform drawers work on a local copy of
 * the graph, add the voice's shaper values to it, sample it with SampleCurve and pass the pixels
 * to drawOptLines. The voice and oscilloscope pages share one offscreen picture that persists
 * between drawings; draw makes it before either runs and drops it if it failed.
 */
#include "editor/LumraPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "editor/EditorPlaces.h"
#include "editor/EditorPort.h"
#include "editor/HelpPages.h"
#include "editor/PanelScale.h"
#include "engine/LumraSorak.h"
#include "engine/Voice.h"

namespace {

const CColor MarkerColour{80, 120, 100, 255};
// The fourth number is the alpha. The two Back colours repeat the greens of the edited envelope at
// 100 instead of 200, so the shadow envelope shows fainter behind it.
const CColor ShadeUnderColourBack{116, 168, 146, 100};
const CColor ShadeUnder2ColourBack{108, 161, 138, 100};
const CColor ShadeUnderColour{116, 168, 146, 200};
const CColor ShadeUnder2Colour{108, 161, 138, 200};
const CColor InSideLineColour{175, 225, 195, 255};
const CColor SelectedCurveColour{170, 225, 195, 255};
const CColor OtherCurveColour{110, 165, 145, 255};
const CColor ShapedCurveColour{85, 112, 97, 255};
const CColor ShaperLineColour{93, 159, 134, 255};
const CColor kLabelColour{255, 255, 255, 255};
constexpr const char* kVersion = "1.31";

}  // namespace

using namespace panelscale;

// The engine is reached through the editor, so a listener that yields no editor leaves both
// pointers null; draw and the lookups test for that. The rectangle is cut to whole pixels because
// it becomes the drawing offset.
LumraPanel::LumraPanel(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CControl(size, listener, tag, background),
      editor(EditorPort::Of(listener)),
      engine(editor ? editor->Engine() : nullptr),
      panelRect{int32_t(size.left), int32_t(size.top), int32_t(size.right), int32_t(size.bottom)}
{
    help = new HelpPages(size, listener, this);
}

LumraPanel::~LumraPanel()
{
    // The context goes before the bitmap it draws into, the same order as in DropFailedOffscreen.
    if (offscreen)
        offscreen->forget();
    if (offscreenBitmap)
        offscreenBitmap->forget();
    delete help;
}

bool LumraPanel::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "LumraPanel") == 0) || CControl::isTypeOf(type);
}

long LumraPanel::notify(CBaseObject*, const char* message)
{
    // Compares the pointer, not the text, so only a message sent with the kit's own timer constant
    // is taken; everything else returns 0 as not handled.
    if (message != kMsgTimer)
        return 0;
    // Replays the last mouse position and buttons to the help pages on each tick, so a mouse held
    // still keeps acting there. Marking the panel dirty asks for the redraw, which also moves the
    // pulse and the fading text on.
    CPoint p = help->lastPoint;
    help->MouseMovedHelpScreen(p, help->buttons);
    setDirty(true);
    return 1;
}

// ---------------------------------------------------------------------------
// Model lookups

int LumraPanel::CurrentInstrumentIndex() const
{
    // Returns -1 while there is no engine or no program. CurrentInstrument turns any negative
    // index into null, and PageEnvelope passes that null on.
    if (!engine || !engine->pCurrentProgram)
        return -1;
    return engine->pCurrentProgram->SelectedInstrument();
}

Instrument* LumraPanel::CurrentInstrument() const
{
    const int k = CurrentInstrumentIndex();
    return k < 0 ? nullptr : &engine->pCurrentProgram->insts[k];
}

bool LumraPanel::LfoShowsGain(int lfo) const
{
    // The display switches sit at every second tag, so LFO index 2 reads tag kTagLfoEnvDisplay +
    // 4. An index outside 0..2 or a missing control counts as showing the speed envelope.
    if (!editor || lfo < 0 || lfo > 2)
        return false;
    const CControl* c = editor->ControlAt(kTagLfoEnvDisplay + 2 * lfo);
    return c && c->getValue() != 0.0f;
}

// Picks the envelope a page tag stands for, with the map scale * level + offset that places it on
// the panel. An LFO page has two envelopes: the one its switch shows is returned, the other goes
// to shadow. Without an instrument the result is null and offset and scale stay unset, so callers
// must test the result first.
ADSRgraph* LumraPanel::PageEnvelope(int pageTag, float& offset, float& scale, ADSRgraph** shadow) const
{
    if (shadow)
        *shadow = nullptr;
    Instrument* inst = CurrentInstrument();
    if (!inst)
        return nullptr;
    // With -1 and 2 a level of 0..1 spreads over -1..1, so 0 is drawn at the bottom and 0.5 on the
    // middle line. The pitch page replaces these with 0 and 1, which puts level 0 on the middle
    // line.
    offset = -1.0f;
    scale = 2.0f;
    switch (pageTag) {
    case kPagePitch:
        offset = 0.0f;
        scale = 1.0f;
        return &inst->pitchADSR;
    case kPageGain:
        return &inst->ampADSR;
    case kPageFilter:
        return &inst->filterADSR;
    case kPageLfo1:
    case kPageLfo2:
    case kPageLfo3: {
        LFOblock& lfo = inst->lfo[pageTag - kPageLfo1];
        const bool gain = LfoShowsGain(pageTag - kPageLfo1);
        if (shadow)
            *shadow = gain ? &lfo.speedADSR : &lfo.gainADSR;
        return gain ? &lfo.gainADSR : &lfo.speedADSR;
    }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void LumraPanel::draw(CDrawContext* context)
{
    // Held until draw returns, so the program pointer tested below and the instruments the page
    // drawers read stay under the same lock for the whole picture.
    const LumraSorak::ControlLock turn(engine);
    if (!editor || !editor->IsOpen() || !engine || !engine->pCurrentProgram) {
        setDirty(false);
        return;
    }
    // The program as the audio thread has made the changes sent so far.
    engine->SyncParameters();
    const CRect whole(0, 0, kWidth, kHeight);
    // From here on coordinates count from the panel's own corner, 0..311 across and 0..179 down.
    // The offset goes back to 0, 0 at the end for whatever draws next with this context.
    context->setOffset(CPoint(panelRect[0], panelRect[1]));
    context->setClipRect(whole);
    if (CBitmap* back = editor->Bitmap(kBitmapPanelBackground))
        back->draw(context, whole, CPoint(0, 0));
    if (!offscreen) {
        // Made whole or not at all: a bitmap with no picture (memory ran
        // out) would leave the panel drawing into nothing for good.
        CBitmap* bitmap = new CBitmap(getFrame(), kWidth, kHeight);
        if (!bitmap->getSurface()) {
            bitmap->forget();
            throw std::bad_alloc();
        }
        // Until offscreenBitmap takes it, the new bitmap is held only by this local pointer, so a
        // throw from the constructor must release it here. Both members then stay null and the
        // next drawing tries again.
        try {
            offscreen = new COffscreenContext(context, bitmap, true);
        } catch (...) {
            bitmap->forget();
            throw;
        }
        offscreenBitmap = bitmap;
        offscreen->setDrawMode(kAntialias);
        offscreen->setOffset(CPoint(0, 0));
    }
    // Cairo keeps a failure for good in the picture and the context it
    // met: an offscreen picture that ran short of memory goes, however the
    // drawing ends, and the next drawing makes a new one.
    struct Checked {
        LumraPanel& panel;
        ~Checked() { panel.DropFailedOffscreen(); }
    } checked{*this};
    context->setDrawMode(kAntialias);

    // Moves the highlight ring's alpha up and down by one step per drawing. From 140 it goes to
    // 156, turns, falls to 76, turns again, and so on; it has to stay within 0..255 because it is
    // used as a byte.
    pulse += pulseStep;
    if (pulse < 80 || pulse > 150)
        pulseStep = -pulseStep;

    context->setFontColor(MarkerColour);
    context->setFont(kNormalFontSmaller, 0, kBoldFace);
    const CRect titleRect(98, 1, 285, 12);
    // Sets font and colour itself because the page drawers change them, and two pages write their
    // title after drawing.
    auto title = [&](const char* text) {
        context->setFontColor(MarkerColour);
        context->setFont(kNormalFontSmaller, 0, kBoldFace);
        context->drawString(text, titleRect, false, kRightText);
    };
    if (screenMode == kShowHelp) {
        // The help pages draw in window coordinates. The panel offset must come back afterwards,
        // since the frame picture below is placed in panel coordinates.
        context->setOffset(CPoint(0, 0));
        help->DrawHelp(context);
        context->setOffset(CPoint(panelRect[0], panelRect[1]));
    } else {
        Instrument* inst = CurrentInstrument();
        switch (page) {
        case kPageWave:
            title("Wave Design");
            DrawWaveShapers(context);
            break;
        case kPagePitch:
            title("Pitch Envelope");
            DrawADSREnvelope(context, &inst->pitchADSR, nullptr, 0.0f, 1.0f);
            break;
        case kPageGain:
            title("Gain Envelope");
            DrawADSREnvelope(context, &inst->ampADSR, nullptr, -1.0f, 2.0f);
            break;
        case kPageFilter:
            title("Filter Envelope");
            DrawADSREnvelope(context, &inst->filterADSR, nullptr, -1.0f, 2.0f);
            break;
        case kPageLfo1:
        case kPageLfo2:
        case kPageLfo3: {
            // The LFO page tags are used as consecutive numbers, so the difference is the index
            // into lfo, and the title adds 1. The choice between gain and speed repeats the one in
            // PageEnvelope; change both together, or the panel draws another envelope than
            // PageEnvelope names.
            const int n = page - kPageLfo1;
            LFOblock& lfo = inst->lfo[n];
            char text[32];
            if (LfoShowsGain(n)) {
                std::snprintf(text, sizeof text, "LFO %d Gain Envelope", n + 1);
                title(text);
                DrawADSREnvelope(context, &lfo.gainADSR, &lfo.speedADSR, -1.0f, 2.0f);
            } else {
                std::snprintf(text, sizeof text, "LFO %d Speed Envelope", n + 1);
                title(text);
                DrawADSREnvelope(context, &lfo.speedADSR, &lfo.gainADSR, -1.0f, 2.0f);
            }
            break;
        }
        case kPageVoice:
            // Drawn before the title, unlike the other pages: the drawer ends by copying its
            // offscreen picture over the whole panel, which would cover a title already there. The
            // global page follows the same order.
            DrawVoiceSorak(context);
            title("Voice");
            break;
        case kPageGlobal:
            DrawSnake(context);
            title("Global");
            break;
        default:
            break;
        }
    }

    if (fadeCount > 0 && screenMode == kShowPages) {
        // Counted down before use, so the alpha starts at 2 * 126 = 252, fits a byte and reaches 0
        // on the last pass. Drawings of the help text don't use up the count.
        --fadeCount;
        context->setFont(kNormalFontSmaller, 0, kBoldFace);
        context->setFontColor(CColor{170, 225, 195, static_cast<unsigned char>(2 * fadeCount)});
        std::snprintf(panelText, sizeof panelText, "V. %s Intel binary active", kVersion);
        context->drawString(panelText, CRect(3, 2, 309, 12), false, kLeftText);
    }
    // The page drawers may have set their own clip, so it is set again; the frame then goes over
    // everything drawn so far, partly transparent.
    context->setClipRect(whole);
    if (CBitmap* frame = editor->Bitmap(kBitmapPanelFrame))
        frame->drawAlphaBlend(context, whole, CPoint(0, 0), 155);
    setDirty(false);
    context->setOffset(CPoint(0, 0));
}

void LumraPanel::DropFailedOffscreen()
{
    // The offscreen context and its bitmap exist as a pair, so testing the context alone covers
    // both. Either one may carry the failure, hence the two checks. Clearing both pointers is what
    // makes draw build a new pair.
    if (!offscreen ||
        (offscreen->isWhole() && cairo_surface_status(offscreenBitmap->getSurface()) == CAIRO_STATUS_SUCCESS))
        return;
    offscreen->forget();
    offscreenBitmap->forget();
    offscreen = nullptr;
    offscreenBitmap = nullptr;
}

// Works in place and overwrites the caller's array: out never passes i, so a point is read before
// its slot is reused. Heights 90, 90, 90, 80 keep the first 90, the last 90 and the 80, which
// preserves the corner. The final point is kept even in a flat run, so the line reaches its end.
void LumraPanel::drawOptLines(CDrawContext* context, CPoint* points, const long& count)
{
    bool keep = true;
    CCoord last = -10;
    long out = 0;
    for (long i = 0; i < count; ++i) {
        const CPoint p = points[i];
        if (p.v == last && i != count - 1) {
            keep = false;
            continue;
        }
        if (!keep && i >= 2) {
            points[out++] = points[i - 1];
            keep = true;
        }
        points[out++] = p;
        last = p.v;
    }
    context->drawLines(points, out);
}

void LumraPanel::DrawADSREnvelope(CDrawContext* context, ADSRgraph* graph, ADSRgraph* shadow, float offset,
                                  float scale)
{
    const CRect whole(0, 0, kWidth, kHeight);
    context->setFrameColor(MarkerColour);
    context->setLineWidth(1);
    context->setLineStyle(kLineSolid);
    auto line = [&](CCoord x0, CCoord y0, CCoord x1, CCoord y1) {
        context->moveTo(CPoint(x0, y0));
        context->lineTo(CPoint(x1, y1));
    };
    if (offset == 0.0f)
        line(0, 90, 312, 90);
    line(0, 12, 312, 12);
    line(0, 167, 312, 167);
    context->setClipRect(whole);
    context->setDrawMode(kAntialias);
    // The pixel row of level 0: 90 when offset is 0, or one kLevelScale lower when it is -1. The
    // filled shapes stand on this row and the outline starts from it.
    const CCoord base = Whole(90.0f - kLevelScale * offset);
    auto levelY = [&](const ADSRgraph* g, int k) { return 90.0f - (scale * g->Level(k) + offset) * kLevelScale; };

    // Fills four pieces, each a quadrilateral between the base row and the line from the previous
    // breakpoint to this one. The last piece takes the second colour.
    auto shade = [&](const ADSRgraph* g, const CColor& fill, const CColor& fillRelease) {
        CCoord prevX = 3, prevY = base;
        for (int k = 0; k < 4; ++k) {
            // The first breakpoint lies one pixel further right than the outline puts it, so a
            // first time of 0 still gives a sliver from 3 to 4 instead of an empty shape.
            const CCoord X = Whole(kEnvTimeScale * g->Time(k) + (k == 0 ? 4.0f : 3.0f));
            const CCoord Y = Whole(levelY(g, k));
            const CPoint poly[4] = {CPoint(prevX, base), CPoint(X, base), CPoint(X, Y), CPoint(prevX, prevY)};
            context->setFillColor(k < 3 ? fill : fillRelease);
            if (k < 3)
                context->setFrameColor(fill);
            context->drawPolygon(poly, 4, kDrawFilled, true);
            prevX = X;
            prevY = Y;
        }
    };
    // The shadow comes first so that the edited envelope lies over it.
    if (shadow)
        shade(shadow, ShadeUnderColourBack, ShadeUnder2ColourBack);
    shade(graph, ShadeUnderColour, ShadeUnder2Colour);

    context->setDrawMode(kAntialias);
    context->moveTo(CPoint(3, base));
    context->setFrameColor(InSideLineColour);
    context->setLineWidth(1);
    for (int k = 0; k < 4; ++k)
        context->lineTo(CPoint(Whole(kEnvTimeScale * graph->Time(k) + 3.0f), Whole(levelY(graph, k))));

    context->setFrameColor(MarkerColour);
    context->setLineWidth(1);
    context->setClipRect(whole);
    CBitmap* marks = editor->Bitmap(kBitmapPointMarks);
    CBitmap* ring = editor->Bitmap(kBitmapHighlight);
    float prev = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float x = kEnvTimeScale * graph->Time(k) + 3.0f;
        if (x < -2.0f)
            continue;
        const float y = levelY(graph, k);
        if (marks)
            marks->drawAlphaBlend(context, CRect(Whole(x - 5), Whole(y - 5), Whole(x + 6), Whole(y + 6)), CPoint(0, 0),
                                  180);
        if (k == envelopeHighlight) {
            if (ring)
                ring->drawAlphaBlend(context, CRect(Whole(x - 10), Whole(y - 10), Whole(x + 11), Whole(y + 11)),
                                     CPoint(0, 0), static_cast<unsigned char>(pulse & 0xFF));
            context->setFont(kNormalFontVerySmall, 0, kNormalFace);
            context->setFontColor(kLabelColour);
            // Breakpoint times add up along the graph, so the length of one stage is the
            // difference from the previous time. The stored scale is a cube root: a difference of
            // 0.5 is shown as 0.125. The level is printed as stored, without offset and scale.
            const float seconds = graph->Time(k) - prev;
            std::snprintf(panelText, sizeof panelText, "%2.3f, %0.2f", double(seconds * seconds * seconds),
                          double(graph->Level(k)));
            CRect r(Whole(x - 32), Whole(y - 16), Whole(x + 32), Whole(y - 8));
            // The label is 64 pixels wide and centred on the point. Near an edge it is held in
            // place instead: at x = 10 it would span -22..42 and is put at -4..60.
            if (x < 28.0f) {
                r.left = -4;
                r.right = 60;
            } else if (x > 278.0f) {
                r.left = 246;
                r.right = 310;
            }
            context->drawString(panelText, r, false, kCenterText);
        }
        prev = graph->Time(k);
    }
}

void LumraPanel::SampleCurve(const TimeGraph& graph, bool stored, float start, float* out)
{
    const int n = graph.numPoints;
    if (n < 1 || n > TimeGraph::kMaxPoints) {
        std::fill(out, out + kCurveSamples, 0.0f);
        return;
    }
    auto level = [&](int i) { return stored ? graph.points[i].y : graph.points[i].yNow; };
    // Neighbour links outside the graph fall back to the point itself, so a bad link gives a flat
    // piece rather than a read past the points.
    auto index = [&](int32_t i, int s) { return i >= 0 && i < n ? i : s; };
    const float period = graph.points[n - 1].xEnd;
    int s = 0;
    float p = start;
    for (int i = 0; i < kCurveSamples; ++i) {
        // At most two periods of segments: a damaged graph cannot hold the
        // drawing here.
        int walked = 0;
        // Steps forward to the segment holding p; passing the last point wraps to the first and
        // takes one period off p. The search never goes backwards, so start must not lie before
        // the first point.
        while (p >= graph.points[s].xEnd && walked <= 2 * n + 2) {
            ++walked;
            if (++s >= n) {
                s = 0;
                p -= period;
            }
        }
        const TimePoint& pt = graph.points[s];
        const float f = (p - pt.x) * pt.invLen;
        const float y1 = level(s);
        const float y2 = level(index(graph.nextIndex[s], s));
        float v;
        switch (graph.interpolation) {
        case kInterpLine:
            v = (1.0f - f) * y1 + f * y2;
            break;
        case kInterpCosine: {
            const float u = 2.0f * f - 1.0f;
            // A smooth step made from a polynomial, equal to 3f² - 2f³: f = 0 gives 0, 0.25 gives
            // about 0.156, 0.5 gives 0.5 and 1 gives 1, with a level slope at both ends.
            const float w = (-0.5f * u * u * u + 1.0f + 1.5f * u) * 0.5f;
            v = (1.0f - w) * y1 + w * y2;
            break;
        }
        case kInterpCubic: {
            const float y0 = level(index(graph.prevIndex[s], s));
            const float y3 = level(index(graph.next2Index[s], s));
            // A cubic through four neighbouring levels. It gives y1 at f = 0 and y2 at f = 1, so
            // segments meet, but it can overshoot between them, which the clamp below catches.
            const float a0 = y1 + y3 - y2 - y0;
            v = a0 * f * f * f + (y0 - y1 - a0) * f * f + (y2 - y0) * f + y1;
            break;
        }
        default:
            // Any other interpolation value ignores the levels and draws a ramp from 0 to 1 over
            // each segment.
            v = f;
            break;
        }
        // 157 samples make 156 steps, so the last sample lies exactly 1 after the first.
        p += 1.0f / 156.0f;
        // The comparison with itself fails only for NaN, which is drawn as 0 because clamp would
        // let it through.
        out[i] = v == v ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    }
}

void LumraPanel::DrawWaveShapers(CDrawContext* context)
{
    const int k = CurrentInstrumentIndex();
    const Instrument& inst = engine->pCurrentProgram->insts[k];
    // Voices are laid out in groups with one voice per instrument, so the group's first index plus
    // k is this instrument's voice in the latest group. The range test guards the array, and
    // without a voice only the stored levels are shown.
    const int voiceIndex = engine->lastGroup.load(std::memory_order_relaxed) + k;
    const Voice* voice = voiceIndex >= 0 && voiceIndex < kNumVoices ? engine->voices[voiceIndex] : nullptr;

    // The playing levels are worked out in this local copy, so drawing leaves the instrument's own
    // waveform alone. A graph that fails the check gets n = 0 and shows no points.
    TimeGraph copy = ShownWaveform(inst.pWaveform);
    const int n = ValidWaveform(copy) ? copy.numPoints : 0;
    for (int i = 0; i < n; ++i)
        copy.points[i].yNow = copy.points[i].y;

    context->setLineStyle(kLineSolid);
    context->setFrameColor(MarkerColour);
    context->setLineWidth(1);
    auto line = [&](CCoord x0, CCoord y0, CCoord x1, CCoord y1) {
        context->moveTo(CPoint(x0, y0));
        context->lineTo(CPoint(x1, y1));
    };
    line(0, 90, 311, 90);
    line(0, 167, 311, 167);
    line(0, 12, 311, 12);
    context->setLineStyle(kLineOnOffDash);
    line(0, 51, 311, 51);
    line(0, 128, 311, 128);
    line(78, 12, 78, 167);
    line(156, 12, 156, 167);
    line(234, 12, 234, 167);
    context->setLineStyle(kLineSolid);
    context->setDrawMode(kAntialias);

    for (int i = 0; i < n; ++i) {
        TimePoint& pt = copy.points[i];
        if (pt.type == 0)
            pt.yNow = pt.y;
        else if (pt.type >= 1 && pt.type <= 4 && voice && voice->pShaper[pt.type - 1])
            pt.yNow = pt.y + voice->ShownShaper(pt.type - 1);
    }

    float values[kCurveSamples];
    CPoint points[kCurveSamples];
    auto curve = [&](bool stored) {
        SampleCurve(copy, stored, 0.0f, values);
        // Two pixels per sample spread the 157 samples over 0..312, the width of the panel.
        for (int i = 0; i < kCurveSamples; ++i)
            points[i] = CPoint(2 * i, Whole(90.0f - kLevelScale * values[i]));
        drawOptLines(context, points, kCurveSamples);
    };
    context->setFrameColor(ShapedCurveColour);
    context->setFillColor(ShapedCurveColour);
    context->setLineWidth(1);
    // The shaped curve is drawn first and thinner, so the stored curve, the one being edited,
    // stays on top.
    curve(false);
    context->setFrameColor(SelectedCurveColour);
    context->setLineWidth(2);
    context->setLineStyle(kLineSolid);
    curve(true);

    context->setLineWidth(1);
    context->setFrameColor(ShaperLineColour);
    context->setDrawMode(kCopyMode);
    CBitmap* marks = editor->Bitmap(kBitmapPointMarks);
    CBitmap* ring = editor->Bitmap(kBitmapHighlight);
    for (int i = 0; i < n; ++i) {
        const TimePoint& pt = copy.points[i];
        const float x = kWaveXScale * pt.x;
        if (x < 0.0f)
            continue;
        const float y = 90.0f - kLevelScale * pt.y;
        if (i == waveHighlight && ring)
            ring->drawAlphaBlend(context, CRect(Whole(x - 10), Whole(y - 10), Whole(x + 11), Whole(y + 11)),
                                 CPoint(0, 0), static_cast<unsigned char>(pulse & 0xFF));
        // A vertical line joins the stored level to the level playing now. The playing level is
        // clamped because stored level plus shaper can pass 1 and would leave the grid.
        context->moveTo(CPoint(Whole(x), Whole(y)));
        context->lineTo(CPoint(Whole(x), Whole(90.0f - kLevelScale * std::clamp(pt.yNow, -1.0f, 1.0f))));
        if (marks)
            marks->drawAlphaBlend(context, CRect(Whole(x - 5), Whole(y - 5), Whole(x + 6), Whole(y + 6)),
                                  CPoint(0, 12 * pt.type), 180);
    }
}

void LumraPanel::DrawVoiceSorak(CDrawContext* context)
{
    const CRect whole(0, 0, kWidth, kHeight);
    context->setDrawMode(kCopyMode);
    offscreen->setDrawMode(kAntialias);
    if (CBitmap* back = editor->Bitmap(kBitmapPanelBackground))
        back->drawAlphaBlend(offscreen, whole, CPoint(0, 0), 80);
    offscreen->setFrameColor(MarkerColour);
    offscreen->setLineWidth(1);
    offscreen->setLineStyle(kLineSolid);
    auto line = [&](CCoord x0, CCoord y0, CCoord x1, CCoord y1) {
        offscreen->moveTo(CPoint(x0, y0));
        offscreen->lineTo(CPoint(x1, y1));
    };
    line(0, 90, 311, 90);
    line(0, 12, 311, 12);
    line(0, 167, 311, 167);

    const Program& program = *engine->pCurrentProgram;
    const int current = program.SelectedInstrument();
    float values[kCurveSamples];
    CPoint points[kCurveSamples];
    for (int k = 0; k < kNumInstruments; ++k) {
        const Instrument& inst = program.insts[k];
        if (LoadShared(inst.parInstOnOff) == 0.0f)
            continue;
        const int voiceIndex = engine->lastGroup.load(std::memory_order_relaxed) + k;
        const Voice* voice = voiceIndex >= 0 && voiceIndex < kNumVoices ? engine->voices[voiceIndex] : nullptr;
        TimeGraph copy = ShownWaveform(inst.pWaveform);
        const int n = ValidWaveform(copy) ? copy.numPoints : 0;
        for (int i = 0; i < n; ++i) {
            TimePoint& pt = copy.points[i];
            if (pt.type == 0)
                pt.yNow = pt.y;
            else if (pt.type >= 1 && pt.type <= 4 && voice && voice->pShaper[pt.type - 1])
                pt.yNow = pt.y + voice->ShownShaper(pt.type - 1);
        }
        offscreen->setFrameColor(k == current ? SelectedCurveColour : OtherCurveColour);
        offscreen->setLineWidth(2);
        const float parPhase = LoadShared(inst.parPhase);
        // Keeps only the fraction, so 1.25 becomes 0.25 and -0.25 becomes 0.75, as SampleCurve
        // needs a start that is not negative. An infinite or NaN phase starts at 0.
        const float phase = std::isfinite(parPhase) ? parPhase - std::floor(parPhase) : 0.0f;
        SampleCurve(copy, false, phase, values);
        const float driveGain = LoadShared(inst.driveGain), driveMakeup = LoadShared(inst.driveMakeup);
        for (int i = 0; i < kCurveSamples; ++i) {
            const float d = values[i] * driveGain;
            // The drive curve bends loud levels over: with a makeup of 1, d = 1 gives 0.78, the
            // peak of about 0.94 comes near d = 1.9, and d = 4 is back at 0.73.
            points[i] = CPoint(2 * i, Whole(90.0f - kLevelScale * driveMakeup * d / (0.28f * d * d + 1.0f)));
        }
        drawOptLines(offscreen, points, kCurveSamples);
    }
    offscreen->copyFrom(context, whole, CPoint(0, 0));
}

void LumraPanel::DrawSnake(CDrawContext* context)
{
    const CRect whole(0, 0, kWidth, kHeight);
    if (CBitmap* back = editor->Bitmap(kBitmapPanelBackground))
        back->drawAlphaBlend(offscreen, whole, CPoint(0, 0), 80);
    context->setDrawMode(kCopyMode);
    offscreen->setDrawMode(kAntialias);
    offscreen->setFrameColor(MarkerColour);
    offscreen->setLineWidth(1);
    offscreen->setLineStyle(kLineSolid);
    auto line = [&](CCoord x0, CCoord y0, CCoord x1, CCoord y1) {
        offscreen->moveTo(CPoint(x0, y0));
        offscreen->lineTo(CPoint(x1, y1));
    };
    line(0, 90, 311, 90);
    line(0, 12, 311, 12);
    line(0, 167, 311, 167);
    offscreen->setFrameColor(SelectedCurveColour);
    offscreen->setLineWidth(2);
    // A complete capture is taken over and the next one started; until it
    // is complete, the last one stays on the screen.
    static_assert(kCurveSamples <= kScopeLength);
    if (engine->scopeIndex.load(std::memory_order_acquire) >= kScopeLength) {
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < kCurveSamples; ++i)
                shownScope[row][i] = engine->scopeBuffer[row][i].load(std::memory_order_relaxed);
        // Reset only after the copy above: from this moment the buffer may be written again.
        // Release order keeps the reads of the samples ahead of the reset, as acquire above keeps
        // them behind the test.
        engine->scopeIndex.store(0, std::memory_order_release);
    }
    CPoint points[kCurveSamples];
    for (int row = 0; row < 2; ++row) {
        // Each channel has its own half. A swing of 1 covers 38.7 pixels, so the upper trace
        // reaches 13.3 and the lower one 166.7, just inside the lines at 12 and 167.
        const float centre = row == 0 ? 52.0f : 128.0f;
        for (int i = 0; i < kCurveSamples; ++i) {
            const float s = shownScope[row][i];
            // Near silence snaps to the centre row, and so does NaN, since its comparison is
            // false. The flat run this makes is thinned by drawOptLines.
            const CCoord y = std::fabs(s) >= 0.00001f ? Whole(centre - 38.7f * s) : CCoord(centre);
            points[i] = CPoint(2 * i, y);
        }
        drawOptLines(offscreen, points, kCurveSamples);
    }
    offscreen->copyFrom(context, whole, CPoint(0, 0));
}
