// What ends a run from outside: the signals that stop the program (INT,
// TERM, HUP, PIPE, QUIT, and XFSZ when an output reaches the file-size
// limit). Each removes the temporary files of the outputs not yet in place,
// says in one line what stopped the run (but PIPE: a reader that has gone
// needs no word), and ends the process by the signal itself, so that its
// parent sees the signal (status 128+N in a shell).
//
// Every thread leaves the stop signals open, and the handler, on whichever
// thread the system runs it, only writes the signal's number to a pipe: so
// each delivery is seen, to the process or to any one thread (tgkill,
// pthread_kill), without looking at other threads' pending signals in /proc
// (a second signal like the first sent to the same thread later is a
// delivery of its own, and one sent to a thread that then ends has been
// handled already). One thread of their own reads the pipe and waits until
// no output is being renamed and no program file is being saved (StopsHeld,
// in whichever library) before it acts. PIPE and XFSZ raised by a write of
// the thread that meets them are handled there.
// What the system drops unseen stays lost: a signal sent to a thread where
// one of its kind is still pending (held by StopsHeld or by a library's
// thread, or sent before the thread ran again; such signals are not
// queued), and one sent to a thread in its last moments, after its thread
// library has held every signal to end it. A library that holds one in a
// host thread for good has it opened again (ReopenStopSignals).
//
// Only async-signal-safe work happens in the handler: the temporary names
// are kept in static storage, removed with unlinkat relative to their
// folders, and the line is written with write, only when the standard
// error takes it at once (a full pipe whose reader does not read goes
// without it: the stop does not wait for the reader).
#pragma once

#include <atomic>
#include <string>

#include "core/ReplacingFile.h"

namespace host {

// Installs the handlers and starts the thread that takes the signals from
// outside, except for a signal ignored when the program started (nohup, a
// parent that wants write errors instead of SIGXFSZ). To be called before
// any other thread starts: each inherits the signals open.
// With `windowStop`, the first INT or TERM only sets it (the editor window
// then closes and the run ends as usual); a second one stops the run.
void InstallStopHandlers(std::atomic<bool>* windowStop);

// Opens the stop signals again in the calling thread after a library held
// some of them there for good (the sound libraries hold PIPE in the thread
// that starts them): a signal sent to the thread would wait there unseen.
// Threads started from it afterwards inherit them open.
void ReopenStopSignals();

// A temporary file to remove when a signal stops the run, named within a
// folder held open (so that a folder renamed meanwhile does not hide it):
// its slot, or -1 when none is free or the name does not fit one (neither
// happens with the few outputs of a run).
int RegisterTemporary(int folder, const char* name);
void ForgetTemporary(int slot);

// Writes a line to the standard error only when it takes it at once, as a
// stop's line is written: for notices that must not hold up the run.
void SayWithoutWaiting(const std::string& line);

// Tells the handlers whether a progress line is open on the terminal, so
// that their line starts on a line of its own.
void SetProgressLineOpen(bool open);

// While one lives, the outputs are being renamed into place: a stop signal
// waits until the last rename is done, so that a signal never leaves some
// outputs replaced and others not. Its end carries out a signal that came
// in the meantime, unless an exception is on its way (then the caller does,
// with RaiseDeferredStop, once it has reported the failure): the calling
// thread then does not return.
class CommitWindow {
public:
    CommitWindow();
    ~CommitWindow();
    CommitWindow(const CommitWindow&) = delete;
    CommitWindow& operator=(const CommitWindow&) = delete;
};
void RaiseDeferredStop();

}  // namespace host
