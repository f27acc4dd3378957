// The audio writer: plain WAV while the audio fits one, RF64 beyond (with a
// small limit standing in for the 4 GiB of a real WAV file), FLAC, and
// nothing at the target before Commit.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/AudioFileWriter.h"
#include "host/HostError.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class AudioWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "lumra-writer-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Bytes(const std::string& name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Reads the file back: its frames, rate and channels and every sample.
    std::vector<float> Read(const std::string& name, SF_INFO& info) const
    {
        info = {};
        SNDFILE* f = sf_open((dir / name).c_str(), SFM_READ, &info);
        if (!f) {
            ADD_FAILURE() << name << ": " << sf_strerror(nullptr);
            return {};
        }
        std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
        EXPECT_EQ(sf_readf_float(f, samples.data(), info.frames), info.frames);
        sf_close(f);
        return samples;
    }

    static std::vector<float> Ramp(size_t frames)
    {
        std::vector<float> s(frames * 2);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = std::sin(float(i) * 0.01f) * 0.5f;
        return s;
    }

    void WriteFile(const std::string& name, const std::vector<float>& audio, uint64_t limit)
    {
        AudioFileWriter w((dir / name).string(), 48000, 2, audio.size() / 2, limit);
        // In pieces, as the player writes.
        for (size_t done = 0; done < audio.size() / 2; done += 700)
            w.Write(audio.data() + 2 * done, std::min<size_t>(700, audio.size() / 2 - done));
        w.Commit();
    }

    fs::path dir;
};

TEST_F(AudioWriter, AudioLongerThanAPlainWavFileAllowsIsWrittenAsRf64)
{
    // 8 bytes a frame: 2000 frames fit a limit of 16000 bytes, 2001 do not.
    constexpr uint64_t kLimit = 16000;
    struct Case {
        const char* name;
        size_t frames;
        const char* magic;
    };
    const Case cases[] = {
        {"short.wav", 100, "RIFF"},
        {"limit.wav", 2000, "RIFF"},
        {"long.wav", 2001, "RF64"},
        {"longer.wav", 50000, "RF64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> audio = Ramp(c.frames);
        WriteFile(c.name, audio, kLimit);
        const std::string bytes = Bytes(c.name);
        EXPECT_EQ(bytes.substr(0, 4), c.magic);
        EXPECT_EQ(bytes.substr(8, 4), "WAVE");
        SF_INFO info;
        EXPECT_EQ(Read(c.name, info), audio);
        EXPECT_EQ(info.frames, sf_count_t(c.frames));
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    }
    // The plain file's RIFF size is the file's length less 8.
    const std::string plain = Bytes("limit.wav");
    const uint32_t riff = uint8_t(plain[4]) | uint8_t(plain[5]) << 8 | uint8_t(plain[6]) << 16 | uint32_t(uint8_t(plain[7])) << 24;
    EXPECT_EQ(riff, plain.size() - 8);
    // Without a limit of its own the writer keeps the plain form.
    WriteFile("default.wav", Ramp(50000), kWavDataLimit);
    EXPECT_EQ(Bytes("default.wav").substr(0, 4), "RIFF");

    // More audio than announced: a plain WAV never grows past the limit.
    const std::vector<float> audio = Ramp(2001);
    AudioFileWriter w((dir / "over.wav").string(), 48000, 2, 100, kLimit);
    w.Write(audio.data(), 2000);
    try {
        w.Write(audio.data(), 1);
        ADD_FAILURE() << "a plain WAV grew past its limit";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("longer than a WAV file can hold"), std::string::npos) << e.what();
    }
}

TEST_F(AudioWriter, FlacHoldsTheAudioAtTwentyFourBits)
{
    const std::vector<float> audio = Ramp(5000);
    WriteFile("a.flac", audio, 16);
    SF_INFO info;
    const std::vector<float> back = Read("a.flac", info);
    ASSERT_EQ(back.size(), audio.size());
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    for (size_t i = 0; i < audio.size(); ++i)
        ASSERT_NEAR(back[i], audio[i], 1.0 / (1 << 23)) << i;
}

TEST_F(AudioWriter, NothingReachesTheTargetBeforeCommit)
{
    const std::string target = (dir / "out.wav").string();
    std::ofstream(target) << "old";
    {
        AudioFileWriter w(target, 8000, 2, 10);
        const std::vector<float> audio = Ramp(10);
        w.Write(audio.data(), 10);
        w.Finish();  // complete, but not yet in place
        EXPECT_EQ(Bytes("out.wav"), "old");
    }
    // Dropped without Commit: the temporary file is gone, the target kept.
    EXPECT_EQ(Bytes("out.wav"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_THROW(AudioFileWriter((dir / "out.mp3").string(), 8000, 2, 10), HostError);
    fs::create_directory(dir / "folder.wav");
    try {
        AudioFileWriter w((dir / "folder.wav").string(), 8000, 2, 10);
        ADD_FAILURE() << "a folder accepted as the target";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("it is a folder"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace host
