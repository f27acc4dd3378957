#pragma once
// A trial of the allocation tests in a process of its own, forked from the
// test's: each starts from the same caches, whatever the trials before it
// made, and one whose process ends (a library's end under a failing
// allocation) is told apart from the test's own failure. What the trial
// hands back travels as bytes through a pipe.
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace forked_trial {

// What a trial's process hands back.
class Bytes {
public:
    template <class T>
    void Put(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const char*>(&value);
        data.append(p, sizeof value);
    }
    void Put(const std::string& text)
    {
        Put(text.size());
        data += text;
    }
    void Put(const std::vector<uint32_t>& pixels)
    {
        Put(pixels.size());
        data.append(reinterpret_cast<const char*>(pixels.data()), pixels.size() * sizeof(uint32_t));
    }
    template <class T>
    void Get(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        Take(&value, sizeof value);
    }
    void Get(std::string& text)
    {
        size_t n = 0;
        Get(n);
        text.resize(std::min(n, data.size() - at));
        Take(text.data(), text.size());
    }
    void Get(std::vector<uint32_t>& pixels)
    {
        size_t n = 0;
        Get(n);
        pixels.resize(std::min(n, (data.size() - at) / sizeof(uint32_t)));
        Take(pixels.data(), pixels.size() * sizeof(uint32_t));
    }
    std::string data;

private:
    void Take(void* to, size_t n)
    {
        n = std::min(n, data.size() - at);
        if (n == 0)
            return;
        std::memcpy(to, data.data() + at, n);
        at += n;
    }
    size_t at = 0;
};

// How a trial's process ended.
struct Ending {
    bool hung = false;  // ended after the deadline
    int signal = 0;     // 0: it exited
    int exitCode = 0;
    std::string errors;  // its standard error
    Bytes bytes;         // what it handed back (none when it did not exit)
};

// Runs `trial` in a forked process whose standard error goes to
// `errorsFile`; what it returns is handed back. A process that has not
// ended within `seconds` (scaled as test_support::Deadline scales) is ended.
Ending RunForked(const std::function<std::string()>& trial, const std::string& errorsFile, int seconds);

// Cairo ends the process itself when an allocation of its own fails while
// it fills in a line it draws: it jumps back into a frame that has
// returned, which the C library stops (SIGABRT) or which crashes (SIGSEGV;
// in the sanitizers' build, AddressSanitizer reports it and ends the
// process). The limit docs/threads.md names; the failure's stack (told by
// FailingAllocator's TellFailures) shows it.
bool CairoEndedIt(const Ending& ending);
// FreeType's font driver ends the process (a null pointer) when one of its
// allocations fails at places while it loads a glyph of the kit's font
// (docs/threads.md); the failure's stack shows it.
bool FreeTypeEndedIt(const Ending& ending);

}  // namespace forked_trial
