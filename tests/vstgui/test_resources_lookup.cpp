// Where images come from: the set folder, LUMRA_RESOURCES, or "resources"
// next to the binary holding the kit; unreadable images load as size 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "KitTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Checks which folder the kit reads images from and what a bitmap reports when its file can't be
// read. Each test starts with a temporary folder, named by process id, holding one good PNG and
// two broken ones. The tests then steer the lookup through the environment variable and the set
// folder, and both outlive a test, so they are reset around each one.
class Resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("kit_resources_" + std::to_string(getpid()));
        fs::create_directories(dir);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 12, 34);
        cairo_surface_write_to_png(s, (dir / "bmp00209.png").c_str());
        cairo_surface_destroy(s);
        // Not a PNG, and a PNG cut short.
        std::ofstream(dir / "bmp00210.png") << "not an image";
        std::ifstream whole(dir / "bmp00209.png", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
        // Needs the complete PNG already on disk, since its first half is cut from those bytes.
        // The temporary stream closes at the end of the statement, so the file is flushed before a
        // test reads it.
        std::ofstream(dir / "bmp00211.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        unsetenv("LUMRA_RESOURCES");
    }
    void TearDown() override
    {
        KitSetResourceDirectory("");
        unsetenv("LUMRA_RESOURCES");
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(Resources, SetFolderThenEnvironmentThenNextToTheBinary)
{
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(KitGetResourceDirectory(), fs::path(exe).parent_path().string() + "/resources");
    EXPECT_EQ(CBitmap(209).getWidth(), 0);

    setenv("LUMRA_RESOURCES", dir.c_str(), 1);
    EXPECT_EQ(KitGetResourceDirectory(), dir.string());
    CBitmap fromEnv(209);
    EXPECT_EQ(fromEnv.getWidth(), 12);
    EXPECT_EQ(fromEnv.getHeight(), 34);
    EXPECT_EQ(fromEnv.getResourceID(), 209);

    // The variable still names the folder with the good image, so width 0 shows there is no
    // fallback to it.
    KitSetResourceDirectory("/nonexistent");  // the set folder wins
    EXPECT_EQ(CBitmap(209).getWidth(), 0);
    KitSetResourceDirectory(dir.string());
    EXPECT_EQ(KitResourcePath("bmp00209.png"), (dir / "bmp00209.png").string());
    EXPECT_EQ(CBitmap(209).getHeight(), 34);
}

TEST_F(Resources, UnreadableImagesLoadAsSizeZero)
{
    KitSetResourceDirectory(dir.string());
    // 210 is text, 211 is half a PNG, and SetUp writes no file for 212 or -1.
    for (long id : {210L, 211L, 212L, -1L}) {
        CBitmap b(id);
        EXPECT_FALSE(b.isLoaded()) << id;
        EXPECT_EQ(b.getWidth(), 0) << id;
        EXPECT_EQ(b.getHeight(), 0) << id;
    }
}

}  // namespace
