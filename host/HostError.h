// Failures of the host program: each carries the message shown to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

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
