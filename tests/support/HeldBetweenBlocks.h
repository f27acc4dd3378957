#pragma once
// A host thread holds an engine's render state between two blocks, as a
// save's copy does, until Release: calls of the threads that render wait in
// the queue meanwhile.
#include <atomic>
#include <thread>

#include "engine/LumraSorak.h"

namespace test_support {

class HeldBetweenBlocks {
public:
    explicit HeldBetweenBlocks(LumraSorak& engine)
        : thread_([this, &engine] {
              const LumraSorak::BetweenBlocks hold(engine);
              held_ = true;
              while (!release_.load())
                  std::this_thread::yield();
          })
    {
        while (!held_.load())
            std::this_thread::yield();
    }
    ~HeldBetweenBlocks() { Release(); }
    HeldBetweenBlocks(const HeldBetweenBlocks&) = delete;
    HeldBetweenBlocks& operator=(const HeldBetweenBlocks&) = delete;
    void Release()
    {
        release_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> held_{false}, release_{false};
    std::thread thread_;
};

}  // namespace test_support
