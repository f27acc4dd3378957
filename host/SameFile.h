// The host's rule that the files one run reads and writes all differ:
// reading a file and writing it in one run, or writing two outputs onto one
// file, loses one of them.
#pragma once

#include <string>
#include <vector>

namespace host {

struct NamedFile {
    std::string role;  // how the user named it: "--save-state", "the MIDI file"
    std::string path;
};

// Throws HostError naming the first two that are the same file, however
// they are spelled (through links, "..", another folder name).
void CheckFilesDiffer(const std::vector<NamedFile>& files);

// Throws HostError when `file` is the same file as one of `others`.
void CheckFileDiffers(const NamedFile& file, const std::vector<NamedFile>& others);

}  // namespace host
