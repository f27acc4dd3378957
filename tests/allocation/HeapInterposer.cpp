// The replaced allocation functions (HeapInterposer.h).
#include "allocation/HeapInterposer.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>
#include <unwind.h>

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

// The next definitions in the lookup order, which the replacements pass their calls to. memalign
// shares aligned_alloc's type, as both take the alignment first and then the size.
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
// Stored with release after gNext is filled and loaded with acquire, so a thread that reads true
// also sees the pointers.
std::atomic<bool> gResolved{false};

// Static storage starts zeroed, which calloc relies on when it answers from here.
alignas(64) unsigned char gBootstrap[16384];
std::size_t gBootstrapUsed = 0;
// Initial-exec: a preloaded library's thread-local storage then needs no
// allocation at a thread's first touch.
__attribute__((tls_model("initial-exec"))) thread_local bool tResolving = false;

// Tells the store's blocks by address, so that free and realloc keep them from the next allocator,
// which never made them.
bool FromBootstrap(const void* p)
{
    return p >= gBootstrap && p < gBootstrap + sizeof gBootstrap;
}

// Hands out the store front to back, each block on a 64-byte boundary: with 100 bytes used, a
// request for 10 starts at 128 and leaves 138 used. Nothing is given back, and a store without
// room answers null.
void* BootstrapAllocate(std::size_t n)
{
    const std::size_t at = (gBootstrapUsed + 63) & ~std::size_t(63);
    if (at + n > sizeof gBootstrap)
        return nullptr;
    gBootstrapUsed = at + n;
    return gBootstrap + at;
}

}  // namespace

namespace heap_interposer {

// dlsym may allocate, and that call lands in the malloc or calloc below. While tResolving is set
// they answer from the bootstrap store instead of coming back here, which would recurse without
// end. The flag is per thread, so other threads' calls are not diverted.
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

// Through the unwinder libstdc++ itself loads: the C library's backtrace
// would load it with dlopen at its first use, with memory of the heap's
// that nothing then points to.
int Frames(void** frames, int max)
{
    struct Walk {
        void** frames;
        int max, count;
    } walk{frames, max, 0};
    _Unwind_Backtrace(
        [](_Unwind_Context* context, void* data) {
            auto& w = *static_cast<Walk*>(data);
            // A full array ends the walk here, before the write below could run past it; the
            // count, not the unwinder's result, tells how many frames were stored.
            if (w.count >= w.max)
                return _URC_END_OF_STACK;
            w.frames[w.count++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
            return _URC_NO_REASON;
        },
        &walk);
    return walk.count;
}

// Goes by the symbol dladdr finds for the address, so a sanitizer's function of the same name
// counts too. An address with no known symbol is answered false, and so is one in operator new,
// which is not in the list.
bool InAllocationFunction(void* address)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_sname)
        return false;
    const char* name = info.dli_sname;
    return !std::strcmp(name, "malloc") || !std::strcmp(name, "calloc") || !std::strcmp(name, "realloc") ||
           !std::strcmp(name, "posix_memalign") || !std::strcmp(name, "aligned_alloc") ||
           !std::strcmp(name, "memalign");
}

// The frames sit in an array on the stack, since a heap block would come back through the
// functions below; a stack deeper than 48 frames loses its outermost ones.
void WriteStack(int fd, const char* head)
{
    void* frames[48];
    const int n = Frames(frames, 48);
    (void)!write(fd, head, std::strlen(head));
    // backtrace_symbols_fd takes no memory.
    backtrace_symbols_fd(frames, n, fd);
}

}  // namespace heap_interposer

// --- the C library's allocation functions ---

namespace hi = heap_interposer;

extern "C" {

// The order matters: the resolving check comes before Resolve, to stop the recursion, and Fails is
// asked before the next allocator, so that a refused request leaves no block behind. Only a block
// really made is reported to Made.
void* malloc(std::size_t n)
{
    if (tResolving)
        return BootstrapAllocate(n);
    hi::Resolve();
    if (hi::Fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.malloc(n);
    if (p)
        hi::Made(p);
    return p;
}

void* calloc(std::size_t count, std::size_t size)
{
    // The product is checked by division before it is formed: with 64-bit sizes, 2^63 elements of
    // 2 bytes would wrap to 0. Outside the lookup both factors go to the next calloc as they are.
    if (tResolving) {
        // The bootstrap store is zeroed and never reused.
        if (size != 0 && count > SIZE_MAX / size)
            return nullptr;
        return BootstrapAllocate(count * size);
    }
    hi::Resolve();
    if (hi::Fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.calloc(count, size);
    if (p)
        hi::Made(p);
    return p;
}

void* realloc(void* old, std::size_t n)
{
    if (FromBootstrap(old) || tResolving)
        return nullptr;
    hi::Resolve();
    if (hi::Fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.realloc(old, n);
    // The old block is gone when a new one came back or when size 0 was asked; after any other
    // null it is still the caller's, so its record stays. Freed comes before Made because a block
    // resized in place keeps its address, and the other order would drop the new record.
    if ((p || n == 0) && old)
        hi::Freed(old);
    if (p)
        hi::Made(p);
    return p;
}

void free(void* p)
{
    if (!p || FromBootstrap(p))
        return;
    hi::Resolve();
    // Reported before the block is released: afterwards another thread could be given the same
    // address and record it, and this call would then erase that record.
    hi::Freed(p);
    gNext.free(p);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t n)
{
    hi::Resolve();
    // posix_memalign reports by its return value, so errno is left alone and `out` is not written.
    if (hi::Fails())
        return ENOMEM;
    const int status = gNext.posixMemalign(out, alignment, n);
    if (status == 0 && *out)
        hi::Made(*out);
    return status;
}

void* aligned_alloc(std::size_t alignment, std::size_t n)
{
    hi::Resolve();
    if (hi::Fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.alignedAlloc(alignment, n);
    if (p)
        hi::Made(p);
    return p;
}

void* memalign(std::size_t alignment, std::size_t n)
{
    hi::Resolve();
    if (hi::Fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = gNext.memalign(alignment, n);
    if (p)
        hi::Made(p);
    return p;
}

}  // extern "C"

// --- operator new and delete, on the functions above ---

namespace {

// Size 0 is raised to 1 because malloc(0) may return null, which would be taken here for a
// failure, while operator new has to give a non-null pointer. Going through malloc also means that
// one new is counted as one allocation.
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
    // posix_memalign refuses alignments below the size of a pointer, so with 8-byte pointers a
    // request for 4 is made with 8, which also satisfies it.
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
// The nothrow forms hand malloc's null straight to the caller, where the plain ones throw.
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
// Blocks from posix_memalign are given back with free like the others, so the alignment and the
// size are not needed.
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
