// A unit's saved state (its class-info property: a dictionary of strings,
// numbers, data, arrays and dictionaries) as an XML property list file.
//
// Reading treats the file as hostile: it must be an XML property list of at
// most kMaxStateFileBytes whose top level is a dictionary and which holds
// only the kinds of value above (integers become 64-bit numbers, reals
// 64-bit floats), nested at most kMaxStateDepth deep. Whether the unit
// accepts what it holds is the unit's business (UnitHost::RestoreState).
//
// The text is PropertyListXml's. Memory that runs out while a file is read
// or written throws std::bad_alloc, never a HostError about the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/PendingFile.h"

#include "cf/CoreFoundation.h"

namespace host {

inline constexpr size_t kMaxStateFileBytes = 64u << 20;
inline constexpr int kMaxStateDepth = 32;

// Owns one Core Foundation reference.
using ::CFHolder;

// Parses the bytes of a state file; `name` names it in the messages of the
// HostError thrown for anything refused. The result is a dictionary.
CFHolder ParseStateFile(const std::string& bytes, const std::string& name);
// Reads and parses a state file (HostError when it cannot be read).
CFHolder ReadStateFile(const std::string& path);

// The XML text of a state (same state, same bytes: dictionary keys are
// written in sorted order). HostError for a value a property list cannot hold.
std::string FormatStateFile(CFPropertyListRef state);

// Writes a state file the way AudioFileWriter writes audio: into a
// temporary file next to the target, renamed over it only by Commit.
class StateFileWriter {
public:
    // Throws HostError when the temporary file cannot be made.
    explicit StateFileWriter(const std::string& path);
    void Write(CFPropertyListRef state);
    // Closes the temporary file; the target is not touched yet.
    void Finish();
    // Finishes the file if need be and moves it over the target.
    void Commit();

private:
    PendingFile file_;  // removes the temporary file unless committed
};

}  // namespace host
