// Marks the calls that exist once per process: the run loops and the
// parameter listeners. They live in the shared library lumra_runtime, which
// the host and every unit library load, so that a unit's notices reach a
// host's listeners and a view's timers run on the host's run loop although
// each of them links its own private copy of the rest of the platform.
#pragma once

#define LUMRA_PROCESS_API __attribute__((visibility("default")))
