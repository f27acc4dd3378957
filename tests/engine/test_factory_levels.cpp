#include <gtest/gtest.h>

#include <algorithm>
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
// unevenly.
struct Waiver {
    int program;
    bool clips, dc, loudness;
    const char* why;
};

const Waiver kWaivers[] = {
    {2, true, false, true, "every value stated"},  // Blow Torch
    {109, true, false, true, "every value stated"},  // Kick Drum 1
    {217, true, false, false, "every value stated"},  // Water pluck
    {0, false, false, true, "stated output level 0.435"},  // Acid Talk
    {25, false, true, false, "offset: stated saturation (layer 0 at 0.66)"},  // Squidgy Black
    {31, false, true, false, "offset: stated saturation (0.44 and 0.28)"},  // Wuab
    {32, false, true, false, "stated ring modulation of two layers tuned alike (layer 1 parXby 1)"},  // Xmod hard
    {34, false, true, false, "offset: stated saturation (0.315 and 0.28)"},  // Baroque Electro
    {44, false, true, false, "offset: stated saturation (0.38 and 0.365)"},  // Film Piano Light
    {47, false, true, false, "offset: stated saturation (1 on both layers)"},  // Harpsichord
    {52, false, true, false, "offset: stated saturation (0.41, 0.32)"},  // Organ Haze
    {54, false, true, false, "stated ring modulation of two layers tuned alike (layer 1 parXby 1)"},  // Piano Dreamer
    {55, false, true, false, "offset: stated ring modulation of layer 1 by layer 0 an octave below"},  // Piano Saw
    {57, false, true, false, "stated ring modulation of two layers tuned alike (layer 1 parXby 1)"},  // Piano-organ-ichord
    {83, true, true, true, "stated one-sided waveform (0 to 0.013) and volume gains; offset: stated full-depth shapers on both points"},  // Hesitation
    {84, false, true, false, "offset: stated saturation (layer 0 at 0.31)"},  // Minotaur's Labyrinth
    {86, false, false, true, "stated amplitude envelopes rising from 0.25 to 1 over 3 s, heard only through the stated reverb (wet 1, dry 0): with the designed waveforms at full height, +12 dB low shelves and a level that ignores velocity the held C3 chord sits 4.3 dB under the median, but a C4 chord held 2 s peaks at 1.4; with the designed filter LFOs off too at 1.9, with filter envelopes that start open and then close at 2.5 to 2.8; with the velocity response as designed but amplitude key follow 0 (high notes softer) 4.8 dB under and 1.01 (0.89 as the program stands, 10.6 dB under)"},  // Orion's shoulder
    {130, false, true, false, "offset: stated ring-modulation chain (layer 1 by 0, layer 2 by 1) with stated saturation"},  // Alien Earjam
    {141, true, true, true, "every sounding value stated; offset: stated shaper depths (0.14 to 0.23)"},  // Gong Gone Wrong
    {146, false, true, false, "offset: stated saturation (layer 0 at 0.31)"},  // Mad Space Scooter
    {150, false, false, true, "stated amplitude envelopes: layers 0 to 2 rise to 0.49 over 1.35 s and layer 3 to 1 over 3 s, longer than the chord is held"},  // Spaceship Rising
    {156, true, true, false, "every sounding value stated; offset: stated full-depth shapers, saturation and ring modulation of two layers tuned alike"},  // Angry Bee
    {164, false, true, false, "offset: stated saturation (layer 2 at 0.315)"},  // Funky Screamer
    {171, false, true, false, "offset: stated saturation (0.795 on layers 2 and 3)"},  // Nasal Sorak
    {172, false, true, false, "offset: stated saturation (0.33)"},  // Piiiiooown
    {177, false, true, false, "offset: stated corner levels past full scale (1.012, -1.044) under stated shaper depths up to 0.485"},  // Square Away
    {179, false, true, false, "offset: stated saturation (0.315)"},  // Tangerine Skies
    {186, false, true, false, "offset: stated saturation (layer 3 at 0.44)"},  // And Woodwind
    {187, false, true, false, "offset: stated saturation (1 on every layer)"},  // Apparitions
    {192, true, false, false, "every sounding value stated"},  // Close and Noisy
    {193, false, true, false, "offset: stated ring modulation of two layers tuned alike (layer 1 parXby 1)"},  // Echo Harp
    {206, true, false, false, "stated amplitude levels (attack 0.997, held 0.38 and 0.47) and volume gains 0.82 and 1: with the designed waveforms at half height the C2 chord peaks at 0.97 but a held C4 note falls 9.8 dB under the strings' reference; opening the designed filter envelopes or slowing the designed decays leaves a chord at 1.05 to 1.22"},  // Like a Sitar
    {209, true, true, false, "every sounding value stated; offset: stated ring modulation of layer 1 by layer 0 an octave below, with stated bass shelves"},  // Pluck Nylon
    {211, false, true, false, "every sounding value stated; offset: stated saturation (0.23)"},  // Raspy Wire
    {212, true, false, false, "every sounding value stated"},  // Sad Sad Story
    {213, true, true, false, "stated layer 0 alone (volume gain 0.895, saturation and echo stated) reaches 1.21 on the C3 chord; offset: stated saturation (0.33) and shaper depths (up to 0.29)"},  // San Xian Cousin
    {214, true, true, false, "every sounding value stated; offset: stated shaper depths (0.185 and 0.17)"},  // Soft Saw
    {215, false, true, false, "waveforms, filters and levels stated; designed only: LFO blocks, filter envelope; offset: stated shaper depths (up to 0.485) and saturation (0.19 to 0.33)"},  // Symphonic Moods
    {216, true, true, false, "every sounding value stated; offset: stated shaper depths (up to 0.295)"},  // Violin Analogue
    {218, true, false, false, "every sounding value stated"},  // Wire Hammer
    {219, false, true, false, "waveforms, filters and levels stated; designed only: filter envelope; offset: stated shaper depths (up to 0.135)"},  // Ambient Asia
    {220, true, true, false, "every sounding value stated; offset: stated saturation (layer 0 at 0.445)"},  // Bass Brass
    {221, false, true, false, "waveforms, filters and levels stated; designed only: filter envelope; offset: stated ring modulation of layers tuned alike (layers 1 and 2 by layer 0)"},  // Bassoonish
    {222, false, true, false, "every sounding value stated; offset: stated shaper depths (up to 0.28)"},  // Brass Parp
    {223, true, true, false, "stated filter envelope of layer 0 (peak 0.997) and volume gains 0.855; the filler form lets layers 1 to 3 differ from it only slightly: 0.045 under every level still gives 1.26 on the C2 chord; offset: stated shaper depths (up to 0.135)"},  // Brass Stab
    {224, true, true, false, "every sounding value stated; offset: the output stage's clamp of the stated over-full-scale chords (C3 chord 1.40 before it) with stated shaper depths (0.125 to 0.22): the C2, C3 and C4 chords show 2.2, 1.5 and 1.9 %, with the volume gains halved 1.0, 0.3 and 0.7 %, with the shapers off 1.6, 1.0 and 0.7 %, with both under 0.03 %"},  // Breathy Flute
    {225, true, false, false, "stated layer 0 alone (volume gain 1) reaches 1.54 on the C3 chord"},  // Clarinet
    {226, true, false, false, "stated shaper gains, low shelves and volume gains 0.855: every shaper rate and phase tried leaves the C2 and C4 chords at 1.01 to 1.05"},  // Cyber Steampipe
    {227, true, true, false, "stated filter envelope of layer 0 (opening to 1) and volume gains 1; the filler form lets layers 1 and 2 differ from it only slightly: 0.045 under every level still gives 1.09 on the C3 chord; offset: stated saturation (0.79, 0.63) and shaper depths (0.22)"},  // Danger To Shipping
    {228, false, true, false, "every sounding value stated; offset: stated saturation (0.315)"},  // Earthy pipes
    {229, false, true, false, "waveforms, filters and levels stated; designed only: LFO blocks, amplitude envelope, filter envelope, shaper rates and phases; offset: stated shaper depths (0.11 to 0.135)"},  // Fanfare Section
    {231, false, true, true, "every sounding value stated; offset: stated saturation (0.635) and ring modulation of layer 1 by layer 0 an octave below"},  // Fierce Digeri
    {232, true, true, false, "stated volume gains 0.855 and resonant filters: with the designed filter LFOs off the C4 chord still reaches 1.56; offset: stated saturation (0.245 to 0.29)"},  // Flappy Quack
    {233, true, true, false, "stated volume gains 0.855: at any LFO speed the C3 chord reaches 1.10 to 1.14; offset: stated saturation (0.33, 0.37) and shaper depths (up to 0.17)"},  // Flute of the Room
    {235, true, false, false, "every sounding value stated"},  // Giant Pipeworks
    {236, true, false, false, "stated volume gains 1 and low shelves: at any LFO speed the C4 chord reaches 1.61"},  // Harmonium
    {237, false, false, true, "stated waveforms, filters, amplitude envelopes and volume gains (0.615 to 0.815); designed only: how layers 1 and 3 differ slightly from layers 0 and 2: with their filter envelopes' third level 0.045 over or under and layer 3's LFO speed envelope 0.03 over or under, the held C3 chord stays 6.2 to 6.3 dB under the median"},  // Hollow Lands
    {238, true, true, false, "every sounding value stated; offset: stated saturation (layer 0 at 0.46)"},  // Horn of Flange
    {239, true, true, false, "every sounding value stated; offset: stated shaper depths (up to 0.255)"},  // Low sections
    {240, false, true, false, "every sounding value stated; offset: stated shaper depths (up to 0.135)"},  // Medieval Banquet
    {242, false, true, false, "every sounding value stated; offset: stated ring modulation of layer 1 by layer 0 an octave below and saturation (0.4)"},  // Muted Brass
    {243, false, true, false, "every sounding value stated; offset: stated ring modulation of layer 1 by layer 0 two octaves below, with stated bass shelves"},  // Oboe Murder
    {245, true, true, false, "stated layer 0 alone (volume gain 0.795, low shelf 0.825) reaches 1.19 on the C2 chord; offset: stated shaper depths (up to 0.295)"},  // Pair of Tenor Saxes
    {246, true, true, false, "stated volume gains 1: with layer 1's filter envelope shut the C3 chord still reaches 1.75; offset: stated shaper depths (0.31)"},  // Phased Sax
    {247, true, true, false, "stated volume gains and low shelves: at any LFO speed the C2 chord reaches 1.71; offset: stated full-depth shapers and saturation (0.31)"},  // Punk Brass
    {248, false, true, false, "waveforms, filters and levels stated; designed only: filter envelope; offset: stated ring modulation of layer 1 by layer 0 an octave below, with stated vibrato on layer 1"},  // Red Carpet Treatment
    {249, true, true, false, "every sounding value stated; offset: stated saturation (0.245) and ring modulation of two layers tuned alike"},  // Reed
    {250, false, true, false, "waveforms, filters and levels stated; designed only: LFO blocks, amplitude envelope, filter envelope; offset: stated shaper depths (up to 0.16)"},  // Reeded Padding
    {251, true, true, false, "every sounding value stated; offset: stated shaper depths (up to 0.135)"},  // Sleepy Trombone
    {252, true, true, false, "stated volume gains 1: the echo's feedback and sync leave the C2 chord at 1.23; offset: stated shaper depths (up to 0.135)"},  // Street Pipes
    {253, true, false, false, "every sounding value stated"},  // Trumpet Echos
    {254, false, false, true, "every sounding value stated"},  // Tube Sculpture
};

const Waiver* FindWaiver(int program)
{
    for (const Waiver& w : kWaivers)
        if (w.program == program)
            return &w;
    return nullptr;
}

// What a new user plays first: chords in three octaves (the middle one, which
// the loudness is taken from, held long enough for slow attacks to open),
// single notes at full velocity over three octaves, and the host program's
// demo phrase. Tails are short: the peaks come while keys are held.
std::vector<Playing> Playings()
{
    constexpr int kTail = kPlayRate / 4;
    std::vector<Playing> all;
    all.push_back(test::Chord(48, kPlayRate, kTail));
    for (int root : {36, 60})
        all.push_back(test::Chord(root, kPlayRate / 2, kTail));
    for (int key = 36; key <= 72; key += 6)
        all.push_back(test::Note(key, 127, kPlayRate / 5, kPlayRate / 5));
    all.push_back(test::DemoPhrase(kTail));
    return all;
}

class FactoryLevels : public ::testing::TestWithParam<Category> {};

// Every program of a category stays below full scale and free of DC in
// every playing, and its loudest 100 ms on the middle chord lies within 6 dB
// of the category's median. The categories play side by side, each on one
// engine in a fixed order: the noise generators and LFOs run on from take to
// take, so a noisy hit's level differs between takes but every run repeats.
TEST_P(FactoryLevels, HeadroomDcAndEvenLoudness)
{
    const Category c = GetParam();
    const std::vector<Playing> playings = Playings();
    std::vector<double> loudness;
    auto engine = std::make_unique<LumraSorak>();
    for (int program = c.first; program <= c.last; ++program) {
        ASSERT_TRUE(FactoryFiller(program)) << program;
        const Waiver* waiver = FindWaiver(program);
        for (const Playing& playing : playings) {
            SCOPED_TRACE(::testing::Message() << "program " << program << ", " << playing.name);
            const Measure m = test::Play(*engine, program, playing);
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
}

INSTANTIATE_TEST_SUITE_P(FactoryBank, FactoryLevels, ::testing::ValuesIn(kCategories),
                         [](const ::testing::TestParamInfo<Category>& info) { return std::string(info.param.name); });

}  // namespace
