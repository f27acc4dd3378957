/*
 * Turns interleaved float frames into a 24-bit FLAC stream written through a file descriptor, and
 * reads the description back from the start of such a file. Write() starts the encoder at its
 * first non-empty call, converts the samples piece by piece and hands them to libFLAC, which calls
 * back into Io for the descriptor; Finish() completes the stream. Errors come back as text, null
 * meaning success, except a shortage of memory, which is thrown as bad_alloc. A failure sticks:
 * later calls report it again instead of encoding.
 */
#include "host/FlacEncoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace host {

namespace {

constexpr unsigned kCompressionLevel = 5;
constexpr unsigned kBitsPerSample = 24;
constexpr size_t kPieceFrames = 4096;  // converted at a time

// Scales by 2^23 and clamps before converting, so 0.5 gives 4194304, -1.0 gives -8388608 and 1.0,
// one step too high for 24 bits, gives 8388607.
int32_t Sample24(float x)
{
    const float scaled = x * 8388608.0f;
    if (scaled >= 8388607.0f)
        return 8388607;
    if (scaled <= -8388608.0f)
        return -8388608;
#if defined(__SSE__)
    // The processor's conversion, to nearest with ties to even; a NaN
    // comes out as -2^31, as it always has.
    return _mm_cvtss_si32(_mm_set_ss(scaled));
#else
    return int32_t(std::lrint(scaled));
#endif
}

}  // namespace

// The encoder writes through the descriptor; a failure keeps its system
// error for the writer's message.
struct FlacEncoder::Io {
    static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t, uint32_t, void* self)
    {
        auto* e = static_cast<FlacEncoder*>(self);
        // write() may take only part of the buffer, so the loop goes on from where it stopped.
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = write(e->fd_, buffer + done, bytes - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A return of 0 sets no errno, so it is recorded as a full disk; otherwise writeError_
            // would stay 0 and the failure would lose its reason.
            if (n <= 0) {
                e->writeError_ = n < 0 ? errno : ENOSPC;
                return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
            }
            done += size_t(n);
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self)
    {
        auto* e = static_cast<FlacEncoder*>(self);
        if (lseek(e->fd_, off_t(offset), SEEK_SET) < 0) {
            e->writeError_ = errno;
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self)
    {
        auto* e = static_cast<FlacEncoder*>(self);
        // Moving by 0 from the current position reports the offset without changing it.
        const off_t at = lseek(e->fd_, 0, SEEK_CUR);
        if (at < 0) {
            e->writeError_ = errno;
            return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        }
        *offset = FLAC__uint64(at);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
};

FlacEncoder::FlacEncoder(int fd, int sampleRate, int channels)
    : fd_(fd), sampleRate_(sampleRate), channels_(channels), encoder_(FLAC__stream_encoder_new())
{
    if (!encoder_)
        throw std::bad_alloc();
}

FlacEncoder::~FlacEncoder()
{
    FLAC__stream_encoder_delete(encoder_);
}

// Settles the reason once and keeps it in failure_. A write error outranks a memory shortage and
// clears that flag, so it is returned as text; a shortage throws here, on this call and on each
// later one.
const char* FlacEncoder::Failed()
{
    if (!failure_) {
        const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder_);
        if (writeError_) {
            failure_ = std::strerror(writeError_);
            outOfMemory_ = false;
        } else if (outOfMemory_ || state == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR) {
            failure_ = "out of memory";
            outOfMemory_ = true;
        } else {
            failure_ = FLAC__StreamEncoderStateString[state];
        }
    }
    if (outOfMemory_)
        throw std::bad_alloc();
    return failure_;
}

const char* FlacEncoder::Start()
{
    started_ = true;
    if (!FLAC__stream_encoder_set_channels(encoder_, unsigned(channels_)) ||
        !FLAC__stream_encoder_set_sample_rate(encoder_, unsigned(sampleRate_)) ||
        !FLAC__stream_encoder_set_bits_per_sample(encoder_, kBitsPerSample) ||
        !FLAC__stream_encoder_set_compression_level(encoder_, kCompressionLevel))
        return Failed();
    // Allocated without throwing, so that the shortage is noted in outOfMemory_ and later calls to
    // Write() and Finish() report it too.
    samples_.reset(new (std::nothrow) int32_t[kPieceFrames * size_t(channels_)]);
    if (!samples_) {
        outOfMemory_ = true;
        return Failed();
    }
    const FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(encoder_, Io::Write, Io::Seek, Io::Tell, nullptr, this);
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return nullptr;
    // Initialising already writes the stream's header through Io::Write, so a full disk can show
    // up here, before any sample is encoded.
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR &&
        (writeError_ || FLAC__stream_encoder_get_state(encoder_) == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR))
        return Failed();
    // Settings the encoder refuses: a rate the streamable subset cannot
    // name in its frame headers.
    failure_ = "Error : problem with initialization of the flac decoder.";
    return failure_;
}

const char* FlacEncoder::Write(const float* interleaved, size_t frames)
{
    if (failure_ || outOfMemory_)
        return Failed();
    if (finished_)
        return "the stream is complete";
    // An empty call does not start the encoder, so a stream that never gets a frame leaves the
    // descriptor untouched.
    if (frames == 0)
        return nullptr;
    if (!started_)
        if (const char* why = Start())
            return why;
    const size_t channels = size_t(channels_);
    // With 10000 stereo frames the pieces are 4096, 4096 and 1808 frames, and the second starts at
    // float 8192. samples_ holds exactly one full piece.
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kPieceFrames, frames - done);
        const float* from = interleaved + done * channels;
        for (size_t i = 0; i < n * channels; ++i)
            samples_[i] = Sample24(from[i]);
        if (!FLAC__stream_encoder_process_interleaved(encoder_, samples_.get(), uint32_t(n)))
            return Failed();
        done += n;
    }
    return nullptr;
}

const char* FlacEncoder::Finish()
{
    if (failure_ || outOfMemory_)
        return Failed();
    // Nothing was started, or it is already complete: there is nothing to flush, and marking it
    // finished makes later non-failed calls to Write() refuse.
    if (finished_ || !started_) {
        finished_ = true;
        return nullptr;
    }
    finished_ = true;
    // A finish that ran short of memory for the last block can still answer
    // true: its state tells.
    if (!FLAC__stream_encoder_finish(encoder_) ||
        FLAC__stream_encoder_get_state(encoder_) != FLAC__STREAM_ENCODER_UNINITIALIZED || writeError_)
        return Failed();
    return nullptr;
}

// Returns null and fills `out`, or returns a reason and leaves `out` unchanged.
const char* ReadFlacDescription(int fd, FlacDescription& out)
{
    // "fLaC", then the first metadata block's header and the stream
    // description it must be.
    uint8_t b[42];
    size_t got = 0;
    while (got < sizeof b) {
        // pread leaves the descriptor's own position alone, so a reader sharing it is not
        // disturbed.
        const ssize_t n = pread(fd, b + got, sizeof b - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::strerror(errno);
        if (n == 0)
            break;
        got += size_t(n);
    }
    if (got < 4 || std::memcmp(b, "fLaC", 4) != 0)
        return "Format not recognised.";
    // The mask drops the last-block flag and leaves the block type, which must be 0 with a length
    // of 34. Marker, block header and body make 4 + 4 + 34 = 42 bytes, the size of b.
    if (got < sizeof b || (b[4] & 0x7F) != 0 || (uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7]) != 34)
        return "its header is incomplete";
    const uint8_t* info = b + 8;
    // The rate is 20 bits across three bytes: 0A C4 43 gives 0xA000 + 0xC40 + 4 = 44100.
    out.sampleRate = int(uint32_t(info[10]) << 12 | uint32_t(info[11]) << 4 | info[12] >> 4);
    // Stored as the count less one in three bits: in the same byte 43 they hold 1, meaning two
    // channels.
    out.channels = ((info[12] >> 1) & 7) + 1;
    // The frame count has 36 bits, the top four in the low half of byte 13; FLAC uses 0 for an
    // unknown length.
    out.frames = uint64_t(info[13] & 0x0F) << 32 | uint64_t(info[14]) << 24 | uint64_t(info[15]) << 16 |
                 uint64_t(info[16]) << 8 | info[17];
    return nullptr;
}

}  // namespace host
