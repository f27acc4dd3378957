// Writes interleaved float audio to a WAV (32-bit float) or FLAC (24-bit)
// file, chosen by the file name's extension. The audio goes to a temporary
// file in the same folder, renamed over the target only by Commit: a failed
// or interrupted run leaves neither a partial file nor a changed target.
// Output is byte-for-byte the same for the same audio (but for an RF64
// file's time of writing, WavHeader.h).
//
// A WAV file is a plain WAV while the audio fits one and RF64 beyond: a
// plain WAV's sizes are 32-bit, so longer audio needs the 64-bit sizes of
// RF64 instead of a header whose sizes wrap around. The WAV and RF64 files
// are the writer's own (WavHeader.h); FLAC goes through libFLAC's encoder
// (FlacEncoder.h). Memory that runs out is thrown as std::bad_alloc; like
// every failure, it leaves the target as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/PendingFile.h"
#include "host/WavHeader.h"

namespace host {

enum class AudioFileType { Wav, Flac };

// Throws HostError for a name without a .wav or .flac extension.
AudioFileType AudioFileTypeFor(const std::string& path);

// The most audio bytes a plain WAV file is written with: its RIFF size
// counts the whole file in 32 bits, and the header needs some of them.
inline constexpr uint64_t kWavDataLimit = 0xFFFFFFFFu - 4096;

class FlacEncoder;

class AudioFileWriter {
public:
    // `frames` is how much audio will be written; WAV audio of more than
    // `wavDataLimit` bytes is written as RF64, and a plain WAV refuses to
    // grow past it. Throws HostError when the target or the temporary file
    // is unusable, or the format cannot hold the rate or the channels.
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
    // Writes all of the bytes at `at`, or at the file's offset for -1;
    // false with writeError_.
    bool WriteBytes(const void* data, size_t size, int64_t at);
    // A HostError with the system's reason when a write failed, else `why`.
    [[noreturn]] void Fail(const char* why) const;

    PendingFile file_;
    bool rf64_ = false;
    int sampleRate_;
    int channels_;
    uint64_t written_ = 0;
    uint64_t wavFrameLimit_ = 0;  // 0: no limit (FLAC, RF64)
    int writeError_ = 0;          // errno of the first failed write
    bool closed_ = false;         // no more audio: Finish has begun
    bool finished_ = false;       // Finish succeeded
    std::vector<uint8_t> header_;  // a WAV's header
    std::vector<WavPeak> peaks_;   // an RF64 file's, one per channel
    std::unique_ptr<FlacEncoder> flac_;
};

}  // namespace host
