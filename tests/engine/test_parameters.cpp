/*
 * Sets parameters by number on an engine and checks what that leaves in the program, in the
 * selected instrument and in the voices. A test calls setParameter or one of the panel's edits,
 * then reads derived fields, table rows or the voices' own copies directly, mostly without
 * rendering. Id 93 selects the instrument that later instrument ids address, so call order matters
 * wherever it is set. Voice j plays instrument j % 4, which is why loops over one instrument's
 * voices step by 4.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "EngineHarness.h"
#include "model/ParameterTable.h"
#include "model/ProgramFields.h"

namespace {

// googletest builds a new fixture for each test, so settings and the selected instrument do not
// carry over from one test to the next. The members are public because the lambdas in
// DerivedValues reach them through a Parameters reference, which protected access would refuse
// even inside a derived test class.
class Parameters : public ::testing::Test {
public:
    test::Harness h{44100.0f, 4};
    Instrument& I(int k = 0) { return h.program().insts[k]; }
};

// The cases run in order on one engine with instrument 0 selected, so I() reads the instrument
// that the instrument ids write to.
TEST_F(Parameters, DerivedValues)
{
    struct Case {
        int index;
        float value;
        // Called after the set, with the fixture passed in, so it sees the derived value and not
        // one captured while the table was built.
        std::function<float(Parameters&)> read;
        float expected;
    };
    // Values between steps pin down the rounding of each id. 19 drops the fraction: 0.99 * 24 - 12
    // = 11.76 gives 11. 20 rounds: 0.51 * 72 - 36 = 0.72 gives 1. 81 rounds halves away from zero:
    // 21.5 - 24 = -2.5 gives -3. 72 takes the step below: 0.5 * 15 = 7.5 gives step 7, and 4 * 7 +
    // 4 = 32 voices. The ends of 18 are one semitone either way, a ratio of 2^(1/12).
    const Case cases[] = {
        {19, 0.0f, [](Parameters& t) { return float(t.I().coarseOffset); }, -12},
        {19, 0.5f, [](Parameters& t) { return float(t.I().coarseOffset); }, 0},
        {19, 1.0f, [](Parameters& t) { return float(t.I().coarseOffset); }, 12},
        {19, 0.99f, [](Parameters& t) { return float(t.I().coarseOffset); }, 11},
        {20, 0.0f, [](Parameters& t) { return float(t.I().octaveOffset); }, -36},
        {20, 0.5f, [](Parameters& t) { return float(t.I().octaveOffset); }, 0},
        {20, 1.0f, [](Parameters& t) { return float(t.I().octaveOffset); }, 36},
        {20, 0.51f, [](Parameters& t) { return float(t.I().octaveOffset); }, 1},
        {18, 0.5f, [](Parameters& t) { return t.I().fineTuneRatio; }, 1.0f},
        {18, 1.0f, [](Parameters& t) { return t.I().fineTuneRatio; }, 1.0594631f},
        {18, 0.0f, [](Parameters& t) { return t.I().fineTuneRatio; }, 1.0f / 1.0594631f},
        {81, 0.0f, [](Parameters& t) { return t.I().pitchBendRange; }, -24},
        {81, 0.5f, [](Parameters& t) { return t.I().pitchBendRange; }, 0},
        {81, 1.0f, [](Parameters& t) { return t.I().pitchBendRange; }, 24},
        {81, 21.5f / 48.0f, [](Parameters& t) { return t.I().pitchBendRange; }, -3},
        {81, 26.5f / 48.0f, [](Parameters& t) { return t.I().pitchBendRange; }, 3},
        {72, 0.0f, [](Parameters& t) { return float(t.h.program().voiceLimit); }, 4},
        {72, 0.5f, [](Parameters& t) { return float(t.h.program().voiceLimit); }, 32},
        {72, 1.0f, [](Parameters& t) { return float(t.h.program().voiceLimit); }, 64},
        {60, 0.6666667f, [](Parameters& t) { return float(t.I().pWaveform.interpolation); }, 2},
        {60, 1.0f, [](Parameters& t) { return float(t.I().pWaveform.interpolation); }, 3},
        {71, 0.5f, [](Parameters& t) { return t.h.program().outputGain; }, 0.25f},
        {4, 0.5f, [](Parameters& t) { return t.I().noiseLevel; }, 0.5f},
        {57, 0.25f, [](Parameters& t) { return t.I().driveGain; }, 1.0001f},
        {73, 0.5f, [](Parameters& t) { return t.h.program().portaLength; }, 0.25f * 44100.0f * 0.03125f},
    };
    for (const auto& c : cases) {
        h->setParameter(c.index, c.value);
        // Integer fields are converted to float by their lambda, so one comparison serves them and
        // the ratios, which need the few units of rounding it allows.
        EXPECT_FLOAT_EQ(c.read(*this), c.expected) << "index " << c.index << " value " << c.value;
    }
}

// A host sends step k of n as k / n, which is often not an exact float, so the product can fall
// just below a whole number. Id 72 drops fractions between steps, yet 5 / 15 must still give 24
// voices and not 20.
TEST_F(Parameters, SteppedValuesDecodeExactly)
{
    for (int k = 0; k <= 6; ++k) {
        h->setParameter(20, k / 6.0f);
        EXPECT_EQ(I().octaveOffset, 12 * k - 36) << k;
    }
    for (int k = 0; k <= 15; ++k) {
        h->setParameter(72, k / 15.0f);
        EXPECT_EQ(h.program().voiceLimit, 4 * k + 4) << k;
    }
    for (int k = 0; k <= 48; ++k) {
        h->setParameter(81, k / 48.0f);
        EXPECT_EQ(I().pitchBendRange, float(k - 24)) << k;
    }
}

// Setting up an instrument tells the unit each of its values, in an order
// hosts and listeners have seen since the start. The values are those held
// before the first push, whatever the sink writes back meanwhile.
TEST_F(Parameters, SetupInstrumentPushesEveryValueInItsOrder)
{
    Program& P = h.program();
    Instrument& I = P.insts[2];
    // A value no other float of the instrument holds, so a push read from
    // the wrong field shows.
    float next = 0.0f;
    // Multiples of 1/128 are exact in binary, so the pushed values can be compared for equality.
    // The count runs on into the LFO fields below, which keeps the three LFOs apart as well.
    for (const InstrumentField& f : kInstrumentFields)
        I.*f.member = (next += 1.0f) / 128.0f;
    for (LFOblock& b : I.lfo)
        for (const LfoField& f : kLfoFields)
            b.*f.member = (next += 1.0f) / 128.0f;
    P.parSoloOnOff = 0.75f;
    // The delay's sync and free switches are two ids over this one field: free is pushed as 1 -
    // 0.25 = 0.75.
    I.parDelaySync = 0.25f;

    struct Push {
        int id;
        float value;
    };
    // Taken by value before anything runs.
    const Push expected[] = {
        {kParamShaperGainA, I.parShaperGainA}, {kParamShaperFreqA, I.parShaperFreqA},
        {kParamShaperPhaseA, I.parShaperPhaseA}, {kParamShaperGainB, I.parShaperGainB},
        {kParamShaperFreqB, I.parShaperFreqB}, {kParamShaperPhaseB, I.parShaperPhaseB},
        {kParamShaperGainC, I.parShaperGainC}, {kParamShaperFreqC, I.parShaperFreqC},
        {kParamShaperPhaseC, I.parShaperPhaseC}, {kParamShaperGainD, I.parShaperGainD},
        {kParamShaperFreqD, I.parShaperFreqD}, {kParamShaperPhaseD, I.parShaperPhaseD},
        {kParamShaperType, I.parShaperType},
        {kParamLfo1Trigger, I.lfo[0].parTrigger}, {kParamLfo2Trigger, I.lfo[1].parTrigger},
        {kParamLfo3Trigger, I.lfo[2].parTrigger},
        {kParamVolumeGain, I.parVolumeGain}, {kParamAmpKeyFollow, I.parAmpKeyFollow}, {kParamPan, I.parPan},
        {kParamFilterType, I.parFilterType}, {kParamFilterFreq, I.parFilterFreq},
        {kParamFilterReso, I.parFilterReso}, {kParamFiltEnvGain, I.parFiltEnvGain},
        {kParamFiltVolSens, I.parFiltVolSens}, {kParamFiltSpeedSens, I.parFiltSpeedSens},
        {kParamFiltLfoNumber, I.parFiltLfoNumber}, {kParamFiltLfoGain, I.parFiltLfoGain},
        {kParamFiltKeyFollow, I.parFiltKeyFollow},
        {kParamAmpVolSens, I.parAmpVolSens}, {kParamAmpSpeedSens, I.parAmpSpeedSens},
        {kParamAmpLfoNumber, I.parAmpLfoNumber}, {kParamAmpLfoGain, I.parAmpLfoGain},
        {kParamNoiseGain, I.parNoiseGain},
        {kParamOctaveTune, I.parOctaveTune}, {kParamCoarseTune, I.parCoarseTune}, {kParamFineTune, I.parFineTune},
        {kParamTuneKeyFollow, I.parTuneKeyFollow},
        {kParamPitchEnvGain, I.parPitchEnvGain}, {kParamPitchEnvVolSens, I.parPitchEnvVolSens},
        {kParamPitchEnvSpeedSens, I.parPitchEnvSpeedSens}, {kParamPitchLfoNumber, I.parPitchLfoNumber},
        {kParamPitchLfoGain, I.parPitchLfoGain},
        {kParamLfo1Waveform, I.lfo[0].waveform}, {kParamLfo2Waveform, I.lfo[1].waveform},
        {kParamLfo3Waveform, I.lfo[2].waveform},
        {kParamInstOnOff, I.parInstOnOff}, {kParamSoloOnOff, 0.75f},
        {kParamEQbass, I.parEQbass}, {kParamEQbassGain, I.parEQbassGain}, {kParamEQtreb, I.parEQtreb},
        {kParamEQtrebGain, I.parEQtrebGain},
        {kParamPhase, I.parPhase}, {kParamWaveShaper1, I.parWaveShaper1}, {kParamRingSource, I.parXby},
        {kParamDelaySync, 0.25f}, {kParamDelayFree, 0.75f}, {kParamDelayTime, I.parDelayTime},
        {kParamDelayFeedback, I.parDelayFeedback}, {kParamDelay, I.parDelay},
        {kParamModOptionsPitch, I.parModOptionsPitch}, {kParamModOptionsFilter, I.parModOptionsFilter},
        {kParamModOptionsVolume, I.parModOptionsVolume},
        {kParamLfo1ModOptions, I.lfo[0].parModOptionsLfo}, {kParamLfo2ModOptions, I.lfo[1].parModOptionsLfo},
        {kParamLfo3ModOptions, I.lfo[2].parModOptionsLfo},
        {kParamModGainPitch, I.parModGainPitch}, {kParamModGainFilter, I.parModGainFilter},
        {kParamModGainVolume, I.parModGainVolume},
        {kParamLfo1ModGain, I.lfo[0].parModGainLfo}, {kParamLfo2ModGain, I.lfo[1].parModGainLfo},
        {kParamLfo3ModGain, I.lfo[2].parModGainLfo},
    };

    // Records each push, then writes over every value as a unit applying
    // the push to the selected instrument might.
    struct Recorder final : LumraSorak::ParameterSink {
        Program& program;
        Instrument& inst;
        std::vector<Push> pushes;
        Recorder(Program& p, Instrument& i) : program(p), inst(i) {}
        void SetAndNotify(int id, float value) override
        {
            pushes.push_back({id, value});
            for (const InstrumentField& f : kInstrumentFields)
                inst.*f.member = -1.0f;
            for (LFOblock& b : inst.lfo)
                for (const LfoField& f : kLfoFields)
                    b.*f.member = -1.0f;
            // Part solo belongs to the program, so the field loops above do not reach it.
            program.parSoloOnOff = -1.0f;
        }
    } sink(P, I);
    h->SetupInstrument(&I, sink);

    // Stops the test on a wrong count, because the loop below indexes the pushes by the expected
    // list's length.
    ASSERT_EQ(sink.pushes.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        EXPECT_EQ(sink.pushes[k].id, expected[k].id) << "push " << k;
        EXPECT_EQ(sink.pushes[k].value, expected[k].value) << "push " << k << ", id " << expected[k].id;
    }
}

// Ids without a field and ids outside the table are ignored on set and read as 0. Id 94 is the
// first past the end, as the table holds 0 to 93.
TEST_F(Parameters, FieldlessAndOutOfRangeIndices)
{
    // From another thread, from the audio thread between blocks and from a
    // thread holding rendering stopped: the negative ids among them must
    // not read as the panel's edits.
    const auto setNone = [this](const char* where) {
        // Comparing the whole program byte by byte also catches a write into a field that has
        // nothing to do with the id.
        std::vector<uint8_t> before(sizeof(Program));
        std::memcpy(before.data(), &h.program(), sizeof(Program));
        for (int index : {94, -1, -2, -3, 0, 43, 58, 59, 88, 90, 91, 92, 151, 100000})
            h->setParameter(index, 1.0f);
        EXPECT_EQ(std::memcmp(before.data(), &h.program(), sizeof(Program)), 0) << where;
        for (int index : {0, 43, 58, 59, 88, 90, 91, 92, 94, -1})
            EXPECT_EQ(h->getParameter(index), 0.0f) << where << " " << index;
    };
    setNone("before any block");
    h.Render(128);
    setNone("on the audio thread");
    // The stop must be paired with the restart below, and the check has to sit between them to run
    // while this thread holds rendering stopped.
    h->KillProcess();
    setNone("under this thread's stop");
    h->RestartProcess();
}

// The panel's edits: a waveform point moved in the program and in the copies
// the instrument's voices play, re-sorted past its neighbour; a type painted
// in the program; an envelope breakpoint set. Edits aimed outside the
// instruments, points, types or envelopes change nothing.
TEST_F(Parameters, PanelEditsChangeTheProgramAndTheVoicesCopies)
{
    TimeGraph& g = I().pWaveform;
    // The new point lands between the waveform's two points, at x = 0 and x = 0.5, and so gets
    // index 1, the one moved below. It is added before the program is selected because the voices
    // take their copies at that moment.
    g.AddPoint(0.25f, 0.5f, kPointPlain);
    h->SelectProgram(0, 44100.0f);  // the voices copy the three points
    h->NoteOn(60, 100, 0);
    h.Render(512);
    std::vector<Voice*> part;
    for (Voice* v : h->voices)
        if (v->pInstrument == &I())
            part.push_back(v);
    // 64 voices shared by four instruments leave 16 for instrument 0, sounding or not. The edit
    // has to reach the idle ones too, since a later note plays from the same copies.
    ASSERT_EQ(part.size(), 16u);

    // Point 1 goes from x = 0.25 to 0.75, past its neighbour at 0.5, so the two swap places and
    // the moved point ends at index 2. The type given here goes to the voices' copies alone; the
    // program's point stays plain until SetWavePointType paints it.
    h->MoveWavePoint(0, 1, 0.75f, 0.3f, kPointShaperB);
    TimeGraph expected = g;
    const float xs[] = {0.0f, 0.5f, 0.75f}, ys[] = {-1.0f, 1.0f, 0.3f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.points[i].x, xs[i]) << i;
        EXPECT_EQ(g.points[i].y, ys[i]) << i;
        EXPECT_EQ(g.points[i].type, kPointPlain) << i;
    }
    // The reference is recomputed from the program's points after the move, so a voice still
    // holding the DC offset of the old shape fails below.
    expected.RunEvalDC();
    for (const Voice* v : part) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v->pGraph->points[i].x, xs[i]) << i;
            EXPECT_EQ(v->pGraph->points[i].y, ys[i]) << i;
            EXPECT_EQ(v->pGraph->points[i].type, i == 2 ? kPointShaperB : kPointPlain) << i;
        }
        EXPECT_EQ(v->pGraph->dcOffset, expected.dcOffset);
    }

    // The reverse of the move: painting a type changes the program and leaves the voices with the
    // type the move gave them.
    h->SetWavePointType(0, 2, kPointShaperC);
    EXPECT_EQ(g.points[2].type, kPointShaperC);
    EXPECT_EQ(part[0]->pGraph->points[2].type, kPointShaperB);

    // The same change made directly on a copy gives the expected bytes, so the edit must do what
    // SetOne does and touch nothing else in the envelope.
    ADSRgraph pitch = I().pitchADSR;
    pitch.SetOne(1, 0.5f, 0.3f);
    h->SetEnvelopePoint(0, 2, 1, 0.5f, 0.3f);
    EXPECT_EQ(std::memcmp(&pitch, &I().pitchADSR, sizeof pitch), 0);
    // Envelope numbers run from 0 to 8: 2 is the pitch envelope, 8 the last LFO's speed envelope,
    // and 9 is the first to give null.
    EXPECT_EQ(LumraSorak::InstrumentEnvelope(I(), 2), &I().pitchADSR);
    EXPECT_EQ(LumraSorak::InstrumentEnvelope(I(), 8), &I().lfo[2].speedADSR);
    EXPECT_EQ(LumraSorak::InstrumentEnvelope(I(), 9), nullptr);

    std::vector<uint8_t> before(sizeof(Program));
    std::memcpy(before.data(), &h.program(), sizeof(Program));
    const TimeGraph copyBefore = *part[0]->pGraph;
    // Each entry has one value out of range: instruments end at 3, this waveform's points at 2,
    // and types at 4. A negative type goes to MoveWavePoint as it is but to SetWavePointType as 0;
    // that call gets its own negative type after the loop.
    for (auto [instrument, point, type] : {std::tuple{-1, 1, 0}, {4, 1, 0}, {0, -1, 0}, {0, 3, 0}, {0, 16, 0},
                                           {0, 1, 5}, {0, 1, -2}}) {
        h->MoveWavePoint(instrument, point, 0.1f, 0.1f, type);
        h->SetWavePointType(instrument, point, type < 0 ? 0 : type);
    }
    h->SetWavePointType(0, 1, -1);
    // Envelopes end at 8 and their points at 3, so 9 and 4 are the first values past each end.
    for (auto [envelope, point] : {std::pair{-1, 1}, {9, 1}, {2, -1}, {2, 4}})
        h->SetEnvelopePoint(0, envelope, point, 0.1f, 0.1f);
    h->SetEnvelopePoint(4, 2, 1, 0.1f, 0.1f);
    EXPECT_EQ(std::memcmp(before.data(), &h.program(), sizeof(Program)), 0);
    EXPECT_EQ(std::memcmp(&copyBefore, part[0]->pGraph, sizeof copyBefore), 0);
}

// The table says where each id stores and how far it reaches; the ids are
// those saved states and hosts use.
TEST_F(Parameters, TableScopesAndRanges)
{
    const std::vector<int> instrumentIds = [] {
        std::vector<int> ids;
        for (int i = 1; i <= 40; ++i)
            ids.push_back(i);
        for (int i : {42, 60, 89})
            ids.push_back(i);
        for (int i = 44; i <= 57; ++i)
            ids.push_back(i);
        for (int i = 75; i <= 86; ++i)
            ids.push_back(i);
        return ids;
    }();
    const std::vector<int> programIds = {41, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 87, 93};
    const std::vector<int> fieldless = {0, 43, 58, 59, 88, 90, 91, 92};
    // 69 + 17 + 8 = 94 ids. An id added to the table must also go into one of the three lists, or
    // the test stops here.
    ASSERT_EQ(instrumentIds.size() + programIds.size() + fieldless.size(), size_t(kNumParams));

    Program& P = h.program();
    // Instrument 1, not 0, so that a row which ignores the instrument it is given and reaches into
    // the first one lands outside the range checked below.
    Instrument& inst = P.insts[1];
    const auto within = [](const void* field, const void* object, size_t size) {
        const auto* f = static_cast<const char*>(field);
        const auto* o = static_cast<const char*>(object);
        // The whole float must fit inside the object, not just its first byte.
        return f >= o && f + sizeof(float) <= o + size;
    };
    for (int id : instrumentIds) {
        const ParamInfo& row = kParamTable[id];
        EXPECT_EQ(row.scope, ParamScope::kInstrument) << id;
        // An assertion, because the next check calls the pointer.
        ASSERT_NE(row.field, nullptr) << id;
        EXPECT_TRUE(within(row.field(P, inst), &inst, sizeof inst)) << id;
    }
    for (int id : programIds) {
        const ParamInfo& row = kParamTable[id];
        EXPECT_EQ(row.scope, ParamScope::kProgram) << id;
        ASSERT_NE(row.field, nullptr) << id;
        const float* field = row.field(P, inst);
        EXPECT_TRUE(within(field, &P, sizeof P)) << id;
        // The instruments are stored inside the program, so lying within the program is not
        // enough: a program id must also stay clear of their array.
        EXPECT_FALSE(within(field, P.insts, sizeof P.insts)) << id;
    }
    for (int id : fieldless) {
        EXPECT_EQ(kParamTable[id].scope, ParamScope::kNone) << id;
        EXPECT_EQ(kParamTable[id].field, nullptr) << id;
    }

    // Whole-number selectors reach their last member; everything else 0..1.
    const std::vector<std::pair<int, float>> wholeMax = {{22, 5.0f}, {29, 3.0f}, {33, 3.0f}, {38, 3.0f},
                                                         {47, 4.0f}, {49, 4.0f}, {51, 4.0f}, {89, 4.0f},
                                                         {93, 3.0f}};
    // Runs one id past each end of the table. Those ids clamp to 0..1 like an ordinary one, but
    // have no row to look up, hence the bounds check before the table is read.
    for (int id = -1; id <= kNumParams; ++id) {
        float max = 1.0f;
        bool whole = false;
        for (const auto& [wholeId, m] : wholeMax) {
            if (wholeId == id) {
                max = m;
                whole = true;
            }
        }
        EXPECT_EQ(LumraSorak::ClampParameter(id, 100.0f), max) << id;
        EXPECT_EQ(LumraSorak::ClampParameter(id, -1.0f), 0.0f) << id;
        if (id >= 0 && id < kNumParams) {
            EXPECT_EQ(kParamTable[id].whole, whole) << id;
        }
    }
}

TEST_F(Parameters, GetReturnsWhatSetStored)
{
    for (int index = 0; index < kNumParams; ++index) {
        if (index == 89 || index == 93)
            continue;  // covered below: they change what later calls address
        // 0.375 is exact in binary and within 0..1, so clamping leaves it alone. The four
        // selectors named here get whole numbers above 1, which would come back as 1 if their
        // wider range were lost.
        const float value = index == 22 ? 3.0f : (index == 47 || index == 49 || index == 51 ? 4.0f : 0.375f);
        h->setParameter(index, value);
        const float got = h->getParameter(index);
        // Ids without a field read 0 whatever was set, so a zero is not compared.
        if (got != 0.0f || value == 0.0f) {
            EXPECT_EQ(got, value) << index;
        }
    }
    // Selecting instrument 2 first sends the ring source to that instrument, which the last check
    // confirms.
    h->setParameter(93, 2.0f);
    EXPECT_EQ(h->getParameter(93), 2.0f);
    h->setParameter(89, 3.0f);
    EXPECT_EQ(h->getParameter(89), 3.0f);
    EXPECT_EQ(I(2).parXby, 3.0f);
}

TEST_F(Parameters, SelectedInstrumentAndItsVoices)
{
    h->setParameter(93, 2.7f);  // out of a host's range is clamped; 2.7 truncates to 2
    h->setParameter(22, 3.0f);
    EXPECT_EQ(I(2).parFilterType, 3.0f);
    for (int j = 2; j < kNumVoices; j += 4)
        EXPECT_EQ(h->voices[j]->filter.type, 3) << j;
    // Voice 0 plays instrument 0, so the change must not have spread beyond the selected
    // instrument.
    EXPECT_NE(h->voices[0]->filter.type, 3);
}

// Finite values out of range are clamped to the nearer end, while NaN and the infinities are
// dropped and the old value stays: +inf does not become 1.
TEST_F(Parameters, HostileValues)
{
    struct Case {
        int index;
        float value;
        float stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {23, 7.0f, 1.0f},    {23, -2.0f, 0.0f},   {22, 9.0f, 5.0f},   {22, -1.0f, 0.0f},
        {29, 8.0f, 3.0f},    {47, 11.0f, 4.0f},   {89, 17.0f, 4.0f},  {93, 12.0f, 3.0f},
        {93, -4.0f, 0.0f},   {71, 1e30f, 1.0f},
    };
    for (const auto& c : cases) {
        h->setParameter(c.index, c.value);
        EXPECT_EQ(h->getParameter(c.index), c.stored) << c.index << " " << c.value;
    }
    // I() below reads instrument 0, so that one has to be the selected one.
    h->setParameter(93, 0.0f);
    h->setParameter(23, 0.25f);
    for (float bad : {nan, inf, -inf}) {
        h->setParameter(23, bad);
        EXPECT_EQ(I().parFilterFreq, 0.25f);
    }
}

// A change of phase moves a waveform's position by the difference between new and old value, so a
// sounding voice keeps its place in the cycle: from 0.25 to 0.5 it moves on by 0.25. Voice 4
// belongs to the same instrument but has no note, and it follows too.
TEST_F(Parameters, WaveformPhaseShift)
{
    h->setParameter(17, 0.25f);
    h->NoteOn(60, 100, 0);
    const float before = h->voices[0]->pGraph->position;
    h->setParameter(17, 0.25f);  // unchanged value: nothing moves
    EXPECT_EQ(h->voices[0]->pGraph->position, before);
    h->setParameter(17, 0.5f);
    EXPECT_NEAR(h->voices[0]->pGraph->position, before + 0.25f, 1e-6f);
    EXPECT_NEAR(h->voices[4]->pGraph->position, 0.5f, 1e-6f);
}

// The value is the source instrument's number plus one, and 0 means none: 3 links voice g to voice
// g + 2 of the same group of four. The fraction is tried while a partner is set, so it has to
// clear the link and not merely leave it empty.
TEST_F(Parameters, RingSourceStaysInTheGroup)
{
    h->setParameter(89, 3.0f);  // instrument 0 modulated by instrument 2
    for (int g = 0; g < kNumVoices; g += 4)
        EXPECT_EQ(h->voices[g]->ringPartner, h->voices[g + 2]);
    h->setParameter(89, 0.5f);  // a fraction of a host's 0..1 range
    for (int g = 0; g < kNumVoices; g += 4)
        EXPECT_EQ(h->voices[g]->ringPartner, nullptr) << g;
    h->setParameter(89, 0.0f);
    for (int g = 0; g < kNumVoices; g += 4)
        EXPECT_EQ(h->voices[g]->ringPartner, nullptr);
}

// The voices' DC correction follows the interpolation at once, as a program
// load would compute it, so that a change plays as the program saved with it
// plays when loaded. The stored waveform keeps its bytes.
TEST_F(Parameters, InterpolationChangeRecomputesTheVoicesDC)
{
    // Starts from mode 0 so that the later change to 3 is a real one.
    h->setParameter(60, 0.0f);
    h->NoteOn(60, 100, 0);
    const float instrumentDC = I().pWaveform.dcOffset;
    const float voiceDC = h->voices[0]->pGraph->dcOffset;
    h->setParameter(60, 1.0f);  // the ramp mode, whose mean is another
    TimeGraph expected = *h->voices[0]->pGraph;
    expected.RunEvalDC();
    // If both modes had the same mean, the checks below would pass without any recomputation, so
    // the test stops here in that case.
    ASSERT_NE(expected.dcOffset, voiceDC);
    EXPECT_EQ(I().pWaveform.interpolation, 3);
    EXPECT_EQ(I().pWaveform.dcOffset, instrumentDC);
    for (int j = 0; j < kNumVoices; j += 4) {
        EXPECT_EQ(h->voices[j]->pGraph->interpolation, 3) << j;
        EXPECT_EQ(h->voices[j]->pGraph->dcOffset, expected.dcOffset) << j;
    }
}

// A voice holds a pointer to its controller's value, so later wheel or breath movement reaches it
// without another set. The last choice points at a zero inside the voice itself, which spares the
// reader a null check.
TEST_F(Parameters, ControllerSources)
{
    h->setParameter(77, 0.5f);  // volume follows the modulation wheel
    EXPECT_EQ(h->voices[0]->ctrlVolume, &h->modulation);
    h->setParameter(77, 0.75f);
    EXPECT_EQ(h->voices[0]->ctrlVolume, &h->breath);
    h->setParameter(77, 1.0f);
    EXPECT_EQ(h->voices[0]->ctrlVolume, &h->voices[0]->zero);
}

// The 0..1 range covers one full turn, so 0.5 becomes pi, in the instrument and in the shapers its
// voices use.
TEST_F(Parameters, ShaperPhaseReachesVoices)
{
    h->setParameter(7, 0.5f);
    EXPECT_FLOAT_EQ(I().shaper[0].startPhase, 3.1415927f);
    for (int j = 0; j < kNumVoices; j += 4)
        EXPECT_FLOAT_EQ(h->voices[j]->pShaper[0]->startPhase, 3.1415927f);
}

// The three lengths fit 60 s / (15 + 256 * value) at 44.1 kHz: 4 s, then 60 / 40.6 s, then 60 /
// 271 s. The position 50,000 lies between the last two. Keeping it when it still fits lets the
// delay run on; past the new end it would point outside the delay's length, so it goes back to 0.
TEST_F(Parameters, DelayLengthResetsPositionOnlyWhenShorter)
{
    h->setParameter(45, 0.0f);  // 176,400
    h->delayPos[0] = 50000;
    h->setParameter(45, 0.1f);  // 60 / 40.6 s = 65,172 samples: still longer
    EXPECT_EQ(h->delayPos[0], 50000);
    h->setParameter(45, 1.0f);  // 9,763 samples: shorter than the position
    EXPECT_EQ(h->delayPos[0], 0);
}

}  // namespace
