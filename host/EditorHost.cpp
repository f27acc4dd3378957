/*
 * Hosts a unit's editor view off screen and drives it either live or from a script. An EditorView
 * owns the view component and the root it is built in, draws them into a cached picture, feeds
 * them mouse events and logs the gestures they report; both drivers work through it. The live
 * driver shows the pane in an X11 window on the calling thread and renders sound on a second one,
 * and the two meet only through atomic flags and a join. The script driver stays on one thread:
 * each line sends mouse events, supplies an answer, plays a note, lets time pass or saves a
 * picture. Failures end either driver with a HostError.
 */
#include "host/EditorHost.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "host/HostError.h"
#include "host/MidiFile.h"
#include "host/Player.h"
#include "testing/KitScript.h"
#include "vstgui/X11Window.h"

namespace host {

namespace {

std::string StatusText(OSStatus s)
{
    return "status " + std::to_string(s);
}

}  // namespace

// --- the view ---------------------------------------------------------------

EditorView::EditorView(UnitHost& unit, const std::string& entryName) : unit_(unit)
{
    // The entry point is looked up by name in the unit's library, so a library without a view is
    // reported before anything exists that would need releasing.
    auto entry = reinterpret_cast<ComponentEntryProc>(unit.Symbol(entryName.c_str()));
    if (!entry)
        throw HostError("the unit library has no editor view ('" + entryName + "' not found)");
    if (const OSStatus s = OpenComponentInstance(entry, &view_); s != noErr)
        throw HostError("the unit's view did not open (" + StatusText(s) + ")");
    // GestureProc gets `this` back as its user data, so the object must stay at this address until
    // the component is closed.
    AudioUnitCarbonViewSetEventListener(view_, GestureProc, this);
    // The root starts with no size because the pane's size is known only once the view has built
    // it.
    root_ = HIViewCreate(nullptr, 0, 0);
    const Float32Point location{0, 0}, size{0, 0};
    const OSStatus s = AudioUnitCarbonViewCreate(view_, unit.Unit(), nullptr, root_, &location, &size, &pane_);
    // A constructor that throws never reaches the destructor, so this failure and the next release
    // the view and the root themselves, in the destructor's order. A missing pane counts as a
    // failure even when the status is noErr.
    if (s != noErr || !pane_) {
        CloseComponent(view_);
        HIViewRelease(root_);
        throw HostError("the unit's view could not build its interface (" + StatusText(s) + ")");
    }
    const HIRect f = HIViewGetFrame(pane_);
    // Fractions are dropped, so a width of 0.9 becomes 0 and is refused below. These whole sizes
    // later bound the picture and the coordinates a script may click.
    width_ = int(f.width);
    height_ = int(f.height);
    if (width_ <= 0 || height_ <= 0) {
        CloseComponent(view_);
        HIViewRelease(root_);
        throw HostError("the unit's editor has no size (are its images missing?)");
    }
    SizeControl(root_, SInt16(width_), SInt16(height_));
}

EditorView::~EditorView()
{
    // Closing the component deletes the view and with it the editor and the
    // pane, which leaves our root.
    CloseComponent(view_);
    HIViewRelease(root_);
    if (picture_)
        cairo_surface_destroy(picture_);
}

// Adds one entry to the gesture log: the parameter, whether the mouse went down (any other event
// is stored as false) and the value. The value is read from the unit at the moment of the event,
// since the event brings only the parameter's address. Events without a parameter are ignored.
void EditorView::GestureProc(void* userData, AudioUnitCarbonView, const AudioUnitParameter* parameter,
                             AudioUnitCarbonViewEventID event, const void*)
{
    auto* self = static_cast<EditorView*>(userData);
    if (!parameter)
        return;
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameter(self->unit_.Unit(), parameter->mParameterID, parameter->mScope, parameter->mElement, &value);
    self->gestures_.push_back({parameter->mParameterID, event == kAudioUnitCarbonViewEvent_MouseDownInControl, value});
}

// Returns the view's own surface, made on the first call and reused; the destructor destroys it,
// so callers must not. The view tree is updated even when the cached picture is good enough, which
// is why the script code calls this and ignores the result.
cairo_surface_t* EditorView::Picture()
{
    if (!picture_)
        picture_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    HIViewUpdateTree(root_);
    HIRect area{0, 0, double(width_), double(height_)};
    // A new surface has nothing drawn on it, so the first call must render even if the view
    // reports nothing to redraw. After that, an unchanged view costs no drawing.
    if (pictureFresh_ && !HIViewGetNeedsDisplay(root_, &area))
        return picture_;
    cairo_t* cr = cairo_create(picture_);
    HIViewRender(root_, cr, area);
    cairo_destroy(cr);
    // Cairo may hold drawing back; the flush completes it before anyone reads the surface's pixels
    // directly.
    cairo_surface_flush(picture_);
    pictureFresh_ = true;
    return picture_;
}

void EditorView::WritePng(const std::string& path)
{
    if (cairo_surface_write_to_png(Picture(), path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw HostError("cannot write the picture '" + path + "'");
}

void EditorView::Mouse(HIMouseEvent::Kind kind, double x, double y, long buttons)
{
    HIMouseEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    HIViewDispatchMouse(root_, e);
}

bool EditorView::FindTag(long tag, HIRect& rect) const
{
    return HIViewFindTag(root_, tag, &rect);
}

// --- audio output -------------------------------------------------------------

namespace {

// Sends file descriptor 2 to /dev/null for as long as the object lives. It works on the
// descriptor, not the stream, so it also covers libraries that write there by themselves. The
// effect is process-wide: other threads lose their messages too, so keep the scope short.
class QuietStderr {
public:
    QuietStderr()
    {
        // Text already buffered belongs to the real stderr, so it goes out before the switch.
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        // Redirects only when the original was saved, as it could not be put back otherwise. dup2
        // makes its own copy, so the /dev/null descriptor can be closed at once.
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

// The machine's default audio output through PortAudio, or nothing.
class AudioOutput {
public:
    // Never throws: on any failure stream_ stays or becomes null, HasDevice is false and the
    // caller plays in silence.
    AudioOutput(uint32_t rate, uint32_t block)
    {
        // The sound libraries under PortAudio report every device they probe
        // and cannot open on stderr: keep that out of the user's terminal.
        QuietStderr quiet;
        if (Pa_Initialize() != paNoError)
            return;
        // Kept apart from stream_ because a successful Pa_Initialize needs its Pa_Terminate even
        // when no device or stream was found.
        initialised_ = true;
        if (Pa_GetDefaultOutputDevice() == paNoDevice)
            return;
        // No input, two interleaved float channels, and no callback: without one PortAudio works
        // in blocking mode, which Write relies on.
        if (Pa_OpenDefaultStream(&stream_, 0, 2, paFloat32, rate, block, nullptr, nullptr) != paNoError) {
            // Cleared so that the destructor does not stop or close a stream that never opened.
            stream_ = nullptr;
            return;
        }
        if (Pa_StartStream(stream_) != paNoError) {
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
    }
    ~AudioOutput()
    {
        QuietStderr quiet;
        if (stream_) {
            // Pa_StopStream waits until the buffers already handed over have played; closing an
            // active stream directly would drop them.
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
        }
        if (initialised_)
            Pa_Terminate();
    }
    bool HasDevice() const { return stream_ != nullptr; }
    // Blocks until the device has room: this paces the audio thread.
    bool Write(const float* interleaved, uint32_t frames)
    {
        const PaError e = Pa_WriteStream(stream_, interleaved, frames);
        // An underflow means the device ran dry before this block, not that the block was refused,
        // so it counts as success.
        return e == paNoError || e == paOutputUnderflowed;
    }

private:
    bool initialised_ = false;
    PaStream* stream_ = nullptr;
};

}  // namespace

// Blocks until the window closes, `*stop` turns true or rendering fails; `stop` may be null. The
// MIDI file is read first, so a bad one throws before a window or a device is opened.
void RunEditorWindow(UnitHost& unit, EditorView& editor, const LiveOptions& options, const volatile bool* stop)
{
    Song song;
    if (!options.midiPath.empty())
        song = ScheduleSong(ReadMidiFile(options.midiPath), options.rate);

    X11Window* window = X11Window::open(editor.Pane(), "Lumra Sorak");
    if (!window)
        throw HostError("cannot open a window: no X display (is DISPLAY set?)");
    std::unique_ptr<X11Window> windowHolder(window);

    // Set from both sides: by this thread when the window loop ends and by the audio thread when a
    // render fails. renderFailed tells the two apart after the join.
    std::atomic<bool> quit{false};
    std::atomic<bool> renderFailed{false};
    AudioOutput output(options.rate, options.block);
    if (!options.quiet)
        std::fprintf(stderr, "lumra_host: playing %s to %s; close the window to end\n",
                     options.midiPath.empty() ? "nothing" : options.midiPath.c_str(),
                     output.HasDevice() ? "the audio output" : "no audio device (silent)");

    // The audio thread: events at their samples, blocks at real-time pace.
    std::thread audio([&] {
        const uint32_t block = options.block;
        // The unit renders each channel into its own buffer, while the device takes them
        // interleaved.
        std::vector<float> left(block), right(block), interleaved(2 * size_t(block));
        AudioUnit au = unit.Unit();
        size_t next = 0;
        uint64_t sample = 0;
        auto due = std::chrono::steady_clock::now();
        // For example, 512 frames at 48000 Hz give 10,666,666 ns a block.
        const auto blockTime = std::chrono::nanoseconds(uint64_t(1e9 * block / options.rate));
        // Relaxed order is enough, because the flag only ends the loop and no other data is handed
        // over with it.
        while (!quit.load(std::memory_order_relaxed)) {
            // Calls cut at event times: each event reaches the unit at the
            // first frame of a call, as the file renderer does it.
            bool failed = false;
            for (uint32_t done = 0; done < block && !failed;) {
                // Sends every event due at or before the current frame, so events sharing a sample
                // all arrive before the same render call.
                for (; next < song.events.size() && song.events[next].sample <= sample + done; ++next) {
                    const ScheduledEvent& e = song.events[next];
                    MusicDeviceMIDIEvent(au, e.status, e.data1, e.data2, 0);
                }
                // Renders up to the next event or the block's end. With sample 1024, block 512 and
                // an event at 1200, the first call renders 176 frames, then the event is sent,
                // then the remaining 336 are rendered. The count cannot be 0, since the loop above
                // has used up all events up to this frame.
                uint32_t frames = block - done;
                if (next < song.events.size() && song.events[next].sample < sample + block)
                    frames = uint32_t(song.events[next].sample - (sample + done));
                AudioBufferList buffers{};
                buffers.mNumberBuffers = 2;
                // The `done` offset places the slices one after another, so together they fill one
                // whole block.
                buffers.mBuffers[0] = {1, frames * UInt32(sizeof(float)), left.data() + done};
                buffers.mBuffers[1] = {1, frames * UInt32(sizeof(float)), right.data() + done};
                AudioUnitRenderActionFlags flags = 0;
                // Each slice carries its own start position, and only the sample time is flagged
                // as valid.
                const AudioTimeStamp time{double(sample + done), 0, kAudioTimeStampSampleTimeValid, 0};
                failed = AudioUnitRender(au, &flags, &time, 0, frames, &buffers) != noErr;
                done += frames;
            }
            if (failed) {
                // An exception must not leave the thread's function, so the failure is passed on
                // as a flag and thrown by the window's thread after the join.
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
            // Sleeps until an absolute deadline that moves on by one block each time, so the time
            // spent rendering does not add up as drift.
            std::this_thread::sleep_until(due);
        }
    });

    // Timers and parameter notices arrive on this thread's run loop, which
    // the window runs between its events.
    while (!(stop && *stop) && !quit.load() && window->runFor(0.02)) {
    }
    // When the window or `*stop` ended the loop, the audio thread does not know yet; without this
    // the join would never return. The join must come before the locals go, since the thread uses
    // them by reference.
    quit.store(true);
    audio.join();
    if (renderFailed.load())
        throw HostError("the unit failed to render while the editor was open");
}

// --- scripts ----------------------------------------------------------------

namespace {

// Splits at runs of white space, so a blank line gives no words. Arguments that may contain blanks
// are cut from the line itself instead.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Accepts only a string that is a number to its end: "12x" stops at the x and is refused. errno is
// cleared first because strtol sets it on overflow but never resets it. `out` is left alone on
// failure.
bool ToLong(const std::string& s, long lo, long hi, long& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno || end == s.c_str() || *end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool ToSeconds(const std::string& s, double& out)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // Written as a negated range so that "nan", which strtod accepts, is refused too: both
    // comparisons are false for it.
    if (end == s.c_str() || *end || !(v >= 0 && v <= 600))
        return false;
    out = v;
    return true;
}

// Answers a menu with an entry of the menu that carries the wanted tag: the
// list that opened or one of its submenus (the category menus open inside
// the program file menu).
class TagPopup : public ScriptedPopup {
public:
    // RunUiScript sets tag and index before the click; choose reads them while the menu opens and
    // leaves entries behind for the check afterwards.
    long tag = -1;
    long index = 0;
    long entries = -1;  // of the menu found; -1 when the list had none with the tag

    // The answer is the list of entries to follow from the opened menu down. If the wanted menu
    // hangs under entry 3 and index is 5, the path is {3, 5}; if the opened menu carries the tag
    // itself, it is {5}. entries is set before the range check, so the caller can tell a missing
    // menu (-1) from a missing entry.
    KitMenuChoice choose(const KitMenuRequest& menu) override
    {
        requests.push_back(menu);
        entries = -1;
        KitMenuChoice path;
        const KitMenuRequest* found = Find(menu, path);
        if (!found)
            return {};
        entries = long(found->entries.size());
        if (index >= entries)
            return {};
        path.push_back(index);
        return path;
    }

private:
    // Searches depth first and returns the first match, as a pointer into `menu`. An entry is
    // pushed before its submenu is searched and popped if nothing was found there, so on success
    // `path` holds exactly the entries leading to the match.
    const KitMenuRequest* Find(const KitMenuRequest& menu, KitMenuChoice& path) const
    {
        if (menu.tag == tag)
            return &menu;
        for (size_t e = 0; e < menu.entries.size(); ++e) {
            const int sub = menu.entries[e].submenu;
            if (sub < 0 || size_t(sub) >= menu.submenus.size())
                continue;
            path.push_back(long(e));
            if (const KitMenuRequest* r = Find(menu.submenus[size_t(sub)], path))
                return r;
            path.pop_back();
        }
        return nullptr;
    }
};

}  // namespace

// Runs one action per line and stops at the first that fails, with the script's path and line
// number in the HostError. The popup, text and file objects last for the whole script, so an
// answer given on one line can serve a later one.
void RunUiScript(UnitHost& unit, EditorView& editor, const std::string& scriptPath, uint32_t rate, uint32_t block)
{
    std::ifstream in(scriptPath);
    if (!in)
        throw HostError("cannot read the script '" + scriptPath + "'");
    TagPopup popup;
    ScriptedText text;
    ScriptedFile file;
    // The view's timers run on virtual time, which the caller started
    // before the view was made.
    constexpr double kTimerPeriod = 1.0 / 15.0;
    std::vector<float> left(block), right(block);
    // Counts the frames rendered by `note` lines and is never reset, so the unit sees one unbroken
    // run of sample times; `idle` moves the timers but not this.
    uint64_t sample = 0;
    auto runTime = [&](double seconds) {
        // The false makes the run loop go on for the whole time instead of returning after the
        // first source it handles.
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, false);
        editor.Picture();
    };

    std::string line;
    long number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A script with CRLF line ends would otherwise carry the '\r' into typed text and paths.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto w = Words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        const std::string at = scriptPath + ":" + std::to_string(number) + ": ";
        // Always throws, so the code after a failed check never runs with unparsed values.
        auto bad = [&](const std::string& why) { throw HostError(at + why + ": '" + line + "'"); };
        const std::string& cmd = w[0];
        // Remembered before the action so that the check at the end looks only at loads and saves
        // this line caused.
        const size_t outcomes = file.outcomes.size();
        long x = 0, y = 0;
        if (cmd == "click") {
            if (w.size() < 3 || !ToLong(w[1], 0, editor.Width() - 1, x) || !ToLong(w[2], 0, editor.Height() - 1, y))
                bad("click takes X Y inside the editor and then right, shift, command or option");
            long buttons = kHIMouseLeft;
            for (size_t i = 3; i < w.size(); ++i) {
                // `right` replaces the left button while the modifiers are added, so their order
                // does not matter.
                if (w[i] == "right")
                    buttons = (buttons & ~kHIMouseLeft) | kHIMouseRight;
                else if (w[i] == "shift")
                    buttons |= kHIModShift;
                else if (w[i] == "command")
                    buttons |= kHIModCommand;
                else if (w[i] == "option")
                    buttons |= kHIModOption;
                else
                    bad("unknown click modifier '" + w[i] + "'");
            }
            editor.Mouse(HIMouseEvent::kMoved, x, y, 0);
            editor.Mouse(HIMouseEvent::kDown, x, y, buttons);
            editor.Mouse(HIMouseEvent::kUp, x, y, buttons);
            editor.Picture();
        } else if (cmd == "drag") {
            long x2 = 0, y2 = 0;
            // Only the start must lie inside the editor; the end may be far outside, as when a
            // held mouse leaves the window.
            if (w.size() < 5 || !ToLong(w[1], 0, editor.Width() - 1, x) || !ToLong(w[2], 0, editor.Height() - 1, y) ||
                !ToLong(w[3], -10000, 10000, x2) || !ToLong(w[4], -10000, 10000, y2))
                bad("drag takes X1 Y1 (inside the editor) X2 Y2, then shift, command or option");
            long buttons = kHIMouseLeft;
            for (size_t i = 5; i < w.size(); ++i) {
                if (w[i] == "shift")
                    buttons |= kHIModShift;
                else if (w[i] == "command")
                    buttons |= kHIModCommand;
                else if (w[i] == "option")
                    buttons |= kHIModOption;
                else
                    bad("unknown drag modifier '" + w[i] + "'");
            }
            editor.Mouse(HIMouseEvent::kMoved, x, y, 0);
            editor.Mouse(HIMouseEvent::kDown, x, y, buttons);
            // One step per pixel of the longer axis. From (10, 20) to (14, 18) there are 4 steps:
            // x runs 11 to 14 and y, rounded towards the start, 20, 19, 19, 18. A drag that goes
            // nowhere has 0 steps, so the loop and its division are skipped.
            const long steps = std::max(std::labs(x2 - x), std::labs(y2 - y));
            for (long i = 1; i <= steps; ++i)
                editor.Mouse(HIMouseEvent::kMoved, x + (x2 - x) * i / steps, y + (y2 - y) * i / steps, buttons);
            editor.Mouse(HIMouseEvent::kUp, x2, y2, buttons);
            editor.Picture();
        } else if (cmd == "menu" || cmd == "type") {
            long tag = 0;
            if (w.size() < 3 || !ToLong(w[1], 0, 100000, tag))
                bad(cmd == "menu" ? "menu takes TAG INDEX" : "type takes TAG TEXT");
            HIRect r;
            if (!editor.FindTag(tag, r))
                bad("no control carries tag " + w[1]);
            long index = 0;
            if (cmd == "menu") {
                if (w.size() != 3 || !ToLong(w[2], 0, 100000, index))
                    bad("menu takes TAG INDEX");
                popup.tag = tag;
                popup.index = index;
            } else {
                // The text is cut from the line rather than from the words, which keeps its inner
                // blanks: "type 12  My  Kit" types "My  Kit". The search for the tag starts after
                // the command's name.
                const size_t start = line.find(w[1], line.find("type") + 4) + w[1].size();
                std::string typed = line.substr(start);
                typed.erase(0, typed.find_first_not_of(" \t"));
                text.type(typed);
            }
            // The answer is ready before the click, and the control must ask for it while the
            // three mouse events are handled; a request count that has not grown means that it did
            // not.
            const size_t before = cmd == "menu" ? popup.requests.size() : text.requests.size();
            const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
            editor.Mouse(HIMouseEvent::kMoved, cx, cy, 0);
            editor.Mouse(HIMouseEvent::kDown, cx, cy, kHIMouseLeft);
            editor.Mouse(HIMouseEvent::kUp, cx, cy, kHIMouseLeft);
            const size_t after = cmd == "menu" ? popup.requests.size() : text.requests.size();
            if (after == before) {
                popup.choices.clear();
                text.answers.clear();
                bad(cmd == "menu" ? "the control with tag " + w[1] + " opened no menu"
                                  : "the control with tag " + w[1] + " took no text");
            }
            // Checked before the index, since any index is greater than -1 and would give the
            // wrong message.
            if (cmd == "menu" && popup.entries < 0)
                bad("the menu that opened at tag " + w[1] + " holds no menu with that tag");
            if (cmd == "menu" && index >= popup.entries)
                bad("the menu with tag " + w[1] + " has no entry " + w[2]);
            editor.Picture();
        } else if (cmd == "file") {
            if (w.size() < 2)
                bad("file takes PATH or cancel");
            // Only the single word cancels: "cancel this" is a path, and a file of that name can
            // be given as "./cancel".
            if (w.size() == 2 && w[1] == "cancel") {
                file.cancel();
            } else {
                std::string path = line.substr(line.find("file") + 4);
                path.erase(0, path.find_first_not_of(" \t"));
                file.choosePath(path);
            }
        } else if (cmd == "idle") {
            long n = 0;
            if (w.size() != 2 || !ToLong(w[1], 0, 100000, n))
                bad("idle takes a number of timer periods");
            // Timer periods are fifteenths of a second, so `idle 30` runs 2 seconds.
            runTime(double(n) * kTimerPeriod);
        } else if (cmd == "note") {
            long key = 0, velocity = 0;
            double seconds = 0;
            if (w.size() != 4 || !ToLong(w[1], 0, 127, key) || !ToLong(w[2], 1, 127, velocity) ||
                !ToSeconds(w[3], seconds))
                bad("note takes KEY (0-127) VELOCITY (1-127) SECONDS (0-600)");
            unit.Midi(0x90, uint8_t(key), uint8_t(velocity), 0);
            // Half a second at 44100 Hz is 22050 frames: with blocks of 512, 43 full calls and one
            // of 34. The timers advance after each call by the time it covered, which keeps them
            // in step with the sound. With 0 seconds the note ends without a render in between.
            uint64_t frames = uint64_t(std::llround(seconds * rate));
            while (frames > 0) {
                const uint32_t n = uint32_t(std::min<uint64_t>(frames, block));
                unit.Render(sample, n, left.data(), right.data());
                sample += n;
                frames -= n;
                runTime(double(n) / rate);
            }
            unit.Midi(0x80, uint8_t(key), 0, 0);
        } else if (cmd == "png") {
            if (w.size() < 2)
                bad("png takes a file name");
            std::string path = line.substr(line.find("png") + 3);
            path.erase(0, path.find_first_not_of(" \t"));
            // Caught only to be thrown again with the script's line in front.
            try {
                editor.WritePng(path);
            } catch (const HostError& e) {
                bad(e.what());
            }
        } else {
            bad("unknown action '" + cmd + "'");
        }
        // A load or save the editor refused stops the script here.
        for (size_t i = outcomes; i < file.outcomes.size(); ++i) {
            const ScriptedFile::Outcome& o = file.outcomes[i];
            if (o.refusal.empty())
                continue;
            // Only the message is shortened: a path of 300 bytes shows its first 80 and then "...
            // (300 bytes)".
            const std::string path = o.path.size() > 80 ? o.path.substr(0, 80) + "... (" +
                                                               std::to_string(o.path.size()) + " bytes)"
                                                         : o.path;
            bad(std::string(o.save ? "saving the program to '" : "loading the program from '") + path +
                "' failed: " + o.refusal);
        }
    }
}

}  // namespace host
