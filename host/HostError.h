// Failures of the host program: each carries the message shown to the user.
// Memory that runs short is told as std::bad_alloc ("out of memory"), also
// when a unit's call answers it as a status.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include "core/MacTypes.h"

namespace host {

// A unit's call that answered memFullErr ran short of memory: that is never
// the unit refusing what it was given.
inline void ThrowIfOutOfMemory(OSStatus status)
{
    if (status == memFullErr)
        throw std::bad_alloc();
}

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message), message_(message) {}
    explicit HostError(const char* message) : HostError(std::string(message)) {}
    // The whole message; what() ends at a NUL byte that a file's text may
    // have put into it.
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

}  // namespace host
