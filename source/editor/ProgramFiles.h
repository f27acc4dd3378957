// Program files: one program in a 60-byte big-endian header followed by the
// raw Program record as held in memory. Files of the previous record layout
// are upgraded on load. These functions take paths and do no dialog; the
// editor's file menu runs the dialog and calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ProgramData.h"
#include "ProgramFileName.h"

class LumraSorak;

namespace programfile {

constexpr size_t kHeaderSize = 60;
constexpr size_t kFileSize = kHeaderSize + sizeof(Program);                 // 11,716
constexpr size_t kPreviousFileSize = kHeaderSize + 11444;                   // a Program120 record
constexpr size_t kNameBytes = 28;

enum class Status {
    ok,
    pathTooLong,   // the path with ".fxp" does not fit kMaxPath
    cannotOpen,
    notAFile,      // a directory or another non-regular file
    wrongSize,     // neither layout: would overwrite part of the program
    notProgramFile,  // the chunk or program magic is missing
    sizeMismatch,    // the header's byte size is not the file's
    otherUnit,       // a program of another plug-in
    wrongVersion,    // a format or unit version this system does not write
    wrongCount,      // the header does not hold exactly one program
    wrongChunkSize,  // a recorded chunk size that is not the record's
    readError,
    writeError,
    outOfMemory,
    namesFolder,  // the path names a folder, no file (NamesFolder)
};
const char* StatusText(Status status);

// The header of a program file. Its integers are big-endian, so every field
// is held as bytes: the record has no padding and is the file's first 60
// bytes as they stand.
struct FxpHeader {
    uint8_t chunkMagic[4];     // "CcnK"
    uint8_t byteSize[4];       // the bytes after this field
    uint8_t programMagic[4];   // "FPCh"
    uint8_t formatVersion[4];  // 1
    uint8_t unitId[4];         // "Wnbx"
    uint8_t unitVersion[4];    // 1
    uint8_t count[4];          // 1: one program
    uint8_t name[kNameBytes];  // the program's name, terminated
    uint8_t chunkSize[4];      // 0: not recorded
};
static_assert(sizeof(FxpHeader) == kHeaderSize);

// The header a save writes for this program.
FxpHeader BuildHeader(const Program& program);

// Writes the program to the file named by the rule, as the host writes its
// outputs (ReplacingFile): the bytes go to a temporary file in the same
// folder that replaces the target only once it is complete, so a failed save
// leaves an existing file as it was. A file replaced keeps its permissions,
// a symbolic link its target's place, and a read-only file is refused.
// `reason` takes what refused a save that failed opening or writing the file
// ("it is read-only", "its folder 'sub': No such file or directory"; empty
// otherwise). Memory that runs out is outOfMemory, with no file written; a
// path that names a folder (NamesFolder) is namesFolder, with none written.
Status Save(const char* chosenPath, const Program& program, std::string* writtenPath = nullptr,
            std::string* reason = nullptr);

// Checks the header of a file of `fileSize` bytes: both magics,
// the byte size against the file, the unit id, the format and unit version
// and the count as a save writes them, and a chunk size of 0 (not recorded)
// or the record's own size.
Status CheckHeader(const FxpHeader& header, unsigned long long fileSize);

// Reads the file named by the rule into `program`, which must hold the
// current program: a file of the previous layout is upgraded into it, a file
// of at least one whole program gives the first program's worth of bytes.
// The header is checked first (CheckHeader).
// What was read is repaired before it is returned. On any failure `program`
// is left as it was; a path that names a folder is namesFolder.
Status Read(const char* chosenPath, Program& program);

// Read() into a copy of the engine's current program, then the copy replaces
// the current program with rendering stopped. `error` takes the errno of a
// file that could not be opened (0 otherwise).
Status Load(const char* chosenPath, LumraSorak& engine, int* error = nullptr);

// A block of at least `size` bytes aligned to 16; null on failure or a
// negative size. Release with AlignFree.
void* AlignMalloc(long size);
void AlignFree(void* block);

}  // namespace programfile
