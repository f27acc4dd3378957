// The kit's one typeface: Nimbus Sans (Helvetica metrics) from the font
// files of the Debian package fonts-urw-base35, loaded by path through
// FreeType so that text widths do not depend on the machine's font setup.
// When a file is missing, Cairo's own sans-serif face stands in (widths then
// differ); KitFontIsFixed says which. A face or the options that could not
// be made for want of memory are not kept: the caller gets none, and the
// next call tries again.
//
// FreeType takes the memory for the faces through the kit, which counts
// what it could not get: Cairo keeps a glyph FreeType could not load as a
// blank one and says nothing (FreeType's font drivers report such a failure
// as a broken font), so text is trusted only when the count did not move
// while it was measured or drawn.
#pragma once

#include <cairo.h>

// The face for a style (bold or not); owned by the kit. Null when it could
// not be made.
cairo_font_face_t* KitFontFace(bool bold);
bool KitFontIsFixed();
// The font options every context uses: grey anti-aliasing, no hinting. Null
// when they could not be made.
const cairo_font_options_t* KitFontOptions();
// How many of FreeType's requests for memory for the kit's faces failed so
// far, on any thread.
unsigned long KitFontFailures();
