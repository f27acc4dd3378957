// The host's own runs when memory runs short. Five runs of the real unit
// (a render with a program, a parameter and a saved state; the same with a
// song; a state loaded and saved again; a FLAC render; an editor script
// with clicks, a menu pick, a drag, a typed name, a program file saved and
// loaded, a copy and a paste, a note and two pictures) are made again with
// each allocation failing in turn, the C library's included: a heap
// preloaded into the host (testunit/FailingHeap.cpp) counts every call of
// the process from its start and fails the Nth, or every one from the Nth
// on. Every output is there before each run, and each run must end in one
// of three ways:
//   1. as a run where nothing fails: every file of its folder as the clean
//      run left it, byte for byte, and nothing said;
//   2. status 1 and one line that says the memory ran out, every output as
//      it was and no temporary file left (a script's own files, its program
//      file and pictures, as they were or as the clean run left them: the
//      lines before the one that ran short are done);
//   3. an end of the process where a library ends it itself and nothing the
//      host does can avoid it, as docs/threads.md names them, told by the
//      failing call's stack; every output as it was.
// A spread of the allocations runs by default (fewer under the sanitizers,
// where a run takes longer), every one with LUMRA_EVERY_ALLOCATION=1; the
// trials run in processes of their own, as many at once as there are cores.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "HostRun.h"
#include "SmfBytes.h"
#include "allocation/FailurePoints.h"
#include "support/Watchdog.h"

extern char** environ;

#if defined(LUMRA_REAL_UNIT) && defined(LUMRA_FAILING_HEAP_LIB)

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

struct Command {
    const char* name;
    std::vector<std::string> args;
    // What the run writes (-o, -S, --editor-png): there before it, replaced
    // only by a run that succeeds.
    std::vector<std::string> outputs;
    // What a script writes line by line (its program file and pictures).
    std::vector<std::string> scriptFiles;
};

// Test names show the command's name.
void PrintTo(const Command& c, std::ostream* os)
{
    *os << c.name;
}

const Command kCommands[] = {
    {"render", {"-p", "5", "--set", "23=0.8", "-o", "out.wav", "-S", "st.plist"}, {"out.wav", "st.plist"}, {}},
    {"song",
     {"-p", "5", "--set", "23=0.8", "-o", "out.wav", "-S", "st.plist", "song.mid"},
     {"out.wav", "st.plist"},
     {}},
    {"state", {"-s", "in.plist", "-n", "-S", "st2.plist"}, {"st2.plist"}, {}},
    {"flac", {"-p", "5", "-o", "x.flac"}, {"x.flac"}, {}},
    {"script",
     {"--ui-script", "s.txt", "--editor-png", "last.png", "-S", "st.plist"},
     {"last.png", "st.plist"},
     {"my-bass.fxp", "mid.png"}},
};

constexpr const char* kScript =
    "# part 1 off, filter type \"HP 12dB\", the pan knob turned up\n"
    "click 491 76\n"
    "menu 151 2\n"
    "drag 473 105 473 60\n"
    "idle 15\n"
    "# a program renamed and saved, another loaded over it from the file\n"
    "menu 139 5\n"
    "type 137 My bass\n"
    "file my-bass.fxp\n"
    "menu 138 1\n"
    "menu 139 3\n"
    "file my-bass.fxp\n"
    "menu 138 0\n"
    "# the panel copied and pasted\n"
    "menu 128 0\n"
    "menu 128 4\n"
    "note 60 100 0.2\n"
    "png mid.png\n";

// Where docs/threads.md says a library ends the process itself when an
// allocation of its own fails: a frame the failing call's stack holds, a
// frame the first failure's stack must hold too (when memory ran out for
// good), and whether that first failure is before the host's own code has
// run (a library's set-up as the program loads).
struct LibraryEnd {
    const char* frame;
    const char* firstFailure;
    bool beforeMain;
};
const LibraryEnd kLibraryEnds[] = {
    {"(cairo_stroke+", nullptr, false},  // Cairo filling in a line it draws
    {"(cairo_fill+", nullptr, false},    // Cairo copying the clip it draws within
    {"(cairo_save+", nullptr, false},    // Cairo copying the clip it saves
    {"(FT_Load_Glyph+", nullptr, false},  // FreeType loading a glyph
    // FreeType handing Cairo a glyph empty, with no memory for its picture
    {"(cairo_show_glyphs+", "(FT_Load_Glyph+", false},
    {"/libpixman-1.so", nullptr, true},  // pixman's set-up (loaded with Cairo)
    // libstdc++'s reserve for exceptions, made as it loads: with it gone,
    // and memory gone for good, the first exception ends the process
    {"(__cxa_allocate_exception+", "/libstdc++.so.6", true},
};

// The failing call's stack (and the first failure's) name one of those ends.
bool NamedEnd(const std::string& stack, const std::string& first)
{
    // The host's own frames at the first failure: it had started.
    const bool started = first.find("lumra_host(") != std::string::npos;
    return std::any_of(std::begin(kLibraryEnds), std::end(kLibraryEnds), [&](const LibraryEnd& end) {
        return stack.find(end.frame) != std::string::npos &&
               (!end.firstFailure || first.find(end.firstFailure) != std::string::npos) &&
               (!end.beforeMain || !started);
    });
}

// The stack's frames from the first one past the heap's own, for a message.
std::string LeadingFrames(const std::string& stack, int count)
{
    std::string shown;
    size_t at = stack.find("\n");
    while (at != std::string::npos && count > 0) {
        const size_t next = stack.find('\n', at + 1);
        const std::string frame = stack.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        at = next;
        if (frame.empty() || frame.find("liblumra_failing_heap") != std::string::npos)
            continue;
        shown += "\n    " + frame.substr(frame.rfind('/') == std::string::npos ? 0 : frame.rfind('/') + 1);
        --count;
    }
    return shown;
}

// How a file a trial left compares, byte for byte, with the one there
// before the run and the one a clean run left (none: absent there).
struct Left {
    bool asBefore = false;
    bool asClean = false;
};
using Lefts = std::map<std::string, Left>;

Files Contents(const fs::path& dir)
{
    Files all;
    for (const auto& e : fs::directory_iterator(dir))
        all[e.path().filename().string()] = e.is_regular_file() ? hostrun::ReadText(e.path()) : "(not a file)";
    return all;
}

struct Trial {
    long failAt = 0;  // 0: nothing fails
    bool forGood = false;
    // How it ended.
    bool hung = false;
    int status = -1;
    int signal = 0;
    std::string errors;
    std::string report;  // the heap's: the count, the first failure's stack
    std::string latest;  // the latest failure's stack, for memory gone for good
    Files files;         // a clean run's
    Lefts left;          // a failing run's: 20,000 of them hold no copies

    std::string Name(long count) const
    {
        return "allocation " + std::to_string(failAt) + (forGood ? " and every one after it" : "") + " of " +
               std::to_string(count);
    }
    long Count() const
    {
        const size_t at = report.rfind("allocations ");
        return at == std::string::npos ? -1 : std::atol(report.c_str() + at + 12);
    }
    const std::string& Stack() const { return latest.empty() ? report : latest; }
};

class HostMemory : public ::testing::TestWithParam<Command> {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "lumra-memory-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        start_ = base_ / "start";
        fs::create_directory(start_);
        fs::create_directory(base_ / "reports");
        // The inputs: a state the unit saved, a song, the script.
        ASSERT_EQ(Run({"-p", "12", "-n", "-S", "in.plist"}, start_, {}, base_ / "reports" / "set-up").status, 0);
        hostrun::WriteBytes(start_ / "song.mid",
                            smf::File(0, 480,
                                      {smf::Track()
                                           .Event(0, {0x90, 60, 100})
                                           .Event(240, {0x90, 64, 90})
                                           .Event(240, {0x80, 60, 0})
                                           .Event(0, {0xB0, 1, 40})
                                           .Event(240, {0x80, 64, 0})
                                           .End()}));
        std::ofstream(start_ / "s.txt") << kScript;
        // Every output already there.
        const Command& c = GetParam();
        for (const auto* names : {&c.outputs, &c.scriptFiles})
            for (const std::string& name : *names)
                std::ofstream(start_ / name) << "before the run: " << name << "\n";
        before_ = Contents(start_);
    }
    void TearDown() override
    {
        if (!base_.empty())
            fs::remove_all(base_);
    }

    // The host started in `dir` with the failing heap preloaded and these
    // settings of it (LUMRA_FAIL_...), its report and standard error going
    // to `report` and `report`.errors.
    struct Started {
        pid_t pid = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    Started Start(const std::vector<std::string>& args, const fs::path& dir, const std::vector<std::string>& settings,
                  const fs::path& report) const
    {
        std::vector<std::string> argv = {LUMRA_HOST_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 &&
                std::strncmp(*e, "LUMRA_FAIL_", 11) != 0)
                env.push_back(*e);
        env.push_back("LD_PRELOAD=" LUMRA_FAILING_HEAP_LIB);
        env.push_back("LUMRA_FAIL_REPORT=" + report.string());
        env.insert(env.end(), settings.begin(), settings.end());
        // AddressSanitizer wants to come first among the libraries; the heap
        // forwards to its allocator. A run that ends with blocks it did not
        // give back is no fault of this test.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0:detect_leaks=0");
        std::vector<char*> cargv, cenv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (std::string& e : env)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        const std::string errors = report.string() + ".errors";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        Started started;
        if (posix_spawn(&started.pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0)
            started.pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        started.deadline = std::chrono::steady_clock::now() + test_support::Deadline(120);
        return started;
    }
    static void Ended(Trial& t, int status, const fs::path& report)
    {
        t.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        t.errors = hostrun::ReadText(report.string() + ".errors");
        t.report = hostrun::ReadText(report);
        t.latest = hostrun::ReadText(report.string() + ".latest");
    }
    // Started so and waited for.
    Trial Run(const std::vector<std::string>& args, const fs::path& dir, const std::vector<std::string>& settings,
              const fs::path& report) const
    {
        Trial t;
        const Started s = Start(args, dir, settings, report);
        int status = 0;
        if (s.pid <= 0 || waitpid(s.pid, &status, 0) != s.pid) {
            t.errors = "the host could not be started";
            return t;
        }
        Ended(t, status, report);
        return t;
    }

    // The trials, in folders of their own made from the starting one, as
    // many at once as there are cores.
    void RunAll(std::vector<Trial>& trials) const
    {
        const size_t workers = std::max(1u, std::thread::hardware_concurrency());
        struct Running {
            size_t trial;
            Started started;
        };
        std::vector<Running> running;
        size_t next = 0;
        const auto folder = [&](size_t i) { return base_ / ("trial-" + std::to_string(i)); };
        const auto report = [&](size_t i) { return base_ / "reports" / std::to_string(i); };
        while (next < trials.size() || !running.empty()) {
            while (next < trials.size() && running.size() < workers) {
                Trial& t = trials[next];
                fs::copy(start_, folder(next), fs::copy_options::recursive);
                std::vector<std::string> settings = {"LUMRA_FAIL_AT=" + std::to_string(t.failAt)};
                if (t.forGood)
                    settings.push_back("LUMRA_FAIL_FOR_GOOD=1");
                const Started started = Start(GetParam().args, folder(next), settings, report(next));
                if (started.pid > 0) {
                    running.push_back({next, started});
                } else {
                    t.errors = "the host could not be started";
                    fs::remove_all(folder(next));
                }
                ++next;
            }
            int status = 0;
            const pid_t pid = waitpid(-1, &status, WNOHANG);
            const auto now = std::chrono::steady_clock::now();
            for (auto r = running.begin(); r != running.end();) {
                Trial& t = trials[r->trial];
                if (pid > 0 && r->started.pid == pid) {
                    Ended(t, status, report(r->trial));
                } else if (now > r->started.deadline && !t.hung) {
                    t.hung = true;
                    kill(r->started.pid, SIGKILL);
                    ++r;
                    continue;
                } else {
                    ++r;
                    continue;
                }
                Files files = Contents(folder(r->trial));
                if (t.failAt == 0) {
                    t.files = std::move(files);
                } else {
                    for (const auto& [name, bytes] : files)
                        t.left[name] = {before_.count(name) && before_.at(name) == bytes,
                                        clean_.count(name) && clean_.at(name) == bytes};
                }
                fs::remove_all(folder(r->trial));
                r = running.erase(r);
            }
            if (pid <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    fs::path base_, start_;
    Files before_, clean_;
};

TEST_P(HostMemory, EndsAsARunWithNoFailureOrSaysSoLeavingTheOutputs)
{
    const Command& command = GetParam();
    std::vector<Trial> clean(2);
    RunAll(clean);
    for (const Trial& t : clean) {
        ASSERT_EQ(t.status, 0) << t.errors;
        ASSERT_EQ(t.errors, "");
    }
    const long count = clean[0].Count();
    ASSERT_GT(count, 0) << clean[0].report;
    ASSERT_EQ(clean[1].Count(), count) << "the count of allocations is not repeatable";
    ASSERT_EQ(clean[1].files, clean[0].files);
    clean_ = clean[0].files;
    for (const auto* names : {&command.outputs, &command.scriptFiles})
        for (const std::string& name : *names)
            ASSERT_NE(clean_.at(name), before_.at(name)) << name << " was not written";

#if defined(__SANITIZE_ADDRESS__)
    const long first = 2, spread = 4;
#else
    const long first = 4, spread = 20;
#endif
    std::vector<Trial> trials;
    for (const bool forGood : {false, true})
        for (long n : failure_points::Points(count, forGood ? first / 2 : first, forGood ? spread / 4 : spread)) {
            trials.emplace_back();
            trials.back().failAt = n;
            trials.back().forGood = forGood;
        }
    RunAll(trials);

    int same = 0, refused = 0, ended = 0;
    for (const Trial& t : trials) {
        const std::string at = t.Name(count);
        EXPECT_FALSE(t.hung) << at << " hung";
        EXPECT_NE(t.report.find("failing allocation " + std::to_string(t.failAt) + ":"), std::string::npos)
            << at << " was not reached: " << t.report;
        // The sanitizers end a run they find at fault with a report of
        // their own.
        const bool sanitizerEnd = t.errors.find("AddressSanitizer") != std::string::npos ||
                                  t.errors.find("runtime error:") != std::string::npos;
        if (t.signal != 0 || sanitizerEnd) {
            ++ended;
            EXPECT_TRUE(NamedEnd(t.Stack(), t.report)) << at << " ended the process (signal " << t.signal << "): " << t.errors
                                             << "\n  the failing call:" << LeadingFrames(t.Stack(), 14);
            for (const std::string& name : command.outputs)
                EXPECT_TRUE(t.left.count(name) && t.left.at(name).asBefore) << at << " changed " << name;
            continue;
        }
        if (t.status == 0) {
            ++same;
            EXPECT_EQ(t.errors, "") << at;
            for (const auto& [name, bytes] : clean_)
                EXPECT_TRUE(t.left.count(name) && t.left.at(name).asClean)
                    << at << " succeeded with " << name << " unlike the clean run's\n  the failing call:"
                    << LeadingFrames(t.Stack(), 8);
            EXPECT_EQ(t.left.size(), clean_.size()) << at;
            continue;
        }
        ++refused;
        EXPECT_EQ(t.status, 1) << at << ": " << t.errors;
        const bool oneLine = !t.errors.empty() && t.errors.find('\n') == t.errors.size() - 1;
        EXPECT_TRUE(oneLine && t.errors.compare(0, 12, "lumra_host: ") == 0 &&
                    (t.errors.find("out of memory") != std::string::npos ||
                     t.errors.find("Cannot allocate memory") != std::string::npos))
            << at << " said: " << t.errors << "  the failing call:" << LeadingFrames(t.Stack(), 8);
        for (const auto& [name, left] : t.left) {
            const bool scriptFile = std::find(command.scriptFiles.begin(), command.scriptFiles.end(), name) !=
                                    command.scriptFiles.end();
            EXPECT_TRUE(left.asBefore || (scriptFile && left.asClean)) << at << " left " << name;
        }
        EXPECT_EQ(t.left.size(), before_.size()) << at;
    }
    std::printf("%s: %ld allocations, %zu failure points run: %d as with no failure, %d said so, %d ended the "
                "process\n",
                command.name, count, trials.size(), same, refused, ended);
}

INSTANTIATE_TEST_SUITE_P(Runs, HostMemory, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

}  // namespace

#endif
