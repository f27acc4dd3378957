/*
 * Turns single values into short display texts: each converter scales its value and prints it into
 * the caller's buffer, cutting what does not fit. Whole-number texts go through one clamping
 * conversion, since casting an out-of-range float to int is undefined.
 */
#include "editor/ValueTexts.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "model/Globals.h"

namespace {

// Truncation toward zero that stays defined for any float: no number gives
// 0, and what lies beyond an int stops at its ends.
int Whole(double x)
{
    // Tested first, because NaN fails both range comparisons below and would reach the cast.
    if (std::isnan(x))
        return 0;
    if (x >= double(INT_MAX))
        return INT_MAX;
    if (x <= double(INT_MIN))
        return INT_MIN;
    return int(x);
}

}  // namespace

void biasStringConvert(float value, char* text, size_t size)
{
    std::snprintf(text, size, "%d%%", Whole(100.0f * value));
}

void meterStringConvert(float value, char* text, size_t size)
{
    std::snprintf(text, size, "%.2fm", double(value));
}

void millisecStringConvert(float value, char* text, size_t size)
{
    std::snprintf(text, size, "%dms", Whole(value));
}

void hipassStringConvert(float value, char* text, size_t size)
{
    // Only exact zero reads OFF; at a 44100 Hz rate, 0.5 gives 11025.
    if (value == 0.0f)
        std::snprintf(text, size, "OFF");
    else
        std::snprintf(text, size, "%d", Whole(double(value * fGlobalSampleRate) * 0.5));
}

void hi2passStringConvert(float value, char* text, size_t size)
{
    hipassStringConvert(value, text, size);
}

void lowpassStringConvert(float value, char* text, size_t size)
{
    const float x = 2.0f * value;
    // An input of 0.5 gives OFF, 0.25 gives 0.50, and 0.004 gives MONO.
    if (x == 1.0f)
        std::snprintf(text, size, "OFF");
    else if (double(x) > 0.009)
        std::snprintf(text, size, "%2.2f", double(x));
    else
        std::snprintf(text, size, "MONO");
}

void percentFractionStringConvert(float value, char* text, size_t size)
{
    std::snprintf(text, size, "%.2f%%", double(100.0f * value));
}

void percentStringConvert(float value, char* text, size_t size)
{
    // Adding half rounds correctly only from zero up: -0.02 becomes -1.5 and prints -1%.
    std::snprintf(text, size, "%d%%", Whole(100.0f * value + 0.5f));
}

void normalStringConvert(float value, char* text, size_t size)
{
    std::snprintf(text, size, "%d", Whole(value));
}

void dBStringConvert(float value, char* text, size_t size)
{
    // Keeps zero and negatives away from the logarithm; 0.5 prints -6.0dB.
    if (value <= 0.0f)
        std::snprintf(text, size, "-inf.");
    else if (value == 1.0f)
        std::snprintf(text, size, "0 dB");
    else
        std::snprintf(text, size, "%.1fdB", 20.0 * std::log10(double(value)));
}
