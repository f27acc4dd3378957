#pragma once
// Writes a program of the bank out as C++ source in the form of the compiled
// factory fillers: one straight-line function per program, and an install
// file that calls all 256 fillers. The same writer produces the committed
// factory fillers (tools/presetgen), so one piece of code knows the form.
#include <iosfwd>
#include <string>

#include "ProgramData.h"

// The filler function's file for program `index`: "preset%.2u" plus the
// source extension ("preset07.cpp", "preset123.cpp"); empty outside 0..255.
std::string PresetSourceName(int index);

// The install file's name.
extern const char* const kPresetInstallSourceName;

// Writes `program` as the filler source of program `index`. Writes nothing
// and returns false for an index outside 0..255.
bool WriteProgramSource(std::ostream& out, const Program& program, int index);

// Writes the install file that declares and calls the 256 fillers.
void WriteInstallSource(std::ostream& out);

// Replaces directory/name with `text` as every file of the system is
// replaced (core/ReplacingFile.h): through a temporary file in the same
// directory, flushed to disk, renamed, and the directory flushed, so the
// file is either the old one or the whole new one. Creates the directory
// when missing. On failure, memory that runs out included, returns false,
// leaves no temporary file behind and puts the reason into *error (when
// given).
bool WriteSourceFileAtomically(const std::string& directory, const std::string& name, const std::string& text,
                               std::string* error = nullptr);

// Writes the filler file of program `index` into `directory`.
bool WriteProgramFile(const Program& program, int index, const std::string& directory, std::string* error = nullptr);

// The developer export: the filler file of program `index` and the install
// file, both into `directory`, each written as above, and neither renamed
// over its target before both are complete. An index outside 0..255 writes
// nothing.
bool ExportProgram(const Program& program, int index, const std::string& directory, std::string* error = nullptr);

// The same for program `index` of a bank; the index is checked before the
// bank is read. This is the engine's export of its own bank.
bool ExportProgram(const ProgramData& bank, int index, const std::string& directory, std::string* error = nullptr);

// The export directory fixed when the system was built.
const char* PresetExportDirectory();
