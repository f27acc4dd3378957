/*
 * Builds the header that goes in front of 32-bit float audio, in a plain RIFF form or an RF64 form
 * with 64-bit sizes, and reads either form back from a file descriptor. The header's length
 * depends only on the form and the channel count, so a header can be written over an earlier one
 * without moving the audio. Peaks gathered block by block while the audio passes end up in the
 * RF64 form alone. Reading walks the chunks until the audio data and reports failure as text, with
 * null for success.
 */
#include "host/WavHeader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace host {

namespace {

static_assert(std::endian::native == std::endian::little, "the audio is written as it lies in memory");

constexpr uint32_t kFloatFormat = 3;           // WAVE_FORMAT_IEEE_FLOAT
constexpr uint32_t kExtensibleFormat = 0xFFFE;  // WAVE_FORMAT_EXTENSIBLE
// The float subformat's GUID, as stored.
constexpr uint8_t kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The speaker positions a channel count is taken to mean (front left and
// right for stereo); none for counts with no common layout.
uint32_t ChannelMask(int channels)
{
    switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 4: return 0x33;
    case 6: return 0x3F;
    case 8: return 0xFF;
    default: return 0;
    }
}

// A write cursor that moves past whatever it stores and knows no end: the buffer must hold all
// that WavHeaderSize counts.
class Out {
public:
    explicit Out(uint8_t* at) : at_(at) {}
    void Tag(const char* tag)
    {
        std::memcpy(at_, tag, 4);
        at_ += 4;
    }
    void U16(uint32_t v) { Put(v, 2); }
    void U32(uint64_t v) { Put(v, 4); }  // the low 32 bits
    void U64(uint64_t v) { Put(v, 8); }
    void Zeros(size_t n)
    {
        std::memset(at_, 0, n);
        at_ += n;
    }
    void Bytes(const uint8_t* b, size_t n)
    {
        std::memcpy(at_, b, n);
        at_ += n;
    }

private:
    void Put(uint64_t v, int bytes)
    {
        // Lowest byte first, whatever the type's width: 0xFFFE as two bytes is stored as FE FF.
        for (int i = 0; i < bytes; ++i)
            *at_++ = uint8_t(v >> (8 * i));
    }
    uint8_t* at_;
};

// A peak as the chunk stores it: the float's own bits, but a magnitude under
// 1e-30 (a denormal among them) as zero and an infinite one as 0.5.
uint32_t PeakBits(float peak)
{
    if (std::fabs(double(peak)) < 1e-30)
        return 0;
    // The sign outlives the replacement: minus infinity becomes 0xBF000000, which is -0.5.
    const uint32_t sign = std::bit_cast<uint32_t>(peak) & 0x80000000u;
    return std::isinf(peak) ? sign | 0x3F000000u : std::bit_cast<uint32_t>(peak);
}

uint32_t Get16(const uint8_t* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8;
}

uint32_t Get32(const uint8_t* b)
{
    return Get16(b) | Get16(b + 2) << 16;
}

uint64_t Get64(const uint8_t* b)
{
    // The upper half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return Get32(b) | uint64_t(Get32(b + 4)) << 32;
}

// All of `size` bytes at `offset`: 1, or 0 when the file ends first, or -1
// with errno.
int ReadAt(int fd, uint8_t* to, size_t size, uint64_t offset)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = pread(fd, to + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // The file ended before `size` bytes were there; bytes already read stay in `to`, but the
        // caller gets 0.
        if (n == 0)
            return 0;
        done += size_t(n);
    }
    return 1;
}

constexpr const char* kNotRecognised = "Format not recognised.";
constexpr const char* kIncomplete = "its header is incomplete";

}  // namespace

// Must agree byte for byte with what MakeWavHeader writes. For stereo the peak chunk takes 32
// bytes, which gives 88 for RIFF and 136 for RF64.
size_t WavHeaderSize(bool rf64, int channels)
{
    const size_t peak = 8 + 8 + 8 * size_t(channels);
    return rf64 ? 12 + 36 + 48 + peak + 8 : 12 + 24 + 12 + peak + 8;
}

void MakeWavHeader(uint8_t* out, bool rf64, int sampleRate, int channels, uint64_t frames, const WavPeak* peaks,
                   uint32_t time)
{
    const size_t header = WavHeaderSize(rf64, channels);
    const uint32_t frameBytes = 4 * uint32_t(channels);
    const uint64_t data = frames * frameBytes;
    const uint32_t byteRate = uint32_t(sampleRate) * frameBytes;  // as the field holds it
    const size_t peakPayload = 8 + 8 * size_t(channels);
    Out o(out);
    if (!rf64) {
        o.Tag("RIFF");
        // The size leaves out the tag and this field itself: 1000 stereo frames give 88 + 8000 - 8
        // = 8080. Only the low 32 bits are kept, so longer audio needs the RF64 form.
        o.U32(header + data - 8);
        o.Tag("WAVE");
        o.Tag("fmt ");
        o.U32(16);
        o.U16(kFloatFormat);
        o.U16(uint32_t(channels));
        o.U32(uint32_t(sampleRate));
        o.U32(byteRate);
        o.U16(frameBytes);
        o.U16(32);
        o.Tag("fact");
        o.U32(4);
        o.U32(frames);
        // Filler of the same size as the RF64 form's PEAK chunk; `peaks` and `time` are not read
        // in this form.
        o.Tag("PAD ");
        o.U32(peakPayload);
        o.Zeros(peakPayload);
        o.Tag("data");
        o.U32(data);
        return;
    }
    o.Tag("RF64");
    o.U32(0xFFFFFFFF);
    o.Tag("WAVE");
    o.Tag("ds64");
    o.U32(28);
    o.U64(header + data - 8);
    o.U64(data);
    o.U64(frames);
    o.U32(0);  // no table of further chunk sizes
    o.Tag("fmt ");
    // The 16 plain bytes, 2 for the extension's size and the extension's 22.
    o.U32(40);
    o.U16(kExtensibleFormat);
    o.U16(uint32_t(channels));
    o.U32(uint32_t(sampleRate));
    o.U32(byteRate);
    o.U16(frameBytes);
    o.U16(32);
    o.U16(22);  // the extension's size
    o.U16(32);  // valid bits
    o.U32(ChannelMask(channels));
    o.Bytes(kFloatGuid, sizeof kFloatGuid);
    o.Tag("PEAK");
    o.U32(peakPayload);
    o.U32(1);  // version
    o.U32(time);
    for (int c = 0; c < channels; ++c) {
        o.U32(PeakBits(peaks[c].value));
        o.U32(peaks[c].frame);
    }
    o.Tag("data");
    o.U32(0xFFFFFFFF);  // the size is in ds64
}

// Carries the running peaks over one more block, which must hold at least one frame since each
// channel's first sample is read up front. `first` is the block's position in the whole audio.
void TrackWavPeaks(WavPeak* peaks, int channels, const float* interleaved, size_t frames, uint64_t first)
{
    const size_t count = frames * size_t(channels);
    for (int c = 0; c < channels; ++c) {
        float peak = std::fabs(interleaved[c]);
        size_t at = 0;
        for (size_t k = size_t(c); k < count; k += size_t(channels))
            if (peak < std::fabs(interleaved[k])) {
                peak = std::fabs(interleaved[k]);
                at = k;
            }
        // Strictly greater, so the earliest of equal peaks keeps its frame. `at` is a sample
        // index: in stereo, index 7 is the right channel of frame 3, since 7 / 2 = 3.
        if (peak > peaks[c].value) {
            peaks[c].value = peak;
            peaks[c].frame = first + at / size_t(channels);
        }
    }
}

// Uses positioned reads, so the descriptor's own offset stays put. `out` may be partly filled when
// an error is returned, and a system error's text should be used before another strerror call.
const char* ReadWavHeader(int fd, WavDescription& out)
{
    uint8_t head[12];
    int got = ReadAt(fd, head, sizeof head, 0);
    if (got < 0)
        return std::strerror(errno);
    const bool rf64 = got && std::memcmp(head, "RF64", 4) == 0;
    if (!got || (!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0)
        return kNotRecognised;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return std::strerror(errno);
    const uint64_t length = uint64_t(st.st_size);
    uint64_t rf64Data = 0;
    bool haveFormat = false;
    uint32_t blockAlign = 0;
    for (uint64_t at = 12;;) {
        uint8_t chunk[8];
        if ((got = ReadAt(fd, chunk, sizeof chunk, at)) <= 0)
            return got < 0 ? std::strerror(errno) : kIncomplete;
        const uint32_t size = Get32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat || blockAlign == 0)
                return kIncomplete;
            // In RF64 an all-ones size defers to the ds64 chunk, which has to come earlier;
            // without one the count is 0 frames.
            const uint64_t bytes = rf64 && size == 0xFFFFFFFF ? rf64Data : size;
            // Counts only whole frames really present. With audio from byte 88 of a 1000-byte
            // stereo float file, 912 bytes remain, so at most 114 frames are reported whatever the
            // chunk claims. The inner min keeps the unsigned subtraction from wrapping.
            out.frames = std::min(bytes, length - std::min(length, at + 8)) / blockAlign;
            return nullptr;
        }
        const bool ds64 = rf64 && std::memcmp(chunk, "ds64", 4) == 0;
        const bool format = std::memcmp(chunk, "fmt ", 4) == 0;
        if (ds64 || format) {
            uint8_t body[28];
            const size_t need = ds64 ? 28 : 16;
            if (size < need)
                return kIncomplete;
            if ((got = ReadAt(fd, body, need, at + 8)) <= 0)
                return got < 0 ? std::strerror(errno) : kIncomplete;
            if (ds64) {
                // The first 8 bytes hold the RIFF size, which is not needed here.
                rf64Data = Get64(body + 8);
            } else {
                haveFormat = true;
                out.channels = int(Get16(body + 2));
                out.sampleRate = int(Get32(body + 4));
                blockAlign = Get16(body + 12);
            }
        }
        // Chunks are padded to an even length, the pad byte not being counted in the size: a
        // 5-byte body moves on by 14. The 64-bit position cannot wrap on a huge size; the next
        // read then finds the file's end.
        at += 8 + uint64_t(size) + (size & 1);
    }
}

}  // namespace host
