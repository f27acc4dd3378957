// The audio writer's bytes against the sound-file library's, written with
// the settings the host's files have always had (no peak chunk asked for,
// clipping on): a seeded random search over WAV, RF64 and FLAC files of
// random rates, lengths, pieces and sample values, the edges of the 24-bit
// range among them. The library's RF64 header carries a time of writing,
// so those four bytes are held to the moment of writing instead. The
// writer's refusals of rates and channel counts are the library's too, and
// its read-back of a header says what the library reads from it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "host/AudioFileWriter.h"
#include "host/FlacEncoder.h"
#include "host/HostError.h"
#include "host/WavHeader.h"

namespace host {
namespace {

namespace fs = std::filesystem;

enum class Kind { Wav, Rf64, Flac };

const char* Name(Kind k)
{
    return k == Kind::Wav ? "wav" : k == Kind::Rf64 ? "rf64" : "flac";
}

// Where an RF64 header keeps the time of writing: after RF64, ds64 and
// fmt, the peak chunk's id, size and version.
constexpr size_t kRf64Time = 12 + 36 + 48 + 12;

class AudioBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "lumra-bytes-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Bytes(const fs::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The library's file, written in the same pieces, or its reason for
    // refusing the audio.
    std::string Reference(Kind kind, int rate, int channels, const std::vector<float>& audio,
                          const std::vector<size_t>& pieces, std::string& refused)
    {
        const fs::path path = dir / (std::string("reference.") + (kind == Kind::Flac ? "flac" : "wav"));
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = kind == Kind::Flac  ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24
                      : kind == Kind::Wav ? SF_FORMAT_WAV | SF_FORMAT_FLOAT
                                          : SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!f) {
            ADD_FAILURE() << sf_strerror(nullptr);
            return {};
        }
        sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        size_t done = 0;
        for (size_t n : pieces) {
            if (sf_writef_float(f, audio.data() + done * size_t(channels), sf_count_t(n)) != sf_count_t(n)) {
                refused = sf_strerror(f);
                break;
            }
            done += n;
        }
        EXPECT_EQ(sf_close(f), 0);
        std::string bytes = Bytes(path);
        fs::remove(path);
        return bytes;
    }

    // The writer's file, or the message it failed with.
    std::string Written(Kind kind, int rate, int channels, const std::vector<float>& audio,
                        const std::vector<size_t>& pieces, std::string& failure)
    {
        const fs::path path = dir / (std::string("out.") + (kind == Kind::Flac ? "flac" : "wav"));
        const uint64_t frames = audio.size() / size_t(channels);
        try {
            // RF64 is forced by a limit that no audio fits (announced as at
            // least one frame, so that none is written too).
            AudioFileWriter w(path.string(), rate, channels, kind == Kind::Rf64 ? frames + 1 : frames,
                              kind == Kind::Rf64 ? 0 : kWavDataLimit);
            size_t done = 0;
            for (size_t n : pieces) {
                w.Write(audio.data() + done * size_t(channels), n);
                done += n;
            }
            w.Commit();
        } catch (const HostError& e) {
            failure = e.message();
            return {};
        }
        std::string bytes = Bytes(path);
        fs::remove(path);
        return bytes;
    }

    fs::path dir;
};

// Values a sample may take: in range, at and around full scale, beyond it,
// tiny and denormal, zeros of both signs, and halfway between two 24-bit
// steps (where rounding goes to the even one).
float SpecialValue(std::mt19937_64& random, bool withNaN)
{
    const float sign = random() & 1 ? -1.0f : 1.0f;
    const float step = 1.0f / 8388608.0f;
    switch (random() % (withNaN ? 15 : 14)) {
    case 0: return sign;
    case 1: return sign * std::nextafter(1.0f, 0.0f);
    case 2: return sign * std::nextafter(1.0f, 2.0f);
    case 3: return sign * (1.0f - step);                 // 8388607 / 2^23
    case 4: return sign * (1.0f - 1.5f * step);          // a tie just under the top
    case 5: return sign * std::ldexp(1.0f, -(int(random() % 30) + 1)) * (1.0f + 0.5f * step * 4096);
    case 6: return sign * 0.0f;
    case 7: return sign * std::numeric_limits<float>::denorm_min() * float(random() % 1000 + 1);
    case 8: return sign * (random() & 2 ? 1e-30f : 9.9e-31f);
    case 9: return sign * (float(random() % 100) + 1.5f);  // far beyond
    case 10: return sign * std::numeric_limits<float>::infinity();
    case 11: return sign * (float(int64_t(random() % 16777216) - 8388608) + 0.5f) * step;  // a tie
    case 12: return sign * std::numeric_limits<float>::max();
    case 13: return sign * (8388606.5f * step);
    default: return std::numeric_limits<float>::quiet_NaN();
    }
}

// A sample of a tail dying away: tiny, around the smallest magnitude an
// RF64 peak chunk tells from zero, denormal or zero.
float TinyValue(std::mt19937_64& random)
{
    const float sign = random() & 1 ? -1.0f : 1.0f;
    switch (random() % 4) {
    case 0: return sign * std::ldexp(1.0f, -int(random() % 60 + 70));  // 2^-70 .. 2^-129
    case 1: return sign * (random() & 2 ? 1e-30f : 9.9e-31f);
    case 2: return sign * std::numeric_limits<float>::denorm_min() * float(random() % 1000 + 1);
    default: return sign * 0.0f;
    }
}

// Audio as a unit makes it (tones, a little noise, runs held at full scale
// by its saturation, a tail dying away), with special values strewn in.
std::vector<float> RandomAudio(std::mt19937_64& random, size_t frames, int channels, bool withNaN)
{
    std::vector<float> audio(frames * size_t(channels));
    const double pitch = 0.001 + double(random() % 1000) * 1e-4;
    const double level = double(random() % 1300) / 1000.0;
    const unsigned specials = unsigned(random() % 5);  // none, some, many, nearly all, all tiny
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (size_t i = 0; i < audio.size(); ++i) {
        if (specials == 4) {
            audio[i] = TinyValue(random);
            continue;
        }
        const double t = double(i / size_t(channels));
        float v = float(level * std::sin(pitch * t) + 0.3 * std::sin(pitch * 3.7 * t + double(i % 2)));
        v = std::max(-1.0f, std::min(1.0f, v)) + 1e-4f * noise(random);
        const unsigned roll = unsigned(random() % 1000);
        if ((specials == 1 && roll < 5) || (specials == 2 && roll < 200) || (specials == 3 && roll < 950))
            v = SpecialValue(random, withNaN);
        audio[i] = v;
    }
    return audio;
}

TEST_F(AudioBytes, EveryFileIsTheLibrarysForTheSameAudio)
{
    const uint64_t seed = 0x5eed'a0d1'0f11e5ull;
    std::mt19937_64 random(seed);
    constexpr int kBlock = 4096;  // FLAC's block size at level 5
    int refusals = 0;
    for (int trial = 0; trial < 150; ++trial) {
        const Kind kind = Kind(trial % 3);
        const int channels = int(random() % 2) + 1;
        // Most at rates FLAC can stream; the rest anywhere.
        int rate = 8000 + int(random() % 376001);
        if (random() % 4)
            rate = random() % 2 ? 8000 + int(random() % 57536) : rate - rate % 10;
        size_t frames = 0;
        switch (random() % 5) {
        case 0: frames = random() % 8; break;
        case 1: frames = size_t(kBlock) * (random() % 4 + 1) + size_t(int(random() % 9) - 4); break;
        case 2: frames = random() % 3000; break;
        default: frames = random() % 40000; break;
        }
        // In pieces of random sizes, some of none, some across FLAC blocks.
        std::vector<size_t> pieces;
        for (size_t done = 0; done < frames;) {
            const size_t roll = random() % 10;
            const size_t n = std::min(frames - done, roll == 0 ? 0 : roll < 4 ? random() % 50 : random() % 9000 + 1);
            pieces.push_back(n);
            done += n;
        }
        if (random() % 4 == 0)
            pieces.push_back(0);
        // No NaN for FLAC: the encoder is given what it cannot take (and
        // the unit never makes one).
        const std::vector<float> audio = RandomAudio(random, frames, channels, kind != Kind::Flac);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial << ": " << Name(kind) << ", "
                                        << channels << " channels at " << rate << " Hz, " << frames << " frames in "
                                        << pieces.size() << " pieces");
        const uint32_t before = uint32_t(std::time(nullptr));
        std::string failure, refused;
        std::string written = Written(kind, rate, channels, audio, pieces, failure);
        std::string reference = Reference(kind, rate, channels, audio, pieces, refused);
        const uint32_t after = uint32_t(std::time(nullptr));
        if (!refused.empty()) {
            // A rate above 65,535 Hz that is no multiple of 10 Hz, which
            // FLAC's streamable subset cannot name in its frame headers.
            EXPECT_EQ(kind, Kind::Flac);
            EXPECT_TRUE(rate > 65535 && rate % 10 != 0) << rate;
            EXPECT_EQ(failure, "cannot write '" + (dir / "out.flac").string() + "': " + refused);
            ++refusals;
            continue;
        }
        if (kind == Kind::Flac && frames == 0) {
            // With no audio the library writes nothing at all, which is no
            // FLAC file: the writer refuses to leave it.
            EXPECT_EQ(reference, "");
            EXPECT_EQ(failure, "cannot write '" + (dir / "out.flac").string() +
                                   "': the finished file cannot be read back: Format not recognised.");
            continue;
        }
        ASSERT_EQ(failure, "");
        if (kind == Kind::Rf64) {
            ASSERT_GT(written.size(), kRf64Time + 4);
            ASSERT_GT(reference.size(), kRf64Time + 4);
            for (std::string* file : {&written, &reference}) {
                uint32_t time = 0;
                for (int i = 3; i >= 0; --i)
                    time = time << 8 | uint8_t((*file)[kRf64Time + size_t(i)]);
                EXPECT_GE(time, before);
                EXPECT_LE(time, after);
                file->replace(kRf64Time, 4, 4, '\0');
            }
        }
        ASSERT_EQ(written.size(), reference.size());
        if (written != reference) {
            size_t at = 0;
            while (written[at] == reference[at])
                ++at;
            FAIL() << "the bytes differ first at offset " << at << ": "
                   << ::testing::PrintToString(written.substr(at, 8)) << " against "
                   << ::testing::PrintToString(reference.substr(at, 8));
        }
    }
    // The search reached both sides of the rates.
    EXPECT_GT(refusals, 0);
    EXPECT_LT(refusals, 25);
}

TEST_F(AudioBytes, RatesAndChannelsAreRefusedAsTheLibraryRefusesThem)
{
    struct Case {
        Kind kind;
        int rate, channels;
    };
    const Case cases[] = {
        {Kind::Wav, 0, 2},      {Kind::Wav, -5, 2},     {Kind::Wav, 48000, 0},     {Kind::Wav, 48000, -1},
        {Kind::Wav, 48000, 3},  {Kind::Wav, 1, 1},      {Kind::Wav, 48000, 1024},  {Kind::Wav, 48000, 1025},
        {Kind::Wav, 2000000000, 2},
        {Kind::Rf64, 0, 2},     {Kind::Rf64, -1, 1},    {Kind::Rf64, 48000, 1025}, {Kind::Rf64, 44100, 7},
        {Kind::Flac, 0, 2},     {Kind::Flac, -1, 2},    {Kind::Flac, 1, 1},        {Kind::Flac, 655350, 2},
        {Kind::Flac, 655351, 2}, {Kind::Flac, 48000, 8}, {Kind::Flac, 48000, 9},    {Kind::Flac, 48000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.kind) << " " << c.rate << " Hz, " << c.channels << " channels");
        const fs::path path = dir / (c.kind == Kind::Flac ? "c.flac" : "c.wav");
        SF_INFO info{};
        info.samplerate = c.rate;
        info.channels = c.channels;
        info.format = c.kind == Kind::Flac  ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24
                      : c.kind == Kind::Wav ? SF_FORMAT_WAV | SF_FORMAT_FLOAT
                                            : SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        const std::string refused = f ? "" : "cannot write '" + path.string() + "': " + sf_strerror(nullptr);
        if (f)
            sf_close(f);
        fs::remove(path);
        std::string message;
        try {
            AudioFileWriter w(path.string(), c.rate, c.channels, 1, c.kind == Kind::Rf64 ? 0 : kWavDataLimit);
            const std::vector<float> frame(size_t(std::max(c.channels, 1)), 0.25f);
            w.Write(frame.data(), 1);
            w.Commit();
        } catch (const HostError& e) {
            message = e.message();
        }
        EXPECT_EQ(message, refused);
        if (refused.empty()) {
            EXPECT_TRUE(fs::exists(path));
            fs::remove(path);
        }
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

// The read-back of a header, against what the library reads from the same
// file: whole files of each kind, and the same cut short, with the data
// chunk's size overstated, and with their first bytes spoilt.
TEST_F(AudioBytes, TheReadBackSaysWhatTheLibraryReads)
{
    std::mt19937_64 random(7);
    const fs::path path = dir / "f";
    for (Kind kind : {Kind::Wav, Kind::Rf64, Kind::Flac}) {
        for (int channels : {1, 2}) {
            const std::vector<float> audio = RandomAudio(random, 5000, channels, false);
            std::string failure;
            const std::string whole = Written(kind, 44100, channels, audio, {5000}, failure);
            ASSERT_EQ(failure, "");
            struct Change {
                const char* name;
                size_t keep;             // bytes kept from the start
                bool unreadable = false;  // no header left to read
                size_t spoil = 0;        // the byte at this offset set to 'x', when non-zero
                bool overstate = false;
            };
            const size_t header = kind == Kind::Flac ? 42 : WavHeaderSize(kind == Kind::Rf64, channels);
            const Change changes[] = {
                {"whole", whole.size()},
                {"cut in the audio", whole.size() - 5 * size_t(channels) - 3},
                {"cut to its header", header},
                {"cut in its header", header - 5, true},
                {"empty", 0, true},
                {"magic spoilt", whole.size(), true, 1},
                {"data size overstated", whole.size(), false, 0, true},
            };
            for (const Change& c : changes) {
                if (kind == Kind::Flac && c.overstate)
                    continue;  // a FLAC file states no size of its data
                SCOPED_TRACE(testing::Message() << Name(kind) << ", " << channels << " channels, " << c.name);
                std::string bytes = whole.substr(0, c.keep);
                if (c.spoil)
                    bytes[c.spoil] = 'x';
                if (c.overstate) {
                    // The data chunk's size, or RF64's in ds64, a million frames more.
                    const size_t at = kind == Kind::Rf64 ? 12 + 8 + 8 : header - 4;
                    uint32_t size = 0;
                    for (int i = 3; i >= 0; --i)
                        size = size << 8 | uint8_t(bytes[at + size_t(i)]);
                    size += 1000000u * 4u * uint32_t(channels);
                    for (int i = 0; i < 4; ++i)
                        bytes[at + size_t(i)] = char(size >> (8 * i));
                }
                std::ofstream(path, std::ios::binary) << bytes;
                SF_INFO info{};
                SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
                if (f)
                    sf_close(f);
                const int fd = open(path.c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                const char* why;
                int rate = 0, readChannels = 0;
                uint64_t frames = 0;
                if (kind == Kind::Flac) {
                    FlacDescription d;
                    why = ReadFlacDescription(fd, d);
                    rate = d.sampleRate, readChannels = d.channels, frames = d.frames;
                } else {
                    WavDescription d;
                    why = ReadWavHeader(fd, d);
                    rate = d.sampleRate, readChannels = d.channels, frames = d.frames;
                }
                close(fd);
                // Where the library reads a file, the read-back says the
                // same of it. A header cut short is read by neither.
                if (c.unreadable) {
                    EXPECT_EQ(f, nullptr);
                    EXPECT_NE(why, nullptr);
                    continue;
                }
                EXPECT_EQ(why, nullptr) << why;
                if (f) {
                    EXPECT_EQ(rate, info.samplerate);
                    EXPECT_EQ(readChannels, info.channels);
                    EXPECT_EQ(frames, uint64_t(info.frames));
                } else {
                    // Only FLAC: the library looks for the blocks after
                    // the stream description too.
                    EXPECT_EQ(kind, Kind::Flac);
                }
            }
        }
    }
}

}  // namespace
}  // namespace host
