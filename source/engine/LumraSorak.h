#pragma once
// The synthesizer engine: the bank, 64 voices in 16 groups of four, the
// per-instrument delays, chorus and reverb, and the block renderer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ProgramData.h"
#include "model/ParameterTable.h"
#include "engine/EngineThreads.h"
#include "engine/StringInfo.h"

class Voice;
class FX_Chorus;
class FX_Reverb;
struct RateBuffers;

constexpr int kNumVoices = 64;
constexpr int kNumKeys = EngineThreads::kKeys;
constexpr int kScopeLength = 157;
// The words the audio thread shares with other threads are atomics, never
// a lock (see EngineThreads.h for the one bounded wait).
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);

class LumraSorak final : public EngineThreads {
public:
    FX_Reverb* pReverb = nullptr;
    ProgramData programData;
    StringInfo stringInfo;
    int32_t currentProgram = 0;
    int32_t maxFrames = 1024;
    int32_t allocatedFrames = -1;
    // Advanced by every rendered block (and paces the pan glide); other
    // threads read it to see that rendering goes on.
    std::atomic<uint32_t> blockCounter{0};
    // The controllers: written by the owner of the render state only (the
    // MIDI that carries them is ordered with the notes).
    float pitchBend = 0;
    float modulation = 0;
    float breath = 0;
    int32_t keyVelocity[kNumKeys] = {};
    FX_Chorus* pChorus = nullptr;
    float noteFrequency[kNumKeys] = {};
    Voice* voices[kNumVoices] = {};
    int32_t categoryCount[kCategoryCount] = {};
    Program* pCurrentProgram = nullptr;
    // Written by the editor and the renderer, read by both and by the unit.
    std::atomic<int32_t> silenceCount{0};
    // The block's instrument energy and its effects' energy; a block is
    // silent when neither is above its threshold. MixInstruments stops adding
    // once the sum has passed kSilentOutputEnergy (a sum of squares never
    // falls), so past it the figure is partial.
    static constexpr float kSilentOutputEnergy = 1e-6f;
    static constexpr float kSilentEffectEnergy = 1e-8f;
    float outputEnergy = 0;
    float effectEnergy = 0;
    float* delayLine[kNumInstruments] = {};  // delayLineLength samples each
    int32_t delayLineLength = 0;             // the longest delay at the rate, and one
    int32_t delayLength[kNumInstruments] = {};
    int32_t delayPos[kNumInstruments] = {};
    // The group of the latest note (the editor draws its voices' shapers).
    std::atomic<int32_t> lastGroup{0};
    float* pMixBuffer = nullptr;
    // LFO rates are set so that a speed-envelope value gives the same rate in
    // Hz at every sample rate: the LFO tick already runs at a fixed fraction
    // of the rate, so the scale is the one 44.1 kHz gives.
    float lfoSpeedScale = 26460000.0f / 44100.0f;
    // White noise spreads its power evenly up to the rate: its level per
    // sample grows with the root of the rate, so that its power per Hz in
    // the audible band stays what it is at 44.1 kHz.
    float noiseRateScale = 1.0f;
    // The pan glide's step every 8 samples: 0.001 at 44.1 kHz, so that it
    // takes the same time at every rate (181 ms across the whole range).
    float panStep = 0.001f;
    // Meters: the renderer writes them while the editor reads them and
    // resets them. Each is a word of its own that needs no order with the
    // others, so every access is relaxed (a peak that comes between the
    // editor's read and its reset is lost for one meter pass).
    std::atomic<float> peakLeft{0};
    std::atomic<float> peakRight{0};
    std::atomic<float> clipFlag{0};
    // The scope capture is handed back and forth through its index: the
    // renderer fills the buffer while the index is below kScopeLength and
    // publishes each block's samples with a release store; the editor, on
    // seeing a full capture (acquire), reads it and sets the index back to 0
    // (release), which hands the buffer to the renderer again.
    std::atomic<int32_t> scopeIndex{0};
    std::atomic<float> scopeBuffer[2][kScopeLength] = {};
    char textBuffer[68] = {};

    // Throws std::bad_alloc having freed what it made.
    LumraSorak();
    ~LumraSorak();
    LumraSorak(const LumraSorak&) = delete;
    LumraSorak& operator=(const LumraSorak&) = delete;

    // Engine object.
    void SetProgramData(int program, float sampleRate);
    float getSampleRate() const;
    // The buffers sized from the rate (RateBuffers.h): those for `rate` whose
    // length differs from the ones in use, made before anything changes
    // (throws std::bad_alloc, leaving the engine as it was; none inside an
    // audio section, which never allocates); then swapped in, with
    // rendering held, the old ones coming back to be freed.
    RateBuffers MakeRateBuffers(float rate) const;
    void TakeRateBuffers(RateBuffers& made) noexcept;
    void resumeDSP() {}
    void ProgramChangeCC(int index) { setProgram(index); }

    // Program change and stop handshake.
    void BeginSetProgram();
    void setProgram(int index);
    void EndSetProgram();
    // The audio thread's read of a parameter between blocks, in an audio
    // section of its own: false, and nothing read, while another thread
    // owns the render state.
    bool TryReadParameter(int index, float& value);

    // Notes and controllers.
    void NoteOn(int note, int velocity, int frameOffset);
    void NoteOff(int note);
    void NoteAllOff();
    // Made in order with the calling thread's notes and changes.
    void PitchBendCC(float value) { SubmitController(kPitchBend, value); }
    void ModulationCC(float value) { SubmitController(kModulation, value); }
    void BreathCC(float value) { SubmitController(kBreath, value); }

    // Block rendering.
    void SetMaxFrames(int frames);
    void DoProcessReplacing(float** inputs, float** outputs, int frames);
    void DoProcess(float** inputs, float** outputs, int frames) { DoProcessReplacing(inputs, outputs, frames); }
    float GetDelayTime(float time, int sync) const;
    // The delay-time rule at a given rate: samples, not yet whole.
    static float DelaySamples(float time, int sync, float rate);
    void UpdateDelayTimes();
    void ResetMetersFollow();

    // Parameters: made at once by the owner of the render state, else
    // queued (see EngineThreads.h). A read answers once the changes before
    // it are made; on a thread that renders, while another thread owns the
    // render state, from the view of what the sends will make.
    void setParameter(int index, float value);
    float getParameter(int index);
    int SelectedInstrument() const;
    // Copies the whole bank, the current program as it stands between two
    // blocks (the audio thread keeps pan and EQ state in it and applies the
    // queued parameter changes to it while it renders); rendering goes on.
    void CopyBank(ProgramData* out);
    // Copies one program record the same way.
    void CopyProgram(int index, Program* out);
    // Puts what the audio thread keeps in an instrument while it plays (the
    // pan glide, the EQ filters' memory) where a selected program starts.
    static void StartAtRest(Instrument& inst);

    // The panel's mouse edits of the current program's instrument: made as
    // parameter changes are (at once where this thread owns the render
    // state, else by the next owner before the next block), in the
    // program and, for the waveform, in the copies the instrument's voices
    // play. Read the program back after SyncParameters.
    // Moves waveform point `point` to (x, y), x kept for the first point, and
    // re-sorts; a type of 0 or more is also given to the voices' copies.
    void MoveWavePoint(int instrument, int point, float x, float y, int type);
    // Gives the program's waveform point `point` the type.
    void SetWavePointType(int instrument, int point, int type);
    // Sets breakpoint `point` of envelope `envelope` (InstrumentEnvelope's
    // numbering) as ADSRgraph::SetOne does.
    void SetEnvelopePoint(int instrument, int envelope, int point, float level, float time);
    // An instrument's envelopes by number, in the voices' order: amplitude,
    // filter, pitch, then each LFO's gain and speed; null outside
    // 0..kInstrumentEnvelopes - 1.
    static constexpr int kInstrumentEnvelopes = 3 + 2 * kNumLfos;
    static ADSRgraph* InstrumentEnvelope(Instrument& instrument, int envelope);

    // The value a parameter stores for a finite value (the table's rule).
    static float ClampParameter(int index, float value) { return ClampParameterValue(index, value); }

    // Program selection. Every value of the chosen program is pushed through
    // a sink in a fixed order; the engine's own sink sets the engine
    // parameter, the audio unit's also stores and notifies.
    class ParameterSink {
    public:
        virtual void SetAndNotify(int id, float value) = 0;

    protected:
        ~ParameterSink() = default;
    };
    struct EngineSink final : ParameterSink {
        LumraSorak& engine;
        explicit EngineSink(LumraSorak& e) : engine(e) {}
        void SetAndNotify(int id, float value) override;
    };
    void SelectProgram(int program, float sampleRate, ParameterSink& sink);
    void SelectProgram(int program, float sampleRate);
    void SetupInstrument(Instrument* instrument, ParameterSink& sink);
    // What the range fix takes a fraction-coded selector of exactly 1.0 for:
    // the raw index 1 a factory filler writes (a program just refilled, or a
    // record of the previous layout), or the fraction 1.0 itself, one past
    // the last member, which the setter stores and a saved state keeps.
    // Larger values are raw indices either way.
    enum class SelectorOne : bool { kRawIndex, kFraction };
    static void SetRange1Params(Program& program, SelectorOne one);
    // The ring-modulation source actually used when the selected instrument
    // is given `value` (an instrument never modulates itself: RingSourceOf).
    float RingSourceFor(float value);
    // What follows a parameter once it is set, for the engine's sink and the
    // unit's alike: a ring source that points at its own instrument moves on,
    // an instrument refresh pushes the selected instrument's values. Returns
    // the value that stands.
    float FollowParameter(int id, float value, ParameterSink& sink);

    // Parameter names and value texts (buffers of 64 bytes). The value text
    // reads the program as it stands: off the audio thread, SyncParameters
    // first.
    void GetParameterName(int tag, char* text);
    void GetParameterPanelInfo(int tag, char* text);

    // Factory bank export (developer routine): false when it did not write
    // both files whole (ExportProgram), memory that ran out included.
    bool SavePreset(int index);

    // On, every voice group renders frame by frame through PlayRun: the
    // plain definition of the voice loop. Off (the default), voice groups run
    // with their four voices as SSE lanes, two groups side by side
    // (VoiceGroup.cpp), with the same output, faster. Tests compare the two.
    bool plainVoiceLoop = false;
    // With plainVoiceLoop off: on, two groups share a vector of eight lanes
    // and four groups run side by side (AVX2; on by default where the
    // processor has it, set by the constructor); off, the four-lane SSE loop.
    // The same output.
    bool wideVoiceLanes = false;
    // On, the instruments' EQ, delay and pan run one instrument and one
    // frame at a time: the plain definition. Off (the default), the four
    // instruments run side by side as SSE lanes with the same output.
    bool plainMixLoop = false;

    // Runs the stages after the voices (EQ, delay, pan, effects, output) on
    // the given instrument buses (4 floats per frame), as a block would; n is
    // limited to the mix buffer's capacity. For measuring those stages alone.
    void RenderBuses(const float* buses, float* left, float* right, int n);

    // Mix-buffer capacity in frames (a frame uses 4 of its 16 floats per frame
    // of allocatedFrames); longer render calls are rendered in chunks of this.
    int ChunkFrames() const { return allocatedFrames * 4; }

private:
    // Frees the voices, effects and buffers (null or made).
    void FreeParts() noexcept;
    // SelectProgram's work once rendering is held: the buffers made for the
    // rate go in, the program is made current and pushed through the sink;
    // EndSetProgram lets rendering go on.
    void SelectHeld(int program, float sampleRate, ParameterSink& sink, RateBuffers& made);
    void RenderChunk(float* left, float* right, int frames);
    void RunVoices(int frames);
    void FinishBlock(float* left, float* right, int frames);
    void MixInstruments(float* left, float* right, int frames);
    void MixInstrumentsPlain(float* left, float* right, int frames);
    void OutputStage(float* left, float* right, int frames);
    void StoreDelayLength(int instrument, float samples);
    void LinkRingPartners(int instrument);

    // Parameter changes made by the owner of the render state.
    void SetParameterNow(int index, float value);
    void SetParameterOn(int instrument, int index, float value);
    void MakeOnInstrument(int instrument, int index, float value, bool unitRules);
    // An instrument refresh of an instrument that is not the selected one:
    // its values pushed again into it, nothing into the host's store.
    void RefreshOn(int instrument);
    float ReadParameter(int index);
    // The owner's values into the view (EngineThreads::Publisher).
    static void PublishValues(EngineThreads& engine, int word);
    // The ring-modulation source stored for the selected instrument, as it
    // stands once the queued changes have been made.
    float PendingRingSource();
    void ApplyChange(const QueuedParameter& change, bool queued);
    // The engine's part of the threads' work (EngineThreads::EngineCalls).
    static const EngineCalls kCalls;
    void ApplyPanelEdit(const QueuedParameter& edit);
    // The voices' work a drain makes once (OncePerDrain.h): a move of the
    // copies of a waveform put off, the copies of instrument k made as the
    // moves left them, DC offsets marked to wait (of the given voices, from
    // their own points; of part k, from its first voice's) and made, and
    // all of it made.
    struct PutOff;
    bool OpenRun(int k);
    void MoveCopiesLater(const QueuedParameter& edit);
    void MakeCopies(int k);
    void WaitOwnDC(uint64_t voices);
    void WaitPartDC(int k);
    void MakeWaitingDC(uint64_t voices);
    void MakePutOff();
    void SubmitController(Controller controller, float value);
    // Releases every voice but those in `skip` (bit j: voice j) and clears
    // the key table.
    void ReleaseAllVoices(uint64_t skip = 0);
    // `sentStops`: the stop count as the note-on was sent.
    void PlayNote(int note, int velocity, int frameOffset, uint32_t sentStops);
    // Makes the note-offs kept while rendering was stopped.
    void ApplyPendingNoteOffs();
    void ReleaseNote(int note);

    // Highest delay-line index written since the lines were last cleared.
    int32_t delayDirty[kNumInstruments] = {};
    // Each instrument's output after its EQ and delay, laid out as the mix
    // buffer (4 floats a frame); MixInstruments' scratch.
    float* pInstrumentOut = nullptr;
    // What a drain puts off, in storage of its own (last: the words a block
    // reads keep their places).
    std::unique_ptr<PutOff> putOff;
};

// The pan law: gain 1.5x - 0.5x^3 of the folded position (x above 1 folds
// back to 2 - x), so a pan p gives PanGain(1 - p) left and PanGain(p) right.
inline float PanGain(float x)
{
    return 1.5f * x - 0.5f * x * x * x;
}
inline float PanFold(float x)
{
    return x <= 1.0f ? x : 2.0f - x;
}

extern "C" void* VSTPluginMain(intptr_t (*hostCallback)(void*, int32_t, int32_t, intptr_t, void*, float));
