// The editor's value-to-text converters, value by value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/ValueTexts.h"
#include "model/Globals.h"

namespace {

using Convert = void (*)(float, char*, size_t);

// One table drives all the converters: each row's value goes through its converter and the whole
// text is compared, so units, signs and special words such as OFF or MONO count too. The checks
// are EXPECTs, so a failing row doesn't stop the later ones or skip the restoring of the sample
// rate at the end.
TEST(ValueTexts, EachConverterWritesItsText)
{
    // The rate is a global that outlives this test, so it is kept here and put back last.
    const float savedRate = fGlobalSampleRate;
    // The high-pass rows rest on this rate: 0.5 of half of 44100 is 11025.
    fGlobalSampleRate = 44100.0f;
    // The percent rows fit adding a half and then cutting toward zero: 0.125 gives 13, while -0.3
    // gives -29.5 and so -29. The bias rows only cut: -25.5 gives -25.
    const struct {
        const char* name;
        Convert convert;
        float value;
        const char* text;
    } rows[] = {
        {"bias", biasStringConvert, 0.5f, "50%"},
        {"bias", biasStringConvert, 0.29f, "29%"},  // 100 x 0.29f rounds to 29 in single precision
        {"bias", biasStringConvert, -0.255f, "-25%"},
        {"bias", biasStringConvert, 1e30f, "2147483647%"},
        {"bias", biasStringConvert, NAN, "0%"},
        {"meter", meterStringConvert, 1.5f, "1.50m"},
        {"meter", meterStringConvert, 0.005f, "0.00m"},
        {"meter", meterStringConvert, -2.0f, "-2.00m"},
        {"millisec", millisecStringConvert, 12.9f, "12ms"},
        {"millisec", millisecStringConvert, -3.7f, "-3ms"},
        {"hipass", hipassStringConvert, 0.0f, "OFF"},
        {"hipass", hipassStringConvert, -0.0f, "OFF"},
        {"hipass", hipassStringConvert, 0.5f, "11025"},
        {"hipass", hipassStringConvert, 0.1f, "2205"},
        {"hipass", hipassStringConvert, 1e-5f, "0"},
        {"hi2pass", hi2passStringConvert, 0.0f, "OFF"},
        {"hi2pass", hi2passStringConvert, 1.0f, "22050"},
        {"lowpass", lowpassStringConvert, 0.5f, "OFF"},
        {"lowpass", lowpassStringConvert, 0.25f, "0.50"},
        {"lowpass", lowpassStringConvert, 1.0f, "2.00"},
        {"lowpass", lowpassStringConvert, 0.0045f, "MONO"},  // 2 v is just below 0.009
        {"lowpass", lowpassStringConvert, 0.00451f, "0.01"},
        {"lowpass", lowpassStringConvert, 0.0f, "MONO"},
        {"percentFraction", percentFractionStringConvert, 0.1234f, "12.34%"},
        {"percentFraction", percentFractionStringConvert, 1.0f, "100.00%"},
        {"percent", percentStringConvert, 0.125f, "13%"},
        {"percent", percentStringConvert, 0.994f, "99%"},
        {"percent", percentStringConvert, 0.995f, "100%"},
        {"percent", percentStringConvert, -0.3f, "-29%"},
        {"normal", normalStringConvert, 3.7f, "3"},
        {"normal", normalStringConvert, -3.7f, "-3"},
        {"normal", normalStringConvert, 1e10f, "2147483647"},
        {"normal", normalStringConvert, -1e10f, "-2147483648"},
        {"dB", dBStringConvert, 0.0f, "-inf."},
        {"dB", dBStringConvert, -1.0f, "-inf."},
        {"dB", dBStringConvert, 1.0f, "0 dB"},
        {"dB", dBStringConvert, 0.5f, "-6.0dB"},
        {"dB", dBStringConvert, 2.0f, "6.0dB"},
        {"dB", dBStringConvert, 0.1f, "-20.0dB"},
    };
    for (const auto& row : rows) {
        // Filled beforehand so that a converter that writes nothing fails the comparison with a
        // readable text.
        char text[64] = "untouched";
        row.convert(row.value, text, sizeof text);
        EXPECT_STREQ(text, row.text) << row.name << " " << row.value;
    }
    // The high-pass texts follow the sample rate.
    fGlobalSampleRate = 48000.0f;
    char text[64];
    // The same 0.5 gave 11025 in the table; now it is half of 24000.
    hipassStringConvert(0.5f, text, sizeof text);
    EXPECT_STREQ(text, "12000");
    fGlobalSampleRate = savedRate;
}

TEST(ValueTexts, AShortBufferGetsATerminatedStart)
{
    // Room for seven characters and the terminator.
    char text[8];
    meterStringConvert(1e30f, text, sizeof text);
    EXPECT_STREQ(text, "1000000");
    // The minus sign takes one of the seven places, leaving six digits.
    percentFractionStringConvert(-1e30f, text, sizeof text);
    EXPECT_STREQ(text, "-100000");
}

}  // namespace
