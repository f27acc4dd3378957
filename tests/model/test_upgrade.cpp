/*
 * Checks how a Program120 record and a whole old bank are carried over into the current layout.
 * The main test writes recognisable numbers at raw byte offsets, runs Upgrade on a program that
 * already holds other values, and looks each number up in its new field. This separates three
 * groups: values taken from the old record, values set anew by the upgrade, and values left as
 * they were. The shorter tests cover point counts out of range, names that fill their field, and
 * which programs of a bank are touched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ProgramData.h"
#include "model/Program120.h"

namespace {

// An old-layout program built from raw offsets, so the test checks the byte
// positions themselves and not only the struct that mirrors them.
class OldProgram {
public:
    std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(Program120), 0);

    // The writers copy 4, 4 and 2 bytes to a byte offset from the start of the program. The offset
    // isn't checked, so offset and size together must stay within Program120.
    void F(size_t offset, float v) { std::memcpy(&bytes[offset], &v, 4); }
    void I(size_t offset, int32_t v) { std::memcpy(&bytes[offset], &v, 4); }
    void S(size_t offset, int16_t v) { std::memcpy(&bytes[offset], &v, 2); }
    // The pointer looks into the vector, so it is good only while this object lives and bytes
    // isn't resized.
    const Program120* Get() const { return reinterpret_cast<const Program120*>(bytes.data()); }
};

// Distance in bytes from one old instrument to the next. The four of them end at 10160, ahead of
// the program parameters at 10296.
constexpr size_t kInst = 2540;

TEST(Upgrade, FieldsLandWhereTheyBelong)
{
    OldProgram old;
    // Thirteen program floats with the values 0.01 to 0.13, so a shift by one place shows up: the
    // first must arrive as parReverbWet and the last two as parPolyphony and parGlobalPortaSpeed.
    for (int i = 0; i < 13; ++i)
        old.F(10296 + 4 * i, 0.01f * (i + 1));
    old.F(10348, 99.0f);  // not read
    old.F(10352, 0.0f);   // env trigger
    old.F(10356, 3.0f);   // category (raw)
    std::memcpy(&old.bytes[10388], "OldName", 8);

    for (int k = 0; k < 4; ++k) {
        const size_t base = k * kInst;
        // The value names both parameter and instrument: parameter 50 of instrument 2 is 2.05. The
        // checks below repeat the same expression, which is why exact comparison holds.
        for (int i = 0; i < 57; ++i)
            old.F(base + 1644 + 4 * i, 0.001f * i + k);
        // Waveform: three points stored out of x order.
        old.I(base + 304, 3);
        const float pts[3][2] = {{0.5f, 0.1f}, {0.0f, 0.2f}, {0.25f, -0.3f}};
        // An old point takes 24 bytes, with x at 0, y at 16 and a 16-bit type at 20. The type
        // records the order of storage and lets the checks follow each point through the sort.
        for (int i = 0; i < 3; ++i) {
            old.F(base + 308 + 24 * i, pts[i][0]);
            old.F(base + 308 + 24 * i + 16, pts[i][1]);
            old.S(base + 308 + 24 * i + 20, static_cast<int16_t>(i + 1));
        }
        // Envelopes: eight floats each, old interval and mode that must be replaced.
        for (size_t env : {972u, 1016u, 1060u}) {
            // The offset is part of the value, so the three envelopes can't be mistaken for one
            // another: float 7 of the one at 972 is 0.7 + 0.972.
            for (int i = 0; i < 8; ++i)
                old.F(base + env + 4 * i, 0.1f * i + env / 1000.0f);
            old.F(base + env + 32, 32.0f);
            old.I(base + env + 36, 0);
        }
        for (int j = 0; j < 3; ++j) {
            // Three blocks of 180 bytes from 1104 end at 1644, exactly where the instrument's
            // parameters begin.
            const size_t lfo = base + 1104 + 180 * j;
            old.F(lfo + 0, 2.0f);     // waveform
            old.F(lfo + 4, 0.75f);    // volume
            old.F(lfo + 8, 50.0f);    // frequency
            old.F(lfo + 12, 1.5f);    // start phase
            old.I(lfo + 16, 3);       // type
            for (int i = 0; i < 8; ++i) {
                old.F(lfo + 80 + 4 * i, 0.2f + i);
                old.F(lfo + 124 + 4 * i, 0.3f + i);
            }
            old.F(lfo + 168, 2.0f);
            old.F(lfo + 172, 0.6f);
            old.F(lfo + 176, 1.0f);
        }
    }

    auto p = std::make_unique<Program>();
    p->Set(nullptr, 0);
    p->SetName("Keep Me");
    // These two are set away from zero to tell kept from reset: the current instrument must still
    // be 2 after the upgrade, while solo must go back to 0.
    p->parCurrentInstrument = 2;
    p->parSoloOnOff = 1;
    p->Upgrade(old.Get());

    EXPECT_STREQ(p->name, "OldName");  // the user's name comes along
    EXPECT_EQ(p->parCurrentInstrument, 2.0f);
    EXPECT_EQ(p->parSoloOnOff, 0.0f);
    EXPECT_EQ(p->parReverbWet, 0.01f);
    EXPECT_EQ(p->parPolyphony, 0.12f);
    EXPECT_EQ(p->parGlobalPortaSpeed, 0.13f);
    // This would be 99 if the float at 10348 were carried over.
    EXPECT_EQ(p->unused10556, 0.0f);
    EXPECT_EQ(p->parGlobalEnvTrigger, 0.0f);
    EXPECT_EQ(p->parGlobalCategory, 3.0f);

    for (int k = 0; k < 4; ++k) {
        const Instrument& inst = p->insts[k];
        EXPECT_EQ(inst.parShaperGainA, 0.0f + k);
        EXPECT_EQ(inst.parDelayFeedback, 0.001f * 50 + k);
        EXPECT_EQ(inst.parModOptionsPitch, 0.001f * 51 + k);
        EXPECT_EQ(inst.parModGainVolume, 0.001f * 56 + k);

        const TimeGraph& g = inst.pWaveform;
        ASSERT_EQ(g.numPoints, 3);
        EXPECT_EQ(g.points[0].x, 0.0f);
        // Type 2 marks the point stored second, the one with x = 0, so the type has moved along
        // with its point.
        EXPECT_EQ(g.points[0].type, 2);
        EXPECT_EQ(g.points[1].x, 0.25f);
        EXPECT_EQ(g.points[1].y, -0.3f);
        EXPECT_EQ(g.points[2].x, 0.5f);
        EXPECT_EQ(g.points[2].xEnd, 1.0f);

        EXPECT_EQ(inst.ampADSR.mode, 1);
        EXPECT_EQ(inst.ampADSR.interval, 1.0f);
        EXPECT_EQ(inst.ampADSR.Time(3), 0.1f * 7 + 0.972f);
        EXPECT_EQ(inst.pitchADSR.mode, 0);
        // The upgrade sets its own values here and neither copies the old 32 nor uses the default
        // of a new program, which is 32 as well.
        EXPECT_EQ(inst.pitchADSR.interval, 16.0f);
        EXPECT_EQ(inst.filterADSR.mode, 1);
        EXPECT_EQ(inst.filterADSR.Level(0), 1.06f);

        for (const LFOblock& b : inst.lfo) {
            EXPECT_EQ(b.waveform, 2.0f);
            EXPECT_EQ(b.LFO.volume, 0.75f);
            EXPECT_EQ(b.LFO.frequency, 50.0f);
            EXPECT_EQ(b.LFO.startPhase, 1.5f);
            EXPECT_EQ(b.LFO.type, 3);
            EXPECT_EQ(b.gainADSR.Level(0), 0.2f);
            EXPECT_EQ(b.gainADSR.mode, 1);
            EXPECT_EQ(b.speedADSR.Time(3), 7.3f);
            // Mode 1 is also specific to upgraded programs; Set gives the speed envelope mode 0.
            EXPECT_EQ(b.speedADSR.mode, 1);
            EXPECT_EQ(b.speedADSR.interval, 16.0f);
            EXPECT_EQ(b.parModOptionsLfo, 2.0f);
            EXPECT_EQ(b.parModGainLfo, 0.6f);
            EXPECT_EQ(b.parTrigger, 1.0f);
        }
        // Shapers are not part of the old record and stay as they were.
        EXPECT_EQ(inst.shaper[0].frequency, 0.0f);
    }
}

TEST(Upgrade, TooManyOldPointsGiveSixteen)
{
    auto old = std::make_unique<Program120>();
    old->insts[0].pWaveform.numPoints = 40;
    // The x values fall from 1 to 1/16, so after sorting the last stored point comes first. Only
    // 16 slots exist, whatever the count says.
    for (int i = 0; i < 16; ++i)
        old->insts[0].pWaveform.points[i].x = 1.0f - i / 16.0f;
    old->insts[1].pWaveform.numPoints = -5;
    auto p = std::make_unique<Program>();
    p->Upgrade(old.get());
    EXPECT_EQ(p->insts[0].pWaveform.numPoints, 16);
    EXPECT_EQ(p->insts[0].pWaveform.points[0].x, 1.0f / 16.0f);
    // A negative count gives an empty waveform here, unlike RepairProgram, which leaves one point.
    EXPECT_EQ(p->insts[1].pWaveform.numPoints, 0);
    EXPECT_STREQ(old->name, "Init");
}

TEST(Upgrade, NameIsCopiedBoundedAndTerminated)
{
    auto old = std::make_unique<Program120>();
    auto p = std::make_unique<Program>();
    p->Set(nullptr, 0);
    std::memset(p->name, 'x', sizeof(p->name));  // nothing of the previous name stays
    std::memset(old->name, 'N', sizeof(old->name));  // no terminator in the old field
    p->Upgrade(old.get());
    // The old field is full, so its last character gives way to the terminator. strnlen keeps the
    // count within the new field.
    EXPECT_EQ(strnlen(p->name, sizeof(p->name)), sizeof(old->name) - 1);
    EXPECT_EQ(p->name[0], 'N');
    // Everything from the terminator to the end of the longer new field must be zero, so none of
    // the 'x' bytes remain behind the name.
    for (size_t i = sizeof(old->name) - 1; i < sizeof(p->name); ++i)
        ASSERT_EQ(p->name[i], '\0') << i;
}

TEST(Upgrade, AUtf8NameIsCutBeforeACharacter)
{
    auto old = std::make_unique<Program120>();
    // Stepping by two relies on an even size of the old name field. The last character would lose
    // its second byte to the terminator, so it is dropped whole and two bytes fewer remain.
    for (size_t i = 0; i < sizeof(old->name); i += 2)
        std::memcpy(old->name + i, "\xC3\x9C", 2);  // Ü, no terminator in the old field
    auto p = std::make_unique<Program>();
    p->Upgrade(old.get());
    EXPECT_EQ(std::strlen(p->name), sizeof(old->name) - 2);
    EXPECT_EQ(std::memcmp(p->name, old->name, sizeof(old->name) - 2), 0);
}

TEST(Upgrade, BankUpgradeTouchesFirstHalfOnly)
{
    auto old = std::make_unique<ProgramData120>();
    std::memset(static_cast<void*>(old.get()), 0, sizeof(ProgramData120));
    // Element 10 of the thirteen floats lies at 10296 + 40 = 10336 in the old program and arrives
    // as parGlobalVolume.
    for (auto& prog : old->programs)
        prog.programPar[10] = 0.25f;  // volume
    auto bank = std::make_unique<ProgramData>();
    bank->version = 130;
    bank->Upgrade(old.get());
    EXPECT_EQ(bank->version, 131);
    EXPECT_EQ(bank->programs[0].parGlobalVolume, 0.25f);
    EXPECT_EQ(bank->programs[127].parGlobalVolume, 0.25f);
    // Program 128 has no counterpart in the old bank and keeps the 0.5 its constructor gave it,
    // while 127 is the last to be replaced.
    EXPECT_EQ(bank->programs[128].parGlobalVolume, 0.5f);
}

}  // namespace
