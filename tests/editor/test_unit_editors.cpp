// Editors of different units share the kit's process-wide objects: the fonts
// every text control holds a reference to, and the kit's settings. Opening an
// editor leaves them as they were, so that editors of two units may open, draw
// and close on two threads at once (the "threaded" cases, also run under
// ThreadSanitizer) and every picture stays what one editor alone draws.
#include "editor/EditorHarness.h"

#include <array>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "support/Watchdog.h"

namespace editor_test {
namespace {

constexpr int kWidth = 800, kHeight = 400;

// The kit's shared fonts and what a reader sees of each.
struct FontState {
    std::string name;
    CCoord size;
    long style;
    long references;
    bool operator==(const FontState&) const = default;
    friend void PrintTo(const FontState& f, std::ostream* os)
    {
        *os << f.name << ' ' << f.size << (f.style == kBoldFace ? " bold" : f.style ? " styled" : "") << " held "
            << f.references;
    }
};
using KitFonts = std::array<FontState, 8>;

// With counts = false the references read 0: an open editor's text
// controls hold some.
KitFonts SharedFonts(bool counts = true)
{
    KitFonts out;
    const CFontRef fonts[] = {kSystemFont,         kNormalFontVeryBig, kNormalFontBig,       kNormalFont,
                              kNormalFontSmall,    kNormalFontSmaller, kNormalFontVerySmall, kSymbolFont};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = {fonts[i]->getName(), fonts[i]->getSize(), fonts[i]->getStyle(), counts ? fonts[i]->getNbReference() : 0};
    return out;
}

// One unit with a pane of its own, on the thread that made it: editors are
// opened on it, drawn and closed again, as a host opens and closes the
// unit's window.
class UnitWithPane {
public:
    UnitWithPane()
    {
        KitSetResourceDirectory(LUMRA_RESOURCE_DIR);
        EXPECT_EQ(OpenComponentInstance(EffectBaseAUEntry, &unit), noErr);
        EXPECT_EQ(AudioUnitInitialize(unit), noErr);
        root = HIViewCreate(nullptr, kWidth, kHeight);
    }
    ~UnitWithPane()
    {
        CloseView();
        HIViewRelease(root);
        CloseComponent(unit);
    }
    UnitWithPane(const UnitWithPane&) = delete;
    UnitWithPane& operator=(const UnitWithPane&) = delete;

    // A new view with its editor; false when the host's calls fail.
    bool OpenEditor()
    {
        if (OpenComponentInstance(VSTGUIAUViewEntry, &view) != noErr)
            return false;
        const Float32Point location{0, 0}, size{0, 0};
        HIViewRef pane = nullptr;
        return AudioUnitCarbonViewCreate(view, unit, nullptr, root, &location, &size, &pane) == noErr && pane;
    }
    EffectEditor* Editor() const
    {
        return static_cast<VSTGUIAUView*>(static_cast<AUCarbonViewBase*>(view->storage))->GetEditor();
    }
    // The window as the host draws it: its pixels, row by row.
    std::vector<uint32_t> Draw()
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = cairo_create(s);
        HIViewUpdateTree(root);
        HIViewRender(root, cr, {0, 0, kWidth, kHeight});
        cairo_destroy(cr);
        cairo_surface_flush(s);
        std::vector<uint32_t> pixels;
        pixels.reserve(size_t(kWidth) * kHeight);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < kHeight; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            pixels.insert(pixels.end(), row, row + kWidth);
        }
        cairo_surface_destroy(s);
        return pixels;
    }
    void CloseView()
    {
        if (view)
            CloseComponent(view);
        view = nullptr;
    }

private:
    AudioUnit unit = nullptr;
    ComponentInstance view = nullptr;
    HIViewRef root = nullptr;
};

TEST(SharedKitState, OpeningAnEditorLeavesTheSharedFontsAndTheKnobModeAsTheyWere)
{
    AEffGUIEditor::setKnobMode(kCircularMode);
    const KitFonts before = SharedFonts(), faces = SharedFonts(false);
    {
        UnitWithPane unit;
        ASSERT_TRUE(unit.OpenEditor());
        EXPECT_EQ(SharedFonts(false), faces) << "with the editor open";
        EXPECT_EQ(AEffGUIEditor::setKnobMode(-1), kCircularMode);
        // The editor's own knobs still turn by straight drags, and its
        // menus and name field still show bold text.
        EffectEditor* editor = unit.Editor();
        EXPECT_EQ(editor->getKnobMode(), kLinearMode);
        for (const CParamDisplay* text : {static_cast<const CParamDisplay*>(editor->nameField),
                                          static_cast<const CParamDisplay*>(editor->categoryMenu),
                                          static_cast<const CParamDisplay*>(editor->interpolationMenu)}) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->getFont()->getStyle(), kBoldFace);
        }
        EXPECT_EQ(editor->nameField->getFont()->getSize(), 12);
        EXPECT_EQ(editor->categoryMenu->getFont()->getSize(), 10);
        unit.CloseView();
    }
    EXPECT_EQ(SharedFonts(), before) << "with the editor closed";
}

// Two threads, each with a unit of its own, open an editor, draw the window
// and close the editor again, many times over.
TEST(EditorsOfTwoUnits, OpenDrawAndCloseOnTwoThreadsLeavesTheSharedFontsAndEveryPictureAsOneEditorAlone)
{
    test_support::Watchdog watchdog("EditorsOfTwoUnits.OpenDrawAndClose", 120);
    // Enough for a lost count in most plain runs; under the sanitizers, which
    // see every unordered access, fewer do.
    constexpr int kRounds = 300 / test_support::detail::kSlowdown;
    std::vector<uint32_t> alone;
    {
        UnitWithPane unit;
        ASSERT_TRUE(unit.OpenEditor());
        alone = unit.Draw();
    }
    const KitFonts before = SharedFonts();

    std::atomic<int> ready{0};
    std::atomic<int> opened[2] = {0, 0}, differing[2] = {0, 0};
    auto work = [&](int k) {
        UnitWithPane unit;
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            opened[k].fetch_add(unit.OpenEditor() ? 1 : 0);
            differing[k].fetch_add(unit.Draw() != alone ? 1 : 0);
            unit.CloseView();
        }
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();

    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(opened[k].load(), kRounds) << k;
        EXPECT_EQ(differing[k].load(), 0) << k;
    }
    EXPECT_EQ(SharedFonts(), before);
}

}  // namespace
}  // namespace editor_test
