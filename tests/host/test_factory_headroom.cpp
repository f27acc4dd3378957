// The factory bass programs leave headroom: one note at full velocity never
// reaches the unit's clip level (a sample at full scale), except where the
// program's stated factory values alone take it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/UnitHost.h"

namespace host {
namespace {

#ifdef LUMRA_REAL_UNIT

struct Peak {
    int program;
    int key;
    float peak;
};

// One unit plays one note after another, each from a fresh program change
// (which releases everything and clears the effects): a second held, then
// 1.5 s of release. Every key here and a third of the keys in between.
std::vector<Peak> NotePeaks(const std::vector<int>& programs)
{
    constexpr uint32_t kRate = 44100, kBlock = 4096;
    UnitHost unit(LUMRA_REAL_UNIT);
    unit.Start(kRate, kBlock);
    const std::vector<Preset> presets = unit.FactoryPresets();
    std::vector<float> left(kBlock), right(kBlock);
    std::vector<Peak> peaks;
    for (const int program : programs) {
        for (int key = 12; key <= 108; key += 3) {
            unit.SelectPreset(presets.at(size_t(program)));
            unit.Midi(0x90, uint8_t(key), 127, 0);
            float peak = 0;
            for (uint64_t t = 0; t < kRate * 5 / 2; t += kBlock) {
                if (t >= kRate && t < kRate + kBlock)
                    unit.Midi(0x80, uint8_t(key), 0, 0);
                unit.Render(t, kBlock, left.data(), right.data());
                for (uint32_t i = 0; i < kBlock; ++i)
                    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
            peaks.push_back({program, key, peak});
        }
    }
    return peaks;
}

TEST(FactoryHeadroom, OneNoteAtFullVelocityStaysBelowFullScale)
{
    // Every value of "Blow Torch" is stated; its high notes clip as stated.
    const std::set<int> clipAsStated = {2};
    // Program changes wait for rendering to stop; four units wait at once.
    constexpr int kUnits = 4;
    std::vector<int> share[kUnits];
    for (int program = 0, n = 0; program <= 21; ++program)
        if (!clipAsStated.count(program))
            share[n++ % kUnits].push_back(program);
    std::vector<Peak> found[kUnits];
    std::vector<std::thread> threads;
    for (int u = 0; u < kUnits; ++u)
        threads.emplace_back([&, u] { found[u] = NotePeaks(share[u]); });
    for (std::thread& t : threads)
        t.join();
    size_t notes = 0;
    for (const auto& peaks : found) {
        notes += peaks.size();
        for (const Peak& p : peaks)
            EXPECT_LT(p.peak, 1.0f) << "program " << p.program << ", key " << p.key;
    }
    EXPECT_EQ(notes, 21u * 33u);
}

#endif

}  // namespace
}  // namespace host
