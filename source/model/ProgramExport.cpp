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
#include <system_error>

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

struct ProgramLine {
    const char* field;
    int tabs;
    float Program::*member;
};

// parSoloOnOff closes the list and is written apart: always 0.
constexpr ProgramLine kProgramLines[] = {
    {"parReverbWet", 5, &Program::parReverbWet},
    {"parReverbDry", 5, &Program::parReverbDry},
    {"parReverbTime", 4, &Program::parReverbTime},
    {"parReverbLowPass", 4, &Program::parReverbLowPass},
    {"parReverbHighPass", 3, &Program::parReverbHighPass},
    {"parChorusGain", 4, &Program::parChorusGain},
    {"parChorusTime", 4, &Program::parChorusTime},
    {"parChorusSpeed", 4, &Program::parChorusSpeed},
    {"parChorusDepth", 4, &Program::parChorusDepth},
    {"parChorusFeedback", 3, &Program::parChorusFeedback},
    {"parGlobalVolume", 4, &Program::parGlobalVolume},
    {"parPolyphony", 4, &Program::parPolyphony},
    {"parGlobalPortaSpeed", 3, &Program::parGlobalPortaSpeed},
    {"parGlobalEnvTrigger", 3, &Program::parGlobalEnvTrigger},
    {"parGlobalCategory", 3, &Program::parGlobalCategory},
};

struct InstrumentLine {
    const char* field;
    int tabs;
    float (*get)(const Instrument&);
};

#define LUMRA_PAR(name, tabs) {#name, tabs, [](const Instrument& i) { return i.name; }}
#define LUMRA_TRIGGER(k) {"lfo[" #k "].parTrigger", 2, [](const Instrument& i) { return i.lfo[k].parTrigger; }}

// The instrument lines before the waveform, in the order the fillers store them.
const InstrumentLine kInstrumentLines[] = {
    LUMRA_PAR(parShaperGainA, 3),
    LUMRA_PAR(parShaperFreqA, 3),
    LUMRA_PAR(parShaperPhaseA, 3),
    LUMRA_PAR(parShaperGainB, 3),
    LUMRA_PAR(parShaperFreqB, 3),
    LUMRA_PAR(parShaperPhaseB, 3),
    LUMRA_PAR(parShaperGainC, 3),
    LUMRA_PAR(parShaperFreqC, 3),
    LUMRA_PAR(parShaperPhaseC, 3),
    LUMRA_PAR(parShaperGainD, 3),
    LUMRA_PAR(parShaperFreqD, 3),
    LUMRA_PAR(parShaperPhaseD, 3),
    LUMRA_PAR(parShaperType, 3),
    LUMRA_TRIGGER(0),
    LUMRA_TRIGGER(1),
    LUMRA_TRIGGER(2),
    LUMRA_PAR(parFilterType, 3),
    LUMRA_PAR(parFilterFreq, 3),
    LUMRA_PAR(parFilterReso, 3),
    LUMRA_PAR(parFiltEnvGain, 3),
    LUMRA_PAR(parFiltVolSens, 3),
    LUMRA_PAR(parFiltSpeedSens, 3),
    LUMRA_PAR(parFiltLfoNumber, 3),
    LUMRA_PAR(parFiltLfoGain, 3),
    LUMRA_PAR(parFiltKeyFollow, 3),
    LUMRA_PAR(parVolumeGain, 3),
    LUMRA_PAR(parAmpKeyFollow, 3),
    LUMRA_PAR(parNoiseGain, 3),
    LUMRA_PAR(parAmpVolSens, 3),
    LUMRA_PAR(parAmpSpeedSens, 3),
    LUMRA_PAR(parAmpLfoNumber, 3),
    LUMRA_PAR(parAmpLfoGain, 3),
    LUMRA_PAR(parInstOnOff, 4),
    LUMRA_PAR(parPitchEnvGain, 3),
    LUMRA_PAR(parPitchEnvVolSens, 2),
    LUMRA_PAR(parPitchEnvSpeedSens, 2),
    LUMRA_PAR(parPitchLfoNumber, 2),
    LUMRA_PAR(parPitchLfoGain, 3),
    LUMRA_PAR(parOctaveTune, 3),
    LUMRA_PAR(parCoarseTune, 3),
    LUMRA_PAR(parFineTune, 4),
    LUMRA_PAR(parTuneKeyFollow, 3),
    LUMRA_PAR(parPan, 5),
    LUMRA_PAR(parPhase, 5),
    LUMRA_PAR(parEQbass, 4),
    LUMRA_PAR(parEQbassGain, 3),
    LUMRA_PAR(parEQtreb, 4),
    LUMRA_PAR(parEQtrebGain, 3),
    LUMRA_PAR(parWaveShaper1, 3),
    LUMRA_PAR(parXby, 5),
    LUMRA_PAR(parDelay, 5),
    LUMRA_PAR(parDelayTime, 4),
    LUMRA_PAR(parDelayFeedback, 3),
    LUMRA_PAR(parDelaySync, 4),
};

// The controller lines that close each instrument.
const InstrumentLine kControllerLines[] = {
    LUMRA_PAR(parModOptionsPitch, 2),
    LUMRA_PAR(parModOptionsFilter, 2),
    LUMRA_PAR(parModOptionsVolume, 2),
    LUMRA_PAR(parModGainPitch, 3),
    LUMRA_PAR(parModGainFilter, 3),
    LUMRA_PAR(parModGainVolume, 3),
};

#undef LUMRA_PAR
#undef LUMRA_TRIGGER

void PutLine(std::ostream& out, const char* prefix, const InstrumentLine& line, const Instrument& inst)
{
    out << prefix << line.field;
    PutTabs(out, line.tabs);
    out << "= ";
    PutFloat(out, line.get(inst));
    out << ";\n";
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
    for (const InstrumentLine& line : kInstrumentLines)
        PutLine(out, "pI->", line, inst);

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
        out << "pI->lfo[" << k << "].waveform\t= ";
        PutFloat(out, b.waveform);
        out << ";\n";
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
        out << prefix << "parModOptionsLfo\t= ";
        PutFloat(out, b.parModOptionsLfo);
        out << ";\n";
        out << prefix << "parModGainLfo\t= ";
        PutFloat(out, b.parModGainLfo);
        out << ";\n";
    }

    for (const InstrumentLine& line : kControllerLines)
        PutLine(out, "pI->", line, inst);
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
    for (const ProgramLine& line : kProgramLines) {
        out << "ap->" << line.field;
        PutTabs(out, line.tabs);
        out << "= ";
        PutFloat(out, program.*line.member);
        out << ";\n";
    }
    // A factory program never starts in part-solo mode.
    out << "ap->parSoloOnOff\t\t\t\t\t= ";
    PutFloat(out, 0.0f);
    out << ";\n";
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
