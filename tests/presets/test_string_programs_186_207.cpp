// Factory programs 186-207 (String): names, category and the tables of their
// stated values, the stated relations between layers, the value rules of
// the block and its edge cases. Checked on the raw program a filler writes
// (before the install's conversion).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FactoryLayerChecks.h"
#include "PresetTestSupport.h"
#include "presets/Presets.h"

namespace {

using namespace factory_test;

// Both ends are inclusive, so the block holds 207 - 186 + 1 = 22 programs. The tables, the block
// record and the install test all depend on these two numbers. Widening the range means adding
// rows to the tables as well.
constexpr int kFirst = 186;
constexpr int kLast = 207;

// One row per program, in ascending order and without gaps: the program number, its name and seven
// stated program-wide values. Only 197 has 1.0 in the second value column; the others have 0.6.
// The numbers are those a filler writes, so a change to a filler has to be matched here.
const ProgramRow kPrograms[] = {
    {186, "And Woodwind", 0.525f, 0.6f, 0.0f, 1.0f, 0.705f, 1.0f, 0.5f},
    {187, "Apparitions", 0.6f, 0.6f, 0.0f, 1.0f, 0.705f, 0.695f, 0.565f},
    {188, "Backwash Swell", 0.58f, 0.6f, 0.0f, 1.0f, 0.505f, 1.0f, 0.505f},
    {189, "Bowed Thing", 0.735f, 0.6f, 0.0f, 1.0f, 0.555f, 1.0f, 0.215f},
    {190, "Cello Voices", 0.565f, 0.6f, 0.0f, 1.0f, 0.565f, 1.0f, 0.285f},
    {191, "Cellos Hum", 0.525f, 0.6f, 0.27f, 1.0f, 0.89f, 1.0f, 0.165f},
    {192, "Close and Noisy", 0.525f, 0.6f, 0.27f, 1.0f, 0.89f, 1.0f, 0.15f},
    {193, "Echo Harp", 0.99f, 0.6f, 0.0f, 1.0f, 0.715f, 1.0f, 0.355f},
    {194, "Electric Pluck", 0.615f, 0.6f, 0.0f, 1.0f, 0.76f, 1.0f, 0.465f},
    {195, "Ensemble Bright", 0.3f, 0.6f, 0.0f, 1.0f, 1.0f, 1.0f, 0.48f},
    {196, "Ensemble Shimmer", 0.55f, 0.6f, 0.0f, 1.0f, 0.65f, 1.0f, 0.5f},
    {197, "Gentle Giant", 0.605f, 1.0f, 0.0f, 1.0f, 0.755f, 1.0f, 0.52f},
    {198, "Guitar", 0.465f, 0.6f, 0.0f, 1.0f, 0.565f, 1.0f, 0.0f},
    {199, "Guitar Harmonics", 0.575f, 0.6f, 0.0f, 1.0f, 0.565f, 1.0f, 0.0f},
    {200, "Guitar VS Banjo", 0.56f, 0.6f, 0.0f, 1.0f, 0.65f, 1.0f, 0.255f},
    {201, "Guqin Glissando", 0.52f, 0.6f, 0.0f, 1.0f, 0.515f, 1.0f, 0.0f},
    {202, "Hi-pass Sing", 0.645f, 0.6f, 0.0f, 1.0f, 0.545f, 1.0f, 0.465f},
    {203, "Horizon Seen", 0.55f, 0.6f, 0.0f, 1.0f, 0.77f, 1.0f, 0.195f},
    {204, "Horror Cellos", 0.525f, 0.6f, 0.0f, 1.0f, 0.705f, 0.695f, 0.26f},
    {205, "Light and High", 0.385f, 0.6f, 0.0f, 1.0f, 1.0f, 1.0f, 0.18f},
    {206, "Like a Sitar", 0.635f, 0.6f, 0.0f, 1.0f, 0.365f, 1.0f, 0.14f},
    {207, "Metal Violins", 0.58f, 0.6f, 0.0f, 1.0f, 0.76f, 1.0f, 0.345f},
};

// Four rows per program, 88 in all, keyed by program number and a layer index from 0 to 3. The
// comments in the tests count layers from 1, so their layer 4 is index 3 here. The fourth column
// agrees with the point counts asserted further down: 15 for {190, 2}, 7 for {200, 0} and {200,
// 3}. The third column is the only one in which {191, 3} and {192, 3} differ, which is why their
// relation exempts parInstOnOff.
const LayerRow kLayers[] = {
    {186, 0, 1, 5, 1, 3, 0.334f, 0.0f, 0.4509f, 0.5f, 0.5f, 0.855f, 0.0f, 0.0f, 0.0f, 0},
    {186, 1, 1, 5, 1, 3, 0.334f, 0.0f, 0.4509f, 0.5f, 0.525f, 0.855f, 1.0f, 0.0f, 0.0f, 0},
    {186, 2, 1, 5, 1, 3, 0.34235f, 0.0f, 0.4509f, 0.5f, 0.475f, 0.855f, 0.5f, 0.0f, 0.0f, 0},
    {186, 3, 1, 11, 0, 3, 0.27555f, 0.0f, 0.4509f, 0.333333f, 0.47f, 0.855f, 0.695f, 0.0f, 0.44f, 0},
    {187, 0, 1, 10, 0, 3, 0.27555f, 0.0f, 0.4509f, 0.5f, 0.515f, 0.855f, 0.27f, 0.0f, 1.0f, 0},
    {187, 1, 1, 10, 0, 3, 0.27555f, 0.0f, 0.4509f, 0.5f, 0.485f, 0.855f, 0.73125f, 0.0f, 1.0f, 0},
    {187, 2, 1, 10, 0, 3, 0.27555f, 0.075f, 0.4509f, 0.333333f, 0.48125f, 0.855f, 1.0f, 0.0f, 1.0f, 0},
    {187, 3, 1, 10, 0, 3, 0.27555f, 0.065f, 0.4509f, 0.333333f, 0.52f, 0.855f, 0.0f, 0.0f, 1.0f, 0},
    {188, 0, 1, 10, 1, 3, 0.234725f, 0.0f, 0.61095f, 0.333333f, 0.485f, 0.855f, 0.245f, 0.488281f, 0.0f, 0},
    {188, 1, 1, 10, 1, 3, 0.234725f, 0.0f, 0.61095f, 0.333333f, 0.515f, 0.855f, 0.755f, 0.488281f, 0.0f, 0},
    {188, 2, 1, 10, 1, 3, 0.234725f, 0.0f, 0.61095f, 0.5f, 0.48f, 0.855f, 1.0f, 0.488281f, 0.0f, 0},
    {188, 3, 1, 10, 1, 3, 0.234725f, 0.0f, 0.61095f, 0.5f, 0.52f, 0.855f, 0.0f, 0.488281f, 0.0f, 0},
    {189, 0, 1, 9, 1, 3, 0.229625f, 0.0f, 0.597025f, 0.666667f, 0.5f, 0.855f, 0.5f, 0.0f, 0.245f, 0},
    {189, 1, 1, 9, 1, 3, 0.1503f, 0.0f, 0.571975f, 0.666667f, 0.5f, 0.855f, 0.5f, 0.0f, 0.3f, 0},
    {189, 2, 0, 4, 0, 3, 0.329825f, 1.0f, 0.47595f, 0.166667f, 0.495f, 0.855f, 0.61f, 0.472656f, 0.315f, 0},
    {189, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {190, 0, 1, 11, 2, 3, 0.30895f, 0.0f, 0.47595f, 0.5f, 0.485f, 0.855f, 0.25f, 0.0f, 0.0f, 0},
    {190, 1, 1, 13, 2, 3, 0.30895f, 0.0f, 0.47595f, 0.5f, 0.51f, 0.855f, 0.75f, 0.0f, 0.0f, 0},
    {190, 2, 1, 15, 1, 3, 0.3006f, 0.0f, 0.47595f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {190, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {191, 0, 1, 11, 0, 0, 0.063075f, 0.0f, 0.538575f, 0.333333f, 0.48f, 0.855f, 0.0f, 0.46f, 0.685f, 0},
    {191, 1, 1, 11, 0, 0, 0.053075f, 0.0f, 0.538575f, 0.333333f, 0.48f, 0.855f, 1.0f, 0.46f, 0.68f, 0},
    {191, 2, 1, 11, 0, 0, 0.333075f, 0.0f, 0.538575f, 0.333333f, 0.5f, 0.445f, 0.5f, 0.46f, 0.0f, 0},
    {191, 3, 0, 10, 0, 3, 0.288075f, 0.0f, 0.538575f, 0.5f, 0.51f, 0.855f, 0.75f, 0.575f, 0.005f, 0},
    {192, 0, 1, 10, 0, 3, 0.288075f, 0.0f, 0.538575f, 0.333333f, 0.48f, 0.855f, 0.0f, 0.46f, 0.0f, 0},
    {192, 1, 1, 10, 0, 3, 0.288075f, 0.0f, 0.538575f, 0.333333f, 0.52f, 0.855f, 1.0f, 0.54f, 0.0f, 0},
    {192, 2, 1, 10, 0, 3, 0.288075f, 0.0f, 0.538575f, 0.5f, 0.49f, 0.855f, 0.25f, 0.425f, 0.0f, 0},
    {192, 3, 1, 10, 0, 3, 0.288075f, 0.0f, 0.538575f, 0.5f, 0.51f, 0.855f, 0.75f, 0.575f, 0.005f, 0},
    {193, 0, 1, 5, 2, 3, 0.49905f, 0.0f, 0.65935f, 0.666667f, 0.5f, 0.0f, 0.5f, 0.55f, 0.235f, 0},
    {193, 1, 1, 5, 2, 3, 0.363225f, 0.0f, 0.57615f, 0.666667f, 0.5f, 1.0f, 0.5f, 0.58f, 0.0f, 1},
    {193, 2, 1, 5, 2, 3, 0.4008f, 0.0f, 0.413325f, 0.5f, 0.5f, 0.315f, 0.65f, 0.0f, 0.39f, 0},
    {193, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {194, 0, 1, 6, 2, 3, 0.121075f, 0.0f, 0.60955f, 0.333333f, 0.5f, 0.945f, 0.65f, 0.36f, 0.655f, 0},
    {194, 1, 1, 4, 2, 3, 0.530225f, 0.0f, 0.5678f, 0.5f, 0.5f, 0.855f, 0.43f, 0.2f, 0.19f, 0},
    {194, 2, 0, 10, 2, 3, 0.27555f, 0.0f, 0.7348f, 0.5f, 0.5f, 0.855f, 0.65f, 0.25f, 0.39f, 0},
    {194, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {195, 0, 1, 10, 1, 4, 0.0334f, 0.0f, 0.47595f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {195, 1, 1, 10, 1, 4, 0.0334f, 0.0f, 0.47595f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {195, 2, 1, 10, 1, 4, 0.396625f, 0.0f, 0.47595f, 0.5f, 0.525f, 0.855f, 0.5f, 0.488281f, 0.0f, 0},
    {195, 3, 1, 11, 1, 4, 0.4175f, 0.0f, 0.47595f, 0.5f, 0.5f, 0.855f, 0.5f, 0.538281f, 0.0f, 0},
    {196, 0, 1, 10, 1, 0, 0.279725f, 0.0f, 0.47595f, 0.5f, 0.5f, 0.855f, 0.245f, 0.488281f, 0.0f, 0},
    {196, 1, 1, 10, 1, 0, 0.321475f, 0.0f, 0.47595f, 0.5f, 0.49f, 0.855f, 0.38f, 0.488281f, 0.0f, 0},
    {196, 2, 1, 10, 1, 0, 0.329825f, 0.0f, 0.47595f, 0.666667f, 0.525f, 0.855f, 0.565f, 0.488281f, 0.0f, 0},
    {196, 3, 1, 11, 1, 0, 0.279725f, 0.0f, 0.47595f, 0.666667f, 0.5f, 0.855f, 0.79f, 0.538281f, 0.32f, 0},
    {197, 0, 1, 3, 2, 1, 0.2f, 0.41f, 0.24095f, 0.666667f, 0.475f, 1.0f, 0.5f, 0.54f, 0.0f, 0},
    {197, 1, 1, 3, 2, 1, 0.2f, 0.41f, 0.24095f, 0.666667f, 0.52f, 1.0f, 0.5f, 0.54f, 0.0f, 0},
    {197, 2, 1, 3, 2, 1, 0.2f, 0.41f, 0.24095f, 0.666667f, 0.5f, 1.0f, 0.52f, 0.54f, 0.0f, 0},
    {197, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {198, 0, 1, 4, 2, 3, 0.4175f, 0.0f, 0.5678f, 0.333333f, 0.5f, 0.855f, 0.57f, 0.0f, 0.3f, 0},
    {198, 1, 1, 4, 2, 3, 0.40915f, 0.0f, 0.5678f, 0.5f, 0.5f, 0.855f, 0.43f, 0.0f, 0.475f, 0},
    {198, 2, 1, 6, 0, 3, 0.167f, 0.0f, 0.835f, 0.833333f, 0.495f, 0.64f, 0.5f, 0.0f, 0.57f, 1},
    {198, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {199, 0, 1, 4, 2, 3, 0.530225f, 0.0f, 0.5678f, 0.5f, 0.5f, 0.855f, 0.43f, 0.2f, 0.19f, 0},
    {199, 1, 1, 4, 2, 3, 0.538575f, 0.0f, 0.5678f, 0.5f, 0.5f, 0.855f, 0.57f, 0.24f, 0.23f, 0},
    {199, 2, 1, 3, 0, 3, 0.4342f, 0.0f, 0.835f, 0.333333f, 0.495f, 1.0f, 0.61f, 0.0f, 0.0f, 0},
    {199, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {200, 0, 1, 7, 2, 0, 0.37575f, 0.0f, 0.6012f, 0.5f, 0.5f, 1.0f, 0.18f, 0.0f, 0.37f, 0},
    {200, 1, 1, 4, 2, 1, 0.271375f, 0.0f, 0.47595f, 0.5f, 0.5f, 1.0f, 0.29f, 0.0f, 0.235f, 1},
    {200, 2, 1, 4, 2, 1, 0.379925f, 0.0f, 0.47595f, 0.5f, 0.5f, 1.0f, 0.705f, 0.0f, 0.61f, 0},
    {200, 3, 1, 7, 2, 3, 0.3173f, 0.0f, 0.730625f, 0.833333f, 0.5f, 0.765f, 0.795f, 0.0f, 0.585f, 1},
    {201, 0, 1, 9, 2, 3, 0.4508f, 0.0f, 1.0f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.01f, 0.0f, 0},
    {201, 1, 1, 14, 2, 0, 0.4708f, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {201, 2, 0, 9, 2, 0, 0.2008f, 0.0f, 0.657325f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {201, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {202, 0, 1, 3, 1, 5, 0.279725f, 0.0f, 0.34235f, 0.5f, 0.51f, 1.0f, 0.5f, 0.488281f, 0.0f, 0},
    {202, 1, 1, 3, 1, 5, 0.29225f, 0.13f, 0.34235f, 0.5f, 0.5f, 1.0f, 0.5f, 0.488281f, 0.0f, 0},
    {202, 2, 1, 3, 1, 5, 0.279725f, 0.0f, 0.34235f, 0.5f, 0.51f, 1.0f, 0.5f, 0.488281f, 0.0f, 0},
    {202, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {203, 0, 1, 10, 1, 0, 0.279725f, 0.125f, 0.47595f, 0.166667f, 0.5f, 0.855f, 0.245f, 0.488281f, 0.0f, 0},
    {203, 1, 1, 10, 1, 0, 0.279725f, 0.19f, 0.47595f, 0.333333f, 0.49f, 0.855f, 0.38f, 0.488281f, 0.0f, 0},
    {203, 2, 1, 10, 1, 0, 0.279725f, 0.125f, 0.47595f, 0.5f, 0.525f, 0.855f, 0.565f, 0.488281f, 0.0f, 0},
    {203, 3, 1, 11, 1, 0, 0.279725f, 0.245f, 0.47595f, 0.166667f, 0.5f, 0.855f, 0.79f, 0.538281f, 0.32f, 0},
    {204, 0, 1, 10, 0, 3, 0.27555f, 0.0f, 0.4509f, 0.333333f, 0.5f, 0.855f, 0.27f, 0.0f, 0.44f, 0},
    {204, 1, 1, 10, 0, 3, 0.27555f, 0.0f, 0.4509f, 0.333333f, 0.5f, 1.0f, 0.42f, 0.0f, 0.45f, 0},
    {204, 2, 1, 10, 0, 3, 0.27555f, 0.0f, 0.4509f, 0.333333f, 0.5f, 0.855f, 0.565f, 0.0f, 0.49f, 0},
    {204, 3, 1, 11, 0, 3, 0.27555f, 0.0f, 0.4509f, 0.333333f, 0.47f, 0.855f, 0.695f, 0.0f, 0.44f, 0},
    {205, 0, 1, 6, 2, 5, 0.201275f, 0.0f, 0.35595f, 0.5f, 0.485f, 1.0f, 0.0f, 0.0f, 0.0f, 0},
    {205, 1, 1, 6, 2, 5, 0.201275f, 0.0f, 0.35595f, 0.5f, 0.485f, 1.0f, 1.0f, 0.0f, 0.0f, 0},
    {205, 2, 1, 6, 2, 5, 0.201275f, 0.0f, 0.35595f, 0.666667f, 0.48f, 1.0f, 1.0f, 0.0f, 0.0f, 0},
    {205, 3, 1, 6, 2, 5, 0.201275f, 0.0f, 0.35595f, 0.666667f, 0.52f, 1.0f, 0.0f, 0.0f, 0.0f, 0},
    {206, 0, 1, 4, 1, 3, 0.35f, 0.0f, 0.33095f, 0.666667f, 0.5f, 0.82f, 0.5f, 0.0f, 0.0f, 0},
    {206, 1, 1, 5, 1, 3, 0.266275f, 0.105f, 0.53095f, 0.833333f, 0.5f, 1.0f, 0.5f, 0.43f, 0.0f, 0},
    {206, 2, 0, 4, 1, 3, 0.221275f, 0.0f, 0.47595f, 0.666667f, 0.5f, 0.345f, 0.5f, 0.0f, 0.0f, 0},
    {206, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {207, 0, 1, 3, 0, 5, 0.0501f, 0.0f, 0.0f, 0.5f, 0.475f, 0.855f, 0.34f, 0.48f, 0.245f, 0},
    {207, 1, 1, 3, 0, 5, 0.004175f, 0.0f, 0.0f, 0.5f, 0.5f, 0.855f, 1.0f, 0.51f, 0.245f, 0},
    {207, 2, 1, 3, 0, 5, 0.004175f, 0.0f, 0.0f, 0.5f, 0.5f, 0.855f, 0.0f, 0.51f, 0.245f, 0},
    {207, 3, 1, 3, 0, 5, 0.004175f, 0.0f, 0.0f, 0.5f, 0.5f, 0.855f, 1.0f, 0.51f, 0.245f, 0},
};

// Stated routings (NAN: the value is left to the design).
const RoutingRow kRoutings[] = {
    {186, 0, {1.0f, 0.04f, 1.0f, NAN, 0.0f, NAN, 0.315f, 0.185f, 2.0f, 0.69f, 0.0f, 0.5f, 0.0f, NAN}},
    {186, 1, {1.0f, 0.04f, 1.0f, NAN, 0.0f, NAN, 0.315f, 0.185f, 2.0f, 0.68f, 0.0f, 0.5f, 0.0f, NAN}},
    {186, 2, {1.0f, 0.04f, 1.0f, NAN, 0.0f, NAN, 0.315f, 0.18f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {186, 3, {1.0f, 0.04f, 1.0f, NAN, 0.0f, NAN, 0.315f, 0.21f, NAN, NAN, 0.0f, 0.5f, 1.0f, NAN}},
    {187, 0, {1.0f, 0.04f, 1.0f, 0.335f, 1.0f, 0.09f, 0.315f, 0.295f, NAN, NAN, 0.0f, 0.5f, 1.0f, 1.0f}},
    {187, 1, {1.0f, 0.04f, 1.0f, 0.335f, 1.0f, 0.09f, 0.315f, 0.295f, NAN, NAN, 0.0f, 0.5f, 1.0f, 1.0f}},
    {187, 2, {1.0f, 0.04f, 1.0f, 0.335f, 1.0f, 0.09f, 0.315f, 0.0f, NAN, NAN, 0.0f, 0.5f, 1.0f, 1.0f}},
    {187, 3, {1.0f, 0.04f, 1.0f, 0.335f, 1.0f, 0.09f, 0.315f, 0.0f, NAN, NAN, 0.0f, 0.5f, 1.0f, 1.0f}},
    {188, 0, {2.0f, 0.305f, 1.0f, 0.295f, 1.0f, 0.075f, NAN, 0.0f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, NAN}},
    {188, 1, {2.0f, 0.305f, 1.0f, 0.295f, 1.0f, 0.075f, NAN, 0.0f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, NAN}},
    {188, 2, {2.0f, 0.305f, 1.0f, 0.295f, 1.0f, 0.075f, NAN, 0.0f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, NAN}},
    {188, 3, {2.0f, 0.305f, 1.0f, 0.295f, 1.0f, 0.075f, NAN, 0.0f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, NAN}},
    {189, 0, {1.0f, 0.45f, 1.0f, 0.29f, 1.0f, 0.225f, NAN, 0.0f, 2.0f, 0.685f, 0.0f, 0.5f, 0.0f, NAN}},
    {189, 1, {1.0f, 0.45f, 1.0f, 0.29f, 1.0f, 0.11f, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {189, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {189, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {190, 0, {0.0f, NAN, 0.0f, NAN, 1.0f, 0.245f, NAN, 0.115f, 2.0f, 0.7f, 0.0f, 0.5f, 0.0f, NAN}},
    {190, 1, {0.0f, NAN, 0.0f, NAN, 1.0f, 0.24f, NAN, 0.13f, 2.0f, 0.64f, 0.0f, 0.5f, 0.0f, NAN}},
    {190, 2, {0.0f, NAN, 0.0f, NAN, 1.0f, 0.24f, NAN, 0.215f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {190, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {191, 0, {1.0f, 0.105f, 1.0f, 0.17f, 1.0f, 0.1f, 0.315f, 0.0f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, NAN}},
    {191, 1, {1.0f, 0.105f, 1.0f, 0.17f, 1.0f, 0.1f, 0.315f, 0.0f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, NAN}},
    {191, 2, {1.0f, 0.105f, 1.0f, 0.17f, 1.0f, 0.1f, 0.315f, 0.0f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, NAN}},
    {191, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.335f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {192, 0, {1.0f, 0.105f, 1.0f, 0.17f, 1.0f, 0.1f, 0.315f, 0.33f, 2.0f, 0.67f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {192, 1, {1.0f, 0.1f, 1.0f, 0.145f, 1.0f, 0.09f, 0.315f, 0.335f, 2.0f, 0.655f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {192, 2, {1.0f, 0.095f, 1.0f, 0.16f, 1.0f, 0.11f, 0.315f, 0.335f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {192, 3, {1.0f, 0.1f, 1.0f, 0.175f, 1.0f, 0.105f, 0.315f, 0.335f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {193, 0, {NAN, NAN, 1.0f, 0.81f, 1.0f, 0.115f, 1.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, 1.0f}},
    {193, 1, {NAN, NAN, 1.0f, 1.0f, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {193, 2, {NAN, NAN, 1.0f, 0.73f, NAN, NAN, NAN, 0.53f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {193, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {194, 0, {NAN, NAN, NAN, NAN, NAN, NAN, 0.93f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 1.0f}},
    {194, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.535f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {194, 2, {NAN, NAN, 1.0f, 0.73f, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {194, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {195, 0, {2.0f, 0.43f, 1.0f, 0.295f, 1.0f, 0.075f, 1.0f, 0.0f, 2.0f, 0.375f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {195, 1, {2.0f, 0.43f, 1.0f, 0.295f, 1.0f, 0.075f, 1.0f, 0.0f, 2.0f, 0.33f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {195, 2, {2.0f, 0.39f, 1.0f, 0.315f, 1.0f, 0.33f, 0.34f, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {195, 3, {2.0f, 0.34f, 1.0f, 0.28f, 1.0f, 0.165f, 0.345f, 0.09f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {196, 0, {2.0f, 0.305f, 1.0f, 0.295f, 1.0f, 0.075f, NAN, 0.175f, 2.0f, 0.655f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {196, 1, {NAN, NAN, 1.0f, 0.265f, 1.0f, 0.15f, NAN, 0.115f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {196, 2, {NAN, NAN, 1.0f, 0.315f, 1.0f, 0.17f, NAN, 0.12f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {196, 3, {NAN, NAN, 1.0f, 0.28f, 1.0f, 0.165f, NAN, 0.09f, 2.0f, 0.64f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {197, 0, {NAN, NAN, 1.0f, 0.4f, NAN, NAN, NAN, 0.125f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {197, 1, {NAN, NAN, 1.0f, 0.4f, NAN, NAN, NAN, 0.125f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {197, 2, {NAN, NAN, 1.0f, 0.4f, NAN, NAN, NAN, 0.125f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {197, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {198, 0, {NAN, NAN, 1.0f, 0.56f, 1.0f, 0.145f, 0.535f, 0.0f, NAN, NAN, 0.0f, 0.5f, 1.0f, 1.0f}},
    {198, 1, {NAN, NAN, 1.0f, 0.535f, 1.0f, 0.155f, 1.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, 1.0f, 1.0f}},
    {198, 2, {NAN, NAN, NAN, NAN, 1.0f, 0.125f, NAN, 0.21f, NAN, NAN, 0.0f, 0.5f, 0.0f, 0.0f}},
    {198, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {199, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {199, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.365f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {199, 2, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.21f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {199, 3, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, NAN}},
    {200, 0, {NAN, NAN, NAN, NAN, NAN, NAN, 0.305f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {200, 1, {NAN, NAN, 1.0f, 0.3f, NAN, NAN, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {200, 2, {1.0f, 0.235f, 1.0f, 0.25f, NAN, NAN, 0.18f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {200, 3, {NAN, NAN, NAN, NAN, NAN, NAN, 0.305f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {201, 0, {NAN, NAN, 1.0f, 0.53f, NAN, NAN, 0.0f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {201, 1, {NAN, NAN, 1.0f, 0.5f, NAN, NAN, 0.0f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {201, 2, {NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {201, 3, {NAN, NAN, NAN, NAN, NAN, 0.0f, 0.0f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {202, 0, {1.0f, 0.22f, NAN, NAN, 1.0f, 0.065f, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {202, 1, {1.0f, 0.22f, NAN, NAN, 1.0f, 0.075f, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {202, 2, {1.0f, 0.22f, NAN, NAN, 1.0f, 0.09f, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {202, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {203, 0, {2.0f, 0.64f, 1.0f, 0.295f, 1.0f, 0.075f, NAN, 0.175f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {203, 1, {2.0f, 0.305f, 1.0f, 0.265f, 1.0f, 0.15f, NAN, 0.115f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {203, 2, {2.0f, 0.305f, 1.0f, 0.315f, 1.0f, 0.17f, NAN, 0.12f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {203, 3, {2.0f, 0.45f, 1.0f, 0.28f, 1.0f, 0.165f, NAN, 0.09f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {204, 0, {1.0f, 0.04f, 1.0f, 0.335f, 1.0f, 0.09f, 0.315f, 0.295f, NAN, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f}},
    {204, 1, {1.0f, 0.055f, 1.0f, 0.43f, 1.0f, 0.14f, 0.315f, 0.3f, NAN, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f}},
    {204, 2, {1.0f, 0.035f, 1.0f, 0.39f, 1.0f, 0.065f, 0.315f, 0.295f, NAN, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f}},
    {204, 3, {1.0f, 0.04f, 1.0f, 0.34f, NAN, NAN, 0.315f, 0.21f, NAN, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f}},
    {205, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {205, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {205, 2, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {205, 3, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {206, 0, {NAN, NAN, NAN, NAN, 1.0f, 0.0f, 0.645f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {206, 1, {NAN, NAN, 1.0f, 0.27f, NAN, NAN, 0.33f, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {206, 2, {NAN, NAN, 1.0f, 0.27f, NAN, NAN, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {206, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, NAN, NAN}},
    {207, 0, {1.0f, 0.125f, 1.0f, 0.345f, 1.0f, 0.21f, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {207, 1, {1.0f, 0.2f, 1.0f, 0.47f, 1.0f, 0.165f, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {207, 2, {1.0f, 0.205f, 1.0f, 0.47f, 1.0f, 0.165f, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {207, 3, {1.0f, 0.135f, 1.0f, 1.0f, NAN, NAN, NAN, 0.0f, NAN, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
};

// A row names a layer, the layer it is compared with, a flag and a space-separated list of
// members. With true the list says what must agree: {200, 2} shares its points with {200, 1}
// although their layer rows differ elsewhere. With false the layer is a copy and the list says
// what may differ: {191, 3} matches {192, 3} apart from parInstOnOff, and an empty list allows no
// exception. A source may be a later program, as here, or lie outside the block (156 and 160), so
// every program involved has to be filled before the comparison runs.
const RelationRow kRelations[] = {
    {186, 1, 186, 0, true, "points"},
    {186, 2, 186, 0, true, "points"},
    {187, 1, 187, 0, true, "points"},
    {187, 2, 187, 0, true, "points"},
    {187, 3, 187, 0, true, "points"},
    {188, 1, 188, 0, true, "points"},
    {188, 2, 188, 0, true, "points"},
    {188, 3, 188, 0, true, "points"},
    {189, 1, 189, 0, true, "points"},
    {191, 1, 191, 0, true, "points"},
    {191, 2, 191, 0, true, "points"},
    {190, 3, 189, 3, false, ""},
    {191, 3, 192, 3, false, "parInstOnOff"},
    {193, 3, 156, 3, false, ""},
    {194, 3, 156, 3, false, ""},
    {197, 1, 197, 0, false, "parFineTune parShaperFreqA parShaperPhaseA parShaperFreqB parShaperPhaseB parEQtreb"},
    {197, 2, 197, 0, false, "parFineTune parShaperFreqA parShaperPhaseA parShaperFreqB parShaperPhaseB parEQtreb parPan"},
    {197, 3, 160, 2, false, ""},
    {198, 3, 156, 3, false, "filterADSR[6] filterADSR[7]"},
    {199, 3, 156, 3, false, ""},
    {199, 0, 194, 1, false, "ampADSR[4] ampADSR[5] ampADSR[6] ampADSR[7] filterADSR[4] filterADSR[5] filterADSR[6] filterADSR[7]"},
    {200, 2, 200, 1, true, "points"},
    {201, 3, 156, 3, false, "parPitchLfoGain lfo[0].gainADSR"},
    {202, 3, 156, 3, false, ""},
    {204, 3, 186, 3, false, ""},
    {205, 1, 205, 0, true, "ampADSR"},
    {205, 2, 205, 0, true, "ampADSR"},
    {205, 3, 205, 0, true, "ampADSR"},
};

// Moved points (type 1 to 4) per layer, from the layer tables.
const int kMoved[][4] = {
    {5, 5, 5, 10},  // 186
    {10, 10, 10, 10},  // 187
    {10, 10, 10, 10},  // 188
    {9, 9, 2, 4},  // 189
    {11, 13, 15, 4},  // 190
    {10, 10, 10, 10},  // 191
    {10, 10, 10, 10},  // 192
    {4, 2, 0, 4},  // 193
    {0, 4, 9, 4},  // 194
    {10, 10, 10, 11},  // 195
    {10, 10, 10, 11},  // 196
    {2, 2, 2, 0},  // 197
    {4, 4, 6, 4},  // 198
    {4, 4, 0, 4},  // 199
    {5, 1, 1, 5},  // 200
    {0, 0, 0, 4},  // 201
    {3, 3, 3, 4},  // 202
    {10, 10, 10, 11},  // 203
    {10, 10, 10, 10},  // 204
    {4, 4, 4, 4},  // 205
    {3, 2, 0, 0},  // 206
    {3, 3, 3, 3},  // 207
};

// Some layers are stated as copies of Solo layers (programs 156 and 160).
class StringPrograms186To207 : public preset_test::LoadedPrograms<156, kLast> {};

// Bundles the range and the expected tables for the six shared checks that follow. The initialiser
// is positional, so the tables must stay in this order. The rows of kMoved carry no program
// number: row i belongs to program kFirst + i, and a row added or dropped in the middle would
// shift the expectations of those after it. The 6 is the same number the install test at the end
// reads back from the converted category.
const Block kBlock = {kFirst, kLast, 6.0f, kPrograms, kLayers, kMoved, kRoutings, kRelations};

// Of the six shared checks this is the only one that is not handed the bank; it works from the
// block alone. When it fails, look here first, because the other tests compare values that a
// filler has to have written.
TEST_F(StringPrograms186To207, EveryProgramHasItsFiller)
{
    ExpectEveryFiller(kBlock);
}

// Compares the names and program-wide values of the bank the fixture loaded with kPrograms. The
// fixture must have created the bank by then, since it is dereferenced here and in the next tests.
TEST_F(StringPrograms186To207, NamesAndProgramTable)
{
    ExpectProgramTable(*bank, kBlock);
}

// A layer copied from another program still has its own full row in kLayers, so a change to a
// shared source layer shows up both here and in the relation test.
TEST_F(StringPrograms186To207, LayerTables)
{
    ExpectLayerTable(*bank, kBlock);
}

TEST_F(StringPrograms186To207, StatedRoutings)
{
    ExpectRoutings(*bank, kBlock);
}

// Depends on the fixture loading from 156 and not from kFirst. With a range starting at 186, the
// layers stated as copies of 156 and 160 would have nothing filled to be compared with.
TEST_F(StringPrograms186To207, StatedRelationsBetweenLayers)
{
    ExpectRelations(*bank, kBlock);
}

// Runs on the same raw values as the table tests. The install test at the end uses a bank of its
// own, so the conversion done there cannot disturb this one.
TEST_F(StringPrograms186To207, ValueRules)
{
    ExpectBlockRules(*bank, kBlock);
}

// The statements of the block's paragraphs that the tables do not carry.
TEST_F(StringPrograms186To207, StatedShapesAndEnvelopes)
{
    // 192 is stated in full: spot checks of its points and envelopes.
    EXPECT_EQ(L(192, 0).pWaveform.points[1].y, -0.981912f);
    // EXPECT_EQ on floats is an exact comparison with no tolerance. It holds because the raw
    // program still carries the stated six-decimal number; any scaling or recomputation on the
    // way, even by one rounding step, would make these lines fail.
    EXPECT_EQ(L(192, 3).pWaveform.points[6].x, 0.820513f);
    // Envelope times are not confined to 0 to 1: this one is above 1, and 199 has times above 2.
    // Levels may also be negative, as the next line shows. A clamp to the unit range would break
    // both.
    EXPECT_EQ(L(192, 2).ampADSR.Time(0), 1.068376f);
    EXPECT_EQ(L(192, 1).pitchADSR.Level(0), -0.620155f);
    EXPECT_EQ(L(192, 3).lfo[0].speedADSR.Level(2), 0.629199f);
    EXPECT_EQ(L(192, 0).parFiltVolSens, 0.606667f);

    // 186: layers 1-3 carry a pitch envelope depth over four zero levels; layer 4 starts at 0.147256.
    for (int k = 0; k < 3; ++k) {
        // The depth is pinned although the four levels below are zero, so a filler may not drop it
        // as having no effect. The same 0.315 stands as the seventh value of these layers' rows in
        // kRoutings.
        EXPECT_EQ(L(186, k).parPitchEnvGain, 0.315f);
        // Only the levels are held to zero; the times of this envelope are not checked here.
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(L(186, k).pitchADSR.Level(s), 0.0f);
        // The first three layers share this first amplitude level. The fourth is left out of the
        // loop because it has an envelope of its own, checked after it.
        EXPECT_EQ(L(186, k).ampADSR.Level(0), 0.590439f);
    }
    // Index 3 is the fourth layer. It has the same stated depth of 0.315 as the other three, but
    // here the envelope starts away from zero.
    EXPECT_EQ(L(186, 3).pitchADSR.Level(0), 0.147256f);
    EXPECT_EQ(L(186, 3).ampADSR.Time(0), 0.614316f);

    // 187: every layer steps from -1.072351 at 0.548077 to 1.072351 at 0.554487.
    for (int k = 0; k < 4; ++k) {
        // The step is searched for by its x and not addressed by a fixed index, so the test does
        // not depend on how many points come before it.
        const TimeGraph& g = L(187, k).pWaveform;
        // -1 means not found. It must be ruled out before the value is used as an index.
        int at = -1;
        // Stopping one short of the last point guarantees that at + 1 is a valid point when the
        // values are read below. Were the x to occur more than once, the last occurrence would be
        // kept, since the loop does not break.
        for (int i = 0; i + 1 < g.numPoints; ++i) {
            if (g.points[i].x == 0.548077f)
                at = i;
        }
        // ASSERT and not EXPECT: going on with -1 would read in front of the array. A failed
        // ASSERT leaves the whole test body, so the checks for 188 to 207 below would not run
        // either.
        ASSERT_GE(at, 0);
        EXPECT_EQ(g.points[at].y, -1.072351f);
        // The two points lie only 0.554487 - 0.548077 = 0.00641 apart in x while y swings by
        // 2.144702, so the edge is steep but not vertical. The y values go beyond 1 in both
        // directions and must not be clamped.
        EXPECT_EQ(g.points[at + 1].x, 0.554487f);
        EXPECT_EQ(g.points[at + 1].y, 1.072351f);
    }

    // 188: LFO 1's depth rises through 0.057613 and 0.170782 to 0.5; LFO 2 routed but still.
    for (int k = 0; k < 4; ++k) {
        // The array counts from 0, so lfo[0] is LFO 1. The routing numbers count from 1: the 2.0
        // in parFiltLfoNumber below goes with lfo[1].
        const ADSRgraph& g = L(188, k).lfo[0].gainADSR;
        EXPECT_EQ(g.Level(0), 0.057613f);
        EXPECT_EQ(g.Level(1), 0.170782f);
        EXPECT_EQ(g.Level(2), 0.5f);
        // 2.0 is also the first value of the four rows of 188 in kRoutings. This line ties that
        // column to the member by name.
        EXPECT_EQ(L(188, k).parFiltLfoNumber, 2.0f);
        // The depth is tiny but not zero, so the exact number is checked; rounding it to 0 would
        // fail.
        EXPECT_EQ(L(188, k).lfo[1].gainADSR.Level(2), 0.002584f);
        // This and the next line pin the 2.0 and 0.5 that the rows of 188 in kRoutings hold as
        // their ninth and tenth values.
        EXPECT_EQ(L(188, k).parModOptionsFilter, 2.0f);
        EXPECT_EQ(L(188, k).parModGainFilter, 0.5f);
    }

    // 189: the bow takes 0.97 s to its first level; 190: layer 3's fifteen points, coarse 0.53 = no offset.
    EXPECT_EQ(L(189, 0).ampADSR.Time(0), 0.988248f);
    EXPECT_EQ(L(189, 0).ampADSR.Level(0), 0.774431f);
    // The same count as in row {190, 2} of kLayers; with 13 moved points in the layer before it
    // and 15 here, this is the longest graph of the block.
    EXPECT_EQ(L(190, 2).pWaveform.numPoints, 15);
    // The cast truncates, so a whole range of values means no offset: 24 * 0.5 = 12 and 24 * 0.53
    // = 12.72 both become 12, and 12 - 12 = 0. From 13 / 24, about 0.5417, the result would be 1.
    // The check therefore accepts the 0.5 of the layer table as well as the 0.53 named above.
    EXPECT_EQ(static_cast<int>(24.0f * L(190, 2).parCoarseTune) - 12, 0);

    // 193: layer 1 is silent and ring-modulates layer 2; layer 3 is a 9 ms click.
    EXPECT_EQ(L(193, 0).parVolumeGain, 0.0f);
    // The flag sits on the second layer, the one that is modulated, and not on the silent one. It
    // matches the 1 that ends row {193, 1} in kLayers. The first layer must stay in place even at
    // volume 0, because the second depends on it.
    EXPECT_EQ(L(193, 1).parXby, 1.0f);
    EXPECT_EQ(L(193, 0).pitchADSR.Level(0), 0.839793f);
    EXPECT_EQ(L(193, 2).ampADSR.Level(0), 0.997416f);
    EXPECT_EQ(L(193, 2).ampADSR.Time(1), 0.320513f);

    // 194: pitch envelopes at depths 0.93 and 0.535.
    EXPECT_EQ(L(194, 0).pitchADSR.Level(0), 1.0f);
    // The two layers start at opposite extremes, +1 and -1, so a lost sign would turn the second
    // one's pitch movement round.
    EXPECT_EQ(L(194, 1).pitchADSR.Level(0), -1.0f);
    EXPECT_EQ(L(194, 1).pitchADSR.Time(1), 0.121766f);

    // 195: ten or eleven points, all moved; bass shelves at frequency 1 and gain 1.
    for (int k = 0; k < 4; ++k) {
        const TimeGraph& g = L(195, k).pWaveform;
        // Accepts either count for each layer; which layer has which is fixed by kLayers, where
        // the first three have 10 and the fourth 11.
        EXPECT_TRUE(g.numPoints == 10 || g.numPoints == 11);
        // Comparing with the graph's own count and not with a literal states that no point is
        // plain, the end points included. In 200 and 205, by contrast, the two ends are plain.
        EXPECT_EQ(MovedPoints(g), g.numPoints);
        EXPECT_EQ(L(195, k).parEQbass, 1.0f);
        EXPECT_EQ(L(195, k).parEQbassGain, 1.0f);
    }

    // 197: sixteen notes; three copies that differ in tuning, shaper A and B timing and treble.
    EXPECT_EQ(4 * (1 + static_cast<int>(15.0f * P(197).parPolyphony)), 64);
    EXPECT_EQ(L(197, 0).ampADSR.Level(0), 0.667959f);
    EXPECT_EQ(L(197, 0).ampADSR.Time(0), 0.560897f);

    // 198: the stated pitch blips of layers 1 and 2.
    EXPECT_EQ(L(198, 0).pitchADSR.Time(0), 0.240385f);
    // The relation table has no entry for the first two layers of 198, so nothing there would
    // notice a change to these blips.
    EXPECT_EQ(L(198, 1).pitchADSR.Level(0), -1.0f);
    EXPECT_EQ(L(198, 0).pitchADSR.Time(1), 0.434907f);

    // 199: layer 1's tails; layer 3's short envelope.
    EXPECT_EQ(L(199, 0).ampADSR.Level(2), 0.47992f);
    // The relation table compares this layer with the second layer of 194 but exempts parts of its
    // amplitude and filter envelopes. These lines pin values of the layer itself, so the tails do
    // not rest on that comparison alone.
    EXPECT_EQ(L(199, 0).ampADSR.Time(2), 2.190171f);
    EXPECT_EQ(L(199, 0).ampADSR.Time(3), 2.357598f);
    EXPECT_EQ(L(199, 0).filterADSR.Level(3), 0.366131f);
    EXPECT_EQ(L(199, 2).ampADSR.Time(2), 1.228632f);

    // 200: layers 1 and 4 share the seven points, with the inner five assigned to shapers differently.
    const TimeGraph& a = L(200, 0).pWaveform;
    const TimeGraph& b = L(200, 3).pWaveform;
    // Both counts are asserted before the loop, which runs to a fixed 7 and would otherwise read
    // entries that are not part of the graph.
    ASSERT_EQ(a.numPoints, 7);
    ASSERT_EQ(b.numPoints, 7);
    // Collects over the loop whether the types differ anywhere. A single differing point is
    // enough, so it cannot be an expectation inside the loop.
    bool differ = false;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(a.points[i].x, b.points[i].x);
        EXPECT_EQ(a.points[i].y, b.points[i].y);
        // Compares two truth values: a point must be moved exactly when it is an inner one. For i
        // = 0 and i = 6 both sides are false, for 1 to 5 both are true. That gives the five moved
        // points kMoved lists for the first and last layers of 200.
        EXPECT_EQ(a.points[i].type != kPointPlain, i > 0 && i < 6) << i;
        differ = differ || a.points[i].type != b.points[i].type;
    }
    // Without this the two graphs could be identical in every respect and the loop above would
    // still pass.
    EXPECT_TRUE(differ);

    // 201: a faint echo on layer 1; layer 4's LFO 1 depth envelope equals its LFO 2 one.
    EXPECT_EQ(L(201, 0).parDelay, 0.01f);
    // The relation table takes this layer as a copy of {156, 3} except for lfo[0].gainADSR and
    // parPitchLfoGain. This line and the next check those two exceptions, so the layer is covered
    // in full between the two tests.
    EXPECT_TRUE(SameEnvelope(L(201, 3).lfo[0].gainADSR, L(201, 3).lfo[1].gainADSR, {}, ""));
    EXPECT_EQ(L(201, 3).parPitchLfoGain, 0.0f);

    // 204: layers 1, 2 and 4 reach 1.204819.
    for (int k : {0, 1, 3}) {
        // Starts at 0, so a graph with no positive point gives 0 and fails the comparison below.
        float hi = 0;
        for (int i = 0; i < L(204, k).pWaveform.numPoints; ++i)
            hi = std::max(hi, L(204, k).pWaveform.points[i].y);
        // Equality with the maximum says two things: some point has exactly this height, and no
        // point lies above it. The third layer, index 2, is left out because the statement does
        // not include it.
        EXPECT_EQ(hi, 1.204819f) << k;
    }

    // 205: filter key follow 0.8 to 0.805; the four inner points on A to D, the ends plain.
    for (int k = 0; k < 4; ++k) {
        // A range, because the layers need not share one value; both limits are allowed.
        EXPECT_GE(L(205, k).parFiltKeyFollow, 0.8f);
        EXPECT_LE(L(205, k).parFiltKeyFollow, 0.805f);
        const TimeGraph& g = L(205, k).pWaveform;
        // Index 5 is the last point only because kLayers states six points for each layer of 205.
        // A different count would call for new indices here and in the loop over the inner points.
        EXPECT_EQ(g.points[0].type, kPointPlain);
        EXPECT_EQ(g.points[5].type, kPointPlain);
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(g.points[i].type, i);
        // The relation table already requires the amplitude envelopes of these four layers to
        // agree. This fixes the actual level, which a comparison among them cannot do.
        EXPECT_EQ(L(205, k).ampADSR.Level(0), 0.260982f);
    }

    // 206: layer 1 routes LFO 1 to its pitch at gain 0; layer 3's level LFO stands still.
    EXPECT_EQ(L(206, 0).parPitchLfoNumber, 1.0f);
    // The route is set while its gain is zero. Both must survive as stated, which matches the 1.0
    // and 0.0 that row {206, 0} of kRoutings holds as its fifth and sixth values.
    EXPECT_EQ(L(206, 0).parPitchLfoGain, 0.0f);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(L(206, 2).lfo[0].gainADSR.Level(s), 0.0f);

    // 207: the slow attacks.
    EXPECT_EQ(L(207, 0).ampADSR.Time(0), 0.694444f);
    // The second layer takes longer than the first to reach its first level, with a time above 1.
    EXPECT_EQ(L(207, 1).ampADSR.Time(0), 1.014957f);
}

// Two points may share one x, which makes a vertical step in the waveform. Which y comes first
// then depends only on the order in which the points were added. Inserting in front of an equal x,
// or sorting without keeping ties in order, would turn the step round, and this test is there to
// notice it.
TEST_F(StringPrograms186To207, EqualXKeepsCallOrder)
{
    const TimeGraph& g = L(203, 1).pWaveform;
    int first = -1;
    // Looks at neighbouring pairs, so it has to stop one before the last point.
    for (int i = 0; i + 1 < g.numPoints; ++i) {
        // Both points must have exactly this x. A point nudged aside to keep the x values distinct
        // would leave first at -1 and fail the assertion below.
        if (g.points[i].x == 0.397436f && g.points[i + 1].x == 0.397436f)
            first = i;
    }
    ASSERT_GE(first, 0);
    // The lower point comes first, so the step goes up from -0.542636 to 0.852713. Swapped values
    // would mean that the order of the calls was lost.
    EXPECT_EQ(g.points[first].y, -0.542636f);
    EXPECT_EQ(g.points[first + 1].y, 0.852713f);
}

// A plain TEST without the fixture, because it needs the installed programs and not the raw ones
// the other tests look at. It builds its own bank, so neither side affects the other.
TEST(String186To207Install, CategoryReadsString)
{
    auto bank = preset_test::DefaultBank();
    // Has to run before the loop, as it puts the factory programs into the default bank. The
    // pointer is only lent: the local variable keeps ownership and frees the bank at the end of
    // the test.
    PresetPrograms(bank.get());
    for (int n = kFirst; n <= kLast; ++n) {
        // After the install the category is a fraction, 6 / 9, and no longer the whole number. The
        // program number is streamed so that a failure inside the loop can be traced to its
        // program.
        EXPECT_EQ(bank->programs[n].parGlobalCategory, 0.6666667f) << n;
        // Reads the category back by truncation, which makes the last digit matter: 9 * 0.6666667f
        // comes to 6, while a value cut to 0.666666f would give about 5.999994 and so category 5.
        EXPECT_EQ(static_cast<int>(9.0f * bank->programs[n].parGlobalCategory), 6) << n;
    }
}

}  // namespace
