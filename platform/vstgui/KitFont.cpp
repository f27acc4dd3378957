#include "vstgui/KitFont.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

const char* const kRegularPath = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* const kBoldPath = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf";

std::atomic<unsigned long> gFailures{0};

void* Allocate(FT_Memory, long size)
{
    void* block = std::malloc(size_t(size));
    if (!block)
        gFailures.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Release(FT_Memory, void* block)
{
    std::free(block);
}

void* Reallocate(FT_Memory, long, long size, void* block)
{
    void* moved = std::realloc(block, size_t(size));
    if (!moved)
        gFailures.fetch_add(1, std::memory_order_relaxed);
    return moved;
}

FT_MemoryRec_ gMemory{nullptr, Allocate, Release, Reallocate};

struct Faces {
    std::mutex lock;
    // Set once the faces and the options are all made; they stay then.
    std::atomic<bool> made{false};
    FT_Library library = nullptr;
    cairo_font_face_t* face[2] = {nullptr, nullptr};
    bool fixed = true;
    cairo_font_options_t* options = nullptr;
    // The faces stay with Cairo's caches; the options are ours alone (a unit
    // library that is unloaded must not leave them behind).
    ~Faces()
    {
        if (options)
            cairo_font_options_destroy(options);
    }
};

const cairo_user_data_key_t kFaceKey{};

// FreeType with the kit's counting memory, or null.
FT_Library MakeLibrary()
{
    const unsigned long failures = gFailures.load();
    FT_Library library = nullptr;
    if (FT_New_Library(&gMemory, &library) != 0)
        return nullptr;
    // A driver that could not be added would make a present font file look
    // unreadable.
    FT_Add_Default_Modules(library);
    FT_Set_Default_Properties(library);
    if (gFailures.load() != failures) {
        FT_Done_Library(library);
        return nullptr;
    }
    return library;
}

// The face of a font file; the stand-in when the file is missing or broken;
// null when memory ran short.
cairo_font_face_t* MakeFace(FT_Library library, const char* path, bool bold, bool& fixed)
{
    const unsigned long failures = gFailures.load();
    if (access(path, R_OK) == 0) {
        FT_Face ft = nullptr;
        const FT_Error error = FT_New_Face(library, path, 0, &ft);
        // FreeType makes a face without a part it found no memory for.
        if (error == 0 && gFailures.load() != failures) {
            FT_Done_Face(ft);
            return nullptr;
        }
        if (error == 0) {
            cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(ft, 0);
            if (cairo_font_face_status(cf) == CAIRO_STATUS_SUCCESS &&
                cairo_font_face_set_user_data(cf, &kFaceKey, ft,
                                              [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); }) ==
                    CAIRO_STATUS_SUCCESS)
                return cf;
            cairo_font_face_destroy(cf);
            FT_Done_Face(ft);
            return nullptr;
        }
        if (error == FT_Err_Out_Of_Memory || gFailures.load() != failures)
            return nullptr;
    }
    cairo_font_face_t* standIn = cairo_toy_font_face_create(
        "sans-serif", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    if (cairo_font_face_status(standIn) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(standIn);
        return nullptr;
    }
    fixed = false;
    return standIn;
}

Faces& Get()
{
    // Kept for the process once made: Cairo caches faces and fonts beyond
    // any object here.
    static Faces faces;
    if (faces.made.load(std::memory_order_acquire))
        return faces;
    const std::lock_guard hold(faces.lock);
    if (!faces.options) {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
        if (cairo_font_options_status(o) == CAIRO_STATUS_SUCCESS)
            faces.options = o;
        else
            cairo_font_options_destroy(o);
    }
    if (!faces.library)
        faces.library = MakeLibrary();
    const char* paths[2] = {kRegularPath, kBoldPath};
    for (int i = 0; i < 2; ++i)
        if (!faces.face[i] && faces.library)
            faces.face[i] = MakeFace(faces.library, paths[i], i == 1, faces.fixed);
    if (faces.options && faces.face[0] && faces.face[1])
        faces.made.store(true, std::memory_order_release);
    return faces;
}

}  // namespace

cairo_font_face_t* KitFontFace(bool bold)
{
    Faces& faces = Get();
    if (faces.made.load(std::memory_order_acquire))
        return faces.face[bold ? 1 : 0];
    const std::lock_guard hold(faces.lock);
    return faces.face[bold ? 1 : 0];
}

bool KitFontIsFixed()
{
    Faces& faces = Get();
    const std::lock_guard hold(faces.lock);
    return faces.fixed;
}

const cairo_font_options_t* KitFontOptions()
{
    Faces& faces = Get();
    if (faces.made.load(std::memory_order_acquire))
        return faces.options;
    const std::lock_guard hold(faces.lock);
    return faces.options;
}

unsigned long KitFontFailures()
{
    return gFailures.load();
}
