#pragma once
// The panel fixture with a host's audio thread: it renders 256-frame blocks
// through the unit's entry point until stopped, and calls betweenBlocks after
// each, as a host's automation comes between two blocks.
#include "editor/PanelFixture.h"
#include "support/UnitRender.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace editor_test {

class RenderingPanel : public Panel {
protected:
    std::atomic<bool> stop{false};
    std::atomic<unsigned> blocks{0};
    std::thread audio;
    // Called on the audio thread after each block, with the block's number.
    std::function<void(unsigned)> betweenBlocks;

    // On the audio thread: the MIDI sent before block n, and what is done
    // with the block's output.
    virtual void BeforeBlock(unsigned n) = 0;
    virtual void AfterBlock(const std::vector<float>&, const std::vector<float>&) {}

    void StartAudio()
    {
        stop = false;
        audio = std::thread([this] {
            std::vector<float> l(256), r(256);
            double t = 0;
            for (unsigned n = 0; !stop.load(); ++n) {
                BeforeBlock(n);
                // A render the unit refuses (while it is uninitialised)
                // leaves the buffers as they are: silence, not the last block.
                std::fill(l.begin(), l.end(), 0.0f);
                std::fill(r.begin(), r.end(), 0.0f);
                unit_test::RenderBlock(unit, l.data(), r.data(), 256, t);
                AfterBlock(l, r);
                if (betweenBlocks)
                    betweenBlocks(n);
                blocks.fetch_add(1);
            }
        });
    }
    void StopAudio()
    {
        stop = true;
        if (audio.joinable())
            audio.join();
    }
    void TearDown() override
    {
        StopAudio();
        Panel::TearDown();
    }
    void AwaitBlocks(unsigned count)
    {
        const unsigned target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    }
};

}  // namespace editor_test
