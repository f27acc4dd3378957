// Factory programs 156-185 (Solo): names, category and the tables of their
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

// Both ends are inclusive: 185 - 156 + 1 = 30 programs, and with four layers each 120 layers. They
// must be compile-time constants because the fixture takes them as template arguments.
constexpr int kFirst = 156;
constexpr int kLast = 185;

// One row per program, in program order. The second number is 0 but for 169 and 179. For 169 it is
// 0.066667, which the polyphony sum further down multiplies by 15 and truncates: 1.000005 gives 1,
// while 0.066666 would give 0.99999 and so 0. By the same sum the 0.4 of 179 gives 6. Rounding
// such a value down in its last digit would cost a step.
const ProgramRow kPrograms[] = {
    {156, "Angry Bee", 0.74f, 0.0f, 0.31f, 1.0f, 0.815f, 1.0f, 0.175f},
    {157, "Chirpy Screamer", 0.595f, 0.0f, 0.36f, 1.0f, 0.575f, 1.0f, 0.0f},
    {158, "Cranked", 0.565f, 0.0f, 0.105f, 0.0f, 0.35f, 1.0f, 0.44f},
    {159, "Creeping filth", 0.57f, 0.0f, 0.56f, 1.0f, 0.09f, 1.0f, 0.0f},
    {160, "Drip Imp", 0.655f, 0.0f, 0.445f, 0.0f, 0.0f, 1.0f, 0.0f},
    {161, "Enchanted Woods", 1.0f, 0.0f, 0.0f, 1.0f, 0.67f, 1.0f, 0.0f},
    {162, "Fast Player", 0.755f, 0.0f, 0.175f, 1.0f, 0.0f, 1.0f, 0.43f},
    {163, "Follower", 0.81f, 0.0f, 0.225f, 1.0f, 0.0f, 1.0f, 0.355f},
    {164, "Funky Screamer", 0.76f, 0.0f, 0.28f, 1.0f, 0.0f, 1.0f, 0.305f},
    {165, "Gloopy Tiptoe", 0.795f, 0.0f, 0.0f, 1.0f, 0.675f, 1.0f, 0.32f},
    {166, "Jolly Incidental", 0.365f, 0.0f, 0.265f, 1.0f, 0.8f, 1.0f, 0.275f},
    {167, "Juicy Doh", 0.71f, 0.0f, 0.48f, 1.0f, 0.0f, 1.0f, 0.515f},
    {168, "Lazer Power", 0.46f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {169, "Lone Harmonica", 0.795f, 0.066667f, 0.0f, 1.0f, 0.5f, 1.0f, 0.0f},
    {170, "Many Talk", 0.42f, 0.0f, 0.8f, 1.0f, 0.505f, 1.0f, 0.39f},
    {171, "Nasal Sorak", 0.525f, 0.0f, 0.48f, 0.0f, 0.65f, 0.68f, 0.285f},
    {172, "Piiiiooown", 0.355f, 0.0f, 0.575f, 1.0f, 0.74f, 1.0f, 0.0f},
    {173, "Pop", 0.595f, 0.0f, 0.0f, 1.0f, 0.62f, 1.0f, 0.0f},
    {174, "Porta play", 0.425f, 0.0f, 0.67f, 0.0f, 0.0f, 1.0f, 0.0f},
    {175, "Reso Slider", 0.455f, 0.0f, 0.495f, 1.0f, 0.0f, 1.0f, 0.0f},
    {176, "Saw Layered", 0.525f, 0.0f, 0.275f, 1.0f, 0.51f, 1.0f, 0.315f},
    {177, "Square Away", 0.44f, 0.0f, 0.15f, 1.0f, 0.35f, 1.0f, 0.44f},
    {178, "Talk Space", 0.42f, 0.0f, 0.0f, 1.0f, 0.695f, 1.0f, 0.0f},
    {179, "Tangerine Skies", 0.4f, 0.4f, 0.0f, 1.0f, 0.525f, 1.0f, 0.37f},
    {180, "Toys from Space", 0.625f, 0.0f, 0.55f, 0.0f, 0.0f, 1.0f, 0.215f},
    {181, "Traces of Acid", 0.56f, 0.0f, 0.28f, 1.0f, 0.0f, 1.0f, 0.0f},
    {182, "Unstable squares", 0.635f, 0.0f, 0.265f, 0.0f, 0.615f, 1.0f, 0.0f},
    {183, "Sorak Charmer", 0.575f, 0.0f, 0.39f, 0.0f, 0.59f, 1.0f, 0.0f},
    {184, "Whistling Halls", 0.58f, 0.0f, 0.525f, 0.0f, 0.46f, 1.0f, 0.0f},
    {185, "Zapped Brain", 0.635f, 0.0f, 0.39f, 1.0f, 0.0f, 1.0f, 0.0f},
};

// Four rows per program, layers counted from 0, while the prose comments in the tests count from
// 1: "layer 3" of 178 is L(178, 2). The fourth column is the number of waveform points, such as 13
// for 181 layer 0 and 16 for 175 layer 0. Two rows recur among the layers with a 0 in the third
// column: the one with 0.221275, 0, 0.47595, whose figures are also those of the init program, and
// the one with 0.354875, 1, 0.47595, first seen in 156 layer 3. kRelations ties many of these
// copies together.
const LayerRow kLayers[] = {
    {156, 0, 1, 8, 0, 3, 0.329825f, 0.0f, 0.613725f, 0.5f, 0.455f, 0.63f, 0.5f, 0.0f, 0.23f, 0},
    {156, 1, 1, 8, 0, 3, 0.321475f, 0.0f, 0.613725f, 0.5f, 0.5f, 0.975f, 0.5f, 0.0f, 0.36f, 1},
    {156, 2, 0, 4, 0, 3, 0.329825f, 1.0f, 0.47595f, 0.166667f, 0.495f, 0.855f, 0.61f, 0.472656f, 0.315f, 0},
    {156, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {157, 0, 1, 7, 0, 3, 0.480125f, 0.965f, 0.597025f, 0.166667f, 0.475f, 1.0f, 0.25f, 0.46f, 0.0f, 0},
    {157, 1, 1, 7, 0, 3, 0.480125f, 0.965f, 0.597025f, 0.166667f, 0.52f, 1.0f, 0.75f, 0.46f, 0.0f, 0},
    {157, 2, 1, 7, 0, 3, 0.480125f, 0.965f, 0.597025f, 0.166667f, 0.5f, 1.0f, 0.5f, 0.46f, 1.0f, 0},
    {157, 3, 0, 4, 2, 3, 0.187875f, 0.0f, 0.546925f, 0.333333f, 0.46f, 1.0f, 0.5f, 0.0f, 0.0f, 1},
    {158, 0, 1, 4, 1, 1, 0.07515f, 0.74f, 0.32565f, 0.166667f, 0.46f, 1.0f, 0.5f, 0.383281f, 0.44f, 0},
    {158, 1, 1, 4, 1, 5, 0.045925f, 0.64f, 0.379925f, 0.166667f, 0.54f, 1.0f, 0.5f, 0.383281f, 0.395f, 1},
    {158, 2, 0, 4, 1, 3, 0.2171f, 0.0f, 0.663825f, 0.666667f, 0.52f, 1.0f, 0.625f, 0.408281f, 0.0f, 0},
    {158, 3, 0, 4, 1, 3, 0.2171f, 0.0f, 0.663825f, 0.666667f, 0.48f, 1.0f, 0.625f, 0.408281f, 0.0f, 0},
    {159, 0, 1, 8, 1, 1, 0.07f, 0.0f, 0.613725f, 0.166667f, 0.455f, 0.63f, 0.5f, 0.0f, 0.35f, 0},
    {159, 1, 1, 5, 1, 1, 0.06f, 0.0f, 0.613725f, 0.666667f, 0.5f, 0.975f, 0.5f, 0.0f, 0.415f, 1},
    {159, 2, 0, 4, 0, 3, 0.329825f, 1.0f, 0.47595f, 0.166667f, 0.495f, 0.855f, 0.61f, 0.472656f, 0.315f, 0},
    {159, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {160, 0, 1, 4, 0, 3, 0.456275f, 0.33f, 0.81595f, 0.333333f, 0.5f, 0.81f, 0.5f, 0.0f, 0.0f, 0},
    {160, 1, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {160, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {160, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {161, 0, 1, 2, 1, 3, 0.835f, 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.495f, 0.0f, 0.0f, 0},
    {161, 1, 0, 2, 2, 3, 0.304775f, 0.0f, 0.835f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {161, 2, 0, 2, 2, 3, 0.246325f, 0.0f, 0.5678f, 0.5f, 0.5f, 0.76f, 0.5f, 0.0f, 0.0f, 0},
    {161, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {162, 0, 1, 4, 2, 1, 0.12f, 0.255f, 0.74595f, 0.333333f, 0.515f, 1.0f, 0.5f, 0.0f, 0.3f, 0},
    {162, 1, 1, 4, 2, 1, 0.11f, 0.24f, 0.74595f, 0.333333f, 0.485f, 1.0f, 0.5f, 0.0f, 0.335f, 0},
    {162, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {162, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {163, 0, 1, 5, 2, 3, 0.49905f, 0.0f, 0.65935f, 0.5f, 0.5f, 0.665f, 0.5f, 0.55f, 0.235f, 0},
    {163, 1, 1, 3, 2, 4, 0.248225f, 0.415f, 0.44615f, 0.666667f, 0.5f, 1.0f, 0.5f, 0.58f, 0.0f, 0},
    {163, 2, 0, 5, 2, 3, 0.4008f, 0.0f, 0.413325f, 0.5f, 0.5f, 0.315f, 0.65f, 0.0f, 0.39f, 0},
    {163, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {164, 0, 1, 4, 1, 3, 0.313125f, 0.0f, 0.47595f, 0.0f, 0.5f, 0.375f, 0.34f, 0.0f, 0.33f, 0},
    {164, 1, 1, 4, 1, 3, 0.40915f, 0.0f, 0.538575f, 0.833333f, 0.5f, 1.0f, 0.345f, 0.0f, 0.0f, 1},
    {164, 2, 1, 6, 2, 5, 0.129425f, 0.0f, 0.47595f, 0.5f, 0.495f, 1.0f, 0.52f, 0.0f, 0.315f, 0},
    {164, 3, 1, 6, 2, 5, 0.1169f, 0.0f, 0.47595f, 0.333333f, 0.495f, 1.0f, 0.325f, 0.0f, 0.315f, 3},
    {165, 0, 1, 4, 2, 3, 0.716275f, 0.0f, 0.61595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.805f, 0.0f, 0},
    {165, 1, 1, 4, 2, 3, 1.0f, 0.0f, 0.47595f, 0.5f, 0.5f, 1.0f, 0.5f, 0.805f, 0.0f, 0},
    {165, 2, 1, 4, 2, 3, 1.0f, 0.0f, 0.47595f, 0.666667f, 0.5f, 1.0f, 0.5f, 0.805f, 0.0f, 0},
    {165, 3, 1, 4, 2, 3, 1.0f, 0.0f, 0.47595f, 0.833333f, 0.5f, 1.0f, 0.5f, 0.805f, 0.0f, 0},
    {166, 0, 1, 5, 0, 3, 0.288075f, 0.1f, 0.45925f, 0.5f, 0.5f, 0.835f, 0.0f, 0.0f, 0.0f, 0},
    {166, 1, 1, 5, 0, 3, 0.288075f, 0.1f, 0.45925f, 0.5f, 0.5f, 0.835f, 1.0f, 0.0f, 0.0f, 0},
    {166, 2, 0, 2, 1, 3, 0.2839f, 0.0f, 0.835f, 0.166667f, 0.518333f, 0.835f, 0.5f, 0.0f, 0.155f, 0},
    {166, 3, 0, 2, 1, 3, 0.2839f, 0.0f, 0.835f, 0.166667f, 0.5f, 0.835f, 0.5f, 0.0f, 0.155f, 0},
    {167, 0, 1, 2, 1, 4, 0.30895f, 1.0f, 0.521875f, 0.166667f, 0.5f, 0.855f, 0.5f, 0.38f, 0.29f, 0},
    {167, 1, 1, 2, 1, 4, 0.221275f, 1.0f, 0.521875f, 0.166667f, 0.5f, 0.855f, 0.5f, 0.0f, 0.325f, 0},
    {167, 2, 1, 2, 1, 4, 0.4509f, 1.0f, 0.521875f, 0.166667f, 0.5f, 0.855f, 0.5f, 0.305f, 0.255f, 0},
    {167, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {168, 0, 1, 8, 2, 5, 0.07f, 0.745f, 0.47595f, 0.166667f, 0.5f, 0.84f, 0.5f, 0.0f, 0.51f, 0},
    {168, 1, 1, 8, 2, 3, 0.15f, 0.22f, 0.47595f, 0.333333f, 0.5f, 0.84f, 0.5f, 0.0f, 0.425f, 1},
    {168, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {168, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {169, 0, 1, 8, 1, 1, 0.187875f, 0.195f, 0.4843f, 0.666667f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {169, 1, 0, 8, 1, 1, 0.229625f, 0.2f, 0.4843f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {169, 2, 0, 2, 1, 3, 0.2505f, 0.0f, 0.688875f, 0.666667f, 0.5f, 0.265f, 0.5f, 0.472656f, 0.315f, 0},
    {169, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.333333f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {170, 0, 1, 5, 0, 1, 0.331275f, 0.225f, 0.47595f, 0.166667f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0},
    {170, 1, 1, 5, 0, 1, 0.331275f, 0.225f, 0.47595f, 0.166667f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0},
    {170, 2, 1, 5, 0, 1, 0.331275f, 0.225f, 0.47595f, 0.166667f, 0.5f, 1.0f, 0.275f, 0.0f, 0.0f, 0},
    {170, 3, 1, 5, 0, 1, 0.331275f, 0.225f, 0.47595f, 0.166667f, 0.5f, 1.0f, 0.725f, 0.0f, 0.0f, 0},
    {171, 0, 1, 2, 1, 5, 0.221275f, 1.0f, 0.521875f, 0.166667f, 0.5f, 1.0f, 0.0f, 0.38f, 0.67f, 0},
    {171, 1, 1, 2, 1, 5, 0.212925f, 1.0f, 0.521875f, 0.166667f, 0.5f, 1.0f, 0.85f, 0.38f, 0.595f, 0},
    {171, 2, 1, 2, 1, 0, 0.4509f, 0.42f, 0.521875f, 0.166667f, 0.5f, 1.0f, 0.5f, 0.305f, 0.795f, 0},
    {171, 3, 1, 2, 1, 0, 0.32565f, 0.42f, 0.521875f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.305f, 0.795f, 0},
    {172, 0, 1, 2, 0, 3, 0.237975f, 1.0f, 0.60955f, 0.166667f, 0.5f, 0.855f, 0.0f, 0.0f, 0.33f, 0},
    {172, 1, 1, 2, 0, 3, 0.167f, 1.0f, 0.60955f, 0.166667f, 0.565f, 0.855f, 0.255f, 0.0f, 0.33f, 0},
    {172, 2, 1, 2, 0, 3, 0.24215f, 1.0f, 0.60955f, 0.166667f, 0.5f, 0.855f, 0.765f, 0.0f, 0.33f, 0},
    {172, 3, 1, 2, 0, 3, 0.14195f, 1.0f, 0.60955f, 0.166667f, 0.57f, 0.855f, 1.0f, 0.0f, 0.33f, 0},
    {173, 0, 1, 4, 0, 3, 0.0f, 0.03f, 0.59095f, 0.666667f, 0.5f, 1.0f, 1.0f, 0.26f, 0.0f, 0},
    {173, 1, 1, 4, 0, 3, 0.0f, 0.045f, 0.59095f, 0.666667f, 0.515f, 1.0f, 0.0f, 0.26f, 0.0f, 0},
    {173, 2, 0, 5, 0, 3, 0.401275f, 0.0f, 0.47595f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {173, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {174, 0, 1, 5, 0, 5, 0.201275f, 0.39f, 0.47595f, 0.166667f, 0.49f, 1.0f, 0.575f, 0.75f, 0.41f, 0},
    {174, 1, 1, 5, 0, 5, 0.201275f, 0.39f, 0.47595f, 0.166667f, 0.51f, 1.0f, 0.415f, 0.75f, 0.415f, 0},
    {174, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {174, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {175, 0, 1, 16, 0, 3, 0.351275f, 0.455f, 0.54095f, 0.5f, 0.5f, 0.69f, 0.5f, 0.495f, 0.0f, 0},
    {175, 1, 0, 16, 0, 3, 0.181275f, 0.525f, 0.54095f, 0.5f, 0.5f, 0.69f, 0.5f, 0.495f, 0.115f, 0},
    {175, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {175, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {176, 0, 1, 7, 1, 3, 0.64f, 0.285f, 0.76595f, 0.166667f, 0.48f, 0.7f, 0.5f, 0.5f, 0.0f, 0},
    {176, 1, 1, 7, 1, 3, 0.645f, 0.15f, 0.76595f, 0.333333f, 0.465f, 0.685f, 0.5f, 0.5f, 0.0f, 0},
    {176, 2, 1, 7, 1, 3, 0.615f, 0.12f, 0.76595f, 0.5f, 0.535f, 0.695f, 0.5f, 0.5f, 0.0f, 0},
    {176, 3, 1, 7, 1, 3, 0.645f, 0.085f, 0.76595f, 0.666667f, 0.52f, 0.685f, 0.5f, 0.5f, 0.0f, 0},
    {177, 0, 1, 4, 1, 3, 0.2171f, 0.0f, 0.668f, 0.666667f, 0.54f, 1.0f, 0.35f, 0.383281f, 0.0f, 0},
    {177, 1, 1, 4, 1, 3, 0.2171f, 0.0f, 0.663825f, 0.666667f, 0.465f, 1.0f, 0.625f, 0.408281f, 0.0f, 0},
    {177, 2, 1, 4, 1, 3, 0.2171f, 0.0f, 0.663825f, 0.666667f, 0.52f, 1.0f, 0.625f, 0.408281f, 0.0f, 0},
    {177, 3, 1, 4, 1, 3, 0.2171f, 0.0f, 0.663825f, 0.666667f, 0.48f, 1.0f, 0.625f, 0.408281f, 0.0f, 0},
    {178, 0, 1, 9, 0, 5, 0.162825f, 0.765f, 0.45925f, 0.333333f, 0.5f, 0.645f, 0.5f, 0.485f, 0.0f, 0},
    {178, 1, 1, 16, 0, 5, 0.162825f, 0.7f, 0.580325f, 0.333333f, 0.5f, 0.87f, 0.5f, 0.485f, 0.0f, 0},
    {178, 2, 1, 3, 0, 3, 0.379925f, 0.535f, 0.5511f, 0.333333f, 0.495f, 1.0f, 0.5f, 0.775f, 0.765f, 0},
    {178, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {179, 0, 1, 3, 1, 1, 0.42585f, 0.21f, 0.0f, 0.5f, 0.495f, 1.0f, 0.35f, 0.472656f, 0.315f, 0},
    {179, 1, 1, 3, 1, 1, 0.3674f, 0.115f, 0.0f, 0.666667f, 0.505f, 1.0f, 0.65f, 0.472656f, 0.315f, 0},
    {179, 2, 1, 3, 1, 1, 0.329825f, 0.21f, 0.0f, 0.333333f, 0.495f, 1.0f, 0.25f, 0.472656f, 0.315f, 0},
    {179, 3, 1, 3, 1, 1, 0.329825f, 0.21f, 0.0f, 0.333333f, 0.505f, 1.0f, 0.75f, 0.472656f, 0.315f, 0},
    {180, 0, 1, 8, 2, 1, 0.355f, 0.0f, 0.09095f, 0.666667f, 0.515f, 1.0f, 0.5f, 0.615f, 0.0f, 0},
    {180, 1, 1, 8, 2, 4, 0.215f, 0.255f, 0.53595f, 1.0f, 0.485f, 1.0f, 0.5f, 0.0f, 0.0f, 1},
    {180, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {180, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {181, 0, 1, 13, 1, 1, 0.451275f, 1.0f, 0.61595f, 0.166667f, 0.5f, 0.8f, 0.5f, 0.0f, 0.015f, 0},
    {181, 1, 1, 2, 1, 1, 0.356275f, 0.0f, 0.61595f, 0.166667f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 1},
    {181, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {181, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {182, 0, 1, 4, 1, 3, 0.085f, 0.0f, 0.82095f, 0.5f, 0.52f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {182, 1, 1, 4, 1, 3, 0.12f, 0.0f, 1.0f, 0.333333f, 0.48f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {182, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {182, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {183, 0, 1, 6, 2, 1, 0.406425f, 0.195f, 0.1328f, 0.5f, 0.5f, 1.0f, 0.5f, 0.34f, 0.44f, 0},
    {183, 1, 1, 6, 2, 1, 0.526425f, 0.22f, 0.1328f, 0.5f, 0.5f, 1.0f, 0.5f, 0.335f, 0.445f, 0},
    {183, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {183, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {184, 0, 1, 2, 1, 3, 0.3006f, 0.0f, 0.4175f, 0.833333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {184, 1, 0, 4, 0, 3, 0.371575f, 1.0f, 0.47595f, 0.166667f, 0.495f, 0.85f, 0.37f, 0.613281f, 0.315f, 0},
    {184, 2, 0, 4, 0, 3, 0.329825f, 1.0f, 0.47595f, 0.166667f, 0.495f, 0.855f, 0.61f, 0.472656f, 0.315f, 0},
    {184, 3, 0, 4, 0, 3, 0.354875f, 1.0f, 0.47595f, 0.166667f, 0.53f, 0.845f, 0.73f, 0.679688f, 0.315f, 0},
    {185, 0, 1, 4, 0, 3, 0.381275f, 0.23f, 0.57595f, 0.166667f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {185, 1, 1, 8, 2, 2, 0.231275f, 0.0f, 0.47595f, 0.166667f, 0.5f, 1.0f, 0.52f, 0.0f, 0.0f, 0},
    {185, 2, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
    {185, 3, 0, 4, 2, 3, 0.221275f, 0.0f, 0.47595f, 0.333333f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0},
};

// Stated routings (NAN: the value is left to the design).
const RoutingRow kRoutings[] = {
    {156, 0, {0.0f, 0.005f, 0.0f, 0.0f, 0.0f, 0.67f, 0.0f, 0.0f, 2.0f, 0.295f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {156, 1, {0.0f, 0.005f, 0.0f, 0.0f, 0.0f, 0.67f, 0.0f, 0.0f, 2.0f, 0.325f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {156, 2, {0.0f, 0.005f, 0.0f, 0.0f, 0.0f, 0.67f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {156, 3, {0.0f, 0.005f, 0.0f, 0.0f, 0.0f, 0.67f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    {157, 0, {NAN, NAN, NAN, NAN, 1.0f, 0.4f, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, 1.0f}},
    {157, 1, {NAN, NAN, NAN, NAN, 1.0f, 0.335f, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, 1.0f}},
    {157, 2, {NAN, NAN, NAN, NAN, 1.0f, 0.415f, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN}},
    {157, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {158, 0, {NAN, NAN, NAN, NAN, 1.0f, 0.13f, NAN, 0.415f, 2.0f, 0.71f, NAN, NAN, 0.0f, 1.0f}},
    {158, 1, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {158, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {158, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {159, 0, {1.0f, 0.455f, NAN, NAN, NAN, NAN, NAN, 0.0f, 2.0f, 0.325f, NAN, NAN, 3.0f, 1.0f}},
    {159, 1, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.105f, 2.0f, 0.5f, NAN, NAN, NAN, NAN}},
    {159, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {159, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {160, 0, {1.0f, 0.3f, NAN, NAN, NAN, NAN, 1.0f, 0.0f, 2.0f, 0.76f, NAN, NAN, 0.0f, NAN}},
    {160, 1, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {160, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {160, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {161, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {161, 1, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {161, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {161, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {162, 0, {NAN, NAN, 1.0f, 0.635f, NAN, NAN, NAN, 0.0f, 2.0f, 0.62f, 2.0f, 1.0f, 0.0f, 1.0f}},
    {162, 1, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, 2.0f, 0.72f, NAN, NAN, NAN, NAN}},
    {162, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {162, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {163, 0, {NAN, NAN, 1.0f, 0.81f, 1.0f, 0.115f, 1.0f, 0.0f, NAN, NAN, NAN, NAN, 0.0f, 1.0f}},
    {163, 1, {1.0f, 0.005f, 1.0f, 1.0f, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, 0.0f}},
    {163, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.53f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {163, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {164, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, 2.0f, 0.455f, 2.0f, 0.0f, NAN, NAN}},
    {164, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {164, 2, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 2.0f, 0.845f, NAN, NAN}},
    {164, 3, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {165, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {165, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {165, 2, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {165, 3, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {166, 0, {1.0f, 0.31f, NAN, NAN, 1.0f, 0.67f, 0.255f, 0.0f, NAN, NAN, NAN, NAN, 0.0f, 1.0f}},
    {166, 1, {1.0f, 0.31f, NAN, NAN, 1.0f, 0.67f, 0.255f, 0.0f, NAN, NAN, NAN, NAN, 0.0f, 1.0f}},
    {166, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {166, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, NAN, NAN}},
    {167, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, 2.0f, 0.69f, 0.0f, 0.5f, NAN, 0.0f}},
    {167, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, 2.0f, 0.465f, 0.0f, 0.5f, NAN, 0.0f}},
    {167, 2, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {167, 3, {NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {168, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, 2.0f, 0.665f, 0.0f, 0.5f, NAN, 0.0f}},
    {168, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {168, 2, {NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {168, 3, {NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {169, 0, {1.0f, 0.28f, 1.0f, 0.155f, 1.0f, 0.08f, 0.0f, 0.0f, 2.0f, 0.54f, 0.0f, 0.5f, 1.0f, 1.0f}},
    {169, 1, {NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 1.0f}},
    {169, 2, {NAN, NAN, NAN, NAN, 1.0f, 0.315f, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {169, 3, {NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {170, 0, {1.0f, 0.485f, 1.0f, 0.115f, NAN, NAN, 0.0f, 0.37f, NAN, NAN, 0.0f, 0.5f, 4.0f, 0.0f}},
    {170, 1, {1.0f, 0.485f, 1.0f, 0.115f, NAN, NAN, 0.0f, 0.37f, NAN, NAN, 0.0f, 0.5f, 4.0f, 0.0f}},
    {170, 2, {1.0f, 0.485f, 1.0f, 0.115f, NAN, NAN, 0.0f, 0.37f, NAN, NAN, 0.0f, 0.5f, 4.0f, 0.0f}},
    {170, 3, {1.0f, 0.485f, 1.0f, 0.115f, NAN, NAN, 0.0f, 0.37f, NAN, NAN, 0.0f, 0.5f, 4.0f, 0.0f}},
    {171, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.19f, 2.0f, 0.64f, 0.0f, 0.5f, NAN, 0.0f}},
    {171, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.19f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {171, 2, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {171, 3, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, NAN, NAN, 0.0f, 0.5f, NAN, 0.0f}},
    {172, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, 2.0f, 0.565f, 0.0f, 0.5f, NAN, 0.0f}},
    {172, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, 2.0f, 0.615f, 0.0f, 0.5f, NAN, 0.0f}},
    {172, 2, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, 2.0f, 0.645f, 0.0f, 0.5f, NAN, 0.0f}},
    {172, 3, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 0.0f, 0.0f, 2.0f, 0.665f, 0.0f, 0.5f, NAN, 0.0f}},
    {173, 0, {NAN, NAN, 0.0f, NAN, NAN, NAN, 0.21f, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {173, 1, {NAN, NAN, 0.0f, NAN, NAN, NAN, 0.21f, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {173, 2, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {173, 3, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {174, 0, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, 2.0f, 0.34f, 0.0f, 0.5f, 0.0f, NAN}},
    {174, 1, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {174, 2, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {174, 3, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {175, 0, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, 2.0f, 0.715f, 0.0f, 0.5f, 0.0f, NAN}},
    {175, 1, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {175, 2, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {175, 3, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {176, 0, {NAN, NAN, 0.0f, NAN, 1.0f, 0.09f, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {176, 1, {NAN, NAN, 0.0f, NAN, 1.0f, 0.09f, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {176, 2, {NAN, NAN, 0.0f, NAN, 1.0f, 0.09f, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {176, 3, {NAN, NAN, 0.0f, NAN, 1.0f, 0.09f, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {177, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {177, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {177, 2, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {177, 3, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {178, 0, {NAN, NAN, 0.0f, NAN, NAN, NAN, 0.295f, 0.0f, 2.0f, 0.365f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {178, 1, {NAN, NAN, 0.0f, NAN, 1.0f, 0.09f, 0.295f, 0.0f, 2.0f, 0.38f, 0.0f, 0.5f, 0.0f, 1.0f}},
    {178, 2, {1.0f, 0.84f, 0.0f, NAN, NAN, NAN, NAN, 0.0f, 2.0f, 0.745f, 0.0f, 0.5f, 0.0f, NAN}},
    {178, 3, {NAN, NAN, 0.0f, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, 0.5f, 0.0f, NAN}},
    {179, 0, {NAN, NAN, NAN, NAN, 1.0f, 0.315f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, 1.0f, 0.0f}},
    {179, 1, {NAN, NAN, NAN, NAN, 1.0f, 0.315f, NAN, 0.12f, NAN, NAN, 0.0f, NAN, 1.0f, 0.0f}},
    {179, 2, {NAN, NAN, NAN, NAN, 1.0f, 0.315f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, 1.0f, 0.0f}},
    {179, 3, {NAN, NAN, NAN, NAN, 1.0f, 0.315f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, 1.0f, 0.0f}},
    {180, 0, {NAN, NAN, NAN, NAN, NAN, NAN, 0.25f, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {180, 1, {NAN, NAN, NAN, NAN, NAN, NAN, 0.73f, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {180, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {180, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {181, 0, {1.0f, 0.22f, NAN, NAN, NAN, NAN, NAN, 0.0f, 2.0f, 0.265f, 0.0f, NAN, 0.0f, 0.0f}},
    {181, 1, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {181, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {181, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {182, 0, {1.0f, 0.31f, NAN, NAN, 1.0f, 0.355f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, 4.0f, 0.0f}},
    {182, 1, {1.0f, 0.46f, NAN, NAN, 1.0f, 0.36f, NAN, 0.1f, NAN, NAN, 0.0f, NAN, 4.0f, 0.0f}},
    {182, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {182, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {183, 0, {1.0f, 0.175f, 2.0f, 0.61f, 1.0f, 0.08f, 0.69f, 0.125f, 2.0f, 0.515f, 0.0f, NAN, 1.0f, 1.0f}},
    {183, 1, {1.0f, 0.17f, 1.0f, 0.21f, 1.0f, 0.08f, 0.69f, 0.12f, NAN, NAN, 0.0f, NAN, 1.0f, 1.0f}},
    {183, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {183, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {184, 0, {NAN, NAN, 2.0f, 0.51f, 1.0f, 0.16f, 0.56f, 0.15f, NAN, NAN, 0.0f, NAN, 1.0f, 0.0f}},
    {184, 1, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {184, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {184, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {185, 0, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, 1.0f, 0.185f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {185, 1, {0.0f, NAN, 0.0f, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {185, 2, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
    {185, 3, {NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0.0f, NAN, NAN, 0.0f, NAN, NAN, 0.0f}},
};

// Each row names a layer, the layer it is compared with, a flag and the fields that may differ.
// Rows with false name each field in which the kLayers rows differ: 169 layer 3 names
// parOctaveTune, 0.333333 against 0.166667 in 156. Rows with true leave such differences unnamed:
// 162 layers 1 and 0 have 0.11 and 0.12 in the seventh column, yet just points is named. In 174
// points[0] to points[3] are named one by one, so the fifth of its five points is not exempted.
const RelationRow kRelations[] = {
    {156, 1, 156, 0, true, "points"},
    {159, 2, 156, 2, false, ""},
    {159, 3, 156, 3, false, ""},
    {161, 3, 156, 3, false, ""},
    {162, 1, 162, 0, true, "points"},
    {162, 3, 162, 2, false, ""},
    {162, 2, 160, 2, false, ""},
    {162, 3, 160, 3, false, ""},
    {163, 3, 156, 3, false, ""},
    {165, 1, 165, 0, true, "points"},
    {165, 2, 165, 0, true, "points"},
    {165, 3, 165, 0, true, "points"},
    {166, 1, 166, 0, true, "points"},
    {167, 3, 156, 3, false, ""},
    {168, 3, 168, 2, false, ""},
    {169, 1, 169, 0, true, "points parShaperGainA parShaperFreqA parShaperPhaseA parShaperGainB parShaperFreqB parShaperPhaseB parShaperGainC parShaperFreqC parShaperPhaseC parShaperGainD parShaperFreqD parShaperPhaseD"},
    {169, 3, 156, 3, false, "parOctaveTune"},
    {170, 1, 170, 0, false, "parPan parShaperPhaseA parShaperPhaseB parEQtrebGain lfo[0].speedADSR"},
    {170, 2, 170, 0, false, "parPan parShaperPhaseA parShaperPhaseB parEQtrebGain lfo[0].speedADSR"},
    {170, 3, 170, 0, false, "parPan parShaperPhaseA parShaperPhaseB parEQtrebGain lfo[0].speedADSR"},
    {171, 0, 167, 0, true, "points parShaperGainA parShaperFreqA parShaperPhaseA parShaperGainB parShaperFreqB parShaperPhaseB parShaperGainC parShaperFreqC parShaperPhaseC parShaperGainD parShaperFreqD parShaperPhaseD"},
    {171, 1, 167, 0, true, "points parShaperGainA parShaperFreqA parShaperPhaseA parShaperGainB parShaperFreqB parShaperPhaseB parShaperGainC parShaperFreqC parShaperPhaseC parShaperGainD parShaperFreqD parShaperPhaseD"},
    {171, 2, 167, 2, true, "points parShaperGainA parShaperFreqA parShaperPhaseA parShaperGainB parShaperFreqB parShaperPhaseB parShaperGainC parShaperFreqC parShaperPhaseC parShaperGainD parShaperFreqD parShaperPhaseD"},
    {171, 3, 167, 2, true, "points parShaperGainA parShaperFreqA parShaperPhaseA parShaperGainB parShaperFreqB parShaperPhaseB parShaperGainC parShaperFreqC parShaperPhaseC parShaperGainD parShaperFreqD parShaperPhaseD"},
    {174, 1, 174, 0, true, "points[0] points[1] points[2] points[3]"},
    {175, 1, 175, 0, true, "points"},
    {176, 2, 176, 0, true, "points"},
    {176, 3, 176, 1, true, "points"},
    {179, 1, 179, 0, true, "points"},
    {179, 2, 179, 0, true, "points"},
    {179, 3, 179, 0, true, "points"},
    {180, 1, 180, 0, true, "points"},
    {183, 1, 183, 0, true, "points parOctaveTune parCoarseTune parFineTune parPan"},
    {184, 2, 156, 2, false, ""},
    {184, 3, 156, 3, false, ""},
    {184, 1, 156, 2, false, "parShaperGainA parShaperFreqA parFilterFreq parVolumeGain parPan parPhase parDelay parDelayTime"},
    {180, 3, 180, 2, false, ""},
    {181, 2, 180, 2, false, ""},
    {181, 3, 180, 2, false, ""},
    {182, 2, 180, 2, false, ""},
    {182, 3, 180, 2, false, ""},
    {183, 2, 180, 2, false, ""},
    {183, 3, 180, 2, false, ""},
    {185, 2, 180, 2, false, ""},
    {185, 3, 180, 2, false, ""},
};

// Moved points (type 1 to 4) per layer, from the layer tables.
const int kMoved[][4] = {
    {4, 4, 2, 4},  // 156
    {6, 6, 6, 3},  // 157
    {4, 4, 4, 4},  // 158
    {6, 5, 2, 4},  // 159
    {0, 0, 0, 0},  // 160
    {2, 2, 0, 4},  // 161
    {1, 1, 0, 0},  // 162
    {4, 2, 0, 4},  // 163
    {4, 4, 2, 2},  // 164
    {0, 0, 0, 0},  // 165
    {5, 5, 1, 1},  // 166
    {2, 2, 2, 4},  // 167
    {2, 2, 0, 0},  // 168
    {8, 8, 0, 4},  // 169
    {2, 2, 2, 2},  // 170
    {2, 2, 2, 2},  // 171
    {1, 1, 1, 1},  // 172
    {0, 0, 0, 0},  // 173
    {2, 2, 0, 0},  // 174
    {0, 0, 0, 0},  // 175
    {5, 5, 5, 5},  // 176
    {4, 4, 4, 4},  // 177
    {8, 8, 3, 4},  // 178
    {2, 2, 2, 2},  // 179
    {0, 0, 0, 0},  // 180
    {0, 0, 0, 0},  // 181
    {4, 4, 0, 0},  // 182
    {4, 4, 0, 0},  // 183
    {0, 2, 2, 4},  // 184
    {0, 0, 0, 0},  // 185
};

// The base supplies bank, P(n) for a program and L(n, k) for a layer, with k from 0 to 3. Its
// range is the block itself, which is enough because each row of kRelations refers to a layer
// inside 156 to 185.
class SoloPrograms : public preset_test::LoadedPrograms<kFirst, kLast> {};

// Gathers the tables for the shared checks; the values are matched by position, so their order
// matters. 5.0f is the raw category, which the install turns into 5/9. The rows of kMoved carry no
// program number, so their place is what ties them to a program: row 0 is 156 and row 29 is 185,
// and a row dropped in between would shift those below it. No count in kMoved exceeds the point
// count kLayers gives for the same layer.
const Block kBlock = {kFirst, kLast, 5.0f, kPrograms, kLayers, kMoved, kRoutings, kRelations};

// Worth reading first when many tests fail together: a program without a filler also upsets the
// tables, routings and relations that read it.
TEST_F(SoloPrograms, EveryProgramHasItsFiller)
{
    ExpectEveryFiller(kBlock);
}

// A mismatch here concerns a whole program, such as its name or polyphony; values that belong to
// one layer are held by the tables of the tests that follow.
TEST_F(SoloPrograms, NamesAndProgramTable)
{
    ExpectProgramTable(*bank, kBlock);
}

// Covers the 120 rows of kLayers, switched-off layers included, so editing a layer that makes no
// sound still needs its row changed.
TEST_F(SoloPrograms, LayerTables)
{
    ExpectLayerTable(*bank, kBlock);
}

// NAN compares unequal to everything, itself included, so an open cell has to be recognised with a
// test such as std::isnan and not with ==. Write NAN and not 0 for a value that is left open: 0 is
// a stated value, as in the eighth column of most rows.
TEST_F(SoloPrograms, StatedRoutings)
{
    ExpectRoutings(*bank, kBlock);
}

// Compares layers of the loaded bank with each other, so a change to a layer others are measured
// against fails in several rows at once. 156 layer 3 serves as the pattern for six rows, in
// programs 159, 161, 163, 167, 169 and 184; 180 layer 2 serves for nine, in 180 to 183 and 185.
TEST_F(SoloPrograms, StatedRelationsBetweenLayers)
{
    ExpectRelations(*bank, kBlock);
}

TEST_F(SoloPrograms, ValueRules)
{
    ExpectBlockRules(*bank, kBlock);
}

// The statements of the block's paragraphs that the tables do not carry.
TEST_F(SoloPrograms, StatedShapesAndEnvelopes)
{
    // 156 is stated in full: spot checks of its points and envelopes.
    EXPECT_EQ(L(156, 0).pWaveform.points[2].y, -0.495315f);
    // Exact equality works here because a stored literal and the same literal in the test round to
    // the same float. A value that comes out of arithmetic needs EXPECT_NEAR, as the time
    // differences of 165 and 174 do below.
    EXPECT_EQ(L(156, 3).pWaveform.points[2].y, -1.049383f);
    // Breakpoints count from 0, so Time(3) belongs to the fourth and last one.
    EXPECT_EQ(L(156, 1).filterADSR.Time(3), 4.380342f);
    // Index 1 is the second breakpoint; the depth of LFO 1 has to be 0 there in each of the four
    // layers, the switched-off ones included.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(L(156, k).lfo[0].gainADSR.Level(1), 0.0f);

    // 157: the restarted vibrato of layers 1 and 2 rises to 0.254522; layer 3's never above 0.002584.
    for (int k : {0, 1}) {
        // Starting from 0 means an envelope with no positive level would report 0. That cannot
        // pass for the expected peak of 0.254522.
        float top = 0;
        for (int s = 0; s < 4; ++s)
            top = std::max(top, L(157, k).lfo[0].gainADSR.Level(s));
        // Equality says two things at once: no breakpoint lies above 0.254522, and one of them
        // does reach it. The third layer below gets an upper bound alone, so it may lie anywhere
        // under 0.002584.
        EXPECT_EQ(top, 0.254522f);
    }
    for (int s = 0; s < 4; ++s)
        EXPECT_LE(L(157, 2).lfo[0].gainADSR.Level(s), 0.002584f);
    EXPECT_EQ(L(157, 0).pWaveform.points[2].y, -0.788114f);
    // The third points of the first two layers differ slightly, -0.788114 against -0.801034.
    // Copying one waveform over the other would therefore fail here, and kRelations has no row for
    // 157 that would tie the two layers.
    EXPECT_EQ(L(157, 1).pWaveform.points[2].y, -0.801034f);

    // 160: pitch envelope gain 1 over four zero levels keeps the played pitch.
    EXPECT_EQ(L(160, 0).parPitchEnvGain, 1.0f);
    // With the gain at 1, a level other than 0 would count in full, so each of the four has to be
    // exactly 0. Program 185 below has the same gain with a first level of -1.
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(L(160, 0).pitchADSR.Level(s), 0.0f);
    // Waveform points may lie beyond 1, as 1.162791 does here. The widest range in the block is
    // checked on 178 in the next test, from -1.191432 to 1.204819.
    EXPECT_EQ(L(160, 0).pWaveform.points[1].y, 1.162791f);

    // 161: the note dies at the third breakpoint while the key is held.
    EXPECT_EQ(L(161, 0).ampADSR.Level(2), 0.0f);
    // Index 2 is the third breakpoint. Level and time are checked as a pair, because moving the
    // time alone would make the note longer or shorter while its level still read 0.
    EXPECT_EQ(L(161, 0).ampADSR.Time(2), 1.575855f);
    // kMoved counts two points of this layer as tied to shapers, yet the gains of A and B are both
    // 0. The count and the gains are independent, so neither can be worked out from the other.
    EXPECT_EQ(L(161, 0).parShaperGainA, 0.0f);
    EXPECT_EQ(L(161, 0).parShaperGainB, 0.0f);

    // 165: bursts rising by octaves; a rise of about 0.2938 and a fall of about 0.3851 of the time axis.
    const float firstTimes[] = {0.12599f, 0.45406f, 0.587607f, 0.694444f};
    // Each layer starts its burst later than the one before. In the first, the peak comes at about
    // 0.12599 + 0.2938 = 0.4198 and silence at about 0.4198 + 0.3851 = 0.8049. The second has its
    // first breakpoint at 0.45406, so the bursts overlap. The matching octave values in kLayers
    // climb by a sixth per layer: 0.333333, 0.5, 0.666667, 0.833333.
    for (int k = 0; k < 4; ++k) {
        const ADSRgraph& a = L(165, k).ampADSR;
        EXPECT_EQ(a.Time(0), firstTimes[k]);
        // The levels are the same in each layer, so the bursts are alike in shape and differ in
        // their start times.
        EXPECT_EQ(a.Level(1), 0.984496f);
        EXPECT_EQ(a.Level(2), 0.0f);
        // The stored times are rounded to about six digits and then subtracted, so the lengths
        // agree from layer to layer just to within a small error; hence the tolerance of 0.0005.
        // Going by the cube rule checked on 174, 0.2938 is about 0.025 s and 0.3851 about 0.057 s.
        EXPECT_NEAR(a.Time(1) - a.Time(0), 0.2938f, 0.0005f);
        EXPECT_NEAR(a.Time(2) - a.Time(1), 0.3851f, 0.0005f);
    }

    // 164: equal third and fourth times of LFO 1's depth envelope in layers 1 and 2.
    for (int k : {0, 1}) {
        // The segment between these two breakpoints has length 0, so the envelope steps there
        // instead of sloping. Code that divides by the length of a segment would divide by 0 for
        // these two layers.
        EXPECT_EQ(L(164, k).lfo[0].gainADSR.Time(2), 3.631022f);
        EXPECT_EQ(L(164, k).lfo[0].gainADSR.Time(3), 3.631022f);
    }

    // 169: two notes at a time: 15 x 0.066667 lies just above 1.
    EXPECT_EQ(4 * (1 + static_cast<int>(15.0f * P(169).parPolyphony)), 8);
    EXPECT_EQ(L(169, 0).ampADSR.Level(0), 0.55814f);
    EXPECT_EQ(L(169, 0).ampADSR.Time(1), 2.171019f);

    // 170: a random LFO at depth 1 from its first breakpoint on, in every layer.
    for (int k = 0; k < 4; ++k) {
        // 4 is the raw waveform index, the same number as in the thirteenth value of the four
        // kRoutings rows of 170.
        EXPECT_EQ(L(170, k).lfo[0].waveform, 4.0f);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(L(170, k).lfo[0].gainADSR.Level(s), 1.0f);
        // By the cube rule checked on 174, 0.12599 is about 0.002 s, so the depth is at 1 almost
        // at once. The layers share this depth envelope, while kRelations lets lfo[0].speedADSR
        // differ between them.
        EXPECT_EQ(L(170, k).lfo[0].gainADSR.Time(0), 0.12599f);
    }

    // 172: shaper B has a gain but no point to move; one filter envelope in every layer.
    for (int k = 0; k < 4; ++k) {
        // An empty waveform would pass this loop without a single check, but the layer table rules
        // that out: kLayers asks for two points in each layer of 172, and kMoved counts one of
        // them as moved.
        for (int i = 0; i < L(172, k).pWaveform.numPoints; ++i)
            EXPECT_NE(L(172, k).pWaveform.points[i].type, kPointShaperB);
        // Kept in the test although no point uses shaper B, since the filler's stored values are
        // compared whether or not they can be heard.
        EXPECT_EQ(L(172, k).parShaperGainB, 0.485f);
        // The same expected figure for each k is what holds the layers to one filter envelope end;
        // kRelations has no row for 172 that would do it.
        EXPECT_EQ(L(172, k).filterADSR.Time(3), 5.168016f);
        EXPECT_EQ(L(172, k).pWaveform.points[0].y, -1.03079f);
    }

    // 173: the level peaks at 0.091324 and is 0 from 0.480769 on; the filter closes by 0.587607.
    for (int k : {0, 1}) {
        // Going by the cube rule checked on 174, the rise to 0.091324 takes under 1 ms, and the
        // fall to 0.480769 covers 0.389445, about 0.06 s. The whole sound is a click of some 60
        // ms.
        const ADSRgraph& a = L(173, k).ampADSR;
        EXPECT_EQ(a.Time(0), 0.091324f);
        EXPECT_EQ(a.Level(1), 0.0f);
        EXPECT_EQ(a.Time(1), 0.480769f);
        // Two zero levels in a row keep the layer silent between the second and third breakpoints.
        // With just the second at 0, the level could climb again.
        EXPECT_EQ(a.Level(2), 0.0f);
        EXPECT_EQ(L(173, k).filterADSR.Level(0), 1.0f);
        EXPECT_EQ(L(173, k).filterADSR.Level(1), 0.0f);
        // The filter reaches 0 at 0.587607, after the amp envelope has reached 0 at 0.480769, so
        // it is still closing while the sound lasts.
        EXPECT_EQ(L(173, k).filterADSR.Time(1), 0.587607f);
        EXPECT_EQ(L(173, k).pWaveform.points[3].y, 1.162791f);
    }

    // 174: 0.661499 within about 0.01 s, 0.816537 about 1.2 s later, 1 about 2.4 s after that.
    for (int k : {0, 1}) {
        // Times are on a cube-root axis: the length of a segment, cubed, gives seconds. The
        // difference between neighbours is what gets cubed, not the running time. Here the three
        // lengths are about 0.215, 1.063 and 1.339, which puts the breakpoints near 0.215, 1.278
        // and 2.617.
        const ADSRgraph& a = L(174, k).ampADSR;
        // The first segment starts at time 0, so Time(0) is its length. Its tolerance is a tenth
        // of that used for the other two, because the expected value itself is just 0.01.
        EXPECT_NEAR(std::pow(a.Time(0), 3.0f), 0.01f, 0.001f);
        EXPECT_NEAR(std::pow(a.Time(1) - a.Time(0), 3.0f), 1.2f, 0.01f);
        EXPECT_NEAR(std::pow(a.Time(2) - a.Time(1), 3.0f), 2.4f, 0.01f);
    }

    // 177: two high points and two low ones, each on its own shaper, levels from 1.012346 to -1.044177.
    for (int k = 0; k < 4; ++k) {
        const TimeGraph& g = L(177, k).pWaveform;
        // The second point sits at the same x in each of the four layers, even though kRelations
        // has no row that ties the layers of 177 together.
        EXPECT_EQ(g.points[1].x, 0.44863f);
        // Point i must have type i + 1, so types 1 to 4 appear once each and in order. This agrees
        // with the 4 that kMoved counts and the 4 points that kLayers gives for each layer of 177.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g.points[i].type, i + 1);
        // The sign changes between the second and third points. Exchanging the two would keep the
        // same levels in the waveform but fail here.
        EXPECT_GT(g.points[1].y, 0.0f);
        EXPECT_LT(g.points[2].y, 0.0f);
        EXPECT_LT(g.points[3].y, 0.0f);
    }

    // 180-185: the stated pitch envelopes.
    EXPECT_EQ(L(180, 0).pitchADSR.Level(0), -0.387597f);
    EXPECT_EQ(L(180, 0).pitchADSR.Time(1), 0.267094f);
    // The two sounding layers of 180 start on opposite sides of 0: -0.387597 in the first and 1 in
    // the second. kRoutings gives them different values in the seventh column as well, 0.25 and
    // 0.73.
    EXPECT_EQ(L(180, 1).pitchADSR.Level(0), 1.0f);
    EXPECT_EQ(L(183, 0).pitchADSR.Level(1), -0.271318f);
    EXPECT_EQ(L(185, 0).parPitchEnvGain, 1.0f);
    // Same gain of 1 as in 160, but with a level of -1 in place of the zeros, so here the envelope
    // starts at its full negative depth.
    EXPECT_EQ(L(185, 0).pitchADSR.Level(0), -1.0f);
    EXPECT_EQ(L(185, 0).pitchADSR.Time(1), 0.42735f);

    // 181: thirteen points from -1.111111 to 1.085271; LFO 1's depth rises to 0.435401 and is gone at 3.872861.
    const TimeGraph& acid = L(181, 0).pWaveform;
    // Starting both at 0 works because this waveform crosses 0. For one that stayed above it, lo
    // would remain 0 and not show the true lowest point.
    float lo = 0, hi = 0;
    for (int i = 0; i < acid.numPoints; ++i) {
        lo = std::min(lo, acid.points[i].y);
        hi = std::max(hi, acid.points[i].y);
    }
    // The lowest and highest points are found by a scan, so the test does not depend on which of
    // the thirteen points holds them.
    EXPECT_EQ(lo, -1.111111f);
    EXPECT_EQ(hi, 1.085271f);
    // Each level is checked with its time. From 0.435401 at 1.575855 the depth falls to 0 at
    // 3.872861, a length of 2.297, or about 12 s by the cube rule checked on 174.
    EXPECT_EQ(L(181, 0).lfo[0].gainADSR.Level(1), 0.435401f);
    EXPECT_EQ(L(181, 0).lfo[0].gainADSR.Time(1), 1.575855f);
    EXPECT_EQ(L(181, 0).lfo[0].gainADSR.Level(2), 0.0f);
    EXPECT_EQ(L(181, 0).lfo[0].gainADSR.Time(2), 3.872861f);

    // 182: low from 0.005 to 0.5, high from just after 0.5; one point per shaper in order.
    for (int k : {0, 1}) {
        const TimeGraph& g = L(182, k).pWaveform;
        EXPECT_EQ(g.points[1].x, 0.005f);
        // The third point is still low at exactly 0.5 and the next one is high, so the wave turns
        // over right after the middle of the cycle. Together with the low point at 0.005 this
        // makes a square shape with a steep edge.
        EXPECT_EQ(g.points[2].x, 0.5f);
        EXPECT_LT(g.points[1].y, 0.0f);
        EXPECT_LT(g.points[2].y, 0.0f);
        EXPECT_GT(g.points[3].y, 0.0f);
        // The types run from 1 to 4 in point order, as in 177. Program 183 below breaks that
        // pattern, so the order of the types cannot be assumed for other programs.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g.points[i].type, i + 1);
    }

    // 183: four points on shapers D, A, B and C in order of x.
    int order[4] = {}, seen = 0;
    // Walks the points as stored and notes the type of each one that is not plain. The layer has 6
    // points and kMoved counts 4 as moved, so two are passed over.
    for (int i = 0; i < L(183, 0).pWaveform.numPoints; ++i) {
        // The seen < 4 test keeps the write inside the array should the waveform gain a fifth
        // moved point. With fewer than four, the unused slots stay 0, which is outside the types 1
        // to 4 and so fails the comparisons below.
        if (L(183, 0).pWaveform.points[i].type != kPointPlain && seen < 4)
            order[seen++] = L(183, 0).pWaveform.points[i].type;
    }
    // The shaper letters do not follow position here: the first moved point belongs to D. Sorting
    // the points by type would break the sound's layout and this test.
    EXPECT_EQ(order[0], kPointShaperD);
    EXPECT_EQ(order[1], kPointShaperA);
    EXPECT_EQ(order[2], kPointShaperB);
    EXPECT_EQ(order[3], kPointShaperC);

    // 184: the slow swell of the whistle.
    EXPECT_EQ(L(184, 0).ampADSR.Level(0), 0.228682f);
    // The third breakpoint, as indices count from 0.
    EXPECT_EQ(L(184, 0).ampADSR.Time(2), 2.9662f);
}

TEST_F(SoloPrograms, SixteenPointsAndEqualX)
{
    // The most points a waveform takes; a 17th is refused.
    for (const auto& [n, k] : {std::pair{175, 0}, {175, 1}, {178, 1}}) {
        // A copy, because AddPoint below tries to change the waveform. The layer in the bank stays
        // as the filler wrote it.
        Instrument inst = L(n, k);
        EXPECT_EQ(inst.pWaveform.numPoints, 16) << n;
        // x = 0.5 is an ordinary position inside the cycle, so the refusal comes from the full
        // waveform and not from the point itself.
        EXPECT_EQ(inst.pWaveform.AddPoint(0.5f, 0.0f, 0), -1);
        // The return value alone would not show whether the waveform had been altered, so the
        // count is checked again after the refused call.
        EXPECT_EQ(inst.pWaveform.numPoints, 16);
    }
    // Two points at 0.13141 keep the order they were added in: a step down.
    for (int k : {0, 1}) {
        // Both layers of 175 are examined, the sounding one and the switched-off one. kRelations
        // exempts their points from comparison, so the shared step has to be checked here.
        const TimeGraph& g = L(175, k).pWaveform;
        // -1 marks that no such pair was found; 0 would not do, as it is a valid index.
        int first = -1;
        // The bound is i + 1 because the body also reads the next point; with i alone the last
        // pass would look one past the end.
        for (int i = 0; i + 1 < g.numPoints; ++i) {
            // The pair must be neighbours in storage. Equality on floats is fine, since both hold
            // the same stored decimal and no arithmetic has touched them.
            if (g.points[i].x == 0.13141f && g.points[i + 1].x == 0.13141f)
                first = i;
        }
        // Fatal on purpose: with first still at -1, the next line would read points[-1].
        ASSERT_GE(first, 0);
        // At one and the same x the level drops from 0.710594 to -0.271318, a step of 0.981912.
        // Were equal positions stored in the opposite order, the step would go up, so these two
        // lines pin the order and not just the values.
        EXPECT_EQ(g.points[first].y, 0.710594f);
        EXPECT_EQ(g.points[first + 1].y, -0.271318f);
    }
    // Layer 3 of 178 holds the highest and the lowest levels of the block.
    const TimeGraph& talk = L(178, 2).pWaveform;
    // Starting at 0 is enough for the same reason as with 181: the expected extremes lie on both
    // sides of it.
    float lo = 0, hi = 0;
    for (int i = 0; i < talk.numPoints; ++i) {
        lo = std::min(lo, talk.points[i].y);
        hi = std::max(hi, talk.points[i].y);
    }
    // Both extremes go beyond 1 in size, so code that draws or plays these waveforms has to cope
    // with levels of about 1.2 before any scaling.
    EXPECT_EQ(lo, -1.191432f);
    EXPECT_EQ(hi, 1.204819f);
    // The field that 178 stores twice ends with the value stored.
    EXPECT_EQ(L(178, 3).parShaperGainA, 0.625f);
}

// Uses a bank of its own and not the fixture, because the fixture's programs hold the raw category
// 5 while this test needs the value after conversion.
TEST(SoloInstall, CategoryReadsSolo)
{
    auto bank = preset_test::DefaultBank();
    PresetPrograms(bank.get());
    // kLast is included, so the loop covers the thirty programs.
    for (int n = kFirst; n <= kLast; ++n) {
        // 5/9 to float precision, from the raw 5.0f in kBlock. The program number is added to the
        // message because the expected value is the same on each pass.
        EXPECT_EQ(bank->programs[n].parGlobalCategory, 0.5555556f) << n;
        // Turns the fraction back into the index by multiplying by 9 and truncating. The cast
        // drops the fractional part, so a stored value a little under 5/9 could give 4.99 and land
        // in category 4. With 0.5555556 the product does not fall short of 5.
        EXPECT_EQ(static_cast<int>(9.0f * bank->programs[n].parGlobalCategory), 5) << n;
    }
}

}  // namespace
