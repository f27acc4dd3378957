/*
 * Checks the texts that ParameterName and ParameterPanelInfo write for a control tag, and the
 * StringInfo formatters that append values to a text. Name and Info wrap the two tag functions and
 * return their output as a string, which table-driven tests compare character by character. Value
 * tests go through ExpectValueCases, which changes a fresh Program and reads the text back. The
 * tag functions must overwrite what the destination held, while the formatters add to the
 * terminated text already there. Tests of short or overlong output surround the destination with
 * canary bytes, and a closing fuzz test applies the same bounds check to random Program contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ProgramData.h"
#include "engine/ParameterText.h"
#include "engine/StringInfo.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Size handed over by Name and Info. A text can therefore hold at most 63 characters plus its
// terminator, and a longer one comes back cut.
constexpr size_t kTextSize = 64;
// Extra bytes kept behind the size that a function is told. They belong to the test's array, so an
// overrun lands in memory the test owns and can inspect instead of corrupting the stack.
constexpr size_t kCanary = 16;
// Not zero, so an untouched byte can't pass for a terminator, and outside ASCII, so it differs
// from the characters in the expected texts. Comparisons cast the text to unsigned char first:
// where char is signed, the stored byte reads as -91 and would not equal 165.
constexpr unsigned char kCanaryByte = 0xA5;

// Returns the name written for a tag. The conversion to std::string stops at the first zero byte,
// so it relies on ParameterName ending its text even when the name is empty.
std::string Name(int tag)
{
    char text[kTextSize];
    // The buffer starts full of 'x' with no zero in it. An empty result must then come from a
    // terminator that was really written, and a function that appended instead of overwriting
    // would show the leading 'x' characters.
    std::memset(text, 'x', sizeof text);
    ParameterName(tag, text, sizeof text);
    return text;
}

// Same procedure as Name, but the text also depends on the Program, which is only read. Callers
// set the fields first and call this afterwards, since the text is made at the moment of the call.
std::string Info(const Program& p, int tag)
{
    char text[kTextSize];
    std::memset(text, 'x', sizeof text);
    ParameterPanelInfo(p, tag, text, sizeof text);
    return text;
}

// ---------------------------------------------------------------- names

struct NameRange {
    // Tag of names[0]; names[i] belongs to tag first + i. In the row starting at 22, index 7 is
    // therefore tag 29, "Filter LFO number".
    int first;
    // Order matters: inserting or dropping an entry shifts the expected tag of the names after it
    // in the same row.
    std::vector<const char*> names;
};

// Expected names, grouped in runs of consecutive tags. Tags that fall between the runs, such as
// 88, 90 to 92 and 128 to 150, are expected to have an empty name, so leaving a tag out here is
// itself a statement that gets tested. The strings are compared exactly, spelling, case and spaces
// included.
const std::vector<NameRange>& NamedTags()
{
    // Built once on the first call and returned by reference afterwards. Tag 0 holds two spaces,
    // which is not the same as the empty text of a tag without a name.
    static const std::vector<NameRange> table = {
        {0, {"  "}},
        {1, {"Vol env. gain", "Pan", "Vol key follow", "Noise gain"}},
        {5, {"Shaper A gain", "Shaper A freq", "Shaper A phase", "Shaper B gain", "Shaper B freq", "Shaper B phase",
             "Shaper C gain", "Shaper C Freq", "Shaper C phase", "Shaper D gain", "Shaper D freq",
             "Shaper D phase"}},
        {17, {"Waveform phase", "Fine tune", "Course tune", "Octave tune", "Pitch key follow"}},
        {22, {"Filter Type", "Filter frequency", "Filter resonance", "Filter env gain", "Filter vel. sens.",
              "Filter speed sens.", "Filter key follow", "Filter LFO number", "Filter LFO Gain"}},
        {31, {"Gain vel. sens.", "Gain speed sens.", "Amp LFO number", "Amp LFO gain"}},
        {35, {"Pitch env gain", "Pitch sens.", "Pitch speed sens.", "Pitch LFO number", "Pitch LFO gain"}},
        {40, {"Part On / Off", "Part Solo", "Delay", "Delay", "Delay gain", "Delay time", "Delay feedback"}},
        {47, {"LFO 1 Waveform type", "LFO 1 trigger", "LFO 2 Waveform type", "LFO 2 trigger",
              "LFO 3 Waveform type", "LFO 3 trigger"}},
        {53, {"EQ Bass Freq", "EQ Bass Gain", "EQ Treble freq", "EQ Treble gain", "Wave shape", "Edit mode select",
              "Paint mode select", "Shaper interpolation type"}},
        {61, {"Reverb Wet gain", "Reverb Dry gain", "Reverb length", "Reverb Low pass", "Reverb High pass"}},
        {66, {"Chorus ratio", "Chorus Time", "Chorus speed", "Chorus depth", "Chorus feedback"}},
        {71, {"Global volume", "Polyphony", "Portamento speed", "Instrument catagory"}},
        {75, {"Pitch controller", "Filter controller", "Volume controller", "Lfo 1 controller", "Lfo 2 controller",
              "Lfo 3 controller"}},
        {81, {"Pitch bend amount", "Filter controller gain", "Volume controller gain", "Lfo 1 controller gain",
              "Lfo 2 controller gain", "Lfo 3 controller gain"}},
        {87, {"Trigger Env on legato"}},
        {89, {"ring mod by"}},
        {93, {"Current instrument"}},
        {96, {"LFO 1 Display gain", "LFO 1 Display speed", "LFO 2 Display gain", "LFO 2 Display speed",
              "LFO 3 Display gain", "LFO 3 Display speed"}},
        {109, {"Use no shaper", "Use shaper A", "Use shaper B", "Use shaper C", "Use shaper D"}},
        {115, {"Select Voice 1", "Select Voice 2", "Select Voice 3", "Select Voice 4"}},
        {119, {"Panel - wave design", "Panel - Pitch", "Panel - Volume", "Panel - Filter", "Panel - LFO 1",
               "Panel - LFO 2", "Panel - LFO 3", "Panel - Voice", "Panel - Global"}},
        {151, {"Filter Type"}},
    };
    return table;
}

// Spreads the table over a flat list with one entry per tag, then compares every tag from 0 to
// 151. Going through the flat list rather than the table is what makes the gaps count.
TEST(ParameterName, EveryTagHasItsNameAndTheRestAreEmpty)
{
    // The entries start empty and stay so unless a row of the table covers them. The size must
    // exceed the highest tag in the table, 151, because the indexed writes below are not range
    // checked.
    std::vector<std::string> expected(152, "");
    for (const NameRange& r : NamedTags())
        for (size_t i = 0; i < r.names.size(); ++i)
            expected[r.first + i] = r.names[i];
    for (int tag = 0; tag < 152; ++tag)
        EXPECT_EQ(Name(tag), expected[tag]) << "tag " << tag;
}

TEST(ParameterName, TagsOutsideTheControlRangeGiveTheEmptyText)
{
    // 152 is the first tag past the last named one, and -1 the last before 0. The two int limits
    // would expose an index calculation or comparison that goes wrong at the extremes of the type.
    for (int tag : {152, 153, 200, -1, -152, INT_MIN, INT_MAX})
        EXPECT_EQ(Name(tag), "") << "tag " << tag;
}

// Guards the buffer size used by Name. The longest name has 25 characters, far below the 63 that
// fit, so a comparison of names in this document can't succeed merely because both sides were cut.
TEST(ParameterName, TheLongestNameFitsWithRoomToSpare)
{
    size_t longest = 0;
    for (int tag = 0; tag < 152; ++tag)
        longest = std::max(longest, Name(tag).size());
    // Comparing with the exact length, not just an upper limit, makes a new longest name fail
    // here, which draws attention to destinations sized for the old one.
    EXPECT_EQ(longest, std::strlen("Shaper interpolation type"));
}

// Tag 60 is "Shaper interpolation type". With a size of 8 there is room for seven characters and
// the terminator, so the cut falls right after the space and the space is kept.
TEST(ParameterName, AShortDestinationGetsATerminatedPrefix)
{
    char text[8 + kCanary];
    std::memset(text, kCanaryByte, sizeof text);
    // The size passed is 8 although the array is longer. The canary check below covers exactly the
    // bytes that the function was not told about.
    ParameterName(60, text, 8);
    EXPECT_STREQ(text, "Shaper ");
    for (size_t i = 8; i < sizeof text; ++i)
        EXPECT_EQ(static_cast<unsigned char>(text[i]), kCanaryByte);
}

// ------------------------------------------------------- info, labels only

TEST(PanelInfoText, DescriptionsWithoutValue)
{
    // One Program serves the whole table because the expected texts contain no stored value.
    // ParameterPanelInfo takes it in any case, since the same function also handles the tags that
    // print one.
    const auto p = std::make_unique<Program>();
    struct Case {
        int tag;
        const char* text;
    };
    // The descriptions are a separate set from the names and may differ: tag 87 is "Trigger Env on
    // legato" as a name but "Trigger envelopes on legato" here, and tag 88 has a description but
    // no name. Tags outside the range differ as well, giving a fixed fallback text where
    // ParameterName gives an empty one.
    const Case cases[] = {
        {0, ""},
        {57, "Wave shape"},
        {58, "Edit mode select"},
        {59, "Paint mode select"},
        {60, "Shaper interpolation type"},
        {74, "Instrument catagory"},
        {87, "Trigger envelopes on legato"},
        {88, "Main edit panel"},
        {89, "Ring mod by voice #"},
        {90, ""},
        {91, ""},
        {92, ""},
        {93, "Current instrument"},
        {94, "Automatic panel switch on parameter change"},
        {95, "Help pages"},
        {96, "LFO 1 Display gain"},
        {97, "LFO 1 Display speed"},
        {98, "LFO 2 Display gain"},
        {99, "LFO 2 Display speed"},
        {100, "LFO 3 Display gain"},
        {101, "LFO 3 Display speed"},
        {102, ""},
        {108, ""},
        {109, "Use no shaper"},
        {110, "Use shaper A"},
        {111, "Use shaper B"},
        {112, "Use shaper C"},
        {113, "Use shaper D"},
        {114, "Under pointer info."},
        {115, "Select Voice 1"},
        {116, "Select Voice 2"},
        {117, "Select Voice 3"},
        {118, "Select Voice 4"},
        {119, "Panel Select - Wave Design"},
        {120, "Panel Select - Pitch"},
        {121, "Panel Select - Volume"},
        {122, "Panel Select - Filter"},
        {123, "Panel Select - LFO 1"},
        {124, "Panel Select - LFO 2"},
        {125, "Panel Select - LFO 3"},
        {126, "Panel Select - Voice"},
        {127, "Panel Select - Global"},
        {137, ""},
        {138, "Enter the Preset menu"},
        {139, ""},
        {147, ""},
        {148, "NEEDS TO BE FILLED IN!"},
        {149, "Go to previous preset"},
        {150, "Go to next preset"},
        {152, "NEEDS TO BE FILLED IN!"},
        {200, "NEEDS TO BE FILLED IN!"},
        {-1, "NEEDS TO BE FILLED IN!"},
        {INT_MIN, "NEEDS TO BE FILLED IN!"},
        {INT_MAX, "NEEDS TO BE FILLED IN!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Info(*p, c.tag), c.text) << "tag " << c.tag;
    // Together with the table entries for 102 and 108 this covers the whole empty run from 102 to
    // 108.
    for (int tag = 103; tag <= 107; ++tag)
        EXPECT_EQ(Info(*p, tag), "") << "tag " << tag;
    // Nine tags share one text. Tag 137 in the table above is empty and so fixes the upper end of
    // this run.
    for (int tag = 128; tag <= 136; ++tag)
        EXPECT_EQ(Info(*p, tag), "Copy and Paste menu") << "tag " << tag;
    // Fills in between the table entries 139 and 147, which makes 139 to 147 one empty run between
    // two described tags.
    for (int tag = 140; tag <= 146; ++tag)
        EXPECT_EQ(Info(*p, tag), "") << "tag " << tag;
}

// ------------------------------------------------------ info, with values

struct ValueCase {
    int tag;
    // Receives the Program and its first instrument. The second argument refers to insts[0] inside
    // the first, so a change through either is seen by the text function.
    std::function<void(Program&, Instrument&)> set;
    // The complete expected text, label and unit included, not just the value part.
    const char* text;
};

// Runs each case on its own Program. The setters write to insts[0], so the cases rely on a fresh
// Program having the first instrument selected. The tag in the failure message identifies the
// case, though several cases may share a tag.
void ExpectValueCases(const std::vector<ValueCase>& cases)
{
    for (const ValueCase& c : cases) {
        // Created inside the loop so that a field set by one case can't influence the next. Tags
        // that read two fields, such as 45, would otherwise depend on the order of the table.
        auto p = std::make_unique<Program>();
        c.set(*p, p->insts[0]);
        EXPECT_EQ(Info(*p, c.tag), c.text) << "tag " << c.tag;
    }
}

// Stored values are mostly 0 to 1 and are converted for display. Pan shows 2v - 1, so 0.75 reads
// +0.50 and 0 reads -1.00. Gains shown as percentages are multiplied by 100, and shaper
// frequencies by 4, so 0.125 reads 0.50 Hz. Noise gain is in decibels: 20 × log10(0.5) is -6.02,
// printed as -6.0, and a gain of 0 has its own text because its logarithm is not finite.
TEST(PanelInfoText, InstrumentLevelAndShaperValues)
{
    ExpectValueCases({
        {1, [](Program&, Instrument& i) { i.parVolumeGain = 0.5f; }, "Volume env. gain: 50 %"},
        {2, [](Program&, Instrument& i) { i.parPan = 0.75f; }, "Pan: +0.50"},
        {2, [](Program&, Instrument& i) { i.parPan = 0.5f; }, "Pan: +0.00"},
        {2, [](Program&, Instrument& i) { i.parPan = 0.0f; }, "Pan: -1.00"},
        {3, [](Program&, Instrument& i) { i.parAmpKeyFollow = 1.0f; }, "Volume key follow: +1.00"},
        {4, [](Program&, Instrument& i) { i.parNoiseGain = 0.5f; }, "Noise gain: -6.0 dB"},
        {4, [](Program&, Instrument& i) { i.parNoiseGain = 0.0f; }, "Noise gain: -inf."},
        {5, [](Program&, Instrument& i) { i.parShaperGainA = 0.5f; }, "Shaper A gain: 50 %"},
        {8, [](Program&, Instrument& i) { i.parShaperGainB = 1.0f; }, "Shaper B gain: 100 %"},
        {11, [](Program&, Instrument& i) { i.parShaperGainC = 0.25f; }, "Shaper C gain: 25 %"},
        {14, [](Program&, Instrument& i) { i.parShaperGainD = 0.0f; }, "Shaper D gain: 0 %"},
        {6, [](Program&, Instrument& i) { i.parShaperFreqA = 0.25f; }, "Shaper A freq: 1.00 Hz."},
        {9, [](Program&, Instrument& i) { i.parShaperFreqB = 1.0f; }, "Shaper B freq: 4.00 Hz."},
        {12, [](Program&, Instrument& i) { i.parShaperFreqC = 0.5f; }, "Shaper C greq: 2.00 Hz."},
        {15, [](Program&, Instrument& i) { i.parShaperFreqD = 0.125f; }, "Shaper D greq: 0.50 Hz."},
        {7, [](Program&, Instrument& i) { i.parShaperPhaseA = 0.5f; }, "Shaper A phase: 0.50"},
        {10, [](Program&, Instrument& i) { i.parShaperPhaseB = 0.25f; }, "Shaper B phase: 0.25"},
        {13, [](Program&, Instrument& i) { i.parShaperPhaseC = 1.0f; }, "Shaper C phase: 1.00"},
        {16, [](Program&, Instrument& i) { i.parShaperPhaseD = 0.75f; }, "Shaper D phase: 0.75"},
        {17, [](Program&, Instrument& i) { i.parPhase = 0.25f; }, "Waveform phase: 0.25"},
    });
}

// The coarse offset is padded to two characters with the minus sign counted, so 7 reads 07 but -5
// stays -5. The octave text shows the whole part of offset / 12 + 4: 12 gives 5, 5 gives 4.4 and
// so 4, and -1 gives 3.9 and so 3. Dividing as integers before adding the 4 would turn -1 into 0
// and show C04.
TEST(PanelInfoText, TuningValues)
{
    ExpectValueCases({
        {18, [](Program&, Instrument& i) { i.parFineTune = 0.0f; }, "Fine tune: -1.00"},
        {18, [](Program&, Instrument& i) { i.parFineTune = 1.0f; }, "Fine tune: +1.00"},
        {19, [](Program&, Instrument& i) { i.coarseOffset = -5; }, "Course tune: -5"},
        {19, [](Program&, Instrument& i) { i.coarseOffset = 7; }, "Course tune: 07"},
        {19, [](Program&, Instrument& i) { i.coarseOffset = -12; }, "Course tune: -12"},
        {19, [](Program&, Instrument& i) { i.coarseOffset = 12; }, "Course tune: 12"},
        {20, [](Program&, Instrument& i) { i.octaveOffset = -36; }, "Octave tune: C01"},
        {20, [](Program&, Instrument& i) { i.octaveOffset = 0; }, "Octave tune: C04"},
        {20, [](Program&, Instrument& i) { i.octaveOffset = 36; }, "Octave tune: C07"},
        {20, [](Program&, Instrument& i) { i.octaveOffset = 5; }, "Octave tune: C04"},
        {20, [](Program&, Instrument& i) { i.octaveOffset = 12; }, "Octave tune: C05"},
        {20, [](Program&, Instrument& i) { i.octaveOffset = -1; }, "Octave tune: C03"},
        {21, [](Program&, Instrument& i) { i.parTuneKeyFollow = 0.5f; }, "Pitch key follow: +0.00"},
    });
}

// The filter type is a float cut to an index, so 5.9 still selects entry 5. Tags 22 and 151 show
// the same field. The frequency cases agree with 16000 × v^4: 0.5^4 is 1/16, which gives 1000 Hz.
// An LFO number of 0 is shown as a word, other numbers as digits.
TEST(PanelInfoText, FilterValues)
{
    ExpectValueCases({
        {22, [](Program&, Instrument& i) { i.parFilterType = 0.0f; }, "Filter type: Low pass 12DB"},
        {22, [](Program&, Instrument& i) { i.parFilterType = 1.0f; }, "Filter type: Band pass 12DB"},
        {22, [](Program&, Instrument& i) { i.parFilterType = 2.0f; }, "Filter type: High pass 12DB"},
        {22, [](Program&, Instrument& i) { i.parFilterType = 3.0f; }, "Filter type: Low pass 24DB"},
        {22, [](Program&, Instrument& i) { i.parFilterType = 4.0f; }, "Filter type: Band pass 24DB"},
        {151, [](Program&, Instrument& i) { i.parFilterType = 5.0f; }, "Filter type: High pass 24DB"},
        {22, [](Program&, Instrument& i) { i.parFilterType = 5.9f; }, "Filter type: High pass 24DB"},
        {23, [](Program&, Instrument& i) { i.parFilterFreq = 1.0f; }, "Filter frequency: 16000.00 Hz."},
        {23, [](Program&, Instrument& i) { i.parFilterFreq = 0.5f; }, "Filter frequency: 1000.00 Hz."},
        {24, [](Program&, Instrument& i) { i.parFilterReso = 0.5f; }, "Filter resonance: 0.50"},
        {25, [](Program&, Instrument& i) { i.parFiltEnvGain = 0.25f; }, "Filter env gain: 25 %"},
        {26, [](Program&, Instrument& i) { i.parFiltVolSens = 0.5f; }, "Filter env gain velocity sens.: +0.00"},
        {26, [](Program&, Instrument& i) { i.parFiltVolSens = 1.0f; }, "Filter env gain velocity sens.: +1.00"},
        {27, [](Program&, Instrument& i) { i.parFiltSpeedSens = 0.0f; }, "Filter env speed sens.: -1.00"},
        {28, [](Program&, Instrument& i) { i.parFiltKeyFollow = 0.75f; }, "Filter key follow: +0.50"},
        {29, [](Program&, Instrument& i) { i.parFiltLfoNumber = 0.0f; }, "Filter LFO number: None"},
        {29, [](Program&, Instrument& i) { i.parFiltLfoNumber = 2.0f; }, "Filter LFO number: 2"},
        {30, [](Program&, Instrument& i) { i.parFiltLfoGain = 1.0f; }, "Filter LFO gain: 100 %"},
    });
}

TEST(PanelInfoText, AmplitudeAndPitchEnvelopeValues)
{
    ExpectValueCases({
        {31, [](Program&, Instrument& i) { i.parAmpVolSens = 0.5f; }, "Gain env velocity sens.: +0.00"},
        {32, [](Program&, Instrument& i) { i.parAmpSpeedSens = 1.0f; }, "Gain env speed sens.: +1.00"},
        {33, [](Program&, Instrument& i) { i.parAmpLfoNumber = 3.0f; }, "Amp LFO number: 3"},
        {33, [](Program&, Instrument& i) { i.parAmpLfoNumber = 1.0f; }, "Amp LFO number: 1"},
        {34, [](Program&, Instrument& i) { i.parAmpLfoGain = 0.5f; }, "Amp LFO gain: 50 %"},
        {35, [](Program&, Instrument& i) { i.parPitchEnvGain = 0.5f; }, "Pitch env gain: 50 %"},
        // The pitch velocity sensitivity prints without a sign, unlike its neighbours.
        {36, [](Program&, Instrument& i) { i.parPitchEnvVolSens = 0.5f; }, "Pitch env velocity sens.: 0.00"},
        {36, [](Program&, Instrument& i) { i.parPitchEnvVolSens = 1.0f; }, "Pitch env velocity sens.: 1.00"},
        {36, [](Program&, Instrument& i) { i.parPitchEnvVolSens = 0.0f; }, "Pitch env velocity sens.: -1.00"},
        {37, [](Program&, Instrument& i) { i.parPitchEnvSpeedSens = 0.5f; }, "Pitch env speed sens.: 50 %"},
        {38, [](Program&, Instrument& i) { i.parPitchLfoNumber = 0.9f; }, "Pitch LFO number: None"},
        {38, [](Program&, Instrument& i) { i.parPitchLfoNumber = 1.5f; }, "Pitch LFO number: 1"},
        // Printed whatever its value; only 0 reads as none.
        {38, [](Program&, Instrument& i) { i.parPitchLfoNumber = 7.0f; }, "Pitch LFO number: 7"},
        {39, [](Program&, Instrument& i) { i.parPitchLfoGain = 0.0f; }, "Pitch LFO gain: 0 %"},
    });
}

// Tags 42 and 43 show one field, parDelaySync, from opposite sides, so exactly one of them reads
// On. The delay time depends on that field too. Unsynchronised it is 15 + 256v, so 0.5 gives 143.
// Synchronised it is a factor around the middle: 0.5 gives 1, the upper half multiplies by 16v -
// 7, up to 9, and the lower half divides by 9 - 16v, so 0.25 gives / 5.00.
TEST(PanelInfoText, SwitchesAndDelay)
{
    ExpectValueCases({
        {40, [](Program&, Instrument& i) { i.parInstOnOff = 1.0f; }, "Part On / Off: On"},
        {40, [](Program&, Instrument& i) { i.parInstOnOff = 0.0f; }, "Part On / Off: Off"},
        {41, [](Program& p, Instrument&) { p.parSoloOnOff = 1.0f; }, "Part Solo: On"},
        {41, [](Program& p, Instrument&) { p.parSoloOnOff = 0.0f; }, "Part Solo: Off"},
        {42, [](Program&, Instrument& i) { i.parDelaySync = 1.0f; }, "Delay in BPM: On"},
        {43, [](Program&, Instrument& i) { i.parDelaySync = 1.0f; }, "Delay in Seconds: Off"},
        {42, [](Program&, Instrument& i) { i.parDelaySync = 0.0f; }, "Delay in BPM: Off"},
        {43, [](Program&, Instrument& i) { i.parDelaySync = 0.0f; }, "Delay in Seconds: On"},
        {44, [](Program&, Instrument& i) { i.parDelay = 1.0f; }, "Delay gain: 0 dB"},
        {44, [](Program&, Instrument& i) { i.parDelay = 0.1f; }, "Delay gain: -20.0 dB"},
        {45, [](Program&, Instrument& i) { i.parDelayTime = 0.5f; i.parDelaySync = 0.0f; },
         "Delay time: 143.00 bpm"},
        {45, [](Program&, Instrument& i) { i.parDelayTime = 0.0f; i.parDelaySync = 0.0f; },
         "Delay time: 15.00 bpm"},
        {45, [](Program&, Instrument& i) { i.parDelayTime = 1.0f; i.parDelaySync = 0.0f; },
         "Delay time: 271.00 bpm"},
        {45, [](Program&, Instrument& i) { i.parDelayTime = 0.5f; i.parDelaySync = 1.0f; },
         "Delay time: BPM  * 1.00"},
        {45, [](Program&, Instrument& i) { i.parDelayTime = 0.25f; i.parDelaySync = 1.0f; },
         "Delay time: BPM  / 5.00"},
        {45, [](Program&, Instrument& i) { i.parDelayTime = 1.0f; i.parDelaySync = 1.0f; },
         "Delay time: BPM  * 9.00"},
        {45, [](Program&, Instrument& i) { i.parDelayTime = 0.0f; i.parDelaySync = 1.0f; },
         "Delay time: BPM  / 9.00"},
        {46, [](Program&, Instrument& i) { i.parDelayFeedback = 0.5f; }, "Delay feedback: 50 %"},
        {47, [](Program&, Instrument& i) { i.lfo[0].waveform = 1.0f; }, "LFO 1 Waveform type: Triangle"},
        {49, [](Program&, Instrument& i) { i.lfo[1].waveform = 0.0f; }, "LFO 2 Waveform type: Sine"},
        {49, [](Program&, Instrument& i) { i.lfo[1].waveform = 2.0f; }, "LFO 2 Waveform type: Square"},
        {51, [](Program&, Instrument& i) { i.lfo[2].waveform = 3.0f; }, "LFO 3 Waveform type: Saw"},
        {51, [](Program&, Instrument& i) { i.lfo[2].waveform = 4.0f; }, "LFO 3 Waveform type: Random"},
        {48, [](Program&, Instrument& i) { i.lfo[0].parTrigger = 1.0f; }, "LFO 1 Trigger: On"},
        {50, [](Program&, Instrument& i) { i.lfo[1].parTrigger = 1.0f; }, "LFO 2 Trigger: On"},
        {52, [](Program&, Instrument& i) { i.lfo[2].parTrigger = 0.0f; }, "LFO 3 Trigger: Off"},
    });
}

// A switch value between 0 and 1 (what a host's generic control sends) leaves
// the delay free, since the delay tests the switch's integer part; the texts
// say so instead of claiming a beat-counted delay.
TEST(PanelInfoText, DelayTextsFollowTheDelaysOwnSyncTest)
{
    struct Case {
        // Raw value stored in parDelaySync, including values that a plain two-state switch would
        // not produce.
        float sync;
        const char* bpm;
        const char* seconds;
        const char* time;
    };
    // Cutting to the whole part makes 0.999 and -0.5 both 0 and therefore off, while -1 is not 0
    // and counts as on. This differs from StringAddOnOff, which reads 0.001 as On and -1 as Off,
    // so the general formatter can't stand in for this test. NaN has no whole part and is expected
    // to count as off.
    const Case cases[] = {
        {0.5f, "Delay in BPM: Off", "Delay in Seconds: On", "Delay time: 143.00 bpm"},
        {0.999f, "Delay in BPM: Off", "Delay in Seconds: On", "Delay time: 143.00 bpm"},
        {-0.5f, "Delay in BPM: Off", "Delay in Seconds: On", "Delay time: 143.00 bpm"},
        {kNaN, "Delay in BPM: Off", "Delay in Seconds: On", "Delay time: 143.00 bpm"},
        {1.5f, "Delay in BPM: On", "Delay in Seconds: Off", "Delay time: BPM  * 1.00"},
        {2.0f, "Delay in BPM: On", "Delay in Seconds: Off", "Delay time: BPM  * 1.00"},
        {-1.0f, "Delay in BPM: On", "Delay in Seconds: Off", "Delay time: BPM  * 1.00"},
    };
    for (const Case& c : cases) {
        auto p = std::make_unique<Program>();
        // The middle position tells the two modes apart clearly: 15 + 256 × 0.5 = 143 when free, a
        // factor of 1 when synchronised.
        p->insts[0].parDelayTime = 0.5f;
        p->insts[0].parDelaySync = c.sync;
        // The three tags are read from the same Program, so the two switch texts and the delay
        // time must agree with each other for every sync value.
        EXPECT_EQ(Info(*p, 42), c.bpm) << "sync " << c.sync;
        EXPECT_EQ(Info(*p, 43), c.seconds) << "sync " << c.sync;
        EXPECT_EQ(Info(*p, 45), c.time) << "sync " << c.sync;
    }
}

// Several texts read a field that is not the 0 to 1 parameter. The global volume follows
// outputGain: parGlobalVolume at 0.7937005 would be -2.0 dB if taken as a gain, yet 0 dB is
// expected. Polyphony is voiceLimit / 4, so 64 reads 16. Chorus feedback is 200v - 100, which
// turns 0 into -100 %. The double space in the chorus ratio arises because the ratio formatter's
// own text begins with a space.
TEST(PanelInfoText, EqualiserAndProgramValues)
{
    ExpectValueCases({
        {53, [](Program&, Instrument& i) { i.parEQbass = 0.5f; }, "EQ Bass Freq: 1000.00 Hz."},
        {54, [](Program&, Instrument& i) { i.parEQbassGain = 0.1f; }, "EQ Bass gain: -20.0 dB"},
        {55, [](Program&, Instrument& i) { i.parEQtreb = 0.5f; }, "EQ Treble freq: 8000.00 Hz."},
        {55, [](Program&, Instrument& i) { i.parEQtreb = 0.0f; }, "EQ Treble freq: 6000.00 Hz."},
        {56, [](Program&, Instrument& i) { i.parEQtrebGain = 1.0f; }, "EQ Treble Gain: 0 dB"},
        {61, [](Program& p, Instrument&) { p.parReverbWet = 0.5f; }, "Reverb wet gain: -6.0 dB"},
        {62, [](Program& p, Instrument&) { p.parReverbDry = 0.0f; }, "Reverb dry gain: -inf."},
        {63, [](Program& p, Instrument&) { p.parReverbTime = 0.5f; }, "Reverb length: 3.000 secs."},
        {64, [](Program& p, Instrument&) { p.parReverbLowPass = 0.5f; }, "Reverb low pass: 4000.00 Hz."},
        {65, [](Program& p, Instrument&) { p.parReverbHighPass = 1.0f; }, "Reverb high pass: 16000.00 Hz."},
        {66, [](Program& p, Instrument&) { p.chorusMix = 0.5f; }, "Chorus ratio:  [DRY:EFF] 50:50"},
        {66, [](Program& p, Instrument&) { p.chorusMix = 0.3f; }, "Chorus ratio:  [DRY:EFF] 70:30"},
        {67, [](Program& p, Instrument&) { p.chorusTimeMs = 50.0f; }, "Chorus time: 50.00 ms."},
        {68, [](Program& p, Instrument&) { p.chorusSpeed = 0.3f; }, "Chorus speed: 0.30 Hz."},
        {69, [](Program& p, Instrument&) { p.chorusDepth = 50.0f; }, "Chorus depth: 50.00"},
        {70, [](Program& p, Instrument&) { p.parChorusFeedback = 1.0f; }, "Chorus feedback: 100 %"},
        {70, [](Program& p, Instrument&) { p.parChorusFeedback = 0.0f; }, "Chorus feedback: -100 %"},
        {71, [](Program& p, Instrument&) { p.parGlobalVolume = 0.7937005f; p.outputGain = 1.0f; },
         "Global volume: 0 dB"},
        {71, [](Program& p, Instrument&) { p.outputGain = 0.5f; }, "Global volume: -6.0 dB"},
        {72, [](Program& p, Instrument&) { p.voiceLimit = 64; }, "Polyphony: 16"},
        {72, [](Program& p, Instrument&) { p.voiceLimit = 4; }, "Polyphony: 1"},
        {72, [](Program& p, Instrument&) { p.voiceLimit = 32; }, "Polyphony: 8"},
    });
}

// The glide moves once per 16 samples for portaLength = v² × rate / 32
// steps: v² / 2 seconds, which is what the text shows.
TEST(PanelInfoText, PortamentoShowsTheGlidesDuration)
{
    // At v = 1 the glide has rate / 32 steps of 16 samples, which is rate / 2 samples or half a
    // second whatever the sample rate. At v = 0.5 the square brings this down to a quarter, 0.125
    // seconds.
    ExpectValueCases({
        {73, [](Program& p, Instrument&) { p.parGlobalPortaSpeed = 0.5f; }, "Portamento speed: 0.125 secs."},
        {73, [](Program& p, Instrument&) { p.parGlobalPortaSpeed = 1.0f; }, "Portamento speed: 0.500 secs."},
        {73, [](Program& p, Instrument&) { p.parGlobalPortaSpeed = 0.0f; }, "Portamento speed: 0.000 secs."},
    });
}

// The controller choice is stored in quarters, so v × 4 is the index: 0.5 gives 2, Modulation. A
// value of 1 gives 4, past the last of the four entries, and reads None. The pitch bend range is
// printed as it is stored, and the controller depths are signed, so -1 reads -100 %.
TEST(PanelInfoText, ControllerValues)
{
    ExpectValueCases({
        {75, [](Program&, Instrument& i) { i.parModOptionsPitch = 0.0f; }, "Pitch controller: None"},
        {75, [](Program&, Instrument& i) { i.parModOptionsPitch = 0.25f; }, "Pitch controller: Pitch"},
        {75, [](Program&, Instrument& i) { i.parModOptionsPitch = 0.5f; }, "Pitch controller: Modulation"},
        {75, [](Program&, Instrument& i) { i.parModOptionsPitch = 0.75f; }, "Pitch controller: Breath"},
        {75, [](Program&, Instrument& i) { i.parModOptionsPitch = 1.0f; }, "Pitch controller: None"},
        {76, [](Program&, Instrument& i) { i.parModOptionsFilter = 0.5f; }, "Filter controller: Modulation"},
        {77, [](Program&, Instrument& i) { i.parModOptionsVolume = 0.75f; }, "Volume controller: Breath"},
        {78, [](Program&, Instrument& i) { i.lfo[0].parModOptionsLfo = 0.25f; }, "Lfo 1 controller: Pitch"},
        {79, [](Program&, Instrument& i) { i.lfo[1].parModOptionsLfo = 0.5f; }, "Lfo 2 controller: Modulation"},
        {80, [](Program&, Instrument& i) { i.lfo[2].parModOptionsLfo = 0.75f; }, "Lfo 3 controller: Breath"},
        {81, [](Program&, Instrument& i) { i.pitchBendRange = -24.0f; }, "Pitch bend amount: -24"},
        {81, [](Program&, Instrument& i) { i.pitchBendRange = 3.0f; }, "Pitch bend amount: 3"},
        {81, [](Program&, Instrument& i) { i.pitchBendRange = 0.0f; }, "Pitch bend amount: 0"},
        {82, [](Program&, Instrument& i) { i.filterCtrlDepth = 0.5f; }, "Filter controller gain: 50 %"},
        {83, [](Program&, Instrument& i) { i.volumeCtrlDepth = -1.0f; }, "Volume controller gain: -100 %"},
        {84, [](Program&, Instrument& i) { i.lfoCtrlDepth[0] = 1.0f; }, "Lfo 1 controller gain: 100 %"},
        {85, [](Program&, Instrument& i) { i.lfoCtrlDepth[1] = 0.25f; }, "Lfo 2 controller gain: 25 %"},
        {86, [](Program&, Instrument& i) { i.lfoCtrlDepth[2] = 0.0f; }, "Lfo 3 controller gain: 0 %"},
    });
}

TEST(PanelInfoText, ValuesComeFromTheSelectedInstrument)
{
    struct Case {
        // Value for parCurrentInstrument, a float that is cut to an instrument index: 2.7 selects
        // index 2, the third instrument.
        float selected;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "Volume env. gain: 10 %"}, {1.0f, "Volume env. gain: 20 %"}, {2.7f, "Volume env. gain: 30 %"},
        {3.0f, "Volume env. gain: 40 %"},
        // Outside the four parts: held to the nearest one, NaN to the first.
        {-0.5f, "Volume env. gain: 10 %"}, {-7.0f, "Volume env. gain: 10 %"}, {4.0f, "Volume env. gain: 40 %"},
        {1e30f, "Volume env. gain: 40 %"}, {kInf, "Volume env. gain: 40 %"}, {-kInf, "Volume env. gain: 10 %"},
        {kNaN, "Volume env. gain: 10 %"},
    };
    for (const Case& c : cases) {
        // A new Program for each case, with all four instruments filled before the selection is
        // made.
        auto p = std::make_unique<Program>();
        // Gives the four instruments 10, 20, 30 and 40 %, so the printed percentage alone tells
        // which one was read.
        for (int k = 0; k < 4; ++k)
            p->insts[k].parVolumeGain = 0.1f * static_cast<float>(k + 1);
        p->parCurrentInstrument = c.selected;
        EXPECT_EQ(Info(*p, 1), c.text) << "selected " << c.selected;
    }
}

// Stored values outside their tables or beyond int: clear texts, no
// undefined conversions.
TEST(PanelInfoText, IndicesOutsideTheirTables)
{
    // Cutting goes towards zero, so a filter type of -0.5 is still entry 0 while -1 is unknown.
    // Numbers without a table are printed whole even past int: 3e9 is exactly representable as a
    // float and shows its ten digits. The octave for INT_MIN ends in 976 because the result passes
    // through float, whose values near -179 million lie 16 apart. A frequency of 1e20 overflows
    // float when raised to the fourth power and reads inf. NaN as a gain is treated like silence.
    ExpectValueCases({
        {22, [](Program&, Instrument& i) { i.parFilterType = 6.0f; }, "Filter type: Unknown"},
        {22, [](Program&, Instrument& i) { i.parFilterType = -1.0f; }, "Filter type: Unknown"},
        {22, [](Program&, Instrument& i) { i.parFilterType = -0.5f; }, "Filter type: Low pass 12DB"},
        {151, [](Program&, Instrument& i) { i.parFilterType = kNaN; }, "Filter type: Unknown"},
        {151, [](Program&, Instrument& i) { i.parFilterType = 1e30f; }, "Filter type: Unknown"},
        {47, [](Program&, Instrument& i) { i.lfo[0].waveform = 5.0f; }, "LFO 1 Waveform type: Unknown"},
        {49, [](Program&, Instrument& i) { i.lfo[1].waveform = -3.0f; }, "LFO 2 Waveform type: Unknown"},
        {51, [](Program&, Instrument& i) { i.lfo[2].waveform = -kInf; }, "LFO 3 Waveform type: Unknown"},
        {75, [](Program&, Instrument& i) { i.parModOptionsPitch = 2.0f; }, "Pitch controller: None"},
        {76, [](Program&, Instrument& i) { i.parModOptionsFilter = -0.5f; }, "Filter controller: None"},
        {77, [](Program&, Instrument& i) { i.parModOptionsVolume = kNaN; }, "Volume controller: None"},
        {80, [](Program&, Instrument& i) { i.lfo[2].parModOptionsLfo = 1e38f; }, "Lfo 3 controller: None"},
        {29, [](Program&, Instrument& i) { i.parFiltLfoNumber = -2.5f; }, "Filter LFO number: -2"},
        {29, [](Program&, Instrument& i) { i.parFiltLfoNumber = 3e9f; }, "Filter LFO number: 3000000000"},
        {33, [](Program&, Instrument& i) { i.parAmpLfoNumber = kNaN; }, "Amp LFO number: nan"},
        {81, [](Program&, Instrument& i) { i.pitchBendRange = -kInf; }, "Pitch bend amount: -inf"},
        {81, [](Program&, Instrument& i) { i.pitchBendRange = -3e9f; }, "Pitch bend amount: -3000000000"},
        {19, [](Program&, Instrument& i) { i.coarseOffset = INT_MIN; }, "Course tune: -2147483648"},
        {20, [](Program&, Instrument& i) { i.octaveOffset = INT_MIN; }, "Octave tune: C-178956976"},
        {72, [](Program& p, Instrument&) { p.voiceLimit = INT_MIN; }, "Polyphony: -536870912"},
        {23, [](Program&, Instrument& i) { i.parFilterFreq = 1e20f; }, "Filter frequency: inf Hz."},
        {4, [](Program&, Instrument& i) { i.parNoiseGain = kNaN; }, "Noise gain: -inf."},
        {4, [](Program&, Instrument& i) { i.parNoiseGain = kInf; }, "Noise gain: inf dB"},
    });
}

// Checks the cut with the longest values that are still finite. Multiplying 3e36 by 100 gives
// about 3e38, just below the largest float, so the number is printed digit by digit instead of as
// inf.
TEST(PanelInfoText, AHugeValueIsCutAtTheDestinationsEnd)
{
    auto p = std::make_unique<Program>();
    p->insts[0].filterCtrlDepth = 3e36f;  // 3e38 %: 39 digits after a 24-character label
    // The canary bytes follow the 64 that the function is told about, so a text running past the
    // end shows up in them.
    char text[kTextSize + kCanary];
    std::memset(text, kCanaryByte, sizeof text);
    ParameterPanelInfo(*p, 82, text, kTextSize);
    // The 24 characters of the label and 39 digits make 63, which fills the destination exactly.
    // What gets lost is the percent sign and the space before it.
    EXPECT_EQ(std::strlen(text), kTextSize - 1);
    EXPECT_EQ(std::string(text).substr(0, 24), "Filter controller gain: ");
    // Index 24 is the first character after the label, so this shows that the value itself was
    // written and not only the label.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[24])));
    for (size_t i = kTextSize; i < sizeof text; ++i)
        EXPECT_EQ(static_cast<unsigned char>(text[i]), kCanaryByte);

    // Both halves of a ratio at 3e38 pass even the 68-byte print buffer.
    p->chorusMix = 3e36f;
    // The first text left a terminator at index 63. Refilling removes it, so the one found
    // afterwards must come from the second call.
    std::memset(text, kCanaryByte, sizeof text);
    ParameterPanelInfo(*p, 66, text, kTextSize);
    EXPECT_EQ(std::strlen(text), kTextSize - 1);
    // The dry half is 100 minus the effect half, here about -3e38, hence the minus sign directly
    // after the label. The sign, two numbers of 39 digits and the colon come to 80 characters.
    EXPECT_EQ(std::string(text).substr(0, 26), "Chorus ratio:  [DRY:EFF] -");
    for (size_t i = kTextSize; i < sizeof text; ++i)
        EXPECT_EQ(static_cast<unsigned char>(text[i]), kCanaryByte);
}

// Cuts one text at telling places. The label has 18 characters, so size 19 holds it alone and size
// 20 adds the first digit. The full text has 30 characters, which makes 31 the smallest size that
// holds all of it.
TEST(PanelInfoText, ShortDestinations)
{
    auto p = std::make_unique<Program>();
    p->insts[0].parFilterFreq = 1.0f;
    struct Case {
        size_t size;
        const char* text;
    };
    const Case cases[] = {{1, ""}, {2, "F"}, {19, "Filter frequency: "}, {20, "Filter frequency: 1"},
                          {27, "Filter frequency: 16000.00"}, {31, "Filter frequency: 16000.00 Hz."}};
    for (const Case& c : cases) {
        char text[64 + kCanary];
        // Refilled for every size, including the bytes inside the destination, so a missing
        // terminator would let canary bytes into the compared text.
        std::memset(text, kCanaryByte, sizeof text);
        ParameterPanelInfo(*p, 23, text, c.size);
        EXPECT_STREQ(text, c.text) << "size " << c.size;
        for (size_t i = c.size; i < sizeof text; ++i)
            ASSERT_EQ(static_cast<unsigned char>(text[i]), kCanaryByte) << "size " << c.size;
    }
    // With a size of 0 there is no room even for a terminator, so nothing may be written. A single
    // char is enough as destination, and both functions must leave it as it was.
    char untouched = static_cast<char>(kCanaryByte);
    ParameterPanelInfo(*p, 23, &untouched, 0);
    ParameterName(23, &untouched, 0);
    EXPECT_EQ(static_cast<unsigned char>(untouched), kCanaryByte);
}

// ------------------------------------------------------------- formatters

using Formatter = std::function<void(StringInfo&, char*, size_t)>;

TEST(StringInfo, FormatterTexts)
{
    struct Case {
        // Name of the case in a failure message, needed because the call sits inside a function
        // object that can't be printed.
        const char* what;
        Formatter format;
        // Only the part that the formatter adds; the label in front is joined on in the
        // comparison.
        const char* text;
    };
    // Several cases sit on a rounding edge. 0.0625 is exactly representable and lies halfway
    // between two results, and the even one, 0.062, is taken. 12.345 as a float is slightly larger
    // than written, so it rounds up to 12.35. StringAdd2Dig cuts instead of rounding: 4.9 reads 04
    // and -0.5 reads 00 without a sign. StringAddDecibels prints 1 as "0 dB" without a decimal,
    // and 0, negative values and NaN as "-inf.".
    const Case cases[] = {
        {"OnOff(1)", [](StringInfo& s, char* d, size_t n) { s.StringAddOnOff(1.0f, d, n); }, "On"},
        {"OnOff(0.001)", [](StringInfo& s, char* d, size_t n) { s.StringAddOnOff(0.001f, d, n); }, "On"},
        {"OnOff(0)", [](StringInfo& s, char* d, size_t n) { s.StringAddOnOff(0.0f, d, n); }, "Off"},
        {"OnOff(-1)", [](StringInfo& s, char* d, size_t n) { s.StringAddOnOff(-1.0f, d, n); }, "Off"},
        {"OnOff(NaN)", [](StringInfo& s, char* d, size_t n) { s.StringAddOnOff(kNaN, d, n); }, "Off"},
        {"PlusMinus(0.75)", [](StringInfo& s, char* d, size_t n) { s.StringAddPlusMinus(0.75f, d, n); }, "+0.50"},
        {"PlusMinus(0.5)", [](StringInfo& s, char* d, size_t n) { s.StringAddPlusMinus(0.5f, d, n); }, "+0.00"},
        {"PlusMinus(0)", [](StringInfo& s, char* d, size_t n) { s.StringAddPlusMinus(0.0f, d, n); }, "-1.00"},
        {"Ratio(0.3)", [](StringInfo& s, char* d, size_t n) { s.StringAddRatio(0.3f, d, n); }, " [DRY:EFF] 70:30"},
        {"Ratio(0.5)", [](StringInfo& s, char* d, size_t n) { s.StringAddRatio(0.5f, d, n); }, " [DRY:EFF] 50:50"},
        {"Ratio(1)", [](StringInfo& s, char* d, size_t n) { s.StringAddRatio(1.0f, d, n); }, " [DRY:EFF] 0:100"},
        {"Percentage(50)", [](StringInfo& s, char* d, size_t n) { s.StringAddPercentage(50.0f, d, n); }, "50 %"},
        {"Percentage(12.4)", [](StringInfo& s, char* d, size_t n) { s.StringAddPercentage(12.4f, d, n); },
         "12 %"},
        {"Hertz(16000)", [](StringInfo& s, char* d, size_t n) { s.StringAddHertz(16000.0f, d, n); },
         "16000.00 Hz."},
        {"Hertz(0.3)", [](StringInfo& s, char* d, size_t n) { s.StringAddHertz(0.3f, d, n); }, "0.30 Hz."},
        {"MilliSeconds(1)", [](StringInfo& s, char* d, size_t n) { s.StringAddMilliSeconds(1.0f, d, n); },
         "1.00 ms."},
        {"Seconds(6)", [](StringInfo& s, char* d, size_t n) { s.StringAddSeconds(6.0f, d, n); }, "6.000 secs."},
        {"Seconds(0.0625)", [](StringInfo& s, char* d, size_t n) { s.StringAddSeconds(0.0625f, d, n); },
         "0.062 secs."},
        {"2Dig(4)", [](StringInfo& s, char* d, size_t n) { s.StringAdd2Dig(4.0f, d, n); }, "04"},
        {"2Dig(-5)", [](StringInfo& s, char* d, size_t n) { s.StringAdd2Dig(-5.0f, d, n); }, "-5"},
        {"2Dig(4.9)", [](StringInfo& s, char* d, size_t n) { s.StringAdd2Dig(4.9f, d, n); }, "04"},
        {"2Dig(-0.5)", [](StringInfo& s, char* d, size_t n) { s.StringAdd2Dig(-0.5f, d, n); }, "00"},
        {"2Dig(123)", [](StringInfo& s, char* d, size_t n) { s.StringAdd2Dig(123.0f, d, n); }, "123"},
        {"Integer(16)", [](StringInfo& s, char* d, size_t n) { s.StringAddInteger(16, d, n); }, "16"},
        {"Integer(-3)", [](StringInfo& s, char* d, size_t n) { s.StringAddInteger(-3, d, n); }, "-3"},
        {"Integer(INT_MIN)", [](StringInfo& s, char* d, size_t n) { s.StringAddInteger(INT_MIN, d, n); },
         "-2147483648"},
        {"Whole(2)", [](StringInfo& s, char* d, size_t n) { s.StringAddWhole(2.0f, d, n); }, "2"},
        {"Whole(-3.7)", [](StringInfo& s, char* d, size_t n) { s.StringAddWhole(-3.7f, d, n); }, "-3"},
        {"StringAdd(0.5)", [](StringInfo& s, char* d, size_t n) { s.StringAdd(0.5f, d, n); }, "0.50"},
        {"StringAdd(12.345)", [](StringInfo& s, char* d, size_t n) { s.StringAdd(12.345f, d, n); }, "12.35"},
        {"StringAdd(0)", [](StringInfo& s, char* d, size_t n) { s.StringAdd(0.0f, d, n); }, "0.00"},
        {"Decibels(0.5)", [](StringInfo& s, char* d, size_t n) { s.StringAddDecibels(0.5f, d, n); }, "-6.0 dB"},
        {"Decibels(0)", [](StringInfo& s, char* d, size_t n) { s.StringAddDecibels(0.0f, d, n); }, "-inf."},
        {"Decibels(1)", [](StringInfo& s, char* d, size_t n) { s.StringAddDecibels(1.0f, d, n); }, "0 dB"},
        {"Decibels(0.1)", [](StringInfo& s, char* d, size_t n) { s.StringAddDecibels(0.1f, d, n); }, "-20.0 dB"},
        {"Decibels(-1)", [](StringInfo& s, char* d, size_t n) { s.StringAddDecibels(-1.0f, d, n); }, "-inf."},
        {"Decibels(NaN)", [](StringInfo& s, char* d, size_t n) { s.StringAddDecibels(kNaN, d, n); }, "-inf."},
        {"Decibels(2)", [](StringInfo& s, char* d, size_t n) { s.StringAddDecibels(2.0f, d, n); }, "6.0 dB"},
    };
    for (const Case& c : cases) {
        StringInfo info;
        // The text starts with a label so that a formatter that overwrites the destination, or
        // skips characters before adding its own, fails the comparison. The rest of the array is
        // zero, which ends the label.
        char text[kTextSize] = "Label: ";
        c.format(info, text, sizeof text);
        EXPECT_EQ(std::string(text), std::string("Label: ") + c.text) << c.what;
    }
}

// Truncation of values that int cannot hold prints the value's own whole part.
TEST(StringInfo, TruncationBeyondInt)
{
    struct Case {
        float v;
        const char* twoDigits;
        const char* whole;
    };
    // Converting a float outside int's range is undefined in C++, so these values need another
    // route to their digits. The first two rows are the ends of what still fits: floats just below
    // 2^31 are 128 apart, so the largest is 2147483520. 1e20 prints as 100000002004087734272
    // because that is the exact value of the nearest float. Both functions must agree, as padding
    // to two digits has no effect on texts this long.
    const Case cases[] = {
        {2147483520.0f, "2147483520", "2147483520"},  // largest float below 2^31
        {-2147483648.0f, "-2147483648", "-2147483648"},
        {2147483648.0f, "2147483648", "2147483648"},
        {1e20f, "100000002004087734272", "100000002004087734272"},
        {kInf, "inf", "inf"},
        {-kInf, "-inf", "-inf"},
        {kNaN, "nan", "nan"},
    };
    for (const Case& c : cases) {
        StringInfo info;
        char text[kTextSize] = "";
        info.StringAdd2Dig(c.v, text, sizeof text);
        EXPECT_STREQ(text, c.twoDigits) << c.v;
        // Empties the text again. The formatters append, so without this the second result would
        // follow the first and read, for example, "infinf".
        text[0] = '\0';
        info.StringAddWhole(c.v, text, sizeof text);
        EXPECT_STREQ(text, c.whole) << c.v;
    }
}

// Append may add only what leaves room for the terminator. In a size of 8, "abc" can take four
// more characters, so "defghijk" ends at g. A text that already has seven characters takes none,
// and a size of 1 leaves room for the terminator alone.
TEST(StringInfo, AppendStaysInsideTheDestination)
{
    struct Case {
        const char* start;
        const char* add;
        // Size told to Append. It must be larger than the length of start, whose terminator has to
        // lie inside it.
        size_t size;
        const char* text;
    };
    const Case cases[] = {
        {"abc", "defghijk", 8, "abcdefg"},
        {"abc", "de", 8, "abcde"},
        {"abcdefg", "h", 8, "abcdefg"},
        {"", "xyz", 1, ""},
        {"", "xyz", 3, "xy"},
    };
    for (const Case& c : cases) {
        char text[8 + kCanary];
        std::memset(text, kCanaryByte, sizeof text);
        // Copies the terminator along with the characters, after the canary fill. In the other
        // order the fill would wipe the start text, and without the terminator Append would have
        // no end to add to.
        std::memcpy(text, c.start, std::strlen(c.start) + 1);
        StringInfo::Append(text, c.size, c.add);
        EXPECT_STREQ(text, c.text) << c.start << " + " << c.add << " in " << c.size;
        for (size_t i = c.size; i < sizeof text; ++i)
            ASSERT_EQ(static_cast<unsigned char>(text[i]), kCanaryByte) << c.start << " + " << c.add;
    }
}

// A destination with no zero inside its size must not be searched beyond it. Append is expected to
// treat it as full and put a terminator in the last byte, so eight q's become seven and nothing is
// added.
TEST(StringInfo, AnUnterminatedDestinationIsEndedInsideItsSize)
{
    char text[8 + kCanary];
    std::memset(text, kCanaryByte, sizeof text);
    // Fills exactly the eight bytes of the stated size. The bytes behind are not zero either, so
    // an unbounded search for the end would run on through them.
    std::memset(text, 'q', 8);
    StringInfo::Append(text, 8, "more");
    EXPECT_STREQ(text, "qqqqqqq");
    for (size_t i = 8; i < sizeof text; ++i)
        EXPECT_EQ(static_cast<unsigned char>(text[i]), kCanaryByte);

    StringInfo info;
    // The first call has ended the text at index 7. Filling it again restores the unterminated
    // state, so that a formatter meets the same condition as Append did.
    std::memset(text, 'q', 8);
    info.StringAddHertz(16000.0f, text, 8);
    EXPECT_STREQ(text, "qqqqqqq");
}

// Checks the limit on a formatter's own output rather than on a plain string. The ratio text has
// 16 characters including its leading space, and a size of 6 keeps the first five.
TEST(StringInfo, FormattersRespectTheSize)
{
    StringInfo info;
    char text[6 + kCanary];
    std::memset(text, kCanaryByte, sizeof text);
    // Makes the text empty, as the formatter looks for an existing text to extend. The remaining
    // bytes keep the canary value.
    text[0] = '\0';
    info.StringAddRatio(0.3f, text, 6);
    EXPECT_STREQ(text, " [DRY");
    for (size_t i = 6; i < sizeof text; ++i)
        EXPECT_EQ(static_cast<unsigned char>(text[i]), kCanaryByte);
}

// ------------------------------------------------------------------- fuzz

float RandomFloat(std::mt19937& rng)
{
    // Values at which conversions tend to change behaviour. 2.1e9 still fits an int while -2.2e9
    // and 3e9 do not, 3.4e38 is close to the largest float, so multiplying it by 100 overflows,
    // 0.99999994 is the last float below 1, and 1e-40 is subnormal. Zero appears with both signs.
    static const float specials[] = {kNaN,      -kNaN,   kInf,    -kInf,         3.4e38f,  -3.4e38f,
                                     1e30f,     -1e30f,  3e9f,    -3e9f,         2.1e9f,   -2.2e9f,
                                     1.0f,      0.0f,    -0.0f,   0.99999994f,  1e-40f,   -1e-40f};
    // Four kinds of value with equal chances: the special list, the usual parameter range with
    // some margin on both sides, large finite numbers, and raw bit patterns. Raw bits alone would
    // seldom hit the range from 0 to 1 evenly or an exact special value.
    switch (rng() % 4) {
    case 0:
        return specials[rng() % std::size(specials)];
    case 1:
        return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
    case 2:
        return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
    default: {
        // Any 32-bit pattern is possible here, including NaNs with differing contents. The bits
        // are copied with memcpy, since reading an integer object through a float pointer would be
        // undefined.
        const uint32_t bits = static_cast<uint32_t>(rng());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    }
}

// Every 4-byte word of the program gets a random value: every float field
// (selectors, derived values) and the integer fields too.
void FillRandom(Program& p, std::mt19937& rng)
{
    // Writes over the object's bytes directly, so Program may contain only plain data. A member
    // such as a string, a vector or an owning pointer would lose its internal state here and fail
    // when used or destroyed.
    auto* bytes = reinterpret_cast<unsigned char*>(&p);
    // The condition keeps the last copy inside the object; a remainder of fewer than four bytes
    // would be left as it was. Integer fields receive the bits of a float, so 1.0 arrives in one
    // as 1065353216.
    for (size_t off = 0; off + 4 <= sizeof(Program); off += 4) {
        const float v = RandomFloat(rng);
        std::memcpy(bytes + off, &v, sizeof v);
    }
}

// No particular text is expected, only that each call ends its text inside the size and leaves the
// bytes behind it alone. The 150 rounds, 166 tags and 4 sizes make 99,600 passes through the inner
// loop, with one call of each function in every pass.
TEST(PanelInfoText, FuzzedProgramsNeverOverrunAndAlwaysTerminate)
{
    // The fixed seed makes a failure repeatable on the same standard library. Another library may
    // derive different numbers from it, because the result of uniform_real_distribution is not
    // prescribed exactly.
    std::mt19937 rng(20240611u);
    auto p = std::make_unique<Program>();
    // The full size, the smallest size that can hold a terminator, and two in between that cut
    // many texts inside the label or the value.
    const size_t sizes[] = {kTextSize, 1, 9, 33};
    for (int round = 0; round < 150; ++round) {
        // One fill per round serves all tags and sizes. Texts are only read from the Program, so
        // the order of the calls within a round has no influence.
        FillRandom(*p, rng);
        // Starts below 0 and goes past 151, so tags outside the control range are also tried
        // together with random contents.
        for (int tag = -5; tag <= 160; ++tag) {
            for (size_t size : sizes) {
                char text[kTextSize + kCanary];
                std::memset(text, kCanaryByte, sizeof text);
                ParameterPanelInfo(*p, tag, text, size);
                // The search covers only the stated size, so a terminator written too late does
                // not count. The buffer held no zero before the call, so one that is found was
                // written by the function.
                ASSERT_NE(std::memchr(text, '\0', size), nullptr) << "tag " << tag << " size " << size;
                for (size_t i = size; i < sizeof text; ++i)
                    ASSERT_EQ(static_cast<unsigned char>(text[i]), kCanaryByte)
                        << "tag " << tag << " size " << size << " round " << round;

                // Removes the text and terminator of ParameterPanelInfo, so that ParameterName has
                // to pass the same checks on its own.
                std::memset(text, kCanaryByte, sizeof text);
                ParameterName(tag, text, size);
                ASSERT_NE(std::memchr(text, '\0', size), nullptr) << "tag " << tag << " size " << size;
                for (size_t i = size; i < sizeof text; ++i)
                    ASSERT_EQ(static_cast<unsigned char>(text[i]), kCanaryByte) << "tag " << tag;
            }
        }
    }
}

}  // namespace
