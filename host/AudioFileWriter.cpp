#include "host/AudioFileWriter.h"

#include <sndfile.h>

#include <cctype>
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

AudioFileWriter::AudioFileWriter(const std::string& path, int sampleRate, int channels) : file_(path)
{
    const AudioFileType type = AudioFileTypeFor(path);
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = type == AudioFileType::Wav ? (SF_FORMAT_WAV | SF_FORMAT_FLOAT) : (SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    sound_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!sound_)
        file_.Fail(sf_strerror(nullptr));
    // The peak chunk carries the time of writing; leave it out so the same
    // audio gives the same bytes.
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
    if (sf_writef_float(sound_, interleaved, sf_count_t(frames)) != sf_count_t(frames))
        file_.Fail(sf_strerror(sound_));
}

void AudioFileWriter::Commit()
{
    const int closed = sf_close(sound_);
    sound_ = nullptr;
    if (closed != 0)
        file_.Fail(sf_error_number(closed));
    file_.Commit();
}

}  // namespace host
