#pragma once
// Display names and info-line texts of the ControlTags. They read nothing but
// the program given, so they work without an engine object; the engine's
// GetParameterName and GetParameterPanelInfo wrap them with 64-byte buffers.
#include <cstddef>

struct Program;

constexpr int kFilterNameCount = 6;
constexpr int kModOptionNameCount = 4;
extern const char* const pFilterNames[kFilterNameCount];
extern const char* const pModOptionNames[kModOptionNameCount];

// Shown for a filter type or an LFO waveform that has no entry in its table.
constexpr const char* kUnknownEntryText = "Unknown";

// The short display name of tag, written over text (at most size bytes,
// always terminated). Tags without a name, negative ones and those above
// 151 give the empty text.
void ParameterName(int tag, char* text, size_t size);

// The info-line text of tag: its label and, for most parameters, the current
// value of the program's selected instrument (int(parCurrentInstrument),
// taken as 0..3: below 0 or NaN reads 0, above 3 reads 3) or of the program
// itself. At most size bytes, always terminated, whatever the stored values.
void ParameterPanelInfo(const Program& program, int tag, char* text, size_t size);
