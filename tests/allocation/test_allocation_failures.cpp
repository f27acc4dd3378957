// What an allocation failure leaves. Each operation a host makes that
// allocates runs once for every allocation it makes, that allocation failing
// (FailingAllocator.h): the call must come back with an error status, or
// else with the result a clean run has; the unit must render afterwards
// exactly as a unit that never failed; and once the unit and its view are
// closed, nothing the operation made may be left (the sanitizer build's leak
// check looks again at exit), no descriptor open, and no exception may have
// left the call.
//
// The saves are held to what they hand out as well: a state or file whole
// and as a clean run makes it when they answer success, and otherwise no
// state and the earlier file as it was, with no temporary file beside it.
//
// The user's actions in the editor's window (clicks, menus, the run loop's
// timers after them) are held to the editor too: its menus, marks and
// clipboard as before when the info line says the action failed, else as
// after a clean run, and always in agreement with the unit (EditorLook.h).
//
// Every allocation fails in turn with LUMRA_EVERY_ALLOCATION=1; by default
// the first ones (where the objects a call starts with are made) and then a
// spread sample through the rest, so that the program stays quick under the
// sanitizers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "allocation/EditorLook.h"
#include "allocation/FailingAllocator.h"
#include "allocation/FailurePoints.h"
#include "allocation/HostedUnit.h"
#include "allocation/SavedResults.h"
#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/HelpPages.h"
#include "editor/LumraPanel.h"
#include "editor/ProgramFiles.h"
#include "model/Globals.h"
#include "model/Program120.h"
#include "model/ProgramExport.h"
#include "testing/KitScript.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace {

namespace fa = failing_allocator;
using namespace hosted_unit;

constexpr UInt32 kBigFrames = 4096;

// The states the restores bring: the whole bank as another unit saved it
// with program 9 chosen and a parameter of its own, and the same with the
// bank in the old layout of 128 programs.
CFPropertyListRef SavedState(bool oldLayout)
{
    Host other;
    Ready(other);
    SInt32 program = 9;
    EXPECT_EQ(AudioUnitSetProperty(other.unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program,
                                   sizeof program),
              noErr);
    EXPECT_EQ(AudioUnitSetParameter(other.unit, kParamFilterFreq, kAudioUnitScope_Global, 0, 0.3125f, 0), noErr);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(other.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    if (!oldLayout)
        return state;
    auto old = std::make_unique<ProgramData120>();
    std::memset(static_cast<void*>(old.get()), 0, sizeof(ProgramData120));
    old->savedProgram = 5;
    for (int i = 0; i < 128; ++i) {
        Program120& p = old->programs[i];
        p.programPar[10] = 0.25f + static_cast<float>(i) / 1024.0f;  // volume
        Instrument120& inst = p.insts[0];
        inst.pWaveform.numPoints = 2;
        inst.pWaveform.points[0] = {0.0f, 0, 0, 0, 0.5f, 0, 0};
        inst.pWaveform.points[1] = {0.5f, 0, 0, 0, -0.5f, 0, 0};
        inst.par[48] = 1.0f;  // the instrument on
        std::snprintf(p.name, sizeof(p.name), "Old %d", i);
    }
    CFDataRef bank = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(old.get()), sizeof(ProgramData120));
    CFStringRef key = CFStringCreateWithCString(nullptr, kBankStateKey, kCFStringEncodingASCII);
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(state)), key, bank);
    CFRelease(key);
    CFRelease(bank);
    return state;
}

OSStatus Restore(Host& host, CFPropertyListRef state)
{
    return AudioUnitSetProperty(host.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                sizeof state);
}

struct Operation {
    const char* name;
    // Brings the host to where the operation starts; runs unarmed.
    std::function<void(Host&)> setUp;
    // The host's calls, armed; the first failing status ends them.
    std::function<OSStatus(Host&)> run;
    // One call: when it fails, the unit is as it was, not as a later call
    // of the host's might have left it.
    bool oneCall = false;
    // For a save, what it handed out or left in its folder, looked at
    // unarmed after the call.
    std::function<std::string(Host&)> saved = {};
    // For a save from the editor: what the editor said of it, where that
    // disagrees with what it did (empty when it agrees).
    std::function<std::string(Host&)> misreported = {};
    // What follows the calls in every run, the one that does not make them
    // included (the run loop's timers); armed after them.
    std::function<void(Host&)> settle = {};
};

// Test names show the operation, not the record's bytes.
void PrintTo(const Operation& op, std::ostream* os)
{
    *os << op.name;
}

CFPropertyListRef gState = nullptr;
CFPropertyListRef gOldState = nullptr;

// The state property as the unit gave it, and whether the unit takes it
// back.
std::string HandedOutState(Host& host)
{
    if (!host.state)
        return "";
    return saved_results::Described(host.state) + " restored: " + std::to_string(Restore(host, host.state));
}

std::string SavedFiles(Host& host)
{
    return saved_results::Listing(host.folder);
}

// A unit, and a folder holding what an earlier save left there.
void ReadyToSave(Host& host)
{
    Ready(host);
    host.folder = saved_results::MakeFolder();
    ASSERT_FALSE(host.folder.empty());
    host.target = host.folder + "/p.fxp";
    const Program& earlier = host.Engine()->programData.programs[2];
    ASSERT_EQ(programfile::Save(host.target.c_str(), earlier), programfile::Status::ok);
    ASSERT_TRUE(ExportProgram(earlier, 7, host.folder));
}

// The program the saves write: not the one already in the files.
const Program& Saved(Host& host)
{
    return host.Engine()->programData.programs[9];
}

OSStatus Status(bool done)
{
    return done ? noErr : memFullErr;
}

// The editor open, with the file dialog's answer waiting.
void ReadyToSaveInTheEditor(Host& host)
{
    ReadyToSave(host);
    host.root = HIViewCreate(nullptr, 800, 400);
    ASSERT_EQ(OpenEditor(host), noErr);
    SInt32 program = 9;
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program,
                                   sizeof program),
              noErr);
    host.dialog = std::make_unique<ScriptedFile>();
    host.dialog->choosePath(host.target);
}

// "Save preset" picked in the program file menu, as the menu hands a pick
// to the editor.
OSStatus SavePresetPicked(Host& host)
{
    EffectEditor* editor = host.Editor();
    COptionMenu* menu = editor->programMenus[0];
    menu->setCurrent(1, true);
    editor->valueChanged(menu);
    return Status(std::strcmp(editor->infoPanel->getText(), "Save preset") == 0);
}

// The info line says whether the file was saved, and so was whoever
// answered the dialog, when they were told anything.
std::string SavePresetMisreported(Host& host)
{
    const std::string info = host.Editor()->infoPanel->getText();
    const bool done = info == "Save preset";
    if (!done && info.rfind("Save preset failed: ", 0) != 0)
        return "the info line says '" + info + "'";
    for (const ScriptedFile::Outcome& o : host.dialog->outcomes)
        if (o.refusal.empty() != done)
            return "the info line says '" + info + "', the dialog's answerer was told '" + o.refusal + "'";
    return "";
}

// "Copy Voice" picked in the first page's copy menu: the paste entries it
// adds to the nine menus need memory.
OSStatus CopyVoicePicked(Host& host)
{
    EffectEditor* editor = host.Editor();
    COptionMenu* menu = editor->copyMenus[0];
    menu->setCurrent(1, true);
    editor->valueChanged(menu);
    return Status(std::strcmp(editor->infoPanel->getText(), "Failed: out of memory") != 0);
}

std::string CopyVoiceMisreported(Host& host)
{
    const std::string info = host.Editor()->infoPanel->getText();
    // Blank, or the failure.
    const bool blank = info.find_first_not_of(' ') == std::string::npos;
    return blank || info == "Failed: out of memory" ? "" : "the info line says '" + info + "'";
}

// The user's actions in the window: what the editor says of one on its
// info line.
constexpr const char* kOutOfMemory = "Failed: out of memory";

// The editor open in the host's window, on virtual time, past its first
// idle tick.
void ReadyInTheWindow(Host& host)
{
    Ready(host);
    host.time = std::make_unique<VirtualTime>();
    host.root = HIViewCreate(nullptr, 800, 400);
    ASSERT_EQ(OpenEditor(host), noErr);
    host.popup = std::make_unique<ScriptedPopup>();
    host.time->run(1.1);
}

// A control of the window, found in the editor.
using Place = CView* (*)(const EffectEditor&);

CView* VoiceCopyMenu(const EffectEditor& e)
{
    return e.copyMenus[int(kPageVoice) - int(kTagPanelSelect)];
}
CView* LfoCopyMenu(const EffectEditor& e)
{
    return e.copyMenus[int(kPageLfo1) - int(kTagPanelSelect)];
}
CView* FileMenu(const EffectEditor& e)
{
    return e.programMenus[0];
}
CView* NameField(const EffectEditor& e)
{
    return e.nameField;
}

// The editor open in the window with the mouse resting on a control (the
// info line has told of it), and `choice` waiting for the next list that
// opens.
std::function<void(Host&)> ReadyOver(Place place, KitMenuChoice choice = {})
{
    return [place, choice](Host& host) {
        ReadyInTheWindow(host);
        if (!choice.empty())
            host.popup->pick(choice);
        editor_look::Hover(host.root, place(*host.Editor()));
        host.time->run(0.2);
    };
}

// The failure the info line tells.
OSStatus Told(Host& host)
{
    return Status(std::strcmp(host.Editor()->infoPanel->getText(), kOutOfMemory) != 0);
}

// Any other failure it tells is the wrong one.
std::string ToldOtherwise(Host& host)
{
    const std::string info = host.Editor()->infoPanel->getText();
    return info.rfind("Failed", 0) == 0 && info != kOutOfMemory ? "the info line says '" + info + "'" : "";
}

// A click where the mouse rests, which opens a list or a text field there.
std::function<OSStatus(Host&)> ClickOn(Place place)
{
    return [place](Host& host) {
        editor_look::Click(host.root, place(*host.Editor()));
        return Told(host);
    };
}

// The editor's timers at work: its idle work and the listener's rounds.
void Ticks(Host& host)
{
    host.time->run(0.2);
}

// The help text shown and laid out, the mouse on its down arrow.
void ReadyForHelp(Host& host)
{
    ReadyInTheWindow(host);
    editor_look::Hover(host.root, host.Editor()->helpSwitch);
    editor_look::Click(host.root, host.Editor()->helpSwitch);
    Picture(host.root);
    const HelpPages& help = *host.Editor()->panel->help;
    ASSERT_GT(help.MaxOffset(), 0);
    editor_look::Mouse(host.root, HIMouseEvent::kMoved, help.downArrowRect.left + 1, help.downArrowRect.top + 1);
    host.time->run(0.2);
}

// The down arrow held for half a second: the scroll timer repeats the step.
OSStatus ScrollHelp(Host& host)
{
    const CRect arrow = host.Editor()->panel->help->downArrowRect;
    editor_look::Mouse(host.root, HIMouseEvent::kDown, arrow.left + 1, arrow.top + 1, kHIMouseLeft);
    host.time->run(0.5);
    editor_look::Mouse(host.root, HIMouseEvent::kUp, arrow.left + 1, arrow.top + 1, kHIMouseLeft);
    return Told(host);
}

// A listener of the host's on this thread's run loop, for a parameter of
// the unit.
void ReadyToListen(Host& host)
{
    Ready(host);
    host.time = std::make_unique<VirtualTime>();
    const auto heard = [](void* refCon, void*, const AudioUnitParameter*, float) { ++static_cast<Host*>(refCon)->heard; };
    ASSERT_EQ(AUListenerCreate(heard, &host, nullptr, nullptr, 0.01f, &host.listener), noErr);
    const AudioUnitParameter filter{host.unit, kParamFilterFreq, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUListenerAddParameter(host.listener, nullptr, &filter), noErr);
}

// The parameter changed and announced, and the run loop run.
void NoticeAndTicks(Host& host)
{
    const AudioUnitParameter filter{host.unit, kParamFilterFreq, kAudioUnitScope_Global, 0};
    AudioUnitSetParameter(host.unit, kParamFilterFreq, kAudioUnitScope_Global, 0, 0.25f, 0);
    AUParameterListenerNotify(nullptr, nullptr, &filter);
    host.time->run(0.1);
}

// A notice of the unit's waiting for the listener's next round.
void ReadyWithANoticeWaiting(Host& host)
{
    ReadyToListen(host);
    const AudioUnitParameter filter{host.unit, kParamFilterFreq, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterListenerNotify(nullptr, nullptr, &filter), noErr);
}

std::string HeardOfTheClosedUnit(Host& host)
{
    return host.heard ? "the listener was told of the closed unit" : "";
}

std::string DisposedOtherwise(Host& host)
{
    if (host.listener)
        return "the dispose failed";
    return host.heard ? "the disposed listener was told of a change" : "";
}

const Operation kOperations[] = {
    {"create", [](Host&) {},
     [](Host& host) { return OpenComponentInstance(EffectBaseAUEntry, &host.unit); }},
    {"initialise",
     [](Host& host) {
         ASSERT_EQ(OpenComponentInstance(EffectBaseAUEntry, &host.unit), noErr);
         ASSERT_EQ(host.SetMaxFrames(kStartFrames), noErr);
         ASSERT_EQ(host.SetRate(44100.0), noErr);
     },
     [](Host& host) { return AudioUnitInitialize(host.unit); }},
    {"block size", Ready,
     [](Host& host) {
         OSStatus status = AudioUnitUninitialize(host.unit);
         if (status == noErr)
             status = host.SetMaxFrames(kBigFrames);
         if (status == noErr)
             status = AudioUnitInitialize(host.unit);
         return status;
     }},
    {"rate", Ready,
     [](Host& host) {
         OSStatus status = AudioUnitUninitialize(host.unit);
         if (status == noErr)
             status = host.SetRate(96000.0);
         if (status == noErr)
             status = AudioUnitInitialize(host.unit);
         return status;
     }},
    {"restore", Ready, [](Host& host) { return Restore(host, gState); }, true},
    {"old-layout restore", Ready, [](Host& host) { return Restore(host, gOldState); }, true},
    // Uninitialised after a new format: the restore's selection is the first
    // to need the rate's buffers.
    {"restore at a new rate",
     [](Host& host) {
         Ready(host);
         ASSERT_EQ(AudioUnitUninitialize(host.unit), noErr);
         ASSERT_EQ(host.SetRate(96000.0), noErr);
     },
     [](Host& host) { return Restore(host, gState); }, true},
    {"selection", Ready,
     [](Host& host) {
         SInt32 program = 9;
         return AudioUnitSetProperty(host.unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program,
                                     sizeof program);
     },
     true},
    {"editor open",
     [](Host& host) {
         Ready(host);
         host.root = HIViewCreate(nullptr, 800, 400);
     },
     OpenEditor},
    {"state property", Ready,
     [](Host& host) {
         UInt32 size = sizeof host.state;
         return AudioUnitGetProperty(host.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                     &host.state, &size);
     },
     true, HandedOutState},
    {"program file", ReadyToSave,
     [](Host& host) {
         return Status(programfile::Save(host.target.c_str(), Saved(host)) == programfile::Status::ok);
     },
     true, SavedFiles},
    {"Save preset", ReadyToSaveInTheEditor, SavePresetPicked, true, SavedFiles, SavePresetMisreported},
    {"copy voice",
     [](Host& host) {
         Ready(host);
         host.root = HIViewCreate(nullptr, 800, 400);
         ASSERT_EQ(OpenEditor(host), noErr);
     },
     CopyVoicePicked, false, nullptr, CopyVoiceMisreported},
    // The user's actions in the window. Each copy adds paste entries to page
    // menus; the panel's of an LFO page goes to all three LFO pages.
    {"Copy Instrument", ReadyOver(VoiceCopyMenu, {2}), ClickOn(VoiceCopyMenu), true, nullptr, ToldOtherwise, Ticks},
    {"Copy this Panel", ReadyOver(LfoCopyMenu, {0}), ClickOn(LfoCopyMenu), true, nullptr, ToldOtherwise, Ticks},
    // The file menu: its category sort, and a program of its "Keys:" menu.
    {"Category sort", ReadyOver(FileMenu, {3}), ClickOn(FileMenu), true, nullptr, ToldOtherwise, Ticks},
    {"program menu", ReadyOver(FileMenu, {6, 3}), ClickOn(FileMenu), true, nullptr, ToldOtherwise, Ticks},
    {"rename",
     [](Host& host) {
         ReadyOver(NameField)(host);
         host.typing = std::make_unique<ScriptedText>();
         host.typing->type("Renamed Program");
     },
     ClickOn(NameField), true, nullptr, ToldOtherwise, Ticks},
    {"help scroll", ReadyForHelp, ScrollHelp, true, nullptr, ToldOtherwise, Ticks},
    // As a view does when it closes: a dispose that fails would leave the
    // listener calling into a closed view.
    {"listener dispose", ReadyToListen,
     [](Host& host) {
         const OSStatus status = AUListenerDispose(host.listener);
         if (status == noErr)
             host.listener = nullptr;
         return status;
     },
     true, nullptr, DisposedOtherwise, NoticeAndTicks},
    // A close cannot fail: the listeners forget the unit whatever memory is
    // left, so no round of theirs reads the freed unit or tells of it.
    {"unit close", ReadyWithANoticeWaiting,
     [](Host& host) {
         const OSStatus status = CloseComponent(host.unit);
         host.unit = nullptr;
         return status;
     },
     true, nullptr, HeardOfTheClosedUnit, Ticks},
    {"window close", ReadyInTheWindow,
     [](Host& host) {
         const OSStatus status = CloseComponent(host.view);
         host.view = nullptr;
         return status;
     },
     true, nullptr, nullptr, Ticks},
    {"source export", ReadyToSave,
     [](Host& host) {
         std::string error;
         return Status(ExportProgram(Saved(host), 7, host.folder, &error));
     },
     true, SavedFiles},
};

// The first 24 failure points, then about 40 spread through the rest; half
// as many under the sanitizers, where a trial takes longer.
std::vector<long> Points(long count)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return failure_points::Points(count, 12, 20);
#else
    return failure_points::Points(count, 24, 40);
#endif
}

struct Trial {
    OSStatus status = noErr;
    long allocations = 0;
    bool injected = false;
    // What the operation threw (empty: nothing).
    std::string escaped;
    Outcome outcome;
    std::string misreported;
    // Where the editor disagrees with the unit (editor_look::Disagreement).
    std::string disagreement;
    size_t leftBehind = 0;
    int descriptors = 0;
};

// One run of an operation on a fresh host, its failAt-th allocation failing
// (0: none). Whatever the operation allocated and still holds once the
// host has closed the unit is counted as left behind.
Trial RunOnce(const Operation& op, long failAt, bool doIt = true)
{
    Trial run;
    {
        Host host;
        op.setUp(host);
        fa::Forget();
        fa::StartWatching();
        if (doIt) {
            fa::Arm(failAt);
            try {
                run.status = op.run(host);
                if (op.settle)
                    op.settle(host);
            } catch (const std::exception& e) {
                run.escaped = e.what();
                run.status = kAudioUnitErr_Generic;
            } catch (...) {
                run.escaped = "an exception";
                run.status = kAudioUnitErr_Generic;
            }
            run.allocations = fa::Disarm();
            run.injected = fa::Injected();
        } else if (op.settle) {
            op.settle(host);
        }
        // A host closes a view whose interface it could not make.
        if (run.status != noErr && host.view && std::string(op.name) == "editor open") {
            CloseComponent(host.view);
            host.view = nullptr;
        }
        fa::StopWatching();
        // The editor tells the outcome on its info line.
        run.outcome = Look(host, bool(op.misreported));
        if (op.saved)
            run.outcome.saved = op.saved(host);
        if (doIt && op.misreported)
            run.misreported = op.misreported(host);
        if (host.view && host.Editor())
            run.disagreement = editor_look::Disagreement(*host.Editor());
    }
    run.descriptors = saved_results::OpenDescriptors();
    SetGlobalSampleRate(44100.0f);
    // The listeners' registry keeps the table its last change made, which
    // may have been the run's: one more change, unwatched, replaces it.
    AUParameterListenerRef listener = nullptr;
    if (AUListenerCreate([](void*, void*, const AudioUnitParameter*, float) {}, nullptr, nullptr, nullptr, 1.0f,
                         &listener) == noErr)
        AUListenerDispose(listener);
    run.leftBehind = fa::Outstanding();
    fa::Forget();
    return run;
}

class AllocationFailure : public ::testing::TestWithParam<Operation> {
protected:
    static void SetUpTestSuite()
    {
        KitSetResourceDirectory(LUMRA_RESOURCE_DIR);
        gState = SavedState(false);
        gOldState = SavedState(true);
    }
    static void TearDownTestSuite()
    {
        CFRelease(gState);
        CFRelease(gOldState);
        gState = gOldState = nullptr;
        SetGlobalSampleRate(44100.0f);
    }
};

TEST_P(AllocationFailure, LeavesTheUnitWholeAndNothingBehind)
{
    const Operation& op = GetParam();
    // Once for what the first run of a process makes for good (shared
    // fonts, tables), then the clean run every failing one is held to.
    RunOnce(op, 0);
    const Trial clean = RunOnce(op, 0);
    ASSERT_EQ(clean.status, noErr);
    ASSERT_FALSE(clean.injected);
    ASSERT_EQ(clean.misreported, "");
    ASSERT_EQ(clean.disagreement, "");
    const Trial untouched = RunOnce(op, 0, false);
    ASSERT_EQ(clean.allocations, RunOnce(op, 0).allocations) << "the count of allocations is not repeatable";

    int failed = 0, recovered = 0;
    const bool verbose = std::getenv("LUMRA_ALLOCATION_VERBOSE") != nullptr;
    for (long n : Points(clean.allocations)) {
        if (verbose)
            std::fprintf(stderr, "%s: failing allocation %ld\n", op.name, n);
        const Trial run = RunOnce(op, n);
        ASSERT_TRUE(run.injected) << op.name << ": allocation " << n << " of " << clean.allocations;
        EXPECT_EQ(run.escaped, "") << op.name << ": allocation " << n << " let an exception out";
        EXPECT_EQ(run.misreported, "") << op.name << ": allocation " << n;
        EXPECT_EQ(run.disagreement, "") << op.name << ": allocation " << n << " left the editor at odds with the unit";
        EXPECT_EQ(run.descriptors, clean.descriptors) << op.name << ": allocation " << n << " left a descriptor open";
        if (run.status != noErr) {
            ++failed;
            // Refused as a whole: the unit is as it was, or, where the host
            // had already made the calls before the failing one (a new
            // format, a new maximum), as those left it.
            EXPECT_TRUE(run.outcome == untouched.outcome || (!op.oneCall && run.outcome == clean.outcome))
                << op.name << ": allocation " << n << " failed with " << run.status
                << " and left a unit that differs from the untouched one in " << Differences(run.outcome, untouched.outcome)
                << " and from the clean one in " << Differences(run.outcome, clean.outcome);
            if (std::string(op.name) == "create") {
                EXPECT_FALSE(run.outcome.made) << op.name << ": allocation " << n;
            }
        } else {
            ++recovered;
            EXPECT_TRUE(run.outcome == clean.outcome)
                << op.name << ": allocation " << n << " failed, the call answered noErr, and the unit differs in "
                << Differences(run.outcome, clean.outcome);
        }
        EXPECT_EQ(run.leftBehind, clean.leftBehind)
            << op.name << ": allocation " << n << " (status " << run.status << ") left blocks behind";
    }
    std::printf("%s: %ld allocations, %d failure points run: %d refused, %d recovered\n", op.name, clean.allocations,
                failed + recovered, failed, recovered);
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationFailure, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
