// The export of a program as filler source: the exact text, the install
// file, the file handling, and the round trip through the committed fillers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "model/ProgramExport.h"
#include "presets/Presets.h"

namespace fs = std::filesystem;

namespace {

std::string Source(const Program& p, int index)
{
    std::ostringstream out;
    EXPECT_TRUE(WriteProgramSource(out, p, index));
    return out.str();
}

std::string Format(const char* fmt, double v)
{
    char buf[256];
    std::snprintf(buf, sizeof(buf), fmt, v);
    return buf;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The filler text built independently with printf from the listing of the
// form: every statement, its tabs and its number format.
std::string ExpectedSource(const Program& p, int index)
{
    std::string s = "#include \"ProgramData.h\"\n\n";
    char buf[512];
    std::snprintf(buf, sizeof(buf), "void Preset%.2u(Program *ap)\n{\nInstrument *pI;\n", static_cast<unsigned>(index));
    s += buf;
    s += "strcpy (ap->name, \"" + std::string(p.name) + "\");\n";
    const struct {
        const char* fmt;
        float v;
    } prog[] = {
        {"ap->parReverbWet\t\t\t\t\t= %ff;\n", p.parReverbWet},
        {"ap->parReverbDry\t\t\t\t\t= %ff;\n", p.parReverbDry},
        {"ap->parReverbTime\t\t\t\t= %ff;\n", p.parReverbTime},
        {"ap->parReverbLowPass\t\t\t\t= %ff;\n", p.parReverbLowPass},
        {"ap->parReverbHighPass\t\t\t= %ff;\n", p.parReverbHighPass},
        {"ap->parChorusGain\t\t\t\t= %ff;\n", p.parChorusGain},
        {"ap->parChorusTime\t\t\t\t= %ff;\n", p.parChorusTime},
        {"ap->parChorusSpeed\t\t\t\t= %ff;\n", p.parChorusSpeed},
        {"ap->parChorusDepth\t\t\t\t= %ff;\n", p.parChorusDepth},
        {"ap->parChorusFeedback\t\t\t= %ff;\n", p.parChorusFeedback},
        {"ap->parGlobalVolume\t\t\t\t= %ff;\n", p.parGlobalVolume},
        {"ap->parPolyphony\t\t\t\t= %ff;\n", p.parPolyphony},
        {"ap->parGlobalPortaSpeed\t\t\t= %ff;\n", p.parGlobalPortaSpeed},
        {"ap->parGlobalEnvTrigger\t\t\t= %ff;\n", p.parGlobalEnvTrigger},
        {"ap->parGlobalCategory\t\t\t= %ff;\n", p.parGlobalCategory},
        {"ap->parSoloOnOff\t\t\t\t\t= %ff;\n", 0.0f},
    };
    for (const auto& l : prog)
        s += Format(l.fmt, l.v);
    for (int i = 0; i < 4; ++i) {
        const Instrument& I = p.insts[i];
        s += "pI = &ap->insts[" + std::to_string(i) + "];\n";
        const struct {
            const char* fmt;
            float v;
        } inst[] = {
            {"pI->parShaperGainA\t\t\t= %ff;\n", I.parShaperGainA},
            {"pI->parShaperFreqA\t\t\t= %ff;\n", I.parShaperFreqA},
            {"pI->parShaperPhaseA\t\t\t= %ff;\n", I.parShaperPhaseA},
            {"pI->parShaperGainB\t\t\t= %ff;\n", I.parShaperGainB},
            {"pI->parShaperFreqB\t\t\t= %ff;\n", I.parShaperFreqB},
            {"pI->parShaperPhaseB\t\t\t= %ff;\n", I.parShaperPhaseB},
            {"pI->parShaperGainC\t\t\t= %ff;\n", I.parShaperGainC},
            {"pI->parShaperFreqC\t\t\t= %ff;\n", I.parShaperFreqC},
            {"pI->parShaperPhaseC\t\t\t= %ff;\n", I.parShaperPhaseC},
            {"pI->parShaperGainD\t\t\t= %ff;\n", I.parShaperGainD},
            {"pI->parShaperFreqD\t\t\t= %ff;\n", I.parShaperFreqD},
            {"pI->parShaperPhaseD\t\t\t= %ff;\n", I.parShaperPhaseD},
            {"pI->parShaperType\t\t\t= %ff;\n", I.parShaperType},
            {"pI->lfo[0].parTrigger\t\t= %ff;\n", I.lfo[0].parTrigger},
            {"pI->lfo[1].parTrigger\t\t= %ff;\n", I.lfo[1].parTrigger},
            {"pI->lfo[2].parTrigger\t\t= %ff;\n", I.lfo[2].parTrigger},
            {"pI->parFilterType\t\t\t= %ff;\n", I.parFilterType},
            {"pI->parFilterFreq\t\t\t= %ff;\n", I.parFilterFreq},
            {"pI->parFilterReso\t\t\t= %ff;\n", I.parFilterReso},
            {"pI->parFiltEnvGain\t\t\t= %ff;\n", I.parFiltEnvGain},
            {"pI->parFiltVolSens\t\t\t= %ff;\n", I.parFiltVolSens},
            {"pI->parFiltSpeedSens\t\t\t= %ff;\n", I.parFiltSpeedSens},
            {"pI->parFiltLfoNumber\t\t\t= %ff;\n", I.parFiltLfoNumber},
            {"pI->parFiltLfoGain\t\t\t= %ff;\n", I.parFiltLfoGain},
            {"pI->parFiltKeyFollow\t\t\t= %ff;\n", I.parFiltKeyFollow},
            {"pI->parVolumeGain\t\t\t= %ff;\n", I.parVolumeGain},
            {"pI->parAmpKeyFollow\t\t\t= %ff;\n", I.parAmpKeyFollow},
            {"pI->parNoiseGain\t\t\t= %ff;\n", I.parNoiseGain},
            {"pI->parAmpVolSens\t\t\t= %ff;\n", I.parAmpVolSens},
            {"pI->parAmpSpeedSens\t\t\t= %ff;\n", I.parAmpSpeedSens},
            {"pI->parAmpLfoNumber\t\t\t= %ff;\n", I.parAmpLfoNumber},
            {"pI->parAmpLfoGain\t\t\t= %ff;\n", I.parAmpLfoGain},
            {"pI->parInstOnOff\t\t\t\t= %ff;\n", I.parInstOnOff},
            {"pI->parPitchEnvGain\t\t\t= %ff;\n", I.parPitchEnvGain},
            {"pI->parPitchEnvVolSens\t\t= %ff;\n", I.parPitchEnvVolSens},
            {"pI->parPitchEnvSpeedSens\t\t= %ff;\n", I.parPitchEnvSpeedSens},
            {"pI->parPitchLfoNumber\t\t= %ff;\n", I.parPitchLfoNumber},
            {"pI->parPitchLfoGain\t\t\t= %ff;\n", I.parPitchLfoGain},
            {"pI->parOctaveTune\t\t\t= %ff;\n", I.parOctaveTune},
            {"pI->parCoarseTune\t\t\t= %ff;\n", I.parCoarseTune},
            {"pI->parFineTune\t\t\t\t= %ff;\n", I.parFineTune},
            {"pI->parTuneKeyFollow\t\t\t= %ff;\n", I.parTuneKeyFollow},
            {"pI->parPan\t\t\t\t\t= %ff;\n", I.parPan},
            {"pI->parPhase\t\t\t\t\t= %ff;\n", I.parPhase},
            {"pI->parEQbass\t\t\t\t= %ff;\n", I.parEQbass},
            {"pI->parEQbassGain\t\t\t= %ff;\n", I.parEQbassGain},
            {"pI->parEQtreb\t\t\t\t= %ff;\n", I.parEQtreb},
            {"pI->parEQtrebGain\t\t\t= %ff;\n", I.parEQtrebGain},
            {"pI->parWaveShaper1\t\t\t= %ff;\n", I.parWaveShaper1},
            {"pI->parXby\t\t\t\t\t= %ff;\n", I.parXby},
            {"pI->parDelay\t\t\t\t\t= %ff;\n", I.parDelay},
            {"pI->parDelayTime\t\t\t\t= %ff;\n", I.parDelayTime},
            {"pI->parDelayFeedback\t\t\t= %ff;\n", I.parDelayFeedback},
            {"pI->parDelaySync\t\t\t\t= %ff;\n", I.parDelaySync},
        };
        for (const auto& l : inst)
            s += Format(l.fmt, l.v);
        s += "pI->pWaveform.numPoints\t= 0;\n";
        for (int k = 0; k < I.pWaveform.numPoints; ++k) {
            const TimePoint& pt = I.pWaveform.points[k];
            std::snprintf(buf, sizeof(buf), "pI->pWaveform.AddPoint(%ff, %ff, %i);\n", pt.x, pt.y, pt.type);
            s += buf;
        }
        auto env = [&](const char* head, const ADSRgraph& e) {
            const float* v = e.lt;
            std::snprintf(buf, sizeof(buf), "%s, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff);\n", head, v[0], v[1], v[2],
                          v[3], v[4], v[5], v[6], v[7]);
            s += buf;
        };
        env("pI->ampADSR.Set(1, 1.0f", I.ampADSR);
        env("pI->pitchADSR.Set(0, 16.0f", I.pitchADSR);
        env("pI->filterADSR.Set(1, 16.0f", I.filterADSR);
        for (int k = 0; k < 3; ++k) {
            const LFOblock& b = I.lfo[k];
            std::snprintf(buf, sizeof(buf), "pI->lfo[%i].waveform\t= %ff;\n", k, b.waveform);
            s += buf;
            std::snprintf(buf, sizeof(buf), "pI->lfo[%i].LFO.Set(%i,%ff,%ff,%ff);\n", k, b.LFO.type, b.LFO.frequency,
                          b.LFO.volume, b.LFO.startPhase);
            s += buf;
            std::string head = "pI->lfo[" + std::to_string(k) + "].gainADSR.Set(1, 16.0f";
            env(head.c_str(), b.gainADSR);
            head = "pI->lfo[" + std::to_string(k) + "].speedADSR.Set(1, 16.0f";
            env(head.c_str(), b.speedADSR);
            std::snprintf(buf, sizeof(buf), "pI->lfo[%i].parModOptionsLfo\t= %ff;\n", k, b.parModOptionsLfo);
            s += buf;
            std::snprintf(buf, sizeof(buf), "pI->lfo[%i].parModGainLfo\t= %ff;\n", k, b.parModGainLfo);
            s += buf;
        }
        s += Format("pI->parModOptionsPitch\t\t= %ff;\n", I.parModOptionsPitch);
        s += Format("pI->parModOptionsFilter\t\t= %ff;\n", I.parModOptionsFilter);
        s += Format("pI->parModOptionsVolume\t\t= %ff;\n", I.parModOptionsVolume);
        s += Format("pI->parModGainPitch\t\t\t= %ff;\n", I.parModGainPitch);
        s += Format("pI->parModGainFilter\t\t\t= %ff;\n", I.parModGainFilter);
        s += Format("pI->parModGainVolume\t\t\t= %ff;\n", I.parModGainVolume);
    }
    s += "\n}\n";
    return s;
}

// A program in which every stored value differs from its neighbours, so a
// line written from the wrong field shows.
std::unique_ptr<Program> DistinctProgram()
{
    auto p = std::make_unique<Program>();
    p->Set(nullptr, 0);
    p->SetName("Distinct");
    float v = 0.001f;
    auto next = [&v]() { return v += 0.0013f; };
    for (float* f = &p->parReverbWet; f <= &p->parGlobalPortaSpeed; ++f)
        *f = next();
    p->parGlobalEnvTrigger = next();
    p->parGlobalCategory = next();
    for (Instrument& inst : p->insts) {
        float* par = inst.Params();
        for (int i = 0; i < Instrument::kParCount; ++i)
            par[i] = next();
        for (ADSRgraph* e : {&inst.ampADSR, &inst.pitchADSR, &inst.filterADSR})
            for (float& x : e->lt)
                x = next();
        for (int k = 0; k < 3; ++k) {
            LFOblock& b = inst.lfo[k];
            b.waveform = static_cast<float>(k + 1);
            b.parTrigger = next();
            b.parModOptionsLfo = next();
            b.parModGainLfo = next();
            b.LFO.Set(k + 1, 100.0f + k, 1.0f - 0.25f * k, 0.5f * k);
            for (float& x : b.gainADSR.lt)
                x = next();
            for (float& x : b.speedADSR.lt)
                x = next();
        }
    }
    return p;
}

TEST(Export, WritesTheFillerForm)
{
    const auto p = DistinctProgram();
    EXPECT_EQ(Source(*p, 5), ExpectedSource(*p, 5));
}

TEST(Export, FactoryProgramsAfterTheInstall)
{
    auto bank = preset_test::DefaultBank();
    PresetPrograms(bank.get());
    const std::string text = Source(bank->programs[2], 2);
    EXPECT_EQ(text, ExpectedSource(bank->programs[2], 2));
    const std::string part1 = text.substr(text.find("pI = &ap->insts[0];"));
    EXPECT_EQ(part1.find("pI->parShaperGainA\t\t\t= 0.500000f;\n"), part1.find('\n') + 1);
    EXPECT_NE(part1.find("pI->pWaveform.numPoints\t= 0;\npI->pWaveform.AddPoint(0.000000f, -0.481928f, 1);\n"),
              std::string::npos);
    // The install converted the interpolation type the filler stores as 1.
    EXPECT_NE(part1.find("pI->parShaperType\t\t\t= 0.333333f;\n"), std::string::npos);
    EXPECT_NE(part1.find("pI->lfo[0].waveform\t= 1.000000f;\npI->lfo[0].LFO.Set(1,100.000000f,1.000000f,0.000000f);\n"),
              std::string::npos);
}

TEST(Export, NumberFormats)
{
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.42f, "0.420000f"},          {1.0f, "1.000000f"},          {-0.481928f, "-0.481928f"},
        {1.0f / 6.0f, "0.166667f"},    {0.0000004f, "0.000000f"},    {-0.0000004f, "-0.000000f"},
        {-0.0f, "-0.000000f"},         {0.00001f, "0.000010f"},      {5.208206f, "5.208206f"},
        {0.0078125f, "0.007812f"},     {0.0234375f, "0.023438f"},    {100.0f, "100.000000f"},
    };
    for (const Case& c : cases) {
        auto p = std::make_unique<Program>();
        p->parReverbWet = c.value;
        const std::string text = Source(*p, 0);
        EXPECT_NE(text.find(std::string("ap->parReverbWet\t\t\t\t\t= ") + c.text + ";\n"), std::string::npos)
            << c.text;
    }
}

TEST(Export, FixedTextWhateverTheRecordHolds)
{
    auto p = std::make_unique<Program>();
    p->Set(nullptr, 0);  // defaults: intervals 32, speed envelopes in mode 0
    p->parSoloOnOff = 1.0f;
    const std::string text = Source(*p, 0);
    EXPECT_NE(text.find("ap->parSoloOnOff\t\t\t\t\t= 0.000000f;\n"), std::string::npos);
    EXPECT_NE(text.find("pI->pitchADSR.Set(0, 16.0f, 0.000000f, 0.000000f, 1.000000f, 0.005000f,"), std::string::npos);
    EXPECT_NE(text.find("pI->lfo[2].speedADSR.Set(1, 16.0f, 0.000000f, 0.000000f, 0.500000f,"), std::string::npos);
    EXPECT_EQ(text.find("32.0"), std::string::npos);
    // Mode 0 only in the four pitch envelopes.
    int modeZero = 0;
    for (size_t at = text.find("Set(0, 16.0f"); at != std::string::npos; at = text.find("Set(0, 16.0f", at + 1))
        ++modeZero;
    EXPECT_EQ(modeZero, 4);
}

TEST(Export, OnePointLinePerStoredPoint)
{
    for (const int count : {0, 1, 16}) {
        auto p = std::make_unique<Program>();
        TimeGraph& g = p->insts[1].pWaveform;
        g.numPoints = 0;
        for (int i = 0; i < count; ++i)
            g.AddPoint(i / 16.0f, 0.25f, i % 5);
        const std::string text = Source(*p, 0);
        const size_t from = text.find("pI = &ap->insts[1];");
        const size_t to = text.find("pI = &ap->insts[2];");
        int lines = 0;
        for (size_t at = text.find("AddPoint(", from); at < to; at = text.find("AddPoint(", at + 1))
            ++lines;
        EXPECT_EQ(lines, count);
    }
    // The stored level is written, not the level a shaper moved it to.
    auto p = std::make_unique<Program>();
    p->insts[0].pWaveform.AddPoint(0.0f, -0.25f, 2);
    p->insts[0].pWaveform.points[0].yNow = 0.75f;
    EXPECT_NE(Source(*p, 0).find("pI->pWaveform.AddPoint(0.000000f, -0.250000f, 2);\n"), std::string::npos);
}

TEST(Export, FileNames)
{
    EXPECT_EQ(PresetSourceName(0), "preset00.cpp");
    EXPECT_EQ(PresetSourceName(7), "preset07.cpp");
    EXPECT_EQ(PresetSourceName(99), "preset99.cpp");
    EXPECT_EQ(PresetSourceName(123), "preset123.cpp");
    EXPECT_EQ(PresetSourceName(255), "preset255.cpp");
    EXPECT_EQ(PresetSourceName(256), "");
    EXPECT_EQ(PresetSourceName(-1), "");
    auto p = std::make_unique<Program>();
    EXPECT_NE(Source(*p, 7).find("\nvoid Preset07(Program *ap)\n{\nInstrument *pI;\n"), std::string::npos);
    EXPECT_NE(Source(*p, 123).find("\nvoid Preset123(Program *ap)\n"), std::string::npos);
}

TEST(Export, InstallFile)
{
    std::ostringstream out;
    WriteInstallSource(out);
    std::string expected = "#include \"ProgramData.h\"\n\n";
    char buf[128];
    for (int n = 0; n < 256; ++n) {
        std::snprintf(buf, sizeof(buf), "extern void Preset%.02i(Program *p);\n", n);
        expected += buf;
    }
    expected += "void PresetPrograms(ProgramData *pd);\nvoid PresetPrograms(ProgramData *pd)\n{\npd->version = 131;\n";
    for (int n = 0; n < 256; ++n) {
        std::snprintf(buf, sizeof(buf), "Preset%.02i(&pd->programs[%i]);\n", n, n);
        expected += buf;
    }
    expected += "}\nvoid PresetOneProgram(ProgramData *pd, int ind);\nvoid PresetOneProgram(ProgramData *pd, int ind)\n"
                "{\npd->version = 131;\nswitch (ind){\n";
    for (int n = 0; n < 256; ++n) {
        std::snprintf(buf, sizeof(buf), "case %i:\n\tPreset%.02i(&pd->programs[%i]);\n break;\n", n, n, n);
        expected += buf;
    }
    expected += "}\n}\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(Export, NameIsEscapedIntoTheLiteral)
{
    struct Case {
        const char* name;
        const char* literal;
    };
    const Case cases[] = {
        {"Fat 'n' Fretless", "Fat 'n' Fretless"},
        {"Say \"Hi\"", "Say \\\"Hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {"\\\"", "\\\\\\\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        auto p = std::make_unique<Program>();
        p->SetName(c.name);
        EXPECT_NE(Source(*p, 3).find(std::string("strcpy (ap->name, \"") + c.literal + "\");\n"), std::string::npos)
            << c.name;
    }
}

TEST(Export, NameIsReadWithinItsField)
{
    // A name with no terminator in its field: the literal stays short
    // enough that the filler's strcpy fits the field.
    auto p = std::make_unique<Program>();
    std::memset(p->name, 'a', sizeof(p->name));
    const std::string text = Source(*p, 0);
    const size_t from = text.find("strcpy (ap->name, \"") + 19;
    const size_t to = text.find("\");\n", from);
    EXPECT_EQ(to - from, sizeof(p->name) - 1);
}

TEST(Export, IndexOutsideTheBankWritesNothing)
{
    auto p = std::make_unique<Program>();
    for (const int index : {-1, 256, 1000}) {
        std::ostringstream out;
        EXPECT_FALSE(WriteProgramSource(out, *p, index));
        EXPECT_TRUE(out.str().empty());
    }
}

class ExportFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("lumra-export-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

TEST_F(ExportFiles, WritesBothFiles)
{
    const auto p = DistinctProgram();
    std::string error;
    ASSERT_TRUE(ExportProgram(*p, 42, dir.string(), &error)) << error;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Presets.cpp", "preset42.cpp"}));
    EXPECT_EQ(ReadAll(dir / "preset42.cpp"), ExpectedSource(*p, 42));
    std::ostringstream install;
    WriteInstallSource(install);
    EXPECT_EQ(ReadAll(dir / "Presets.cpp"), install.str());
}

TEST_F(ExportFiles, RewritesAnExistingFileWhole)
{
    std::ofstream(dir / "preset07.cpp") << std::string(100000, '#');
    auto p = std::make_unique<Program>();
    p->SetName("Second");
    ASSERT_TRUE(ExportProgram(*p, 7, dir.string()));
    EXPECT_EQ(ReadAll(dir / "preset07.cpp"), ExpectedSource(*p, 7));
}

TEST_F(ExportFiles, CreatesAMissingDirectory)
{
    auto p = std::make_unique<Program>();
    ASSERT_TRUE(ExportProgram(*p, 1, (dir / "a" / "b").string()));
    EXPECT_TRUE(fs::exists(dir / "a" / "b" / "preset01.cpp"));
}

TEST_F(ExportFiles, IndexOutsideTheBankCreatesNothing)
{
    auto p = std::make_unique<Program>();
    std::string error;
    EXPECT_FALSE(ExportProgram(*p, 256, dir.string(), &error));
    EXPECT_FALSE(ExportProgram(*p, -1, dir.string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ExportFiles, BankProgramsByIndex)
{
    auto bank = preset_test::DefaultBank();
    PresetPrograms(bank.get());
    std::string error;
    for (const int index : {-1, 256, 70000})
        EXPECT_FALSE(ExportProgram(*bank, index, dir.string(), &error)) << index;
    EXPECT_TRUE(Entries().empty());
    ASSERT_TRUE(ExportProgram(*bank, 2, dir.string(), &error)) << error;
    EXPECT_EQ(ReadAll(dir / "preset02.cpp"), ExpectedSource(bank->programs[2], 2));
}

TEST_F(ExportFiles, UnwritableDirectoryIsReported)
{
    // A directory that cannot exist: its parent is a plain file.
    std::ofstream(dir / "plain") << "x";
    auto p = std::make_unique<Program>();
    std::string error;
    EXPECT_FALSE(ExportProgram(*p, 3, (dir / "plain" / "presets").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Entries(), std::vector<std::string>{"plain"});
}

TEST_F(ExportFiles, FailedWriteLeavesNoPartialFile)
{
    // The target name is taken by a directory: the rename fails after the
    // text was written to the temporary file, which must go again.
    fs::create_directory(dir / "preset03.cpp");
    fs::create_directory(dir / "preset03.cpp" / "keep");
    auto p = std::make_unique<Program>();
    std::string error;
    EXPECT_FALSE(ExportProgram(*p, 3, dir.string(), &error));
    EXPECT_NE(error.find("preset03.cpp"), std::string::npos) << error;
    EXPECT_EQ(Entries(), std::vector<std::string>{"preset03.cpp"});
    EXPECT_TRUE(fs::is_directory(dir / "preset03.cpp" / "keep"));
}

TEST(Export, DirectoryIsFixedAtBuildTime)
{
    const std::string d = PresetExportDirectory();
    EXPECT_TRUE(fs::path(d).is_absolute()) << d;
    // Never the factory sources: the export's own install file would replace the compiled one.
    EXPECT_NE(fs::path(d).filename(), "presets");
}

// Every committed filler is exactly what the export writes for the program
// it fills, so the fillers stay in the form of the export.
TEST(Export, RoundTripThroughTheCommittedFillers)
{
    const fs::path presets = fs::path(LUMRA_SOURCE_DIR) / "source" / "presets";
    ASSERT_TRUE(fs::is_directory(presets)) << presets;
    int checked = 0;
    for (int n = 0; n < kNumPrograms; ++n) {
        if (!FactoryFiller(n))
            continue;
        auto bank = preset_test::DefaultBank();
        PresetOneProgram(bank.get(), n);
        const fs::path file = presets / PresetSourceName(n);
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(Source(bank->programs[n], n), ReadAll(file)) << file;
        ++checked;
    }
    EXPECT_EQ(checked, kNumPrograms);
}

}  // namespace
