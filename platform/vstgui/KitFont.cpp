#include "vstgui/KitFont.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace {

const char* const kRegularPath = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* const kBoldPath = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf";

struct Faces {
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

Faces& Get()
{
    // Made once and kept for the process: Cairo caches faces and fonts
    // beyond any object here.
    static Faces storage;
    static Faces* faces = [] {
        Faces* f = &storage;
        f->options = cairo_font_options_create();
        cairo_font_options_set_antialias(f->options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(f->options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(f->options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_subpixel_order(f->options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
        const bool haveLibrary = FT_Init_FreeType(&f->library) == 0;
        const char* paths[2] = {kRegularPath, kBoldPath};
        for (int i = 0; i < 2; ++i) {
            FT_Face ft = nullptr;
            if (haveLibrary && FT_New_Face(f->library, paths[i], 0, &ft) == 0) {
                cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(ft, 0);
                if (cairo_font_face_status(cf) == CAIRO_STATUS_SUCCESS &&
                    cairo_font_face_set_user_data(cf, &kFaceKey, ft,
                                                  [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); }) ==
                        CAIRO_STATUS_SUCCESS) {
                    f->face[i] = cf;
                    continue;
                }
                cairo_font_face_destroy(cf);
                FT_Done_Face(ft);
            }
            f->fixed = false;
            f->face[i] = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                                    i ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        }
        return f;
    }();
    return *faces;
}

}  // namespace

cairo_font_face_t* KitFontFace(bool bold)
{
    return Get().face[bold ? 1 : 0];
}

bool KitFontIsFixed()
{
    return Get().fixed;
}

const cairo_font_options_t* KitFontOptions()
{
    return Get().options;
}
