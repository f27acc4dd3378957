// The panel fixture: an editor with its panel built, drawn into a picture
// offset by (kLeft, kTop).
#pragma once

#include "editor/EditorHarness.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/LumraSorak.h"
#include "engine/Voice.h"

namespace editor_test {

constexpr int kLeft = 12, kTop = 12;

class Panel : public EditorFixture {
protected:
    LumraPanel* panel = nullptr;

    void SetUp() override
    {
        EditorFixture::SetUp();
        CreateUI();
        panel = Editor()->panel;
        ASSERT_NE(panel, nullptr);
    }
    Program& Prog() const { return *engine->pCurrentProgram; }
    Instrument& Inst(int k = 0) const { return Prog().insts[k]; }

    long Down(double x, double y, long buttons = kLButton)
    {
        CPoint p(CCoord(std::lround(x)), CCoord(std::lround(y)));
        return panel->onMouseDown(p, buttons);
    }
    long Move(double x, double y, long buttons = kLButton)
    {
        CPoint p(CCoord(std::lround(x)), CCoord(std::lround(y)));
        return panel->onMouseMoved(p, buttons);
    }
    void Up()
    {
        CPoint p(0, 0);
        panel->onMouseUp(p, kLButton);
    }

    // Window position of an envelope breakpoint as the mouse sees it.
    static double EnvX(const ADSRgraph& g, int k) { return kLeft + 37.44 * g.Time(k); }
    static double EnvY(const ADSRgraph& g, int k, float offset, float scale)
    {
        return kTop + 90 - (scale * g.Level(k) + offset) * 77.4;
    }

    // Instrument 0's waveform made of the given points (type 0), copied to
    // its voices as a program change does.
    void Waveform(std::initializer_list<std::pair<float, float>> pts)
    {
        TimeGraph& g = Inst().pWaveform;
        g.numPoints = 0;
        for (auto [x, y] : pts)
            g.AddPoint(x, y, 0);
        for (Voice* v : engine->voices)
            if (v->pInstrument == &Inst()) {
                *v->pGraph = g;
                v->pGraph->RunEvalDC();
            }
    }
    std::vector<Voice*> VoicesOf(int k) const
    {
        std::vector<Voice*> out;
        for (Voice* v : engine->voices)
            if (v->pInstrument == &Inst(k))
                out.push_back(v);
        return out;
    }

    // The panel drawn on a surface of the window's upper left.
    cairo_surface_t* Draw()
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kLeft + 312 + 12, kTop + 180 + 12);
        CDrawContext context(nullptr, s);
        panel->draw(&context);
        cairo_surface_flush(s);
        return s;
    }
};

}  // namespace editor_test
