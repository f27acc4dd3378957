// Writes interleaved float audio to a WAV (32-bit float) or FLAC (24-bit)
// file, chosen by the file name's extension. The audio goes to a temporary
// file in the same folder, renamed over the target only by Commit: a failed
// or interrupted run leaves neither a partial file nor a changed target.
// Output is byte-for-byte the same for the same audio.
#pragma once

#include <cstddef>
#include <string>

#include "host/PendingFile.h"

struct sf_private_tag;

namespace host {

enum class AudioFileType { Wav, Flac };

// Throws HostError for a name without a .wav or .flac extension.
AudioFileType AudioFileTypeFor(const std::string& path);

class AudioFileWriter {
public:
    // Throws HostError when the temporary file cannot be made.
    AudioFileWriter(const std::string& path, int sampleRate, int channels);
    // Removes the temporary file unless Commit succeeded.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void Write(const float* interleaved, size_t frames);
    // Closes the file and moves it to the target path.
    void Commit();

private:
    PendingFile file_;
    sf_private_tag* sound_ = nullptr;
};

}  // namespace host
