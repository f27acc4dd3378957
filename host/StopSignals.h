// What ends a run from outside: the signals that stop the program (INT,
// TERM, HUP, PIPE, QUIT, and XFSZ when an output reaches the file-size
// limit). Each removes the temporary files of the outputs not yet in place,
// says in one line what stopped the run (but PIPE: a reader that has gone
// needs no word), and ends the process by the signal itself, so that its
// parent sees the signal (status 128+N in a shell).
//
// The signals that come from outside (INT, TERM, HUP, QUIT) are held in
// every thread, the ones the host starts and the ones its libraries start,
// and taken by one thread of their own, which waits until no output is
// being renamed and no program file is being saved (StopsHeld, in whichever
// library) before it acts. One sent to a single other thread (tgkill,
// pthread_kill) that holds it stays pending there, out of sigwait's sight:
// the signal thread also looks at every thread's pending signals (in /proc)
// twenty times a second. PIPE and XFSZ from a write of the thread that
// meets them are handled there; sent by anyone, to the process or to a
// thread, they go to the signal thread too.
//
// Only async-signal-safe work happens in the handler: the temporary names
// are kept in static storage, removed with unlinkat relative to their
// folders, and the line is written with write.
#pragma once

#include <atomic>

#include "core/ReplacingFile.h"

namespace host {

// Installs the handlers and starts the thread that takes the signals from
// outside, except for a signal ignored when the program started (nohup, a
// parent that wants write errors instead of SIGXFSZ). To be called before
// any other thread starts: each inherits the signals held.
// With `windowStop`, the first INT or TERM only sets it (the editor window
// then closes and the run ends as usual); a second one stops the run.
void InstallStopHandlers(std::atomic<bool>* windowStop);

// A temporary file to remove when a signal stops the run, named within a
// folder held open (so that a folder renamed meanwhile does not hide it):
// its slot, or -1 when none is free or the name does not fit one (neither
// happens with the few outputs of a run).
int RegisterTemporary(int folder, const char* name);
void ForgetTemporary(int slot);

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
