#pragma once
// Where every image-based control of the editor window stands, with its
// image and the frame it shows in a fresh window (-1: the frame depends on
// the program), and a probe that checks a picture against it.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/EditorPlaces.h"

namespace census {

struct Entry {
    int tag;
    int x, y;
    int image;
    int frames;
    int frame;  // expected frame, or -1 for any
    int sizeOf = 0;  // take the size of this image instead (next program button)
};

// Every image control of the window but the meters and the lamp, which
// start dark (checked on their own).
inline std::vector<Entry> Controls()
{
    using editorplaces::Kind;
    std::vector<Entry> e;
    for (const editorplaces::Place& p : editorplaces::kPlaces)
        if (p.hasImage() && p.kind != Kind::kMeter && p.kind != Kind::kLamp)
            e.push_back({p.tag, p.x, p.y, int(p.image), p.frames, p.shown, int(p.sizeOf)});
    return e;
}

inline uint32_t At(cairo_surface_t* s, int x, int y)
{
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

struct Images {
    explicit Images(std::string dir) : dir(std::move(dir)) {}
    ~Images()
    {
        for (auto& [id, s] : loaded)
            cairo_surface_destroy(s);
    }
    cairo_surface_t* Get(int id)
    {
        for (auto& [i, s] : loaded)
            if (i == id)
                return s;
        char name[32];
        std::snprintf(name, sizeof name, "/bmp%05d.png", id);
        cairo_surface_t* s = cairo_image_surface_create_from_png((dir + name).c_str());
        cairo_surface_flush(s);
        loaded.push_back({id, s});
        return s;
    }
    std::string dir;
    std::vector<std::pair<int, cairo_surface_t*>> loaded;
};

// How many of the frame's opaque pixels the picture shows at (x, y)
// unchanged, and how many opaque pixels there are (within w x h).
inline std::pair<int, int> Match(cairo_surface_t* picture, cairo_surface_t* image, int frame, int frameHeight,
                                 int w, int h, int x, int y)
{
    int same = 0, opaque = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint32_t p = At(image, i, frame * frameHeight + j);
            if ((p >> 24) != 255)
                continue;
            ++opaque;
            const uint32_t q = At(picture, x + i, y + j);
            if ((p & 0xFFFFFF) == (q & 0xFFFFFF))
                ++same;
        }
    return {same, opaque};
}

// The frame the picture shows (every opaque pixel), or -1.
inline int ShownFrame(cairo_surface_t* picture, Images& images, const Entry& e)
{
    cairo_surface_t* image = images.Get(e.image);
    cairo_surface_t* sizeImage = images.Get(e.sizeOf ? e.sizeOf : e.image);
    const int w = cairo_image_surface_get_width(sizeImage);
    const int h = cairo_image_surface_get_height(sizeImage) / e.frames;
    const int fh = cairo_image_surface_get_height(image) / e.frames;
    for (int f = 0; f < e.frames; ++f) {
        const auto [same, opaque] = Match(picture, image, f, fh, std::min(w, cairo_image_surface_get_width(image)),
                                          std::min(h, fh), e.x, e.y);
        if (opaque > 0 && same == opaque)
            return f;
    }
    return -1;
}

}  // namespace census
