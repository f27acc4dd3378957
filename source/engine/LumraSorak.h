#pragma once
// The synthesizer engine: the bank, 64 voices in 16 groups of four, the
// per-instrument delays, chorus and reverb, and the block renderer.
#include <atomic>
#include <cstdint>

#include "ProgramData.h"
#include "engine/StringInfo.h"

class Voice;
class FX_Chorus;
class FX_Reverb;

constexpr int kNumVoices = 64;
constexpr int kNumKeys = 128;
constexpr int kNumParams = 94;
constexpr int kNumControlTags = 152;
constexpr int kDelayLineLength = 1048576;
constexpr int kScopeLength = 157;

// processState values of the stop handshake.
enum ProcessState : int32_t { kProcessRendering = 0, kProcessStopRequested = 1, kProcessStopped = 2 };

class LumraSorak {
public:
    FX_Reverb* pReverb = nullptr;
    ProgramData programData;
    StringInfo stringInfo;
    int32_t currentProgram = 0;
    int32_t maxFrames = 1024;
    int32_t allocatedFrames = -1;
    // Shared with the audio thread: the stop handshake and its render counter.
    std::atomic<uint32_t> blockCounter{0};
    float pitchBend = 0;
    float modulation = 0;
    float breath = 0;
    int32_t keyVelocity[kNumKeys] = {};
    FX_Chorus* pChorus = nullptr;
    float noteFrequency[kNumKeys] = {};
    Voice* voices[kNumVoices] = {};
    int32_t categoryCount[kCategoryCount] = {};
    Program* pCurrentProgram = nullptr;
    std::atomic<int32_t> processState{kProcessRendering};
    std::atomic<int32_t> killCount{0};
    int32_t silenceCount = 0;
    float outputEnergy = 0;
    float effectEnergy = 0;
    float parameterValue = 0;
    float* delayLine[kNumInstruments] = {};  // kDelayLineLength samples each
    int32_t delayLength[kNumInstruments] = {};
    int32_t delayPos[kNumInstruments] = {};
    int32_t lastGroup = 0;
    float* pMixBuffer = nullptr;
    float lfoSpeedScale = 0;
    float peakLeft = 0;
    float peakRight = 0;
    float clipFlag = 0;
    int32_t scopeIndex = 0;
    float scopeBuffer[2][kScopeLength] = {};
    char textBuffer[68] = {};

    LumraSorak();
    ~LumraSorak();
    LumraSorak(const LumraSorak&) = delete;
    LumraSorak& operator=(const LumraSorak&) = delete;

    // Engine object.
    void SetProgramData(int program, float sampleRate);
    float getSampleRate() const;
    void resumeDSP() {}
    void ProgramChangeCC(int index) { setProgram(index); }

    // Program change and stop handshake.
    void BeginSetProgram();
    void setProgram(int index);
    void EndSetProgram();
    void KillProcess();
    void RestartProcess();

    // Notes and controllers.
    void NoteOn(int note, int velocity, int frameOffset);
    void NoteOff(int note);
    void NoteAllOff();
    void PitchBendCC(float value) { pitchBend = value; }
    void ModulationCC(float value) { modulation = value; }
    void BreathCC(float value) { breath = value; }

    // Block rendering.
    void SetMaxFrames(int frames);
    void DoProcessReplacing(float** inputs, float** outputs, int frames);
    void DoProcess(float** inputs, float** outputs, int frames) { DoProcessReplacing(inputs, outputs, frames); }
    float GetDelayTime(float time, int sync) const;
    void UpdateDelayTimes();
    void ResetMetersFollow();

    // Parameters.
    void setParameter(int index, float value);
    float getParameter(int index);

    // Parameter names and value texts (buffers of 64 bytes).
    void GetParameterName(int tag, char* text);
    void GetParameterPanelInfo(int tag, char* text);

    // Factory bank export (developer routine).
    bool SavePreset(int index);

private:
    void RenderChunk(float* left, float* right, int frames);
};

extern "C" void* VSTPluginMain(intptr_t (*hostCallback)(void*, int32_t, int32_t, intptr_t, void*, float));
