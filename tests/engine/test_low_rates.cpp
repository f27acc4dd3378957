#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "FactoryPlaying.h"
#include "engine/LumraSorak.h"

namespace {

// What a short chord of one program gives at one rate: the peak before the
// output stage, the share of output samples at full scale and the loudest
// 50 ms (mean power of both channels, dB).
struct Take {
    float peak = 0;
    double fullScale = 0;
    double loudestDb = -200;
};

Take PlayChord(LumraSorak& engine, int program, int rate)
{
    const int hold = rate * 3 / 10, frames = rate * 4 / 10;
    std::vector<float> left(size_t(frames) + 512), right(size_t(frames) + 512);
    test::SelectFromSilence(engine, program, rate, left.data(), right.data());
    for (int key : {48, 52, 55, 60})
        engine.NoteOn(key, 100, 0);
    for (int done = 0; done < frames;) {
        const int end = done < hold ? std::min(hold, done + 512) : std::min(frames, done + 512);
        if (done == hold)
            for (int key : {48, 52, 55, 60})
                engine.NoteOff(key);
        float* out[2] = {left.data() + done, right.data() + done};
        engine.DoProcessReplacing(out, out, end - done);
        done = end;
    }
    Take t;
    t.peak = std::max(engine.peakLeft, engine.peakRight);
    int atFull = 0;
    for (int i = 0; i < frames; ++i)
        atFull += (std::fabs(left[size_t(i)]) >= 1.0f) + (std::fabs(right[size_t(i)]) >= 1.0f);
    t.fullScale = atFull / (2.0 * frames);
    const int window = rate / 20, hop = rate / 200;
    double loudest = 0;
    for (int start = 0; start + window <= frames; start += hop) {
        double power = 0;
        for (int i = start; i < start + window; ++i)
            power += double(left[size_t(i)]) * left[size_t(i)] + double(right[size_t(i)]) * right[size_t(i)];
        loudest = std::max(loudest, power / (2.0 * window));
    }
    if (loudest > 0)
        t.loudestDb = 10.0 * std::log10(loudest);
    return t;
}

// At the lowest rates a host may set, every factory program plays a chord
// much as it does at 44.1 kHz: no peak far above the one it has there and
// no run of full-scale samples (an unstable filter fills the output with
// full-scale noise), and no silence where it sounds there. Some difference
// is the design's own: a low rate carries nothing above its band, and a
// cut-off held under the lower Nyquist lets through what it would filter out
// at 44.1 kHz.
TEST(LowRates, FactoryProgramsPlayAsAtTheUsualRate)
{
    auto usual = std::make_unique<LumraSorak>();
    auto low8 = std::make_unique<LumraSorak>();
    auto low11 = std::make_unique<LumraSorak>();
    for (int program = 0; program < kNumPrograms; ++program) {
        const Take ref = PlayChord(*usual, program, 44100);
        for (auto [engine, rate] : {std::pair{low8.get(), 8000}, std::pair{low11.get(), 11025}}) {
            SCOPED_TRACE(::testing::Message() << "program " << program << " at " << rate << " Hz");
            const Take t = PlayChord(*engine, program, rate);
            EXPECT_LE(t.fullScale, ref.fullScale + 0.2);
            EXPECT_LT(t.peak, std::max(1.0f, ref.peak) * 4.0f);
            if (ref.loudestDb > -60.0) {
                EXPECT_GT(t.loudestDb, ref.loudestDb - 20.0) << "at 44100 Hz: " << ref.loudestDb << " dB";
            }
        }
    }
}

}  // namespace
