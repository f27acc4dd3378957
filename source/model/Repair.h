#pragma once
#include "ProgramData.h"

// Validates a Program that came from outside (saved state, program file, old
// layout) and repairs it in place so that every reader can trust it:
// 1..16 sorted waveform points with consistent tables and playback position,
// selector fields inside their ranges, no non-finite floats (replaced by the
// constructed defaults) and a name terminated inside its field.
// Returns the number of repairs made; 0 means the program was already sound.
int RepairProgram(Program& program);
