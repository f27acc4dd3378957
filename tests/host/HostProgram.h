// The host program fixture: runs that must leave the folder as it was, and
// the song whose events land on known samples.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "HostRun.h"
#include "SmfBytes.h"

namespace hostrun {

// Every file of the folder with its bytes.
inline std::map<std::string, std::string> Contents(const fs::path& dir)
{
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(dir))
        all[e.path().filename().string()] = e.is_regular_file() ? ReadText(e.path()) : "(not a file)";
    return all;
}

class HostProgram : public HostRunTest {
protected:
    struct Refusal {
        std::vector<std::string> args;
        const char* message;
    };
    // Each run fails with its message and leaves every file of the folder as
    // it was.
    void ExpectRefusedLeavingTheFolder(std::initializer_list<Refusal> cases)
    {
        const auto before = Contents(dir);
        for (const Refusal& c : cases) {
            const Result r = Run(c.args);
            EXPECT_EQ(r.exitCode, 1) << c.message << "\n" << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(Contents(dir), before) << c.message;
        }
    }
#ifdef LUMRA_REAL_UNIT
    Audio RenderWithSynthesizer(const char* song, const char* program, const char* block)
    {
        const Result r = Run({"--unit", LUMRA_REAL_UNIT, song, "-o", "out.wav", "-p", program, "-b", block, "-r",
                              "44100", "-t", "0.5"},
                             false);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadAudio("out.wav");
    }
#endif
};

// Tempo changes on track 1, notes on two other tracks and channels, with
// running status and a system-exclusive event among them. At 48 kHz:
//   key 60 (channel 1, velocity 127): tick 480 -> 24000, tick 1200 -> 54000
//   key 38 (channel 10, velocity 64): tick 1440 -> 60000, tick 2000 -> 80000
//   end of the song: tick 2400 -> 120000
inline smf::Bytes TimingSong()
{
    return smf::File(
        1, 480,
        {smf::Track().Tempo(0, 500000).Tempo(960, 250000).Tempo(960, 1000000).End(480),
         smf::Track().Event(480, {0x90, 60, 127}).Event(100, {0xF0, 0x01, 0xF7}).Event(620, {0x80, 60, 0}).End(),
         smf::Track().Event(1440, {0x99, 38, 64}).Event(560, {38, 0}).End()});
}

}  // namespace hostrun
