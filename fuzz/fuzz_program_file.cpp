// Loads hostile program files. Any crash, sanitizer report, a refused file
// that changed the program, or a loaded program that is not sound is a
// finding.
//
// Input: byte 0 chooses the file's size (the previous layout, one program,
// a longer file, each with its header's byte size to match, or the rest of
// the input as the whole file); the rest is a
// list of patches, 6 bytes each (a 32-bit offset and a 16-bit value),
// written over a saved factory program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "editor/ProgramFiles.h"
#include "engine/LumraSorak.h"
#include "model/Repair.h"

namespace pf = programfile;

namespace {

struct Fixture {
    std::unique_ptr<LumraSorak> engine = std::make_unique<LumraSorak>();
    std::string path = "/tmp/lumra-fuzz-program-" + std::to_string(::getpid());
    std::vector<uint8_t> saved;

    Fixture()
    {
        const Program& p = engine->programData.programs[5];
        if (pf::Save(path.c_str(), p) != pf::Status::ok)
            __builtin_trap();
        std::FILE* f = std::fopen((path + ".fxp").c_str(), "rb");
        if (!f)
            __builtin_trap();
        saved.resize(pf::kFileSize);
        if (std::fread(saved.data(), 1, saved.size(), f) != saved.size())
            __builtin_trap();
        std::fclose(f);
    }
};

Fixture* theFixture = nullptr;

void RemoveFiles()
{
    ::unlink((theFixture->path + ".fxp").c_str());
    ::unlink((theFixture->path + "-in.fxp").c_str());
}

Fixture& TheFixture()
{
    if (!theFixture) {
        theFixture = new Fixture();
        std::atexit(RemoveFiles);
    }
    return *theFixture;
}

// The byte size field a save would write for a file of this size, so that
// resized files reach the record unless a patch breaks the header.
void SetSizeField(std::vector<uint8_t>& bytes)
{
    const uint32_t value = uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[size_t(4 + i)] = uint8_t(value >> (24 - 8 * i));
}

void Patch(std::vector<uint8_t>& bytes, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 6 <= size; i += 6) {
        uint32_t offset;
        std::memcpy(&offset, data + i, 4);
        const size_t at = offset % (bytes.size() - 1);
        std::memcpy(&bytes[at], data + i + 4, 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Fixture& f = TheFixture();
    std::vector<uint8_t> file = f.saved;
    switch (data[0] % 4) {
    case 0:
        file.resize(pf::kPreviousFileSize);
        SetSizeField(file);
        Patch(file, data + 1, size - 1);
        break;
    case 1:
        Patch(file, data + 1, size - 1);
        break;
    case 2:
        file.resize(pf::kFileSize + 1 + data[0], 0xA5);
        SetSizeField(file);
        Patch(file, data + 1, size - 1);
        break;
    default:
        file.assign(data + 1, data + size);
        break;
    }
    const std::string name = f.path + "-in.fxp";
    std::FILE* out = std::fopen(name.c_str(), "wb");
    if (!out)
        __builtin_trap();
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    auto program = std::make_unique<Program>(f.engine->programData.programs[7]);
    const auto before = std::make_unique<Program>(*program);
    const pf::Status status = pf::Read(name.c_str(), *program);
    if (status == pf::Status::ok) {
        if (RepairProgram(*program) != 0)
            __builtin_trap();
    } else if (std::memcmp(program.get(), before.get(), sizeof(Program)) != 0) {
        __builtin_trap();
    }
    return 0;
}
