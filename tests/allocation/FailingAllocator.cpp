// The failing heap (FailingAllocator.h). The replacements forward to the
// next definition in the lookup order (the C library's, or the sanitizer
// runtime's, which a sanitized program loads ahead of it), so that the
// sanitizers still see, check and account for every block.
#include "allocation/FailingAllocator.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unwind.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The replacements pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);
using Memalign = int (*)(void**, std::size_t, std::size_t);
using AlignedAlloc = void* (*)(std::size_t, std::size_t);

struct Next {
    Malloc malloc = nullptr;
    Calloc calloc = nullptr;
    Realloc realloc = nullptr;
    Free free = nullptr;
    Memalign posixMemalign = nullptr;
    AlignedAlloc alignedAlloc = nullptr;
    AlignedAlloc memalign = nullptr;
};

Next gNext;
std::atomic<bool> gResolved{false};

// The lookup itself may allocate: those few blocks come from here, and are
// never freed to the real allocator.
alignas(64) unsigned char gBootstrap[16384];
std::size_t gBootstrapUsed = 0;
thread_local bool tResolving = false;

bool FromBootstrap(const void* p)
{
    return p >= gBootstrap && p < gBootstrap + sizeof gBootstrap;
}

void* BootstrapAllocate(std::size_t n)
{
    const std::size_t at = (gBootstrapUsed + 63) & ~std::size_t(63);
    if (at + n > sizeof gBootstrap)
        return nullptr;
    gBootstrapUsed = at + n;
    return gBootstrap + at;
}

void Resolve()
{
    if (gResolved.load(std::memory_order_acquire))
        return;
    tResolving = true;
    Next next;
    next.malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    next.calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    next.realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    next.free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    next.posixMemalign = reinterpret_cast<Memalign>(dlsym(RTLD_NEXT, "posix_memalign"));
    next.alignedAlloc = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "aligned_alloc"));
    next.memalign = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "memalign"));
    gNext = next;
    tResolving = false;
    gResolved.store(true, std::memory_order_release);
}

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

// The return addresses of the calling thread's frames, innermost first,
// through the unwinder libstdc++ itself loads (the C library's backtrace
// would load it with dlopen at its first use, with memory of the heap's
// that nothing then points to).
int Frames(void** frames, int max)
{
    struct Walk {
        void** frames;
        int max, count;
    } walk{frames, max, 0};
    _Unwind_Backtrace(
        [](_Unwind_Context* context, void* data) {
            auto& w = *static_cast<Walk*>(data);
            if (w.count >= w.max)
                return _URC_END_OF_STACK;
            w.frames[w.count++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
            return _URC_NO_REASON;
        },
        &walk);
    return walk.count;
}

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
    const int n = Frames(frames, 16);
    tUnwinding = false;
    int i = 0;
    for (; i < n; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_sname) {
            const char* name = info.dli_sname;
            if (!std::strcmp(name, "malloc") || !std::strcmp(name, "calloc") || !std::strcmp(name, "realloc") ||
                !std::strcmp(name, "posix_memalign") || !std::strcmp(name, "aligned_alloc") ||
                !std::strcmp(name, "memalign"))
                break;
        }
    }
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
            void* frames[32];
            const int n = Frames(frames, 32);
            static const char kHead[] = "failing allocation:\n";
            (void)!write(STDERR_FILENO, kHead, sizeof kHead - 1);
            backtrace_symbols_fd(frames, n, STDERR_FILENO);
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
    Resolve();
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
    Resolve();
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
    Resolve();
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

// --- the C library's allocation functions ---

extern "C" {

void* malloc(std::size_t n)
{
    if (tResolving)
        return BootstrapAllocate(n);
    Resolve();
    if (FailThisOne()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.malloc(n);
    Record(p);
    return p;
}

void* calloc(std::size_t count, std::size_t size)
{
    if (tResolving) {
        // The bootstrap store is zeroed and never reused.
        if (size != 0 && count > SIZE_MAX / size)
            return nullptr;
        return BootstrapAllocate(count * size);
    }
    Resolve();
    if (FailThisOne()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.calloc(count, size);
    Record(p);
    return p;
}

void* realloc(void* old, std::size_t n)
{
    if (FromBootstrap(old) || tResolving)
        return nullptr;
    Resolve();
    if (FailThisOne()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.realloc(old, n);
    if (p || n == 0)
        Unrecord(old);
    Record(p);
    return p;
}

void free(void* p)
{
    if (!p || FromBootstrap(p))
        return;
    Resolve();
    Unrecord(p);
    gNext.free(p);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t n)
{
    Resolve();
    if (FailThisOne())
        return ENOMEM;
    const int status = gNext.posixMemalign(out, alignment, n);
    if (status == 0)
        Record(*out);
    return status;
}

void* aligned_alloc(std::size_t alignment, std::size_t n)
{
    Resolve();
    if (FailThisOne()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.alignedAlloc(alignment, n);
    Record(p);
    return p;
}

void* memalign(std::size_t alignment, std::size_t n)
{
    Resolve();
    if (FailThisOne()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.memalign(alignment, n);
    Record(p);
    return p;
}

}  // extern "C"

// --- operator new and delete, on the functions above ---

namespace {

void* NewOrThrow(std::size_t n)
{
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void* AlignedOrThrow(std::size_t n, std::align_val_t alignment)
{
    const auto a = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, n ? n : 1) == 0)
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n)
{
    return NewOrThrow(n);
}
void* operator new[](std::size_t n)
{
    return NewOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a)
{
    return AlignedOrThrow(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    return AlignedOrThrow(n, a);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
