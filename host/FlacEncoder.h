// 24-bit FLAC through libFLAC's stream encoder, written to a file
// descriptor, and the read-back of a FLAC file's stream description.
//
// The encoder runs at compression level 5 with no metadata of its own (the
// encoder adds its vorbis comment, which names the library's version), and
// is started by the first audio written: with no audio, nothing is written
// at all. Float samples become 24-bit ones as x * 2^23, rounded to the
// nearest (ties to even), anything from 2^23 - 1 up held at 8388607 and
// anything from -2^23 down at -8388608. The finish rewrites the stream
// description (length, frame sizes, MD5) at the file's start.
//
// The encoder reports every failure as its state, also one of memory: a
// call answers nullptr when it succeeded, else why it failed (the system's
// reason when a write to the file failed), and throws std::bad_alloc when
// memory ran out. A failure is final: every later call answers it again.
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace host {

class FlacEncoder {
public:
    // Throws std::bad_alloc.
    FlacEncoder(int fd, int sampleRate, int channels);
    ~FlacEncoder();
    FlacEncoder(const FlacEncoder&) = delete;
    FlacEncoder& operator=(const FlacEncoder&) = delete;

    const char* Write(const float* interleaved, size_t frames);
    // Encodes what is held back and completes the stream (once).
    const char* Finish();

private:
    struct Io;
    const char* Start();
    // Why the encoder stopped, and whether for memory.
    const char* Failed();

    int fd_;
    int sampleRate_;
    int channels_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    std::unique_ptr<int32_t[]> samples_;  // one piece of converted audio
    bool started_ = false;
    bool finished_ = false;
    bool outOfMemory_ = false;
    int writeError_ = 0;  // errno of the first failed write or seek
    const char* failure_ = nullptr;
};

// What a FLAC file's stream description says.
struct FlacDescription {
    int sampleRate = 0;
    int channels = 0;
    uint64_t frames = 0;
};

// Reads the stream description at the start of the FLAC file open as `fd`
// (leaving the file offset alone): nullptr with `out` filled, or why it
// cannot be read.
const char* ReadFlacDescription(int fd, FlacDescription& out);

}  // namespace host
