// Failures of the host program: each carries the message shown to the user.
#pragma once

#include <stdexcept>

namespace host {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace host
