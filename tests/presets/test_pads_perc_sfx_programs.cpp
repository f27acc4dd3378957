// Factory programs 88-155 (Pads 88-98, Perc 99-128, SFX 129-155): names,
// categories, the table of their telling values, the stated equalities
// between layers, and the value rules every filler of the block keeps.
// Checked on the raw program a filler writes (before the install's
// conversion).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "presets/Presets.h"

namespace {

// The two bounds drive the whole suite: the fixture fills this range, the loops and table size
// checks run over it, and cases that name a program above kLast are skipped instead of failing.
constexpr int kFirst = 88;
// Raising this bound needs one new kPrograms row per added program and one new kLayers row per
// added sounding layer, because both table sizes are asserted. The expected off-layer counts in
// TheCommonOffLayer are also chosen by this value, with arms for 155 and above, 128 and above, and
// anything lower.
constexpr int kLast = 128;

struct ProgramRow {
    // Used directly as the index into bank->programs, so rows are matched by number and not by
    // their place in the table.
    int number;
    const char* name;
    int category;
    unsigned partsOn;  // bit k: insts[k] sounds
    // Compared with exact float equality, so a literal here must round to the same float as the
    // one the filler stores. Writing 0.26667f where the filler has 0.266667f fails.
    float volume, reverbWet, chorusGain, polyphony, portamento, envTrigger;
    int filterType[4];     // sounding layers; -1 for a layer that is off
    // Checked against pWaveform.numPoints. The -1 entries are placeholders that no check reads,
    // since the table test leaves a layer as soon as it has confirmed that it is off.
    int wavePoints[4];
    // Checked against parShaperType, which the filler stores as a float; small whole numbers
    // convert exactly, so equality is sound.
    int interpolation[4];
};

// The row count must equal kLast - kFirst + 1, which is 41 for 88 to 128. The position of the -1
// entries follows partsOn: program 117 has 0xd, binary 1101, so insts[0], insts[2] and insts[3]
// sound and the -1 stands at index 1, not at the end.
const ProgramRow kPrograms[] = {
    {88, "Pipe Dream", 2, 0x7, 0.625f, 0.6f, 0.25f, 0.6f, 0.0f, 1.0f, {3, 3, 3, -1}, {2, 2, 2, -1}, {1, 1, 1, -1}},
    {89, "Planes of Venus", 2, 0x7, 0.735f, 0.74f, 0.385f, 0.266667f, 0.0f, 1.0f, {5, 5, 0, -1}, {14, 14, 12, -1}, {0, 0, 0, -1}},
    {90, "Resonant Bed", 2, 0x7, 0.49f, 0.955f, 0.485f, 0.4f, 0.0f, 1.0f, {1, 1, 3, -1}, {4, 4, 4, -1}, {2, 2, 2, -1}},
    {91, "Scared rigid", 2, 0x3, 0.495f, 0.59f, 0.49f, 0.2f, 0.0f, 1.0f, {1, 1, -1, -1}, {5, 5, -1, -1}, {1, 1, -1, -1}},
    {92, "Soft Flutes", 2, 0xf, 0.6f, 0.675f, 0.405f, 1.0f, 0.0f, 1.0f, {3, 3, 3, 3}, {3, 3, 2, 2}, {2, 2, 1, 1}},
    {93, "Something Evil Bass", 2, 0x3, 0.705f, 0.5f, 0.72f, 0.4f, 0.0f, 1.0f, {3, 3, -1, -1}, {4, 4, -1, -1}, {0, 0, -1, -1}},
    {94, "Spooky Scrapes", 2, 0xf, 0.945f, 0.61f, 0.2f, 0.266667f, 0.0f, 1.0f, {0, 3, 3, 3}, {2, 2, 2, 3}, {1, 1, 1, 1}},
    {95, "Starry Starry", 2, 0x7, 0.67f, 0.82f, 0.565f, 0.266667f, 0.0f, 1.0f, {0, 1, 4, -1}, {2, 2, 2, -1}, {1, 1, 1, -1}},
    {96, "Sun Breaking", 2, 0x7, 0.665f, 0.61f, 0.27f, 1.0f, 0.0f, 1.0f, {4, 4, 3, -1}, {10, 10, 7, -1}, {2, 2, 1, -1}},
    {97, "Thoughtful Moments", 2, 0x7, 0.6f, 0.675f, 0.0f, 0.733333f, 0.0f, 1.0f, {1, 1, 1, -1}, {5, 5, 5, -1}, {2, 2, 2, -1}},
    {98, "Verdant", 2, 0xf, 0.72f, 1.0f, 0.51f, 1.0f, 0.0f, 1.0f, {3, 3, 3, 3}, {9, 9, 9, 9}, {2, 2, 2, 2}},
    {99, "Barrel Kicker", 3, 0x7, 0.52f, 0.75f, 0.285f, 0.2f, 0.0f, 1.0f, {3, 0, 3, -1}, {3, 3, 4, -1}, {1, 1, 2, -1}},
    {100, "Castle Door", 3, 0x7, 0.53f, 0.495f, 0.31f, 0.2f, 0.0f, 1.0f, {1, 1, 1, -1}, {1, 1, 10, -1}, {2, 2, 2, -1}},
    {101, "Claps", 3, 0x7, 0.98f, 0.455f, 0.0f, 0.0f, 0.0f, 1.0f, {1, 1, 1, -1}, {1, 1, 1, -1}, {2, 2, 2, -1}},
    {102, "Claps 2", 3, 0x7, 0.98f, 0.455f, 0.0f, 0.0f, 0.0f, 1.0f, {4, 4, 4, -1}, {1, 1, 1, -1}, {2, 2, 2, -1}},
    {103, "Crack it!", 3, 0x3, 0.705f, 0.905f, 0.0f, 0.2f, 0.0f, 1.0f, {4, 1, -1, -1}, {2, 2, -1, -1}, {0, 0, -1, -1}},
    {104, "Crash", 3, 0x3, 0.53f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, {1, 1, -1, -1}, {1, 1, -1, -1}, {2, 2, -1, -1}},
    {105, "Echo Knock", 3, 0x7, 0.555f, 0.405f, 0.0f, 0.4f, 0.0f, 1.0f, {3, 3, 3, -1}, {11, 11, 11, -1}, {0, 0, 0, -1}},
    {106, "Guiro Sorak", 3, 0x1, 0.795f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, {4, -1, -1, -1}, {4, -1, -1, -1}, {0, -1, -1, -1}},
    {107, "HH closed", 3, 0x3, 0.795f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, {1, 4, -1, -1}, {1, 1, -1, -1}, {2, 2, -1, -1}},
    {108, "HH open", 3, 0x3, 0.795f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, {1, 4, -1, -1}, {1, 1, -1, -1}, {2, 2, -1, -1}},
    {109, "Kick Drum 1", 3, 0x7, 0.615f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, {3, 1, 3, -1}, {4, 3, 4, -1}, {2, 2, 2, -1}},
    {110, "Kick Drum 2", 3, 0x3, 0.705f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, {3, 3, -1, -1}, {2, 8, -1, -1}, {2, 2, -1, -1}},
    {111, "Kick Drum 3", 3, 0x3, 0.435f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, {3, 3, -1, -1}, {2, 2, -1, -1}, {0, 0, -1, -1}},
    {112, "Marimbish", 3, 0x3, 0.77f, 0.47f, 0.1f, 0.266667f, 0.0f, 1.0f, {0, 3, -1, -1}, {12, 2, -1, -1}, {1, 1, -1, -1}},
    {113, "Metal Bash", 3, 0x3, 0.885f, 0.0f, 0.53f, 0.2f, 0.0f, 1.0f, {3, 4, -1, -1}, {5, 4, -1, -1}, {2, 2, -1, -1}},
    {114, "Metal Log", 3, 0x3, 0.69f, 0.69f, 0.0f, 0.2f, 0.0f, 1.0f, {3, 3, -1, -1}, {2, 2, -1, -1}, {1, 1, -1, -1}},
    {115, "Reggae Echo", 3, 0xf, 0.775f, 0.335f, 0.485f, 0.066667f, 0.0f, 1.0f, {3, 4, 4, 3}, {3, 1, 1, 9}, {1, 2, 2, 0}},
    {116, "Ring Cymbals", 3, 0x3, 0.595f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, {4, 4, -1, -1}, {4, 8, -1, -1}, {0, 0, -1, -1}},
    {117, "Robot Strings", 3, 0xd, 0.775f, 1.0f, 0.4f, 0.0f, 0.0f, 1.0f, {4, -1, 4, 4}, {1, -1, 1, 1}, {2, -1, 2, 2}},
    {118, "Shaker", 3, 0x3, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, {4, 4, -1, -1}, {4, 4, -1, -1}, {0, 1, -1, -1}},
    {119, "Snare 1", 3, 0x5, 0.89f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, {3, -1, 4, -1}, {3, -1, 1, -1}, {0, -1, 2, -1}},
    {120, "Snare 2", 3, 0x7, 0.7f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, {3, 4, 4, -1}, {5, 1, 1, -1}, {1, 2, 2, -1}},
    {121, "Snare 3", 3, 0x3, 0.65f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, {3, 4, -1, -1}, {2, 1, -1, -1}, {2, 2, -1, -1}},
    {122, "Snare Crumbled", 3, 0x3, 0.565f, 0.0f, 0.0f, 0.2f, 0.0f, 1.0f, {3, 3, -1, -1}, {2, 1, -1, -1}, {1, 2, -1, -1}},
    {123, "Spray Can", 3, 0x3, 0.675f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, {4, 4, -1, -1}, {1, 1, -1, -1}, {2, 2, -1, -1}},
    {124, "Toms", 3, 0x3, 0.65f, 0.23f, 0.0f, 0.2f, 0.0f, 1.0f, {3, 3, -1, -1}, {2, 9, -1, -1}, {2, 0, -1, -1}},
    {125, "Vibraphoney", 3, 0x7, 0.685f, 0.62f, 0.225f, 0.466667f, 0.0f, 1.0f, {1, 1, 3, -1}, {3, 3, 3, -1}, {2, 1, 2, -1}},
    {126, "Wood Bell", 3, 0x3, 0.77f, 0.475f, 0.24f, 0.466667f, 0.0f, 1.0f, {3, 3, -1, -1}, {4, 4, -1, -1}, {1, 1, -1, -1}},
    {127, "Wood Blocks", 3, 0x1, 0.885f, 0.38f, 0.0f, 0.0f, 0.0f, 1.0f, {3, -1, -1, -1}, {8, -1, -1, -1}, {2, -1, -1, -1}},
    {128, "Zabooom!", 3, 0xf, 0.66f, 0.48f, 0.0f, 0.2f, 0.0f, 1.0f, {0, 0, 3, 1}, {1, 1, 1, 4}, {2, 2, 2, 2}},
};

// The stated values of every sounding layer.
struct LayerRow {
    // The pair selects insts[layer] of a program by its number. Layers that are off have no row,
    // so the layer numbers can have gaps: program 117 lists 0, 2 and 3, and program 119 lists 0
    // and 2.
    int program, layer;
    // Some columns go by other names in Instrument: saturation is parWaveShaper1, ringBy is
    // parXby, filterEnv is parFiltEnvGain and octave is parOctaveTune.
    float filterFreq, reso, filterEnv, noise, pitchEnv, saturation, ringBy, delay, octave;
    // Four level and time pairs, interleaved: amp[2 * i] is level i and amp[2 * i + 1] is time i.
    // The first row of program 88 therefore has the levels 1.0, 0.777778, 0.764858, 0.0 at the
    // times 0.400641, 1.217437, 2.793291, 3.846154. The times are positions on one axis, not
    // durations, so they rise from stage to stage.
    float amp[8];
};

// One row per layer that is switched on in the filled bank; StatedValuesOfSoundingLayers asserts
// that the totals agree before it reads a row. Switching a layer on or off in a filler therefore
// means adding or removing a row here, as well as changing partsOn in kPrograms.
const LayerRow kLayers[] = {
    {88, 0, 0.2505f, 0.0f, 0.688875f, 0.0f, 0.0f, 0.315f, 0.0f, 0.472656f, 0.5f, {1.0f, 0.400641f, 0.777778f, 1.217437f, 0.764858f, 2.793291f, 0.0f, 3.846154f}},
    {88, 1, 0.2505f, 0.0f, 0.688875f, 0.0f, 0.0f, 0.315f, 0.0f, 0.472656f, 0.5f, {1.0f, 0.400641f, 0.777778f, 1.217437f, 0.764858f, 2.793291f, 0.0f, 3.846154f}},
    {88, 2, 0.2505f, 0.0f, 0.688875f, 0.0f, 0.0f, 0.315f, 0.0f, 0.472656f, 0.833333f, {1.0f, 0.534188f, 0.777778f, 1.350984f, 0.764858f, 2.926837f, 0.0f, 3.952991f}},
    {89, 0, 0.331275f, 0.0f, 0.47595f, 0.0f, 0.0f, 0.0f, 0.0f, 0.825f, 0.333333f, {0.706718f, 0.12599f, 1.0f, 1.450264f, 1.0f, 3.160056f, 0.0f, 3.799317f}},
    {89, 1, 0.331275f, 0.0f, 0.47595f, 0.0f, 0.0f, 0.0f, 0.0f, 0.84f, 0.333333f, {0.758398f, 0.12599f, 1.0f, 1.450264f, 1.0f, 3.160056f, 0.0f, 3.799317f}},
    {89, 2, 0.276275f, 0.0f, 0.47595f, 0.0f, 0.0f, 0.0f, 0.0f, 0.84f, 0.5f, {0.758398f, 0.12599f, 1.0f, 1.450264f, 0.616279f, 3.445513f, 0.0f, 4.754273f}},
    {90, 0, 0.15865f, 0.185f, 0.501f, 0.0f, 0.0f, 0.16f, 0.0f, 0.515f, 0.333333f, {0.44832f, 0.160256f, 1.0f, 0.88141f, 1.0f, 2.591203f, 0.0f, 3.552351f}},
    {90, 1, 0.15865f, 0.185f, 0.501f, 0.0f, 0.0f, 0.16f, 0.0f, 0.515f, 0.333333f, {0.44832f, 0.160256f, 1.0f, 0.88141f, 1.0f, 2.591203f, 0.0f, 3.552351f}},
    {90, 2, 0.4676f, 0.21f, 0.501f, 0.0f, 0.0f, 0.21f, 0.0f, 0.515f, 0.333333f, {0.44832f, 0.160256f, 1.0f, 0.88141f, 1.0f, 2.591203f, 0.0f, 3.552351f}},
    {91, 0, 0.101225f, 0.435f, 0.697225f, 0.11f, 0.0f, 0.31f, 0.0f, 0.653281f, 0.0f, {0.693798f, 0.400641f, 0.984496f, 2.056624f, 1.0f, 3.766415f, 0.0f, 4.812545f}},
    {91, 1, 0.312925f, 0.61f, 0.697225f, 0.08f, 0.0f, 0.555f, 1.0f, 0.583281f, 0.333333f, {0.771318f, 0.88141f, 0.983539f, 2.185317f, 1.0f, 3.895108f, 0.0f, 4.94124f}},
    {92, 0, 0.366008f, 0.0f, 0.396625f, 0.0f, 0.0f, 0.0f, 0.0f, 0.488281f, 0.5f, {0.841365f, 0.45406f, 0.914993f, 1.762821f, 1.0f, 3.472612f, 0.0f, 4.111874f}},
    {92, 1, 0.361833f, 0.0f, 0.396625f, 0.0f, 0.0f, 0.0f, 0.0f, 0.488281f, 0.5f, {0.841365f, 0.45406f, 0.914993f, 1.762821f, 1.0f, 3.472612f, 0.0f, 4.111874f}},
    {92, 2, 0.404975f, 0.0f, 0.688875f, 0.0f, 0.0f, 0.0f, 0.0f, 0.472656f, 0.5f, {0.894913f, 0.801282f, 0.983539f, 2.105189f, 1.0f, 3.814981f, 0.0f, 4.454243f}},
    {92, 3, 0.4008f, 0.0f, 0.688875f, 0.0f, 0.0f, 0.0f, 0.0f, 0.472656f, 0.5f, {0.874833f, 0.721154f, 0.983539f, 2.025061f, 1.0f, 3.734852f, 0.0f, 4.374114f}},
    {93, 0, 0.371575f, 0.0f, 0.6847f, 0.0f, 0.0f, 0.69f, 0.0f, 0.455f, 0.166667f, {0.660643f, 0.534188f, 1.0f, 1.938592f, 1.0f, 3.648383f, 0.0f, 5.074787f}},
    {93, 1, 0.371575f, 0.0f, 0.6847f, 0.0f, 0.0f, 0.77f, 0.0f, 0.465f, 0.166667f, {0.660643f, 0.534188f, 1.0f, 1.938592f, 1.0f, 3.648383f, 0.0f, 5.074787f}},
    {94, 0, 0.254675f, 0.0f, 0.513525f, 0.0f, 0.295f, 0.945f, 0.0f, 0.33f, 0.666667f, {0.848837f, 0.827991f, 0.965116f, 1.549145f, 0.881137f, 2.350427f, 0.0f, 3.685898f}},
    {94, 1, 0.2004f, 0.0f, 0.74315f, 0.0f, 0.23f, 0.0f, 1.0f, 0.33f, 0.5f, {0.874677f, 0.721154f, 0.635659f, 1.549145f, 0.868217f, 2.617522f, 0.0f, 3.55235f}},
    {94, 2, 0.5344f, 0.275f, 0.571975f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.666667f, {0.881137f, 1.068376f, 0.629199f, 1.842948f, 0.713178f, 2.857904f, 0.0f, 3.579059f}},
    {94, 3, 0.15865f, 0.0f, 0.47595f, 0.0f, 0.0f, 0.0f, 3.0f, 0.679688f, 0.333333f, {0.810078f, 1.308761f, 0.983539f, 2.612668f, 1.0f, 4.322461f, 0.0f, 4.961722f}},
    {95, 0, 0.44f, 0.0f, 0.74315f, 0.0f, 0.295f, 0.0f, 0.0f, 0.485f, 0.333333f, {0.202842f, 0.12599f, 0.978036f, 0.88141f, 0.965116f, 1.816239f, 0.0f, 2.911067f}},
    {95, 1, 0.2036f, 0.0f, 0.74315f, 0.0f, 0.295f, 0.0f, 1.0f, 0.525f, 1.0f, {0.357881f, 0.12599f, 0.835917f, 1.228632f, 0.790698f, 2.964744f, 0.0f, 3.899572f}},
    {95, 2, 0.3564f, 0.0f, 0.74315f, 0.0f, 0.315f, 0.565f, 2.0f, 0.805f, 1.0f, {0.273902f, 0.12599f, 0.700258f, 0.854701f, 0.900517f, 1.76282f, 0.0f, 2.75094f}},
    {96, 0, 0.190658f, 0.185f, 0.480125f, 0.18f, 0.0f, 0.0f, 0.0f, 0.488281f, 0.5f, {0.790698f, 0.373932f, 0.952196f, 0.90812f, 0.848837f, 2.297008f, 0.002584f, 3.364993f}},
    {96, 1, 0.211533f, 0.205f, 0.69305f, 0.0f, 0.0f, 0.0f, 0.0f, 0.488281f, 0.5f, {0.829457f, 0.614316f, 0.914993f, 1.923077f, 1.0f, 3.632868f, 0.0f, 4.272131f}},
    {96, 2, 0.320083f, 0.0f, 0.69305f, 0.295f, 0.0f, 0.0f, 0.0f, 0.488281f, 0.666667f, {0.835917f, 0.641026f, 0.914993f, 1.949787f, 1.0f, 3.659577f, 0.0f, 4.298841f}},
    {97, 0, 0.541008f, 0.0f, 0.396625f, 0.0f, 0.0f, 0.0f, 0.0f, 0.488281f, 0.5f, {0.5f, 0.240385f, 0.914993f, 1.549145f, 1.0f, 3.258937f, 0.0f, 3.898199f}},
    {97, 1, 0.541008f, 0.0f, 0.396625f, 0.0f, 0.0f, 0.0f, 0.0f, 0.488281f, 0.5f, {0.5f, 0.240385f, 0.914993f, 1.549145f, 1.0f, 3.258937f, 0.0f, 3.898199f}},
    {97, 2, 0.301008f, 0.275f, 0.396625f, 0.0f, 0.0f, 0.0f, 0.0f, 0.488281f, 0.5f, {0.164083f, 0.12599f, 0.914993f, 1.434751f, 1.0f, 3.144543f, 0.0f, 3.783804f}},
    {98, 0, 0.18f, 0.0f, 0.47095f, 0.0f, 0.0f, 0.0f, 0.0f, 0.54f, 0.666667f, {0.4677f, 0.12599f, 0.997416f, 1.621717f, 0.874677f, 3.144153f, 0.0f, 4.239243f}},
    {98, 1, 0.18f, 0.0f, 0.47095f, 0.0f, 0.0f, 0.0f, 0.0f, 0.54f, 0.666667f, {0.4677f, 0.12599f, 0.997416f, 1.621717f, 0.874677f, 3.144153f, 0.0f, 4.239243f}},
    {98, 2, 0.18f, 0.0f, 0.47095f, 0.0f, 0.0f, 0.0f, 0.0f, 0.54f, 0.666667f, {0.4677f, 0.12599f, 0.997416f, 1.621717f, 0.874677f, 3.144153f, 0.0f, 4.239243f}},
    {98, 3, 0.18f, 0.0f, 0.47095f, 0.0f, 0.0f, 0.0f, 0.0f, 0.54f, 0.666667f, {0.4677f, 0.12599f, 0.997416f, 1.621717f, 0.874677f, 3.144153f, 0.0f, 4.239243f}},
    {99, 0, 0.237975f, 0.0f, 0.688875f, 0.215f, 1.0f, 1.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.435401f, 0.641026f, 0.0f, 1.442308f, 0.0f, 2.110043f}},
    {99, 1, 0.2171f, 0.0f, 0.688875f, 0.3f, 0.91f, 0.47f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.12599f, 0.51938f, 0.667735f, 0.009044f, 1.308761f, 0.0f, 1.976496f}},
    {99, 2, 0.2004f, 0.0f, 0.835f, 0.0f, 1.0f, 0.39f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.12599f, 0.0f, 0.747863f, 0.0f, 1.308761f, 0.0f, 1.976495f}},
    {100, 0, 0.181275f, 0.125f, 0.27595f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.091324f, 0.810078f, 0.747863f, 0.002584f, 1.78953f, 0.0f, 2.804487f}},
    {100, 1, 0.181275f, 0.125f, 0.27595f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.091324f, 0.810078f, 0.747863f, 0.002584f, 1.78953f, 0.0f, 2.804487f}},
    {100, 2, 0.281275f, 0.0f, 0.24595f, 0.505f, 0.98f, 1.0f, 2.0f, 0.585f, 0.333333f, {1.0f, 0.091324f, 0.5323f, 0.560897f, 0.0f, 1.923077f, 0.0f, 3.258547f}},
    {101, 0, 0.156275f, 0.185f, 0.33595f, 0.595f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.002584f, 0.293803f, 1.0f, 0.419793f, 0.0f, 0.934829f, 0.0f, 1.495726f}},
    {101, 1, 0.056275f, 0.2f, 0.45095f, 0.595f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.0f, 0.347222f, 1.0f, 0.473212f, 0.0f, 0.988248f, 0.0f, 1.549145f}},
    {101, 2, 0.061275f, 0.255f, 0.47595f, 0.595f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.0f, 0.12599f, 1.0f, 0.25198f, 0.0f, 0.774573f, 0.0f, 1.33547f}},
    {102, 0, 0.13f, 0.36f, 0.33595f, 0.595f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.002584f, 0.320513f, 1.0f, 0.446503f, 0.0f, 1.095086f, 0.0f, 1.655983f}},
    {102, 1, 0.111275f, 0.2f, 0.42095f, 0.595f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.0f, 0.347222f, 1.0f, 0.473212f, 0.0f, 1.228632f, 0.0f, 1.789529f}},
    {102, 2, 0.100025f, 0.365f, 0.43595f, 0.595f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.0f, 0.12599f, 1.0f, 0.25198f, 0.0f, 0.934829f, 0.0f, 1.495726f}},
    {103, 0, 0.265f, 0.605f, 0.14f, 1.0f, 0.0f, 0.0f, 0.0f, 0.34f, 0.333333f, {1.0f, 0.12599f, 0.571059f, 0.293803f, 0.0f, 0.90812f, 0.0f, 1.522436f}},
    {103, 1, 0.155f, 0.455f, 0.375f, 1.0f, 0.525f, 1.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.12599f, 0.629199f, 0.507479f, 0.0f, 1.121795f, 0.0f, 1.736112f}},
    {104, 0, 0.236275f, 0.035f, 0.47595f, 0.98f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.091324f, 0.810078f, 0.747863f, 0.002584f, 1.976496f, 0.002584f, 3.338675f}},
    {104, 1, 0.236275f, 0.035f, 0.47595f, 0.98f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.091324f, 0.797158f, 0.774573f, 0.0f, 2.029915f, 0.0f, 3.392093f}},
    {105, 0, 0.095f, 0.11f, 0.59595f, 1.0f, 1.0f, 0.0f, 0.0f, 0.38f, 0.5f, {1.0f, 0.091324f, 0.0f, 0.587607f, 0.0f, 1.014958f, 0.0f, 1.469018f}},
    {105, 1, 0.095f, 0.11f, 0.59595f, 1.0f, 1.0f, 0.0f, 0.0f, 0.39f, 0.5f, {0.002584f, 0.293803f, 0.997416f, 0.419793f, 0.0f, 0.847144f, 0.0f, 1.301205f}},
    {105, 2, 0.095f, 0.11f, 0.59595f, 1.0f, 1.0f, 0.0f, 0.0f, 0.435f, 0.5f, {0.002584f, 0.347222f, 0.997416f, 0.473212f, 0.0f, 0.900563f, 0.0f, 1.354624f}},
    {106, 0, 0.286275f, 0.0f, 0.47595f, 0.0f, 0.89f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.240385f, 1.0f, 0.774573f, 0.0f, 1.488169f, 0.0f, 1.835392f}},
    {107, 0, 0.081275f, 0.0f, 1.0f, 0.775f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.997416f, 0.160256f, 0.616279f, 0.442864f, 0.0f, 0.90812f, 0.0f, 1.388889f}},
    {107, 1, 0.731275f, 0.47f, 1.0f, 0.775f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.254522f, 0.614316f, 0.0f, 0.934829f, 0.0f, 1.36218f}},
    {108, 0, 0.081275f, 0.0f, 1.0f, 0.775f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.286822f, 0.854701f, 0.0f, 1.175214f, 0.0f, 1.76282f}},
    {108, 1, 0.731275f, 0.47f, 1.0f, 0.775f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.286822f, 0.854701f, 0.0f, 1.175214f, 0.0f, 1.76282f}},
    {109, 0, 0.541275f, 0.0f, 0.47595f, 0.0f, 0.295f, 0.735f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 0.583979f, 0.42735f, 0.0f, 1.041667f, 0.0f, 1.442308f}},
    {109, 1, 0.381275f, 0.0f, 1.0f, 0.65f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.0f, 0.373932f, 0.0f, 0.694444f, 0.0f, 1.121795f}},
    {109, 2, 0.221275f, 0.0f, 0.47595f, 0.0f, 0.45f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 0.913437f, 0.560897f, 0.0f, 1.014957f, 0.0f, 1.654219f}},
    {110, 0, 0.44f, 0.0f, 0.0f, 0.515f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, {1.0f, 0.091324f, 0.932817f, 0.45406f, 0.0f, 1.148504f, 0.0f, 1.762821f}},
    {110, 1, 0.761275f, 0.275f, 0.47595f, 0.37f, 0.59f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 0.0f, 0.347222f, 0.0f, 0.583968f, 0.0f, 1.461738f}},
    {111, 0, 0.325f, 0.0f, 0.435f, 1.0f, 0.785f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 1.0f, 0.587607f, 0.0f, 0.934829f, 0.0f, 1.255342f}},
    {111, 1, 0.285f, 0.0f, 0.56f, 1.0f, 0.63f, 0.34f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 1.0f, 0.587607f, 0.0f, 0.934829f, 0.0f, 1.36218f}},
    {112, 0, 0.09f, 0.0f, 0.35095f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.666667f, {1.0f, 0.091324f, 0.435401f, 0.45406f, 0.002584f, 1.148504f, 0.0f, 1.976496f}},
    {112, 1, 0.42f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.5323f, 0.560897f, 0.0f, 1.469018f, 0.002584f, 2.350427f}},
    {113, 0, 0.286275f, 0.0f, 0.40095f, 0.91f, 0.285f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 0.674419f, 0.42735f, 0.0f, 1.201923f, 0.0f, 1.841185f}},
    {113, 1, 0.126275f, 0.73f, 0.47595f, 0.695f, 0.0f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 0.919897f, 0.641026f, 0.0f, 1.201923f, 0.0f, 1.841184f}},
    {114, 0, 0.162825f, 0.0f, 0.7181f, 0.775f, 0.295f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.186966f, 0.52008f, 0.774701f, 0.426372f, 1.940202f, 0.0f, 3.071581f}},
    {114, 1, 0.1837f, 0.0f, 0.7181f, 0.0f, 0.0f, 0.42f, 1.0f, 0.0f, 0.5f, {0.995315f, 0.133547f, 0.52008f, 0.721282f, 0.426372f, 1.886783f, 0.0f, 2.483974f}},
    {115, 0, 0.16f, 0.16f, 0.365f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 0.0f, 0.614316f, 0.0f, 0.961539f, 0.0f, 1.335469f}},
    {115, 1, 0.12f, 0.24f, 0.46f, 0.695f, 0.51f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.997416f, 0.12599f, 1.0f, 0.641026f, 0.0f, 0.767016f, 0.0f, 1.274495f}},
    {115, 2, 0.245f, 0.2f, 0.545f, 0.79f, 0.51f, 0.0f, 0.0f, 0.0f, 0.5f, {0.997416f, 0.12599f, 0.887597f, 0.587607f, 0.0f, 0.721154f, 0.0f, 1.30876f}},
    {115, 3, 0.64f, 0.0f, 0.39f, 0.485f, 1.0f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.12599f, 0.0f, 0.373932f, 0.002584f, 1.041667f, 0.0f, 1.78953f}},
    {116, 0, 0.166275f, 0.0f, 0.47595f, 0.0f, 0.0f, 0.37f, 0.0f, 0.0f, 1.0f, {1.0f, 0.091324f, 0.616279f, 0.217314f, 0.0f, 1.098724f, 0.0f, 1.737986f}},
    {116, 1, 0.346275f, 0.55f, 0.54595f, 0.68f, 0.0f, 0.37f, 1.0f, 0.0f, 1.0f, {1.0f, 0.091324f, 0.48708f, 0.400641f, 0.0f, 1.572216f, 0.0f, 2.564103f}},
    {117, 0, 0.01f, 0.0f, 0.47595f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.0f, 0.12599f, 0.997416f, 0.400641f, 0.0f, 1.449865f, 0.0f, 2.197728f}},
    {117, 2, 0.47f, 0.94f, 0.47595f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.997416f, 0.12599f, 0.118863f, 0.347222f, 0.002584f, 0.988248f, 0.0f, 1.682692f}},
    {117, 3, 0.195f, 0.3f, 0.47595f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.157623f, 0.534188f, 0.0f, 1.282051f, 0.0f, 2.029915f}},
    {118, 0, 0.64f, 0.2f, 0.565f, 1.0f, 1.0f, 0.15f, 0.0f, 0.0f, 0.666667f, {1.0f, 0.240385f, 0.945736f, 0.88141f, 0.0f, 2.270299f, 0.0f, 2.751068f}},
    {118, 1, 0.16f, 0.225f, 0.61595f, 0.465f, 0.89f, 0.0f, 1.0f, 0.0f, 1.0f, {0.978036f, 0.667735f, 0.183463f, 1.175214f, 0.002584f, 2.254786f, 0.0f, 2.895811f}},
    {119, 0, 0.16f, 0.0f, 0.365f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, {1.0f, 0.091324f, 0.0f, 0.614316f, 0.0f, 0.961539f, 0.0f, 1.335469f}},
    {119, 2, 0.215f, 0.0f, 0.545f, 0.725f, 0.51f, 0.0f, 0.0f, 0.0f, 0.5f, {0.997416f, 0.12599f, 0.784238f, 0.667735f, 0.0f, 1.388889f, 0.0f, 1.976495f}},
    {120, 0, 0.12f, 0.15f, 0.41f, 1.0f, 0.51f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.091324f, 0.0f, 0.854701f, 0.0f, 1.201923f, 0.0f, 1.575854f}},
    {120, 1, 0.215f, 0.075f, 0.46f, 1.0f, 0.51f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.997416f, 0.12599f, 0.835917f, 0.721154f, 0.0f, 1.201923f, 0.0f, 1.709402f}},
    {120, 2, 0.79f, 0.0f, 0.46f, 1.0f, 0.51f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.997416f, 0.12599f, 0.797158f, 0.507479f, 0.0f, 1.095085f, 0.0f, 1.602564f}},
    {121, 0, 0.375f, 0.0f, 1.0f, 1.0f, 0.51f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.091324f, 0.47416f, 0.667735f, 0.0f, 1.175214f, 0.0f, 1.816239f}},
    {121, 1, 0.195f, 0.19f, 0.39f, 0.51f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.887597f, 0.534188f, 0.0f, 1.175214f, 0.0f, 1.736111f}},
    {122, 0, 0.46f, 0.16f, 1.0f, 1.0f, 0.51f, 1.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 0.571059f, 0.667735f, 0.0f, 1.522436f, 0.0f, 2.270299f}},
    {122, 1, 0.485f, 0.0f, 0.39f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.571059f, 0.641026f, 0.002584f, 1.308761f, 0.0f, 2.136752f}},
    {123, 0, 0.416275f, 0.085f, 0.47595f, 0.74f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.842377f, 0.12599f, 0.952196f, 0.435307f, 1.0f, 1.076333f, 0.0f, 1.715594f}},
    {123, 1, 0.786275f, 0.47f, 0.47595f, 0.74f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {0.822997f, 0.12599f, 0.952196f, 0.435307f, 1.0f, 1.076333f, 0.0f, 1.715594f}},
    {124, 0, 0.38f, 0.0f, 0.715f, 0.32f, 0.205f, 0.035f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.091324f, 0.47416f, 0.667735f, 0.0f, 1.495726f, 0.0f, 2.21688f}},
    {124, 1, 0.64f, 0.0f, 0.39f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.0f, 0.373932f, 0.002584f, 1.041667f, 0.0f, 1.78953f}},
    {125, 0, 0.33f, 0.0f, 0.0f, 0.0f, 0.14f, 0.0f, 0.0f, 0.0f, 0.666667f, {1.0f, 0.186966f, 0.596899f, 0.480769f, 0.0f, 1.522436f, 0.0f, 2.510683f}},
    {125, 1, 0.315f, 0.0f, 0.115f, 0.0f, 0.4f, 0.0f, 1.0f, 0.0f, 1.0f, {1.0f, 0.12599f, 0.51292f, 0.480769f, 0.0f, 1.736111f, 0.0f, 2.697649f}},
    {125, 2, 0.296275f, 0.0f, 0.47595f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.833333f, {1.0f, 0.091324f, 0.5f, 0.42735f, 0.0f, 1.495726f, 0.0f, 2.243589f}},
    {126, 0, 0.246325f, 0.0f, 0.597025f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.666667f, {1.0f, 0.091324f, 0.801205f, 0.774573f, 0.740964f, 2.270299f, 0.0f, 3.205128f}},
    {126, 1, 0.296425f, 0.0f, 0.597025f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, {1.0f, 0.091324f, 0.571059f, 0.507479f, 0.50646f, 1.923077f, 0.0f, 2.751068f}},
    {127, 0, 0.496275f, 0.0f, 0.28595f, 0.265f, 0.51f, 0.0f, 0.0f, 0.0f, 0.833333f, {1.0f, 0.12599f, 1.0f, 0.355179f, 0.0f, 0.648982f, 0.0f, 1.076333f}},
    {128, 0, 0.45f, 0.195f, 0.35095f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 1.0f, 1.415598f, 1.0f, 3.12539f, 0.0f, 3.764651f}},
    {128, 1, 0.35f, 0.0f, 0.28095f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.333333f, {1.0f, 0.12599f, 0.822997f, 0.934829f, 0.0f, 2.564103f, 0.002584f, 4.03312f}},
    {128, 2, 0.12f, 0.0f, 0.37595f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.333333f, {1.0f, 0.091324f, 0.842377f, 0.961538f, 0.416021f, 1.949786f, 0.0f, 3.926282f}},
    {128, 3, 0.055f, 0.175f, 0.37595f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.166667f, {1.0f, 0.091324f, 0.984496f, 0.587607f, 0.215762f, 2.083333f, 0.002584f, 3.57906f}},
};

// Holds one bank that all tests of the suite share. It is filled once, before the first test, and
// the tests read it through const references, so they don't depend on the order in which they run.
// A test that wrote to the bank would break that for the tests after it.
class PadsPercSfxPrograms : public ::testing::Test {
protected:
    // GoogleTest calls this once per run of the suite, not once per test, so the fillers aren't
    // run again for each check.
    static void SetUpTestSuite()
    {
        // release() hands the ownership to the raw static pointer, so TearDownTestSuite has to
        // delete it. The default bank comes first because the fillers write into an existing
        // ProgramData.
        bank = preset_test::DefaultBank().release();
        for (int n = kFirst; n <= kLast; ++n)
            PresetOneProgram(bank, n);
    }
    static void TearDownTestSuite()
    {
        // Ends the ownership taken in SetUpTestSuite. The pointer is cleared afterwards so that
        // nothing can reach the freed bank, and a repeated run of the suite sets it anew.
        delete bank;
        bank = nullptr;
    }
    // The program number is the array index, with no offset by kFirst and no range check. Callers
    // must keep n within kFirst and kLast, since the fixture fills no other programs.
    static const Program& P(int n) { return bank->programs[n]; }
    // k runs from 0 to 3. The reference stays valid until TearDownTestSuite deletes the bank.
    static const Instrument& I(int n, int k) { return bank->programs[n].insts[k]; }
    static ProgramData* bank;
};
// A static data member that isn't inline needs this one definition outside the class, or the link
// fails.
ProgramData* PadsPercSfxPrograms::bank = nullptr;

TEST_F(PadsPercSfxPrograms, EveryProgramHasItsFiller)
{
    // An assertion and not an expectation: with a wrong row count this test stops here. The cast
    // makes both sides unsigned, which avoids a comparison of mixed signedness.
    ASSERT_EQ(std::size(kPrograms), size_t(kLast - kFirst + 1));
    for (int n = kFirst; n <= kLast; ++n)
        EXPECT_NE(FactoryFiller(n), nullptr) << n;
}

TEST_F(PadsPercSfxPrograms, NamesCategoryAndProgramTable)
{
    // Takes the table as the source of truth and looks up each row's program by number. It checks
    // the program-wide values first and then the four layers.
    for (const ProgramRow& row : kPrograms) {
        // The trace adds the program number to any failure raised in this scope, so the plain
        // comparisons below need no message of their own.
        SCOPED_TRACE(testing::Message() << "program " << row.number);
        const Program& p = P(row.number);
        EXPECT_STREQ(p.name, row.name);
        // The limit is reached exactly by "Something Evil Bass", with 9 + 1 + 4 + 1 + 4 = 19
        // characters. One more letter in that name would fail.
        EXPECT_LE(std::strlen(p.name), 19u);
        EXPECT_EQ(p.parGlobalCategory, float(row.category));
        // This checks the table against the ranges, not the bank: 98 is the last program of
        // category 2, 99 to 128 belong to category 3, and anything higher to category 4.
        EXPECT_EQ(row.category, row.number <= 98 ? 2 : (row.number <= 128 ? 3 : 4));
        EXPECT_EQ(p.parSoloOnOff, 0.0f);
        EXPECT_EQ(p.parGlobalVolume, row.volume);
        EXPECT_EQ(p.parReverbWet, row.reverbWet);
        EXPECT_EQ(p.parChorusGain, row.chorusGain);
        EXPECT_EQ(p.parPolyphony, row.polyphony);
        EXPECT_EQ(p.parGlobalPortaSpeed, row.portamento);
        EXPECT_EQ(p.parGlobalEnvTrigger, row.envTrigger);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "insts[" << k << "]");
            const Instrument& inst = p.insts[k];
            // Takes bit k of the mask. For 0x5, as in program 119, this gives on, off, on, off for
            // k = 0 to 3.
            const bool on = (row.partsOn >> k) & 1u;
            EXPECT_EQ(inst.parInstOnOff, on ? 1.0f : 0.0f);
            // An off layer is checked no further here, as its table entries are -1. What off
            // layers hold is covered by TheCommonOffLayer and ValueRules.
            if (!on)
                continue;
            EXPECT_EQ(inst.parFilterType, float(row.filterType[k]));
            EXPECT_EQ(inst.pWaveform.numPoints, row.wavePoints[k]);
            EXPECT_EQ(inst.parShaperType, float(row.interpolation[k]));
        }
    }
}

TEST_F(PadsPercSfxPrograms, StatedValuesOfSoundingLayers)
{
    // Counted from the bank and not from partsOn, so the size check compares the table with what
    // the fillers really switched on.
    size_t sounding = 0;
    for (int n = kFirst; n <= kLast; ++n)
        for (const Instrument& inst : P(n).insts)
            sounding += inst.parInstOnOff != 0.0f;
    // Stops the test if a sounding layer has no row or a row is left over; otherwise a layer
    // missing from the table would go unnoticed, because the loop below only visits rows. For
    // programs 88 to 98 the count is 34, and for 99 to 128 it is 71, which makes 105.
    ASSERT_EQ(std::size(kLayers), sounding);
    for (const LayerRow& row : kLayers) {
        SCOPED_TRACE(testing::Message() << "program " << row.program << " insts[" << row.layer << "]");
        const Instrument& inst = I(row.program, row.layer);
        // All comparisons in this loop are exact, without a tolerance. That works because the
        // filler stores plain values and nothing is computed from them before the check.
        EXPECT_EQ(inst.parFilterFreq, row.filterFreq);
        EXPECT_EQ(inst.parFilterReso, row.reso);
        EXPECT_EQ(inst.parFiltEnvGain, row.filterEnv);
        EXPECT_EQ(inst.parNoiseGain, row.noise);
        EXPECT_EQ(inst.parPitchEnvGain, row.pitchEnv);
        EXPECT_EQ(inst.parWaveShaper1, row.saturation);
        EXPECT_EQ(inst.parXby, row.ringBy);
        EXPECT_EQ(inst.parDelay, row.delay);
        EXPECT_EQ(inst.parOctaveTune, row.octave);
        // Unpacks the interleaved pairs: i = 2 compares Level(2) with amp[4] and Time(2) with
        // amp[5].
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(inst.ampADSR.Level(i), row.amp[2 * i]) << "amp level " << i;
            EXPECT_EQ(inst.ampADSR.Time(i), row.amp[2 * i + 1]) << "amp time " << i;
        }
    }
}

// Compares every value a filler stores in two layers, but the named fields.
std::vector<std::string> Differences(const Instrument& a, const Instrument& b)
{
    // Collects a name for each mismatch and leaves nothing out on its own; the callers decide
    // which names are acceptable. The names are "par N", "points", "ampADSR", "pitchADSR",
    // "filterADSR", and "lfo[j]." followed by gainADSR, speedADSR or fields. Tests match these
    // strings literally, so renaming one here means renaming it in their lists. An empty result
    // means that the compared values are equal.
    std::vector<std::string> d;
    // Walks the float fields as one array that starts at parShaperGainA and has kParCount entries.
    // This depends on those fields lying next to each other in Instrument; a member of another
    // type put between them would shift the indices.
    const float* pa = &a.parShaperGainA;
    const float* pb = &b.parShaperGainA;
    for (int i = 0; i < Instrument::kParCount; ++i) {
        // Compares bits, not values, so 0.0f and -0.0f count as different, while two NaNs with the
        // same bits count as equal.
        if (std::memcmp(&pa[i], &pb[i], sizeof(float)) != 0)
            d.push_back("par " + std::to_string(i));
    }
    // With different point counts there is no pairing to compare, and reading up to the larger
    // count would use points that one of the layers doesn't have. One "points" entry stands for
    // the whole waveform.
    if (a.pWaveform.numPoints != b.pWaveform.numPoints) {
        d.push_back("points");
    } else {
        for (int i = 0; i < a.pWaveform.numPoints; ++i) {
            const TimePoint &p = a.pWaveform.points[i], &q = b.pWaveform.points[i];
            // Adds one entry per differing point, so "points" can occur several times in the
            // result. Callers ask whether the name is present or allowed, which repeats don't
            // affect.
            if (p.x != q.x || p.y != q.y || p.type != q.type)
                d.push_back("points");
        }
    }
    // Compares the four stages of two envelopes and reports at most one entry. Only levels and
    // times are looked at; mode and interval are checked in ValueRules.
    const auto env = [&d](const ADSRgraph& x, const ADSRgraph& y, const std::string& name) {
        for (int i = 0; i < 4; ++i) {
            if (x.Level(i) != y.Level(i) || x.Time(i) != y.Time(i)) {
                d.push_back(name);
                // Leaves the lambda, not Differences, so the remaining envelopes are still
                // compared.
                return;
            }
        }
    };
    env(a.ampADSR, b.ampADSR, "ampADSR");
    env(a.pitchADSR, b.pitchADSR, "pitchADSR");
    env(a.filterADSR, b.filterADSR, "filterADSR");
    for (int j = 0; j < 3; ++j) {
        const std::string l = "lfo[" + std::to_string(j) + "].";
        env(a.lfo[j].gainADSR, b.lfo[j].gainADSR, l + "gainADSR");
        env(a.lfo[j].speedADSR, b.lfo[j].speedADSR, l + "speedADSR");
        // The four plain settings of an LFO share the single name "fields", so an exception for
        // one of them would also admit the other three.
        if (a.lfo[j].waveform != b.lfo[j].waveform || a.lfo[j].parTrigger != b.lfo[j].parTrigger ||
            a.lfo[j].parModOptionsLfo != b.lfo[j].parModOptionsLfo || a.lfo[j].parModGainLfo != b.lfo[j].parModGainLfo)
            d.push_back(l + "fields");
    }
    return d;
}

// Turns a pointer to a member into the index that Differences uses for the same field, so that
// exceptions can be written by field name and keep working when fields are added or moved.
int ParIndex(float Instrument::*field)
{
    // Any object would do for measuring the distance; it is static so that only one is built.
    static const Instrument probe{};
    // The distance is counted in floats: parShaperGainA gives 0 and the field right after it gives
    // 1. It is meaningful only for float fields within the run that starts there.
    return int(&(probe.*field) - &probe.parShaperGainA);
}

std::string Par(float Instrument::*field)
{
    // Must produce the same text as the "par N" entries in Differences, or the exceptions in the
    // tests would match nothing.
    return "par " + std::to_string(ParIndex(field));
}

TEST_F(PadsPercSfxPrograms, TheCommonOffLayer)
{
    // Forty off layers of programs 88-155 hold one off layer value for value,
    // given in full as insts[3] of programs 89 and 109.
    const struct {
        int program;
        // Bit mask of the layers to compare, bit k for insts[k]: 8 is insts[3] alone, 12 is
        // insts[2] and insts[3], and 14 is insts[1] to insts[3].
        unsigned layers;
    } common[] = {{89, 8},   {100, 8}, {101, 8}, {102, 8}, {103, 8}, {105, 8}, {109, 8}, {112, 8}, {116, 8},
                  {118, 8},  {119, 8}, {120, 8}, {121, 8}, {122, 8}, {124, 8}, {125, 8}, {139, 8}, {155, 8},
                  {104, 12}, {107, 12}, {108, 12}, {110, 12}, {111, 12}, {113, 12}, {123, 12}, {144, 12},
                  {106, 14}, {127, 14}};
    int count = 0;
    // The reference for all comparisons below. Program 89 is in the list too, so this layer is
    // compared with itself once and is part of the count.
    const Instrument& off = I(89, 3);
    // These checks pin the reference to known values. Without them, a change made alike in all the
    // common layers would pass, because the layers would still equal each other.
    EXPECT_EQ(off.parInstOnOff, 0.0f);
    EXPECT_EQ(off.pWaveform.numPoints, 4);
    EXPECT_EQ(off.pWaveform.points[1].y, -0.981912f);
    EXPECT_EQ(off.parFilterFreq, 0.221275f);
    for (const auto& c : common) {
        if (c.program > kLast)
            continue;
        for (int k = 0; k < 4; ++k) {
            if (!((c.layers >> k) & 1u))
                continue;
            // Counts the listed layers in range whether or not they match, so the total below
            // verifies the list itself, while the next line verifies the contents.
            ++count;
            EXPECT_TRUE(Differences(I(c.program, k), off).empty()) << c.program << " insts[" << k << "]";
        }
    }
    // The other off layers hold settings of their own.
    const int expectedCommon = kLast >= 155 ? 40 : (kLast >= 128 ? 36 : 1);
    // The numbers can be checked by hand. Programs 88 to 128 have 41 * 4 = 164 layers, of which
    // 105 sound; the 59 that are off split into 36 common and 23 others. For 88 to 98 it is 44 -
    // 34 = 10, split into 1 and 9. A change that turns a layer on or off moves one of these
    // counts.
    const int expectedOthers = kLast >= 155 ? 35 : (kLast >= 128 ? 23 : 9);
    EXPECT_EQ(count, expectedCommon);
    int others = 0;
    // Goes through all off layers without using the list. If an unlisted layer came to equal the
    // reference, the number of others would fall below its expected value, so the list can't
    // silently become incomplete.
    for (int n = kFirst; n <= kLast; ++n) {
        for (int k = 0; k < 4; ++k) {
            if (I(n, k).parInstOnOff != 0.0f)
                continue;
            if (!Differences(I(n, k), off).empty())
                ++others;
        }
    }
    EXPECT_EQ(others, expectedOthers);
}

TEST_F(PadsPercSfxPrograms, StatedEqualitiesBetweenLayers)
{
    using S = std::vector<std::string>;
    const struct {
        // States that insts[layer] of program equals insts[sourceLayer] of sourceProgram, apart
        // from the names in except. The source may be another layer of the same program or a layer
        // of a different one.
        int program, layer, sourceProgram, sourceLayer;
        // Names that may differ, not names that must. An empty list demands full equality. The
        // on/off switch is compared as well, so it has to be listed where the two layers disagree:
        // insts[1] sounds in program 120 but is off in 119.
        S except;
    } cases[] = {
        {97, 1, 97, 0, {Par(&Instrument::parPan)}},
        {93, 3, 88, 3, {}},
        {108, 2, 107, 2, {}},
        {122, 2, 121, 2, {}},
        {130, 3, 129, 3, {}},
        {143, 2, 149, 2, {}},
        {144, 3, 144, 2, {}},
        {138, 3, 141, 3, {Par(&Instrument::parInstOnOff)}},
        {120, 1, 119, 1, {Par(&Instrument::parInstOnOff), Par(&Instrument::parFilterFreq)}},
        {108, 1, 107, 1, {Par(&Instrument::parAmpKeyFollow), "ampADSR"}},
        {108, 0, 107, 0,
         {Par(&Instrument::parVolumeGain), Par(&Instrument::parAmpKeyFollow), Par(&Instrument::parAmpVolSens),
          "ampADSR"}},
        {100, 1, 100, 0,
         {Par(&Instrument::parShaperFreqA), Par(&Instrument::parFiltKeyFollow), Par(&Instrument::parEQbass),
          Par(&Instrument::parPan)}},
        {104, 1, 104, 0,
         {Par(&Instrument::parFiltVolSens), Par(&Instrument::parAmpVolSens), Par(&Instrument::parPan), "ampADSR"}},
        {123, 1, 123, 0,
         {Par(&Instrument::parFilterFreq), Par(&Instrument::parFilterReso), Par(&Instrument::parFiltKeyFollow),
          Par(&Instrument::parPan), Par(&Instrument::parEQtreb), Par(&Instrument::parEQtrebGain), "ampADSR"}},
        {131, 3, 131, 2,
         {Par(&Instrument::parFiltVolSens), Par(&Instrument::parFilterFreq), Par(&Instrument::parFilterReso),
          Par(&Instrument::parFineTune), Par(&Instrument::parPan)}},
        {137, 2, 137, 1,
         {Par(&Instrument::parOctaveTune), Par(&Instrument::parFineTune), Par(&Instrument::parPhase)}},
        {137, 3, 137, 0,
         {Par(&Instrument::parOctaveTune), Par(&Instrument::parFineTune), Par(&Instrument::parPhase),
          Par(&Instrument::parModGainVolume)}},
        {149, 1, 149, 0,
         {Par(&Instrument::parFilterFreq), Par(&Instrument::parFineTune), Par(&Instrument::parDelayTime),
          "pitchADSR"}},
        {143, 1, 143, 0,
         {Par(&Instrument::parFiltLfoGain), Par(&Instrument::parFiltKeyFollow), Par(&Instrument::parPan),
          Par(&Instrument::parAmpLfoNumber), Par(&Instrument::parAmpLfoGain)}},
        {153, 1, 153, 0,
         {Par(&Instrument::parFilterFreq), Par(&Instrument::parVolumeGain), Par(&Instrument::parPan),
          Par(&Instrument::parEQtreb), Par(&Instrument::parEQtrebGain), "ampADSR"}},
    };
    for (const auto& c : cases) {
        // Both ends are tested because the source can have the higher number, as with 138 against
        // 141; the fixture may have filled the first but not the second.
        if (c.program > kLast || c.sourceProgram > kLast)
            continue;
        SCOPED_TRACE(testing::Message() << c.program << " insts[" << c.layer << "] against " << c.sourceProgram
                                        << " insts[" << c.sourceLayer << "]");
        // Yields the names of what differs; the loop below then accepts a name only if the case
        // lists it, and prints the offending one otherwise.
        const S d = Differences(I(c.program, c.layer), I(c.sourceProgram, c.sourceLayer));
        for (const std::string& field : d) {
            EXPECT_NE(std::find(c.except.begin(), c.except.end(), field), c.except.end()) << field;
        }
    }
    // The four layers of 98 differ only in shapers A and B, amp LFO gain, tuning, pan, phase, delay time,
    // filter envelope, LFO 1 speed and points.
    for (int k = 1; k < 4; ++k) {
        // Works like the except lists above. What is missing here must agree in all four layers,
        // such as filter frequency and the amp envelope, which is why the four rows of program 98
        // in kLayers are the same in all value columns.
        const S allowed = {Par(&Instrument::parShaperFreqA), Par(&Instrument::parShaperPhaseA),
                           Par(&Instrument::parShaperFreqB), Par(&Instrument::parShaperPhaseB),
                           Par(&Instrument::parAmpLfoGain),  Par(&Instrument::parFineTune),
                           Par(&Instrument::parPan),         Par(&Instrument::parPhase),
                           Par(&Instrument::parDelayTime),   "filterADSR",
                           "lfo[0].speedADSR",               "points"};
        for (const std::string& field : Differences(I(98, k), I(98, 0)))
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), field), allowed.end()) << "98 insts[" << k << "] " << field;
    }
    // Programs 110-118 keep program 109's LFO envelopes (114 and lfo[0] of 112's first two layers aside).
    for (int n = 110; n <= std::min(118, kLast); ++n) {
        if (n == 114)
            continue;
        for (int k = 0; k < 4; ++k) {
            // For the first two layers of 112 the loop starts at j = 1, which leaves out lfo[0]
            // and still checks lfo[1] and lfo[2]. In the other programs, and in the last two
            // layers of 112, all three LFOs are checked. Off layers are included.
            for (int j = (n == 112 && k < 2) ? 1 : 0; j < 3; ++j) {
                const S d = Differences(I(n, k), I(109, 0));
                const std::string l = "lfo[" + std::to_string(j) + "].";
                // Looks for one exact name and ignores all other differences, since these layers
                // share the LFO envelopes and not their remaining settings.
                EXPECT_EQ(std::count(d.begin(), d.end(), l + "gainADSR"), 0) << n << " " << k << " " << j;
                EXPECT_EQ(std::count(d.begin(), d.end(), l + "speedADSR"), 0) << n << " " << k << " " << j;
            }
        }
    }
    // Shared waveforms.
    for (int n : {132, 133, 134, 135, 137, 140, 145})
        for (int k = 1; k < 4 && n <= kLast; ++k) {
            // Compares each later layer with the first one of its program. Only the "points" entry
            // matters here, so the layers are free to differ in all else. The loop condition on n
            // skips programs above kLast.
            const S d = Differences(I(n, k), I(n, 0));
            EXPECT_EQ(std::count(d.begin(), d.end(), "points"), 0) << n << " insts[" << k << "]";
        }
    // Program-level twins.
    for (const auto& [a, b] : {std::pair{101, 102}, {107, 108}, {119, 120}, {121, 122}}) {
        // Testing b is enough, as it is the higher number in each pair.
        if (b > kLast)
            continue;
        // Reads the program-wide settings as an array of 16 floats starting at parReverbWet, which
        // depends on those fields being adjacent in Program.
        const float* pa = &P(a).parReverbWet;
        const float* pb = &P(b).parReverbWet;
        for (int i = 0; i < 16; ++i) {
            // Volume is recognised by its address and left out, because twins may have their own:
            // 119 has 0.89 and 120 has 0.7, while their reverb, chorus and polyphony values agree.
            if (&pa[i] == &P(a).parGlobalVolume)
                continue;
            EXPECT_EQ(pa[i], pb[i]) << a << " " << b << " field " << i;
        }
    }
}

bool OneOf(float v, std::initializer_list<float> set)
{
    // Exact equality, so a list must give the literal as stored: 0.333333f matches, but 1.0f / 3
    // doesn't. An empty set gives false.
    for (const float s : set)
        if (v == s)
            return true;
    return false;
}

bool OnGrid(float v)
{
    // Finds the nearest multiple of 0.005 and accepts v if it lies within 1e-6 of it; the margin
    // absorbs the rounding of float storage. 0.385f is step 77 and passes. 0.472656f is 94.53
    // steps, rounds to step 95 or 0.475, misses it by 0.002344 and fails.
    const double k = std::round(double(v) / 0.005);
    return std::fabs(double(v) - k * 0.005) < 1e-6;
}

// Every value a filler of this block stores keeps the block's ranges, grids and fixed values.
TEST_F(PadsPercSfxPrograms, ValueRules)
{
    // Unlike the table tests, this one needs no expected row per program. It applies the same
    // limits to all programs in range, so a new filler is covered as soon as kLast includes it.
    for (int n = kFirst; n <= kLast; ++n) {
        const Program& p = P(n);
        SCOPED_TRACE(testing::Message() << "program " << n);
        // The list holds addresses instead of values, so one loop can test each field and print
        // the one that fails.
        for (const float* f : {&p.parReverbWet, &p.parReverbDry, &p.parReverbTime, &p.parReverbLowPass,
                               &p.parReverbHighPass, &p.parChorusGain, &p.parChorusTime, &p.parChorusSpeed,
                               &p.parChorusDepth, &p.parChorusFeedback})
            EXPECT_TRUE(OnGrid(*f)) << *f;
        // The bounds here and below are inclusive, so a value that equals a limit passes. A filler
        // that goes beyond one needs the limit changed along with it.
        EXPECT_GE(p.parReverbTime, 0.015f);
        EXPECT_LE(p.parReverbTime, 0.955f);
        EXPECT_GE(p.parReverbLowPass, 0.115f);
        EXPECT_LE(p.parReverbHighPass, 0.58f);
        EXPECT_LE(p.parChorusGain, 0.86f);
        EXPECT_TRUE(OneOf(p.parGlobalPortaSpeed, {0, 0.335f, 0.585f}));
        EXPECT_TRUE(OneOf(p.parGlobalEnvTrigger, {0, 1}));
        // Covers off layers too, so values in a silent layer must keep the same rules as those in
        // a sounding one.
        for (int part = 0; part < 4; ++part) {
            SCOPED_TRACE(testing::Message() << "insts[" << part << "]");
            const Instrument& inst = p.insts[part];
            EXPECT_TRUE(OneOf(inst.parInstOnOff, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parDelaySync, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parFilterType, {0, 1, 2, 3, 4, 5}));
            EXPECT_TRUE(OneOf(inst.parShaperType, {0, 1, 2}));
            EXPECT_TRUE(OneOf(inst.parFiltLfoNumber, {0, 1, 2, 3}));
            EXPECT_TRUE(OneOf(inst.parAmpLfoNumber, {0, 1, 2}));
            EXPECT_TRUE(OneOf(inst.parPitchLfoNumber, {0, 1, 2}));
            EXPECT_TRUE(OneOf(inst.parXby, {0, 1, 2, 3}));
            // A layer must not hold its own number, counted from 1. insts[2] may have 0, 1 or 2
            // but not 3, though 3 is in the list above; program 94 shows the pattern with 0, 1, 2,
            // 3 on its four layers.
            EXPECT_NE(inst.parXby, float(part + 1));
            EXPECT_TRUE(OneOf(inst.parModOptionsPitch, {0, 1}));
            EXPECT_TRUE(OneOf(inst.parModOptionsFilter, {0, 1, 2}));
            EXPECT_EQ(inst.parModOptionsVolume, 0.0f);
            EXPECT_TRUE(OneOf(inst.parModGainPitch, {0.5f, 1}));
            EXPECT_TRUE(OneOf(inst.parModGainVolume, {0.485f, 0.5f}));
            EXPECT_TRUE(OneOf(inst.parPitchEnvVolSens, {0.495f, 0.5f, 0.69f, 0.695f}));
            // The steps are sixths written with six decimals, so 1/6 is 0.166667f. A filler that
            // computed 1.0f / 6 would store a different float and fail.
            EXPECT_TRUE(OneOf(inst.parOctaveTune, {0, 0.166667f, 0.333333f, 0.5f, 0.666667f, 0.833333f, 1}));
            // Only fields that keep the 0.005 grid are listed. Filter frequency, filter envelope
            // gain and delay are absent because the tables hold values between the steps, such as
            // 0.2505, 0.688875 and 0.472656. The index printed on failure is the one Differences
            // uses in "par N".
            for (const float* f :
                 {&inst.parShaperGainA, &inst.parShaperGainB, &inst.parShaperGainC, &inst.parShaperGainD,
                  &inst.parShaperFreqA, &inst.parShaperFreqB, &inst.parShaperFreqC, &inst.parShaperFreqD,
                  &inst.parShaperPhaseA, &inst.parShaperPhaseB, &inst.parShaperPhaseC, &inst.parShaperPhaseD,
                  &inst.parFilterReso, &inst.parFiltLfoGain, &inst.parFiltKeyFollow, &inst.parFiltSpeedSens,
                  &inst.parAmpKeyFollow, &inst.parNoiseGain, &inst.parAmpLfoGain, &inst.parAmpSpeedSens,
                  &inst.parPitchEnvSpeedSens, &inst.parPitchLfoGain, &inst.parCoarseTune, &inst.parTuneKeyFollow,
                  &inst.parPhase, &inst.parEQbass, &inst.parEQbassGain, &inst.parEQtreb, &inst.parEQtrebGain,
                  &inst.parWaveShaper1, &inst.parDelayFeedback, &inst.parModGainFilter})
                EXPECT_TRUE(OnGrid(*f)) << "parameter " << (f - &inst.parShaperGainA) << " = " << *f;
            // Where a field has a limit on one side only, the other side comes from the general
            // check of 0 to 1 further down.
            EXPECT_GE(inst.parShaperFreqA, 0.045f);
            EXPECT_GE(inst.parShaperFreqB, 0.055f);
            EXPECT_LE(inst.parShaperPhaseA, 0.91f);
            EXPECT_LE(inst.parShaperPhaseB, 0.935f);
            EXPECT_GE(inst.parFiltVolSens, 0.5f);
            EXPECT_GE(inst.parFiltSpeedSens, 0.475f);
            EXPECT_LE(inst.parFiltSpeedSens, 0.935f);
            EXPECT_GE(inst.parAmpKeyFollow, 0.1f);
            EXPECT_LE(inst.parAmpKeyFollow, 0.72f);
            EXPECT_GE(inst.parAmpVolSens, 0.49f);
            EXPECT_GE(inst.parAmpSpeedSens, 0.485f);
            EXPECT_GE(inst.parPitchEnvSpeedSens, 0.5f);
            EXPECT_GE(inst.parCoarseTune, 0.035f);
            EXPECT_GE(inst.parFineTune, 0.265f);
            EXPECT_LE(inst.parFineTune, 0.96f);
            EXPECT_LE(inst.parTuneKeyFollow, 0.505f);
            EXPECT_LE(inst.parPhase, 0.965f);
            EXPECT_GE(inst.parDelayTime, 0.042969f);
            EXPECT_LE(inst.parDelayFeedback, 0.885f);
            EXPECT_GE(inst.parModGainFilter, 0.265f);
            EXPECT_LE(inst.parModGainFilter, 0.87f);
            const float* par = &inst.parShaperGainA;
            for (int i = 0; i < Instrument::kParCount; ++i) {
                // These seven fields hold whole-number selections that can exceed 1, for example a
                // filter type of 5, so the range of 0 to 1 doesn't apply. Their permitted values
                // are covered by the OneOf checks above. A new field of this kind has to be added
                // here as well.
                if (&par[i] == &inst.parFilterType || &par[i] == &inst.parShaperType || &par[i] == &inst.parXby ||
                    &par[i] == &inst.parModOptionsFilter || &par[i] == &inst.parFiltLfoNumber ||
                    &par[i] == &inst.parAmpLfoNumber || &par[i] == &inst.parPitchLfoNumber)
                    continue;
                EXPECT_GE(par[i], 0.0f) << "parameter " << i;
                EXPECT_LE(par[i], 1.0f) << "parameter " << i;
            }

            const TimeGraph& g = inst.pWaveform;
            EXPECT_GE(g.numPoints, 1);
            // The upper limit is reached by the first two layers of program 89, with 14 points
            // each.
            EXPECT_LE(g.numPoints, 14);
            // The waveform must start at the left edge. Together with the order check below, this
            // keeps all x values at 0 or more.
            EXPECT_EQ(g.points[0].x, 0.0f);
            for (int i = 0; i < g.numPoints; ++i) {
                EXPECT_LE(g.points[i].x, 0.996795f);
                if (i > 0) {
                    // Equal neighbours are allowed, which makes a vertical step possible; going
                    // back is not. The first point has no predecessor, hence the test on i.
                    EXPECT_GE(g.points[i].x, g.points[i - 1].x) << "point " << i;
                }
                // The range goes beyond -1 to 1 on both sides, so code that reads these points
                // can't take them as limited to that interval.
                EXPECT_GE(g.points[i].y, -1.149871f);
                EXPECT_LE(g.points[i].y, 1.162791f);
                EXPECT_GE(g.points[i].type, 0);
                EXPECT_LE(g.points[i].type, 4);
            }

            // Describes the limits of one envelope per row, so that the nine envelopes of a layer
            // can go through the same loop.
            const struct {
                const ADSRgraph* env;
                // The pitch envelope is the exception in the table: it has mode 0 and levels from
                // -1 to 1, while the other eight have mode 1 and levels from 0 to 1.
                int mode;
                // t0max limits the first time, and t3min and t3max the last one. The two middle
                // times have no bounds of their own, but lie between these through the order
                // check. The interval is 1 for the amp envelope and 16 for the rest.
                float interval, lowest, highest, t0max, t3min, t3max;
                // If set, each time must be greater than the one before it. It is off for the LFO
                // gain envelopes, where neighbouring times may coincide; their t3min of 0 even
                // admits an envelope with all four times at 0.
                bool strict;
            } envs[] = {
                {&inst.ampADSR, 1, 1.0f, 0.0f, 1.0f, 1.575855f, 1.076333f, 7.211538f, true},
                {&inst.pitchADSR, 0, 16.0f, -1.0f, 1.0f, 1.966007f, 0.847143f, 9.250542f, true},
                {&inst.filterADSR, 1, 16.0f, 0.0f, 1.0f, 1.3242f, 0.980691f, 7.420082f, true},
                {&inst.lfo[0].gainADSR, 1, 16.0f, 0.0f, 1.0f, 1.495726f, 0.0f, 5.6621f, false},
                {&inst.lfo[1].gainADSR, 1, 16.0f, 0.0f, 1.0f, 1.495726f, 0.0f, 5.6621f, false},
                {&inst.lfo[2].gainADSR, 1, 16.0f, 0.0f, 1.0f, 1.495726f, 0.0f, 5.6621f, false},
                {&inst.lfo[0].speedADSR, 1, 16.0f, 0.0f, 1.0f, 1.495726f, 1.269231f, 6.250002f, true},
                {&inst.lfo[1].speedADSR, 1, 16.0f, 0.0f, 1.0f, 1.495726f, 1.269231f, 6.250002f, true},
                {&inst.lfo[2].speedADSR, 1, 16.0f, 0.0f, 1.0f, 1.495726f, 1.269231f, 6.250002f, true},
            };
            for (const auto& e : envs) {
                EXPECT_EQ(e.env->mode, e.mode);
                EXPECT_EQ(e.env->interval, e.interval);
                EXPECT_LE(e.env->Time(0), e.t0max);
                EXPECT_GE(e.env->Time(3), e.t3min);
                EXPECT_LE(e.env->Time(3), e.t3max);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_GE(e.env->Level(k), e.lowest);
                    EXPECT_LE(e.env->Level(k), e.highest);
                    // Stage 0 has no earlier time to compare with, so the order check begins at
                    // stage 1.
                    if (k > 0) {
                        if (e.strict)
                            EXPECT_GT(e.env->Time(k), e.env->Time(k - 1)) << "time " << k;
                        else
                            EXPECT_GE(e.env->Time(k), e.env->Time(k - 1)) << "time " << k;
                    }
                }
            }
            // The last amp level has to end at or close to zero. In kLayers it is the seventh
            // value of amp, either 0.0 or 0.002584.
            EXPECT_LE(inst.ampADSR.Level(3), 0.004685f);
            // Applies to the first LFO alone; the second times of the other two are held only by
            // the order check.
            EXPECT_GE(inst.lfo[0].speedADSR.Time(1), 0.1f);

            for (int j = 0; j < 3; ++j) {
                const LFOblock& b = inst.lfo[j];
                // The choice narrows with the index: lfo[0] may have 0 to 4, lfo[1] only 0 or 4,
                // and lfo[2] only 0. The list type is written out because a conditional expression
                // can't take bare braces.
                EXPECT_TRUE(OneOf(b.waveform, j == 0 ? std::initializer_list<float>{0, 1, 2, 3, 4}
                                                     : (j == 1 ? std::initializer_list<float>{0, 4}
                                                               : std::initializer_list<float>{0})));
                // Only lfo[0] may have its trigger set; it must be 0 in the other two.
                EXPECT_TRUE(OneOf(b.parTrigger, j == 0 ? std::initializer_list<float>{0, 1}
                                                       : std::initializer_list<float>{0}));
                EXPECT_EQ(b.parModOptionsLfo, 0.0f);
                EXPECT_EQ(b.parModGainLfo, 0.5f);
                // The waveform is stored twice, once as the float setting and once as the type
                // inside the LFO object. Both have to be changed together.
                EXPECT_EQ(static_cast<float>(b.LFO.type), b.waveform);
                // The remaining values of the embedded LFO object are the same in all layers, so a
                // filler has to leave them at 100, 1 and 0.
                EXPECT_EQ(b.LFO.frequency, 100.0f);
                EXPECT_EQ(b.LFO.volume, 1.0f);
                EXPECT_EQ(b.LFO.startPhase, 0.0f);
            }
        }
    }
}

}  // namespace
