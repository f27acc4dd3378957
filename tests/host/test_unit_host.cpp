// The host's side of the entry point, with the test unit loaded in-process.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/HostError.h"
#include "host/UnitHost.h"

namespace host {
namespace {

TEST(UnitLibrary, ExportsTheEntryPointAlone)
{
    // RTLD_NOW resolves the unit's function references at load, so an unresolved one fails here
    // and not at a later call.
    void* lib = dlopen(LUMRA_TEST_UNIT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // dlsym does no mangling, so the names below come both in plain C form and in C++ form:
    // _Z9CFReleasePKv is CFRelease(const void*) with C++ linkage. A lookup on a handle also
    // searches that library's dependencies, so those must lack the names too.
    EXPECT_NE(dlsym(lib, "EffectBaseAUEntry"), nullptr);
    // The platform code linked into the unit stays private to it.
    for (const char* name : {"CFRelease", "AudioUnitRender", "OpenComponentInstance", "ComponentOpenMutex",
                             "_Z9CFReleasePKv", "_ZN6AUBase22ComponentEntryDispatchEP19ComponentParametersPS_"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

TEST(UnitHost, OpensListsAndPlaysThroughTheEntryPoint)
{
    UnitHost unit(LUMRA_TEST_UNIT);
    EXPECT_EQ(GetComponentVersion(unit.Unit()), 0x00010000u);
    const std::vector<Preset> presets = unit.FactoryPresets();
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(presets[2].number, 2);
    EXPECT_EQ(presets[2].name, "Soft Sine");

    // Start has not run yet, so the event must be refused and the unit's status code must reach
    // the exception text.
    try {
        unit.Midi(0x90, 60, 100, 0);
        ADD_FAILURE() << "MIDI accepted before initialisation";
    } catch (const HostError& e) {
        EXPECT_STREQ(e.what(), "the unit refused a MIDI event (status -10867)");
    }

    unit.Start(1000, 8);
    unit.SelectPreset({1, "Gate"});
    EXPECT_THROW(unit.SelectPreset({9, "Nine"}), HostError);
    float l[8], r[8];
    // The offset 3 counts frames into the next Render: frames 0 to 2 stay silent and the note
    // sounds from frame 3 to the end of the block.
    unit.Midi(0x90, 60, 127, 3);
    unit.Render(0, 8, l, r);
    EXPECT_EQ(l[2], 0.0f);
    EXPECT_EQ(l[3], 0.5f);
    EXPECT_EQ(r[7], 0.5f);
    EXPECT_THROW(unit.Render(8, 9, l, r), HostError);  // above the maximum of 8
}

TEST(UnitHost, NoticesFromTheUnitReachTheHost)
{
    UnitHost unit(LUMRA_TEST_UNIT);
    struct Seen {
        int count = 0;
        AudioUnitParameterID id = 0;
    } seen;
    // A lambda without captures converts to a plain function pointer; its state comes back through
    // refCon, here &seen.
    ASSERT_EQ(AudioUnitSetParameterChangeProc(
                  unit.Unit(),
                  [](void* refCon, void*, const AudioUnitParameter* p) {
                      auto* s = static_cast<Seen*>(refCon);
                      ++s->count;
                      s->id = p->mParameterID;
                  },
                  &seen),
              noErr);
    unit.Start(44100, 64);
    unit.Midi(0xC4, 5, 0, 0);  // a program change, stored as parameter 138
    // No Render comes between, so the notice has to come from the MIDI call itself. The count also
    // covers Start, which must send none.
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.id, 138u);
    float value = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit.Unit(), 138, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 5.0f);
}

TEST(UnitHost, LoadFailuresAreExplained)
{
    // The path as given; a file that is no library, in the loader's words.
    const std::string text = (std::filesystem::temp_directory_path() /
                              ("lumra-not-a-unit-" + std::to_string(getpid()) + ".so")).string();
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the load. Its 101 bytes exceed an ELF header; for a shorter file the loader gives another
    // message.
    std::ofstream(text) << std::string(100, 't') << "\n";
    const struct {
        std::string path;
        const char* why;
    } rows[] = {
        {"/nonexistent/unit.so", "it does not exist"},
        {"nonexistent.so", "it does not exist"},
        {text, "invalid ELF header"},
    };
    for (const auto& row : rows) {
        try {
            UnitHost unit(row.path);
            ADD_FAILURE() << row.path << " loaded";
        } catch (const HostError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot load the unit '" + row.path + "': " + row.why);
        }
    }
    std::filesystem::remove(text);
    try {
        // The library loads here, so the failure comes from the symbol lookup and has its own
        // wording.
        UnitHost unit(LUMRA_TEST_UNIT, "OtherEntry");
        ADD_FAILURE() << "opened";
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("the unit '") + LUMRA_TEST_UNIT + "' has no entry point 'OtherEntry'");
    }
}

TEST(FindPreset, NumbersThenExactNamesThenNamesIgnoringCase)
{
    const std::vector<Preset> presets = {{0, "Sine"}, {1, "Gate"}, {2, "Soft Sine"}, {7, "gate"}, {8, "42nd"}};
    struct Case {
        const char* program;
        int number;  // -1: refused
    };
    // "gate" matches preset 7 exactly, while "GATE" has no exact match and takes the first in list
    // order, 1. "42nd" is only partly digits, so it is looked up as a name. 99999999999 exceeds a
    // 32-bit int and must be refused, not wrapped.
    const Case cases[] = {
        {"1", 1},      {"0001", 1}, {"7", 7},         {"gate", 7},    {"GATE", 1},     {"Gate", 1},
        {"soft sine", 2}, {"42nd", 8}, {"3", -1},     {"-1", -1},     {"", -1},        {"Sine ", -1},
        {"99999999999", -1},
    };
    for (const Case& c : cases) {
        if (c.number >= 0) {
            EXPECT_EQ(FindPreset(presets, c.program).number, c.number) << c.program;
        } else {
            EXPECT_THROW(FindPreset(presets, c.program), HostError) << c.program;
        }
    }
    EXPECT_THROW(FindPreset({}, "0"), HostError);
}

}  // namespace
}  // namespace host
