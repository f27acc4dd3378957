// The preview: the window composed as the editor will show it, enlarged
// quarters, a sheet of every image and the help text, for looking at; and
// the check that every help line fits the panel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ControlTags.h"
#include "ImageGen.h"
#include "model/ParameterTable.h"

namespace imagegen {

// Draws frame f of an image at (x, y).
void Blit(cairo_t* cr, cairo_surface_t* img, int x, int y, int w, int fh, int frame, double alpha)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, fh);
    cairo_clip(cr);
    // Frames are stacked top to bottom, so the strip is shifted up by whole frames: with fh 21,
    // frame 3 moves it up 63 rows. The clip hides the frames above and below.
    cairo_set_source_surface(cr, img, x, y - frame * fh);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// The lines the help view shows: wrapped at 288 pixels in 10-point bold,
// breaking after the last blank that fits.
std::vector<std::string> WrapHelp(cairo_t* cr, const std::string& text)
{
    // Has to come before any measuring, since cairo measures text in the font currently set.
    SetFont(cr, true, 10);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\r', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Steps over the CR and the LF after it, so the text must use CR LF line ends. If the last
        // line has no CR, pos lands past the end and the loop stops. An empty line is kept as an
        // empty entry.
        pos = end + 2;
        while (true) {
            cairo_text_extents_t e;
            cairo_text_extents(cr, line.c_str(), &e);
            if (e.x_advance < 288 && line.size() < 79) break;
            size_t cut = line.size();
            // Looks backwards for the longest piece that fits and ends in a blank, which stays on
            // the upper line. The cut never drops below 1, so each round takes something off the
            // line and the outer loop comes to an end.
            while (cut > 1) {
                --cut;
                cairo_text_extents(cr, line.substr(0, cut).c_str(), &e);
                if (e.x_advance < 288 && line[cut - 1] == ' ') break;
            }
            lines.push_back(line.substr(0, cut));
            line = line.substr(cut);
        }
        lines.push_back(line);
    }
    return lines;
}

// Composes the window once into one surface, then reuses that surface for the enlarged quarters
// and the help view, so it must live until the end. The prefix goes straight in front of each file
// name: "out/a-" gives "out/a-window.png". Returns 1 if an image cannot be loaded, before anything
// is written.
int Preview(const fs::path& dir, const std::string& prefix)
{
    std::map<int, cairo_surface_t*> images;
    for (const auto& [id, size] : ImageSizes()) {
        images[id] = LoadPng(dir / FileName(id));
        if (!images[id]) {
            std::fprintf(stderr, "imagegen: cannot read %s\n", (dir / FileName(id)).c_str());
            return 1;
        }
    }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWindowWidth, kWindowHeight);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, images[200], 0, 0);
    cairo_paint(cr);

    // Panel: background, a sample waveform with point marks, the bezel.
    cairo_set_source_surface(cr, images[201], 12, 12);
    cairo_paint(cr);
    cairo_save(cr);
    // From here to the restore, coordinates count from the panel's corner, which is at (12, 12) in
    // the window.
    cairo_translate(cr, 12, 12);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Rgb(80, 120, 100));
    for (int y : {12, 90, 167}) {
        // A line one pixel wide centred on y + 0.5 fills exactly one pixel row; centred on y it
        // would smear over two at half strength.
        cairo_move_to(cr, 0, y + 0.5);
        cairo_line_to(cr, 311, y + 0.5);
    }
    cairo_stroke(cr);
    SetFont(cr, true, 10);
    Text(cr, "Wave Design", 285, 10, 10, true, kRight, Rgb(80, 120, 100));
    // Points as a fraction of the 312 pixel width and a level from -1 to 1 around the middle line
    // at 90. The second point lands at x = 0.2 * 312 = 62.4, y = 90 - 77.4 * 0.8 = 28.08. Full
    // levels reach 12.6 and 167.4, close to the outer guide lines.
    const double px[5] = {0, 0.2, 0.45, 0.7, 0.9}, py[5] = {0, 0.8, -0.4, 0.6, -0.9};
    cairo_set_line_width(cr, 2);
    SetColour(cr, Rgb(170, 225, 195));
    for (int i = 0; i < 5; ++i) {
        if (i == 0) cairo_move_to(cr, px[i] * 312, 90 - 77.4 * py[i]);
        else cairo_line_to(cr, px[i] * 312, 90 - 77.4 * py[i]);
    }
    // Ends the curve at the right edge on the middle line, the height at which it starts.
    cairo_line_to(cr, 312, 90);
    cairo_stroke(cr);
    // Marks come after the stroke so that they lie on the curve. The offsets 10 and 5 are half of
    // 21 and 11 rounded down, so ring and mark share one centre pixel, and point i uses mark frame
    // i.
    for (int i = 0; i < 5; ++i) {
        const int x = int(px[i] * 312), y = int(90 - 77.4 * py[i]);
        if (i == 2) Blit(cr, images[247], x - 10, y - 10, 21, 21, 0, 0.55);
        Blit(cr, images[212], x - 5, y - 5, 11, 11, i, 180 / 255.0);
    }
    cairo_restore(cr);
    // Back in window coordinates. The bezel must follow the waveform, because it is blended over
    // it at about 61 percent.
    cairo_set_source_surface(cr, images[202], 12, 12);
    cairo_paint_with_alpha(cr, 155 / 255.0);

    // Every control at its rectangle with a plausible value.
    for (const Control& c : Controls()) {
        if (c.kind != kImage) continue;
        const Size s = ImageSizes().at(c.image);
        const Rect r = c.Bounds();
        int frame = 0;
        // Multiplying by 37 spreads the knobs, so neighbouring tags do not look alike: with 65
        // frames, tag 10 shows 370 % 65 = 45 and tag 11 shows 407 % 65 = 17. The remainder keeps
        // the frame inside the strip.
        if (s.frames >= 64) frame = (c.tag * 37) % s.frames;
        else if (s.frames > 2) frame = c.tag % s.frames;
        else if (s.frames == 2) frame = (c.tag == kPageWave || c.tag == kLfo1GainDisplay ||
                                         c.tag == kLfo2GainDisplay || c.tag == kLfo3GainDisplay ||
                                         c.tag == kNewPointNoShaper || c.tag == kSelectInstrument1 ||
                                         c.tag == kParamInstOnOff || c.tag == kTagAutoPanel ||
                                         c.tag == kParamDelaySync || c.tag == kParamLfo1Trigger)
                                            ? 1
                                            : 0;
        if (c.image == 236) {
            // A meter lit to two thirds.
            Blit(cr, images[236], r.left, r.top + 40, 7, 80, 0);
            cairo_save(cr);
            cairo_rectangle(cr, r.left, r.top + 40, 7, 80);
            cairo_clip(cr);
            // The source sits at the control's top while the clip starts 40 pixels lower, so image
            // rows 40 to 119 appear at their own height and the part above stays unlit.
            cairo_set_source_surface(cr, images[236], r.left, r.top);
            cairo_paint(cr);
            cairo_restore(cr);
            continue;
        }
        // The height passed is the control's, and Blit steps through the strip by it, so a control
        // with several frames must be exactly as high as one frame of its image.
        Blit(cr, images[c.image], r.left, r.top, r.right - r.left, r.bottom - r.top, frame,
             c.image == 237 ? 0.8 : 1);
    }
    // Menus that show text, in the kit's menu font, centred.
    const std::map<int, std::string> menuText = {
        {kParamShaperType, "Cosine"},    {kParamModOptionsPitch, "Pitch"}, {kParamModOptionsFilter, "Mod."},
        {kParamModOptionsVolume, "---"}, {kParamLfo1ModOptions, "Breath"}, {kParamLfo2ModOptions, "Mod."},
        {kParamLfo3ModOptions, "---"},   {kParamGlobalCategory, "String"}};
    for (const auto& [tag, text] : menuText) {
        const Rect r = Find(tag).Bounds();
        // Half the capital height below the middle of the rectangle puts the baseline where
        // capitals look centred; rounding keeps it on a whole pixel row.
        Text(cr, text, (r.left + r.right) / 2.0, std::round((r.top + r.bottom) / 2.0 + CapHeight(10) / 2), 10, true,
             kCentre, Rgb(189, 210, 191));
    }
    // The name field, as the info line's row shows it when idle.
    Text(cr, "Blow Torch", 13, 222, 12, true, kLeft, Rgb(189, 210, 191));
    // Drawing ends here, but the surface stays alive: it is read again for the quarters and the
    // help view.
    cairo_destroy(cr);
    const std::string windowFile = prefix + "window.png";
    cairo_surface_write_to_png(out, windowFile.c_str());
    // Quarters at twice the size, for a close look at small text.
    for (int q = 0; q < 4; ++q) {
        const int qw = kWindowWidth / 2, qh = kWindowHeight / 2;
        cairo_surface_t* zoom = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, qw * 2, qh * 2);
        cairo_t* zc = cairo_create(zoom);
        cairo_scale(zc, 2, 2);
        // q % 2 picks the column and q / 2 the row, so q = 2 is the lower left quarter. The
        // offsets are in unscaled pixels because the scale is already set.
        cairo_set_source_surface(zc, out, -(q % 2) * qw, -(q / 2) * qh);
        // The filter belongs to the current source, so it has to be set after the source. Nearest
        // turns each pixel into a sharp 2 by 2 block instead of a blur.
        cairo_pattern_set_filter(cairo_get_source(zc), CAIRO_FILTER_NEAREST);
        cairo_paint(zc);
        cairo_destroy(zc);
        const std::string zoomFile = prefix + "zoom" + std::to_string(q + 1) + ".png";
        cairo_surface_write_to_png(zoom, zoomFile.c_str());
        cairo_surface_destroy(zoom);
    }

    // A sheet of every control image at twice the size: all frames of the
    // switches and selectors, five steps of each filmstrip knob.
    {
        const int sheetW = 760, sheetH = 1200;
        cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sheetW, sheetH);
        cairo_t* sc = cairo_create(sheet);
        SetColour(sc, kBox);
        cairo_paint(sc);
        double x = 4, y = 4, rowH = 0;
        for (const auto& [id, size] : ImageSizes()) {
            // The window background, the panel background and the bezel are left out; the composed
            // window shows them already.
            if (id <= 202) continue;
            std::vector<int> frames;
            if (size.frames <= 6) {
                for (int f = 0; f < size.frames; ++f) frames.push_back(f);
            } else {
                // Evenly spaced steps that include both ends: 65 frames give 0, 16, 32, 48 and 64.
                for (int k = 0; k <= 4; ++k) frames.push_back(k * (size.frames - 1) / 4);
            }
            // 30 pixels for the number, then each frame at double width with a gap of 4: two
            // frames 20 wide need 30 + 2 * 44 = 118. An item that would cross the right edge
            // starts a new row below the tallest item of the current one.
            const double itemW = 30 + frames.size() * (size.width * 2 + 4);
            if (x + itemW > sheetW) {
                x = 4;
                y += rowH + 6;
                rowH = 0;
            }
            Text(sc, std::to_string(id), x, y + 10, 9, true, kLeft, kLabel);
            double fx = x + 28;
            for (int f : frames) {
                cairo_save(sc);
                cairo_translate(sc, fx, y);
                cairo_scale(sc, 2, 2);
                cairo_rectangle(sc, 0, 0, size.width, size.frameHeight);
                cairo_clip(sc);
                // The same shift and clip as in Blit, written out because the nearest filter has
                // to be set on the source.
                cairo_set_source_surface(sc, images[id], 0, -f * size.frameHeight);
                cairo_pattern_set_filter(cairo_get_source(sc), CAIRO_FILTER_NEAREST);
                cairo_paint(sc);
                cairo_restore(sc);
                fx += size.width * 2 + 4;
            }
            x += itemW + 8;
            rowH = std::max(rowH, size.frameHeight * 2.0);
        }
        cairo_destroy(sc);
        const std::string sheetFile = prefix + "sheet.png";
        cairo_surface_write_to_png(sheet, sheetFile.c_str());
        cairo_surface_destroy(sheet);
    }

    // The help text as the panel wraps it, every line, with the scroll bar of
    // the first screen beside the first twelve.
    FILE* f = std::fopen((dir / "Lumra Sorak Help.txt").c_str(), "rb");
    if (f) {
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        // Measuring text needs a context but draws nothing, so one pixel is enough.
        cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* pc = cairo_create(probe);
        const std::vector<std::string> lines = WrapHelp(pc, text);
        cairo_destroy(pc);
        cairo_surface_destroy(probe);

        // The window with the help shown in the panel, first screen.
        {
            cairo_surface_t* win = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWindowWidth, kWindowHeight);
            cairo_t* wc = cairo_create(win);
            cairo_set_source_surface(wc, out, 0, 0);
            cairo_paint(wc);
            // Covers the sample waveform and the bezel copied with the window; the bezel is
            // blended on again after the text.
            cairo_set_source_surface(wc, images[201], 12, 12);
            cairo_paint(wc);
            cairo_rectangle(wc, 312, 30, 10, 150);
            SetColour(wc, Rgb(50, 100, 50));
            cairo_fill(wc);
            cairo_rectangle(wc, 312, 30, 10, 8);
            SetColour(wc, Rgb(100, 200, 100));
            cairo_fill(wc);
            Blit(wc, images[250], 312, 20, 10, 10, 0);
            Blit(wc, images[251], 312, 180, 10, 10, 0);
            cairo_save(wc);
            cairo_rectangle(wc, 12, 12, 300, 176);
            cairo_clip(wc);
            for (size_t i = 0; i < lines.size() && i < 23; ++i) {
                const double top = 8 + 12.0 * i;
                const std::string& l = lines[i];
                // A colon marks a bright heading and is tested first, so a line with both signs is
                // printed as text. A line with only '#' is not printed; it becomes a rule under
                // the line before it.
                if (l.find(':') != std::string::npos) {
                    Text(wc, l, 14, top + 12, 10, true, kLeft, Rgb(240, 255, 240));
                } else if (l.find('#') != std::string::npos) {
                    // A rule takes its length from the line above, and the first line has none; i
                    // - 1 would wrap round.
                    if (i == 0) continue;
                    SetFont(wc, true, 10);
                    cairo_text_extents_t e;
                    cairo_text_extents(wc, lines[i - 1].c_str(), &e);
                    // The previous line's baseline is exactly at this line's top, so the rule lies
                    // 2.5 pixels below it.
                    cairo_move_to(wc, 14, top + 2.5);
                    cairo_line_to(wc, 13 + e.x_advance, top + 2.5);
                    cairo_set_line_width(wc, 1);
                    SetColour(wc, Rgb(240, 255, 240));
                    cairo_stroke(wc);
                } else {
                    Text(wc, l, 14, top + 12, 10, true, kLeft, Rgb(170, 225, 195));
                }
            }
            cairo_restore(wc);
            cairo_set_source_surface(wc, images[202], 12, 12);
            cairo_paint_with_alpha(wc, 155 / 255.0);
            cairo_destroy(wc);
            const std::string file = prefix + "windowhelp.png";
            cairo_surface_write_to_png(win, file.c_str());
            cairo_surface_destroy(win);
        }
        const int height = int(lines.size()) * 12 + 40;
        cairo_surface_t* help = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 312, height);
        cairo_t* hc = cairo_create(help);
        // Repeats the panel background down the whole strip; the surface edge cuts off the last
        // copy.
        for (int y = 0; y < height; y += 180) {
            cairo_set_source_surface(hc, images[201], 0, y);
            cairo_paint(hc);
        }
        Blit(hc, images[250], 300, 8, 10, 10, 0);
        cairo_rectangle(hc, 300, 18, 10, 160);
        SetColour(hc, Rgb(50, 100, 50));
        cairo_fill(hc);
        cairo_rectangle(hc, 300, 18, 10, 8);
        SetColour(hc, Rgb(100, 200, 100));
        cairo_fill(hc);
        Blit(hc, images[251], 300, 168, 10, 10, 0);
        double top = 8;
        // The loop header moves top, so a line skipped by continue still takes up its 12 pixels.
        for (size_t i = 0; i < lines.size(); ++i, top += 12) {
            const std::string& l = lines[i];
            if (l.find(':') != std::string::npos) {
                Text(hc, l, 2, top + 10, 10, true, kLeft, Rgb(240, 255, 240));
            } else if (l.find('#') != std::string::npos) {
                if (i == 0) continue;
                SetFont(hc, true, 10);
                cairo_text_extents_t e;
                cairo_text_extents(hc, lines[i - 1].c_str(), &e);
                cairo_move_to(hc, 2, top + 2.5);
                cairo_line_to(hc, 1 + e.x_advance, top + 2.5);
                cairo_set_line_width(hc, 1);
                SetColour(hc, Rgb(240, 255, 240));
                cairo_stroke(hc);
            } else {
                Text(hc, l, 2, top + 10, 10, true, kLeft, Rgb(170, 225, 195));
            }
        }
        cairo_destroy(hc);
        // In pages of 60 lines, a size that can be read at a glance.
        for (int page = 0; page * 720 < height; ++page) {
            // 720 is 60 lines of 12 pixels. The last page takes what is left: a height of 1240
            // gives pages of 720 and 520.
            const int ph = std::min(720, height - page * 720);
            cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 312, ph);
            cairo_t* pc2 = cairo_create(part);
            cairo_set_source_surface(pc2, help, 0, -page * 720);
            cairo_paint(pc2);
            cairo_destroy(pc2);
            const std::string helpFile = prefix + "help" + std::to_string(page + 1) + ".png";
            cairo_surface_write_to_png(part, helpFile.c_str());
            cairo_surface_destroy(part);
        }
        cairo_surface_destroy(help);
        std::printf("%zu wrapped help lines\n", lines.size());
    }
    cairo_surface_destroy(out);
    for (auto& [id, s] : images) cairo_surface_destroy(s);
    return 0;
}

// The help text is written in lines short enough for the help view (288
// pixels of 10-point bold), so the view never has to break a line itself.
int CheckHelpWidths(const fs::path& path)
{
    // Returns the number of lines that are too wide, which the caller adds to its own faults; a
    // file that cannot be opened counts as one.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "%s: missing\n", path.c_str());
        return 1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    // Must match the font WrapHelp measures with, or the widths checked here say nothing about
    // where it breaks.
    SetFont(cr, true, 10);
    int faults = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\r', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        cairo_text_extents_t e;
        cairo_text_extents(cr, line.c_str(), &e);
        // Four pixels stricter than the 288 at which WrapHelp breaks, so a line of 285 is already
        // reported although it would still fit.
        if (e.x_advance >= 284) {
            std::fprintf(stderr, "help line too wide (%.0f px): %s\n", e.x_advance, line.c_str());
            ++faults;
        }
        // Steps over CR LF just as WrapHelp does, so both see the same lines.
        pos = end + 2;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return faults;
}

}  // namespace imagegen
