#pragma once
// How the panel maps shape values to its pixels and back, shared by its
// drawing and its mouse editing.
#include <algorithm>
#include <cstring>

#include "model/SharedWord.h"
#include "model/TimeGraph.h"
#include "vstgui/vstgui.h"

namespace panelscale {

constexpr float kEnvTimeScale = 37.44f;
constexpr float kEnvTimeInverse = 0.026709402f;
constexpr float kLevelScale = 77.4f;
constexpr float kLevelInverse = 0.012919896f;
constexpr float kWaveXScale = 312.0f;
constexpr float kWaveXInverse = 0.0032051282f;
constexpr float kMinTime = 0.12599f;
constexpr float kMaxTime = 8.306624f;
constexpr float kTopLevel = 1.1627907f;
constexpr float kBottomLevel = -1.1498708f;

// The whole-number part, toward zero; values no pixel can hold are pinned
// so the conversion stays defined.
inline CCoord Whole(float v)
{
    if (!(v == v))
        return 0;
    return CCoord(std::clamp(v, -100000.0f, 100000.0f));
}

inline bool ValidWaveform(const TimeGraph& g)
{
    return g.numPoints >= 1 && g.numPoints <= TimeGraph::kMaxPoints;
}

// The panel's copy of a program's waveform: the points, their tables and the
// interpolation, which a parameter set on the audio thread may change while
// the panel reads it. The playback state is left out (the audio thread's).
inline TimeGraph ShownWaveform(const TimeGraph& g)
{
    TimeGraph copy;
    copy.numPoints = g.numPoints;
    std::memcpy(copy.points, g.points, sizeof copy.points);
    std::memcpy(copy.prevIndex, g.prevIndex, sizeof copy.prevIndex);
    std::memcpy(copy.nextIndex, g.nextIndex, sizeof copy.nextIndex);
    std::memcpy(copy.next2Index, g.next2Index, sizeof copy.next2Index);
    copy.interpolation = LoadShared(g.interpolation);
    return copy;
}

}  // namespace panelscale
