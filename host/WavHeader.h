// The header of the WAV and RF64 files the audio writer makes (32-bit float
// audio, little-endian), and the read-back of such a header from a file.
//
// A plain WAV: RIFF, 'fmt ' (IEEE float), 'fact' (the frames), 'PAD ',
// 'data'. The pad chunk holds the place of a peak chunk, left out because
// it carries the time of writing: the audio starts where it always has.
// RF64: RF64, 'ds64' (the 64-bit sizes), 'fmt ' (extensible, float), 'PEAK'
// (each channel's largest magnitude and its frame, and the time of writing:
// two RF64 files of the same audio differ there), 'data'.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct WavPeak {
    float value = 0;
    uint64_t frame = 0;
};

// The header's bytes, before the audio.
size_t WavHeaderSize(bool rf64, int channels);

// Fills `out` (WavHeaderSize bytes) for `frames` frames of audio; `peaks`
// (one per channel) and `time` only go into an RF64 header.
void MakeWavHeader(uint8_t* out, bool rf64, int sampleRate, int channels, uint64_t frames, const WavPeak* peaks,
                   uint32_t time);

// Takes `frames` frames, the first of them frame `first` of the file, into
// each channel's peak: a larger magnitude than the peak so far, at the first
// frame where it occurs.
void TrackWavPeaks(WavPeak* peaks, int channels, const float* interleaved, size_t frames, uint64_t first);

// What a header read back describes.
struct WavDescription {
    int sampleRate = 0;
    int channels = 0;
    uint64_t frames = 0;  // whole frames of the data chunk that the file holds
};

// Reads the header of the WAV or RF64 file open as `fd` (from offset 0,
// leaving the file offset alone): nullptr with `out` filled, or why it
// cannot be read.
const char* ReadWavHeader(int fd, WavDescription& out);

}  // namespace host
