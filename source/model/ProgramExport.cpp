#include "model/ProgramExport.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "core/ReplacingFile.h"
#include "model/ProgramFields.h"

#ifndef LUMRA_PRESET_EXPORT_DIR
#define LUMRA_PRESET_EXPORT_DIR "preset-export"
#endif

const char* const kPresetInstallSourceName = "Presets.cpp";

namespace {

constexpr const char* kSourceExtension = ".cpp";
constexpr const char* kIncludeLine = "#include \"ProgramData.h\"\n\n";

// "%f" of the value widened to double, then the float suffix. Formatted
// without the C locale so that a host's decimal comma cannot leak in.
void PutFloat(std::ostream& out, float value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), static_cast<double>(value), std::chars_format::fixed, 6);
    out.write(buf, res.ptr - buf);
    out << 'f';
}

void PutTabs(std::ostream& out, int tabs)
{
    for (int i = 0; i < tabs; ++i)
        out << '\t';
}

// The name as the body of a C string literal: up to its terminator, never
// past the field and short enough that the filler's strcpy fits the field;
// quotes and backslashes escaped so the literal reads back as the name.
void PutName(std::ostream& out, const Program& program)
{
    const size_t len = strnlen(program.name, sizeof(program.name) - 1);
    for (size_t i = 0; i < len; ++i) {
        const char c = program.name[i];
        if (c == '"' || c == '\\')
            out << '\\';
        out << c;
    }
}

void PutField(std::ostream& out, const std::string& field, int tabs, float value)
{
    out << field;
    PutTabs(out, tabs);
    out << "= ";
    PutFloat(out, value);
    out << ";\n";
}

void PutLfoField(std::ostream& out, const LFOblock& block, int k, std::string_view name)
{
    const LfoField& f = *FindLfoField(name);
    PutField(out, "pI->lfo[" + std::to_string(k) + "]." + f.name, f.fillerTabs, block.*f.member);
}

// The parameter lines of an instrument: the controller ones or the others.
void PutInstrumentFields(std::ostream& out, const Instrument& inst, bool controllers)
{
    for (const InstrumentField& f : kInstrumentFields) {
        if (f.controller != controllers)
            continue;
        PutField(out, std::string("pI->") + f.name, f.fillerTabs, inst.*f.member);
        // The fillers store the LFO triggers right after the wave shaper fields.
        if (f.member == &Instrument::parShaperType) {
            for (int k = 0; k < kNumLfos; ++k)
                PutLfoField(out, inst.lfo[k], k, "parTrigger");
        }
    }
}

// The eight levels and times after the fixed mode and interval. The stored
// mode and interval are not written: the form fixes them per kind of envelope.
void PutEnvelope(std::ostream& out, const char* head, const ADSRgraph& env)
{
    out << head;
    for (int i = 0; i < 8; ++i) {
        out << ", ";
        PutFloat(out, env.lt[i]);
    }
    out << ");\n";
}

void PutInstrument(std::ostream& out, const Instrument& inst, int i)
{
    out << "pI = &ap->insts[" << i << "];\n";
    PutInstrumentFields(out, inst, false);

    out << "pI->pWaveform.numPoints\t= 0;\n";
    const int numPoints = inst.pWaveform.numPoints < 0                       ? 0
                          : inst.pWaveform.numPoints > TimeGraph::kMaxPoints ? TimeGraph::kMaxPoints
                                                                             : inst.pWaveform.numPoints;
    for (int p = 0; p < numPoints; ++p) {
        const TimePoint& pt = inst.pWaveform.points[p];
        out << "pI->pWaveform.AddPoint(";
        PutFloat(out, pt.x);
        out << ", ";
        PutFloat(out, pt.y);
        out << ", " << static_cast<int>(pt.type) << ");\n";
    }

    PutEnvelope(out, "pI->ampADSR.Set(1, 1.0f", inst.ampADSR);
    PutEnvelope(out, "pI->pitchADSR.Set(0, 16.0f", inst.pitchADSR);
    PutEnvelope(out, "pI->filterADSR.Set(1, 16.0f", inst.filterADSR);

    for (int k = 0; k < kNumLfos; ++k) {
        const LFOblock& b = inst.lfo[k];
        PutLfoField(out, b, k, "waveform");
        out << "pI->lfo[" << k << "].LFO.Set(" << b.LFO.type << ',';
        PutFloat(out, b.LFO.frequency);
        out << ',';
        PutFloat(out, b.LFO.volume);
        out << ',';
        PutFloat(out, b.LFO.startPhase);
        out << ");\n";
        const std::string prefix = "pI->lfo[" + std::to_string(k) + "].";
        PutEnvelope(out, (prefix + "gainADSR.Set(1, 16.0f").c_str(), b.gainADSR);
        PutEnvelope(out, (prefix + "speedADSR.Set(1, 16.0f").c_str(), b.speedADSR);
        PutLfoField(out, b, k, "parModOptionsLfo");
        PutLfoField(out, b, k, "parModGainLfo");
    }

    PutInstrumentFields(out, inst, true);
}

bool ValidIndex(int index)
{
    return static_cast<unsigned>(index) < static_cast<unsigned>(kNumPrograms);
}

std::string TwoDigits(int index)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%.2u", static_cast<unsigned>(index));
    return buf;
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

}  // namespace

std::string PresetSourceName(int index)
{
    if (!ValidIndex(index))
        return {};
    return "preset" + TwoDigits(index) + kSourceExtension;
}

bool WriteProgramSource(std::ostream& out, const Program& program, int index)
{
    if (!ValidIndex(index))
        return false;
    out << kIncludeLine;
    out << "void Preset" << TwoDigits(index) << "(Program *ap)\n";
    out << "{\n";
    out << "Instrument *pI;\n";
    out << "strcpy (ap->name, \"";
    PutName(out, program);
    out << "\");\n";
    for (const ProgramField& f : kProgramFields) {
        // A factory program never starts in part-solo mode.
        const float value = f.member == &Program::parSoloOnOff ? 0.0f : program.*f.member;
        PutField(out, std::string("ap->") + f.name, f.fillerTabs, value);
    }
    for (int i = 0; i < kNumInstruments; ++i)
        PutInstrument(out, program.insts[i], i);
    out << "\n}\n";
    return true;
}

void WriteInstallSource(std::ostream& out)
{
    constexpr int kExportVersion = 131;
    out << kIncludeLine;
    for (int n = 0; n < kNumPrograms; ++n)
        out << "extern void Preset" << TwoDigits(n) << "(Program *p);\n";
    out << "void PresetPrograms(ProgramData *pd);\n";
    out << "void PresetPrograms(ProgramData *pd)\n";
    out << "{\n";
    out << "pd->version = " << kExportVersion << ";\n";
    for (int n = 0; n < kNumPrograms; ++n)
        out << "Preset" << TwoDigits(n) << "(&pd->programs[" << n << "]);\n";
    out << "}\n";
    out << "void PresetOneProgram(ProgramData *pd, int ind);\n";
    out << "void PresetOneProgram(ProgramData *pd, int ind)\n";
    out << "{\n";
    out << "pd->version = " << kExportVersion << ";\n";
    out << "switch (ind)";
    out << "{\n";
    for (int n = 0; n < kNumPrograms; ++n) {
        out << "case " << n << ":\n";
        out << "\tPreset" << TwoDigits(n) << "(&pd->programs[" << n << "]);\n";
        out << " break;\n";
    }
    out << "}\n";
    out << "}\n";
}

namespace {

struct SourceFile {
    const char* name;
    const std::string& text;
};

// Writes each file into `directory` through a temporary file of its own (a
// ReplacingFile, flushed to disk with its folder), and renames any of them
// over its target only once all are complete: a failure on the way leaves
// every earlier file as it was, and no temporary file.
template <size_t N>
bool WriteSourceFiles(const std::string& directory, const SourceFile (&files)[N], std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(directory);
    fs::create_directories(dir, ec);
    if (ec) {
        SetError(error, "cannot create directory " + directory + ": " + ec.message());
        return false;
    }
    ReplacingFile written[N];
    std::string paths[N];
    const auto failed = [&](size_t i) {
        SetError(error, "cannot write " + paths[i] + ": " + written[i].why());
        return false;
    };
    for (size_t i = 0; i < N; ++i) {
        paths[i] = (dir / files[i].name).string();
        if (!written[i].Begin(paths[i]) || !written[i].Write(files[i].text.data(), files[i].text.size()) ||
            !written[i].Finish())
            return failed(i);
    }
    for (size_t i = 0; i < N; ++i)
        if (!written[i].Commit())
            return failed(i);
    return true;
}

// The text a writer put into `out`. A string stream that runs out of memory
// cuts the text and says so only in its state.
std::string TextOf(const std::ostringstream& out)
{
    if (!out)
        throw std::bad_alloc();
    return out.str();
}

bool IndexInBank(int index, std::string* error)
{
    if (ValidIndex(index))
        return true;
    SetError(error, "program index " + std::to_string(index) + " is outside 0..255");
    return false;
}

bool OutOfMemory(std::string* error)
{
    if (error)
        error->assign("out of memory");
    return false;
}

}  // namespace

bool WriteSourceFileAtomically(const std::string& directory, const std::string& name, const std::string& text,
                               std::string* error)
{
    try {
        return WriteSourceFiles(directory, {SourceFile{name.c_str(), text}}, error);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(error);
    }
}

bool WriteProgramFile(const Program& program, int index, const std::string& directory, std::string* error)
{
    try {
        if (!IndexInBank(index, error))
            return false;
        std::ostringstream out;
        WriteProgramSource(out, program, index);
        const std::string text = TextOf(out);
        return WriteSourceFiles(directory, {SourceFile{PresetSourceName(index).c_str(), text}}, error);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(error);
    }
}

bool ExportProgram(const Program& program, int index, const std::string& directory, std::string* error)
{
    try {
        if (!IndexInBank(index, error))
            return false;
        std::ostringstream programOut, installOut;
        WriteProgramSource(programOut, program, index);
        WriteInstallSource(installOut);
        const std::string programText = TextOf(programOut), installText = TextOf(installOut);
        const std::string name = PresetSourceName(index);
        return WriteSourceFiles(directory,
                                {SourceFile{name.c_str(), programText},
                                 SourceFile{kPresetInstallSourceName, installText}},
                                error);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(error);
    }
}

bool ExportProgram(const ProgramData& bank, int index, const std::string& directory, std::string* error)
{
    try {
        if (!IndexInBank(index, error))
            return false;
    } catch (const std::bad_alloc&) {
        return OutOfMemory(error);
    }
    return ExportProgram(bank.programs[index], index, directory, error);
}

const char* PresetExportDirectory()
{
    return LUMRA_PRESET_EXPORT_DIR;
}
