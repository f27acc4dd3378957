#include "editor/ProgramFiles.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileReader.h"
#include "core/ReplacingFile.h"
#include "editor/RenderHold.h"
#include "engine/LumraSorak.h"
#include "model/NameCut.h"
#include "model/Program120.h"
#include "model/Repair.h"

static_assert(programfile::kFileSize == 11716);
static_assert(programfile::kPreviousFileSize == 60 + sizeof(Program120));
static_assert(offsetof(programfile::FxpHeader, name) == 28 && offsetof(programfile::FxpHeader, chunkSize) == 56);

namespace programfile {

namespace {

void PutBigEndian(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

uint32_t GetBigEndian(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

}  // namespace

const char* StatusText(Status status)
{
    switch (status) {
    case Status::ok: return "ok";
    case Status::pathTooLong: return "the path is too long";
    case Status::cannotOpen: return "the file cannot be opened";
    case Status::notAFile: return "not a regular file";
    case Status::wrongSize: return "not a program file (wrong size)";
    case Status::readError: return "the file could not be read";
    case Status::writeError: return "the file could not be written";
    case Status::outOfMemory: return "out of memory";
    case Status::namesFolder: return "it names a folder";
    case Status::notProgramFile: return "not a program file (no header)";
    case Status::sizeMismatch: return "wrong file size in the header";
    case Status::otherUnit: return "a program of another plug-in";
    case Status::wrongVersion: return "unknown program file version";
    case Status::wrongCount: return "wrong count in the header";
    case Status::wrongChunkSize: return "wrong chunk size in the header";
    }
    return "unknown";
}

FxpHeader BuildHeader(const Program& program)
{
    FxpHeader header{};
    std::memcpy(header.chunkMagic, "CcnK", 4);
    PutBigEndian(header.byteSize, uint32_t(kFileSize - 8));
    std::memcpy(header.programMagic, "FPCh", 4);
    PutBigEndian(header.formatVersion, 1);
    std::memcpy(header.unitId, "Wnbx", 4);
    PutBigEndian(header.unitVersion, 1);
    PutBigEndian(header.count, 1);
    // Bytes 35, 39 and 43 of the file.
    header.name[7] = header.name[11] = header.name[15] = 1;
    // At most 27 bytes and the terminator; the bytes behind it keep their
    // values.
    const size_t len = NameCut(program.name, strnlen(program.name, sizeof(program.name)), kNameBytes - 1);
    std::memcpy(header.name, program.name, len);
    header.name[len] = 0;
    PutBigEndian(header.chunkSize, 0);
    return header;
}

Status CheckHeader(const FxpHeader& header, unsigned long long fileSize)
{
    if (std::memcmp(header.chunkMagic, "CcnK", 4) != 0 || std::memcmp(header.programMagic, "FPCh", 4) != 0)
        return Status::notProgramFile;
    if (GetBigEndian(header.byteSize) != fileSize - 8)
        return Status::sizeMismatch;
    if (std::memcmp(header.unitId, "Wnbx", 4) != 0)
        return Status::otherUnit;
    if (GetBigEndian(header.formatVersion) != 1 || GetBigEndian(header.unitVersion) != 1)
        return Status::wrongVersion;
    if (GetBigEndian(header.count) != 1)
        return Status::wrongCount;
    const uint32_t chunk = GetBigEndian(header.chunkSize);
    if (chunk != 0 && chunk != fileSize - kHeaderSize)
        return Status::wrongChunkSize;
    return Status::ok;
}

namespace {

// The file the chosen path reaches by the rule, or why none.
Status Target(const char* chosenPath, std::string& path)
{
    if (NamesFolder(chosenPath))
        return Status::namesFolder;
    return FilePath(chosenPath, path) ? Status::ok : Status::pathTooLong;
}

Status WriteFile(const char* chosenPath, const Program& program, std::string* writtenPath, std::string& why)
{
    std::string path;
    if (const Status target = Target(chosenPath, path); target != Status::ok)
        return target;

    const FxpHeader header = BuildHeader(program);

    // The host that runs the editor removes only its own temporary files
    // when a signal stops it: a stop waits until this one is renamed or
    // removed. A write past the file-size limit then fails here.
    const StopsHeld held;
    ReplacingFile file;
    const bool saved = file.Begin(path) && file.Write(&header, sizeof(header)) &&
                       file.Write(&program, sizeof(Program)) && file.Commit();
    if (!saved) {
        why = file.why();
        switch (file.fault()) {
        case ReplacingFile::Fault::notAFile: return Status::notAFile;
        case ReplacingFile::Fault::readOnly:
        case ReplacingFile::Fault::cannotMake: return Status::cannotOpen;
        default: return Status::writeError;
        }
    }
    // Swapped, not copied: the file is saved, and nothing may say otherwise.
    if (writtenPath)
        writtenPath->swap(path);
    return Status::ok;
}

}  // namespace

Status Save(const char* chosenPath, const Program& program, std::string* writtenPath, std::string* reason)
{
    std::string ignored;
    std::string& why = reason ? *reason : ignored;
    why.clear();
    // Memory that runs out on the way leaves no file (the temporary one is
    // removed) and the target as it was.
    try {
        return WriteFile(chosenPath, program, writtenPath, why);
    } catch (const std::bad_alloc&) {
        why.clear();
        return Status::outOfMemory;
    }
}

namespace {

// What a program file holds after its header: one record of either layout.
struct FileRecord {
    bool previous = false;
    std::unique_ptr<uint8_t, void (*)(void*)> bytes{nullptr, AlignFree};
};

Status ReadRecord(const char* chosenPath, FileRecord& record, int& error)
{
    std::string path;
    if (const Status target = Target(chosenPath, path); target != Status::ok)
        return target;
    FileReader file;
    switch (file.Open(path.c_str())) {
    case FileStatus::ok:
        break;
    case FileStatus::cannotOpen:
        error = file.Error();
        return Status::cannotOpen;
    case FileStatus::notAFile:
        return Status::notAFile;
    case FileStatus::tooLarge:
    case FileStatus::readError:
        return Status::readError;
    }
    const unsigned long long size = file.Size();
    record.previous = size == kPreviousFileSize;
    // A shorter file would overwrite only part of the program.
    if (!record.previous && size < kFileSize)
        return Status::wrongSize;
    FxpHeader header{};
    size_t got = 0;
    if (file.Read(&header, sizeof(header), got) != FileStatus::ok || got != sizeof(header))
        return Status::readError;
    if (const Status status = CheckHeader(header, size); status != Status::ok)
        return status;

    // Only one record's worth is ever read, whatever the file's size.
    const size_t want = record.previous ? sizeof(Program120) : sizeof(Program);
    record.bytes.reset(static_cast<uint8_t*>(AlignMalloc(long(want))));
    if (!record.bytes)
        return Status::outOfMemory;
    if (file.Read(record.bytes.get(), want, got) != FileStatus::ok || got != want)
        return Status::readError;
    return Status::ok;
}

void Apply(const FileRecord& record, Program& program)
{
    if (record.previous)
        program.Upgrade(reinterpret_cast<const Program120*>(record.bytes.get()));
    else
        std::memcpy(static_cast<void*>(&program), record.bytes.get(), sizeof(Program));
    RepairProgram(program);
}

}  // namespace

Status Read(const char* chosenPath, Program& program)
{
    FileRecord record;
    int error = 0;
    const Status status = ReadRecord(chosenPath, record, error);
    if (status == Status::ok)
        Apply(record, program);
    return status;
}

Status Load(const char* chosenPath, LumraSorak& engine, int* error)
{
    FileRecord record;
    int ignored = 0;
    int& why = error ? *error : ignored;
    why = 0;
    const Status status = ReadRecord(chosenPath, record, why);
    if (status != Status::ok)
        return status;
    // The audio thread reads the current program's derived words and keeps
    // its own state in some of them: it does not render while the record
    // is replaced.
    const RenderHold hold(engine);
    Apply(record, *engine.pCurrentProgram);
    return Status::ok;
}

void* AlignMalloc(long size)
{
    if (size < 0)
        return nullptr;
    void* block = nullptr;
    if (::posix_memalign(&block, 16, size_t(size) > 0 ? size_t(size) : 1) != 0)
        return nullptr;
    return block;
}

void AlignFree(void* block)
{
    std::free(block);
}

}  // namespace programfile
