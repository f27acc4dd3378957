#pragma once
// Where every image-based control of the editor window stands, with its
// image and the frame it shows in a fresh window (-1: the frame depends on
// the program), and a probe that checks a picture against it.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace census {

struct Entry {
    int tag;
    int x, y;
    int image;
    int frames;
    int frame;  // expected frame, or -1 for any
    int sizeOf = 0;  // take the size of this image instead (next program button)
};

inline std::vector<Entry> Controls()
{
    std::vector<Entry> e = {
        {119, 335, 4, 207, 2, 0},   {126, 455, 4, 207, 2, 1},   {127, 575, 4, 207, 2, 0},
        {123, 3, 235, 207, 2, 0},   {124, 114, 235, 207, 2, 0}, {125, 225, 235, 207, 2, 0},
        {120, 335, 235, 207, 2, 0}, {122, 455, 235, 207, 2, 0}, {121, 575, 235, 207, 2, 0},
        {110, 340, 188, 222, 2, 0}, {111, 368, 188, 223, 2, 0}, {112, 396, 188, 224, 2, 0},
        {113, 424, 188, 225, 2, 0}, {109, 340, 210, 228, 2, 1}, {59, 368, 210, 227, 2, -1},
        {40, 471, 68, 219, 2, -1},  {41, 520, 68, 220, 2, -1},  {89, 548, 95, 246, 5, -1},
        {45, 488, 189, 235, 64, -1}, {42, 540, 181, 233, 2, -1}, {43, 542, 199, 234, 2, -1},
        {71, 587, 37, 245, 65, -1}, {72, 635, 37, 245, 65, -1}, {73, 683, 37, 245, 65, -1},
        {94, 583, 90, 240, 2, 1},   {87, 633, 90, 248, 2, -1},  {95, 683, 90, 249, 2, 0},
        {22, 463, 304, 217, 6, -1}, {38, 400, 344, 221, 4, -1}, {29, 520, 344, 221, 4, -1},
        {33, 640, 344, 221, 4, -1}, {149, 88, 348, 243, 2, 0},  {150, 112, 348, 244, 2, 0, 243},
    };
    for (int n = 0; n < 3; ++n) {
        const int dx = 111 * n;
        e.push_back({96 + 2 * n, 8 + dx, 263, 215, 2, 1});
        e.push_back({97 + 2 * n, 8 + dx, 293, 226, 2, 0});
        e.push_back({47 + 2 * n, 50 + dx, 263, 214, 5, -1});
        e.push_back({48 + 2 * n, 80 + dx, 263, 216, 2, -1});
        e.push_back({84 + n, 75 + dx, 291, 218, 65, -1});
    }
    for (int i = 0; i < 4; ++i)
        e.push_back({115 + i, 460 + 28 * i, 35, 229 + i, 2, -1});
    const int knobs[][3] = {
        {5, 369, 30},   {6, 397, 30},   {7, 425, 30},   {8, 368, 70},   {9, 396, 70},   {10, 424, 70},
        {11, 368, 110}, {12, 396, 110}, {13, 424, 110}, {14, 368, 150}, {15, 396, 150}, {16, 424, 150},
        {2, 460, 93},   {17, 488, 93},  {57, 516, 93},  {53, 460, 133}, {54, 488, 133}, {55, 516, 133},
        {56, 544, 133}, {44, 461, 193}, {46, 517, 193}, {66, 581, 133}, {67, 609, 133}, {68, 637, 133},
        {69, 665, 133}, {70, 693, 133}, {61, 581, 193}, {62, 609, 193}, {63, 637, 193}, {64, 665, 193},
        {65, 693, 193}, {35, 341, 264}, {36, 369, 264}, {37, 397, 264}, {21, 425, 264}, {20, 341, 302},
        {19, 369, 302}, {18, 397, 302}, {25, 461, 264}, {26, 489, 264}, {27, 517, 264}, {28, 545, 264},
        {23, 517, 302}, {24, 545, 302}, {1, 581, 264},  {31, 609, 264}, {32, 637, 264}, {3, 665, 264},
        {4, 581, 302},
    };
    for (const auto& k : knobs)
        e.push_back({k[0], k[1], k[2], 208, 65, -1});
    const int small[][3] = {{39, 423, 343}, {30, 543, 343}, {34, 663, 343}, {81, 351, 339}, {82, 471, 339}, {83, 591, 339}};
    for (const auto& k : small)
        e.push_back({k[0], k[1], k[2], 218, 65, -1});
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
