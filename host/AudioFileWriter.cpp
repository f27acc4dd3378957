#include "host/AudioFileWriter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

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

}  // namespace

// The library reaches the file through these, so that a failed write keeps
// its system error for the host's own message: the library's own is worded
// differently ("System error : ...").
struct AudioFileWriter::Io {
    static sf_count_t Length(void* self)
    {
        struct stat st {};
        return fstat(Fd(self), &st) == 0 ? sf_count_t(st.st_size) : -1;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self)
    {
        return sf_count_t(lseek(Fd(self), off_t(offset), whence));
    }
    static sf_count_t Read(void* to, sf_count_t count, void* self)
    {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = read(Fd(self), static_cast<char*>(to) + done, size_t(count - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        return done;
    }
    static sf_count_t Write(const void* from, sf_count_t count, void* self)
    {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = write(Fd(self), static_cast<const char*>(from) + done, size_t(count - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                static_cast<AudioFileWriter*>(self)->writeError_ = errno;
                break;
            }
            done += n;
        }
        return done;
    }
    static sf_count_t Tell(void* self) { return sf_count_t(lseek(Fd(self), 0, SEEK_CUR)); }
    static int Fd(void* self) { return static_cast<AudioFileWriter*>(self)->file_.fd(); }
};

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
    // A plain WAV while the audio fits one, else RF64. The choice is made
    // here, from the length announced, rather than by the library when the
    // file is closed: its RF64 header carries a peak chunk with the time of
    // writing, so the same audio would not give the same bytes.
    const uint64_t bytesPerFrame = sizeof(float) * uint64_t(channels);
    if (type == AudioFileType::Wav && frames <= wavDataLimit / bytesPerFrame)
        wavFrameLimit_ = wavDataLimit / bytesPerFrame;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    if (type == AudioFileType::Flac)
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    else
        info.format = (wavFrameLimit_ ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_FLOAT;
    static SF_VIRTUAL_IO io = {Io::Length, Io::Seek, Io::Read, Io::Write, Io::Tell};
    sound_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (!sound_)
        Fail(sf_strerror(nullptr));
    // The peak chunk carries the time of writing; leave it out where the
    // format allows, so the same audio gives the same bytes.
    sf_command(sound_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(sound_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter()
{
    if (sound_)
        sf_close(sound_);
}

void AudioFileWriter::Write(const float* interleaved, size_t frames)
{
    if (!sound_)
        file_.Fail("the file is already complete");
    // More audio than a plain WAV holds would wrap its sizes around.
    if (wavFrameLimit_ && written_ + frames > wavFrameLimit_)
        file_.Fail("the audio is longer than a WAV file can hold");
    if (sf_writef_float(sound_, interleaved, sf_count_t(frames)) != sf_count_t(frames))
        Fail(sf_strerror(sound_));
    written_ += frames;
}

void AudioFileWriter::Finish()
{
    if (!sound_)
        return;
    const int closed = sf_close(sound_);
    sound_ = nullptr;
    if (closed != 0 || writeError_)
        Fail(sf_error_number(closed));
    // Read the header back: a file that does not describe its audio is a
    // failure, never a success.
    const int fd = dup(file_.fd());
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        if (fd >= 0)
            close(fd);
        file_.Fail(std::strerror(errno));
    }
    SF_INFO info{};
    SNDFILE* check = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!check)
        file_.Fail(std::string("the finished file cannot be read back: ") + sf_strerror(nullptr));
    sf_close(check);
    if (uint64_t(info.frames) != written_ || info.channels != channels_ || info.samplerate != sampleRate_)
        file_.Fail("the finished file does not describe the audio written");
    file_.Finish();
}

void AudioFileWriter::Fail(const char* libraryError) const
{
    file_.Fail(writeError_ ? std::strerror(writeError_) : libraryError);
}

void AudioFileWriter::Commit()
{
    Finish();
    file_.Commit();
}

}  // namespace host
