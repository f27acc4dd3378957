#pragma once
// The C library's allocation functions (malloc, calloc, realloc, free,
// posix_memalign, aligned_alloc, memalign) and operator new and delete,
// replaced for the tests' failing heaps: FailingAllocator.cpp inside a test
// program, and the heap preloaded into the host (testunit/FailingHeap.cpp).
// Each allocation asks the heap that links this file whether it fails (the
// C functions then answer null with ENOMEM, operator new throws
// std::bad_alloc); every call otherwise goes on to the next definition in
// the lookup order: the C library's, or the sanitizer runtime's when a
// sanitized program loads it ahead of the C library, so that the
// sanitizers still see, check and account for every block. The lookup
// itself may allocate: those few blocks come from a store of this file's
// own and are never handed to the next allocator.
//
// Also here: the calling thread's stack, through the unwinder, and written
// out with no allocation, for a heap that tells where a failure came from.
// Compiled without the sanitizers: it runs before they have set themselves
// up.
namespace heap_interposer {

// Defined by the heap that links this file: whether the allocation being
// made fails; and each block made or given back (never null), for a heap
// that keeps a record of blocks.
bool Fails();
void Made(void* block);
void Freed(void* block);

// Looks up the next allocator, once.
void Resolve();

// The return addresses of the calling thread's frames, innermost first:
// at most `max` of them.
int Frames(void** frames, int max);
// Whether the address lies in the code of one of the C allocation
// functions replaced here, found by the symbol's name (whatever an
// unwinder or a sanitizer runtime puts below it).
bool InAllocationFunction(void* address);
// Writes `head` and the calling thread's frames (as the loader names them:
// library, symbol, offset) to the descriptor, without allocating.
void WriteStack(int fd, const char* head);

}  // namespace heap_interposer
