/*
 * Keeps two window-sized ARGB32 buffers and sends rectangles of them to an X window. make has to
 * succeed first: it reads the screen's pixel layout and settles whether the XImages can point
 * straight at the buffers or a third, converted image is needed. Drawing goes into the buffers
 * through the surfaces from pane and beginComposed, and put later reads the same memory, so a
 * surface must be flushed or destroyed before put is called.
 */
#include "vstgui/X11Picture.h"

#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The bits a pixel of `depth` takes in the server's images; 0 when it has
// no such format or memory ran out.
int BitsPerPixel(Display* display, int depth)
{
    int count = 0, bits = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    if (!formats)
        return 0;
    // Depth and storage size can differ: a 24-bit deep pixel commonly occupies 32 bits.
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    XFree(formats);
    return bits;
}

}  // namespace

// The images are plain members, so only the buffers are freed; XDestroyImage would try to free the
// XImage records as well.
X11Picture::~X11Picture()
{
    std::free(convertedData_);
    std::free(pane_);
    std::free(composed_);
}

bool X11Picture::make(Display* display, int width, int height)
{
    display_ = display;
    width_ = width;
    height_ = height;
    stride_ = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const int bits = BitsPerPixel(display, depth);
    // An image of the window's size in the server's layout, over `data`
    // (bytes_per_line 0: the layout's own).
    const auto init = [&](XImage& image, unsigned char* data, int bytesPerLine) {
        image = XImage{};
        image.width = width;
        image.height = height;
        image.format = ZPixmap;
        image.data = reinterpret_cast<char*>(data);
        image.byte_order = ImageByteOrder(display);
        image.bitmap_unit = BitmapUnit(display);
        image.bitmap_bit_order = BitmapBitOrder(display);
        image.bitmap_pad = 32;
        image.depth = depth;
        image.bytes_per_line = bytesPerLine;
        image.bits_per_pixel = bits;
        image.red_mask = visual->red_mask;
        image.green_mask = visual->green_mask;
        image.blue_mask = visual->blue_mask;
        // XInitImage checks the fields and installs the functions XPutPixel calls. Given 0 bytes
        // per line it works them out with the 32-bit padding: 101 pixels of 16 bits take 202
        // bytes, padded to 204.
        return XInitImage(&image) != 0;
    };
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int c = 0; c < 3; ++c) {
        Channel& channel = channels_[c];
        channel = Channel{};
        // An empty mask has no lowest bit, so the loop below would find no end; a max of 0 makes
        // the channel add nothing.
        if (!masks[c])
            continue;
        // A mask of 0xF800 gives shift 11 and max 31.
        while (!((masks[c] >> channel.shift) & 1))
            ++channel.shift;
        channel.max = masks[c] >> channel.shift;
    }
    // Cleared, as a new Cairo picture is: transparent black.
    const size_t bytes = size_t(stride_) * size_t(height);
    pane_ = static_cast<unsigned char*>(std::calloc(bytes, 1));
    composed_ = static_cast<unsigned char*>(std::calloc(bytes, 1));
    bool made = bits > 0 && stride_ > 0 && pane_ && composed_;
    direct_ = (depth == 24 || depth == 32) && bits == 32 && visual->red_mask == 0xFF0000 &&
              visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF && ImageByteOrder(display) == LSBFirst;
    if (made && direct_) {
        made = init(paneImage_, pane_, stride_) && init(composedImage_, composed_, stride_);
    } else if (made && init(converted_, nullptr, 0)) {
        // The row size is known only after init, so the buffer is allocated and attached
        // afterwards.
        convertedData_ = static_cast<char*>(std::malloc(size_t(converted_.bytes_per_line) * size_t(height)));
        converted_.data = convertedData_;
        made = convertedData_ != nullptr;
    } else {
        made = false;
    }
    if (made)
        return true;
    std::free(convertedData_);
    std::free(pane_);
    std::free(composed_);
    // Cleared so that the destructor does not free them a second time.
    convertedData_ = nullptr;
    pane_ = composed_ = nullptr;
    return false;
}

cairo_surface_t* X11Picture::over(unsigned char* pixels) const
{
    return cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width_, height_, stride_);
}

cairo_surface_t* X11Picture::pane() const
{
    return over(pane_);
}

cairo_surface_t* X11Picture::beginComposed()
{
    // The whole pane is copied, which also wipes what an earlier overlay drew here.
    std::memcpy(composed_, pane_, size_t(stride_) * size_t(height_));
    return over(composed_);
}

void X11Picture::convert(const unsigned char* source, int x, int y, int w, int h)
{
    // Each 8-bit channel scaled to its mask's width, rounded.
    const Channel& r = channels_[0];
    const Channel& g = channels_[1];
    const Channel& b = channels_[2];
    // Adding 127, half of 255, rounds the division: red 200 with max 31 gives 6327 / 255 = 24. The
    // top byte, alpha, is dropped.
    const auto pixel = [&](uint32_t p) {
        return (((p >> 16 & 255) * r.max + 127) / 255) << r.shift | (((p >> 8 & 255) * g.max + 127) / 255) << g.shift |
               (((p & 255) * b.max + 127) / 255) << b.shift;
    };
    // 16-bit pixels in this machine's order are written as they are; any
    // other layout through Xlib's own pixel writer.
    const bool native16 = converted_.bits_per_pixel == 16 && converted_.byte_order == LSBFirst &&
                          __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    for (int row = y; row < y + h; ++row) {
        const auto* line = reinterpret_cast<const uint32_t*>(source + size_t(row) * size_t(stride_));
        if (native16) {
            // Each buffer has its own row size: at width 101 the source advances 404 bytes a row,
            // a 16-bit image 204.
            auto* out = reinterpret_cast<uint16_t*>(convertedData_ + size_t(row) * size_t(converted_.bytes_per_line));
            for (int col = x; col < x + w; ++col)
                out[col] = uint16_t(pixel(line[col]));
            continue;
        }
        for (int col = x; col < x + w; ++col)
            XPutPixel(&converted_, col, row, pixel(line[col]));
    }
}

void X11Picture::put(Window window, bool composed, int x, int y, int w, int h)
{
    XImage* image = composed ? &composedImage_ : &paneImage_;
    if (!direct_) {
        // Both pictures share the one converted image, so the rectangle is converted afresh on
        // every call. Nothing clips it, so it must lie inside the size given to make.
        convert(composed ? composed_ : pane_, x, y, w, h);
        image = &converted_;
    }
    XPutImage(display_, window, DefaultGC(display_, DefaultScreen(display_)), image, x, y, x, y, unsigned(w),
              unsigned(h));
}
