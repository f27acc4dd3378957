// The program menus, the name field, previous/next, the program files through
// the file dialog, and the copy menus, driven as a user drives the window.
#include "editor/EditorHarness.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>

#include "editor/PresetMenus.h"
#include "editor/ProgramFiles.h"
#include "engine/LumraSorak.h"
#include "engine/CopyPaste.h"
#include "engine/FX_Chorus.h"
#include "engine/FX_Reverb.h"
#include "engine/Voice.h"
#include "support/UnitRender.h"

namespace fs = std::filesystem;

namespace editor_test {
namespace {

// The bank ordered by category as the factory bank is: Bass 0-32, Keys
// 33-66, Pads 67-87, then 28 programs in each of the other six menus.
inline void CategoryLayout(ProgramData& bank)
{
    const int counts[9] = {33, 34, 21, 28, 28, 28, 28, 28, 28};
    int p = 0;
    for (int c = 0; c < 9; ++c)
        for (int i = 0; i < counts[c]; ++i, ++p)
            bank.programs[p].parGlobalCategory = float(c) * 0.11111111f;
}

class ProgramMenus : public EditorFixture {
protected:
    ScriptedPopup popup;
    ScriptedText text;
    ScriptedFile file;
    fs::path dir;

    void SetUp() override
    {
        EditorFixture::SetUp();
        // A parameterised test's name holds a slash: the folder is one.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::temp_directory_path() / ("lumra-menus-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        CategoryLayout(engine->programData);
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        fs::remove_all(dir);
    }
    std::string In(const char* name) const { return (dir / name).string(); }
    Program& Bank(int n) { return engine->programData.programs[n]; }

    // Opens the program file menu and takes the given path through it.
    void FileMenu(KitMenuChoice choice)
    {
        popup.pick(std::move(choice));
        Click(45, 355);
    }
    void Select(int program)
    {
        SInt32 p = program;
        ASSERT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &p, sizeof p), noErr);
    }
    void CopyMenu(int tag, long entry)
    {
        popup.pick({entry});
        ClickControlRect(Editor()->copyMenus[tag - kTagCopyMenu]->size);
    }
    void ClickControlRect(const CRect& r) { Click(double(r.left + r.right) / 2, double(r.top + r.bottom) / 2); }
    std::vector<std::string> Titles(const COptionMenu* m) const
    {
        std::vector<std::string> t;
        for (long i = 0; i < m->getNbEntries(); ++i)
            t.push_back(m->getEntry(i)->isSeparator() ? "-" : m->getEntry(i)->getTitle());
        return t;
    }
};

TEST_F(ProgramMenus, FileMenuListsItsActionsAndTheBankByCategory)
{
    CreateUI();
    popup.cancel();
    Click(45, 355);
    ASSERT_EQ(popup.requests.size(), 1u);
    const KitMenuRequest& r = popup.requests[0];
    EXPECT_EQ(r.tag, kTagPresetFileMenu);
    ASSERT_EQ(r.entries.size(), 14u);
    const char* const titles[] = {"Load preset", "Save preset", "Reset current", "Category sort"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.entries[size_t(i)].title, titles[i]);
    EXPECT_TRUE(r.entries[4].separator);
    ASSERT_EQ(r.submenus.size(), 9u);
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(r.entries[size_t(5 + c)].title, presetmenus::kCategoryTitles[c]);
        EXPECT_EQ(r.submenus[size_t(r.entries[size_t(5 + c)].submenu)].tag, kTagCategoryMenu + c);
    }
    // "Bass:" lists programs 0-32 by name.
    const KitMenuRequest& bass = r.submenus[size_t(r.entries[5].submenu)];
    ASSERT_EQ(bass.entries.size(), 33u);
    for (int p = 0; p < 33; ++p)
        EXPECT_EQ(bass.entries[size_t(p)].title, Bank(p).name);
    EXPECT_EQ(engine->categoryCount[0], 33);
}

TEST_F(ProgramMenus, EntriesSelectTheProgramsTheyShowAndPositionsRoundTrip)
{
    CreateUI();
    FileMenu({6, 3});  // "Keys:", entry 3
    EXPECT_EQ(engine->currentProgram, 36);
    int menu = 0, entry = 0;
    ASSERT_TRUE(Editor()->FindPresetMenuPos(36, menu, entry));
    EXPECT_EQ(menu, 2);
    EXPECT_EQ(entry, 3);
    for (int p = 0; p < kNumPrograms; ++p) {
        ASSERT_TRUE(Editor()->FindPresetMenuPos(p, menu, entry)) << p;
        EXPECT_STREQ(Editor()->programMenus[menu]->getEntry(entry)->getTitle(), Bank(p).name) << p;
    }
    FileMenu({5 + 8, 0});  // "Misc:", entry 0
    EXPECT_EQ(std::string(Bank(engine->currentProgram).name),
              Editor()->programMenus[9]->getEntry(0)->getTitle());
}

TEST_F(ProgramMenus, PreviousAndNextWrapAround)
{
    CreateUI();
    ClickControlRect(Editor()->prevButton->size);
    EXPECT_EQ(engine->currentProgram, 255);  // press only: the release selects nothing
    ClickControlRect(Editor()->nextButton->size);
    EXPECT_EQ(engine->currentProgram, 0);
    ClickControlRect(Editor()->nextButton->size);
    EXPECT_EQ(engine->currentProgram, 1);
}

TEST_F(ProgramMenus, TypedNameKeepsItsFirst25Characters)
{
    Select(36);
    CreateUI();
    text.type("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    ClickControlRect(Editor()->nameField->size);
    ASSERT_EQ(text.requests.size(), 1u);
    EXPECT_STREQ(Bank(36).name, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_STREQ(Editor()->programMenus[2]->getEntry(3)->getTitle(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_STREQ(Editor()->nameField->getTextPointer(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
}

TEST_F(ProgramMenus, TypedNameKeepsNoControlBytesAndNoHalfCharacter)
{
    const struct {
        const char* typed;
        const char* name;
    } cases[] = {
        {"a\x01\x1b[2Jb", "a[2Jb"},
        // 24 letters and a 2-byte character: the cut at 25 bytes would split it.
        {"ABCDEFGHIJKLMNOPQRSTUVWX\xC3\xA9", "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    Select(36);
    CreateUI();
    for (const auto& c : cases) {
        text.type(c.typed);
        ClickControlRect(Editor()->nameField->size);
        EXPECT_STREQ(Bank(36).name, c.name) << c.typed;
        EXPECT_STREQ(Editor()->programMenus[2]->getEntry(3)->getTitle(), c.name) << c.typed;
        EXPECT_STREQ(Editor()->nameField->getTextPointer(), c.name) << c.typed;
    }
}

TEST_F(ProgramMenus, NamesThatAreNotTextListAndDraw)
{
    const char odd[] = {'B', char(0xFF), char(0xC3), char(0x28), 'x', 0};
    Bank(1).SetName(odd);
    Select(1);
    CreateUI();
    EXPECT_STREQ(Editor()->programMenus[1]->getEntry(1)->getTitle(), odd);
    EXPECT_STREQ(Editor()->nameField->getTextPointer(), odd);
    // The window draws them.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 400);
    {
        CDrawContext context(Frame(), s);
        Frame()->drawRect(&context, CRect(0, 0, 800, 400));
    }
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

TEST_F(ProgramMenus, CategorySortOfAShuffledBankPutsMenusAndBankInAgreement)
{
    // Shuffle the bank before the window opens; the unit sorts it back.
    std::mt19937 random(7);
    Program* first = engine->programData.programs;
    std::shuffle(first, first + kNumPrograms, random);
    Select(0);
    CreateUI();
    FileMenu({3});  // "Category sort"
    for (int c = 0; c < 9; ++c) {
        const COptionMenu* m = Editor()->programMenus[c + 1];
        for (long e = 0; e < m->getNbEntries(); ++e) {
            const int p = presetmenus::ProgramAt(engine->categoryCount, c, int(e));
            ASSERT_STREQ(m->getEntry(e)->getTitle(), Bank(p).name) << c << " " << e;
            EXPECT_EQ(presetmenus::Bucket(Bank(p)), c);
        }
    }
    // Entry e of menu n selects the program it shows.
    FileMenu({5 + 2, 4});
    EXPECT_STREQ(Bank(engine->currentProgram).name, Editor()->programMenus[3]->getEntry(4)->getTitle());
}

TEST_F(ProgramMenus, ResetCurrentRefillsTheFactoryProgram)
{
    Select(40);
    CreateUI();
    const float factory = Bank(40).insts[0].parFilterFreq;
    HostSets(23, factory > 0.5f ? 0.1f : 0.9f);
    ASSERT_NE(Bank(40).insts[0].parFilterFreq, factory);
    FileMenu({2});
    EXPECT_EQ(Bank(40).insts[0].parFilterFreq, factory);
    EXPECT_EQ(Param(23), factory);
}

TEST_F(ProgramMenus, SaveAndLoadThroughTheFileDialog)
{
    Select(40);
    CreateUI();
    const Program saved = Bank(40);
    file.choosePath(In("bass.txt"));
    FileMenu({1});
    ASSERT_EQ(file.requests.size(), 1u);
    EXPECT_TRUE(file.requests[0].save);
    EXPECT_EQ(file.requests[0].title, "Select filename to SAVE");
    EXPECT_EQ(file.requests[0].extensions, std::vector<std::string>{"fxp"});
    EXPECT_EQ(Editor()->lastFileStatus, 0);
    ASSERT_TRUE(fs::exists(In("bass.fxp")));
    EXPECT_EQ(fs::file_size(In("bass.fxp")), 11716u);

    // Load it over program 3: its values, its name, and its menu entry.
    Select(3);
    file.choosePath(In("bass.fxp"));
    FileMenu({0});
    ASSERT_EQ(file.requests.size(), 2u);
    EXPECT_FALSE(file.requests[1].save);
    EXPECT_EQ(file.requests[1].title, "Select filename to LOAD");
    EXPECT_EQ(Editor()->lastFileStatus, 0);
    EXPECT_EQ(engine->currentProgram, 3);
    EXPECT_STREQ(Bank(3).name, saved.name);
    for (int k = 0; k < kNumInstruments; ++k)
        EXPECT_EQ(std::memcmp(Bank(3).insts[k].Params(), &saved.insts[k].parShaperGainA, Instrument::kParCount * 4), 0);
    EXPECT_STREQ(Editor()->programMenus[1]->getEntry(3)->getTitle(), saved.name);
    EXPECT_STREQ(Editor()->nameField->getTextPointer(), saved.name);
    EXPECT_EQ(Param(23), saved.insts[int(saved.parCurrentInstrument)].parFilterFreq);

    // Cancelled: nothing happens.
    file.cancel();
    FileMenu({0});
    EXPECT_STREQ(Bank(3).name, saved.name);
}

// A name longer than the name field (63 bytes) and a menu entry (255 bytes)
// is cut before the character a cut would split, so it stays UTF-8 and is
// drawn as such, not byte by byte as Latin-1.
TEST_F(ProgramMenus, ALongUtf8NameFromAFileIsCutBetweenCharacters)
{
    const auto u = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "\xC3\x9C";  // Ü
        return s;
    };
    Program named = Bank(40);
    named.SetName(u(200).c_str());
    ASSERT_EQ(programfile::Save(In("long").c_str(), named), programfile::Status::ok);
    Select(3);
    CreateUI();
    file.choosePath(In("long.fxp"));
    FileMenu({0});
    ASSERT_EQ(Editor()->lastFileStatus, 0);
    EXPECT_EQ(std::string(Bank(3).name), u(200));
    EXPECT_EQ(std::string(Editor()->programMenus[1]->getEntry(3)->getTitle()), u(127));
    EXPECT_EQ(std::string(Editor()->nameField->getTextPointer()), u(31));
}

TEST_F(ProgramMenus, RefusedLoadChangesNothingAndSaysSo)
{
    Select(3);
    CreateUI();
    {
        std::ofstream out(In("short.fxp"), std::ios::binary);
        out << std::string(100, 'x');
    }
    const Program before = Bank(3);
    file.choosePath(In("short.fxp"));
    FileMenu({0});
    EXPECT_EQ(Editor()->lastFileStatus, int(programfile::Status::wrongSize));
    EXPECT_EQ(std::memcmp(&Bank(3), &before, sizeof(Program)), 0);
    EXPECT_STREQ(Editor()->infoPanel->getText(), "Load preset failed: not a program file (wrong size)");
    EXPECT_EQ(engine->killCount.load(), 0);
}

// A path longer than the dialog's buffer is refused on the info line and
// told to whoever answered the dialog, like any other refusal.
TEST_F(ProgramMenus, APathTooLongForTheDialogIsReportedNotDropped)
{
    Select(3);
    CreateUI();
    const Program before = Bank(3);
    const struct {
        long entry;
        const char* info;
        bool save;
    } rows[] = {{0, "Load preset failed: the path is too long", false},
                {1, "Save preset failed: the path is too long", true}};
    for (const auto& row : rows) {
        const size_t outcomes = file.outcomes.size();
        file.choosePath(std::string(5000, 'p'));
        FileMenu({row.entry});
        EXPECT_EQ(Editor()->lastFileStatus, int(programfile::Status::pathTooLong));
        EXPECT_STREQ(Editor()->infoPanel->getText(), row.info);
        ASSERT_EQ(file.outcomes.size(), outcomes + 1);
        EXPECT_EQ(file.outcomes.back().save, row.save);
        EXPECT_EQ(file.outcomes.back().path.size(), 5000u);
        EXPECT_EQ(file.outcomes.back().refusal, "the path is too long");
    }
    EXPECT_EQ(std::memcmp(&Bank(3), &before, sizeof(Program)), 0);
    // A cancel tells nothing.
    file.cancel();
    FileMenu({0});
    EXPECT_EQ(file.outcomes.size(), 2u);
}

TEST_F(ProgramMenus, PanelCopyAddsItsPasteEntryOnceToTheLfoMenus)
{
    CreateUI();
    CopyMenu(133, 0);
    CopyMenu(133, 0);
    const std::vector<std::string> lfo = {"Copy this Panel", "Copy Voice", "Copy Instrument", "-", "Paste this Panel"};
    for (int tag : {132, 133, 134})
        EXPECT_EQ(Titles(Editor()->copyMenus[tag - kTagCopyMenu]), lfo) << tag;
    EXPECT_EQ(Titles(Editor()->copyMenus[0]).size(), 3u);
    CopyMenu(128, 0);
    EXPECT_EQ(Titles(Editor()->copyMenus[0]).size(), 5u);
}

TEST_F(ProgramMenus, PasteEntriesFallIntoTheirOrderAtTheMenusNextUse)
{
    CreateUI();
    CopyMenu(128, 2);  // "Copy Instrument"
    CopyMenu(129, 1);  // "Copy Voice"
    // Menu 130 was not used since: it lists them as they came.
    EXPECT_EQ(Titles(Editor()->copyMenus[2]),
              (std::vector<std::string>{"Copy this Panel", "Copy Voice", "Copy Instrument", "-", "Paste Instrument",
                                        "Paste Voice"}));
    CopyMenu(130, 0);  // its next use
    EXPECT_EQ(Titles(Editor()->copyMenus[2]),
              (std::vector<std::string>{"Copy this Panel", "Copy Voice", "Copy Instrument", "-", "Paste this Panel",
                                        "Paste Voice", "Paste Instrument"}));
    EXPECT_EQ(Titles(Editor()->copyMenus[1])[4], "Paste Voice");
}

TEST_F(ProgramMenus, PanelPasteBetweenPartsReachesProgramAndControls)
{
    Select(40);
    CreateUI();
    Program& p = Bank(40);
    ASSERT_EQ(p.SelectedInstrument(), 0);
    const ADSRgraph pitch = p.insts[0].pitchADSR;
    const float coarse = p.insts[0].parCoarseTune;
    CopyMenu(129, 0);  // copy the pitch page of part 0
    ClickControlRect(Control(116)->size);  // edit part 1
    ASSERT_EQ(p.SelectedInstrument(), 1);
    CopyMenu(129, 4);  // "Paste this Panel"
    EXPECT_EQ(std::memcmp(&p.insts[1].pitchADSR, &pitch, sizeof(ADSRgraph)), 0);
    EXPECT_EQ(p.insts[1].parCoarseTune, coarse);
    EXPECT_EQ(Param(36), coarse);  // the unit reloaded: the host sees part 1's pasted value
    EXPECT_EQ(engine->killCount.load(), 0);
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
}

// A host's render thread runs throughout; every choice stops it and lets
// it go again.
// A copy only reads the program: the note that plays and the effects' tails
// go on untouched (a reload would release the voices, start their envelopes
// again and empty the effects).
TEST_F(ProgramMenus, ACopyLeavesTheNotesThatPlay)
{
    CreateUI();
    // Every byte of the voices and the effects as they stand.
    const auto playing = [this] {
        std::vector<unsigned char> bytes;
        const auto add = [&bytes](const void* object, size_t size) {
            const auto* p = static_cast<const unsigned char*>(object);
            bytes.insert(bytes.end(), p, p + size);
        };
        for (const Voice* v : engine->voices)
            add(v, sizeof(Voice));
        add(engine->pReverb, sizeof(FX_Reverb));
        add(engine->pChorus, sizeof(FX_Chorus));
        // The effects' rings, which they hold apart.
        add(engine->pReverb->lines[0].samples,
            sizeof(float) * FX_Reverb::kLineCount * (size_t{engine->pReverb->ringMask} + 1 + FX_Reverb::kRingGap));
        add(engine->pChorus->ringLeft, sizeof(float) * 2 * (size_t{engine->pChorus->ringMask} + 1));
        return bytes;
    };
    std::vector<float> l(128), r(128);
    double t = 0;
    MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0);
    for (long entry : {0L, 1L, 2L}) {  // this panel, the voice, the instrument
        for (int b = 0; b < 8; ++b)
            unit_test::RenderBlock(unit, l.data(), r.data(), 128, t);
        const std::vector<unsigned char> before = playing();
        CopyMenu(kTagCopyMenu + 1, entry);
        EXPECT_TRUE(playing() == before) << "copy entry " << entry;
    }
    EXPECT_TRUE(std::any_of(std::begin(engine->voices), std::end(engine->voices),
                            [](const Voice* v) { return v->keyHeld; }));
}

TEST_F(ProgramMenus, CopyMenusAndLoadWhileRenderingKeepTheHandshake)
{
    Select(40);
    CreateUI();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(128), r(128);
        double t = 0;
        for (unsigned n = 0; !stop.load(); ++n) {
            if (n % 8 == 0)
                MusicDeviceMIDIEvent(unit, 0x90, 40 + n % 30, 100, 0);
            unit_test::RenderBlock(unit, l.data(), r.data(), 128, t);
        }
    });
    CopyMenu(128, 2);  // copy instrument
    CopyMenu(128, 1);  // copy voice
    CopyMenu(132, 0);  // copy the LFO 1 panel
    for (int tag = 128; tag <= 136; ++tag)
        CopyMenu(tag, 3 + 1);  // the first paste entry
    CopyMenu(128, 5);  // paste instrument
    file.choosePath(In("x"));
    FileMenu({1});
    file.choosePath(In("x"));
    FileMenu({0});
    stop = true;
    audio.join();
    EXPECT_EQ(Editor()->lastFileStatus, 0);
    EXPECT_EQ(engine->killCount.load(), 0);
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
}

// The stored values of an instrument: everything before its derived values.
constexpr size_t kStoredInstrument = offsetof(Instrument, filterVelSens);

// The bank as the unit saves it.
std::vector<uint8_t> SavedBank(AudioUnit unit)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    std::vector<uint8_t> bytes;
    if (!state)
        return bytes;
    CFStringRef key = CFStringCreateWithCString(nullptr, kBankStateKey, kCFStringEncodingASCII);
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), key));
    CFRelease(key);
    if (data)
        bytes.assign(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
    CFRelease(state);
    return bytes;
}

class PasteSequence : public ProgramMenus, public ::testing::WithParamInterface<int> {};

// "Copy Voice" on instrument 1, instrument 2 chosen, "Copy this Panel" on its
// LFO 2 page, then "Paste Voice": the paste reads the clipboard at the part
// of the last copy, which holds only that LFO page (in slot 0, so it lands in
// LFO 1). Everything else of instrument 2 stays, and the state saved
// afterwards loads back byte for byte.
TEST_P(PasteSequence, PasteVoiceAfterAPanelCopyWritesOnlyThatPanel)
{
    const int program = GetParam();
    Select(program);
    CreateUI();
    Program& p = Bank(program);
    CopyMenu(128, 1);  // "Copy Voice"
    ClickControlRect(Control(116)->size);
    ASSERT_EQ(p.SelectedInstrument(), 1);
    const Program before = p;
    CopyMenu(133, 0);  // "Copy this Panel" on LFO 2
    ASSERT_EQ(Titles(Editor()->copyMenus[0])[4], "Paste Voice");
    CopyMenu(128, 4);

    Program expected = before;
    expected.insts[1].lfo[0] = before.insts[1].lfo[1];
    for (int part = 0; part < kNumInstruments; ++part)
        EXPECT_EQ(std::memcmp(&p.insts[part], &expected.insts[part], kStoredInstrument), 0) << "part " << part;

    const std::vector<uint8_t> saved = SavedBank(unit);
    ASSERT_EQ(saved.size(), sizeof(ProgramData));
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state),
              noErr);
    CFRelease(state);
    EXPECT_TRUE(SavedBank(unit) == saved) << "the reloaded state differs from the one saved";
}

INSTANTIATE_TEST_SUITE_P(Programs, PasteSequence, ::testing::Values(0, 33, 100, 200));

}  // namespace
}  // namespace editor_test
