#pragma once
#include <cstdint>

enum InterpolationMode : int32_t { kInterpLine = 0, kInterpCosine = 1, kInterpCubic = 2, kInterpRamp = 3 };

// PointType: 0 plain, 1..4 the point's level follows shaper A..D.
enum PointType : int16_t { kPointPlain = 0, kPointShaperA, kPointShaperB, kPointShaperC, kPointShaperD };

struct TimePoint {
    float x;       // time within the period, 0..1
    float xEnd;    // next point's x; 1.0 for the last point
    float invLen;  // 1 / segment length
    float yNow;    // level used for playing (y plus shaper offset)
    float y;       // stored level
    int16_t type;
    int16_t selected;
};
static_assert(sizeof(TimePoint) == 24);

// Strict ordering on x for sorting points; equal x keeps insertion order
// because the sort used with it is stable.
bool ZedSort(const TimePoint& a, const TimePoint& b);

// A cyclic single-period waveform of up to 16 breakpoints plus its playback
// state. Persisted raw inside Instrument (668 bytes).
struct TimeGraph {
    static constexpr int kMaxPoints = 16;

    int32_t numPoints;
    TimePoint points[kMaxPoints];
    float increment;
    int32_t prevIndex[kMaxPoints];
    int32_t nextIndex[kMaxPoints];
    int32_t next2Index[kMaxPoints];
    float position;
    int32_t segment;
    int32_t unused592;
    float unused596;
    float value;
    float dcOffset;
    int32_t interpolation;
    float cacheCoef;
    uint8_t unused616[4];
    int32_t curPrev;
    int32_t curNext;
    int32_t curNext2;
    uint8_t unused632[4];
    float cacheLevels[4];
    uint8_t unused652[16];

    TimeGraph();

    int AddPoint(float x, float y, int type);
    int RemovePoint(int index);
    int Evaluate(int index);
    // A point dragged to (x, y), the first keeping its x, and a painted
    // type (>= 0) going with it wherever the re-sort puts it; false when the
    // graph has no such point.
    bool MovePoint(int index, float x, float y, int type);
    void Set();
    void SetDCoffset(float offset) { dcOffset = offset; }
    void JumpTo(float x);
    void Addto(float dx) { JumpTo(position + dx); }
    void Reset();
    // Refreshes the cached levels of the current segment; call after any
    // playing level (yNow) changed. Inline: each voice calls it at every
    // waveform segment change and every shaper update.
    void CalcInternals()
    {
        // Read into locals first: the stores below are to ints and floats
        // of this graph, which would make the compiler reload every field.
        const int32_t n = numPoints;
        if (n <= 0)
            return;
        int32_t s = segment;
        if (s < 0 || s >= n)
            segment = s = 0;
        // Tables of a graph still being repaired may hold anything.
        const auto valid = [n, s](int32_t i) { return static_cast<uint32_t>(i) < static_cast<uint32_t>(n) ? i : s; };
        const int32_t prev = valid(prevIndex[s]), next = valid(nextIndex[s]), next2 = valid(next2Index[s]);
        const float y0 = points[prev].yNow, y1 = points[s].yNow;
        const float y2 = points[next].yNow, y3 = points[next2].yNow;
        curPrev = prev;
        curNext = next;
        curNext2 = next2;
        cacheCoef = y3 - y2 - y0 + y1;
        cacheLevels[0] = y0;
        cacheLevels[1] = y1;
        cacheLevels[2] = y2;
        cacheLevels[3] = y3;
    }
    void RunEvalDC();

    // Rebuilds xEnd/invLen and the neighbour tables from the sorted points.
    void RebuildTables();

    // Value within segment p at position pos, from the stored (y) or playing (yNow) levels.
    float ValueAt(int p, float pos, bool stored) const
    {
        const TimePoint& pt = points[p];
        const float t = (pos - pt.x) * pt.invLen;
        const auto level = [&](int i) { return stored ? points[i].y : points[i].yNow; };
        const float y1 = level(p);
        const float y2 = level(nextIndex[p]);
        switch (interpolation) {
        case kInterpLine:
            return (1.0f - t) * y1 + t * y2;
        case kInterpCosine: {
            const float u = 2.0f * t - 1.0f;
            const float s = 0.5f * (1.0f + 1.5f * u - 0.5f * u * u * u);
            return (1.0f - s) * y1 + s * y2;
        }
        case kInterpCubic: {
            const float y0 = level(prevIndex[p]);
            const float y3 = level(next2Index[p]);
            const float a0 = y3 - y2 - y0 + y1;
            return ((a0 * t + (y0 - y1 - a0)) * t + (y2 - y0)) * t + y1;
        }
        default:
            return t;
        }
    }

    // One oscillator sub-sample: returns the next value and advances position.
    // Plays from the cached levels of the current segment (kept by
    // CalcInternals), which equal the points' playing levels.
    __attribute__((always_inline)) float Step()
    {
        if (numPoints <= 0)
            return 0.0f;
        if (position >= points[segment].xEnd)
            Advance();
        const TimePoint& pt = points[segment];
        const float t = (position - pt.x) * pt.invLen;
        const float y1 = cacheLevels[1], y2 = cacheLevels[2];
        float v;
        switch (interpolation) {
        case kInterpLine:
            v = (1.0f - t) * y1 + t * y2;
            break;
        case kInterpCosine: {
            const float u = 2.0f * t - 1.0f;
            const float s = 0.5f * (1.0f + 1.5f * u - 0.5f * u * u * u);
            v = (1.0f - s) * y1 + s * y2;
            break;
        }
        case kInterpCubic: {
            const float y0 = cacheLevels[0];
            const float a0 = cacheCoef;
            v = ((a0 * t + (y0 - y1 - a0)) * t + (y2 - y0)) * t + y1;
            break;
        }
        default:
            v = t;
            break;
        }
        position += increment;
        if (v > 1.0f)
            v = 1.0f;
        else if (v < -1.0f)
            v = -1.0f;
        value = v;
        return v;
    }

    // Moves `segment` on to the one that contains `position` (playback).
    void AdvanceSegment() { Advance(); }

private:
    void Advance();
    void LoadSegment();
    int Resort(int found);
};
static_assert(sizeof(TimeGraph) == 668);
