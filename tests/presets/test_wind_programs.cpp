// Factory programs 219-254, the Wind programs: names, program and layer
// tables of their telling values, the relations and constraints their
// sheets state, checked on the raw programs the fillers write.
#include <gtest/gtest.h>

#include <cmath>

#include "SheetProgramSupport.h"

namespace {

using namespace sheet_test;

// Columns: number, name, category, layers on, volume, polyphony, envelope
// trigger, reverb wet, chorus gain, portamento, reverb dry.
const ProgramRow kPrograms[] = {
    {219, "Ambient Asia", 7, 0x3, 0.61f, 0.466667f, 1, 0.665f, 0.405f, 0, 1},
    {220, "Bass Brass", 7, 0x3, 0.575f, 0.466667f, 0, 0.57f, 0.37f, 0, 1},
    {221, "Bassoonish", 7, 0x7, 0.795f, 0, 1, 0.53f, 0, 0, 1},
    {222, "Brass Parp", 7, 0xf, 0.69f, 0.133333f, 0, 0.51f, 0.27f, 0, 1},
    {223, "Brass Stab", 7, 0xf, 0.595f, 0.466667f, 1, 1, 0, 0, 1},
    {224, "Breathy Flute", 7, 0x3, 0.745f, 0.6f, 1, 0.61f, 0.28f, 0, 1},
    {225, "Clarinet", 7, 0x3, 0.745f, 0.2f, 0, 0.625f, 0, 0, 1},
    {226, "Cyber Steampipe", 7, 0x7, 0.38f, 0.466667f, 1, 0.69f, 0, 0, 1},
    {227, "Danger To Shipping", 7, 0xf, 0.805f, 0.133333f, 1, 0.85f, 0.33f, 0, 0.69f},
    {228, "Earthy pipes", 7, 0xf, 0.47f, 0.466667f, 1, 0.51f, 0.57f, 0, 1},
    {229, "Fanfare Section", 7, 0xf, 0.46f, 0.466667f, 1, 0.675f, 0, 0, 1},
    {230, "Feedback Oboe", 7, 0x3, 1, 0.333333f, 1, 0.595f, 0.325f, 0, 1},
    {231, "Fierce Digeri", 7, 0x3, 0.51f, 0, 1, 0.44f, 0, 0, 1},
    {232, "Flappy Quack", 7, 0xf, 0.69f, 0.466667f, 0, 0.51f, 0.27f, 0, 1},
    {233, "Flute of the Room", 7, 0x3, 0.845f, 0.466667f, 1, 0.625f, 0, 0, 1},
    {234, "French Horn", 7, 0x1, 0.64f, 0.6f, 1, 0.545f, 0.29f, 0, 1},
    {235, "Giant Pipeworks", 7, 0x3, 0.4f, 0.2f, 1, 0.63f, 0, 0, 1},
    {236, "Harmonium", 7, 0x3, 0.635f, 0.6f, 1, 0.42f, 0, 0, 1},
    {237, "Hollow Lands", 7, 0xf, 0.495f, 0.466667f, 1, 0.675f, 0.28f, 0, 1},
    {238, "Horn of Flange", 7, 0x3, 0.56f, 0.466667f, 1, 0.74f, 0.505f, 0, 1},
    {239, "Low sections", 7, 0x7, 0.695f, 0.2f, 1, 0.75f, 0.535f, 0, 1},
    {240, "Medieval Banquet", 7, 0x3, 0.61f, 0.466667f, 1, 0.64f, 0.205f, 0, 1},
    {241, "Mellow Accordian", 7, 0x3, 0.995f, 0.6f, 1, 0.565f, 0.28f, 0, 1},
    {242, "Muted Brass", 7, 0x3, 0.6f, 0.466667f, 1, 0.555f, 0.32f, 0, 1},
    {243, "Oboe Murder", 7, 0x3, 0.68f, 0.533333f, 1, 0.535f, 0.535f, 0, 1},
    {244, "Old E-Block Film", 7, 0x3, 0.51f, 0.6f, 1, 0.995f, 0.345f, 0, 0.83f},
    {245, "Pair of Tenor Saxes", 7, 0x3, 0.49f, 0.066667f, 1, 0.63f, 0, 0, 1},
    {246, "Phased Sax", 7, 0x3, 0.69f, 0.466667f, 1, 0.67f, 0, 0, 1},
    {247, "Punk Brass", 7, 0xf, 0.47f, 0.466667f, 1, 1, 0.39f, 0, 1},
    {248, "Red Carpet Treatment", 7, 0x3, 0.61f, 0.466667f, 1, 0.82f, 0.35f, 0, 1},
    {249, "Reed", 7, 0x3, 0.615f, 0.533333f, 1, 0.6f, 0.285f, 0, 1},
    {250, "Reeded Padding", 7, 0x7, 0.665f, 0.466667f, 1, 0.395f, 0.2f, 0.205f, 1},
    {251, "Sleepy Trombone", 7, 0x3, 0.6f, 0.466667f, 1, 0.53f, 0, 0, 1},
    {252, "Street Pipes", 7, 0x3, 0.63f, 0.466667f, 0, 0.545f, 0.2f, 0, 1},
    {253, "Trumpet Echos", 7, 0xf, 0.595f, 0.466667f, 1, 0.53f, 0, 0, 1},
    {254, "Tube Sculpture", 7, 0x3, 0.755f, 0.533333f, 1, 0.74f, 0.325f, 0, 0.385f},
};

// There is one row per layer that is switched on, so a program's row count follows its layers-on
// mask in kPrograms: 222 has 0xf and four rows, 226 has 0x7 and rows 0 to 2, 234 has 0x1 and a
// single row. When a mask changes, the rows here must change with it. The column order is given
// above the LayerTable test. Layer indices count from 0, but the ring mod column counts from 1,
// with 0 for none: 254's layer 0 holds 2 and so names layer index 1.
const LayerRow kLayers[] = {
    {219, 0, 6, 2, 3, 0.329825f, 0, 0.855f, 0.666667f, 0.5f, 0.5f, 0.13f, 0, 0.37f, 0, 1, 0, 0.61f},
    {219, 1, 7, 2, 3, 0.346525f, 0, 0.855f, 0.666667f, 0.5f, 0.5f, 0.125f, 0, 0.32f, 1, 1, 0, 0.355f},
    {220, 0, 7, 2, 1, 0.146275f, 0.335f, 1, 0.166667f, 0.5f, 0.52f, 0.175f, 0, 0, 0, 0, 0, 0.61f},
    {220, 1, 6, 2, 1, 0.155f, 0.175f, 1, 0.333333f, 0.49f, 0.5f, 0.13f, 0, 0, 0, 0, 0, 0.315f},
    {221, 0, 15, 1, 3, 0.07515f, 0, 1, 0.166667f, 0.5f, 0.5f, 0.18f, 0, 0, 1, 0, 0, 0.5f},
    {221, 1, 15, 1, 3, 0.07515f, 0, 1, 0.166667f, 0.5f, 0.5f, 0, 1, 0, 1, 0, 0, 0.5f},
    {221, 2, 1, 0, 1, 0.36575f, 0, 0.855f, 0.166667f, 0.495f, 0.5f, 0.675f, 1, 0, 0, 0, 0, 0},
    {222, 0, 14, 0, 3, 0.488475f, 0, 0.855f, 0.333333f, 0.49f, 0.295f, 0, 0, 0.52f, 0, 0, 0, 0},
    {222, 1, 13, 0, 3, 0.488475f, 0, 0.855f, 0.333333f, 0.51f, 0.735f, 0, 0, 0.59f, 0, 0, 0, 0},
    {222, 2, 14, 0, 3, 0.488475f, 0, 0.855f, 0.333333f, 0.525f, 0.35f, 0, 0, 0.54f, 0, 0, 0, 0},
    {222, 3, 14, 0, 3, 0.488475f, 0, 0.855f, 0.333333f, 0.475f, 0.625f, 0, 0, 0.52f, 0, 0, 0, 0},
    {223, 0, 8, 2, 3, 0.27555f, 0, 0.855f, 0.333333f, 0.475f, 0.5f, 0.135f, 0, 0.57f, 1, 2, 3, 0.705f},
    {223, 1, 8, 2, 3, 0.27555f, 0, 0.855f, 0.5f, 0.525f, 0.5f, 0.135f, 0, 0.57f, 1, 2, 3, 0.705f},
    {223, 2, 16, 2, 3, 0.27555f, 0, 0.855f, 0.5f, 0.475f, 0.5f, 0.135f, 0, 0.73f, 1, 2, 3, 0.705f},
    {223, 3, 16, 2, 3, 0.27555f, 0, 0.855f, 0.666667f, 0.52375f, 0.5f, 0.135f, 0, 0.835f, 1, 2, 3, 0.705f},
    {224, 0, 6, 1, 3, 0.296425f, 0, 1, 0.5f, 0.5f, 0.5f, 0.34f, 0, 0, 1, 1, 1, 0},
    {224, 1, 6, 1, 3, 0.296425f, 0, 1, 0.5f, 0.5f, 0.5f, 0.345f, 0, 0, 1, 1, 0, 0},
    {225, 0, 5, 0, 3, 0.24215f, 0, 1, 0.5f, 0.5f, 0.5f, 0.315f, 0, 0, 1, 0, 1, 0},
    {225, 1, 5, 0, 3, 0.254675f, 0, 1, 0.5f, 0.5f, 0.5f, 0.405f, 0, 0, 1, 0, 0, 0},
    {226, 0, 8, 2, 1, 0.15555f, 0, 0.855f, 0.666667f, 0.55f, 0, 0.38f, 0, 0.57f, 1, 2, 3, 0.16f},
    {226, 1, 8, 2, 1, 0.15555f, 0, 0.855f, 0.666667f, 0.45f, 1, 0.38f, 0, 0.57f, 1, 2, 3, 0.16f},
    {226, 2, 8, 2, 1, 0.13555f, 0, 0.855f, 0.5f, 0.5f, 0.5f, 0.38f, 0, 0.57f, 1, 2, 3, 0.16f},
    {227, 0, 12, 2, 0, 0.167f, 0, 1, 0.166667f, 0.5f, 0.36f, 0.465f, 0, 0.54f, 1, 2, 0, 0.225f},
    {227, 1, 12, 2, 0, 0.14195f, 0, 1, 0.166667f, 0.5f, 0.635f, 0.44f, 0, 0.575f, 1, 2, 0, 0.42f},
    {227, 2, 12, 2, 0, 0.0835f, 0, 0.97f, 0.166667f, 0.5f, 0.5f, 0.75f, 0, 0.65f, 1, 2, 0, 0.52f},
    {227, 3, 1, 0, 1, 0.25885f, 0.2f, 0.57f, 0.333333f, 0.53f, 0.5f, 0.8f, 1, 1, 0, 1, 0, 0},
    {228, 0, 11, 0, 1, 0.54585f, 0.415f, 1, 0.333333f, 0.485f, 0.35f, 0.215f, 0, 0.472656f, 1, 0, 0, 0},
    {228, 1, 11, 0, 1, 0.52085f, 0.415f, 1, 0.333333f, 0.515f, 0.65f, 0.215f, 0, 0.472656f, 1, 0, 0, 0},
    {228, 2, 11, 0, 1, 0.54085f, 0, 1, 0.333333f, 0.495f, 0.015f, 0, 0, 0.472656f, 1, 0, 0, 0},
    {228, 3, 11, 0, 1, 0.50585f, 0, 1, 0.333333f, 0.505f, 1, 0, 0, 0.472656f, 1, 0, 0, 0},
    {229, 0, 8, 2, 3, 0.27555f, 0, 0.855f, 0.5f, 0.475f, 0.375f, 0.135f, 0, 0.57f, 1, 2, 3, 0.5f},
    {229, 1, 8, 2, 3, 0.271375f, 0, 0.855f, 0.5f, 0.525f, 0.625f, 0.135f, 0, 0.535f, 1, 2, 3, 0.5f},
    {229, 2, 8, 2, 3, 0.27555f, 0, 0.855f, 0.5f, 0.49f, 0.245f, 0.135f, 0, 0.55f, 1, 2, 3, 0.5f},
    {229, 3, 8, 2, 3, 0.271375f, 0, 0.855f, 0.5f, 0.51f, 0.75f, 0.135f, 0, 0.47f, 1, 2, 3, 0.5f},
    {230, 0, 5, 1, 1, 0.271425f, 0.34f, 0, 0.5f, 0.5f, 0.5f, 0, 0, 0, 1, 1, 1, 0},
    {230, 1, 5, 1, 1, 0.366275f, 0.28f, 1, 0.166667f, 0.5f, 0.5f, 0, 1, 0, 0, 0, 0, 0},
    {231, 0, 4, 2, 3, 0.146125f, 0.365f, 0, 0.166667f, 0.5f, 0.5f, 0, 0, 0, 3, 1, 2, 1},
    {231, 1, 4, 2, 3, 0.334f, 0.3f, 1, 0.333333f, 0.5f, 0.5f, 0, 1, 0, 0, 1, 2, 1},
    {232, 0, 14, 0, 1, 0.268475f, 0.175f, 0.855f, 0.333333f, 0.49f, 0, 0, 0, 0.52f, 0, 0, 1, 0},
    {232, 1, 13, 0, 1, 0.343475f, 0.2f, 0.855f, 0.333333f, 0.51f, 1, 0, 0, 0.59f, 0, 0, 1, 0},
    {232, 2, 13, 0, 1, 0.358475f, 0.2f, 0.855f, 0.333333f, 0.51f, 0.375f, 0.315f, 0, 0.59f, 0, 0, 1, 0},
    {232, 3, 13, 0, 1, 0.378475f, 0.16f, 0.855f, 0.333333f, 0.51f, 0.625f, 0.315f, 0, 0.59f, 0, 0, 1, 0},
    {233, 0, 4, 2, 3, 0.321475f, 0, 0.855f, 0.666667f, 0.5f, 0.425f, 0.155f, 0, 0, 0, 1, 1, 0},
    {233, 1, 4, 2, 3, 0.29225f, 0, 0.855f, 0.666667f, 0.5f, 0.58f, 0.18f, 0, 0, 0, 1, 1, 0},
    {234, 0, 5, 1, 4, 0.105f, 0, 1, 0.5f, 0.5f, 0.5f, 0.165f, 0, 0, 1, 0, 1, 0.38f},
    {235, 0, 6, 0, 1, 0.261275f, 0.25f, 0.795f, 0.166667f, 0.5f, 0.5f, 0.3f, 0, 0.66f, 0, 1, 1, 0},
    {235, 1, 10, 0, 1, 0.206275f, 0.205f, 1, 0.166667f, 0.5f, 0.5f, 0.265f, 0, 0.66f, 0, 1, 1, 0.425f},
    {236, 0, 15, 2, 1, 0.161275f, 0, 1, 0.666667f, 0.5f, 0.5f, 0.115f, 0, 0, 1, 0, 1, 0},
    {236, 1, 15, 2, 4, 0.141275f, 0, 1, 0.5f, 0.5f, 0.5f, 0, 1, 0, 1, 0, 1, 0},
    {237, 0, 2, 2, 1, 0.274158f, 0.57f, 0.815f, 0.5f, 0.5f, 0, 0.295f, 0, 0.488281f, 1, 1, 0, 0},
    {237, 1, 2, 2, 1, 0.274158f, 0.57f, 0.655f, 0.5f, 0.5f, 1, 0.3f, 0, 0.488281f, 1, 1, 0, 0},
    {237, 2, 2, 1, 3, 0.24215f, 0.555f, 0.66f, 0.5f, 0.495f, 0.2f, 0, 0, 0.472656f, 1, 1, 0, 0},
    {237, 3, 2, 1, 3, 0.24215f, 0.555f, 0.615f, 0.5f, 0.495f, 0.8f, 0, 0, 0.472656f, 1, 1, 0, 0},
    {238, 0, 8, 2, 1, 0, 0, 0.855f, 0.5f, 0.5f, 0.555f, 0.135f, 0, 0.445f, 1, 2, 3, 0.395f},
    {238, 1, 8, 2, 1, 0, 0, 0.855f, 0.333333f, 0.475f, 0.5f, 0.135f, 0, 0.785f, 1, 2, 3, 0.5f},
    {239, 0, 6, 2, 3, 0.361275f, 0, 1, 0, 0.475f, 0.5f, 0, 0, 0, 0, 0, 0, 0.645f},
    {239, 1, 6, 2, 3, 0.416275f, 0, 1, 0.166667f, 0.525f, 0.5f, 0, 0, 0, 0, 0, 0, 0.535f},
    {239, 2, 6, 2, 3, 0.416275f, 0, 1, 0.333333f, 0.525f, 0.5f, 0, 0, 0, 0, 0, 0, 0.55f},
    {240, 0, 9, 2, 3, 0.10855f, 0.105f, 0.785f, 0.5f, 0.5f, 0.45f, 0.14f, 0, 0, 1, 0, 0, 0.565f},
    {240, 1, 9, 2, 3, 0.121075f, 0.105f, 0.815f, 0.5f, 0.5f, 0.58f, 0.23f, 0, 0, 1, 0, 0, 0.565f},
    {241, 0, 3, 0, 1, 0.37575f, 0, 1, 0.5f, 0.5f, 0.41f, 0, 0, 0.05f, 0, 0, 0, 0.535f},
    {241, 1, 3, 0, 1, 0.430025f, 0, 1, 0.5f, 0.5f, 0.59f, 0, 0, 0.05f, 0, 0, 1, 0.535f},
    {242, 0, 10, 2, 3, 0.277925f, 0, 0.685f, 0.5f, 0.5f, 0.445f, 0, 0, 0, 1, 2, 3, 0.5f},
    {242, 1, 8, 1, 3, 0.242925f, 0, 0.71f, 0.666667f, 0.5f, 0.555f, 0.15f, 1, 0, 1, 2, 3, 0.5f},
    {243, 0, 12, 2, 3, 0.0835f, 0, 0.605f, 0.333333f, 0.5f, 0.5f, 0, 0, 0.25f, 0, 0, 0, 0},
    {243, 1, 9, 0, 3, 0.2171f, 0, 1, 0.666667f, 0.5f, 0.5f, 0, 1, 0.25f, 0, 0, 1, 0},
    {244, 0, 8, 1, 3, 0.24215f, 0, 1, 0.666667f, 0.505f, 0.5f, 0.54f, 0, 0, 2, 2, 1, 0.11f},
    {244, 1, 8, 1, 3, 0.271375f, 0, 1, 0.666667f, 0.49f, 0.5f, 0.54f, 0, 0, 2, 2, 1, 0.11f},
    {245, 0, 16, 2, 3, 0.256275f, 0, 0.795f, 0.333333f, 0.5f, 1, 0.305f, 0, 0, 1, 1, 1, 0.81f},
    {245, 1, 16, 2, 3, 0.256275f, 0, 0.795f, 0.333333f, 0.5f, 0, 0.305f, 0, 0, 1, 1, 1, 0.81f},
    {246, 0, 4, 1, 0, 0.17f, 0, 1, 0.5f, 0.51f, 0, 0.23f, 0, 0, 2, 1, 1, 0.69f},
    {246, 1, 4, 1, 0, 0.17f, 0, 1, 0.5f, 0.49f, 1, 0.225f, 0, 0, 2, 1, 1, 0.69f},
    {247, 0, 7, 2, 5, 0, 0.345f, 1, 0.5f, 0.48f, 0.33625f, 0, 0, 0, 0, 1, 1, 0.14f},
    {247, 1, 6, 2, 0, 0.376275f, 0.545f, 0.78f, 0.5f, 0.48f, 0.335f, 0.47f, 0, 0, 0, 1, 1, 1},
    {247, 2, 6, 2, 1, 0.156275f, 0.05f, 1, 0.333333f, 0.51f, 0, 0, 0, 0, 0, 1, 1, 0},
    {247, 3, 6, 2, 1, 0.156275f, 0.05f, 1, 0.333333f, 0.49f, 1, 0, 0, 0, 0, 1, 1, 0},
    {248, 0, 7, 2, 3, 0.329825f, 0, 0.78f, 0.5f, 0.5f, 0.5f, 0.29f, 0, 0.37f, 0, 1, 0, 1},
    {248, 1, 8, 2, 3, 0.346525f, 0, 1, 0.666667f, 0.5f, 0.5f, 0.36f, 1, 0.32f, 1, 1, 0, 0.715f},
    {249, 0, 8, 2, 3, 0.14195f, 0, 1, 0.333333f, 0.5f, 0.5f, 0.305f, 0, 0, 0, 0, 1, 0.575f},
    {249, 1, 7, 2, 3, 0.07515f, 0, 1, 0.333333f, 0.5f, 0.5f, 0, 1, 0, 0, 0, 1, 0.635f},
    {250, 0, 15, 1, 0, 0.296425f, 0, 1, 0.333333f, 0.485f, 0.71f, 0, 0, 0.488281f, 3, 2, 1, 0},
    {250, 1, 15, 1, 0, 0.2672f, 0, 1, 0.333333f, 0.515f, 0.29f, 0, 0, 0.488281f, 3, 2, 1, 0},
    {250, 2, 15, 1, 0, 0.296425f, 0, 1, 0.333333f, 0.5f, 0.5f, 0, 0, 0.488281f, 3, 2, 1, 0},
    {251, 0, 8, 2, 3, 0.212925f, 0, 0.855f, 0.5f, 0.5f, 0.445f, 0.135f, 0, 0, 1, 2, 3, 0.5f},
    {251, 1, 8, 2, 3, 0.212925f, 0, 0.855f, 0.5f, 0.5f, 0.555f, 0.15f, 0, 0, 1, 2, 3, 0.5f},
    {252, 0, 5, 1, 3, 0.355f, 0, 1, 0.666667f, 0.475f, 0, 0.355f, 0, 0, 1, 1, 1, 0.585f},
    {252, 1, 5, 1, 3, 0.355f, 0, 1, 0.666667f, 0.52625f, 1, 0.345f, 0, 0, 1, 1, 1, 0.585f},
    {253, 0, 8, 2, 3, 0.202925f, 0, 0.855f, 0.5f, 0.49f, 0, 0.135f, 0, 0.54f, 1, 2, 3, 0.5f},
    {253, 1, 8, 2, 3, 0.202925f, 0, 0.855f, 0.5f, 0.51f, 1, 0.135f, 0, 0.54f, 1, 2, 3, 0.5f},
    {253, 2, 8, 2, 3, 0.202925f, 0, 0.855f, 0.666667f, 0.48125f, 0, 0.135f, 0, 0.54f, 1, 2, 3, 0.5f},
    {253, 3, 8, 2, 3, 0.202925f, 0, 0.855f, 0.666667f, 0.52f, 1, 0.135f, 0, 0.54f, 1, 2, 3, 0.5f},
    {254, 0, 8, 0, 3, 0.431275f, 0, 1, 0.333333f, 0.5f, 0.5f, 0.12f, 2, 0, 1, 0, 0, 0},
    {254, 1, 4, 0, 3, 0.431275f, 0.585f, 0, 0.166667f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0},
};

// The tests also read program 255, whose layers 0 and 1 they use as the init program, so the range
// here has to reach past 254, the last Wind program. Through this fixture P(n) gives a program's
// own parameters and L(n, k) gives its layer k, with k counted from 0.
class WindPrograms : public preset_test::LoadedPrograms<219, 255> {};

// The layers-on column is a bit mask with layer 0 in the lowest bit: 0x3 means layers 0 and 1
// sound, 0x7 adds layer 2, and 0xf is all four.
TEST_F(WindPrograms, NamesAndProgramTable)
{
    ExpectProgramRows(*bank, kPrograms);
}

// Columns: program, layer, points, interpolation, filter type, frequency,
// resonance, amp gain, octave, fine tune, pan, noise, ring mod by, delay,
// LFO numbers of pitch, filter and amp, pitch envelope gain.
TEST_F(WindPrograms, LayerTable)
{
    // Rows go by the on switch and not by loudness. Layer 0 of 230 and 231 and layer 1 of 254 have
    // an amp gain of 0 and still have rows.
    ExpectLayerRows(*bank, kLayers);
}

TEST_F(WindPrograms, ValueRules)
{
    // The second number here is the last Wind program, 254, whereas the fixture's range is written
    // with 255 because it also has to take in the init program.
    ExpectValueRules(*bank, 219, 254);
}

// What programs 219-224 share.
TEST_F(WindPrograms, SharedRulesOf219To224)
{
    // The comparisons in this loop are exact float comparisons without tolerance, so a filler has
    // to store the very float that the literal here yields. An exception is written into the
    // expected value, which keeps one loop for all six programs.
    for (int n = 219; n <= 224; ++n) {
        EXPECT_EQ(P(n).parReverbLowPass, n == 219 ? 0.85f : 1.0f) << n;
        // Bassoonish (221) has a chorus gain of 0 in the program table, yet it carries its own
        // feedback of 0.875. The stored value is checked whether or not the chorus has any gain.
        EXPECT_EQ(P(n).parChorusFeedback, n == 221 ? 0.875f : 0.5f) << n;
        for (int k = 0; k < 4; ++k) {
            const Instrument& i = L(n, k);
            // The rules hold for sounding layers only. Off layers can carry other contents, as
            // 220's layers 2 and 3 do, which OffLayersOfTheInitKind compares with the init
            // program.
            if (i.parInstOnOff == 0.0f)
                continue;
            SCOPED_TRACE(testing::Message() << "program " << n << " layer " << k);
            EXPECT_EQ(i.parModOptionsPitch, 1.0f);
            EXPECT_EQ(i.parModGainPitch, 1.0f);
            EXPECT_EQ(i.parTuneKeyFollow, 0.5f);
            EXPECT_EQ(i.ampADSR.Level(3), 0.0f);
            // Both layers of 220 and layer index 2 of 221 have filter type 1; the other sounding
            // layers of these six programs have type 3. This agrees with the filter type column of
            // kLayers.
            const bool bandPass = n == 220 || (n == 221 && k == 2);
            EXPECT_EQ(i.parFilterType, bandPass ? 1.0f : 3.0f);
            // Zero resonance is a rule for the type 3 layers only. In 220 the two layers hold
            // 0.335 and 0.175, so the check would fail there.
            if (!bandPass) {
                EXPECT_EQ(i.parFilterReso, 0.0f);
            }
            const bool synced = n == 219 || n == 222 || n == 223;
            // Comparing the two truth values checks both directions: 219, 222 and 223 must have a
            // delay, and 220, 221 and 224 must have none.
            EXPECT_EQ(i.parDelay > 0.0f, synced);
            // The sync flag is tested only where a delay is present, because it says nothing about
            // whether there is one: 220 has a delay of 0 and its sync flag is still 1, as the next
            // test expects.
            if (synced) {
                EXPECT_EQ(i.parDelaySync, 1.0f);
            }
            // Every LFO speed envelope of 219 and 221-224 starts at (0, 0).
            if (n != 220) {
                // Program 220 is left out because its LFO envelopes are the init program's; the
                // next test compares them with program 255 directly.
                for (const LFOblock& b : i.lfo) {
                    EXPECT_EQ(b.speedADSR.Level(0), 0.0f);
                    EXPECT_EQ(b.speedADSR.Time(0), 0.0f);
                }
            }
        }
    }
}

TEST_F(WindPrograms, ProgramsOfTwoThreeEightAreTheirSheetsOnTheInitProgram)
{
    // Bass Brass: every value its sheet leaves out is the init program's.
    const Instrument& init = L(255, 0);
    // Single values are checked against literals, while the LFO envelopes are compared with layer
    // 0 of program 255. If the init program changes, the envelope expectations move with it but
    // the literals have to be edited by hand.
    for (int k = 0; k < 2; ++k) {
        const Instrument& i = L(220, k);
        SCOPED_TRACE(testing::Message() << "layer " << k);
        // These are the gains and phases the sheet leaves out and which therefore have to be 0.
        // The list takes plain float copies, so a failure message shows the value but not which
        // member it came from; the trace only gives the layer.
        for (const float v : {i.parShaperGainA, i.parShaperGainB, i.parShaperGainC, i.parShaperGainD, i.parShaperPhaseA,
                              i.parPhase, i.parXby, i.parDelay, i.parPitchLfoGain, i.parAmpLfoGain})
            EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(i.parShaperType, 2.0f);
        EXPECT_EQ(i.parFiltLfoGain, 0.005f);
        EXPECT_EQ(i.parDelayTime, 0.125f);
        EXPECT_EQ(i.parDelayFeedback, 0.375f);
        EXPECT_EQ(i.parDelaySync, 1.0f);
        for (int j = 0; j < 3; ++j) {
            EXPECT_TRUE(EnvEqual(i.lfo[j].gainADSR, init.lfo[j].gainADSR));
            EXPECT_TRUE(EnvEqual(i.lfo[j].speedADSR, init.lfo[j].speedADSR));
        }
        // The loop runs over the points the layer really has, 7 for layer 0 and 6 for layer 1
        // according to kLayers, so the slots after the last point are not looked at.
        for (int p = 0; p < i.pWaveform.numPoints; ++p)
            EXPECT_EQ(i.pWaveform.points[p].type, 0);
    }
    // Negative zero survives as stated.
    EXPECT_EQ(L(220, 1).pitchADSR.Level(2), 0.0f);
    // Negative zero compares equal to 0.0f, so the equality check above passes for either sign and
    // only signbit tells them apart. signbit is also true for ordinary negative numbers, which is
    // why this level is checked both ways.
    EXPECT_TRUE(std::signbit(L(220, 1).pitchADSR.Level(2)));
    EXPECT_TRUE(std::signbit(L(239, 0).pitchADSR.Level(1)));
    EXPECT_TRUE(std::signbit(L(239, 1).pitchADSR.Level(3)));
    // The counterpart of the check on 239's layer 0: the same level index in layer 2 must not
    // carry a negative sign. The sign belongs to single values and is not a property of the whole
    // program.
    EXPECT_FALSE(std::signbit(L(239, 2).pitchADSR.Level(1)));
}

// Off layers that hold the init program's layer but for three sensitivities.
TEST_F(WindPrograms, OffLayersOfTheInitKind)
{
    // The reference here is layer 1 of program 255, whereas the Bass Brass test uses layer 0.
    const Instrument& init = L(255, 1);
    // In each of these programs layers 2 and 3 are off by the layers-on mask: 0x3 for 220, 235 and
    // 236, and 0x1 for 234. Layer 1 of 234 is off as well but has contents of its own, so it is
    // checked separately below.
    for (const int n : {220, 234, 235, 236}) {
        for (const int k : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "program " << n << " layer " << k);
            // Both are copies, so that overwriting the three sensitivities below does not alter
            // the loaded programs that the other checks read.
            Instrument a = L(n, k), b = init;
            EXPECT_EQ(a.parAmpVolSens, 0.98f);
            EXPECT_EQ(a.parAmpSpeedSens, 0.625f);
            EXPECT_EQ(a.parPitchEnvVolSens, 0.695f);
            // The three known differences have been checked by now. Setting them to the init
            // values leaves two parameter blocks that must match completely, so a difference in a
            // parameter nobody listed is caught too. The order matters: once overwritten, the
            // stated values can no longer be tested.
            a.parAmpVolSens = b.parAmpVolSens;
            a.parAmpSpeedSens = b.parAmpSpeedSens;
            a.parPitchEnvVolSens = b.parPitchEnvVolSens;
            // memcmp compares bits and not numbers, so it is stricter than EXPECT_EQ: a -0.0f
            // against a 0.0f fails here. The waveform and the three envelopes are compared on
            // their own below.
            EXPECT_EQ(std::memcmp(a.Params(), b.Params(), sizeof(float) * Instrument::kParCount), 0);
            EXPECT_TRUE(SamePoints(a.pWaveform, b.pWaveform));
            EXPECT_TRUE(EnvEqual(a.ampADSR, b.ampADSR));
            EXPECT_TRUE(EnvEqual(a.pitchADSR, b.pitchADSR));
            EXPECT_TRUE(EnvEqual(a.filterADSR, b.filterADSR));
        }
    }
    // French Horn's layer 1: a second version of layer 0, off, over the init pitch envelope.
    EXPECT_EQ(L(234, 1).parInstOnOff, 0.0f);
    // The same number of points as layer 0, which has 5 in kLayers.
    EXPECT_EQ(L(234, 1).pWaveform.numPoints, 5);
    EXPECT_EQ(L(234, 1).parPitchEnvGain, 0.0f);
    EXPECT_TRUE(EnvEqual(L(234, 1).pitchADSR, init.pitchADSR));
    // Stated contents of other off layers.
    EXPECT_EQ(L(249, 2).pWaveform.numPoints, 10);
    // The two sounding layers of 251 have a delay of 0 in kLayers, so these delays exist only in
    // the off layers and must be kept there although the layers are silent.
    EXPECT_EQ(L(251, 2).parDelay, 0.472656f);
    EXPECT_EQ(L(251, 3).parDelay, 0.679688f);
}

TEST_F(WindPrograms, PolyphonyStepsGiveTheirVoiceLimits)
{
    // The cast cuts off the fraction, so the result moves in steps of 4 voices from 4 upwards. For
    // 219, 15 * 0.466667 is just above 7, which gives 4 * (1 + 7) = 32. The formula is the test's
    // own; only parPolyphony comes from the bank.
    const auto limit = [](float p) { return 4 * (1 + static_cast<int>(15.0f * p)); };
    EXPECT_EQ(limit(P(221).parPolyphony), 4);
    // 15 * 0.133333 is about 1.999995 and is cut to 1, giving 8 voices. With an exact 2/15, or
    // with rounding to the nearest step, it would be 12, so the six-digit literal has to stay as
    // it is.
    EXPECT_EQ(limit(P(222).parPolyphony), 8);  // 0.133333, a little below 2/15
    EXPECT_EQ(limit(P(219).parPolyphony), 32);
    EXPECT_EQ(limit(P(224).parPolyphony), 40);
    // 15 * 0.066667 is about 1.000005 and is cut to 1, so this program gets the same 8 voices as
    // 222 from half the stored value.
    EXPECT_EQ(limit(P(245).parPolyphony), 8);  // 0.066667, a little above 1/15
}

TEST_F(WindPrograms, SharedLayerDesigns)
{
    // 232's layers 0 and 1 store 222's waveform, shapers, amp envelope, tune,
    // sensitivities, saturation and delay.
    for (int k = 0; k < 2; ++k) {
        const Instrument& a = L(232, k);
        const Instrument& b = L(222, k);
        SCOPED_TRACE(testing::Message() << "layer " << k);
        // The layer counterparts are equal in shape but not in everything: in kLayers layer 0 of
        // 232 has filter type 1 and pan 0 where 222 has 3 and 0.295. Filter settings and pan are
        // therefore absent from the member list below.
        EXPECT_TRUE(SamePoints(a.pWaveform, b.pWaveform));
        EXPECT_TRUE(EnvEqual(a.ampADSR, b.ampADSR));
        // Each entry is a pointer to a float member, and a.*f reads that member from either layer.
        // A further shared parameter only needs another entry, provided it has the same type,
        // since the braced list needs a single type.
        for (auto f : {&Instrument::parShaperGainA,   &Instrument::parShaperFreqA,   &Instrument::parShaperPhaseA,
                       &Instrument::parShaperGainB,   &Instrument::parShaperFreqB,   &Instrument::parShaperPhaseB,
                       &Instrument::parShaperGainC,   &Instrument::parShaperFreqC,   &Instrument::parShaperPhaseC,
                       &Instrument::parShaperGainD,   &Instrument::parShaperFreqD,   &Instrument::parShaperPhaseD,
                       &Instrument::parOctaveTune,    &Instrument::parCoarseTune,    &Instrument::parFineTune,
                       &Instrument::parTuneKeyFollow, &Instrument::parFiltVolSens,   &Instrument::parFiltSpeedSens,
                       &Instrument::parFiltKeyFollow, &Instrument::parAmpVolSens,    &Instrument::parAmpSpeedSens,
                       &Instrument::parAmpKeyFollow,  &Instrument::parWaveShaper1,   &Instrument::parDelay,
                       &Instrument::parDelayTime,     &Instrument::parDelayFeedback, &Instrument::parDelaySync})
            EXPECT_EQ(a.*f, b.*f);
    }
    // 226 and 229 share points 1, 2 and 4, amp gain, sensitivities and the LFO 2 and 3 envelopes.
    for (const int p : {0, 1, 3}) {
        EXPECT_EQ(L(226, 0).pWaveform.points[p].x, L(229, 0).pWaveform.points[p].x);
        EXPECT_EQ(L(226, 0).pWaveform.points[p].y, L(229, 0).pWaveform.points[p].y);
    }
    EXPECT_EQ(L(226, 0).parVolumeGain, L(229, 0).parVolumeGain);
    for (int j = 1; j < 3; ++j) {
        EXPECT_TRUE(EnvEqual(L(226, 0).lfo[j].gainADSR, L(229, 0).lfo[j].gainADSR));
        EXPECT_TRUE(EnvEqual(L(226, 0).lfo[j].speedADSR, L(229, 0).lfo[j].speedADSR));
    }
    // 253's layers are 251's layer design: points, amp and pitch envelopes, LFO blocks.
    for (int k = 0; k < 4; ++k) {
        // All four layers of 253 are held against the one layer 0 of 251. Octave, fine tune and
        // pan are not compared because they set the four copies apart: layers 0 and 1 have octave
        // 0.5, layers 2 and 3 have 0.666667, and the pan alternates between 0 and 1.
        EXPECT_TRUE(SamePoints(L(253, k).pWaveform, L(251, 0).pWaveform)) << k;
        EXPECT_TRUE(EnvEqual(L(253, k).ampADSR, L(251, 0).ampADSR)) << k;
        EXPECT_TRUE(EnvEqual(L(253, k).pitchADSR, L(251, 0).pitchADSR)) << k;
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE(EnvEqual(L(253, k).lfo[j].gainADSR, L(251, 0).lfo[j].gainADSR)) << k << " " << j;
        // The delay is part of 253 and not of the borrowed design, since 251's layer 0 has a delay
        // of 0 in kLayers. It is therefore checked against a literal.
        EXPECT_EQ(L(253, k).parDelay, 0.54f);
        EXPECT_EQ(L(253, k).parDelaySync, 1.0f);
    }
    // The 16-point reed of 245 differs between its layers in points 2-4 and the types only.
    for (int p = 4; p < 16; ++p) {
        EXPECT_EQ(L(245, 1).pWaveform.points[p].x, L(245, 0).pWaveform.points[p].x);
        EXPECT_EQ(L(245, 1).pWaveform.points[p].y, L(245, 0).pWaveform.points[p].y);
    }
}

// Envelopes a sheet gives as within d of another layer's.
TEST_F(WindPrograms, EnvelopesWithinTheirStatedDistance)
{
    // One comparison: the envelope that env picks from the given layer against the same envelope
    // of the reference layer in the same program, with d as the permitted distance.
    struct Case {
        int program, layer, reference;
        const ADSRgraph& (*env)(const Instrument&);
        float d;
    };
    // The selectors must capture nothing, because only then do they convert to the plain function
    // pointer in Case. The written return type is needed as well: without it the lambda would
    // return a copy by value and no longer fit that pointer type.
    const auto amp = [](const Instrument& i) -> const ADSRgraph& { return i.ampADSR; };
    const auto filter = [](const Instrument& i) -> const ADSRgraph& { return i.filterADSR; };
    const auto lfo1Speed = [](const Instrument& i) -> const ADSRgraph& { return i.lfo[0].speedADSR; };
    const auto lfo1Gain = [](const Instrument& i) -> const ADSRgraph& { return i.lfo[0].gainADSR; };
    const auto lfo2Speed = [](const Instrument& i) -> const ADSRgraph& { return i.lfo[1].speedADSR; };
    // The third number is not always 0: the third entry for 247 holds layer 2 against layer 1, the
    // others against layer 0. The distance is set per case, from 0.02 to 0.059, so that a close
    // pair is not judged by a loose bound.
    const Case cases[] = {
        {245, 1, 0, amp, 0.027f},       {246, 1, 0, filter, 0.054f},   {247, 1, 0, lfo1Speed, 0.054f},
        {247, 2, 1, lfo1Speed, 0.052f}, {248, 1, 0, filter, 0.02f},    {250, 1, 0, filter, 0.054f},
        {250, 2, 0, amp, 0.059f},       {250, 2, 0, lfo1Gain, 0.052f}, {250, 2, 0, lfo2Speed, 0.052f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "program " << c.program << " layer " << c.layer);
        EXPECT_TRUE(EnvWithin(c.env(L(c.program, c.layer)), c.env(L(c.program, c.reference)), c.d));
    }
    // 247's layer 3 is layer 2 but for tune and pan.
    EXPECT_TRUE(EnvEqual(L(247, 3).lfo[0].speedADSR, L(247, 2).lfo[0].speedADSR));
}

// Envelopes a sheet says differ slightly from another layer's.
TEST_F(WindPrograms, EnvelopesThatDifferSlightly)
{
    // The same layout as in the test before but without a distance, as the sheets give no figure
    // for these pairs.
    struct Case {
        int program, layer, reference;
        const ADSRgraph& (*env)(const Instrument&);
    };
    const auto amp = [](const Instrument& i) -> const ADSRgraph& { return i.ampADSR; };
    const auto filter = [](const Instrument& i) -> const ADSRgraph& { return i.filterADSR; };
    const auto lfo1Speed = [](const Instrument& i) -> const ADSRgraph& { return i.lfo[0].speedADSR; };
    const auto lfo1Gain = [](const Instrument& i) -> const ADSRgraph& { return i.lfo[0].gainADSR; };
    // Some references form a chain: 227's layer 1 is held against layer 0 and its layer 2 against
    // layer 1. In 223, layer 2 is compared with layer 0 but layer 3 with layer 2, so the reference
    // must be read for each case.
    const Case cases[] = {
        {219, 1, 0, filter},    {221, 1, 0, filter},    {223, 1, 0, filter},    {223, 2, 0, filter},
        {223, 3, 2, filter},    {225, 1, 0, amp},       {225, 1, 0, filter},    {227, 1, 0, filter},
        {227, 2, 1, filter},    {227, 1, 0, lfo1Gain},  {227, 2, 1, lfo1Speed}, {229, 1, 0, amp},
        {229, 2, 0, filter},    {229, 3, 0, lfo1Gain},  {232, 1, 0, lfo1Gain},  {232, 3, 2, lfo1Gain},
        {233, 1, 0, lfo1Speed}, {236, 1, 0, lfo1Speed}, {237, 1, 0, filter},    {237, 3, 2, filter},
        {237, 3, 2, lfo1Speed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "program " << c.program << " layer " << c.layer);
        ExpectSlightlyDifferent(c.env(L(c.program, c.layer)), c.env(L(c.program, c.reference)), "envelope");
    }
    // 237: only the third level and the last two times move.
    for (const int k : {1, 3}) {
        const ADSRgraph& a = L(237, k).filterADSR;
        const ADSRgraph& b = L(237, k - 1).filterADSR;
        // lt holds each level followed by its time, so the third level is index 4 and the last two
        // times are indices 5 and 7. Those three may move; the five indices listed here must be
        // exactly equal.
        for (const int i : {0, 1, 2, 3, 6})
            EXPECT_EQ(a.lt[i], b.lt[i]) << k << " " << i;
    }
    // Fanfare's amp envelopes keep the stated last level.
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(L(229, k).ampADSR.Level(3), 0.002584f);
}

TEST_F(WindPrograms, RingModulationAndSilentSources)
{
    // xby is the expected number of the modulating layer counted from 1, so 1 means layer index 0
    // and 2 means layer index 1.
    struct Case {
        int program, layer;
        float xby;
    };
    for (const Case c : {Case{221, 1, 1}, Case{221, 2, 1}, Case{230, 1, 1}, Case{231, 1, 1}, Case{236, 1, 1},
                         Case{242, 1, 1}, Case{243, 1, 1}, Case{248, 1, 1}, Case{249, 1, 1}, Case{254, 0, 2}})
        EXPECT_EQ(L(c.program, c.layer).parXby, c.xby) << c.program << " " << c.layer;
    // Sounding layers with amp gain 0, kept on as ring-modulation sources.
    for (const auto& [n, k] : {std::pair{230, 0}, std::pair{231, 0}, std::pair{254, 1}}) {
        EXPECT_EQ(L(n, k).parInstOnOff, 1.0f) << n;
        EXPECT_EQ(L(n, k).parVolumeGain, 0.0f) << n;
    }
    // A routed LFO with gain 0 is stored as routed.
    EXPECT_EQ(L(230, 0).parFiltLfoNumber, 1.0f);
    EXPECT_EQ(L(230, 0).parFiltLfoGain, 0.0f);
    // An LFO number and its gain are stored independently. Here the number is set and the gain is
    // 0; the next test has the reverse, a gain kept while the number is 0.
    EXPECT_EQ(L(243, 1).parAmpLfoNumber, 1.0f);
    EXPECT_EQ(L(243, 1).parAmpLfoGain, 0.0f);
}

TEST_F(WindPrograms, EdgeValuesAsStated)
{
    // Gains of destinations whose LFO number is 0.
    EXPECT_EQ(L(232, 0).parFiltLfoGain, 0.54f);
    EXPECT_EQ(L(232, 0).parPitchLfoGain, 0.67f);
    EXPECT_EQ(L(224, 1).parAmpLfoGain, 0.62f);
    EXPECT_EQ(L(249, 0).parFiltLfoGain, 0.31f);
    EXPECT_EQ(L(249, 1).parPitchLfoGain, 0.67f);
    // Point heights may lie outside -1 to 1 and must be stored unclamped. The values further down,
    // such as 1.070951 in 241, check the same on the positive side.
    EXPECT_EQ(L(222, 1).pWaveform.points[7].y, -1.057564f);
    EXPECT_EQ(L(222, 3).pWaveform.points[8].y, -1.044177f);
    EXPECT_EQ(L(223, 2).pWaveform.numPoints, 16);
    // The smallest waveform in the tables: a single point, so there is no second point to form a
    // segment with.
    EXPECT_EQ(L(221, 2).pWaveform.numPoints, 1);
    EXPECT_EQ(L(221, 2).pWaveform.points[0].y, 0.01292f);
    EXPECT_EQ(L(246, 0).pWaveform.points[1].y, 1.033592f);
    EXPECT_EQ(L(252, 0).pWaveform.points[0].y, -1.007752f);
    EXPECT_EQ(L(241, 0).pWaveform.points[1].y, 1.070951f);
    // This is the last of the layer's 8 points, and it stops short of x = 1. It must not be moved
    // to the end of the cycle.
    EXPECT_EQ(L(244, 0).pWaveform.points[7].x, 0.996795f);
    // Close neighbours stay two points in call order.
    EXPECT_EQ(L(226, 0).pWaveform.points[3].x, 0.280822f);
    // The two x values are only 0.001229 apart. Merging near points would lower the count below
    // the 8 in kLayers and shift the points after them.
    EXPECT_EQ(L(226, 0).pWaveform.points[4].x, 0.282051f);
}

}  // namespace
