/*
 * Turns parameter values into display text in two steps: a value is printed into the object's
 * scratch buffer, then AppendBuffer joins it to whatever dst already holds. The destination must
 * therefore hold a terminated text before a StringAdd call, which Copy provides. The scratch
 * buffer is overwritten by each formatter, so two threads must not format through the same object
 * at once.
 */
#include "engine/StringInfo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Clearing the first byte makes Append start at length 0. src must not lie inside dst, since that
// byte is lost before src is read.
void StringInfo::Copy(char* dst, size_t size, const char* src)
{
    if (dst == nullptr || size == 0)
        return;
    dst[0] = '\0';
    Append(dst, size, src);
}

void StringInfo::Append(char* dst, size_t size, const char* src)
{
    if (dst == nullptr || size == 0)
        return;
    size_t len = strnlen(dst, size);
    if (len == size) {
        // Unterminated inside its size: end it there rather than read past.
        dst[size - 1] = '\0';
        return;
    }
    // One byte is kept for the terminator. With size 8 and "Vol: " already there, room is 2, so
    // "0.50" is cut to "0.".
    const size_t room = size - 1 - len;
    const size_t add = strnlen(src, room);
    std::memcpy(dst + len, src, add);
    dst[len + add] = '\0';
}

// intFormat must take exactly one int. NaN fails both comparisons and so reaches the
// floating-point branch.
void StringInfo::PrintTruncated(float v, const char* intFormat)
{
    // Every float in [-2^31, 2^31) truncates to an int; those outside are
    // already whole (or not numbers) and print as they are.
    if (v >= -2147483648.0f && v < 2147483648.0f)
        std::snprintf(buffer, sizeof buffer, intFormat, static_cast<int>(v));
    else
        std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(v));
}

void StringInfo::StringAddOnOff(float v, char* dst, size_t size)
{
    std::snprintf(buffer, sizeof buffer, "%s", v > 0.0f ? "On" : "Off");
    AppendBuffer(dst, size);
}

void StringInfo::StringAddPlusMinus(float v, char* dst, size_t size)
{
    // 0.25 prints as "-0.50", and the centre, 0.5, as "+0.00".
    const float centred = (v - 0.5f) * 2.0f;
    std::snprintf(buffer, sizeof buffer, "%+.2f", static_cast<double>(centred));
    AppendBuffer(dst, size);
}

void StringInfo::StringAddRatio(float v, char* dst, size_t size)
{
    const float dry = (1.0f - v) * 100.0f;
    const float effect = v * 100.0f;
    std::snprintf(buffer, sizeof buffer, " [DRY:EFF] %.0f:%.0f", static_cast<double>(dry),
                  static_cast<double>(effect));
    AppendBuffer(dst, size);
}

void StringInfo::StringAddPercentage(float v, char* dst, size_t size)
{
    std::snprintf(buffer, sizeof buffer, "%.0f %%", static_cast<double>(v));
    AppendBuffer(dst, size);
}

void StringInfo::StringAddHertz(float v, char* dst, size_t size)
{
    std::snprintf(buffer, sizeof buffer, "%.2f Hz.", static_cast<double>(v));
    AppendBuffer(dst, size);
}

void StringInfo::StringAddMilliSeconds(float v, char* dst, size_t size)
{
    std::snprintf(buffer, sizeof buffer, "%.2f ms.", static_cast<double>(v));
    AppendBuffer(dst, size);
}

void StringInfo::StringAddSeconds(float v, char* dst, size_t size)
{
    std::snprintf(buffer, sizeof buffer, "%.3f secs.", static_cast<double>(v));
    AppendBuffer(dst, size);
}

void StringInfo::StringAdd2Dig(float v, char* dst, size_t size)
{
    // 7.9 prints as "07".
    PrintTruncated(v, "%02d");
    AppendBuffer(dst, size);
}

void StringInfo::StringAddInteger(int v, char* dst, size_t size)
{
    std::snprintf(buffer, sizeof buffer, "%i", v);
    AppendBuffer(dst, size);
}

void StringInfo::StringAddWhole(float v, char* dst, size_t size)
{
    PrintTruncated(v, "%i");
    AppendBuffer(dst, size);
}

void StringInfo::StringAdd(float v, char* dst, size_t size)
{
    std::snprintf(buffer, sizeof buffer, "%4.2f", static_cast<double>(v));
    AppendBuffer(dst, size);
}

void StringInfo::StringAddDecibels(float v, char* dst, size_t size)
{
    if (!(v > 0.0f)) {
        std::snprintf(buffer, sizeof buffer, "%s", "-inf.");
    } else if (v == 1.0f) {
        // Exactly unity reads as a plain 0, without a decimal.
        std::snprintf(buffer, sizeof buffer, "%s", "0 dB");
    } else {
        // 0.5 gives "-6.0 dB". Values just off unity still show a decimal: 1.001 prints "0.0 dB",
        // not "0 dB".
        const float db = 20.0f * std::log10(v);
        std::snprintf(buffer, sizeof buffer, "%.1f dB", static_cast<double>(db));
    }
    AppendBuffer(dst, size);
}
