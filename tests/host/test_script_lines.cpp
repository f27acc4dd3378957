// An editor script read a line at a time, against the same file read whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostError.h"
#include "host/ScriptLines.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr size_t kHeld = ScriptLines::kHeldBytes;

class ScriptLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = (fs::temp_directory_path() / ("lumra-script-lines-" + std::to_string(getpid()) + ".txt")).string();
    }
    void TearDown() override { fs::remove(path); }

    void Write(const std::string& text, std::ios::openmode mode = std::ios::trunc) const
    {
        std::ofstream(path, std::ios::binary | std::ios::out | mode) << text;
    }

    // Every line the reader gives.
    std::vector<ScriptLine> ReadAll() const
    {
        ScriptLines lines(path);
        std::vector<ScriptLine> all;
        for (ScriptLine line; lines.Next(line);)
            all.push_back(line);
        return all;
    }

    std::string path;
};

// The lines of a text held whole, as the rule says, written plainly: split
// at each newline (a last line without one counts, an empty end does not),
// a mark at the very start skipped, one closing CR dropped; the words from
// the first byte that is no blank, at most kHeld of them, cut when more than
// spaces, tabs and CRs follow those.
std::vector<ScriptLine> Reference(std::string text)
{
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<ScriptLine> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        std::string whole = text.substr(from, end - from);
        from = end + 1;
        if (!whole.empty() && whole.back() == '\r')
            whole.pop_back();
        ScriptLine line;
        line.number = long(lines.size()) + 1;
        line.length = whole.size();
        line.start = whole.substr(0, ScriptLines::kStartBytes);
        line.nul = whole.find('\0') != std::string::npos;
        const size_t first = whole.find_first_not_of(std::string(" \t\r\v\f"));
        const std::string words = first == std::string::npos ? "" : whole.substr(first);
        line.words = words.substr(0, kHeld);
        line.cut = words.size() > kHeld && words.find_first_not_of(" \t\r", kHeld) != std::string::npos;
        lines.push_back(line);
    }
    return lines;
}

// The parts one after another (GCC 12 warns of bounds it misreads in a
// chain of + on long strings).
std::string Cat(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts)
        text.append(part);
    return text;
}

void ExpectSame(const std::vector<ScriptLine>& read, const std::vector<ScriptLine>& reference)
{
    ASSERT_EQ(read.size(), reference.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(read[i].number, reference[i].number);
        EXPECT_EQ(read[i].length, reference[i].length);
        EXPECT_EQ(read[i].start, reference[i].start);
        EXPECT_EQ(read[i].nul, reference[i].nul);
        EXPECT_EQ(read[i].cut, reference[i].cut);
        EXPECT_TRUE(read[i].words == reference[i].words)
            << read[i].words.size() << " bytes read, " << reference[i].words.size() << " in the reference";
    }
}

TEST_F(ScriptLinesTest, LinesAreSplitAsTheyWereReadWhole)
{
    const std::string held(kHeld, 'a');
    const struct {
        std::string text;
        std::vector<std::string> words;  // of each line
    } rows[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF" "a\r\n", {"a"}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", {"\xEF\xBB\xBF" "a"}},
        {"\xEF\xBB", {"\xEF\xBB"}},
        {" \t\v\f\r", {""}},
        {"  png a b \r\r\n", {"png a b \r"}},
        // Held to the bound; blanks past it are no part of the words.
        {Cat({"  ", held, "\r\n"}), {held}},
        {Cat({held, "  \t\r \r"}), {held}},
        {Cat({"\t", held, "b"}), {held}},
        {Cat({std::string(3 * kHeld, ' '), "# note"}), {"# note"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 20));
        Write(row.text);
        const std::vector<ScriptLine> read = ReadAll();
        ASSERT_EQ(read.size(), row.words.size());
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_TRUE(read[i].words == row.words[i]) << i;
        ExpectSame(read, Reference(row.text));
    }
    // What is left out past the bound is told.
    Write(Cat({held, " x"}));
    EXPECT_TRUE(ReadAll()[0].cut);
    Write(Cat({held, " \t\r"}));
    EXPECT_FALSE(ReadAll()[0].cut);
}

// A seeded search of scripts around every edge the reader has (the bound of
// the words, the start kept for messages, the buffer's size, CRs, marks and
// NULs) against the reference.
TEST_F(ScriptLinesTest, AnyScriptReadsAsTheReferenceReadsIt)
{
    std::mt19937 random(8817);
    const std::string bytes = std::string("ab #\t\r\v\f\xEF\xBB\xBF") + std::string(1, '\0');
    auto some = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += bytes[random() % bytes.size()];
        return s;
    };
    for (int trial = 0; trial < 80; ++trial) {
        std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
        const int lines = 1 + int(random() % 12);
        for (int i = 0; i < lines; ++i) {
            switch (random() % 4) {
            case 0:  // short
                text += some(random() % 12);
                break;
            case 1:  // about the start kept for messages
                text += some(ScriptLines::kStartBytes - 2 + random() % 5);
                break;
            default:  // about the bound of the words, after some blanks
                text += std::string(random() % 3, ' ');
                text += std::string(kHeld - 3 + random() % 4, 'a');
                text += some(random() % 4);
                break;
            }
            if (i + 1 < lines || random() % 2)
                text += random() % 3 ? "\n" : "\r\n";
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        Write(text);
        ASSERT_NO_FATAL_FAILURE(ExpectSame(ReadAll(), Reference(text)));
    }
}

TEST_F(ScriptLinesTest, AFileOverTheBoundIsRefusedAtOpenAndOneThatGrowsPastItWhenRead)
{
    Write(std::string(kMaxUiScriptBytes + 1, '#'));
    const std::string tooLarge = "'" + path + "' is too large to be a script (more than 4 MiB)";
    try {
        ScriptLines lines(path);
        ADD_FAILURE() << "opened";
    } catch (const HostError& e) {
        EXPECT_EQ(e.message(), tooLarge);
    }
    // Exactly the bound is a script.
    Write(Cat({std::string(kMaxUiScriptBytes - 1, '#'), "\n"}));
    EXPECT_EQ(ReadAll().size(), 1u);

    Write("idle 1\n");
    ScriptLines lines(path);
    Write(std::string(kMaxUiScriptBytes, '#'), std::ios::app);
    ScriptLine line;
    ASSERT_TRUE(lines.Next(line));
    try {
        lines.Next(line);
        ADD_FAILURE() << "read past the bound";
    } catch (const HostError& e) {
        EXPECT_EQ(e.message(), tooLarge);
    }
}

}  // namespace
}  // namespace host
