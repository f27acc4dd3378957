#include "model/ProgramExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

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

std::string ErrnoText(const std::string& what, const std::string& path, int err)
{
    return what + " " + path + ": " + std::strerror(err);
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

bool WriteSourceFileAtomically(const std::string& directory, const std::string& name, const std::string& text,
                               std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(directory);
    fs::create_directories(dir, ec);
    if (ec) {
        SetError(error, "cannot create directory " + directory + ": " + ec.message());
        return false;
    }
    const fs::path target = dir / name;
    std::string tmpl = (dir / ("." + name + ".XXXXXX")).string();
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        SetError(error, ErrnoText("cannot create a temporary file for", target.string(), errno));
        return false;
    }

    const char* p = text.data();
    size_t left = text.size();
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Source files are read by other users and tools like any checked-in file.
    if (err == 0 && ::fchmod(fd, 0644) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && std::rename(tmpl.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmpl.c_str());
        SetError(error, ErrnoText("cannot write", target.string(), err));
        return false;
    }
    return true;
}

bool WriteProgramFile(const Program& program, int index, const std::string& directory, std::string* error)
{
    if (!ValidIndex(index)) {
        SetError(error, "program index " + std::to_string(index) + " is outside 0..255");
        return false;
    }
    std::ostringstream text;
    WriteProgramSource(text, program, index);
    return WriteSourceFileAtomically(directory, PresetSourceName(index), text.str(), error);
}

bool ExportProgram(const Program& program, int index, const std::string& directory, std::string* error)
{
    if (!WriteProgramFile(program, index, directory, error))
        return false;
    std::ostringstream install;
    WriteInstallSource(install);
    return WriteSourceFileAtomically(directory, kPresetInstallSourceName, install.str(), error);
}

bool ExportProgram(const ProgramData& bank, int index, const std::string& directory, std::string* error)
{
    if (!ValidIndex(index)) {
        SetError(error, "program index " + std::to_string(index) + " is outside 0..255");
        return false;
    }
    return ExportProgram(bank.programs[index], index, directory, error);
}

const char* PresetExportDirectory()
{
    return LUMRA_PRESET_EXPORT_DIR;
}
