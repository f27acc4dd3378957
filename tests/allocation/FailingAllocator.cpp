// The failing heap (FailingAllocator.h), on the replaced allocation
// functions of HeapInterposer.h: this file decides which allocation fails
// and keeps the record of watched blocks.
#include "allocation/FailingAllocator.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "allocation/HeapInterposer.h"

namespace {

// --- the armed failure ---

thread_local bool tArmed = false;
thread_local long tCount = 0;
thread_local long tFailAt = 0;
thread_local bool tFailOn = false;  // every allocation from tFailAt on
thread_local bool tInjected = false;

}  // namespace

// Where a debugger can stop at each failure handed out.
extern "C" __attribute__((noinline)) void FailingAllocatorFails()
{
    asm volatile("");
}

namespace {

// --- the spared libraries ---

// Code ranges: the spared libraries' and the C library's.
struct Range {
    std::uintptr_t from = 0, to = 0;
};
constexpr int kRanges = 32;
Range gSpared[kRanges], gLibc[kRanges];
int gSpareds = 0, gLibcs = 0;
thread_local bool tUnwinding = false;
bool gTellFailures = false;

bool In(const Range* ranges, int count, std::uintptr_t at)
{
    for (int i = 0; i < count; ++i)
        if (at >= ranges[i].from && at < ranges[i].to)
            return true;
    return false;
}

// Whether a spared library asked for this allocation: the first frame
// above the allocation function (found by its name, whatever the unwinder
// or a sanitizer puts below it) that is not the C library's lies in one of
// them.
__attribute__((noinline)) bool Spared()
{
    if (gSpareds == 0 || tUnwinding)
        return false;
    tUnwinding = true;
    void* frames[16];
    const int n = heap_interposer::Frames(frames, 16);
    tUnwinding = false;
    int i = 0;
    while (i < n && !heap_interposer::InAllocationFunction(frames[i]))
        ++i;
    for (++i; i < n; ++i) {
        const auto at = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (!In(gLibc, gLibcs, at))
            return In(gSpared, gSpareds, at);
    }
    return false;
}

// True when this allocation is the one to fail.
bool FailThisOne()
{
    if (!tArmed || Spared())
        return false;
    ++tCount;
    if (tFailAt > 0 && (tCount == tFailAt || (tFailOn && tCount > tFailAt))) {
        tInjected = true;
        FailingAllocatorFails();
        if (gTellFailures) {
            // Written as it is (no memory for words): what a test that
            // meets the end of its process reads afterwards.
            tUnwinding = true;
            heap_interposer::WriteStack(STDERR_FILENO, "failing allocation:\n");
            tUnwinding = false;
        }
        return true;
    }
    return false;
}

// --- the record of watched blocks ---

// Open addressing with tombstones; far more slots than any operation here
// leaves live at once.
constexpr std::size_t kSlots = std::size_t(1) << 20;
constexpr std::uintptr_t kEmpty = 0;
constexpr std::uintptr_t kGone = 1;
std::uintptr_t gSlots[kSlots];
std::size_t gLive = 0;
std::size_t gUsed = 0;  // live and tombstones
std::atomic<bool> gAnyRecorded{false};
pthread_mutex_t gRecordLock = PTHREAD_MUTEX_INITIALIZER;
thread_local bool tWatching = false;

std::size_t SlotOf(std::uintptr_t p)
{
    return std::size_t((p >> 4) * 0x9E3779B97F4A7C15ull) & (kSlots - 1);
}

void Record(void* p)
{
    if (!p || !tWatching)
        return;
    pthread_mutex_lock(&gRecordLock);
    if (gUsed + 1 < kSlots - kSlots / 8) {
        const auto key = reinterpret_cast<std::uintptr_t>(p);
        std::size_t i = SlotOf(key);
        while (gSlots[i] != kEmpty && gSlots[i] != kGone)
            i = (i + 1) & (kSlots - 1);
        if (gSlots[i] == kEmpty)
            ++gUsed;
        gSlots[i] = key;
        ++gLive;
        gAnyRecorded.store(true, std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&gRecordLock);
}

void Unrecord(void* p)
{
    if (!p || !gAnyRecorded.load(std::memory_order_relaxed))
        return;
    pthread_mutex_lock(&gRecordLock);
    const auto key = reinterpret_cast<std::uintptr_t>(p);
    for (std::size_t i = SlotOf(key); gSlots[i] != kEmpty; i = (i + 1) & (kSlots - 1)) {
        if (gSlots[i] == key) {
            gSlots[i] = kGone;
            --gLive;
            break;
        }
    }
    pthread_mutex_unlock(&gRecordLock);
}

}  // namespace

namespace failing_allocator {

void Arm(long failAt)
{
    heap_interposer::Resolve();
    tCount = 0;
    tFailAt = failAt;
    tFailOn = false;
    tInjected = false;
    tArmed = true;
}

void ArmRunningOut(long from)
{
    Arm(from);
    tFailOn = true;
}

long Disarm()
{
    tArmed = false;
    return tCount;
}

bool Injected()
{
    return tInjected;
}

void SpareLibraries(std::initializer_list<const char*> names)
{
    heap_interposer::Resolve();
    struct Wanted {
        std::initializer_list<const char*> names;
    } wanted{names};
    gSpareds = gLibcs = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const auto& w = *static_cast<Wanted*>(data);
            const char* file = info->dlpi_name ? info->dlpi_name : "";
            bool spared = false;
            for (const char* name : w.names)
                spared = spared || std::strstr(file, name);
            const bool libc = std::strstr(file, "/libc.so") != nullptr;
            for (int i = 0; (spared || libc) && i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& h = info->dlpi_phdr[i];
                if (h.p_type != PT_LOAD || !(h.p_flags & PF_X))
                    continue;
                const Range r{info->dlpi_addr + h.p_vaddr, info->dlpi_addr + h.p_vaddr + h.p_memsz};
                if (spared && gSpareds < kRanges)
                    gSpared[gSpareds++] = r;
                if (libc && gLibcs < kRanges)
                    gLibc[gLibcs++] = r;
            }
            return 0;
        },
        &wanted);
}

void TellFailures(bool tell)
{
    gTellFailures = tell;
}

void StartWatching()
{
    heap_interposer::Resolve();
    tWatching = true;
}

void StopWatching()
{
    tWatching = false;
}

std::size_t Outstanding()
{
    pthread_mutex_lock(&gRecordLock);
    const std::size_t live = gLive;
    pthread_mutex_unlock(&gRecordLock);
    return live;
}

void Forget()
{
    pthread_mutex_lock(&gRecordLock);
    for (std::uintptr_t& s : gSlots)
        s = kEmpty;
    gLive = gUsed = 0;
    gAnyRecorded.store(false, std::memory_order_relaxed);
    pthread_mutex_unlock(&gRecordLock);
}

}  // namespace failing_allocator

// --- what the replaced allocation functions ask ---

namespace heap_interposer {

bool Fails()
{
    return FailThisOne();
}

void Made(void* block)
{
    Record(block);
}

void Freed(void* block)
{
    Unrecord(block);
}

}  // namespace heap_interposer
