// What an allocation failure leaves of the host's audio file. The whole
// write of a WAV, an RF64 and a FLAC file over an older one (the writer
// made, the audio written in pieces that cross FLAC's blocks, the file
// finished, read back and committed) meets each of its allocations failing
// in turn, once and for good, the C library's and the FLAC library's
// included (FailingAllocator.h replaces malloc). Each run ends with the
// complete file, the same as a clean run's, or in std::bad_alloc (or a
// HostError that names the file and says the memory ran out) with the older
// file as it was and nothing beside it; no other exception comes out, no
// block or descriptor is left once the writer is gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "allocation/FailingAllocator.h"
#include "allocation/FailurePoints.h"
#include "allocation/SavedResults.h"
#include "host/AudioFileWriter.h"
#include "host/HostError.h"

namespace {

namespace fa = failing_allocator;
namespace fs = std::filesystem;

struct Kind {
    const char* name;
    const char* file;
    uint64_t wavDataLimit;  // 0 makes RF64 of any audio
};

const Kind kKinds[] = {
    {"wav", "out.wav", host::kWavDataLimit},
    {"rf64", "out.wav", 0},
    {"flac", "out.flac", host::kWavDataLimit},
};

// Where an RF64 header keeps the time of writing, which two runs need not
// share.
constexpr size_t kRf64Time = 12 + 36 + 48 + 12;

struct Trial {
    long allocations = 0;
    bool injected = false;
    std::string thrown;    // what came out: "", "bad_alloc", or the message
    std::string target;    // the target's bytes afterwards
    std::string listing;   // the folder's file names
    std::size_t leftBehind = 0;
    int descriptors = 0;
};

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AudioFileAllocation : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        dir = saved_results::MakeFolder();
        ASSERT_FALSE(dir.empty());
        // Two FLAC blocks and a piece of a third, in the player's pieces.
        audio.resize(2 * 9500);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = float(0.8 * std::sin(double(i / 2) * 0.03 + double(i % 2)));
    }
    void TearDown() override { fs::remove_all(dir); }

    // The whole write, the `failAt`th allocation failing (once, or for good
    // from there on); 0 fails none.
    Trial Run(long failAt, bool forGood)
    {
        const fs::path target = fs::path(dir) / GetParam().file;
        std::ofstream(target) << "old";
        Trial trial;
        // Disarmed and unwatched once the writer is gone (its destructor ran
        // armed), before a message is copied.
        bool armed = true;
        const auto disarm = [&] {
            if (armed) {
                trial.injected = fa::Injected();
                trial.allocations = fa::Disarm();
                fa::StopWatching();
                armed = false;
            }
        };
        fa::StartWatching();
        if (forGood)
            fa::ArmRunningOut(failAt);
        else
            fa::Arm(failAt);
        try {
            {
                host::AudioFileWriter w(target.string(), 48000, 2, audio.size() / 2, GetParam().wavDataLimit);
                for (size_t done = 0; done < audio.size() / 2; done += 4000)
                    w.Write(audio.data() + 2 * done, std::min<size_t>(4000, audio.size() / 2 - done));
                w.Commit();
            }
            disarm();
        } catch (const std::bad_alloc&) {
            disarm();
            trial.thrown = "bad_alloc";
        } catch (const host::HostError& e) {
            disarm();
            trial.thrown = e.message();
        } catch (const std::exception& e) {
            disarm();
            trial.thrown = std::string("another exception: ") + e.what();
        }
        trial.leftBehind = fa::Outstanding();
        fa::Forget();
        trial.descriptors = saved_results::OpenDescriptors();
        trial.target = Bytes(target);
        if (std::string(GetParam().name) == "rf64" && trial.target.size() > kRf64Time + 4)
            trial.target.replace(kRf64Time, 4, 4, '\0');
        for (const auto& entry : fs::directory_iterator(dir))
            trial.listing += entry.path().filename().string() + "\n";
        fs::remove(target);
        return trial;
    }

    std::string dir;
    std::vector<float> audio;
};

TEST_P(AudioFileAllocation, EndsWithTheWholeFileOrOutOfMemoryAndTheOldFile)
{
    const std::string name = GetParam().name;
    const std::string outOfMemory =
        "cannot write '" + (fs::path(dir) / GetParam().file).string() + "': out of memory";
    Run(0, false);  // what the first run of a process makes for good
    const Trial clean = Run(0, false);
    ASSERT_EQ(clean.thrown, "");
    ASSERT_FALSE(clean.injected);
    ASSERT_GT(clean.target.size(), 1000u);
    ASSERT_EQ(clean.listing, std::string(GetParam().file) + "\n");
    ASSERT_EQ(clean.allocations, Run(0, false).allocations) << "the count of allocations is not repeatable";

    for (bool forGood : {false, true}) {
        int refused = 0, whole = 0;
        for (long n : failure_points::Points(clean.allocations, 24, 40)) {
            const std::string at = name + (forGood ? ": from allocation " : ": allocation ") + std::to_string(n) +
                                   " of " + std::to_string(clean.allocations);
            const Trial run = Run(n, forGood);
            ASSERT_TRUE(run.injected) << at;
            EXPECT_EQ(run.leftBehind, clean.leftBehind) << at << " left blocks behind";
            EXPECT_EQ(run.descriptors, clean.descriptors) << at << " left a descriptor open";
            EXPECT_EQ(run.listing, clean.listing) << at << " left a file behind";
            if (run.thrown.empty()) {
                ++whole;
                EXPECT_TRUE(run.target == clean.target) << at << " gave a file unlike the clean run's";
            } else {
                ++refused;
                EXPECT_TRUE(run.thrown == "bad_alloc" || run.thrown == outOfMemory) << at << ": " << run.thrown;
                EXPECT_EQ(run.target, "old") << at << " changed the older file";
            }
        }
        std::printf("%s%s: %ld allocations, %d failure points run: %d refused, %d whole\n", name.c_str(),
                    forGood ? " (for good)" : "", clean.allocations, refused + whole, refused, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AudioFileAllocation, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
