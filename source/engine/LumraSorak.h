#pragma once
// The synthesizer engine: the bank, 64 voices in 16 groups of four, the
// per-instrument delays, chorus and reverb, and the block renderer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "ProgramData.h"
#include "model/ParameterTable.h"
#include "engine/ChangeQueue.h"
#include "engine/StringInfo.h"

class Voice;
class FX_Chorus;
class FX_Reverb;

constexpr int kNumVoices = 64;
constexpr int kNumKeys = 128;
constexpr int kDelayLineLength = 1048576;
constexpr int kScopeLength = 157;
// The words the audio thread shares with other threads are atomics, never
// a lock: the audio thread must not wait.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);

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
    // Advanced by every rendered block (and paces the pan glide); other
    // threads read it to see that rendering goes on.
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
    // How deep the stop is nested; written only by the thread holding it.
    std::atomic<int32_t> killCount{0};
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
    float* delayLine[kNumInstruments] = {};  // kDelayLineLength samples each
    int32_t delayLength[kNumInstruments] = {};
    int32_t delayPos[kNumInstruments] = {};
    // The group of the latest note (the editor draws its voices' shapers).
    std::atomic<int32_t> lastGroup{0};
    float* pMixBuffer = nullptr;
    // LFO rates are set so that a speed-envelope value gives the same rate in
    // Hz at every sample rate: the LFO tick already runs at a fixed fraction
    // of the rate, so the scale is the one 44.1 kHz gives.
    float lfoSpeedScale = 26460000.0f / 44100.0f;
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
    // Stops rendering (nested: the last RestartProcess lets it run again).
    // Any number of threads may call them: a stop is one thread's, and the
    // others wait for their turn. A thread inside an audio section already
    // holds the render state: for it both do nothing.
    void KillProcess();
    void RestartProcess();

    // Threads. Who owns the render state (the voices, the current program,
    // the effects) at any moment is one of: a thread inside an audio section
    // (a block, a note, or a parameter set or read on a thread that
    // renders), which it enters without waiting or not at all; the thread
    // that holds rendering stopped; or nobody. The owner makes its changes
    // at once. Every other change goes into one ordered queue, which an
    // owner drains as it takes over (a block before it renders, an audio
    // section as it enters, a stop as it takes effect) and a stop again
    // before it ends, so that nothing queued misses the next block. A thread
    // that renders never waits, locks or allocates: what it cannot make at
    // once it queues (past the queue's size each parameter keeps its latest
    // value, per instrument, made after the queue). Other threads take turns
    // (a ControlLock; a stop takes it too) and may wait: their parameter
    // changes are queued while rendering runs, a change the queue cannot
    // take (it is full, or values wait past it) is made under a stop, and
    // their reads wait for the queue to be drained; a thread that renders
    // reads at once, or from the unit's store while another thread owns the
    // render state. What a thread is doing is its own (thread-local):
    // whether it renders this engine, how deep its audio sections and its
    // turns are.
    class ControlLock {
    public:
        // Nothing inside an audio section, which already owns the render
        // state (and must not wait for a thread that waits for it), nor for
        // no engine.
        explicit ControlLock(LumraSorak& engine) : ControlLock(&engine) {}
        explicit ControlLock(LumraSorak* engine) : engine_(engine && !engine->InAudioCall() ? engine : nullptr)
        {
            if (engine_)
                engine_->LockControl();
        }
        ~ControlLock()
        {
            if (engine_)
                engine_->UnlockControl();
        }
        ControlLock(const ControlLock&) = delete;
        ControlLock& operator=(const ControlLock&) = delete;

    private:
        LumraSorak* engine_;
    };
    // The turn, for a caller that cannot hold a ControlLock's scope.
    void LockControl();
    void UnlockControl();
    // Inside an audio section, for a change that moves records other than
    // the current program's (the category sort), which the turn's holders
    // read: false, with nothing begun, while a thread holds the turn. A
    // thread taking the turn waits for a write begun to end.
    bool TryBeginBankWrite();
    void EndBankWrite() { bankWrite.store(false); }
    // Whether this thread renders this engine (it has called for a block).
    bool OnAudioThread() const;
    // An audio section for a call that reads or writes the render state
    // between blocks: false, and nothing entered, while another thread owns
    // the render state. Nested sections enter at once; the first drains the
    // queue.
    bool EnterAudioCall() { return EnterAudio(); }
    void LeaveAudioCall() { LeaveAudio(); }
    bool InAudioCall() const;
    // Whether this thread may write the render state now: it is in an audio
    // section, or it holds rendering stopped (a host that renders and edits
    // on one thread stops rendering on its audio thread).
    bool OwnsRenderState() const;
    // Whether this thread holds the turn, a stop or an audio section.
    bool HoldsAnything() const;
    // What the unit around the engine does with changes that reach it
    // through the queue, and when a thread lets go of the engine.
    class ChangeHandler {
    public:
        // A whole unit change (its store, follow-ups and notices) that was
        // queued; id kReloadOnly: the current program reloaded, nothing
        // stored.
        static constexpr int kReloadOnly = -1;
        virtual void ApplyQueuedChange(int id, float value) = 0;
        // A queued parameter change was made in the engine: the host's
        // store follows it in the same order.
        virtual void QueuedParameterApplied(int id, float value) = 0;
        // The calling thread holds nothing of the engine any more.
        virtual void Released() = 0;

    protected:
        ~ChangeHandler() = default;
    };
    void SetChangeHandler(ChangeHandler* handler) { changeHandler = handler; }
    // A whole unit change from a thread that renders but could not enter
    // an audio section: made by the next owner, in order.
    void QueueUnitChange(int id, float value);
    // The audio thread's read of a parameter between blocks, in an audio
    // section of its own: false, and nothing read, while another thread
    // owns the render state.
    bool TryReadParameter(int index, float& value);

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

    // Parameters: made at once by the owner of the render state, else
    // queued (see Threads above).
    void setParameter(int index, float value);
    float getParameter(int index);
    int SelectedInstrument() const;
    // Makes the bank safe to read on this thread: parameter changes still
    // queued for the audio thread are applied first.
    void SyncParameters();
    // Copies the whole bank, the current program as it stands between two
    // blocks (the audio thread keeps pan and EQ state in it and applies the
    // queued parameter changes to it while it renders).
    void CopyBank(ProgramData* out);
    // Puts what the audio thread keeps in an instrument while it plays (the
    // pan glide, the EQ filters' memory) where a selected program starts.
    static void StartAtRest(Instrument& inst);

    // The panel's mouse edits of the current program's instrument: made as
    // parameter changes are (at once where this thread owns the render
    // state, else by the audio thread before its next block), in the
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

    // The value a parameter stores for a finite value: brought into its
    // range (whole-number selectors 0..their last member, the rest 0..1),
    // and a whole-number selector truncated as every reader truncates it, so
    // that what is stored (and saved) is what plays.
    static float ClampParameter(int index, float value);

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
    // is given `value` (an instrument never modulates itself).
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

    // Factory bank export (developer routine).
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
    float ReadParameter(int index);
    bool NeverRendered() const;
    // The ring-modulation source stored for the selected instrument, as it
    // stands once the queued changes have been made.
    float PendingRingSource();
    void WaitForParameterQueue();
    // A queued change: a parameter (index 0 and up, made in the engine) or
    // another kind below.
    enum ChangeKind : int32_t {
        kEditWavePoint = -1,
        kEditWavePointType = -2,
        kEditEnvelopePoint = -3,
        kNoteOnEvent = -4,   // point: the note, type: the velocity, instrument: the frame
        kNoteOffEvent = -5,  // point: the note
        kAllNotesOffEvent = -6,
        kUnitChange = -7,  // envelope: the id (or kReloadOnly)
    };
    struct QueuedParameter {
        int32_t index;
        float value;
        // Panel edits: the instrument, the envelope, the point, its type and
        // its new place.
        int16_t instrument;
        int16_t envelope;
        int16_t point;
        int16_t type;
        float x;
        float y;
    };
    void SubmitChange(const QueuedParameter& change);
    // Queues a change from a thread that renders but could not enter: past
    // the queue's size, into the overflow.
    void Queue(const QueuedParameter& change);
    // Whether the change joined the queue: not while changes wait in the
    // overflow (they are made after the queue, so a change joining it then
    // would be made before older ones), nor past the queue's size.
    bool TryQueue(const QueuedParameter& change);
    void ApplyChange(const QueuedParameter& change, bool queued);
    void ApplyPanelEdit(const QueuedParameter& edit);
    static bool IsReload(const QueuedParameter& change);
    static bool IsSort(const QueuedParameter& change);
    static constexpr uint32_t kChangeQueueSize = 4096;
    std::unique_ptr<ChangeQueue<QueuedParameter, kChangeQueueSize>> changes =
        std::make_unique<ChangeQueue<QueuedParameter, kChangeQueueSize>>();
    // Parameter changes past the queue's size: the latest value of each, per
    // instrument for instrument parameters (row 4: the others). A slot is 0
    // or kHeld | (kWhole for a unit change) | the value's bits.
    struct Overflow {
        static constexpr uint64_t kHeld = 1ull << 32, kWhole = 1ull << 33;
        static constexpr int kIds = 256;
        std::atomic<uint64_t> slot[kNumInstruments + 1][kIds] = {};
        std::atomic<bool> reloadOnly{false};
        std::atomic<bool> used{false};
    };
    std::unique_ptr<Overflow> overflow = std::make_unique<Overflow>();
    void HoldOver(const QueuedParameter& change);
    void DrainOverflow();
    // The changes queued when it starts, in order.
    void DrainQueued();
    // The owner's one place for what others left it: the queue in order,
    // then the overflow, then a bank copy asked for.
    void TakeOver();
    bool draining = false;  // the owner's: a change being made drains nothing
    std::atomic<bool> applying{false};  // changes taken out and not yet all made
    // The selection as of the last change made or queued: queued instrument
    // parameters are the instrument's it names.
    std::atomic<float> lastSelection{0.0f};
    void NoteSelection(int index, float value);
    ChangeHandler* changeHandler = nullptr;
    std::atomic<ProgramData*> bankCopyRequest{nullptr};
    // The turn of the threads that do not render, and the thread holding
    // the stop.
    std::recursive_mutex controlMutex;
    // Whether a thread holds the turn, and whether an audio section moves
    // records: each side sets its own word before it reads the other's.
    std::atomic<bool> turnHeld{false};
    std::atomic<bool> bankWrite{false};
    std::atomic<std::thread::id> stopOwner{};
    // Tells the handler when this thread has let go of everything.
    void MaybeReleased();
    void MarkRendering();
    // The record the saving thread leaves to the audio thread, set before
    // the request is published.
    std::ptrdiff_t bankCopyProgram = 0;
    void ServeBankCopy();
    // This engine among the thread-local records of every thread.
    const uint32_t serial;
    std::atomic<bool> hasRendered{false};
    // When the next block is due at the latest (steady clock, ns), set as
    // each block begins: a waiter past that time with no block in flight
    // knows the host has stopped rendering and stops waiting for it.
    std::atomic<int64_t> nextBlockDue{0};
    static int64_t SteadyNanoseconds();
    bool RendererIdle() const;
    // Waits for work handed to the audio thread; false when no block came
    // to do it (the host stopped rendering, or 100 ms passed).
    template <class Done>
    bool AwaitAudioThread(Done done) const;

    // Audio sections (a block, a note event, a parameter call on a thread
    // that renders) take audioBusy, one thread at a time and without
    // waiting, then look at processState and go ahead only while rendering
    // runs; KillProcess waits for audioBusy to be free so it never reports a
    // stop while one of them is still running.
    bool EnterAudio();
    void LeaveAudio();
    // Leaves the audio-thread section on every way out of a call.
    struct AudioExit {
        LumraSorak* engine;
        ~AudioExit() { engine->LeaveAudio(); }
    };
    // Releases every voice and clears the key table.
    void ReleaseAllVoices();
    std::atomic<int32_t> audioBusy{0};
    void PlayNote(int note, int velocity, int frameOffset);
    // Whether a note event from this thread goes to the queue: a thread that
    // does not render keeps its place behind the changes it queued before.
    bool BehindQueuedChanges() const;
    void QueueNoteOff(const QueuedParameter& event);

    // Note-offs that arrive while rendering is stopped are kept and applied
    // once it runs again, so no key is left sounding.
    void ApplyPendingNoteOffs();
    void ReleaseNote(int note);
    std::atomic<bool> anyPendingOff{false};
    std::atomic<bool> pendingOff[kNumKeys] = {};

    // Highest delay-line index written since the lines were last cleared.
    int32_t delayDirty[kNumInstruments] = {};
    // Each instrument's output after its EQ and delay, laid out as the mix
    // buffer (4 floats a frame); MixInstruments' scratch.
    float* pInstrumentOut = nullptr;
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
