// The reading half of a restore, without the unit: saved-state files parsed
// by the host's strict reader, and program records of both layouts repaired
// as a restore or program file repairs them. Fast enough to reach deep
// paths in a short run; fuzz_restore_state keeps the whole path (restore,
// program selection, playing). Any crash, sanitizer report, refusal that is
// not a HostError, or repaired program that needs a second repair is a
// finding.
//
// Input: byte 0 chooses the case.
//   0: patches (6 bytes each: a 32-bit little-endian offset and 16 bits)
//      over a sound program record, then repaired;
//   1: the rest is a state file's text;
//   2: patches over an old-layout record, upgraded and repaired;
//   3: the rest is one raw old-layout record, upgraded and repaired.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ProgramData.h"
#include "host/HostError.h"
#include "host/StateFile.h"
#include "model/Program120.h"
#include "model/Repair.h"

namespace {

void Patch(uint8_t* bytes, size_t span, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 6 <= size; i += 6) {
        uint32_t offset;
        std::memcpy(&offset, data + i, 4);
        std::memcpy(&bytes[offset % (span - 1)], data + i + 4, 2);
    }
}

void RepairedOnce(Program& program)
{
    RepairProgram(program);
    if (RepairProgram(program) != 0)
        __builtin_trap();
}

// A sound program and a sound old record, made once.
const Program& SoundProgram()
{
    static const Program* p = [] {
        auto* program = new Program();
        program->Set(nullptr, 0);
        RepairProgram(*program);
        return program;
    }();
    return *p;
}

void Upgraded(const uint8_t* old)
{
    auto program = std::make_unique<Program>(SoundProgram());
    program->Upgrade(reinterpret_cast<const Program120*>(old));
    RepairedOnce(*program);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t* rest = data + 1;
    const size_t left = size - 1;
    switch (data[0] % 4) {
    case 0: {
        auto program = std::make_unique<Program>(SoundProgram());
        Patch(reinterpret_cast<uint8_t*>(program.get()), sizeof(Program), rest, left);
        RepairedOnce(*program);
        break;
    }
    case 1:
        try {
            host::ParseStateFile(std::string(reinterpret_cast<const char*>(rest), left), "fuzz.plist");
        } catch (const host::HostError&) {
        }
        break;
    case 2: {
        auto old = std::make_unique<uint8_t[]>(sizeof(Program120));
        std::memset(old.get(), 0, sizeof(Program120));
        Patch(old.get(), sizeof(Program120), rest, left);
        Upgraded(old.get());
        break;
    }
    default: {
        auto old = std::make_unique<uint8_t[]>(sizeof(Program120));
        std::memset(old.get(), 0, sizeof(Program120));
        std::memcpy(old.get(), rest, std::min(left, sizeof(Program120)));
        Upgraded(old.get());
        break;
    }
    }
    return 0;
}
