// Flush-to-zero and denormals-are-zero for one scope: denormal results become
// zero and denormal inputs read as zero, so filters and feedback loops that
// decay towards zero do not fall onto the processor's slow path. The previous
// setting of the two modes is put back when the scope ends; other bits of the
// control word (rounding, exception flags raised meanwhile) are left as they
// are then.
#pragma once

#include <cstdint>

class ScopedFlushDenormalsToZero {
public:
    ScopedFlushDenormalsToZero();
    ~ScopedFlushDenormalsToZero();
    ScopedFlushDenormalsToZero(const ScopedFlushDenormalsToZero&) = delete;
    ScopedFlushDenormalsToZero& operator=(const ScopedFlushDenormalsToZero&) = delete;

private:
    uint64_t saved_;
};
