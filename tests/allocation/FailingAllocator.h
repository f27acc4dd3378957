#pragma once
// A heap that fails on request, for tests of what an allocation failure
// leaves. The program that links FailingAllocator.cpp has its malloc family
// and operator new replaced: every call still reaches the allocator below
// (the sanitizers' when they are built in), but a thread may arm a failure
// of its Nth allocation from now, and the blocks a thread makes while
// watched are recorded until they are freed, by whatever thread, so that a
// test sees which of them an operation left behind. The replaced functions
// themselves are HeapInterposer.cpp's.
#include <cstddef>
#include <initializer_list>

namespace failing_allocator {

// Counts this thread's allocations from now on, and makes the `failAt`th of
// them (1 for the next) fail once: malloc and its kin return null, operator
// new throws std::bad_alloc. 0 only counts.
void Arm(long failAt);
// As Arm, but memory runs out for good: the `from`th allocation and every
// one after it fail, until Disarm.
void ArmRunningOut(long from);
// Spares what the libraries whose file names contain one of `names` ask for
// themselves (the first caller on the stack outside the C library is one of
// them): those allocations are not counted and never fail. Called while
// nothing is armed.
void SpareLibraries(std::initializer_list<const char*> names);

// Writes the stack of each failure handed out to the standard error, from
// now on (true) or no more.
void TellFailures(bool tell);

// Stops counting; the number of allocations the thread asked for since Arm.
long Disarm();
// Whether the armed failure was handed out.
bool Injected();

// Records the blocks this thread makes from now on until StopWatching.
void StartWatching();
void StopWatching();
// The recorded blocks not yet freed; Forget drops the record.
std::size_t Outstanding();
void Forget();

}  // namespace failing_allocator
