#include "model/TimeGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool ZedSort(const TimePoint& a, const TimePoint& b)
{
    return a.x < b.x;
}

TimeGraph::TimeGraph()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    position = 1.0f;
    unused596 = 1.0f;
}

void TimeGraph::RebuildTables()
{
    const int n = numPoints;
    for (int i = 0; i < n; ++i) {
        prevIndex[i] = (i + n - 1) % n;
        nextIndex[i] = (i + 1) % n;
        next2Index[i] = (i + 2) % n;
    }
}

// Sorts the points and recomputes segment ends; returns the index the
// marked point ended up at (or `found` when none is marked).
int TimeGraph::Resort(int found)
{
    const int n = numPoints;
    // A stable insertion sort: at most 16 points, and no temporary buffer
    // (std::stable_sort allocates one).
    for (int i = 1; i < n; ++i) {
        const TimePoint p = points[i];
        int j = i;
        for (; j > 0 && ZedSort(p, points[j - 1]); --j)
            points[j] = points[j - 1];
        points[j] = p;
    }
    for (int k = 0; k + 1 < n; ++k) {
        points[k].xEnd = points[k + 1].x;
        points[k].invLen = 1.0f / ((points[k + 1].x + 1e-28f) - points[k].x);
        if (points[k].selected)
            found = k;
    }
    if (n > 0) {
        TimePoint& last = points[n - 1];
        if (last.selected)
            found = n - 1;
        last.xEnd = 1.0f;
        last.invLen = 1.0f / (1.0f - last.x);
    }
    if (found >= 0 && found < kMaxPoints)
        points[found].selected = 0;
    return found;
}

int TimeGraph::AddPoint(float x, float y, int type)
{
    if (numPoints < 0 || numPoints > kMaxPoints - 1)
        return -1;
    TimePoint& p = points[numPoints];
    p.x = x;
    p.y = y;
    p.yNow = y;
    p.type = static_cast<int16_t>(type);
    p.selected = 1;
    const int oldN = numPoints++;
    const int found = Resort(oldN);
    RebuildTables();
    CalcInternals();
    return found;
}

int TimeGraph::RemovePoint(int index)
{
    // Neither an empty graph nor an index outside the points may be touched.
    if (index > kMaxPoints - 1 || index < 0 || numPoints <= 0)
        return -1;
    const int n = numPoints;
    if (index < n - 1)
        std::memmove(&points[index], &points[index + 1], sizeof(TimePoint) * (n - 1 - index));
    numPoints = n - 1;
    if (numPoints > 0) {
        RebuildTables();
        points[0].selected = 1;
        Resort(0);
        CalcInternals();
    }
    return numPoints;
}

bool TimeGraph::MovePoint(int index, float x, float y, int type)
{
    if (index < 0 || index >= numPoints)
        return false;
    if (index != 0)
        points[index].x = x;
    points[index].y = y;
    if (type >= 0)
        points[index].type = static_cast<int16_t>(type);
    Evaluate(index);
    return true;
}

int TimeGraph::Evaluate(int index)
{
    if (index < 0 || index >= numPoints)
        return -1;
    points[index].selected = 1;
    const int found = Resort(index);
    CalcInternals();
    return found;
}

void TimeGraph::Set()
{
    for (TimePoint& p : points) {
        p.selected = 0;
        p.yNow = p.y;
    }
    CalcInternals();
}

void TimeGraph::LoadSegment()
{
    CalcInternals();
}

// Moves `segment` forward to the one containing `position`, wrapping once per
// period. Positions far past the period are folded first so the walk is short
// whatever increment a stored program brings.
void TimeGraph::Advance()
{
    if (!(position < 2.0f))
        position = std::isfinite(position) ? position - std::floor(position) : 0.0f;
    const int n = numPoints;
    while (position >= points[segment].xEnd) {
        if (++segment >= n) {
            segment = 0;
            position -= 1.0f;
        }
    }
    LoadSegment();
}

void TimeGraph::JumpTo(float x)
{
    if (numPoints <= 0)
        return;
    position = x;
    segment = 0;
    Advance();
}

void TimeGraph::Reset()
{
    segment = 0;
    position = 0.0f;
    value = 0.0f;
    unused592 = 1;
    unused596 = 1.0f;
    if (numPoints > 0)
        LoadSegment();
}

void TimeGraph::RunEvalDC()
{
    const int n = numPoints;
    if (n <= 0) {
        dcOffset = 0.0f;
        return;
    }
    const float step = 0.005f * points[n - 1].xEnd;
    float pos = 0.0f, sum = 0.0f;
    int c = 0;
    for (int i = 0; i < 200; ++i) {
        while (c < n - 1 && pos >= points[c].xEnd)
            ++c;
        float v = ValueAt(c, pos, true);
        v = std::clamp(v, -1.0f, 1.0f);
        sum += v;
        pos += step;
    }
    dcOffset = sum * -0.005f;
}
