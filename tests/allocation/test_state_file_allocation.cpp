// What an allocation failure leaves in the host's state files: the unit's
// whole state (its bank included, about 4 MB of text) written as text, read
// back, saved through the state file writer and read from the file, while
// each allocation fails in turn (FailingAllocator.h; the C library's
// included), and while memory runs out for good from each one on. Every
// run ends in std::bad_alloc with nothing it made left behind, or with the
// text or the values of a clean run: never a refusal of the file, a
// different text, a value lost, an end of the process, or a file written
// whole that was not asked to be kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "UnitProtocol.h"
#include "allocation/FailingAllocator.h"
#include "allocation/FailurePoints.h"
#include "allocation/HostedUnit.h"
#include "host/HostError.h"
#include "host/StateFile.h"
#include "model/ParameterTable.h"

namespace {

namespace fa = failing_allocator;
namespace fs = std::filesystem;
using namespace hosted_unit;

// The state `lumra_host -p 5 --set 23=0.3125 -S FILE` saves.
CFHolder UnitState()
{
    Host host;
    Ready(host);
    SInt32 program = 5;
    EXPECT_EQ(AudioUnitSetProperty(host.unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program,
                                   sizeof program),
              noErr);
    EXPECT_EQ(AudioUnitSetParameter(host.unit, kParamFilterFreq, kAudioUnitScope_Global, 0, 0.3125f, 0), noErr);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    return CFHolder(state);
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Through the stream's buffer whole: a character at a time is slow
    // under the sanitizers, and a state is a megabyte.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Fixture {
    CFHolder state;
    std::string text;  // the state's text from a clean run
    std::string folder;
};

// An operation on the state files: what it answers ("" for an answer
// identical to the clean run's), run unarmed after the operation itself.
struct Operation {
    const char* name;
    // Runs while armed; keeps what it made in `made` for the check.
    std::function<void(const Fixture&, std::string& made, CFHolder& value)> run;
    // Compares what the run made with the clean run's; "" when the same.
    std::function<std::string(const Fixture&, const std::string& made, const CFHolder& value)> check;
    // What a failed run may not leave: "" when it left nothing.
    std::function<std::string(const Fixture&)> leftover;
};

std::string SameText(const Fixture& f, const std::string& made, const CFHolder&)
{
    return made == f.text ? "" : "the text differs from the clean run's";
}

std::string SameValues(const Fixture& f, const std::string&, const CFHolder& value)
{
    return host::FormatStateFile(value.get()) == f.text ? "" : "the values differ from the clean run's";
}

std::string Nothing(const Fixture&)
{
    return "";
}

std::string FolderLeftover(const Fixture& f)
{
    std::string left;
    for (const auto& entry : fs::directory_iterator(f.folder))
        if (entry.path().filename() != "in.plist")
            left += entry.path().filename().string() + " ";
    return left;
}

const Operation kOperations[] = {
    {"Format", [](const Fixture& f, std::string& made, CFHolder&) { made = host::FormatStateFile(f.state.get()); },
     SameText, Nothing},
    {"Parse", [](const Fixture& f, std::string&, CFHolder& value) { value = host::ParseStateFile(f.text, "x.plist"); },
     SameValues, Nothing},
    {"Read",
     [](const Fixture& f, std::string&, CFHolder& value) { value = host::ReadStateFile(f.folder + "/in.plist"); },
     SameValues, Nothing},
    {"Save",
     [](const Fixture& f, std::string&, CFHolder&) {
         host::StateFileWriter writer(f.folder + "/out.plist");
         writer.Write(f.state.get());
         writer.Commit();
     },
     [](const Fixture& f, const std::string&, const CFHolder&) {
         const std::string saved = FileText(f.folder + "/out.plist");
         fs::remove(f.folder + "/out.plist");
         return saved == f.text ? std::string() : "the saved file differs from the clean run's";
     },
     FolderLeftover},
};

class StateFileAllocation : public ::testing::TestWithParam<Operation> {
protected:
    static void SetUpTestSuite()
    {
        fixture_ = new Fixture;
        fixture_->state = UnitState();
        fixture_->text = host::FormatStateFile(fixture_->state.get());
        char folder[] = "/tmp/lumra-state-alloc-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        fixture_->folder = folder;
        std::ofstream(fixture_->folder + "/in.plist", std::ios::binary) << fixture_->text;
    }
    static void TearDownTestSuite()
    {
        if (!fixture_->folder.empty())
            fs::remove_all(fixture_->folder);
        delete fixture_;
        fixture_ = nullptr;
    }

    // One run with the `n`th allocation failing (and every one after it
    // when `runningOut`; none when n is 0): "" when it ended as it may.
    static std::string Trial(const Operation& op, long n, bool runningOut, long* allocations = nullptr,
                             bool* failed = nullptr)
    {
        std::string made, what;
        CFHolder value;
        bool badAlloc = false;
        fa::StartWatching();
        if (runningOut)
            fa::ArmRunningOut(n);
        else
            fa::Arm(n);
        try {
            op.run(*fixture_, made, value);
        } catch (const std::bad_alloc&) {
            badAlloc = true;
        } catch (const std::exception& e) {
            what = std::string("it failed with '") + e.what() + "'";
        }
        const long count = fa::Disarm();
        const bool injected = fa::Injected();
        if (allocations)
            *allocations = count;
        if (failed)
            *failed = badAlloc;
        if (what.empty() && badAlloc && !injected)
            what = "std::bad_alloc with no failure handed out";
        if (what.empty() && !badAlloc)
            what = op.check(*fixture_, made, value);
        made.clear();
        made.shrink_to_fit();
        value.reset();
        fa::StopWatching();
        const size_t outstanding = fa::Outstanding();
        fa::Forget();
        if (what.empty() && outstanding != 0)
            what = std::to_string(outstanding) + " blocks left behind";
        if (what.empty() && badAlloc)
            what = op.leftover(*fixture_);
        return what;
    }

    static Fixture* fixture_;
};

Fixture* StateFileAllocation::fixture_ = nullptr;

TEST_P(StateFileAllocation, EndsInBadAllocWithNothingLeftOrAsACleanRun)
{
    const Operation& op = GetParam();
    long count = 0;
    ASSERT_EQ(Trial(op, 0, false, &count), "");
    long again = 0;
    ASSERT_EQ(Trial(op, 0, false, &again), "");
    ASSERT_EQ(count, again) << "the count of allocations is not repeatable";
    ASSERT_GT(count, 0);

    const std::vector<long> points = failure_points::Points(count, 12, 20);
    int failed = 0;
    for (const bool runningOut : {false, true}) {
        for (const long n : points) {
            bool badAlloc = false;
            ASSERT_EQ(Trial(op, n, runningOut, nullptr, &badAlloc), "")
                << op.name << (runningOut ? ": running out from allocation " : ": allocation ") << n << " of "
                << count;
            failed += badAlloc;
        }
    }
    EXPECT_GT(failed, 0);
    std::printf("[ %s ] %ld allocations, %zu of them failed in turn (once, and running out from there): %d ended "
                "in std::bad_alloc, the others as a clean run\n",
                op.name, count, points.size(), failed);
}

INSTANTIATE_TEST_SUITE_P(StateFile, StateFileAllocation, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

}  // namespace
