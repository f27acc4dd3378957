// Loaded into the host (LD_PRELOAD) by the tests of its runs when memory
// runs short: the C allocation functions and operator new
// (allocation/HeapInterposer.cpp), with the calls of the whole process
// counted from its start, on every thread, and one of them failing:
//
//   LUMRA_FAIL_AT=N        the Nth call fails (1 for the first); 0 or unset
//                          only counts (from the first call that finds the
//                          environment set: a sanitizer runtime allocates
//                          before)
//   LUMRA_FAIL_FOR_GOOD=1  every call from the Nth on fails
//   LUMRA_FAIL_REPORT=PATH where the count and the failures are written:
//                          "failing allocation N:" and the stack of the
//                          first failure handed out, as it is handed out (a
//                          process that then ends still tells it); for
//                          memory gone for good, also the latest one's
//                          ("latest failing allocation N:"), in PATH.latest;
//                          "allocations N" as the process exits.
//
// Nothing here allocates once the variables are read: the reports are
// written with write(), the stack as the loader names its frames.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "allocation/HeapInterposer.h"

extern char** environ;

namespace {

std::atomic<bool> gRead{false};
long gFailAt = 0;
bool gForGood = false;
const char* gReport = nullptr;
char gLatest[4096];

std::atomic<long> gCount{0};
std::atomic<long> gFailures{0};
// The report's own work (the unwinder may allocate) is neither counted nor
// failed.
__attribute__((tls_model("initial-exec"))) thread_local bool tTelling = false;

// Whether the settings are read: a sanitizer runtime allocates as it
// starts, before the C library has its environment, and those calls are
// neither counted nor failed; the settings are read at the first call
// after that.
bool ReadSettings()
{
    if (gRead.load(std::memory_order_acquire))
        return true;
    if (!environ)
        return false;
    // getenv takes no memory; reading twice on two threads reads the same.
    if (const char* at = std::getenv("LUMRA_FAIL_AT"))
        gFailAt = std::strtol(at, nullptr, 10);
    const char* forGood = std::getenv("LUMRA_FAIL_FOR_GOOD");
    gForGood = forGood && *forGood && std::strcmp(forGood, "0") != 0;
    gReport = std::getenv("LUMRA_FAIL_REPORT");
    if (gReport && *gReport && std::strlen(gReport) + sizeof ".latest" <= sizeof gLatest) {
        std::strcpy(gLatest, gReport);
        std::strcat(gLatest, ".latest");
    } else {
        gReport = nullptr;
    }
    gRead.store(true, std::memory_order_release);
    return true;
}

// "text N" and a colon and line end when `colon`, into `out`.
size_t Line(char* out, const char* text, long n, bool colon)
{
    size_t at = std::strlen(text);
    std::memcpy(out, text, at);
    out[at++] = ' ';
    char digits[24];
    int d = 0;
    do {
        digits[d++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (d > 0)
        out[at++] = digits[--d];
    if (colon)
        out[at++] = ':';
    out[at++] = '\n';
    out[at] = 0;
    return at;
}

void Tell(long n, bool first)
{
    const int fd = first ? open(gReport, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                         : open(gLatest, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char head[64];
    Line(head, first ? "failing allocation" : "latest failing allocation", n, true);
    heap_interposer::WriteStack(fd, head);
    close(fd);
}

// Written as the process exits normally: how many calls it made.
__attribute__((destructor)) void TellCount()
{
    if (!ReadSettings() || !gReport)
        return;
    const int fd = open(gReport, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[64];
    const size_t length = Line(line, "allocations", gCount.load(), false);
    (void)!write(fd, line, length);
    close(fd);
}

}  // namespace

namespace heap_interposer {

bool Fails()
{
    if (tTelling || !ReadSettings())
        return false;
    const long n = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (gFailAt <= 0 || n < gFailAt || (n > gFailAt && !gForGood))
        return false;
    if (gReport) {
        tTelling = true;
        const bool first = gFailures.fetch_add(1) == 0;
        Tell(n, first);
        tTelling = false;
    }
    return true;
}

void Made(void*) {}
void Freed(void*) {}

}  // namespace heap_interposer
