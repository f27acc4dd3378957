// The standard streams the program was started with, closed ones held by a
// stand-in: no file the program opens afterwards (the stop-signal pipe, the
// X connection, an output) can take descriptor 0, 1 or 2 and have another
// part's reads or writes meant for a standard stream land in it.
#pragma once

namespace host {

// To be called first in main, before any file is opened. Each closed
// standard stream gets /dev/null opened the wrong way round for it (stdin
// write-only, stdout and stderr read-only): writes to a closed stdout or
// stderr still fail with EBADF, reads from a closed stdin too, as they did.
void HoldClosedStandardStreams();

}  // namespace host
