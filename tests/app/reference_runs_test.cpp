// End-to-end runs of the program on the reference studies: every file a run
// writes is compared with the independently computed expectation. Headers,
// identifiers, NA fields and warning tokens must match exactly; numbers
// within the tolerances of tests/fixtures/reference/README.md.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the reference studies under studies/ and, for each case, its expected files under
// expected/.
const fs::path kReference = fs::path(TINDLE_FIXTURES) / "reference";

// Reads the file raw in binary mode; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Drops trailing newlines, carriage returns and spaces, so the small setting files may end with a
// newline.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Keeps empty pieces: "a\t\tb" gives three fields, and text ending in the separator gives a last
// empty piece, so two files with the same final newline split alike.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t pos = text.find(sep, start);
        if (pos == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

// A printed number: its value and the size of one unit in its last digit.
bool parsePrinted(const std::string& field, double& value, double& unit, bool& integer) {
    // An empty field is not a number and falls back to text comparison.
    if (field.empty()) return false;
    char* end = nullptr;
    value = std::strtod(field.c_str(), &end);
    // strtod must use up the whole field; text such as "NA" or "1.5x" is compared as text.
    if (*end != '\0' || field == "NA") return false;
    // A field with no dot and no exponent is an integer and is compared exactly, with no unit.
    integer = field.find_first_of(".eE") == std::string::npos;
    unit = 0;
    if (integer) return true;
    std::size_t dot = field.find('.');
    std::size_t e = field.find_first_of("eE");
    int exponent = e == std::string::npos ? 0 : std::atoi(field.c_str() + e + 1);
    int decimals = 0;
    if (dot != std::string::npos)
        decimals = static_cast<int>((e == std::string::npos ? field.size() : e) - dot - 1);
    // Unit of the last printed digit: "1.234e-5" has exponent -5 and 3 decimals, so unit is 1e-8;
    // "0.0123" gives 1e-4.
    unit = std::pow(10.0, exponent - decimals);
    return true;
}

// Tolerance of a gene-level p-value of VT, SKAT or Tmax against its true value.
double multiPvalueTolerance(double p) {
    // Three tiers: p = 0.5 gives 0.01 absolute, p = 0.01 gives 1e-4, p = 1e-6 gives max(1e-8,
    // 2e-8) = 2e-8.
    if (p > 0.1) return 0.01;
    if (p >= 1e-4) return 0.01 * p;
    return std::max(1e-8, 0.02 * p);
}

struct Mismatch {
    std::string where, expected, actual;
};

// Compares one written file with its expectation. `looseColumns` marks the
// result columns holding gene-level p-values.
void compareFile(const std::string& name, const std::string& expectedText,
                 const std::string& actualText, const std::vector<bool>& looseColumns,
                 std::vector<Mismatch>& out) {
    // Differing line counts stop the comparison of this file, since lines can no longer be paired.
    std::vector<std::string> exp = split(expectedText, '\n'), act = split(actualText, '\n');
    if (exp.size() != act.size()) {
        out.push_back({name + ": line count", std::to_string(exp.size()), std::to_string(act.size())});
        return;
    }
    for (std::size_t l = 0; l < exp.size(); ++l) {
        std::vector<std::string> ef = split(exp[l], '\t'), af = split(act[l], '\t');
        const std::string where = name + ":" + std::to_string(l + 1);
        if (ef.size() != af.size()) {
            out.push_back({where + " field count", exp[l], act[l]});
            continue;
        }
        for (std::size_t c = 0; c < ef.size(); ++c) {
            double ev, eu, av, au;
            bool ei, ai;
            const bool en = parsePrinted(ef[c], ev, eu, ei);
            // A field that is not a number on either side, or an integer against a decimal, must
            // match as text.
            if (!en || !parsePrinted(af[c], av, au, ai) || ei != ai) {
                if (ef[c] != af[c]) out.push_back({where + " col " + std::to_string(c + 1), ef[c], af[c]});
                continue;
            }
            if (ei) {
                if (ev != av) out.push_back({where + " col " + std::to_string(c + 1), ef[c], af[c]});
                continue;
            }
            // Default tolerance: one part in a million of the expected value, a tiny absolute
            // floor, plus one unit of the expected value's last digit; expected 0.5000 allows
            // about 1e-4.
            double tol = 1e-6 * std::fabs(ev) + 1e-12 + eu;
            if (c < looseColumns.size() && looseColumns[c]) tol = multiPvalueTolerance(ev) + eu;
            // Written in negated form so that a NaN actual value also counts as a mismatch.
            if (!(std::fabs(ev - av) <= tol))
                out.push_back({where + " col " + std::to_string(c + 1), ef[c], af[c]});
        }
    }
}

struct RunResult {
    int status = -1;
    std::string console;
};

// Runs inside the copied study so relative input and output names resolve there; stdout and stderr
// both go to console.out.
RunResult runProgram(const fs::path& dir, const std::string& options) {
    const fs::path console = dir / "console.out";
    std::string cmd = "cd '" + dir.string() + "' && '" + std::string(TINDLE_BINARY) + "' " + options +
                      " > '" + console.string() + "' 2>&1";
    int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.console = slurp(console);
    return r;
}

class ReferenceRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceRun, WritesTheExpectedFiles) {
    const std::string name = GetParam();
    const fs::path expected = kReference / "expected" / name;
    const std::string study = trim(slurp(expected / "study.txt"));
    const std::string options = trim(slurp(expected / "options.txt"));
    // A run that should fail must end with this status, read from the expectation.
    const int status = std::atoi(slurp(expected / "exit-status.txt").c_str());

    // The process id keeps directories of concurrent test processes apart; any leftover from an
    // earlier run is removed first.
    const fs::path dir = fs::temp_directory_path() / ("tindle_ref_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(kReference / "studies" / study))
        fs::copy_file(entry.path(), dir / entry.path().filename());

    RunResult run = runProgram(dir, options);
    // Only the last 3000 characters of the console are shown on failure.
    EXPECT_EQ(run.status, status) << run.console.substr(run.console.size() > 3000 ? run.console.size() - 3000 : 0);

    if (fs::exists(expected / "console.txt")) {
        const std::string want = trim(slurp(expected / "console.txt"));
        // The expected console text need only appear somewhere in the output.
        EXPECT_NE(run.console.find(want), std::string::npos) << "console:\n" << run.console;
    }

    // Only runs of these tests get loose p-value columns; the substring match also covers the SKAT
    // variants.
    const bool multiScore = options.find("VT") != std::string::npos ||
                            options.find("SKAT") != std::string::npos ||
                            options.find("customized") != std::string::npos;
    std::vector<Mismatch> mismatches;
    for (const auto& entry : fs::directory_iterator(expected)) {
        const std::string file = entry.path().filename().string();
        if (file == "study.txt" || file == "options.txt" || file == "exit-status.txt" ||
            file == "console.txt")
            continue;
        const fs::path written = dir / file;
        if (!fs::exists(written)) {
            mismatches.push_back({file, "exists", "missing"});
            continue;
        }
        const std::string expText = slurp(entry.path());
        std::vector<bool> loose;
        // Loose columns are found in the expected output's second header line, by the exact
        // heading "P-value".
        if (multiScore && file == "output.txt") {
            // Columns headed "P-value" in the second header line.
            std::vector<std::string> lines = split(expText, '\n');
            if (lines.size() > 1)
                for (const std::string& h : split(lines[1], '\t')) loose.push_back(h == "P-value");
        }
        compareFile(file, expText, slurp(written), loose, mismatches);
    }
    std::ostringstream report;
    // At most 25 mismatches are listed, though their total count is reported.
    for (std::size_t k = 0; k < mismatches.size() && k < 25; ++k)
        report << mismatches[k].where << ": expected '" << mismatches[k].expected << "' got '"
               << mismatches[k].actual << "'\n";
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches\n" << report.str();
    // The run directory is kept whenever anything failed, so its files can be inspected.
    if (mismatches.empty() && !HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Reference, ReferenceRun,
    ::testing::Values("tds-t1-ls", "tds-noburden-ls-sec-rec", "cc-t5-dom", "cc-mb", "random3-t1-rec",
                      "random3-mb-ls", "tds-t5-mle", "tds-mb-mle-sec", "tds-t1-dom-mle",
                      "tds-noburden-mle", "tds-vt-ls", "tds-vt-mle-sec", "tds-skat-mle",
                      "tds-skat-ls-sec", "tds-tmax-mle", "tds-tmax-mle-sec", "cc-skat", "random-vt",
                      "random-skat", "random3-skat"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        // Dashes become underscores because test names must be valid identifiers.
        std::string n = info.param;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

}  // namespace
