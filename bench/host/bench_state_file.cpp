// The state file's text: the unit's whole state (the ~4 MB file that
// `lumra_host -p 5 -n -S FILE` saves) parsed into Core Foundation values
// (BM_StateFileParse) and written back as text (BM_StateFileFormat).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "host/StateFile.h"

namespace {

// The saved state's text, made once by the host program.
const std::string& SavedState()
{
    static const std::string text = [] {
        const std::string path = "bench-state.plist";
        const std::string command = std::string(LUMRA_HOST_EXE) + " -q -p 5 -n -S " + path;
        std::string bytes;
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::remove(path.c_str());
        return bytes;
    }();
    return text;
}

void BM_StateFileParse(benchmark::State& state)
{
    const std::string& text = SavedState();
    if (text.empty()) {
        state.SkipWithError("the host saved no state");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(host::ParseStateFile(text, "bench-state.plist"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StateFileParse)->Unit(benchmark::kMillisecond);

void BM_StateFileFormat(benchmark::State& state)
{
    const std::string& text = SavedState();
    if (text.empty()) {
        state.SkipWithError("the host saved no state");
        return;
    }
    const host::CFHolder parsed = host::ParseStateFile(text, "bench-state.plist");
    for (auto _ : state) {
        const std::string again = host::FormatStateFile(parsed.get());
        if (again != text) {
            state.SkipWithError("the state did not come out as it was read");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StateFileFormat)->Unit(benchmark::kMillisecond);

}  // namespace
