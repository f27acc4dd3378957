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

#include "allocation/FailingAllocator.h"
#include "allocation/SavedResults.h"
#include "aubase/AudioUnitAPI.h"
#include "audiounit/EffectBaseAU.h"
#include "audiounit/VSTGUIAUView.h"
#include "carbon/AUCarbonViewBase.h"
#include "carbon/HIView.h"
#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/ProgramFiles.h"
#include "model/Globals.h"
#include "model/Program120.h"
#include "model/ProgramExport.h"
#include "support/UnitRender.h"
#include "testing/KitScript.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace {

namespace fa = failing_allocator;

constexpr UInt32 kBlock = 256;
constexpr UInt32 kStartFrames = 512;
constexpr UInt32 kBigFrames = 4096;

// A unit as a host holds it, and the view of its editor; for the saves, the
// folder they write into, the state the unit gave and the file dialog's
// answers.
struct Host {
    AudioUnit unit = nullptr;
    ComponentInstance view = nullptr;
    HIViewRef root = nullptr;
    std::string folder;
    std::string target;  // the program file in it
    CFPropertyListRef state = nullptr;
    std::unique_ptr<ScriptedFile> dialog;

    ~Host() { Close(); }
    void Close()
    {
        CFRelease(state);
        state = nullptr;
        dialog.reset();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
        folder.clear();
        target.clear();
        if (view)
            CloseComponent(view);
        view = nullptr;
        if (root)
            HIViewRelease(root);
        root = nullptr;
        if (unit)
            CloseComponent(unit);
        unit = nullptr;
    }
    EffectBaseAU* Unit() const { return dynamic_cast<EffectBaseAU*>(static_cast<MusicDeviceBase*>(unit->storage)); }
    LumraSorak* Engine() const { return Unit()->engine; }
    EffectEditor* Editor() const
    {
        return static_cast<VSTGUIAUView*>(static_cast<AUCarbonViewBase*>(view->storage))->GetEditor();
    }

    OSStatus SetRate(double rate)
    {
        const AudioStreamBasicDescription f = MakeFloatFormat(rate, 2);
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    }
    OSStatus SetMaxFrames(UInt32 frames)
    {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                    &frames, sizeof frames);
    }
    UInt32 MaxFrames() const
    {
        UInt32 frames = 0, size = sizeof frames;
        AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                             &size);
        return frames;
    }
    double Rate() const
    {
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, &size);
        return f.mSampleRate;
    }
};

// A unit made, at 44.1 kHz with 512 frames a slice, and initialised.
void Ready(Host& host)
{
    ASSERT_EQ(OpenComponentInstance(EffectBaseAUEntry, &host.unit), noErr);
    ASSERT_EQ(host.SetRate(44100.0), noErr);
    ASSERT_EQ(host.SetMaxFrames(kStartFrames), noErr);
    ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
}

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

OSStatus OpenEditor(Host& host)
{
    if (const OSStatus status =
            OpenComponentInstance(reinterpret_cast<ComponentEntryProc>(VSTGUIAUViewEntry), &host.view);
        status != noErr)
        return status;
    const Float32Point location{0, 0}, size{0, 0};
    HIViewRef pane = nullptr;
    const OSStatus status = AudioUnitCarbonViewCreate(host.view, host.unit, nullptr, host.root, &location, &size, &pane);
    if (status == noErr && !pane)
        return kAudioUnitErr_Generic;
    return status;
}

// What a unit shows after an operation: its programs and names, what a
// host reads of it, and a phrase rendered bit for bit.
struct Outcome {
    bool made = false;
    std::vector<unsigned char> bank;
    std::vector<std::string> names;
    int program = -1;
    double rate = 0;
    UInt32 maxFrames = 0;
    std::vector<float> parameters;
    std::vector<uint32_t> sound;
    int32_t engineFrames = 0;
    int editorControls = -1;
    std::vector<uint32_t> picture;
    // What a save handed out or left in its folder (Operation::saved).
    std::string saved;
    bool operator==(const Outcome&) const = default;
};

// The parts in which two outcomes differ, for the failure messages.
std::string Differences(const Outcome& a, const Outcome& b)
{
    std::string out;
    const auto note = [&out](bool differs, const char* what) {
        if (differs)
            out += std::string(out.empty() ? "" : ", ") + what;
    };
    note(a.made != b.made, "made");
    note(a.bank != b.bank, "programs");
    note(a.names != b.names, "preset names");
    note(a.program != b.program, "program");
    note(a.rate != b.rate, "rate");
    note(a.maxFrames != b.maxFrames, "maximum frames");
    note(a.parameters != b.parameters, "parameters");
    note(a.sound != b.sound, "sound");
    note(a.engineFrames != b.engineFrames, "engine buffers");
    note(a.editorControls != b.editorControls, "editor controls");
    note(a.picture != b.picture, "editor picture");
    if (a.saved != b.saved)
        note(true, ("what was saved: [" + a.saved + "] against [" + b.saved + "]").c_str());
    return out;
}

std::vector<std::string> PresetNames(AudioUnit unit)
{
    std::vector<std::string> names;
    CFArrayRef presets = nullptr;
    UInt32 size = sizeof presets;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets, &size) !=
        noErr)
        return names;
    for (CFIndex i = 0; i < CFArrayGetCount(presets); ++i) {
        const auto* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, i));
        char name[64] = "(none)";
        if (p->presetName)
            CFStringGetCString(p->presetName, name, sizeof name, kCFStringEncodingUTF8);
        names.push_back(std::to_string(p->presetNumber) + ' ' + name);
    }
    CFRelease(presets);
    return names;
}

// The window as the host draws it, row by row.
std::vector<uint32_t> Picture(HIViewRef root)
{
    constexpr int kWidth = 800, kHeight = 400;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    HIViewUpdateTree(root);
    HIViewRender(root, cr, {0, 0, kWidth, kHeight});
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<uint32_t> pixels;
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        pixels.insert(pixels.end(), row, row + kWidth);
    }
    cairo_surface_destroy(s);
    return pixels;
}

// Looks at the unit after the operation, unarmed. A unit the operation left
// uninitialised is initialised again, as a host does after a failed call.
Outcome Look(Host& host)
{
    Outcome out;
    if (!host.unit)
        return out;
    out.made = true;
    if (host.view) {
        EffectEditor* editor = host.Editor();
        out.editorControls = 0;
        if (editor)
            for (CControl* c : editor->tagControls)
                out.editorControls += c ? 1 : 0;
        out.picture = Picture(host.root);
    }
    EffectBaseAU* au = host.Unit();
    if (!au->IsInitialized()) {
        EXPECT_EQ(AudioUnitInitialize(host.unit), noErr);
    }
    LumraSorak* engine = host.Engine();
    out.engineFrames = engine->allocatedFrames;
    // The programs (the bank's header is written by a save).
    const auto* bank = reinterpret_cast<const unsigned char*>(engine->programData.programs);
    out.bank.assign(bank, bank + sizeof(engine->programData.programs));
    out.names = PresetNames(host.unit);
    out.program = engine->currentProgram;
    out.rate = host.Rate();
    out.maxFrames = host.MaxFrames();
    for (AudioUnitParameterID id = 0; id < AUElement::kMaxParameters; ++id)
        out.parameters.push_back(au->Globals()->GetParameter(id));

    std::vector<float> left(kBlock), right(kBlock);
    double sampleTime = 0;
    const auto render = [&] {
        EXPECT_EQ(unit_test::RenderBlock(host.unit, left.data(), right.data(), kBlock, sampleTime), noErr);
        for (UInt32 i = 0; i < kBlock; ++i) {
            uint32_t l, r;
            std::memcpy(&l, &left[i], 4);
            std::memcpy(&r, &right[i], 4);
            out.sound.push_back(l);
            out.sound.push_back(r);
        }
    };
    MusicDeviceMIDIEvent(host.unit, 0x90, 60, 100, 0);
    MusicDeviceMIDIEvent(host.unit, 0x90, 67, 90, 17);
    for (int b = 0; b < 6; ++b)
        render();
    MusicDeviceMIDIEvent(host.unit, 0x80, 60, 0, 0);
    MusicDeviceMIDIEvent(host.unit, 0x80, 67, 0, 0);
    for (int b = 0; b < 3; ++b)
        render();
    // A block of the whole maximum fits the buffers.
    std::vector<float> bigLeft(out.maxFrames), bigRight(out.maxFrames);
    EXPECT_EQ(unit_test::RenderBlock(host.unit, bigLeft.data(), bigRight.data(), out.maxFrames, sampleTime), noErr);
    return out;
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
    {"source export", ReadyToSave,
     [](Host& host) {
         std::string error;
         return Status(ExportProgram(Saved(host), 7, host.folder, &error));
     },
     true, SavedFiles},
};

bool EveryAllocation()
{
    const char* every = std::getenv("LUMRA_EVERY_ALLOCATION");
    return every && std::strcmp(every, "0") != 0 && *every;
}

// The failure points run: all, or the first 24 and then about 40 spread
// through the rest, the last among them.
std::vector<long> Points(long count)
{
    std::vector<long> points;
    const long stride = EveryAllocation() || count <= 64 ? 1 : (count - 24) / 40 + 1;
    for (long n = 1; n <= count; n += n < 24 ? 1 : stride)
        points.push_back(n);
    if (!points.empty() && points.back() != count)
        points.push_back(count);
    return points;
}

struct Trial {
    OSStatus status = noErr;
    long allocations = 0;
    bool injected = false;
    // What the operation threw (empty: nothing).
    std::string escaped;
    Outcome outcome;
    std::string misreported;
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
            } catch (const std::exception& e) {
                run.escaped = e.what();
                run.status = kAudioUnitErr_Generic;
            } catch (...) {
                run.escaped = "an exception";
                run.status = kAudioUnitErr_Generic;
            }
            run.allocations = fa::Disarm();
            run.injected = fa::Injected();
        }
        // A host closes a view whose interface it could not make.
        if (run.status != noErr && host.view && std::string(op.name) == "editor open") {
            CloseComponent(host.view);
            host.view = nullptr;
        }
        fa::StopWatching();
        run.outcome = Look(host);
        if (op.saved)
            run.outcome.saved = op.saved(host);
        if (doIt && op.misreported)
            run.misreported = op.misreported(host);
        // The editor tells the outcome on its info line, which is all its
        // picture would show of it.
        if (op.misreported)
            run.outcome.picture.clear();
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
