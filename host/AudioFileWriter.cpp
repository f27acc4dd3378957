#include "host/AudioFileWriter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

AudioFileType AudioFileTypeFor(const std::string& path)
{
    if (EndsWithIgnoringCase(path, ".wav"))
        return AudioFileType::Wav;
    if (EndsWithIgnoringCase(path, ".flac"))
        return AudioFileType::Flac;
    throw HostError("cannot write '" + path + "': the output name must end in .wav or .flac");
}

AudioFileWriter::AudioFileWriter(const std::string& path, int sampleRate, int channels) : path_(path)
{
    const AudioFileType type = AudioFileTypeFor(path);
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw HostError("cannot write '" + path + "': " + std::strerror(errno));
    tempPath_ = name.data();
    fd_ = fd;
    // mkstemp makes the file private; give the result the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = type == AudioFileType::Wav ? (SF_FORMAT_WAV | SF_FORMAT_FLOAT) : (SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        const std::string why = sf_strerror(nullptr);
        Discard();
        throw HostError("cannot write '" + path + "': " + why);
    }
    // The peak chunk carries the time of writing; leave it out so the same
    // audio gives the same bytes.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter()
{
    if (!committed_)
        Discard();
}

void AudioFileWriter::Write(const float* interleaved, size_t frames)
{
    if (sf_writef_float(file_, interleaved, sf_count_t(frames)) != sf_count_t(frames))
        throw HostError("cannot write '" + path_ + "': " + sf_strerror(file_));
}

void AudioFileWriter::Commit()
{
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0)
        throw HostError("cannot write '" + path_ + "': " + sf_error_number(closed));
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        throw HostError("cannot write '" + path_ + "': " + std::strerror(errno));
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0)
        throw HostError("cannot write '" + path_ + "': " + std::strerror(errno));
    committed_ = true;
}

void AudioFileWriter::Discard()
{
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty())
        std::remove(tempPath_.c_str());
}

}  // namespace host
