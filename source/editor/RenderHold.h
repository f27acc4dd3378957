#pragma once
// Keeps the engine's rendering stopped for as long as it lives, so that every
// way out of an edit lets the audio thread go again. Stops nest: the engine
// renders again once the last hold is gone.
#include "engine/LumraSorak.h"

class RenderHold {
public:
    explicit RenderHold(LumraSorak& engine) : engine(&engine) { engine.KillProcess(); }
    ~RenderHold() { Release(); }
    RenderHold(const RenderHold&) = delete;
    RenderHold& operator=(const RenderHold&) = delete;

    // Lets rendering go before the end of the scope.
    void Release()
    {
        if (engine)
            engine->RestartProcess();
        engine = nullptr;
    }

private:
    LumraSorak* engine;
};
