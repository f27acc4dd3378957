#include "engine/LumraSorak.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/FX_Chorus.h"
#include "engine/FX_Reverb.h"
#include "engine/OncePerDrain.h"
#include "engine/Processor.h"
#include "engine/RateBuffers.h"
#include "engine/Voice.h"
#include "model/Globals.h"
#include "model/ProgramExport.h"
#include "presets/Presets.h"

namespace {

// Warm-up counts of the voices' noise generators: deterministic, so two
// engines render the same input to the same output.
int WarmUpCount(uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) & 0x7FFF);
}

}  // namespace

const EngineThreads::EngineCalls LumraSorak::kCalls = {
    [](EngineThreads& e, const QueuedParameter& change, bool queued) {
        static_cast<LumraSorak&>(e).ApplyChange(change, queued);
    },
    [](const EngineThreads& e) { return static_cast<const LumraSorak&>(e).SelectedInstrument(); },
    [](EngineThreads& e) { static_cast<LumraSorak&>(e).MakePutOff(); },
    &LumraSorak::PublishValues,
};

LumraSorak::LumraSorak() : EngineThreads(0.0f, kCalls)
{
    wideVoiceLanes = ProcessorHasAVX2();
    double f = 8.6619572180175961;
    noteFrequency[0] = 8.17579937f;
    for (int n = 1; n < kNumKeys; ++n) {
        noteFrequency[n] = static_cast<float>(f);
        f *= 1.059463094359;
    }
    for (int n = 0; n < kNumPrograms; ++n)
        programData.programs[n].Set(this, n);
    pCurrentProgram = &programData.programs[0];
    PresetPrograms(&programData);
    lastSelection.store(programData.programs[0].parCurrentInstrument, std::memory_order_relaxed);

    for (int c = 0; c < kCategoryCount; ++c) {
        const float value = static_cast<float>(c) * (1.0f / 9.0f);
        for (const Program& p : programData.programs)
            categoryCount[c] += p.parGlobalCategory == value ? 1 : 0;
    }

    // Each voice starts its noise generator a number of steps into the one
    // sequence they share. One walk along the sequence, stopping at every
    // voice's count in ascending order, gives the same states as each voice
    // stepping from the start on its own, in a 64th of the steps.
    uint32_t seed = 1;
    std::pair<int, int> warmUp[kNumVoices];
    // An engine that cannot be made whole frees what it made (the
    // destructor does not run for it) and passes the failure on.
    try {
        for (int j = 0; j < kNumVoices; ++j) {
            warmUp[j] = {WarmUpCount(seed), j};
            voices[j] = new Voice(this, &pCurrentProgram->insts[j % 4], j % 4, 0);
        }
        pChorus = new FX_Chorus();
        pReverb = new FX_Reverb();
        RateBuffers lines = MakeRateBuffers(fGlobalSampleRate);
        TakeRateBuffers(lines);
        pMixBuffer = new float[static_cast<size_t>(maxFrames) * 16]();
        pInstrumentOut = new float[static_cast<size_t>(maxFrames) * 16]();
        putOff = std::make_unique<PutOff>();
    } catch (...) {
        FreeParts();
        throw;
    }
    std::sort(std::begin(warmUp), std::end(warmUp));
    double state = voices[0]->noiseState;
    float noise = voices[0]->noise;
    int steps = 0;
    for (const auto& [count, j] : warmUp) {
        for (; steps < count; ++steps)
            noise = Voice::NoiseStep(state);
        voices[j]->noiseState = state;
        voices[j]->noise = noise;
    }
    allocatedFrames = maxFrames;
    PublishValues(*this, -1);
}

LumraSorak::~LumraSorak()
{
    FreeParts();
}

void LumraSorak::FreeParts() noexcept
{
    delete pChorus;
    delete pReverb;
    for (Voice* v : voices)
        delete v;
    for (float* line : delayLine)
        std::free(line);
    delete[] pMixBuffer;
    delete[] pInstrumentOut;
    pChorus = nullptr;
    pReverb = nullptr;
    for (Voice*& v : voices)
        v = nullptr;
    for (float*& line : delayLine)
        line = nullptr;
    pMixBuffer = pInstrumentOut = nullptr;
}

void LumraSorak::SetProgramData(int program, float sampleRate)
{
    // A reload of the current program (which the audio thread may make while
    // the editor reads) leaves the selection's words unwritten.
    if (currentProgram != program)
        currentProgram = program;
    SetGlobalSampleRate(sampleRate);
    noiseRateScale = std::sqrt(sampleRate / 44100.0f);
    panStep = 0.001f * (44100.0f / sampleRate);
    pReverb->SampleRate(sampleRate);
    pReverb->SetDelayLines(FX_Reverb::kEngineSize);
    pReverb->SetModulation(0.55f);
    pReverb->SetModulationGain(0.5f);
}

bool LumraSorak::SavePreset(int index)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumPrograms))
        return false;
    // The record as it stands between two blocks; rendering goes on. No
    // room for it is a failed export, as every other failure is.
    const std::unique_ptr<Program> program(new (std::nothrow) Program());
    if (!program)
        return false;
    CopyProgram(index, program.get());
    return ExportProgram(*program, index, PresetExportDirectory());
}

float LumraSorak::getSampleRate() const
{
    return fGlobalSampleRate;
}

void LumraSorak::SetMaxFrames(int frames)
{
    if (frames < 0)
        frames = 0;
    if (allocatedFrames == frames) {
        maxFrames = frames;
        return;
    }
    // The new buffers are made before anything changes, so that a failure
    // (std::bad_alloc) leaves the old ones and their size rendering. They
    // are swapped in while rendering is held, never inside a render call,
    // and the old ones freed after.
    std::unique_ptr<float[]> mix(frames > 0 ? new float[static_cast<size_t>(frames) * 16]() : nullptr);
    std::unique_ptr<float[]> instrumentOut(frames > 0 ? new float[static_cast<size_t>(frames) * 16]() : nullptr);
    KillProcess();
    maxFrames = frames;
    mix.reset(std::exchange(pMixBuffer, mix.release()));
    instrumentOut.reset(std::exchange(pInstrumentOut, instrumentOut.release()));
    allocatedFrames = frames;
    RestartProcess();
}

// ---------------------------------------------------------------------------
// Program change and stop handshake

void LumraSorak::BeginSetProgram()
{
    // Stop first: the voices and the key table belong to the audio thread
    // while it renders. What a drain in progress put off is made before
    // the program's copies replace it.
    KillProcess();
    MakePutOff();
    ReleaseAllVoices();
    for (auto& p : pendingOff)
        p.store(false, std::memory_order_relaxed);
    anyPendingOff.store(false);
    for (int k = 0; k < kNumInstruments; ++k) {
        std::memset(delayLine[k], 0, sizeof(float) * static_cast<size_t>(delayDirty[k]));
        delayDirty[k] = 0;
    }
}

void LumraSorak::setProgram(int index)
{
    if (index < 0 || index >= kNumPrograms)
        return;
    if (currentProgram != index)
        currentProgram = index;
    if (Program* chosen = &programData.programs[index]; pCurrentProgram != chosen)
        pCurrentProgram = chosen;
    ViewChanged();
}

void LumraSorak::LinkRingPartners(int k)
{
    // Source n + 1 is the voice of instrument n in the same note group; a
    // source below 1 (none, or a fraction) links nothing.
    const float xby = pCurrentProgram->insts[k].parXby;
    const int n = xby >= 1.0f ? static_cast<int>(std::min(xby, 4.0f)) - 1 : -1;
    for (int g = 0; g < kNumVoices; g += 4)
        voices[g + k]->ringPartner = n >= 0 ? voices[g + n] : nullptr;
}

void LumraSorak::StartAtRest(Instrument& inst)
{
    inst.bassState = 0.0f;
    inst.trebleState = 0.0f;
    // A newly loaded program starts at its own pan instead of gliding there
    // from wherever the previous program left it.
    inst.panTarget = inst.panCurrent = inst.parPan;
    inst.panGainLeft = PanGain(PanFold(inst.parPan + 1.0f));
    inst.panGainRight = PanGain(PanFold(inst.parPan));
}

void LumraSorak::EndSetProgram()
{
    for (int j = 0; j < kNumVoices; ++j) {
        voices[j]->SetToInstrument(&pCurrentProgram->insts[j % 4]);
        // The DC correction depends on the points and the interpolation
        // alone, which the 16 copies of an instrument's waveform share.
        if (j < kNumInstruments)
            voices[j]->pGraph->RunEvalDC();
        else
            voices[j]->pGraph->dcOffset = voices[j % 4]->pGraph->dcOffset;
    }
    pReverb->Resume();
    pChorus->Resume();
    for (int k = 0; k < kNumInstruments; ++k) {
        StartAtRest(pCurrentProgram->insts[k]);
        LinkRingPartners(k);
    }
    RestartProcess();
}

// ---------------------------------------------------------------------------
// Notes and controllers

void LumraSorak::NoteOn(int note, int velocity, int frameOffset)
{
    if (note < 0 || note >= kNumKeys)
        return;
    SubmitEvent({kNoteOnEvent, 0.0f, int16_t(std::clamp(frameOffset, 0, 32767)), 0, int16_t(note), int16_t(velocity),
                 0.0f, 0.0f});
}

void LumraSorak::PlayNote(int note, int velocity, int frameOffset, uint32_t sentStops)
{
    ApplyPendingNoteOffs();
    // Sent before a stop under which its key's note-off was kept, and queued
    // only after it: the note-off is the newer. Unless a newer note-on holds
    // the key by now, the note is made, then that note-off.
    const bool offAfter = OlderThanKeptOff(note, sentStops) && keyVelocity[note] == 0;
    const Program& program = *pCurrentProgram;
    const int limit = program.voiceLimit;
    int chosen = -1;
    bool stolen = false;
    int64_t bestReleasedAge = 0, bestAnyAge = 0;
    int bestReleased = -1, bestAny = -1;
    for (int g = 0; g < kNumVoices && (g < limit || g == 0); g += 4) {
        int64_t ageSum = 0;
        bool anyHeld = false;
        for (int k = 0; k < 4; ++k) {
            ageSum += voices[g + k]->age;
            anyHeld = anyHeld || voices[g + k]->keyHeld;
        }
        if (ageSum == 0) {
            chosen = g;
            break;
        }
        if (!anyHeld && ageSum > bestReleasedAge) {
            bestReleasedAge = ageSum;
            bestReleased = g;
        }
        if (ageSum > bestAnyAge) {
            bestAnyAge = ageSum;
            bestAny = g;
        }
    }
    if (chosen < 0) {
        stolen = true;
        chosen = bestReleased >= 0 ? bestReleased : bestAny;
        if (chosen < 0)
            chosen = 0;
    }
    keyVelocity[note] = velocity + 1;
    lastGroup.store(chosen, std::memory_order_relaxed);
    putOff->released &= ~(uint64_t{0xF} << chosen);

    // Only a voice that takes the new note remembers the one it leaves; the
    // others go on with their own note and return note. A key struck again
    // is no note to come back to: the voice keeps the one it had.
    const auto start = [&](Voice* v) {
        if (v->pInstrument->parInstOnOff == 0.0f)
            return;
        if (!stolen)
            v->returnNote = -1;
        else if (v->note != note)
            v->returnNote = v->note;
        v->NoteOn(note, velocity, frameOffset);
    };
    if (program.parSoloOnOff == 0.0f) {
        for (int k = 0; k < 4; ++k)
            start(voices[chosen + k]);
    } else {
        const float sel = program.parCurrentInstrument;
        if (sel >= 0.0f && sel < 4.0f)
            start(voices[chosen + static_cast<int>(sel)]);
    }
    if (offAfter)
        ReleaseNote(note);
}

void LumraSorak::NoteOff(int note)
{
    if (note < 0 || note >= kNumKeys)
        return;
    SubmitEvent({kNoteOffEvent, 0.0f, 0, 0, int16_t(note), 0, 0.0f, 0.0f});
}

void LumraSorak::SubmitController(Controller controller, float value)
{
    SubmitEvent({kControllerEvent, value, 0, 0, controller, 0, 0.0f, 0.0f});
}

void LumraSorak::ApplyPendingNoteOffs()
{
    if (!anyPendingOff.exchange(false))
        return;
    for (int n = 0; n < kNumKeys; ++n) {
        if (pendingOff[n].exchange(false, std::memory_order_relaxed))
            ReleaseNote(n);
    }
}

void LumraSorak::ReleaseNote(int note)
{
    // A voice goes back to the key it left only if that key is still held and
    // is not the one released, and its instrument is on; any other voice on
    // the released key is released, so that every note ends.
    for (Voice* v : voices) {
        if (v->note != note || v->age == 0)
            continue;
        const int r = v->returnNote;
        if (r >= 0 && r < kNumKeys && r != note && keyVelocity[r] != 0 && v->pInstrument->parInstOnOff != 0.0f) {
            v->NoteOn(r, keyVelocity[r] - 1, 0);
            v->returnNote = -1;
        } else {
            v->NoteOff();
        }
    }
    keyVelocity[note] = 0;
}

void LumraSorak::NoteAllOff()
{
    SubmitEvent({kAllNotesOffEvent, 0.0f, 0, 0, 0, 0, 0.0f, 0.0f});
}

void LumraSorak::ReleaseAllVoices(uint64_t skip)
{
    for (int j = 0; j < kNumVoices; ++j) {
        if ((skip >> j) & 1)
            continue;
        voices[j]->NoteOff();
        voices[j]->filter.ResetHistory();
    }
    std::memset(keyVelocity, 0, sizeof(keyVelocity));
}

extern "C" void* VSTPluginMain(intptr_t (*hostCallback)(void*, int32_t, int32_t, intptr_t, void*, float))
{
    // Only the audio-unit form of the plug-in exists: ask the host's version
    // as the interface expects, and create nothing.
    if (hostCallback)
        hostCallback(nullptr, 1, 0, 0, nullptr, 0.0f);
    return nullptr;
}
