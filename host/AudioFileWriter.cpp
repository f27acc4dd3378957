#include "host/AudioFileWriter.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/FlacEncoder.h"
#include "host/HostError.h"

namespace host {

namespace {

bool EndsWithIgnoringCase(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

// Why the format cannot hold the rate or the channels, in the words the
// writer has always used; nullptr when it can.
const char* Unwritable(AudioFileType type, int sampleRate, int channels)
{
    if (channels < 1 || channels > (type == AudioFileType::Flac ? 8 : 1024) || sampleRate < 0)
        return "Format not recognised.";
    if (type == AudioFileType::Flac && (sampleRate < 1 || sampleRate > 655350))
        return "Error : flac does not support this sample rate.";
    if (sampleRate == 0)
        return "Internal error : SF_INFO struct incomplete.";
    return nullptr;
}

}  // namespace

AudioFileType AudioFileTypeFor(const std::string& path)
{
    if (EndsWithIgnoringCase(path, ".wav"))
        return AudioFileType::Wav;
    if (EndsWithIgnoringCase(path, ".flac"))
        return AudioFileType::Flac;
    throw HostError("cannot write '" + path + "': the output name must end in .wav or .flac");
}

AudioFileWriter::AudioFileWriter(const std::string& path, int sampleRate, int channels, uint64_t frames,
                                 uint64_t wavDataLimit)
    : file_(path), sampleRate_(sampleRate), channels_(channels)
{
    const AudioFileType type = AudioFileTypeFor(path);
    if (const char* why = Unwritable(type, sampleRate, channels))
        file_.Fail(why);
    if (type == AudioFileType::Flac) {
        flac_ = std::make_unique<FlacEncoder>(file_.fd(), sampleRate, channels);
        return;
    }
    // A plain WAV while the audio fits one, else RF64. The choice is made
    // here, from the length announced, rather than when the file is
    // complete: its RF64 header carries a peak chunk with the time of
    // writing, so the same audio would not give the same bytes.
    const uint64_t bytesPerFrame = sizeof(float) * uint64_t(channels);
    if (frames <= wavDataLimit / bytesPerFrame)
        wavFrameLimit_ = wavDataLimit / bytesPerFrame;
    rf64_ = wavFrameLimit_ == 0;
    header_.resize(WavHeaderSize(rf64_, channels));
    if (rf64_)
        peaks_.resize(size_t(channels));
    // The header goes first, for no audio yet; the audio follows it.
    MakeWavHeader(header_.data(), rf64_, sampleRate_, channels_, 0, peaks_.data(), uint32_t(std::time(nullptr)));
    if (!WriteBytes(header_.data(), header_.size(), -1))
        Fail(nullptr);
}

AudioFileWriter::~AudioFileWriter() = default;

bool AudioFileWriter::WriteBytes(const void* data, size_t size, int64_t at)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = at < 0 ? write(file_.fd(), bytes + done, size - done)
                                 : pwrite(file_.fd(), bytes + done, size - done, off_t(at + int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (!writeError_)
                writeError_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void AudioFileWriter::Write(const float* interleaved, size_t frames)
{
    if (closed_)
        file_.Fail("the file is already complete");
    // More audio than a plain WAV holds would wrap its sizes around.
    if (wavFrameLimit_ && written_ + frames > wavFrameLimit_)
        file_.Fail("the audio is longer than a WAV file can hold");
    if (frames == 0)
        return;
    if (flac_) {
        if (const char* why = flac_->Write(interleaved, frames))
            Fail(why);
    } else {
        if (rf64_)
            TrackWavPeaks(peaks_.data(), channels_, interleaved, frames, written_);
        if (!WriteBytes(interleaved, frames * sizeof(float) * size_t(channels_), -1))
            Fail(nullptr);
    }
    written_ += frames;
}

void AudioFileWriter::Finish()
{
    if (finished_)
        return;
    closed_ = true;
    if (flac_) {
        if (const char* why = flac_->Finish())
            Fail(why);
    } else {
        MakeWavHeader(header_.data(), rf64_, sampleRate_, channels_, written_, peaks_.data(),
                      uint32_t(std::time(nullptr)));
        if (!WriteBytes(header_.data(), header_.size(), 0))
            Fail(nullptr);
    }
    if (writeError_)
        Fail(nullptr);
    // Read the header back: a file that does not describe its audio is a
    // failure, never a success.
    const char* unreadable;
    int rate = 0, channels = 0;
    uint64_t frames = 0;
    if (flac_) {
        FlacDescription d;
        unreadable = ReadFlacDescription(file_.fd(), d);
        rate = d.sampleRate, channels = d.channels, frames = d.frames;
    } else {
        WavDescription d;
        unreadable = ReadWavHeader(file_.fd(), d);
        rate = d.sampleRate, channels = d.channels, frames = d.frames;
    }
    if (unreadable)
        file_.Fail(std::string("the finished file cannot be read back: ") + unreadable);
    if (frames != written_ || channels != channels_ || rate != sampleRate_)
        file_.Fail("the finished file does not describe the audio written");
    file_.Finish();
    finished_ = true;
}

void AudioFileWriter::Fail(const char* why) const
{
    file_.Fail(writeError_ ? std::strerror(writeError_) : why);
}

void AudioFileWriter::Commit()
{
    Finish();
    file_.Commit();
}

}  // namespace host
