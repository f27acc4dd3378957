// The kit's one typeface: Nimbus Sans (Helvetica metrics) from the font
// files of the Debian package fonts-urw-base35, loaded by path through
// FreeType so that text widths do not depend on the machine's font setup.
// When a file is missing, Cairo's own sans-serif face stands in (widths then
// differ); KitFontIsFixed says which.
#pragma once

#include <cairo.h>

// The face for a style (bold or not); owned by the kit.
cairo_font_face_t* KitFontFace(bool bold);
bool KitFontIsFixed();
// The font options every context uses: grey anti-aliasing, no hinting.
const cairo_font_options_t* KitFontOptions();
