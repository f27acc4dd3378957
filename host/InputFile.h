// The host's input files (songs, state files), read whole through the
// platform's bounded reader, with the messages the host shows for them.
#pragma once

#include <cstring>
#include <string>

#include "core/FileReader.h"

namespace host {

// Throws Error for a file that cannot be opened or read, is not a regular
// file, or holds more than maxBytes (then with the message tooLarge).
template <class Error>
std::string ReadInputFile(const std::string& path, size_t maxBytes, const std::string& tooLarge)
{
    std::string bytes;
    int error = 0;
    switch (ReadWholeFile(path.c_str(), maxBytes, bytes, error)) {
    case FileStatus::ok:
        return bytes;
    case FileStatus::cannotOpen:
        throw Error("cannot open '" + path + "': " + std::strerror(error));
    case FileStatus::notAFile:
        throw Error("cannot read '" + path + "': not a regular file");
    case FileStatus::tooLarge:
        throw Error(tooLarge);
    case FileStatus::readError:
        break;
    }
    throw Error("cannot read '" + path + "': " + std::strerror(error));
}

}  // namespace host
