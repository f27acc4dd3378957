/*
 * Tests the waveform graph from editing to playback. AddPoint, RemovePoint and Evaluate keep the
 * points sorted by x and rebuild segment ends and neighbour tables; JumpTo picks a position and
 * its segment; Step returns the level there and then moves on by the increment. Most tests build a
 * small graph, jump, and compare what Step returns with values worked out by hand. The rest cover
 * the limits: empty and full graphs, bad indices and increments that are not finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/TimeGraph.h"

namespace {

// Four segments of length 0.25, so within a segment t = (position - x) * 4. The last one runs from
// 0.75 to 1 and leads back to point 0.
TimeGraph FourPoints(int mode)
{
    TimeGraph g;
    g.AddPoint(0.0f, -0.5f, 0);
    g.AddPoint(0.25f, 0.5f, 0);
    g.AddPoint(0.5f, 0.25f, 0);
    g.AddPoint(0.75f, -0.25f, 0);
    g.interpolation = mode;
    g.increment = 0.001f;
    return g;
}

struct InterpCase {
    int mode;
    float position;
    float expected;
};

TEST(TimeGraph, InterpolationModesAtFixedPhase)
{
    // Segment 1 runs 0.25..0.5 from 0.5 to 0.25; position 0.3125 is t = 0.25.
    const InterpCase cases[] = {
        {kInterpLine, 0.3125f, 0.4375f},
        {kInterpCosine, 0.3125f, 0.4609375f},
        {kInterpCubic, 0.3125f, 0.6015625f},
        {kInterpRamp, 0.3125f, 0.25f},
        {kInterpLine, 0.25f, 0.5f},
        {kInterpCubic, 0.875f, -0.5625f},  // last segment wraps towards point 0
    };
    // At t = 0.25 the line gives 0.5 - 0.25 * 0.25 = 0.4375. The cosine mode weighs with 3t² - 2t³
    // = 0.15625 and gives 0.5 - 0.25 * 0.15625 = 0.4609375. The cubic also uses the points before
    // and after the segment; at 0.875 these are point 2 and, past the wrap, point 1.
    for (const auto& c : cases) {
        TimeGraph g = FourPoints(c.mode);
        g.JumpTo(c.position);
        // Step evaluates before it advances, so the first call after JumpTo gives the level at
        // exactly that position.
        EXPECT_NEAR(g.Step(), c.expected, 1e-6f) << "mode " << c.mode << " at " << c.position;
    }
}

TEST(TimeGraph, LevelsOutsideUnitRangeAreLimited)
{
    TimeGraph g;
    g.AddPoint(0.0f, 1.5f, 0);
    g.AddPoint(0.5f, -1.2f, 0);
    g.JumpTo(0.0f);
    // The limit applies to the output: a level of 1.5 is accepted by AddPoint and comes out as 1.
    EXPECT_EQ(g.Step(), 1.0f);
    g.JumpTo(0.5f);
    EXPECT_EQ(g.Step(), -1.0f);
    EXPECT_EQ(g.value, -1.0f);
}

TEST(TimeGraph, AddPointReturnsSortedIndex)
{
    TimeGraph g;
    EXPECT_EQ(g.AddPoint(0.0f, 0.1f, 0), 0);
    EXPECT_EQ(g.AddPoint(0.75f, 0.2f, 0), 1);
    // The new point lands between the other two, so 1 is returned and the point at 0.75 moves to
    // index 2. An index kept from an earlier call can go stale this way.
    EXPECT_EQ(g.AddPoint(0.5f, 0.3f, 2), 1);
    ASSERT_EQ(g.numPoints, 3);
    EXPECT_EQ(g.points[1].x, 0.5f);
    EXPECT_EQ(g.points[1].type, 2);
    EXPECT_EQ(g.points[2].x, 0.75f);
    // Segment ends and neighbour tables follow the sorted order.
    EXPECT_EQ(g.points[0].xEnd, 0.5f);
    EXPECT_EQ(g.points[1].xEnd, 0.75f);
    EXPECT_EQ(g.points[2].xEnd, 1.0f);
    // The last segment is 1 - 0.75 = 0.25 long, and invLen holds the inverse, 4.
    EXPECT_FLOAT_EQ(g.points[2].invLen, 4.0f);
    EXPECT_EQ(g.prevIndex[0], 2);
    EXPECT_EQ(g.nextIndex[2], 0);
    EXPECT_EQ(g.next2Index[1], 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g.points[i].selected, 0);
}

TEST(TimeGraph, EqualXGoesAfterExistingPoints)
{
    TimeGraph g;
    g.AddPoint(0.0f, 0.0f, 0);
    g.AddPoint(0.5f, 0.1f, 0);
    g.AddPoint(0.5f, 0.2f, 0);
    // A point with an equal x goes behind those already there, so the order of insertion is kept
    // among them.
    EXPECT_EQ(g.AddPoint(0.5f, 0.3f, 0), 3);
    EXPECT_EQ(g.points[1].y, 0.1f);
    EXPECT_EQ(g.points[2].y, 0.2f);
    EXPECT_EQ(g.points[3].y, 0.3f);
}

TEST(TimeGraph, FullGraphRefusesPoint)
{
    TimeGraph g;
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(g.AddPoint(i / 16.0f, 0.0f, 0), i);
    // A refused point gives -1 and leaves the sixteen stored ones untouched.
    EXPECT_EQ(g.AddPoint(0.99f, 0.5f, 0), -1);
    EXPECT_EQ(g.numPoints, 16);
    EXPECT_EQ(g.points[15].x, 15 / 16.0f);
}

TEST(TimeGraph, RemovePointBounds)
{
    TimeGraph g;
    g.AddPoint(0.0f, 0.0f, 0);
    g.AddPoint(0.5f, 0.5f, 0);
    // Indices below 0 or from 16 up are refused, and so is any removal from an empty graph, as the
    // last calls show.
    EXPECT_EQ(g.RemovePoint(16), -1);
    EXPECT_EQ(g.RemovePoint(-1), -1);
    EXPECT_EQ(g.numPoints, 2);
    g.RemovePoint(1);
    EXPECT_EQ(g.numPoints, 1);
    EXPECT_EQ(g.points[0].xEnd, 1.0f);
    g.RemovePoint(0);
    EXPECT_EQ(g.numPoints, 0);
    EXPECT_EQ(g.RemovePoint(0), -1);
    EXPECT_EQ(g.numPoints, 0);
}

TEST(TimeGraph, RemovePointAtOrPastLastRemovesLast)
{
    TimeGraph g;
    g.AddPoint(0.0f, 0.0f, 0);
    g.AddPoint(0.3f, 0.3f, 0);
    g.AddPoint(0.6f, 0.6f, 0);
    // 9 lies past the three points but below 16, so it isn't refused; it takes away the last
    // point.
    g.RemovePoint(9);
    ASSERT_EQ(g.numPoints, 2);
    EXPECT_EQ(g.points[1].x, 0.3f);
    EXPECT_EQ(g.points[1].xEnd, 1.0f);
    EXPECT_EQ(g.nextIndex[1], 0);
}

TEST(TimeGraph, JumpToWrapsAndKeepsNegative)
{
    TimeGraph g = FourPoints(kInterpLine);
    g.JumpTo(1.25f);
    EXPECT_FLOAT_EQ(g.position, 0.25f);
    EXPECT_EQ(g.segment, 1);
    EXPECT_EQ(g.curPrev, 0);
    EXPECT_EQ(g.curNext, 2);
    EXPECT_EQ(g.curNext2, 3);
    // Only positions past the end wrap. A negative one is kept and belongs to segment 0.
    g.JumpTo(-0.1f);
    EXPECT_EQ(g.segment, 0);
    EXPECT_FLOAT_EQ(g.position, -0.1f);
    // Negative t extrapolates segment 0: -0.5 + (-0.4) * 1.0
    EXPECT_NEAR(g.Step(), -0.9f, 1e-6f);
}

TEST(TimeGraph, PlaybackWrapsEachPeriod)
{
    TimeGraph g = FourPoints(kInterpLine);
    g.increment = 0.3f;
    g.JumpTo(0.0f);
    const float expected[] = {-0.5f, 0.45f, 0.05f, -0.4f};  // at 0, 0.3, 0.6, 0.9
    for (float e : expected)
        EXPECT_NEAR(g.Step(), e, 1e-5f);
    // The fifth call evaluates at 0.2 and then adds 0.3. Position is already 0.5, while segment
    // still names the one just evaluated.
    g.Step();  // position 1.2 wraps to 0.2
    EXPECT_NEAR(g.position, 0.5f, 1e-5f);
    EXPECT_EQ(g.segment, 0);
}

TEST(TimeGraph, RunEvalDC)
{
    TimeGraph one;
    one.AddPoint(0.0f, 0.7f, 0);
    one.RunEvalDC();
    // dcOffset is the negated mean of the wave, the amount to add to centre it.
    EXPECT_NEAR(one.dcOffset, -0.7f, 1e-5f);

    TimeGraph ramp;
    ramp.AddPoint(0.0f, 0.3f, 0);
    ramp.interpolation = kInterpRamp;
    ramp.RunEvalDC();
    // The ramp mode ignores the level 0.3: it rises from 0 to 1 in each segment, which puts the
    // mean near 0.5.
    EXPECT_NEAR(ramp.dcOffset, -0.4975f, 1e-4f);

    // A symmetric square-ish line wave has no DC.
    TimeGraph sym;
    sym.AddPoint(0.0f, 1.0f, 0);
    sym.AddPoint(0.5f, -1.0f, 0);
    sym.RunEvalDC();
    EXPECT_NEAR(sym.dcOffset, 0.0f, 0.011f);
}

TEST(TimeGraph, EmptyGraphIsHarmless)
{
    TimeGraph g;
    g.JumpTo(0.5f);
    EXPECT_EQ(g.Step(), 0.0f);
    g.RunEvalDC();
    EXPECT_EQ(g.dcOffset, 0.0f);
    g.Reset();
    EXPECT_EQ(g.Evaluate(0), -1);
}

TEST(TimeGraph, NonFiniteIncrementDoesNotHang)
{
    // 1e30 is finite but just as hard to wrap: taking 1 away from it changes nothing at float
    // precision, so a loop of subtractions would never end.
    for (float inc : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        TimeGraph g = FourPoints(kInterpCubic);
        g.increment = inc;
        g.JumpTo(0.0f);
        for (int i = 0; i < 8; ++i)
            g.Step();
        EXPECT_GE(g.segment, 0);
        EXPECT_LT(g.segment, 4);
    }
}

TEST(TimeGraph, EvaluateAfterDrag)
{
    TimeGraph g = FourPoints(kInterpLine);
    g.points[0].x = 0.6f;  // dragged past two neighbours
    // Writing x directly leaves order, segment ends and neighbours stale until Evaluate runs. It
    // returns the new index of the point it was given: 0.6 sorts in behind 0.25 and 0.5, hence 2.
    EXPECT_EQ(g.Evaluate(0), 2);
    EXPECT_EQ(g.points[2].y, -0.5f);
    EXPECT_EQ(g.points[1].xEnd, 0.6f);
}

}  // namespace
