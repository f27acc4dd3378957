/*
 * Checks reading from disk against real files made in a fresh temporary directory for each test. A
 * table of paths and size bounds drives the whole-file read through success, refusal and overflow,
 * and a second test reads ten bytes in pieces until nothing is left.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/FileReader.h"

namespace {

class FileReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/lumra-file-reader-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so a name that a test newly creates must be
        // listed here too. Names a test did not create make unlink fail harmlessly.
        for (const char* name : {"/empty", "/ten", "/fifo"})
            ::unlink((dir + name).c_str());
        ::rmdir(dir.c_str());
    }
    std::string Write(const char* name, const std::string& bytes)
    {
        const std::string path = dir + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }

    std::string dir;
};

TEST_F(FileReaderTest, WholeFileStatusesAndBound)
{
    const std::string empty = Write("/empty", "");
    const std::string ten = Write("/ten", "0123456789");
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        size_t bound;
        FileStatus status;
        int error;
        std::string bytes;
    };
    const Case cases[] = {
        {dir + "/missing", 100, FileStatus::cannotOpen, ENOENT, ""},
        {dir, 100, FileStatus::notAFile, 0, ""},
        {fifo, 100, FileStatus::notAFile, 0, ""},  // refused at once, not waited on
        {empty, 0, FileStatus::ok, 0, ""},
        {ten, 10, FileStatus::ok, 0, "0123456789"},
        {ten, 9, FileStatus::tooLarge, 0, ""},
        // Its size reads 0; the bound holds on what arrives.
        {"/proc/self/status", 16, FileStatus::tooLarge, 0, ""},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that the empty file's case shows the old contents are replaced, not
        // kept or appended to.
        std::string bytes = "left over";
        int error = 0;
        EXPECT_EQ(ReadWholeFile(c.path.c_str(), c.bound, bytes, error), c.status) << c.path << " " << c.bound;
        EXPECT_EQ(error, c.error) << c.path;
        if (c.status == FileStatus::ok) {
            EXPECT_EQ(bytes, c.bytes) << c.path;
        }
    }
}

TEST_F(FileReaderTest, ReadsFallShortOnlyAtTheEnd)
{
    const std::string ten = Write("/ten", "0123456789");
    FileReader file;
    ASSERT_EQ(file.Open(ten.c_str()), FileStatus::ok);
    EXPECT_EQ(file.Size(), 10u);
    char buffer[16] = {};
    size_t got = 99;
    ASSERT_EQ(file.Read(buffer, 4, got), FileStatus::ok);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Asks for 16 with 10 - 4 = 6 bytes left. A short count is still ok, and the end shows as ok
    // with 0 bytes.
    ASSERT_EQ(file.Read(buffer, sizeof buffer, got), FileStatus::ok);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    ASSERT_EQ(file.Read(buffer, sizeof buffer, got), FileStatus::ok);
    EXPECT_EQ(got, 0u);
}

}  // namespace
