// Value-to-text converters of the editor's own: each writes the text for a
// value into `text` (at most `size` bytes, terminated). No control of the
// window shows them; the parameter texts in use are the engine's.
#pragma once

#include <cstddef>

// "%d%%" of 100 v, truncated: 0.5 -> "50%".
void biasStringConvert(float value, char* text, size_t size);
// Metres with two decimals: 1.5 -> "1.50m".
void meterStringConvert(float value, char* text, size_t size);
// Whole milliseconds, truncated: 12.9 -> "12ms".
void millisecStringConvert(float value, char* text, size_t size);
// "OFF" at 0, else the cut-off in hertz: v times half the sample rate.
void hi2passStringConvert(float value, char* text, size_t size);
void hipassStringConvert(float value, char* text, size_t size);
// Of 2 v: "OFF" at 1, two decimals above 0.009, else "MONO".
void lowpassStringConvert(float value, char* text, size_t size);
// Percent with two decimals: 0.1234 -> "12.34%".
void percentFractionStringConvert(float value, char* text, size_t size);
// Whole percent, rounded: 0.125 -> "13%".
void percentStringConvert(float value, char* text, size_t size);
// The value, truncated: 3.7 -> "3".
void normalStringConvert(float value, char* text, size_t size);
// Decibels of a gain: "-inf." at 0 or below, "0 dB" at 1, else one decimal.
void dBStringConvert(float value, char* text, size_t size);
