/*
 * Sets up a unit and its editor the way a host does, and turns the state they are left in into an
 * Outcome that can be compared with another run's. Ready comes first, then OpenEditor if a window
 * is wanted, then Look, which reads the editor and the picture before it plays a fixed phrase.
 * Differences names the parts in which two outcomes disagree.
 */
#include "allocation/HostedUnit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "allocation/EditorLook.h"
#include "editor/EffectEditor.h"
#include "support/UnitRender.h"

extern "C" OSStatus EffectBaseAUEntry(ComponentParameters* params, void* storage);

namespace hosted_unit {

namespace {

// Each entry is the preset's number and name, such as "3 Bass"; a preset without a name string
// reads "(none)". A failed property call gives an empty list.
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
    // The property hands the array over to the caller, who has to release it.
    CFRelease(presets);
    return names;
}

}  // namespace

// A failed ASSERT only returns from this function, leaving the host partly set up, so the caller
// has to check for a fatal failure before going on.
void Ready(Host& host)
{
    ASSERT_EQ(OpenComponentInstance(EffectBaseAUEntry, &host.unit), noErr);
    ASSERT_EQ(host.SetRate(44100.0), noErr);
    ASSERT_EQ(host.SetMaxFrames(kStartFrames), noErr);
    ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
}

// A view that opened but got no pane stays in host.view, and Host::Close closes it. Success
// without a pane is turned into an error, so noErr means that there is one.
OSStatus OpenEditor(Host& host)
{
    if (const OSStatus status =
            OpenComponentInstance(VSTGUIAUViewEntry, &host.view);
        status != noErr)
        return status;
    const Float32Point location{0, 0}, size{0, 0};
    HIViewRef pane = nullptr;
    const OSStatus status = AudioUnitCarbonViewCreate(host.view, host.unit, nullptr, host.root, &location, &size, &pane);
    if (status == noErr && !pane)
        return kAudioUnitErr_Generic;
    return status;
}

std::string Differences(const Outcome& a, const Outcome& b)
{
    std::string out;
    // Puts a comma before each part but the first: a differing rate and sound give "rate, sound".
    // Equal outcomes give an empty string.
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
    if (a.editor != b.editor)
        note(true, ("the editor: " + editor_look::DifferingLines(a.editor, b.editor)).c_str());
    if (a.saved != b.saved)
        note(true, ("what was saved: [" + a.saved + "] against [" + b.saved + "]").c_str());
    return out;
}

std::vector<uint32_t> Picture(HIViewRef root, const HIRect& mask)
{
    constexpr int kWidth = 800, kHeight = 400;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    HIViewUpdateTree(root);
    HIViewRender(root, cr, {0, 0, kWidth, kHeight});
    cairo_destroy(cr);
    // Cairo asks for a flush before the pixels are read directly, so that pending drawing has
    // reached them.
    cairo_surface_flush(s);
    std::vector<uint32_t> pixels;
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < kHeight; ++y) {
        // Rows are found by the stride, which may be larger than the width in bytes.
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < kWidth; ++x) {
            // The far edges are exclusive: a mask with y 380 and height 20 covers rows 380 to 399,
            // and an empty one covers nothing. Masked pixels become 0 instead of being left out,
            // so pictures keep the same length and positions.
            const bool masked = x >= mask.x && x < mask.x + mask.width && y >= mask.y && y < mask.y + mask.height;
            pixels.push_back(masked ? 0 : row[x]);
        }
    }
    cairo_surface_destroy(s);
    return pixels;
}

Outcome Look(Host& host, bool apartFromTheInfoLine)
{
    Outcome out;
    if (!host.unit)
        return out;
    out.made = true;
    if (host.view) {
        EffectEditor* editor = host.Editor();
        // 0 stands for a view without an editor or controls; the default of -1 remains when there
        // is no view at all.
        out.editorControls = 0;
        if (editor) {
            for (CControl* c : editor->tagControls)
                out.editorControls += c ? 1 : 0;
            out.editor = editor_look::Described(*editor);
        }
        out.picture = Picture(host.root, editor && apartFromTheInfoLine ? editor_look::InfoRow(*editor) : HIRect{});
    }
    EffectBaseAU* au = host.Unit();
    // Comes before the engine's buffers are read and anything is rendered, as a failed operation
    // may have left the unit uninitialised.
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
    // Samples are kept as their bits, left and right in turn, so the comparison is exact: 0.0 and
    // -0.0 differ, and a NaN equals the same NaN. The nine blocks give 9 * 256 * 2 = 4608 values.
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
    // Two notes, the second starting at frame 17, inside the block; after both are released three
    // more blocks catch how the sound dies away.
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
    // Only the status of this block is checked; its samples do not go into `sound`.
    EXPECT_EQ(unit_test::RenderBlock(host.unit, bigLeft.data(), bigRight.data(), out.maxFrames, sampleTime), noErr);
    return out;
}

}  // namespace hosted_unit
