// Writes interleaved float audio to a WAV (32-bit float) or FLAC (24-bit)
// file, chosen by the file name's extension. The audio goes to a temporary
// file in the same folder, renamed over the target only by Commit: a failed
// or interrupted run leaves neither a partial file nor a changed target.
// Output is byte-for-byte the same for the same audio.
//
// A WAV file is a plain WAV while the audio fits one and RF64 beyond: a
// plain WAV's sizes are 32-bit, so longer audio needs the 64-bit sizes of
// RF64 instead of a header whose sizes wrap around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/PendingFile.h"

struct sf_private_tag;

namespace host {

enum class AudioFileType { Wav, Flac };

// Throws HostError for a name without a .wav or .flac extension.
AudioFileType AudioFileTypeFor(const std::string& path);

// The most audio bytes a plain WAV file is written with: its RIFF size
// counts the whole file in 32 bits, and the header needs some of them.
inline constexpr uint64_t kWavDataLimit = 0xFFFFFFFFu - 4096;

class AudioFileWriter {
public:
    // `frames` is how much audio will be written; WAV audio of more than
    // `wavDataLimit` bytes is written as RF64, and a plain WAV refuses to
    // grow past it. Throws HostError when the target or the temporary file
    // is unusable.
    AudioFileWriter(const std::string& path, int sampleRate, int channels, uint64_t frames,
                    uint64_t wavDataLimit = kWavDataLimit);
    // Removes the temporary file unless Commit succeeded.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void Write(const float* interleaved, size_t frames);
    // Completes the file and reads its header back: HostError unless it
    // describes exactly the audio written. The target is not touched yet.
    void Finish();
    // Finishes the file if need be and moves it to the target path.
    void Commit();

private:
    struct Io;
    // A HostError with the system's reason when a write failed, else the
    // library's.
    [[noreturn]] void Fail(const char* libraryError) const;

    PendingFile file_;
    sf_private_tag* sound_ = nullptr;
    int sampleRate_;
    int channels_;
    uint64_t written_ = 0;
    uint64_t wavFrameLimit_ = 0;  // 0: no limit (FLAC, RF64)
    int writeError_ = 0;          // errno of the first failed write
};

}  // namespace host
