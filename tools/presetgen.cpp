// Factory filler generator.
//
//   lumra_presetgen [--check] [--report] DATA_DIR OUT_DIR [NUMBER...]
//
// Reads the factory data files DATA_DIR/NNN.json (every value a filler
// stores), builds each program in a Program record the way its filler does
// and writes OUT_DIR/presetNN.cpp with the program model's source export.
// --check compares instead of writing and fails on any difference or on a
// filler file without a data file. --report prints, per program and in
// total, how many values each kind of origin (given, template, default,
// designed) contributed. NUMBERs restrict the run to those programs.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProgramData.h"
#include "model/ProgramExport.h"
#include "model/ProgramFields.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Carries any fault found in one data file up to main, which prints the text, counts a failure and
// goes on with the next file. Messages therefore name the file and the path inside it, since main
// adds nothing to them.
struct DataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* const kEnvelopes[] = {"ampADSR", "pitchADSR", "filterADSR"};
// Both the list of kinds accepted before the colon of an origin label and the order in which the
// report prints its columns.
const char* const kOriginKinds[] = {"given", "template", "default", "designed"};

// The float the data's number becomes, refused when the six-decimal text of
// the form would not bring back the same float.
float ToFormFloat(const json& v, const std::string& where)
{
    if (!v.is_number())
        throw DataError(where + ": not a number");
    // The JSON number is held as a double, so rounding to float happens here, before the round
    // trip. 0.1 becomes the nearest float, prints as "0.100000" and reads back as that same float,
    // so it passes. 0.0000001 prints as "0.000000", reads back as zero and is refused.
    const float f = static_cast<float>(v.get<double>());
    // This has to come before the round trip: an infinity would print as "inf", read back as
    // infinity and pass the comparison below.
    if (!std::isfinite(f))
        throw DataError(where + ": not a finite single-precision value");
    // The largest float has 39 digits before the point; with a sign, the point, six decimals and
    // the terminator that is 48 bytes. to_chars writes no terminator, which is why one is stored
    // at res.ptr before strtof reads the buffer.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), static_cast<double>(f), std::chars_format::fixed, 6);
    *res.ptr = '\0';
    const float back = std::strtof(buf, nullptr);
    if (std::memcmp(&back, &f, sizeof(f)) != 0)
        throw DataError(where + ": " + v.dump() + " does not survive the six-decimal form (it would read back as " +
                        buf + ")");
    return f;
}

// Both bounds are inclusive. A value written as 3.0 is refused, because the JSON library stores it
// as a floating-point number. The range is tested on the long long, before narrowing, so
// 4294967296 is reported as out of range and not cut down to 0.
int ToInt(const json& v, const std::string& where, int lo, int hi)
{
    if (!v.is_number_integer())
        throw DataError(where + ": not a whole number");
    const long long n = v.get<long long>();
    if (n < lo || n > hi)
        throw DataError(where + ": " + std::to_string(n) + " is outside " + std::to_string(lo) + ".." +
                        std::to_string(hi));
    return static_cast<int>(n);
}

// Demands exactly this set of keys: a misspelt key fails as unknown and an omitted one as missing.
// BuildProgram relies on it before each lookup by name, because operator[] on a const json object
// must not be given an absent key.
void ExpectKeys(const json& obj, const std::set<std::string>& keys, const std::string& where)
{
    if (!obj.is_object())
        throw DataError(where + ": not an object");
    for (const auto& [key, value] : obj.items()) {
        (void)value;
        if (!keys.count(key))
            throw DataError(where + ": unknown key \"" + key + "\"");
    }
    for (const std::string& key : keys) {
        if (!obj.contains(key))
            throw DataError(where + ": missing \"" + key + "\"");
    }
}

// Returns the reference it was given, so a caller can check a list and bind it in one expression.
// A size of 0 turns the length test off.
const json& Array(const json& v, size_t size, const std::string& where)
{
    if (!v.is_array() || (size != 0 && v.size() != size))
        throw DataError(where + ": expected a list of " + std::to_string(size) + " values");
    return v;
}

// The eight numbers go to the envelope in list order. Mode and interval come from the calling
// code, not from the data file.
void SetEnvelope(ADSRgraph& env, int mode, float interval, const json& v, const std::string& where)
{
    Array(v, 8, where);
    float lt[8];
    for (int i = 0; i < 8; ++i)
        lt[i] = ToFormFloat(v[i], where + "[" + std::to_string(i) + "]");
    env.Set(mode, interval, lt[0], lt[1], lt[2], lt[3], lt[4], lt[5], lt[6], lt[7]);
}

// Builds the program as its filler would and lists every value it stores
// (the items whose origin the data file records).
void BuildProgram(const json& data, int number, Program& program, std::vector<std::string>& items,
                  const std::string& file)
{
    // Also vouches for "origin", which main looks up after this function returns. "notes" has to
    // be present, but its content is not examined.
    ExpectKeys(data, {"number", "name", "program", "insts", "origin", "notes"}, file);
    if (ToInt(data["number"], file + ": number", 0, kNumPrograms - 1) != number)
        throw DataError(file + ": \"number\" differs from the file name");

    const json& name = data["name"];
    if (!name.is_string())
        throw DataError(file + ": name is not text");
    const std::string text = name.get<std::string>();
    // The length is counted in bytes, and a text that exactly fills the field is refused as well,
    // so that one byte remains for the terminator.
    if (text.size() >= sizeof(program.name))
        throw DataError(file + ": name longer than the name field");
    for (const char c : text) {
        // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 letters,
        // would be negative there and count as control characters. The test also rejects an
        // embedded zero byte, which would cut the name short in c_str().
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw DataError(file + ": name holds a control character");
    }
    program.SetName(text.c_str());
    items.push_back("name");

    const json& prog = data["program"];
    std::set<std::string> programKeys;
    // The field table supplies both the required keys and the members to fill, so a field added to
    // it becomes mandatory in each data file and needs an origin there too.
    for (const ProgramField& f : kProgramFields)
        programKeys.insert(f.name);
    ExpectKeys(prog, programKeys, file + ": program");
    for (const ProgramField& f : kProgramFields) {
        program.*f.member = ToFormFloat(prog[f.name], file + ": program." + f.name);
        items.push_back(std::string("program.") + f.name);
    }

    const json& insts = Array(data["insts"], kNumInstruments, file + ": insts");
    for (int k = 0; k < kNumInstruments; ++k) {
        const std::string at = "insts[" + std::to_string(k) + "]";
        const std::string where = file + ": " + at;
        const json& inst = insts[k];
        ExpectKeys(inst, {"par", "points", "ampADSR", "pitchADSR", "filterADSR", "lfo"}, where);
        Instrument& I = program.insts[k];

        std::set<std::string> parKeys;
        for (const InstrumentField& f : kInstrumentFields)
            parKeys.insert(f.name);
        ExpectKeys(inst["par"], parKeys, where + ".par");
        for (const InstrumentField& f : kInstrumentFields) {
            I.*f.member = ToFormFloat(inst["par"][f.name], where + ".par." + f.name);
            items.push_back(at + ".par." + f.name);
        }

        const json& points = inst["points"];
        if (!points.is_array() || points.empty() || points.size() > TimeGraph::kMaxPoints)
            throw DataError(where + ".points: 1 to 16 points");
        I.pWaveform.numPoints = 0;
        // The number of points is an item of its own, next to three per point: three points give 1
        // + 9 = 10 items. An origin path ending in ".points" covers the count as well, while one
        // ending in ".points[*]" does not, because "count" is not an index.
        items.push_back(at + ".points.count");
        float lastX = 0.0f;
        for (size_t p = 0; p < points.size(); ++p) {
            const std::string pat = at + ".points[" + std::to_string(p) + "]";
            Array(points[p], 3, file + ": " + pat);
            const float x = ToFormFloat(points[p][0], file + ": " + pat + "[0]");
            const float y = ToFormFloat(points[p][1], file + ": " + pat + "[1]");
            const int type = ToInt(points[p][2], file + ": " + pat + "[2]", 0, 4);
            // Equal neighbours are allowed, which permits a vertical step: 0, 0.5, 0.5, 0.9
            // passes. 0, 0.5, 0.4 fails for going back, and a list that starts at 0.1 or reaches
            // 1.0 fails too.
            if (!(x >= 0.0f && x < 1.0f) || (p == 0 && x != 0.0f) || (p > 0 && x < lastX))
                throw DataError(file + ": " + pat + ": x runs from 0, never decreasing, below 1");
            lastX = x;
            I.pWaveform.AddPoint(x, y, type);
            for (int c = 0; c < 3; ++c)
                items.push_back(pat + "[" + std::to_string(c) + "]");
        }

        // The mode and interval of each envelope are fixed here and are not listed as items, so
        // the data file records no origin for them.
        SetEnvelope(I.ampADSR, 1, 1.0f, inst["ampADSR"], where + ".ampADSR");
        SetEnvelope(I.pitchADSR, 0, 16.0f, inst["pitchADSR"], where + ".pitchADSR");
        SetEnvelope(I.filterADSR, 1, 16.0f, inst["filterADSR"], where + ".filterADSR");
        for (const char* env : kEnvelopes) {
            for (int i = 0; i < 8; ++i)
                items.push_back(at + "." + env + "[" + std::to_string(i) + "]");
        }

        const json& lfos = Array(inst["lfo"], kNumLfos, where + ".lfo");
        for (int j = 0; j < kNumLfos; ++j) {
            const std::string lat = at + ".lfo[" + std::to_string(j) + "]";
            const std::string lwhere = file + ": " + lat;
            const json& lfo = lfos[j];
            // These keys are written out, unlike the field tables above, so they must include each
            // name in kLfoFields. A name added only to the table would be refused as unknown when
            // the data has it, and looked up while absent when it does not.
            ExpectKeys(lfo,
                       {"waveform", "parTrigger", "LFO", "gainADSR", "speedADSR", "parModOptionsLfo", "parModGainLfo"},
                       lwhere);
            LFOblock& B = I.lfo[j];
            for (const LfoField& f : kLfoFields) {
                B.*f.member = ToFormFloat(lfo[f.name], lwhere + "." + f.name);
                items.push_back(lat + "." + f.name);
            }

            const json& osc = Array(lfo["LFO"], 4, lwhere + ".LFO");
            B.LFO.Set(ToInt(osc[0], lwhere + ".LFO[0]", 0, kLfoTypeCount - 1),
                      ToFormFloat(osc[1], lwhere + ".LFO[1]"), ToFormFloat(osc[2], lwhere + ".LFO[2]"),
                      ToFormFloat(osc[3], lwhere + ".LFO[3]"));
            // The four LFO numbers count as one item, unlike the envelopes with one item per
            // number. An origin path that goes further, such as one ending in ".LFO[1]", covers
            // nothing and is rejected.
            items.push_back(lat + ".LFO");

            SetEnvelope(B.gainADSR, 1, 16.0f, lfo["gainADSR"], lwhere + ".gainADSR");
            SetEnvelope(B.speedADSR, 1, 16.0f, lfo["speedADSR"], lwhere + ".speedADSR");
            for (const char* env : {"gainADSR", "speedADSR"}) {
                for (int i = 0; i < 8; ++i)
                    items.push_back(lat + "." + env + "[" + std::to_string(i) + "]");
            }
        }
    }
}

// Splits "insts[0].lfo[2].gainADSR[3]" into insts, [0], lfo, [2], gainADSR, [3].
std::vector<std::string> PathParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (const char c : path) {
        if (c == '.' || c == '[') {
            // Between "]" and a following "." or "[" nothing is lost: "[0]" is stored when the
            // next separator arrives. Skipping empty text means no part is ever empty, which
            // PatternMatches needs when it looks at a part's first character.
            if (!cur.empty())
                parts.push_back(cur);
            cur = c == '[' ? "[" : "";
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// A pattern matches as a prefix, so "insts[0].lfo" covers everything below that node. A pattern
// longer than the item cannot match.
bool PatternMatches(const std::vector<std::string>& pattern, const std::vector<std::string>& item)
{
    if (pattern.size() > item.size())
        return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The wildcard stands for one whole index and does not match a name.
        if (pattern[i] == "[*]" && item[i].front() == '[')
            continue;
        if (pattern[i] != item[i])
            return false;
    }
    return true;
}

// The origin of every stored value: the most specific path of the "origin"
// table that covers it. Each value must have exactly one.
std::map<std::string, std::string> ResolveOrigins(const json& origin, const std::vector<std::string>& items,
                                                  const std::string& file)
{
    // Keeps the full label, such as a kind followed by a colon and a detail, for the result, and
    // the path as written for the error message about unused paths.
    struct Pattern {
        std::string label;
        std::string text;
        std::vector<std::string> parts;
    };
    std::vector<Pattern> patterns;
    if (!origin.is_object())
        throw DataError(file + ": origin is not an object");
    for (const auto& [label, paths] : origin.items()) {
        // Without a colon, find returns npos and substr keeps the whole label, so a bare "given"
        // is valid.
        const std::string kind = label.substr(0, label.find(':'));
        if (std::find(std::begin(kOriginKinds), std::end(kOriginKinds), kind) == std::end(kOriginKinds))
            throw DataError(file + ": origin kind \"" + label + "\" is not given, template, default or designed");
        if (!paths.is_array())
            throw DataError(file + ": origin." + label + " is not a list");
        for (const json& p : paths) {
            if (!p.is_string())
                throw DataError(file + ": origin." + label + " holds a non-text path");
            patterns.push_back({label, p.get<std::string>(), PathParts(p.get<std::string>())});
        }
    }

    std::vector<bool> used(patterns.size(), false);
    std::map<std::string, std::string> result;
    for (const std::string& item : items) {
        const std::vector<std::string> parts = PathParts(item);
        int best = -1;
        size_t bestLen = 0;
        bool tie = false;
        for (size_t i = 0; i < patterns.size(); ++i) {
            if (!PatternMatches(patterns[i].parts, parts))
                continue;
            // Set on any match, even when a longer path wins the item, so a general path that is
            // overridden everywhere is still not reported as unused.
            used[i] = true;
            const size_t len = patterns[i].parts.size();
            // Rank is the number of parts. For "insts[0].par.x", a path "insts[*].par" with three
            // parts beats "insts" with one. A wildcard ranks the same as a number, so
            // "insts[*].par" and "insts[0].par" under different labels are a tie; under the same
            // label they are harmless. A longer match found later clears an earlier tie.
            if (best < 0 || len > bestLen) {
                best = static_cast<int>(i);
                bestLen = len;
                tie = false;
            } else if (len == bestLen && patterns[i].label != patterns[best].label) {
                tie = true;
            }
        }
        if (best < 0)
            throw DataError(file + ": no origin recorded for " + item);
        if (tie)
            throw DataError(file + ": two origins of equal rank for " + item);
        result[item] = patterns[best].label;
    }
    // A path that matched nothing is an error, which brings misspelt paths and ones left behind by
    // a data change to light.
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (!used[i])
            throw DataError(file + ": origin path \"" + patterns[i].text + "\" covers no value");
    }
    return result;
}

// Binary mode keeps line ends untouched, so --check compares the bytes as stored. The flag is
// taken right after opening, which lets a caller tell an empty file from one that could not be
// opened.
std::string ReadFile(const fs::path& path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Status 2 marks a wrong command line, apart from the 1 that main returns for failed work.
int Usage()
{
    std::cerr << "usage: lumra_presetgen [--check] [--report] DATA_DIR OUT_DIR [NUMBER...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    bool check = false;
    bool report = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--check")
            check = true;
        else if (a == "--report")
            report = true;
        else if (!a.empty() && a[0] == '-')
            return Usage();
        else
            args.push_back(a);
    }
    if (args.size() < 2)
        return Usage();
    const fs::path dataDir = args[0];
    const fs::path outDir = args[1];
    // Empty means no restriction; the selection below and the search for stray filler files both
    // test for that.
    std::set<int> only;
    for (size_t i = 2; i < args.size(); ++i)
        only.insert(std::atoi(args[i].c_str()));

    std::map<int, fs::path> dataFiles;
    std::error_code ec;
    // With the error code passed in, a directory that cannot be opened gives an empty loop instead
    // of an exception, and the code is examined after the loop.
    for (const auto& entry : fs::directory_iterator(dataDir, ec)) {
        // Only three-digit names count: "007.json" is program 7, while "7.json" and "0007.json"
        // are skipped. The digit test also means stoi cannot fail. The map then puts the programs
        // in number order, whatever order the directory lists them in.
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".json" || stem.size() != 3 ||
            !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int n = std::stoi(stem);
        if (n < kNumPrograms && (only.empty() || only.count(n)))
            dataFiles[n] = entry.path();
    }
    if (ec) {
        std::cerr << dataDir.string() << ": " << ec.message() << "\n";
        return 1;
    }

    int failures = 0;
    std::map<std::string, long> totals;
    for (const auto& [number, path] : dataFiles) {
        const std::string file = path.filename().string();
        try {
            bool ok = false;
            const std::string text = ReadFile(path, &ok);
            if (!ok)
                throw DataError(file + ": cannot be read");
            json data;
            try {
                data = json::parse(text);
            } catch (const json::parse_error& e) {
                // Rethrown as DataError so that malformed JSON is one more failed file for the
                // handler below and does not end the run.
                throw DataError(file + ": " + e.what());
            }
            // A new record for each file, so no value carries over from the previous program; it
            // is released even when a check throws.
            auto program = std::make_unique<Program>();
            std::vector<std::string> items;
            BuildProgram(data, number, *program, items, file);
            // Runs with or without --report, and before any output, so a data file with a missing
            // or ambiguous origin never gets its filler written. It needs the item list that
            // BuildProgram has just filled.
            const auto origins = ResolveOrigins(data["origin"], items, file);

            std::ostringstream source;
            WriteProgramSource(source, *program, number);
            const fs::path target = outDir / PresetSourceName(number);
            if (check) {
                bool exists = false;
                const std::string committed = ReadFile(target, &exists);
                // A filler that cannot be opened counts as a difference, as does any single
                // differing byte.
                if (!exists || committed != source.str()) {
                    std::cerr << target.string() << ": differs from what " << file << " generates\n";
                    ++failures;
                }
            } else {
                std::string error;
                if (!WriteSourceFileAtomically(outDir.string(), PresetSourceName(number), source.str(), &error))
                    throw DataError(error);
            }

            // Reached only after the write succeeded or the comparison was made, so a file that
            // threw adds nothing to the totals, while one that merely differs is still counted.
            if (report) {
                std::map<std::string, long> counts;
                for (const auto& [item, label] : origins) {
                    (void)item;
                    ++counts[label.substr(0, label.find(':'))];
                    ++totals[label.substr(0, label.find(':'))];
                    // Full labels share the map with the kinds, and two leading spaces keep them
                    // apart. Without the prefix, a bare label "given" would be added twice to the
                    // same entry.
                    ++totals["  " + label];
                }
                std::cout << file << " \"" << data["name"].get<std::string>() << "\": " << items.size() << " values;";
                for (const char* kind : kOriginKinds)
                    std::cout << " " << kind << " " << counts[kind];
                std::cout << "\n";
            }
        } catch (const DataError& e) {
            std::cerr << e.what() << "\n";
            ++failures;
        }
    }

    // Skipped when numbers were given, because dataFiles then holds just the selected programs and
    // the fillers of the others would be reported wrongly.
    if (check && only.empty()) {
        // Every filler comes from a data file.
        for (const auto& entry : fs::directory_iterator(outDir, ec)) {
            const std::string name = entry.path().filename().string();
            for (int n = 0; n < kNumPrograms; ++n) {
                if (name == PresetSourceName(n) && !dataFiles.count(n)) {
                    std::cerr << entry.path().string() << ": no data file for program " << n << "\n";
                    ++failures;
                }
            }
        }
    }

    if (report) {
        // Sums the four kinds only; adding the indented label entries too would count each value
        // twice.
        long all = 0;
        for (const char* kind : kOriginKinds)
            all += totals[kind];
        std::cout << "total " << all << " values in " << dataFiles.size() << " programs:";
        for (const char* kind : kOriginKinds)
            std::cout << " " << kind << " " << totals[kind];
        std::cout << "\n";
        for (const auto& [label, count] : totals) {
            // Searching backwards from position 0 can match only at the start, so this picks the
            // indented label entries and leaves out the kinds, already printed above.
            if (label.rfind("  ", 0) == 0)
                std::cout << label << ": " << count << "\n";
        }
    }
    return failures == 0 ? 0 : 1;
}
