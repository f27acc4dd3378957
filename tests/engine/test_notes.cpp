#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "engine/Processor.h"

namespace {

// Voices of group g as seen by the allocation: notes and return notes.
struct Group {
    int note;
    int returnNote;
    bool held;
};
Group GroupState(LumraSorak& e, int g)
{
    Voice* v = e.voices[4 * g];
    return {v->note, v->returnNote, v->keyHeld};
}

class Notes : public ::testing::Test {
protected:
    test::Harness h{44100.0f, 4};
    void Poly(float p) { h->setParameter(72, p); }
};

TEST_F(Notes, MonophonicReturnToHeldKey)
{
    Poly(0.0f);
    ASSERT_EQ(h.program().voiceLimit, 4);
    h->NoteOn(60, 80, 0);
    h.Render(64);
    h->NoteOn(64, 100, 0);
    EXPECT_EQ(GroupState(*h, 0).note, 64);
    EXPECT_EQ(GroupState(*h, 0).returnNote, 60);
    h->NoteOff(64);  // 60 still held: the voices go back to it, with its velocity
    EXPECT_EQ(GroupState(*h, 0).note, 60);
    EXPECT_EQ(GroupState(*h, 0).returnNote, -1);
    EXPECT_TRUE(GroupState(*h, 0).held);
    EXPECT_FLOAT_EQ(h->voices[0]->ampLevel, 80 / 128.0f);
    h->NoteOff(60);
    EXPECT_EQ(GroupState(*h, 0).note, -1);
    EXPECT_FALSE(GroupState(*h, 0).held);
}

TEST_F(Notes, ReleasedOldKeyIsNotReturnedTo)
{
    Poly(0.0f);
    h->NoteOn(60, 80, 0);
    h->NoteOn(64, 100, 0);
    h->NoteOff(60);  // nothing plays 60 any more
    EXPECT_EQ(GroupState(*h, 0).note, 64);
    h->NoteOff(64);
    EXPECT_EQ(GroupState(*h, 0).note, -1);
    EXPECT_FALSE(GroupState(*h, 0).held);
}

TEST_F(Notes, ReturnMemoryIsOneDeep)
{
    Poly(0.0f);
    h->NoteOn(60, 80, 0);
    h->NoteOn(62, 80, 0);
    h->NoteOn(64, 80, 0);
    h->NoteOff(64);
    EXPECT_EQ(GroupState(*h, 0).note, 62);
    h->NoteOff(62);  // 60 is held but was forgotten
    EXPECT_EQ(GroupState(*h, 0).note, -1);
}

TEST_F(Notes, FreeGroupsInOrderThenPolyphonyLimit)
{
    Poly(0.0f);
    h->setParameter(72, 1.0f / 15.0f);  // two groups
    ASSERT_EQ(h.program().voiceLimit, 8);
    h->NoteOn(60, 80, 0);
    EXPECT_EQ(h->lastGroup, 0);
    h.Render(10);
    h->NoteOn(62, 80, 0);
    EXPECT_EQ(h->lastGroup, 4);
    h.Render(10);
    h->NoteOn(64, 80, 0);  // limit reached: the oldest group is stolen
    EXPECT_EQ(h->lastGroup, 0);
    EXPECT_EQ(GroupState(*h, 0).returnNote, 60);
    EXPECT_EQ(h->voices[8]->age, 0);  // never beyond the limit
}

TEST_F(Notes, ReleasedGroupIsPreferredOverOlderHeldGroup)
{
    h->setParameter(72, 2.0f / 15.0f);  // three groups
    h->NoteOn(60, 80, 0);  // group 0: oldest, held
    h.Render(100);
    h->NoteOn(62, 80, 0);  // group 1
    h.Render(50);
    h->NoteOn(64, 80, 0);  // group 2
    h.Render(10);
    h->NoteOff(62);
    h->NoteOff(64);
    h->NoteOn(67, 80, 0);
    EXPECT_EQ(h->lastGroup, 4);  // the released group with the larger age sum
}

TEST_F(Notes, EqualAgesTakeTheLowestGroup)
{
    h->setParameter(72, 1.0f / 15.0f);
    h->NoteOn(60, 80, 0);
    h->NoteOn(62, 80, 0);  // both start with age 1
    h->NoteOn(64, 80, 0);
    EXPECT_EQ(h->lastGroup, 0);
}

// The voice loops: the plain definition, four lanes, and eight lanes where
// the processor has them.
enum class Loop { plain, fourLanes, eightLanes };
std::vector<Loop> Loops()
{
    std::vector<Loop> loops{Loop::plain, Loop::fourLanes};
    if (ProcessorHasAVX2())
        loops.push_back(Loop::eightLanes);
    return loops;
}
void UseLoop(LumraSorak& e, Loop loop)
{
    e.plainVoiceLoop = loop == Loop::plain;
    e.wideVoiceLanes = loop == Loop::eightLanes;
}

// A note's age counts on for as long as it sounds: after any hold, a new note
// takes the older of two held groups. Key 48, then key 55 a second later;
// 48 released; key 64 (on 48's group) 11 s after 55, key 72 `hold` seconds
// after 64. Rendering hours is left out: the ages are set to theirs one
// block before key 72, and that block is rendered, in each voice loop.
TEST(NoteAges, TheOldestHeldGroupIsTakenAfterAnyHold)
{
    struct LongHold {
        float rate;
        double hold;  // seconds
    };
    const double year = 365.25 * 86400.0;
    // 2^31 samples are 5592 s at 384 kHz and 48696 s at 44.1 kHz.
    const LongHold cases[] = {
        {384000.0f, 60.0},
        {384000.0f, 5500.0},
        {384000.0f, 5600.0},
        {44100.0f, 48600.0},
        {44100.0f, 48800.0},
        {384000.0f, 86400.0},  // the host's longest song
        {384000.0f, 10.0 * year},
    };
    constexpr int kBlock = 4096;
    for (const LongHold& c : cases) {
        for (Loop loop : Loops()) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, held " << c.hold << " s, loop " << int(loop));
            test::Harness h(c.rate, 4);
            UseLoop(*h, loop);
            h->setParameter(72, 1.0f / 15.0f);  // two groups
            h->NoteOn(48, 100, 0);
            h.Render(64);
            h->NoteOn(55, 100, 0);
            h.Render(64);
            h->NoteOff(48);
            h->NoteOn(64, 100, 0);
            ASSERT_EQ(h->lastGroup, 0);
            const auto older = static_cast<int64_t>(std::llround((c.hold + 11.0) * c.rate));
            const auto newer = static_cast<int64_t>(std::llround(c.hold * c.rate));
            for (int k = 0; k < 4; ++k) {
                h->voices[k]->age = newer - kBlock;
                h->voices[4 + k]->age = older - kBlock;
            }
            h.Render(kBlock, 512);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(h->voices[k]->age, newer) << "voice " << k;
                EXPECT_EQ(h->voices[4 + k]->age, older) << "voice " << 4 + k;
            }
            h->NoteOn(72, 100, 0);
            EXPECT_EQ(h->lastGroup, 4);
            EXPECT_EQ(GroupState(*h, 0).note, 64);
            EXPECT_EQ(GroupState(*h, 1).note, 72);
        }
    }
}

// Seeded search: every group held, each voice's age drawn near 2^31, 2^32,
// 2^46 (over ten years at 384 kHz) or small, equal sums made on purpose. A
// block later each voice is exactly that block older, and a new note takes
// the group with the largest sum of its voices' ages, the lowest of equal
// ones.
TEST(NoteAges, RandomHeldAgesFollowTheRule)
{
    std::mt19937_64 random(88);
    const int64_t marks[] = {0, int64_t{1} << 31, int64_t{1} << 32, int64_t{1} << 46};
    const std::vector<Loop> loops = Loops();
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const int groups = 2 + static_cast<int>(random() % 15);
        test::Harness h(44100.0f, 4);
        UseLoop(*h, loops[random() % loops.size()]);
        h->setParameter(72, static_cast<float>(groups - 1) / 15.0f);
        ASSERT_EQ(h.program().voiceLimit, 4 * groups);
        for (int g = 0; g < groups; ++g)
            h->NoteOn(30 + g, 100, 0);
        std::vector<int64_t> age(4 * groups);
        for (int g = 0; g < groups; ++g) {
            const bool copy = g > 0 && random() % 4 == 0;
            const int from = copy ? static_cast<int>(random() % g) : 0;
            for (int k = 0; k < 4; ++k) {
                const int64_t mark = marks[random() % 4];
                const int64_t drawn = mark + static_cast<int64_t>(random() % (1u << 21)) - (mark ? 1 << 20 : -1);
                age[4 * g + k] = copy ? age[4 * from + (k + 1) % 4] : drawn;  // the same sum, another order
                h->voices[4 * g + k]->age = age[4 * g + k];
            }
        }
        const int frames = 1 + static_cast<int>(random() % 700);
        h.Render(frames, 128);
        int best = 0;
        int64_t bestSum = -1;
        for (int g = 0; g < groups; ++g) {
            int64_t sum = 0;
            for (int k = 0; k < 4; ++k) {
                const int j = 4 * g + k;
                ASSERT_EQ(h->voices[j]->age, age[j] + frames) << "voice " << j;
                sum += age[j] + frames;
            }
            if (sum > bestSum)
                bestSum = sum, best = g;
        }
        h->NoteOn(100, 100, 0);
        EXPECT_EQ(h->lastGroup, 4 * best);
    }
}

TEST_F(Notes, PartSoloStartsOnlyTheSelectedInstrument)
{
    h.program().parSoloOnOff = 1.0f;
    h.program().parCurrentInstrument = 2.0f;
    h->NoteOn(60, 80, 0);
    EXPECT_EQ(h->voices[0]->age, 0);
    EXPECT_EQ(h->voices[1]->age, 0);
    EXPECT_EQ(h->voices[2]->age, 1);
    EXPECT_EQ(h->voices[3]->age, 0);
    h.program().insts[2].parInstOnOff = 0.0f;
    h->NoteOn(62, 70, 0);
    EXPECT_EQ(h->keyVelocity[62], 71);  // the key counts even when nothing starts
    EXPECT_EQ(h->lastGroup, 4);
    EXPECT_EQ(h->voices[6]->age, 0);
}

TEST_F(Notes, OffInstrumentsDoNotStart)
{
    h.program().insts[1].parInstOnOff = 0.0f;
    h->NoteOn(60, 80, 0);
    EXPECT_EQ(h->voices[0]->age, 1);
    EXPECT_EQ(h->voices[1]->age, 0);
}

TEST_F(Notes, OutOfRangeNotesAreIgnored)
{
    for (int bad : {-1, 128, 1000, -100000}) {
        h->NoteOn(bad, 80, 0);
        h->NoteOff(bad);
    }
    EXPECT_TRUE(h.AllVoicesFree());
}

TEST_F(Notes, NoteOffOfUnheldKeyReleasesItsVoices)
{
    h->NoteOn(60, 80, 0);
    h->keyVelocity[60] = 0;
    h->NoteOff(60);
    EXPECT_FALSE(h->voices[0]->keyHeld);
    h->NoteAllOff();
    h->NoteOff(60);
    for (int k = 0; k < kNumKeys; ++k)
        EXPECT_EQ(h->keyVelocity[k], 0);
}

TEST_F(Notes, NoteOffWhileStoppedIsAppliedOnRestart)
{
    h->NoteOn(60, 80, 0);
    h->KillProcess();
    h->NoteOff(60);  // arrives during a stop that does not release voices
    EXPECT_TRUE(h->voices[0]->keyHeld);
    h->RestartProcess();
    h.Render(16);
    EXPECT_FALSE(h->voices[0]->keyHeld);
    EXPECT_EQ(h->keyVelocity[60], 0);
}

// Every note ends, whatever happens between a note and its release. A
// sequence's steps: +K / -K a note-on / note-off of key K, S1 / S0 part solo
// on / off, #I the selected instrument, xI / oI instrument I switched off /
// on, and =a,b,c,d what the four voices of group 0 play at that point (-
// for none). Every sequence ends with its keys released: then no voice may
// hold a key, and all end within the release.
struct NoteSequence {
    const char* name;
    int groups;  // polyphony
    const char* steps;
};

void Play(test::Harness& h, const NoteSequence& c)
{
    std::istringstream steps(c.steps);
    std::string step;
    while (steps >> step) {
        SCOPED_TRACE("at " + step);
        const int n = step.size() > 1 && step[0] != '=' ? std::stoi(step.substr(1)) : 0;
        switch (step[0]) {
        case '+': h->NoteOn(n, 100, 0); break;
        case '-': h->NoteOff(n); break;
        case 'S': h->setParameter(41, static_cast<float>(n)); break;
        case '#': h->setParameter(93, static_cast<float>(n)); break;
        case 'x': h.program().insts[n].parInstOnOff = 0.0f; break;
        case 'o': h.program().insts[n].parInstOnOff = 1.0f; break;
        case '=': {
            std::istringstream notes(step.substr(1));
            std::string want;
            for (int k = 0; k < 4 && std::getline(notes, want, ','); ++k)
                EXPECT_EQ(h->voices[k]->note, want == "-" ? -1 : std::stoi(want)) << "voice " << k;
            break;
        }
        default: FAIL() << "unknown step";
        }
        h.Render(64);
    }
}

TEST(NoteSequences, EveryNoteEnds)
{
    const NoteSequence cases[] = {
        {"a key struck again", 1, "+60 +60 =60,60,60,60 -60 =-,-,-,-"},
        {"struck again over a held key, which it returns to", 1, "+60 +62 +62 -62 =60,60,60,60 -60"},
        {"struck again at 64 voices", 16, "+60 +60 -60"},
        {"the return to a held key", 1, "+60 +64 -64 =60,60,60,60 -60 =-,-,-,-"},
        {"solo, selection changed, later key released first", 1, "S1 #0 +60 #1 +62 =60,62,-,- -62 -60"},
        {"solo, selection changed, earlier key released first", 1, "S1 #0 +60 #1 +62 -60 =-,62,-,- -62"},
        {"solo, selection changed, two groups and three keys", 2, "S1 #0 +60 +62 #1 +64 -60 -62 -64"},
        {"solo, selection changed, a key struck again", 1, "S1 #0 +60 #1 +60 -60"},
        {"solo switched on over a held key", 1, "+60 S1 +62 =62,60,60,60 -62 =60,60,60,60 -60"},
        {"solo switched on, held key released first", 1, "+60 S1 +62 -60 =62,-,-,- -62"},
        {"solo switched off over a held key", 1, "S1 +60 S0 +62 -62 =60,-,-,- -60"},
        {"an instrument switched off over a held key", 1, "+60 x2 +62 =62,62,60,62 -62 =60,60,60,60 -60"},
        {"an instrument switched off, held key released first", 1, "+60 x2 +62 -60 -62"},
        {"an instrument switched off during a legato note", 1, "+60 +62 x2 -62 =60,60,-,60 -60"},
        {"an instrument switched on over a held key", 1, "x2 +60 o2 +62 -62 =60,60,-,60 -60"},
    };
    for (const NoteSequence& c : cases) {
        SCOPED_TRACE(c.name);
        test::Harness h(44100.0f, 4);
        h->setParameter(72, static_cast<float>(c.groups - 1) / 15.0f);
        Play(h, c);
        for (int k = 0; k < kNumKeys; ++k)
            ASSERT_EQ(h->keyVelocity[k], 0) << "the sequence leaves key " << k << " held";
        for (int j = 0; j < kNumVoices; ++j) {
            EXPECT_FALSE(h->voices[j]->keyHeld) << "voice " << j;
            EXPECT_EQ(h->voices[j]->note, -1) << "voice " << j;
        }
        h.Render(4410);
        EXPECT_TRUE(h.AllVoicesFree());
    }
}

}  // namespace
