// The desktop's file dialog is run with an argument vector, never through a
// shell: a stand-in "zenity" on PATH records the arguments it got.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vstgui/X11Window.h"

namespace {

namespace fs = std::filesystem;

// Runs X11Window::RunDesktopFileDialog against a small shell script named zenity in a temporary
// folder that is the whole of PATH. A test calls fake to choose the script's answer and exit
// status, runs the dialog, then reads the recorded arguments with args. PATH is process-wide, so
// TearDown puts the saved value back before the folder is deleted.
class DesktopDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's folder.
        dir = fs::temp_directory_path() / ("kit_zenity_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const char* old = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer getenv returned.
        oldPath = old ? old : "";
        setenv("PATH", dir.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        fs::remove_all(dir);
    }
    // A stand-in that writes one argument per line and answers as told.
    void fake(const std::string& answer, int status)
    {
        const fs::path script = dir / "zenity";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is run. The answer sits inside single quotes and so must not contain one.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                     (dir / "args").string() + "'\nprintf '%s\\n' '" + answer + "'\nexit " +
                                     std::to_string(status) + "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string args()
    {
        // If the script never ran there is no such file, and the result is empty.
        std::ifstream in(dir / "args");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    std::string oldPath;
};

TEST_F(DesktopDialog, ArgumentsPassLiterallyAndTheChosenPathComesBack)
{
    fake("/tmp/my bass.fxp", 0);
    KitFileRequest r;
    r.save = true;
    r.title = "Save $(touch hacked) `id` \"quoted\"";
    r.extensions = {"fxp"};
    r.typeNames = {"VST Effect FXP"};
    std::string path;
    bool available = false;
    ASSERT_TRUE(X11Window::RunDesktopFileDialog(r, path, available));
    EXPECT_TRUE(available);
    // The script ends its answer with a newline, which must not end up in the path.
    EXPECT_EQ(path, "/tmp/my bass.fxp");
    EXPECT_EQ(args(), "--file-selection\n--save\n--confirm-overwrite\n"
                      "--title=Save $(touch hacked) `id` \"quoted\"\n"
                      "--file-filter=VST Effect FXP | *.fxp\n--file-filter=All files | *\n");
    EXPECT_FALSE(fs::exists("hacked"));
}

TEST_F(DesktopDialog, CancelAndAbsence)
{
    fake("", 1);
    KitFileRequest r;
    std::string path = "left over";
    bool available = false;
    // A cancelled dialog still counts as having run: the call returns true and clears the old
    // path.
    EXPECT_TRUE(X11Window::RunDesktopFileDialog(r, path, available));
    EXPECT_TRUE(available);
    EXPECT_TRUE(path.empty());
    fs::remove(dir / "zenity");
    // With the script gone, PATH holds no zenity, so both the result and the flag, true until now,
    // must turn false.
    EXPECT_FALSE(X11Window::RunDesktopFileDialog(r, path, available));
    EXPECT_FALSE(available);
}

}  // namespace
