#pragma once
// Value-text formatters of the parameter texts. Each prints one value into the
// scratch buffer and appends it to a destination text bounded by its size:
// the destination is always terminated and never written at or beyond size.
#include <cstddef>

struct StringInfo {
    char buffer[68] = {};

    // "On" if v > 0, else "Off".
    void StringAddOnOff(float v, char* dst, size_t size);
    // "%+.2f" of (v - 0.5) * 2: a centred control as -1..+1.
    void StringAddPlusMinus(float v, char* dst, size_t size);
    // " [DRY:EFF] %.0f:%.0f" of (1 - v) * 100 and v * 100.
    void StringAddRatio(float v, char* dst, size_t size);
    // "%.0f %%" of v, already scaled by the caller.
    void StringAddPercentage(float v, char* dst, size_t size);
    void StringAddHertz(float v, char* dst, size_t size);        // "%.2f Hz."
    void StringAddMilliSeconds(float v, char* dst, size_t size); // "%.2f ms."
    void StringAddSeconds(float v, char* dst, size_t size);      // "%.3f secs."
    // "%02d" of v truncated toward zero.
    void StringAdd2Dig(float v, char* dst, size_t size);
    void StringAddInteger(int v, char* dst, size_t size);        // "%i"
    // "%i" of v truncated toward zero.
    void StringAddWhole(float v, char* dst, size_t size);
    void StringAdd(float v, char* dst, size_t size);             // "%4.2f"
    // "-inf." for v <= 0 or NaN, "0 dB" for exactly 1, else "%.1f dB" of 20 log10 v.
    void StringAddDecibels(float v, char* dst, size_t size);

    // Bounded copy and append of a fixed text.
    static void Copy(char* dst, size_t size, const char* src);
    static void Append(char* dst, size_t size, const char* src);

private:
    void AppendBuffer(char* dst, size_t size) { Append(dst, size, buffer); }
    // Truncation toward zero printed with the given "%d"-style format; a value
    // beyond int (NaN, infinities, |v| >= 2^31) is printed as its own whole
    // value instead of going through an undefined conversion.
    void PrintTruncated(float v, const char* intFormat);
};
