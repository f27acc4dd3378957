// The editor's scoped stop of the engine's rendering.
#include <gtest/gtest.h>

#include <memory>

#include "editor/RenderHold.h"
#include "engine/LumraSorak.h"

namespace {

TEST(RenderHold, StopsForItsLifetimeAndNests)
{
    auto engine = std::make_unique<LumraSorak>();
    {
        const RenderHold outer(*engine);
        EXPECT_EQ(engine->processState.load(), kProcessStopped);
        EXPECT_EQ(engine->killCount.load(), 1);
        {
            const RenderHold inner(*engine);
            EXPECT_EQ(engine->killCount.load(), 2);
        }
        // The inner hold's end leaves the outer one's stop in place.
        EXPECT_EQ(engine->processState.load(), kProcessStopped);
        EXPECT_EQ(engine->killCount.load(), 1);
    }
    EXPECT_EQ(engine->processState.load(), kProcessRendering);
    EXPECT_EQ(engine->killCount.load(), 0);
}

TEST(RenderHold, ReleasedEarlyRestartsOnce)
{
    auto engine = std::make_unique<LumraSorak>();
    const RenderHold other(*engine);
    {
        RenderHold hold(*engine);
        hold.Release();
        EXPECT_EQ(engine->killCount.load(), 1);
        hold.Release();
        EXPECT_EQ(engine->killCount.load(), 1);
    }
    // The other hold still keeps rendering stopped.
    EXPECT_EQ(engine->killCount.load(), 1);
    EXPECT_EQ(engine->processState.load(), kProcessStopped);
}

}  // namespace
