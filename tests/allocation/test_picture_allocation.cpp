// What an allocation failure leaves in the editor's picture drawn without a
// window, as the host draws one for `--editor-png` and a script's `png`,
// along the paths that draw text: the panel's version line, the info line,
// the name field and the other labels, and an open list as the window draws
// it. Each allocation of the first drawing fails in turn, the C library's
// included (FailingAllocator.h replaces malloc, which Cairo, Pixman and
// FreeType allocate with), in a process of its own forked from the test's
// before it has drawn any text, so that the fonts and glyphs are loaded
// while it is armed.
//
// The drawing says it ran short, or its picture is the clean one; and the
// next drawing, armed no more, is the clean run's next one (the panel's
// animations aside), so that nothing a failure left in the libraries' caches
// (a blank glyph) shows later. A picture drawn short is never told whole,
// also where Cairo and Pixman draw short with no word of it (the clip of one
// drawing, a line's outline, the mask for a text). Where the libraries end
// the process (Cairo filling a line, FreeType loading a glyph), the
// failure's stack tells it and the trial is counted apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "allocation/FailingAllocator.h"
#include "allocation/FailurePoints.h"
#include "allocation/ForkedTrial.h"
#include "allocation/HostedUnit.h"
#include "allocation/SavedResults.h"
#include "editor/EditorControls.h"
#include "editor/EffectEditor.h"
#include "editor/LumraPanel.h"
#include "vstgui/COptionMenu.h"
#include "vstgui/X11Overlays.h"

namespace {

namespace fa = failing_allocator;
using namespace hosted_unit;

constexpr int kWidth = 800, kHeight = 400;

struct Trial {
    long allocations = 0;
    bool injected = false;
    bool whole = false;
    std::string escaped;
    // The first drawing's picture, and the next one's (its panel left out).
    std::vector<uint32_t> picture, next;

    template <class Io>
    void Fields(Io&& io)
    {
        io(allocations), io(injected), io(whole), io(escaped), io(picture), io(next);
    }
};

// The pixels of a surface, those inside `mask` (when not empty) set to 0.
std::vector<uint32_t> Pixels(cairo_surface_t* surface, const CRect& mask = CRect())
{
    cairo_surface_flush(surface);
    std::vector<uint32_t> pixels;
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool masked = x >= mask.left && x < mask.right && y >= mask.top && y < mask.bottom;
            pixels.push_back(masked || !data ? 0 : reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x]);
        }
    return pixels;
}

// Pictures of the editor and of the presets list.
struct Pictures {
    cairo_surface_t* editor = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_surface_t* list = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    ~Pictures()
    {
        cairo_surface_destroy(editor);
        cairo_surface_destroy(list);
    }
    // Both, the editor's apart from `mask`.
    std::vector<uint32_t> Pixels(const CRect& mask) const
    {
        std::vector<uint32_t> pixels = ::Pixels(editor, mask);
        const std::vector<uint32_t> listed = ::Pixels(list);
        pixels.insert(pixels.end(), listed.begin(), listed.end());
        return pixels;
    }
};

// The editor and the presets list drawn; false when a drawing ran short.
// The list is made (measured) as the window makes it.
bool Draw(HIViewRef root, const KitMenuRequest& menu, const Pictures& pictures)
{
    bool whole = false;
    try {
        cairo_t* cr = cairo_create(pictures.editor);
        HIViewUpdateTree(root);
        whole = HIViewRender(root, cr, {0, 0, kWidth, kHeight}) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        x11overlay::ListOverlay overlay(menu, kWidth, kHeight, pictures.list, 40, 350);
        CDrawContext context(nullptr, pictures.list);
        overlay.draw(context);
        whole = whole && context.isWhole();
    } catch (const std::bad_alloc&) {
        whole = false;
    }
    return whole && cairo_surface_status(pictures.editor) == CAIRO_STATUS_SUCCESS &&
           cairo_surface_status(pictures.list) == CAIRO_STATUS_SUCCESS;
}

// One trial, in the trial's process.
Trial RunHere(long failAt)
{
    Trial run;
    Host host;
    Ready(host);
    host.root = HIViewCreate(nullptr, kWidth, kHeight);
    if (OpenEditor(host) != noErr) {
        run.escaped = "the editor did not open";
        return run;
    }
    EffectEditor& editor = *host.Editor();
    editor.infoPanel->ShowMessage("Enter the Preset menu");
    const KitMenuRequest menu = editor.programMenus[0]->makeRequest();
    {
        const Pictures first;
        fa::Arm(failAt);
        try {
            run.whole = Draw(host.root, menu, first);
        } catch (const std::exception& e) {
            run.escaped = e.what();
        } catch (...) {
            run.escaped = "an exception";
        }
        run.allocations = fa::Disarm();
        run.injected = fa::Injected();
        run.picture = first.Pixels(CRect());
    }
    const Pictures next;
    Draw(host.root, menu, next);
    run.next = next.Pixels(editor.panel->size);
    return run;
}

class PictureAllocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        KitSetResourceDirectory(LUMRA_RESOURCE_DIR);
        fa::TellFailures(true);
        folder_ = saved_results::MakeFolder();
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override
    {
        fa::TellFailures(false);
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    Trial RunOnce(long failAt, forked_trial::Ending& ending)
    {
        ending = forked_trial::RunForked(
            [failAt] {
                Trial run;
                try {
                    run = RunHere(failAt);
                } catch (...) {
                    fa::Disarm();
                    run.escaped = "an exception out of the trial";
                }
                forked_trial::Bytes bytes;
                run.Fields([&](auto& field) { bytes.Put(field); });
                return bytes.data;
            },
            folder_ + "/errors", 60);
        Trial run;
        if (!ending.bytes.data.empty())
            run.Fields([&](auto& field) { ending.bytes.Get(field); });
        return run;
    }
    std::string folder_;
};

TEST_F(PictureAllocation, IsTheCleanOneOrSaysItRanShort)
{
    forked_trial::Ending ending;
    const Trial clean = RunOnce(0, ending);
    ASSERT_EQ(ending.signal, 0) << ending.errors;
    ASSERT_EQ(clean.escaped, "");
    ASSERT_TRUE(clean.whole);
    ASSERT_FALSE(clean.injected);
    ASSERT_GT(clean.allocations, 0);
    ASSERT_EQ(clean.allocations, RunOnce(0, ending).allocations) << "the count of allocations is not repeatable";

    int refused = 0, kept = 0, ended = 0, cutShort = 0;
    const bool verbose = std::getenv("LUMRA_ALLOCATION_VERBOSE") != nullptr;
    for (long n : failure_points::Points(clean.allocations, 12, 30)) {
        const std::string at = "allocation " + std::to_string(n) + " of " + std::to_string(clean.allocations);
        const Trial run = RunOnce(n, ending);
        if (verbose)
            std::fprintf(stderr, "%s: %s\n", at.c_str(), ending.errors.c_str());
        ASSERT_FALSE(ending.hung) << at << " hung";
        if (forked_trial::CairoEndedIt(ending) || forked_trial::FreeTypeEndedIt(ending)) {
            ++ended;
            continue;
        }
        ASSERT_EQ(ending.signal, 0) << at << " ended the process: " << ending.errors;
        ASSERT_TRUE(run.injected) << at;
        EXPECT_EQ(run.escaped, "") << at << " let an exception out";
        EXPECT_TRUE(run.next == clean.next) << at << ": the next drawing differs from the clean run's";
        if (!run.whole) {
            ++refused;
        } else if (run.picture == clean.picture) {
            ++kept;
        } else {
            ADD_FAILURE() << at << ": a picture drawn short was told whole";
            ++cutShort;
        }
    }
    std::printf("%ld allocations: %d said they ran short, %d drawn whole, %d cut short told whole, %d ended by "
                "Cairo or FreeType\n",
                clean.allocations, refused, kept, cutShort, ended);
}

}  // namespace
