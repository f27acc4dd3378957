#include "host/EditorWindow.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <portaudio.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "host/HostError.h"
#include "host/Shown.h"
#include "host/MidiFile.h"
#include "host/Player.h"
#include "host/StopSignals.h"
#include "vstgui/X11Window.h"

namespace host {

namespace {

class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStderr()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// PortAudio's functions, taken from the library when a window opens. It is
// loaded then and not with the program: the sound libraries under it (JACK)
// set themselves up as they load and end the process when memory runs short
// there, which only the window's runs need to risk.
struct PortAudioLibrary {
    void* handle = nullptr;
    decltype(&Pa_Initialize) initialize = nullptr;
    decltype(&Pa_Terminate) terminate = nullptr;
    decltype(&Pa_GetDefaultOutputDevice) defaultOutputDevice = nullptr;
    decltype(&Pa_OpenDefaultStream) openDefaultStream = nullptr;
    decltype(&Pa_StartStream) startStream = nullptr;
    decltype(&Pa_StopStream) stopStream = nullptr;
    decltype(&Pa_CloseStream) closeStream = nullptr;
    decltype(&Pa_WriteStream) writeStream = nullptr;

    // False when the library or one of its functions is missing: the window
    // then plays into nothing. The library stays loaded for the process:
    // unloading it would run the sound libraries' teardown with threads of
    // theirs possibly still about.
    bool Load()
    {
        handle = dlopen("libportaudio.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        return Take(initialize, "Pa_Initialize") && Take(terminate, "Pa_Terminate") &&
               Take(defaultOutputDevice, "Pa_GetDefaultOutputDevice") &&
               Take(openDefaultStream, "Pa_OpenDefaultStream") && Take(startStream, "Pa_StartStream") &&
               Take(stopStream, "Pa_StopStream") && Take(closeStream, "Pa_CloseStream") &&
               Take(writeStream, "Pa_WriteStream");
    }

private:
    template <typename F>
    bool Take(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(handle, name));
        return f != nullptr;
    }
};

// The machine's default audio output through PortAudio, or nothing.
class AudioOutput {
public:
    AudioOutput(uint32_t rate, uint32_t block)
    {
        // The sound libraries under PortAudio report every device they probe
        // and cannot open on stderr: keep that out of the user's terminal.
        QuietStderr quiet;
        if (!pa_.Load() || pa_.initialize() != paNoError)
            return;
        initialised_ = true;
        if (pa_.defaultOutputDevice() == paNoDevice)
            return;
        if (pa_.openDefaultStream(&stream_, 0, 2, paFloat32, rate, block, nullptr, nullptr) != paNoError) {
            stream_ = nullptr;
            return;
        }
        if (pa_.startStream(stream_) != paNoError) {
            pa_.closeStream(stream_);
            stream_ = nullptr;
        }
    }
    ~AudioOutput()
    {
        QuietStderr quiet;
        if (stream_) {
            pa_.stopStream(stream_);
            pa_.closeStream(stream_);
        }
        if (initialised_)
            pa_.terminate();
    }
    bool HasDevice() const { return stream_ != nullptr; }
    // Blocks until the device has room: this paces the audio thread.
    bool Write(const float* interleaved, uint32_t frames)
    {
        const PaError e = pa_.writeStream(stream_, interleaved, frames);
        return e == paNoError || e == paOutputUnderflowed;
    }

private:
    PortAudioLibrary pa_;
    bool initialised_ = false;
    PaStream* stream_ = nullptr;
};

}  // namespace

void RunEditorWindow(UnitHost& unit, EditorView& editor, const LiveOptions& options, const std::atomic<bool>* stop)
{
    Song song;
    if (!options.midiPath.empty())
        song = ScheduleSong(ReadMidiFile(options.midiPath), options.rate);

    std::string refused;
    X11Window* window = X11Window::open(editor.Pane(), "Lumra Sorak", &refused);
    if (!window)
        throw HostError(refused.empty() ? "cannot open a window: no X display (is DISPLAY set?)" : refused);
    std::unique_ptr<X11Window> windowHolder(window);
    // A stop closes the window from a list or a field too.
    window->closeWhen(stop);

    std::atomic<bool> quit{false};
    std::atomic<bool> renderFailed{false};
    AudioOutput output(options.rate, options.block);
    // The sound libraries may have held PIPE in this thread, and so in the
    // audio thread started from it.
    ReopenStopSignals();
    // A standard error that does not take the line at once goes without it:
    // the window must not wait for the reader.
    if (!options.quiet)
        SayWithoutWaiting("lumra_host: playing " +
                          (options.midiPath.empty() ? std::string("nothing") : Shown(options.midiPath)) + " to " +
                          (output.HasDevice() ? "the audio output" : "no audio device (silent)") +
                          "; close the window to end\n");

    // The audio thread's buffers are made here: memory that runs short ends
    // the run with its reason, where in the thread it would end the process.
    const uint32_t block = options.block;
    std::vector<float> left(block), right(block), interleaved(2 * size_t(block));

    // The audio thread: events at their samples, blocks at real-time pace.
    std::thread audio([&] {
        pthread_setname_np(pthread_self(), "lumra-audio");
        AudioUnit au = unit.Unit();
        size_t next = 0;
        uint64_t sample = 0;
        auto due = std::chrono::steady_clock::now();
        const auto blockTime = std::chrono::nanoseconds(uint64_t(1e9 * block / options.rate));
        while (!quit.load(std::memory_order_relaxed)) {
            // Calls cut at event times: each event reaches the unit at the
            // first frame of a call, as the file renderer does it.
            bool failed = false;
            for (uint32_t done = 0; done < block && !failed;) {
                for (; next < song.events.size() && song.events[next].sample <= sample + done; ++next) {
                    const ScheduledEvent& e = song.events[next];
                    MusicDeviceMIDIEvent(au, e.status, e.data1, e.data2, 0);
                }
                uint32_t frames = block - done;
                if (next < song.events.size() && song.events[next].sample < sample + block)
                    frames = uint32_t(song.events[next].sample - (sample + done));
                AudioBufferList buffers{};
                buffers.mNumberBuffers = 2;
                buffers.mBuffers[0] = {1, frames * UInt32(sizeof(float)), left.data() + done};
                buffers.mBuffers[1] = {1, frames * UInt32(sizeof(float)), right.data() + done};
                AudioUnitRenderActionFlags flags = 0;
                const AudioTimeStamp time{double(sample + done), 0, kAudioTimeStampSampleTimeValid, 0};
                failed = AudioUnitRender(au, &flags, &time, 0, frames, &buffers) != noErr;
                done += frames;
            }
            if (failed) {
                renderFailed.store(true);
                quit.store(true);
                break;
            }
            sample += block;
            if (output.HasDevice()) {
                for (uint32_t i = 0; i < block; ++i) {
                    interleaved[2 * i] = left[i];
                    interleaved[2 * i + 1] = right[i];
                }
                if (output.Write(interleaved.data(), block))
                    continue;
            }
            // No device (or it failed): keep the same pace into nothing.
            due += blockTime;
            std::this_thread::sleep_until(due);
        }
    });

    // Timers and parameter notices arrive on this thread's run loop, which
    // the window runs between its events.
    while (!(stop && stop->load()) && !quit.load() && window->runFor(0.02)) {
    }
    quit.store(true);
    audio.join();
    // A connection lost after a stop came changes nothing: the window was
    // closing.
    if (window->connectionLost() && !(stop && stop->load()))
        throw HostError("lost the connection to the X display '" + Shown(window->displayName()) + "'");
    if (renderFailed.load())
        throw HostError("the unit failed to render while the editor was open");
}

}  // namespace host
