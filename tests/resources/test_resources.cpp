// The editor's resources: every image it loads is present with the frame
// layout and the size limits its place in the window allows, and the help
// text has the line format the help view reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path ResourceDir()
{
    if (const char* dir = std::getenv("LUMRA_RESOURCES")) return dir;
    return LUMRA_RESOURCE_DIR;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PngSize {
    bool valid = false;
    int width = 0, height = 0;
};

// Width and height from the PNG header (signature, then the IHDR chunk).
PngSize ReadPngSize(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 24 || !std::equal(signature, signature + 8, bytes.begin(),
                                         [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }))
        return {};
    if (bytes.compare(12, 4, "IHDR") != 0) return {};
    auto be32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return static_cast<int>(v);
    };
    return {true, be32(16), be32(20)};
}

std::string ImageFile(int id)
{
    char name[32];
    std::snprintf(name, sizeof name, "bmp%05d.png", id);
    return name;
}

// Frames stacked vertically in each image the editor loads.
const std::map<int, int>& FrameCounts()
{
    static const std::map<int, int> frames = {
        {200, 1}, {201, 1}, {202, 1}, {207, 2},  {208, 65}, {212, 1}, {214, 5}, {215, 2}, {216, 2}, {217, 6},
        {218, 65}, {219, 2}, {220, 2}, {221, 4}, {222, 2},  {223, 2}, {224, 2}, {225, 2}, {226, 2}, {227, 2},
        {228, 2}, {229, 2}, {230, 2}, {231, 2}, {232, 2},  {233, 2}, {234, 2}, {235, 64}, {236, 1}, {237, 1},
        {240, 2}, {243, 2}, {244, 2}, {245, 65}, {246, 5}, {247, 1}, {248, 2}, {249, 2}, {250, 1}, {251, 1},
    };
    return frames;
}

struct Image {
    int width, height, frames;
    int FrameHeight() const { return height / frames; }
};

class EditorImages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const auto& [id, frames] : FrameCounts()) {
            const PngSize size = ReadPngSize(ResourceDir() / ImageFile(id));
            if (size.valid) images_[id] = {size.width, size.height, frames};
        }
    }
    static const Image& At(int id) { return images_.at(id); }
    static std::map<int, Image> images_;
};

std::map<int, Image> EditorImages::images_;

TEST_F(EditorImages, EveryImageIsAPngWithWholeFrames)
{
    EXPECT_EQ(FrameCounts().size(), 40u);
    for (const auto& [id, frames] : FrameCounts()) {
        SCOPED_TRACE(ImageFile(id));
        ASSERT_TRUE(images_.count(id)) << "missing or not a PNG";
        const Image& img = At(id);
        EXPECT_GT(img.width, 0);
        EXPECT_GT(img.height, 0);
        EXPECT_EQ(img.height % frames, 0) << "height is not frames x frame height";
    }
}

TEST_F(EditorImages, SizesTheEditorReliesOn)
{
    ASSERT_EQ(images_.size(), FrameCounts().size());
    // The panel draws its background and bezel over its whole 312 x 180 area.
    EXPECT_EQ(At(201).width, 312);
    EXPECT_EQ(At(201).height, 180);
    EXPECT_EQ(At(202).width, 312);
    EXPECT_EQ(At(202).height, 180);
    // The grabbed-point ring is drawn into 21 x 21, the point marks are 11 x 11
    // crops from 12-pixel rows, one per point type 0..4.
    EXPECT_EQ(At(247).width, 21);
    EXPECT_EQ(At(247).height, 21);
    EXPECT_GE(At(212).width, 11);
    EXPECT_GE(At(212).height, 4 * 12 + 11);
    // The next button is sized from the previous button's image.
    EXPECT_EQ(At(244).width, At(243).width);
    EXPECT_EQ(At(244).height, At(243).height);
    // Both help arrows are placed and hit-tested with the up arrow's size; they
    // must leave a track longer than the 8-pixel tab in the 180-pixel panel,
    // and stay right of the text (the bar ends at the panel's right edge).
    EXPECT_EQ(At(251).width, At(250).width);
    EXPECT_EQ(At(251).height, At(250).height);
    EXPECT_LE(At(250).height, 80);
    EXPECT_LE(At(250).width, 10);
}

// Each control's image must stay clear of its neighbour in the window. The
// limits come from the positions the editor places the controls at.
TEST_F(EditorImages, ControlsStayClearOfTheirNeighbours)
{
    ASSERT_EQ(images_.size(), FrameCounts().size());
    struct Limit {
        int id;
        int maxWidth;
        int maxFrameHeight;
        const char* neighbour;
    };
    const Limit limits[] = {
        {207, 75, 26, "page tabs: copy icons 75 px right of the LFO tabs, knobs 26 px below the top tabs"},
        {208, 23, 37, "standard knob: delay feedback at x 517 before the sync switch at 540; rows 37 px apart"},
        {214, 30, 28, "LFO wave selector: trigger switch 30 px right, controller knob 28 px below"},
        {215, 42, 30, "LFO gain switch: wave selector 42 px right, speed switch 30 px below"},
        {216, 39, 28, "LFO trigger switch: next LFO column 39 px right, controller knob below"},
        {217, 54, 35, "filter type selector: cutoff knob 54 px right, controller row 35 px below"},
        {218, 23, 20, "small knob: controller menus 20 px below"},
        {219, 49, 25, "part on/off: solo switch 49 px right, voice knobs 25 px below"},
        {220, 55, 25, "part solo: global section 55 px right, voice knobs 25 px below"},
        {221, 23, 30, "LFO number selector: LFO gain knob 23 px right"},
        {222, 28, 22, "new-point shaper A: next key 28 px right, row below 22 px down"},
        {223, 28, 22, "new-point shaper B"},
        {224, 28, 22, "new-point shaper C"},
        {225, 28, 22, "new-point shaper D"},
        {226, 42, 50, "LFO speed switch: wave selector column 42 px right"},
        {227, 40, 25, "paint switch: interpolation menu 40 px right"},
        {228, 28, 25, "no-shaper key: paint switch 28 px right"},
        {229, 28, 33, "instrument 1 key: next key 28 px right, part switches 33 px below"},
        {230, 28, 33, "instrument 2 key"},
        {231, 28, 33, "instrument 3 key"},
        {232, 28, 33, "instrument 4 key"},
        {233, 35, 18, "delay sync switch: free-time switch 18 px below"},
        {234, 33, 36, "delay free-time switch"},
        {235, 29, 46, "delay time knob: feedback knob 29 px right"},
        {236, 8, 126, "level meters 8 px apart, window bottom"},
        {237, 20, 15, "clip lamp: meters 15 px below"},
        {240, 50, 43, "auto-panel switch: legato switch 50 px right, chorus knobs 43 px below"},
        {243, 24, 32, "previous button: next button 24 px right, window bottom"},
        {245, 41, 53, "global knob: window edge 41 px right of the last one"},
        {246, 27, 38, "ring-modulation selector: section edge"},
        {248, 50, 43, "legato switch: help switch 50 px right"},
        {249, 41, 43, "help switch: window edge"},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(ImageFile(l.id) + std::string(": ") + l.neighbour);
        EXPECT_LE(At(l.id).width, l.maxWidth);
        EXPECT_LE(At(l.id).FrameHeight(), l.maxFrameHeight);
    }
    // The window background fixes the window: every control must lie inside.
    const Image& window = At(200);
    EXPECT_GE(window.width, 713);  // copy menu of the global section
    EXPECT_GE(window.width, 683 + At(245).width);
    EXPECT_GE(window.width, 683 + At(249).width);
    EXPECT_GE(window.width, 709 + At(236).width);
    EXPECT_GE(window.height, 371);  // controller menus
    EXPECT_GE(window.height, 254 + At(236).height);
    EXPECT_GE(window.height, 348 + At(243).FrameHeight());
}

// ---------------------------------------------------------------------------
// Help text

std::vector<std::string> HelpLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

TEST(HelpText, LinesEndInCarriageReturnLineFeed)
{
    const std::string text = ReadFile(ResourceDir() / "Lumra Sorak Help.txt");
    ASSERT_FALSE(text.empty()) << "help text missing";
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the last line must end in CR LF too";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF at byte " << i;
        } else if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "LF without CR at byte " << i;
        }
    }
}

TEST(HelpText, FollowsTheHelpViewsLineRules)
{
    const std::string text = ReadFile(ResourceDir() / "Lumra Sorak Help.txt");
    const std::vector<std::string> lines = HelpLines(text);
    ASSERT_FALSE(lines.empty());
    // The view keeps at most 800 lines of at most 79 characters.
    EXPECT_LE(lines.size(), 800u);
    EXPECT_TRUE(lines.front().find(':') != std::string::npos) << "the first line is the highlighted title";
    int rules = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + line);
        EXPECT_LE(line.size(), 79u);
        for (char c : line) {
            const auto b = static_cast<unsigned char>(c);
            EXPECT_TRUE(b >= 32 && b < 127) << "only printable ASCII (byte " << int(b) << ")";
        }
        if (line.find('#') == std::string::npos) continue;
        // A '#' line draws a rule under the line before it: it must be a
        // line of '#' only, right under a heading.
        ++rules;
        EXPECT_TRUE(line.find_first_not_of('#') == std::string::npos) << "'#' outside a rule line";
        ASSERT_GT(i, 0u) << "a rule needs a line above it";
        EXPECT_TRUE(lines[i - 1].find(':') != std::string::npos) << "a rule belongs under a heading";
    }
    EXPECT_GT(rules, 0);
}

}  // namespace
