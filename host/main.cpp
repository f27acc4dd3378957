#include <cstdio>
#include <memory>

#include "ProgramData.h"

int main()
{
    auto bank = std::make_unique<ProgramData>();
    bank->version = 130;
    bank->savedProgram = 0;
    for (int i = 0; i < kNumPrograms; ++i)
        bank->programs[i].Set(nullptr, i);
    const Program& p = bank->programs[0];
    char name[32];
    p.GetName(name, sizeof(name));
    std::printf("bank: %d programs, %zu bytes\n", kNumPrograms, sizeof(ProgramData));
    std::printf("program 0 \"%s\": %d instruments, %d waveform points, volume %.2f\n", name, kNumInstruments,
                p.insts[0].pWaveform.numPoints, p.parGlobalVolume);
    return 0;
}
