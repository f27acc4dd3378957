/*
 * Saves the floating-point control register on entry and sets the mode bits in it, separately for
 * x86 and 64-bit ARM; elsewhere the scope does nothing. The register belongs to the thread, so a
 * scope must end on the thread that began it.
 */
#include "core/DenormalMode.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

namespace {
constexpr uint32_t kModeBits = 0x8000 | 0x0040;  // MXCSR flush-to-zero | denormals-are-zero
}

ScopedFlushDenormalsToZero::ScopedFlushDenormalsToZero() : saved_(_mm_getcsr())
{
    _mm_setcsr(uint32_t(saved_) | kModeBits);
}

ScopedFlushDenormalsToZero::~ScopedFlushDenormalsToZero()
{
    // Reads the register again and takes only the mode bits from saved_. Nested scopes therefore
    // unwind correctly in reverse order.
    _mm_setcsr((_mm_getcsr() & ~kModeBits) | (uint32_t(saved_) & kModeBits));
}

#elif defined(__aarch64__)

namespace {
constexpr uint64_t kModeBits = uint64_t(1) << 24;  // FPCR.FZ covers inputs and results

uint64_t ReadFPCR()
{
    uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
}

void WriteFPCR(uint64_t v)
{
    __asm__ __volatile__("msr fpcr, %0" : : "r"(v));
}
}  // namespace

ScopedFlushDenormalsToZero::ScopedFlushDenormalsToZero() : saved_(ReadFPCR())
{
    WriteFPCR(saved_ | kModeBits);
}

ScopedFlushDenormalsToZero::~ScopedFlushDenormalsToZero()
{
    WriteFPCR((ReadFPCR() & ~kModeBits) | (saved_ & kModeBits));
}

#else

ScopedFlushDenormalsToZero::ScopedFlushDenormalsToZero() : saved_(0) {}
ScopedFlushDenormalsToZero::~ScopedFlushDenormalsToZero() = default;

#endif
