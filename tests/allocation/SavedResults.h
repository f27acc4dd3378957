#pragma once
// What a save handed out or left behind, as text two runs can be compared
// by: a saved state key by key, a folder file by file, and the count of
// the process's open descriptors.
#include <string>

#include "cf/CoreFoundation.h"

namespace saved_results {

// Every key of a state with its value, the keys in order; data by its
// length and a hash of its bytes.
std::string Described(CFTypeRef state);
// The folder's files, each with its size and a hash of its contents.
std::string Listing(const std::string& folder);
int OpenDescriptors();
// A new, empty folder for a save to write into (empty when none can be
// made): in memory where there is such a file system, as the saves flush
// their files to disk, hundreds of times in a case.
std::string MakeFolder();

}  // namespace saved_results
