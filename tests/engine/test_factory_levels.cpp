#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FactoryPlaying.h"
#include "presets/Presets.h"

namespace {

using test::Measure;
using test::Playing;
using test::kPlayRate;

struct Category {
    const char* name;
    int first, last;
};

const Category kCategories[] = {
    {"Bass", 0, 32},     {"Keys", 33, 66},  {"Pads", 67, 98},    {"Perc", 99, 128},  {"SFX", 129, 155},
    {"Solo", 156, 185},  {"String", 186, 218}, {"Wind", 219, 254}, {"Init", 255, 255},
};

// Programs a check does not hold for, and why; each flag waives one check.
// "every value stated" / "every sounding value stated": nothing designed is
// left to change in the layers that sound. Where designed values sound, the
// reason gives the playing that still passes full scale with them set their
// gentlest way. "designed only: ...": the waveforms, filters and levels are
// stated; the few designed values listed have not been found to bring the
// offset under. "offset: ..." names the stated values the DC comes from, each
// measured by switching it off: a saturation bends a lopsided wave unevenly;
// ring modulation by a layer sharing a frequency multiplies two waves in
// step; a point that follows a shaper moves the wave's mean, while the
// waveform's DC correction cancels the mean of the stored levels only; the
// output stage's clamp cuts the peaks of a lopsided wave past full scale
// unevenly. Where designed values bring the chords under full scale only by
// putting a held C4 beyond 6 dB of the category's reference in the render
// tests, the reason gives both.
struct Waiver {
    int program;
    bool clips, dc, loudness;
    const char* why;
};

const Waiver kWaivers[] = {
    {2, true, false, true, "every value stated"},  // Blow Torch
    {109, true, false, true, "every value stated"},  // Kick Drum 1
    {217, true, false, false, "every value stated"},  // Water pluck
    {69, true, false, false, "every sounding value stated"},  // Bed in Deep
    {83, true, true, true, "stated one-sided waveform (0 to 0.013) and volume gains; offset: stated full-depth shapers on both points"},  // Hesitation
    {89, true, false, false, "every sounding value stated"},  // Planes of Venus
    {130, false, true, false, "offset: stated ring-modulation chain (layer 1 by 0, layer 2 by 1) with stated saturation"},  // Alien Earjam
    {141, true, true, false, "every sounding value stated; offset: stated shaper depths (0.14 to 0.23)"},  // Gong Gone Wrong
    {156, true, true, false, "every sounding value stated; offset: stated full-depth shapers, saturation and ring modulation of two layers tuned alike"},  // Angry Bee
    {162, false, true, false, "offset: stated saturation (0.3, 0.335) of a wave whose stated second point (x 0.730769) leaves one segment from 0 to 0.730769, which no half-wave symmetric wave has"},  // Fast Player
    {171, false, true, false, "offset: stated saturation (0.795 on layers 2 and 3)"},  // Nasal Sorak
    {172, false, true, false, "offset: stated saturation (0.33)"},  // Piiiiooown
    {174, false, true, false, "offset: stated saturation (0.41, 0.415) of a wave whose stated fourth point (x 0.25641) and last point (0.647436 at -0.01292) leave a half-wave symmetric wave no louder than 0.02"},  // Porta play
    {192, true, false, false, "every sounding value stated"},  // Close and Noisy
    {193, false, true, false, "offset: stated ring modulation of two layers tuned alike (layer 1 parXby 1)"},  // Echo Harp
    {209, true, true, false, "every sounding value stated; offset: stated ring modulation of layer 1 by layer 0 an octave below, with stated bass shelves"},  // Pluck Nylon
    {211, false, true, false, "every sounding value stated; offset: stated saturation (0.23)"},  // Raspy Wire
    {212, true, false, false, "every sounding value stated"},  // Sad Sad Story
    {213, true, true, false, "stated layer 0 alone (volume gain 0.895, saturation and echo stated) reaches 1.21 on the C3 chord; offset: stated saturation (0.33) and shaper depths (up to 0.29)"},  // San Xian Cousin
    {214, true, true, false, "every sounding value stated; offset: stated shaper depths (0.185 and 0.17)"},  // Soft Saw
    {215, true, false, false, "waveforms, filters and levels stated; designed only: LFO blocks, filter envelopes of layers 2 and 3: with those filter envelopes shut the C2 chord still reaches 1.25"},  // Symphonic Moods
    {216, true, true, false, "every sounding value stated; offset: stated shaper depths (up to 0.295)"},  // Violin Analogue
    {218, true, false, false, "every sounding value stated"},  // Wire Hammer
    {220, true, true, false, "every sounding value stated; offset: stated saturation (layer 0 at 0.445)"},  // Bass Brass
    {221, false, true, false, "waveforms, filters and levels stated; designed only: filter envelope; offset: stated ring modulation of layers tuned alike (layers 1 and 2 by layer 0)"},  // Bassoonish
    {222, true, true, false, "every sounding value stated; offset: stated shaper depths (up to 0.28)"},  // Brass Parp
    {223, true, true, false, "stated filter envelope of layer 0 (peak 0.997) and volume gains 0.855; the filler form lets layers 1 to 3 differ from it only slightly: 0.045 under every level still gives 1.26 on the C2 chord; offset: stated shaper depths (up to 0.135)"},  // Brass Stab
    {224, true, false, false, "every sounding value stated"},  // Breathy Flute
    {225, true, true, false, "stated layer 0 alone (volume gain 1) reaches 1.54 on the C3 chord; offset: the output stage's clamp of the stated over-full-scale playings (a C2 note reaches 3.3 before it), not traced further"},  // Clarinet
    {226, true, false, false, "stated shaper gains, low shelves and volume gains 0.855: every shaper rate and phase tried leaves the C2 and C4 chords at 1.01 to 1.05"},  // Cyber Steampipe
    {227, true, true, false, "stated filter envelope of layer 0 (opening to 1) and volume gains 1; the filler form lets layers 1 and 2 differ from it only slightly: 0.045 under every level still gives 1.09 on the C3 chord; offset: stated saturation (0.79, 0.63) and shaper depths (0.22)"},  // Danger To Shipping
    {228, true, true, false, "every sounding value stated; offset: stated saturation (0.315)"},  // Earthy pipes
    {230, true, false, false, "stated volume gains and filters; designed only: layer 1's filter and pitch LFO gains: with both unrouted the C4 chord still reaches 2.55"},  // Feedback Oboe
    {231, false, true, true, "every sounding value stated; offset: stated saturation (0.635 on layer 1)"},  // Fierce Digeri
    {232, true, true, false, "stated volume gains 0.855 and resonant filters: with the designed filter LFOs off the C4 chord still reaches 1.56; offset: stated saturation (0.245 to 0.29)"},  // Flappy Quack
    {233, true, true, false, "stated volume gains 0.855: at any LFO speed the C3 chord reaches 1.10 to 1.14; offset: stated saturation (0.33, 0.37) and shaper depths (up to 0.17)"},  // Flute of the Room
    {235, true, false, false, "every sounding value stated"},  // Giant Pipeworks
    {236, true, false, false, "stated volume gains 1 and low shelves: at any LFO speed the C4 chord reaches 1.61"},  // Harmonium
    {238, true, true, false, "every sounding value stated; offset: stated saturation (layer 0 at 0.46)"},  // Horn of Flange
    {239, true, true, false, "every sounding value stated; offset: stated shaper depths (up to 0.255)"},  // Low sections
    {240, false, true, false, "every sounding value stated; offset: stated shaper depths (up to 0.135)"},  // Medieval Banquet
    {242, false, true, false, "every sounding value stated; offset: stated ring modulation of layer 1 by layer 0 an octave below and saturation (0.4)"},  // Muted Brass
    {243, true, true, false, "every sounding value stated; offset: stated ring modulation of layer 1 by layer 0 two octaves below, with stated bass shelves"},  // Oboe Murder
    {245, true, true, false, "stated layer 0 alone (volume gain 0.795, low shelf 0.825) reaches 1.19 on the C2 chord; offset: stated shaper depths (up to 0.295)"},  // Pair of Tenor Saxes
    {246, true, true, false, "stated volume gains 1: with layer 1's filter envelope shut the C3 chord still reaches 1.75; offset: stated shaper depths (0.31)"},  // Phased Sax
    {247, true, true, false, "stated volume gains and low shelves: at any LFO speed the C2 chord reaches 1.71; offset: stated full-depth shapers and saturation (0.31)"},  // Punk Brass
    {248, true, true, false, "stated filter envelope of layer 0 and volume gains; the filler form lets layer 1's differ from it only slightly: 0.054 under every level still gives 1.10 on the C4 chord; offset: stated ring modulation of layer 1 by layer 0 an octave below, with stated vibrato on layer 1"},  // Red Carpet Treatment
    {249, true, true, false, "every sounding value stated; offset: stated saturation (0.245) and ring modulation of two layers tuned alike"},  // Reed
    {250, true, false, false, "stated layers 0 and 1 alone (volume gains 1, amplitude envelopes rising to 1) reach 1.29 on the C2 chord"},  // Reeded Padding
    {251, true, false, false, "every sounding value stated"},  // Sleepy Trombone
    {252, true, false, false, "stated volume gains 1: the echo's feedback and sync leave the C2 chord at 1.23"},  // Street Pipes
    {253, true, false, false, "every sounding value stated"},  // Trumpet Echos
};

const Waiver* FindWaiver(int program)
{
    for (const Waiver& w : kWaivers)
        if (w.program == program)
            return &w;
    return nullptr;
}

// What a new user plays first, each held two seconds (long enough for slow
// swells, echoes and resonances to build up) with a three-second tail: chords
// in three octaves (the middle one, which the loudness is taken from, first),
// single notes at full velocity over four octaves, and the host program's demo
// phrase.
std::vector<Playing> Playings()
{
    constexpr int kHold = 2 * kPlayRate, kTail = 3 * kPlayRate;
    std::vector<Playing> all;
    for (int root : {48, 36, 60})
        all.push_back(test::Chord(root, kHold, kTail));
    for (int key : {36, 48, 60, 72})
        all.push_back(test::Note(key, 127, kHold, kTail));
    all.push_back(test::DemoPhrase(kTail));
    return all;
}

// About 45 s of audio per program: a few seconds a category in an optimised
// build, but many minutes under the sanitizers, whose runs this test
// therefore leaves to the plain build (it exercises no code the other engine
// tests do not).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderSanitizers = true;
#else
constexpr bool kUnderSanitizers = false;
#endif
#else
constexpr bool kUnderSanitizers = false;
#endif

// Set (to anything) to have each category print every program's figures:
// the peak, DC and loudest 100 ms of each playing, and the middle chord's
// distance from the median.
bool PrintFigures()
{
    return std::getenv("LUMRA_LEVELS_FIGURES") != nullptr;
}

class FactoryLevels : public ::testing::TestWithParam<Category> {};

// Every program of a category stays below full scale and free of DC in
// every playing, and its loudest 100 ms on the middle chord lies within 6 dB
// of the category's median. Each playing starts on an engine just made, as a
// host opened for it starts the unit, so every figure is the one a user
// renders and none depends on what was played before.
TEST_P(FactoryLevels, HeadroomDcAndEvenLoudness)
{
    if (kUnderSanitizers)
        GTEST_SKIP() << "too slow under the sanitizers; the optimised build runs it";
    const Category c = GetParam();
    const std::vector<Playing> playings = Playings();
    std::vector<double> loudness;
    std::vector<std::vector<Measure>> figures;
    std::vector<float> left, right;
    for (int program = c.first; program <= c.last; ++program) {
        ASSERT_TRUE(FactoryFiller(program)) << program;
        const Waiver* waiver = FindWaiver(program);
        figures.emplace_back();
        for (const Playing& playing : playings) {
            SCOPED_TRACE(::testing::Message() << "program " << program << ", " << playing.name);
            const Measure m = test::PlayFresh(program, playing, left, right);
            figures.back().push_back(m);
            if (&playing == &playings.front())
                loudness.push_back(m.loudestDb);
            if (!(waiver && waiver->clips)) {
                EXPECT_LT(m.peak, 1.0f);
            }
            // The mean of a short render of a low note holds part of a
            // cycle, so DC is judged on the renders of a second or more.
            if (!(waiver && waiver->dc) && playing.frames >= kPlayRate) {
                EXPECT_LT(m.dc, 0.01);
            }
        }
    }
    std::vector<double> sorted = loudness;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    for (int program = c.first; program <= c.last; ++program) {
        const Waiver* waiver = FindWaiver(program);
        if (!(waiver && waiver->loudness)) {
            EXPECT_NEAR(loudness[size_t(program - c.first)], median, 6.0) << "program " << program;
        }
    }
    if (PrintFigures()) {
        std::printf("%s median %.2f dB\n", c.name, median);
        for (int program = c.first; program <= c.last; ++program) {
            const size_t i = size_t(program - c.first);
            std::printf("program %d vs median %+.2f dB\n", program, loudness[i] - median);
            for (size_t k = 0; k < playings.size(); ++k)
                std::printf("  %-10s peak %.4f dc %.4f%% loudest %.2f dB\n", playings[k].name.c_str(),
                            double(figures[i][k].peak), 100.0 * figures[i][k].dc, figures[i][k].loudestDb);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryBank, FactoryLevels, ::testing::ValuesIn(kCategories),
                         [](const ::testing::TestParamInfo<Category>& info) { return std::string(info.param.name); });

}  // namespace
