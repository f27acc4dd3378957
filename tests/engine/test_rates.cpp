// A program sounds the same at every sample rate: the times the settings
// ask for are the times heard, and the levels, depths and bands measure the
// same, at the rates a host offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "FactoryPlaying.h"
#include "engine/FX_Chorus.h"

namespace {

// Instrument 0's bus with an impulse of `height` at each frame of `at`,
// through everything after the voices (EQ at rest, delay, pan, chorus,
// reverb, output), in calls of up to `call` frames; the left output.
std::vector<float> BusLeft(LumraSorak& e, int frames, const std::vector<int>& at, float height, int call)
{
    std::vector<float> buses(4 * static_cast<size_t>(frames), 0.0f), left(frames), right(frames);
    for (int i : at)
        buses[4 * static_cast<size_t>(i)] = height;
    for (int done = 0; done < frames; done += call) {
        const int n = std::min(call, frames - done);
        e.RenderBuses(&buses[4 * static_cast<size_t>(done)], &left[done], &right[done], n);
    }
    return left;
}

// Where the echo of an impulse at frame 0 comes, in seconds: the first
// output sample past the direct sound that is not silence.
double FirstEcho(const std::vector<float>& left, double rate)
{
    for (size_t i = 1; i < left.size(); ++i)
        if (std::fabs(left[i]) > 1e-6f)
            return static_cast<double>(i) / rate;
    return -1.0;
}

// A chorus of the longest time asked, or a delay of the longest free time or
// of nine beats, fed an impulse, at rates from the lowest to the highest a
// host offers: the echo comes at the time asked (to the whole sample the
// time is cut to).
TEST(Rates, EchoesComeAtTheTimeAskedAtEveryRate)
{
    enum Effect { kChorus, kDelayFree, kDelayBeats };
    struct Case {
        Effect effect;
        float setting;  // chorus time or delay time parameter
        double seconds;
    };
    const Case cases[] = {
        {kChorus, 1.0f, 0.099},       // 98 x 1 + 1 ms
        {kChorus, 0.5f, 0.050},
        {kDelayFree, 0.0f, 4.0},      // 60 / 15 s
        {kDelayBeats, 1.0f, 4.5},     // nine beats at 120 per minute
        {kDelayBeats, 0.5f, 0.5},     // one beat
    };
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f, 384000.0f}) {
        test::Harness h(rate);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, effect " << c.effect << ", setting " << c.setting);
            Program& p = h.program();
            p.parChorusGain = c.effect == kChorus ? 1.0f : 0.0f;  // the echo alone
            p.parChorusTime = c.setting;
            p.parChorusDepth = 0.0f;
            p.parChorusFeedback = 0.5f;
            Instrument& inst = p.insts[0];
            inst.parDelay = c.effect == kChorus ? 0.0f : 1.0f;
            inst.parDelayFeedback = 0.5f;  // the line holds the input times this
            inst.parDelayTime = c.setting;
            inst.parDelaySync = c.effect == kDelayBeats ? 1.0f : 0.0f;
            h->SelectProgram(0, rate);
            const int frames = static_cast<int>(c.seconds * rate) + 64;
            // The chorus runs while the block before it had sound: its echo
            // comes within the one call that holds the impulse.
            h->SetMaxFrames(c.effect == kChorus ? frames / 4 + 1 : 1024);
            const std::vector<float> left = BusLeft(*h, frames, {0}, 0.5f, h->ChunkFrames());
            // The delay's direct sound comes at once; the chorus is its echo alone.
            ASSERT_EQ(std::fabs(left[0]) > 0.0f, c.effect != kChorus);
            // The chorus taps the input the delay's samples back; a delay of
            // length L repeats every L + 1 samples.
            const double whole = c.effect == kChorus ? std::floor(c.seconds * rate) : std::floor(c.seconds * rate) + 1;
            EXPECT_NEAR(FirstEcho(left, rate), whole / rate, 0.5 / rate);
            EXPECT_NEAR(FirstEcho(left, rate), c.seconds, 1.5 / rate);
        }
        h->SetMaxFrames(1024);
    }
    SetGlobalSampleRate(44100.0f);
}

// What the rate standard measures of a render.
struct Measure {
    const char* name;
    std::function<double(float rate)> at;
    double tolerance;  // between the rates, in the measure's unit
};

// The level of `v` from frame `from` on, its mean aside, in dB.
double LevelDb(const std::vector<float>& v, size_t from)
{
    double mean = 0, power = 0;
    const double n = static_cast<double>(v.size() - from);
    for (size_t i = from; i < v.size(); ++i)
        mean += v[i] / n;
    for (size_t i = from; i < v.size(); ++i)
        power += (v[i] - mean) * (v[i] - mean) / n;
    return 10.0 * std::log10(power);
}

// Vibrato: pitch LFO 1 at 1.9 Hz, 0.96 semitones deep, on note 69. Half the
// span of the periods' frequencies, in cents. A square, whose two levels
// are the depth itself: the sine's shape through the LFOs' smoother and
// their arithmetic at high rates are a matter of their own.
double VibratoCents(float rate)
{
    test::Harness h(rate);
    Instrument& inst = h.program().insts[0];
    inst.lfo[0].speedADSR.Set(0, 16.0f, 0.1f, 0.0f, 0.1f, 0.0f, 0.1f, 0.0f, 0.1f, 0.1f);
    inst.lfo[0].gainADSR.Set(0, 16.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.1f);
    h->setParameter(47, 2.0f);  // square
    h->setParameter(38, 1.0f);  // on the pitch
    h->setParameter(39, 0.2f);  // 24 x 0.2^2 semitones
    h->NoteOn(69, 100, 0);
    h.Render(static_cast<int>(rate * 1.4f));
    // Upward zero crossings, placed between the samples around them.
    std::vector<double> crossings;
    for (size_t i = static_cast<size_t>(rate * 0.2f); i < h.left.size(); ++i)
        if (h.left[i - 1] < 0.0f && h.left[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + h.left[i - 1] / (h.left[i - 1] - h.left[i]));
    double low = 1e9, high = 0;
    for (size_t k = 1; k < crossings.size(); ++k) {
        const double hz = rate / (crossings[k] - crossings[k - 1]);
        low = std::min(low, hz);
        high = std::max(high, hz);
    }
    return 600.0 * std::log2(high / low);
}

// A closed low pass (cut-off 0) on note 36: the level of the held note.
double ClosedFilterDb(float rate)
{
    test::Harness h(rate);
    h->setParameter(23, 0.0f);
    h->NoteOn(36, 127, 0);
    h.Render(static_cast<int>(rate * 0.6f));
    return LevelDb(h.left, static_cast<size_t>(rate * 0.3f));
}

// Noise alone (the waveform flat at 0) through a low pass at a real 2 kHz:
// its level, the noise's power in that band.
double NoiseBandDb(float rate)
{
    test::Harness h(rate);
    Instrument& inst = h.program().insts[0];
    inst.pWaveform.numPoints = 0;
    inst.pWaveform.AddPoint(0.0f, 0.0f, 0);
    inst.pWaveform.AddPoint(0.5f, 0.0f, 0);
    h->SelectProgram(0, rate);
    h->setParameter(4, 0.5f);     // noise level 0.5
    h->setParameter(23, 0.6f);    // cut-off 0.6^4 x 32000, a real 2,074 Hz
    h->NoteOn(60, 127, 0);
    h.Render(static_cast<int>(rate * 1.2f));
    return LevelDb(h.left, static_cast<size_t>(rate * 0.2f));
}

// The chorus at full depth (100 samples of 44.1 kHz either side), 20 ms, a
// slow sweep (0.375 Hz), wet alone: the span of the delay with which an
// impulse every 40 ms comes back, over more than a sweep, in ms. One call:
// the chorus stops in a call after one without sound.
double ChorusSwingMs(float rate)
{
    test::Harness h(rate);
    Program& p = h.program();
    p.parChorusGain = 1.0f;
    p.parChorusTime = 19.0f / 98.0f;
    p.parChorusSpeed = 0.0f;
    p.parChorusDepth = 1.0f;
    p.parChorusFeedback = 0.5f;
    h->SelectProgram(0, rate);
    const int spacing = static_cast<int>(rate / 25.0f);
    const int frames = static_cast<int>(rate * 2.8f);
    std::vector<int> at;
    for (int i = 0; i + spacing < frames; i += spacing)
        at.push_back(i);
    h->SetMaxFrames(frames / 4 + 1);
    // Small impulses: the output stage's curve leaves them as they are, to
    // 1e-4 of their height.
    const std::vector<float> left = BusLeft(*h, frames, at, 0.02f, frames);
    double low = 1e9, high = 0;
    for (int i : at) {
        // The echo, 20 to 24.5 ms on: two neighbouring samples split as the
        // tap's fraction; its centre is the delay.
        double weight = 0, moment = 0;
        for (int j = i + spacing / 4; j < i + spacing; ++j) {
            weight += left[j];
            moment += left[j] * (j - i);
        }
        if (weight <= 0)
            continue;
        const double ms = 1000.0 * moment / weight / rate;
        low = std::min(low, ms);
        high = std::max(high, ms);
    }
    return high - low;
}

// The same program measures the same at 44.1 and 192 kHz. The tolerances
// are what the measures themselves allow: the crossings of a 440 Hz tone
// place its periods to within a few hundredths of a cent; at 44.1 kHz the
// direct form's single-precision coefficients put a closed filter 0.9 dB
// under the exact filter, which the precise form above 44.1 kHz holds to;
// the noise band's level is a sum over 1 s of noise 2 kHz wide (its spread
// about 0.1 dB); an echo's centre is placed to a hundredth of a sample.
// Before the rate standard, 192 kHz gave the same vibrato, but a closed
// filter 12 dB louder, noise 6 dB quieter and a chorus sweep 4.6 times
// shallower.
TEST(Rates, AProgramMeasuresTheSameAt44And192kHz)
{
    const Measure measures[] = {
        {"vibrato depth (cents)", VibratoCents, 1.0},
        {"closed filter level (dB)", ClosedFilterDb, 1.0},
        {"noise band level (dB)", NoiseBandDb, 0.5},
        {"chorus swing (ms)", ChorusSwingMs, 0.01},
    };
    for (const Measure& m : measures) {
        SCOPED_TRACE(m.name);
        const double usual = m.at(44100.0f);
        const double high = m.at(192000.0f);
        EXPECT_NEAR(high, usual, m.tolerance) << "44.1 kHz: " << usual;
        if (std::string(m.name) == "vibrato depth (cents)") {
            EXPECT_NEAR(usual, 96.0, 2.0);  // 0.96 semitones
        }
        if (std::string(m.name) == "chorus swing (ms)") {
            EXPECT_NEAR(usual, 1000.0 * 200.0 / 44100.0, 0.05);
        }
    }
    SetGlobalSampleRate(44100.0f);
}

// What a four-key chord (keys 36, 48, 60 and 67 at velocity 100, held 1 s,
// 0.25 s of tail) of the engine's selected program gives at `rate`: the
// larger channel mean and the share of output samples at full scale.
struct ChordTake {
    double dc = 0;
    double fullScale = 0;
};

ChordTake PlayWideChord(LumraSorak& engine, int rate)
{
    test::Playing chord{"chord", {}, rate * 5 / 4};
    for (int velocity : {100, 0})
        for (int key : {36, 48, 60, 67})
            chord.events.push_back({velocity > 0 ? 0 : rate, key, velocity});
    std::vector<float> left(size_t(chord.frames) + 512), right(size_t(chord.frames) + 512);
    test::RenderSelected(engine, chord, left, right);
    ChordTake t;
    double sumL = 0, sumR = 0;
    int atFull = 0;
    for (int i = 0; i < chord.frames; ++i) {
        sumL += left[size_t(i)];
        sumR += right[size_t(i)];
        atFull += (std::fabs(left[size_t(i)]) >= 1.0f) + (std::fabs(right[size_t(i)]) >= 1.0f);
    }
    t.dc = std::max(std::fabs(sumL), std::fabs(sumR)) / chord.frames;
    t.fullScale = atFull / (2.0 * chord.frames);
    return t;
}

// Programs whose filters sit at their floor play at the high rates as at
// 44.1 kHz: no DC beyond theirs there (or 0.01) and no output pinned at full
// scale. Before the precise form held its outputs in double precision,
// program 143 sat at -1 within a quarter of a second at 384 kHz, and program
// 27 with every filter a closed 24 dB low pass drifted to a DC of 0.15 in a
// second at 192 kHz (0.31 in three).
TEST(Rates, FiltersAtTheirFloorCarryNoDcAtTheHighRates)
{
    struct Case {
        int program;
        bool closedLowPass;  // every instrument's filter a closed 24 dB low pass
        int rate;
    };
    const Case cases[] = {{143, false, 384000}, {27, true, 192000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "program " << c.program << (c.closedLowPass ? ", closed low pass" : "")
                                          << " at " << c.rate << " Hz");
        ChordTake takes[2];
        for (int k = 0; k < 2; ++k) {
            const int rate = k == 0 ? 44100 : c.rate;
            auto engine = test::FreshUnit(c.program, rate);
            if (c.closedLowPass) {
                for (Instrument& inst : engine->programData.programs[c.program].insts) {
                    inst.parFilterType = kFilterLowPass24;
                    inst.parFilterFreq = inst.parFilterReso = inst.parFiltEnvGain = 0.0f;
                }
                engine->SelectProgram(c.program, float(rate));
            }
            takes[k] = PlayWideChord(*engine, rate);
        }
        EXPECT_LE(takes[1].dc, std::max(0.01, 2.0 * takes[0].dc)) << "44.1 kHz: " << takes[0].dc;
        EXPECT_LE(takes[1].fullScale, takes[0].fullScale) << "44.1 kHz: " << takes[0].fullScale;
    }
    SetGlobalSampleRate(44100.0f);
}

}  // namespace
