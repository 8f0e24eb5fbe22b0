// End-to-end tests of the summary files (-meta) and tools/meta: a study's own
// results reproduced from its summary file, allele orientation and variant
// matching, studies of two designs combined, format versions, the -log
// warning, a study given twice, a bad file stopped, the summary files of
// -chunk parts merged into the whole run's, and the carriers of either
// allele as -meta counts them.
#include <gtest/gtest.h>

#include <htslib/bgzf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/bgzf_text.h"
#include "tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;

std::string reference_study(const std::string& name) {
    return std::string(TINDLE_FIXTURES) + "/reference/studies/" + name;
}

void copy_study(const std::string& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from))
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
}

// Runs the program in `dir`; its console goes to console.txt there.
int run_program(const fs::path& dir, const std::string& options) {
    const std::string command = "cd " + shell_quote(dir.string()) + " && " + shell_quote(TINDLE_BINARY) + " " +
                                options + " > console.txt 2>&1";
    const int raw = std::system(command.c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

int run_simulate(const fs::path& out, const std::string& options) {
    const std::string command = shell_quote(std::string(TINDLE_TOOLS_DIR) + "/simulate") + " -out " +
                                shell_quote(out.string()) + " " + options + " > /dev/null 2>&1";
    const int raw = std::system(command.c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The content of a plain or compressed file, read through htslib.
std::string read_any(const fs::path& path) { return readAny(path.string()); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string join(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t k = 0; k < fields.size(); ++k) line += (k ? "\t" : "") + fields[k];
    return line;
}

// Fields of a summary row (format 2).
constexpr std::size_t kRef = 6, kAlt = 7, kCounted = 8, kFreq = 10, kCarriers = 11, kOtherCarriers = 12, kCalled = 13,
                      kU = 14, kV = 15;

bool single_score(const std::string& test) { return test == "T1" || test == "T5" || test == "MB"; }

// The study's own results file as the meta-analysis writes it: its group
// titles "<trait>_<method>" as "<trait>_META" ("<trait>_LS-C_META" for the
// conditional tests), and NA for the estimates of the single-score tests.
std::string as_meta(const std::string& own, const std::string& test) {
    std::vector<std::string> lines = lines_of(own);
    std::vector<std::string> titles = split(lines[0]);
    for (std::string& t : titles) {
        for (const std::string method : {"_MLE", "_LS-M", "_LS"}) {
            if (t.size() > method.size() && t.compare(t.size() - method.size(), method.size(), method) == 0) {
                t = t.substr(0, t.size() - method.size()) + "_META";
                break;
            }
        }
        if (t.size() > 5 && t.compare(t.size() - 5, 5, "_LS-C") == 0) t += "_META";
    }
    lines[0] = join(titles);
    if (single_score(test)) {
        for (std::size_t r = 2; r < lines.size(); ++r) {
            std::vector<std::string> f = split(lines[r]);
            for (std::size_t k = 1; k < f.size(); ++k)
                if ((k - 1) % 5 >= 3) f[k] = "NA";
            lines[r] = join(f);
        }
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct ReproduceCase {
    const char* study;
    const char* options;     // of the program
    const char* metaOptions;  // of tools/meta
    std::vector<std::string> tests;
};

const std::vector<std::string> kAllTests = {"T1", "T5", "MB", "VT", "SKAT", "SKATO", "ACATV", "ACATO"};

// Numbers of a summary file by gene and variant: per trait block the score,
// the frequency and the subjects with a call.
struct SummaryRow {
    double U = 0, V = 0, f = 0;
    int called = 0;
};
using SummaryRows = std::map<std::string, std::map<std::string, SummaryRow>>;  // gene -> variant -> row

SummaryRows summary_rows(const std::string& text, const std::string& trait) {
    SummaryRows rows;
    for (const std::string& line : lines_of(text)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = split(line);
        if (f[1] != trait) continue;
        SummaryRow r;
        r.f = std::stod(f[kFreq]);
        r.called = std::stoi(f[kCalled]);
        r.U = std::stod(f[kU]);
        r.V = std::stod(f.back());
        rows[f[0]][f[3]] = r;
    }
    return rows;
}

int group_subjects(const std::string& text, const std::string& trait) {
    for (const std::string& line : lines_of(text)) {
        const std::vector<std::string> f = split(line);
        if (f[0] == "#group" && f[1] == trait) return std::stoi(f[3]);
    }
    return -1;
}

// The swapped form of a summary file: every row names its alleles the other
// way round; on every second row the study counts the other allele (scores
// and their covariance entries with the unswapped variants negated, the
// frequency turned into 1 - f, the carriers of the two alleles swapped). The
// gene's rows are a block: the covariance entry of two variants changes sign
// when exactly one of them turns.
std::string swap_alleles(const std::string& text) {
    std::string out;
    std::vector<char> turned;
    std::string block;
    auto negate = [](std::string& field) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", -std::stod(field));
        field = buffer;
    };
    for (const std::string& line : lines_of(text)) {
        if (line.empty() || line[0] == '#') {
            out += line + "\n";
            continue;
        }
        std::vector<std::string> f = split(line);
        const std::string key = f[0] + "\t" + f[1] + "\t" + f[2];
        if (key != block) {
            block = key;
            turned.clear();
        }
        const bool turn = turned.size() % 2 == 1;
        turned.push_back(turn ? 1 : 0);
        std::swap(f[kRef], f[kAlt]);
        const bool countsAlt = f[kCounted] == "ALT";
        // Swapping the names keeps the counted allele: its label changes.
        f[kCounted] = countsAlt ? "REF" : "ALT";
        if (turn) {
            f[kCounted] = countsAlt ? "ALT" : "REF";
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.17g", 1.0 - std::stod(f[kFreq]));
            f[kFreq] = buffer;
            std::swap(f[kCarriers], f[kOtherCarriers]);
            negate(f[kU]);
        }
        // The covariance with an earlier variant changes sign when one of the two turned.
        for (std::size_t k = 0; k + 1 < turned.size(); ++k)
            if (turned[k] != turned.back()) negate(f[kV + k]);
        out += join(f) + "\n";
    }
    return out;
}

// A summary file of format 2 written as format 1: without other_carriers.
std::string as_format_1(const std::string& text) {
    std::string out;
    for (const std::string& line : lines_of(text)) {
        std::vector<std::string> f = split(line);
        if (f[0] == "#format") f[1] = "1";
        if (f[0] == "#gene" || (!line.empty() && line[0] != '#')) f.erase(f.begin() + kOtherCarriers);
        out += join(f) + "\n";
    }
    return out;
}

// Two results files with the same rows, their numbers equal to 1e-9 relative
// (the printed digits of a sum formed in another order may differ in the last place).
void expect_same_results(const std::string& a, const std::string& b, const std::string& label) {
    const std::vector<std::string> la = lines_of(a), lb = lines_of(b);
    ASSERT_EQ(la.size(), lb.size()) << label;
    for (std::size_t r = 0; r < la.size(); ++r) {
        const std::vector<std::string> fa = split(la[r]), fb = split(lb[r]);
        ASSERT_EQ(fa.size(), fb.size()) << label << " line " << r;
        for (std::size_t k = 0; k < fa.size(); ++k) {
            if (fa[k] == fb[k]) continue;
            char* ea = nullptr;
            char* eb = nullptr;
            const double x = std::strtod(fa[k].c_str(), &ea), y = std::strtod(fb[k].c_str(), &eb);
            ASSERT_TRUE(*ea == '\0' && *eb == '\0') << label << " line " << r << ": " << fa[k] << " vs " << fb[k];
            EXPECT_NEAR(x, y, 1e-9 * std::max(std::fabs(x), std::fabs(y)) + 1e-300)
                << label << " line " << r << " field " << k;
        }
    }
}

}  // namespace

// The meta-analysis of one study is that study: statistics and p-values of
// every test, to the printed digits, under the likelihood test of the primary
// trait, least squares of two secondary traits under TDS (marginal and
// conditional), case-control with a two-column mapping file (observed
// frequencies), random sampling with missing trait values, and the secondary
// likelihood tests of two traits (their summary statistics take the primary
// fit of the gene's test: the burden itself for T1, T5 and MB, the count of
// the test's variants otherwise), also with every variant in the test.
TEST(MetaTool, SingleStudyReproducesItsOwnResults) {
    const std::vector<ReproduceCase> cases = {
        {"tds", "", "", kAllTests},
        {"tds", "-nsec 2 -method LS", "", kAllTests},
        {"cc", "-sampling CC -nsec 2", "", kAllTests},
        {"random3", "-sampling random -nsec 1", "", kAllTests},
        {"tds", "-nsec 2", "", kAllTests},
        {"tds", "-nsec 2 -MAF 1", "-MAF 1", {"VT", "SKAT", "ACATO"}},
    };
    for (const ReproduceCase& c : cases) {
        ScratchDir scratch;
        const fs::path dir = scratch / "study";
        copy_study(reference_study(c.study), dir);
        for (const std::string& test : c.tests) {
            const std::string label = std::string(c.study) + " " + c.options + " " + test;
            ASSERT_EQ(run_program(dir, std::string(c.options) + " -burden " + test +
                                           " -estimates none -ofile own.txt -meta summary.txt"),
                      0)
                << label << "\n" << read_file(dir / "console.txt");
            std::vector<std::string> args = {"-burden", test, "-ofile", (dir / "meta.txt").string()};
            std::istringstream extra(c.metaOptions);
            for (std::string word; extra >> word;) args.push_back(word);
            args.push_back((dir / "summary.txt").string());
            const ToolRun run = run_tool("meta", args, scratch);
            ASSERT_EQ(run.status, 0) << label << "\n" << run.err;
            EXPECT_EQ(read_file(dir / "meta.txt"), as_meta(read_file(dir / "own.txt"), test)) << label;
        }
    }
}

// The chromosome names of a file with "chr" before them (as the VCF of
// another pipeline writes them), and its IDs made from them.
std::string with_chr(const std::string& text) {
    std::string out;
    for (const std::string& line : lines_of(text)) {
        if (line.empty() || line[0] == '#') {
            out += line + "\n";
            continue;
        }
        std::vector<std::string> f = split(line);
        f[4] = "chr" + f[4];
        f[3] = f[4] + ":" + f[5] + ":" + f[kRef] + ":" + f[kAlt];
        out += join(f) + "\n";
    }
    return out;
}

// Naming the alleles the other way round, counting the other allele (the
// signs of the scores and covariances and the frequency turned, the carriers
// of the two alleles swapped), or naming the chromosomes "chr1" and the
// variants by other IDs changes no result, whichever study comes first, also
// for the carrier rules of ACAT-V and -MAC; the other IDs are matched by
// their chromosome, position and alleles, with a warning. A variant ID of
// the second study naming other alleles than in the first is another
// variant, with a warning.
TEST(MetaTool, SwappedAllelesChangeNothing) {
    ScratchDir scratch;
    for (const char* name : {"a", "b"}) {
        const std::string seed = std::string(name) == "a" ? "1" : "2";
        ASSERT_EQ(run_simulate(scratch / name, "-design random -seq 300 -genes 6 -nsec 1 -vcf vcf -layoutseed 4 -seed " + seed), 0);
        ASSERT_EQ(run_program(scratch / name, "-sampling random -nsec 1 -id iid -vcf geno.vcf -burden SKAT -meta summary.txt"), 0)
            << read_file(scratch / name / "console.txt");
    }
    const std::string a = read_file(scratch / "a" / "summary.txt");
    const std::string b = read_file(scratch / "b" / "summary.txt");
    // The VCF counts REF where it is the minor allele.
    ASSERT_NE(a.find("\tREF\t"), std::string::npos);
    ASSERT_NE(a.find("\tALT\t"), std::string::npos);
    write_file(scratch / "a_swapped.txt", swap_alleles(a));
    write_file(scratch / "b_swapped.txt", swap_alleles(b));
    write_file(scratch / "b_chr.txt", with_chr(b));
    const std::string A = (scratch / "a" / "summary.txt").string(), B = (scratch / "b" / "summary.txt").string();
    const std::string As = (scratch / "a_swapped.txt").string(), Bs = (scratch / "b_swapped.txt").string();
    const std::string Bchr = (scratch / "b_chr.txt").string();
    for (const std::string options : {"T5", "SKAT", "ACATO", "ACATV -MAC 3", "SKAT -MAC 4"}) {
        auto meta = [&](const std::vector<std::string>& files, const std::string& out, const std::string& warning = "") {
            std::vector<std::string> args = {"-burden"};
            std::istringstream words(options);
            for (std::string word; words >> word;) args.push_back(word);
            args.insert(args.end(), {"-ofile", (scratch / out).string()});
            args.insert(args.end(), files.begin(), files.end());
            const ToolRun run = run_tool("meta", args, scratch);
            EXPECT_EQ(run.status, 0) << run.err;
            if (warning.empty()) EXPECT_EQ(run.out.find("Warning"), std::string::npos) << run.out;
            else EXPECT_NE(run.out.find(warning), std::string::npos) << run.out;
            return read_file(scratch / out);
        };
        const std::string one = meta({A}, "one.txt");
        expect_same_results(one, meta({As}, "one_swapped.txt"), options + " one study");
        const std::string two = meta({A, B}, "two.txt");
        expect_same_results(two, meta({A, Bs}, "two_b_swapped.txt"), options + " second swapped");
        expect_same_results(two, meta({As, B}, "two_a_swapped.txt"), options + " first swapped");
        expect_same_results(two, meta({A, Bchr}, "two_b_chr.txt",
                                      "variant(s) have other IDs than in an earlier study; their chromosome, position "
                                      "and alleles match them (first: '1:"),
                            options + " second with chr");
    }

    // The table's chrom, start and end span the variants of both naming
    // styles.
    for (const auto& [second, table] : {std::pair{B, "table.tsv"}, std::pair{Bchr, "table_chr.tsv"}}) {
        const ToolRun run = run_tool("meta", {"-burden", "SKAT", "-ofile", (scratch / "t.txt").string(), "-table",
                                              (scratch / table).string(), A, second},
                                     scratch);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(read_file(scratch / "table_chr.tsv"), read_file(scratch / "table.tsv"));

    // Other alleles: the first variant of the second study that the first
    // study has too names alleles the first study does not.
    std::set<std::string> inA;
    for (const std::string& line : lines_of(a))
        if (!line.empty() && line[0] != '#') inA.insert(split(line)[3]);
    std::vector<std::string> lines = lines_of(b);
    std::string variant;
    for (std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split(line);
        if (!inA.count(f[3])) continue;
        f[kAlt] = f[kAlt] == "A" ? "C" : "A";
        f[kRef] = f[kRef] == "G" ? "T" : "G";
        variant = f[3];
        line = join(f);
        break;
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write_file(scratch / "b_other.txt", text);
    const ToolRun run = run_tool("meta", {"-burden", "SKAT", "-ofile", (scratch / "other.txt").string(), A,
                                          (scratch / "b_other.txt").string()},
                                 scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Warning: 1 variant ID(s) name a variant of another chromosome, position or alleles than "
                           "in an earlier study; they are taken as different variants (first: '" +
                           variant + "' in '" + (scratch / "b_other.txt").string() + "')."),
              std::string::npos)
        << run.out;

    // A file of format 1 counting the other allele of some variants: their
    // carriers are unknown there, with a warning.
    const std::string Bs1 = (scratch / "b_swapped_1.txt").string();
    write_file(Bs1, as_format_1(swap_alleles(b)));
    const ToolRun gap = run_tool("meta", {"-burden", "ACATV", "-ofile", (scratch / "gap.txt").string(), A, Bs1}, scratch);
    EXPECT_EQ(gap.status, 0) << gap.err;
    EXPECT_NE(gap.out.find("variant(s) are counted on the other allele than in a summary file of format version 1, "
                           "which does not give that allele's carriers; the carriers of its counted allele stand in "
                           "for -MAC and ACAT-V (first: '"),
              std::string::npos)
        << gap.out;
    EXPECT_NE(gap.out.find("' in '" + Bs1 + "'"), std::string::npos) << gap.out;
}

// A likelihood (TDS) study and a least-squares random-sampling study of the
// same variants combine: the T1 score of each gene is the sum of both
// studies' scores of the variants whose pooled frequency (weighted by the
// subjects with a call) is below 1 %, computed here from the summary files;
// the table's n is the subjects of both.
TEST(MetaTool, StudiesOfTwoDesignsCombine) {
    ScratchDir scratch;
    ASSERT_EQ(run_simulate(scratch / "tds", "-design TDS -seq 200 -nonseq 800 -genes 8 -nsec 1 -layoutseed 9 -seed 1"), 0);
    ASSERT_EQ(run_simulate(scratch / "random", "-design random -seq 300 -genes 8 -nsec 1 -layoutseed 9 -seed 2"), 0);
    ASSERT_EQ(run_program(scratch / "tds", "-nsec 1 -burden T1 -meta summary.txt.gz"), 0)
        << read_file(scratch / "tds" / "console.txt");
    ASSERT_EQ(run_program(scratch / "random", "-sampling random -nsec 1 -burden T1 -meta summary.txt"), 0)
        << read_file(scratch / "random" / "console.txt");
    const std::string a = read_any(scratch / "tds" / "summary.txt.gz");
    const std::string b = read_file(scratch / "random" / "summary.txt");
    ASSERT_NE(a.find("#design\tTDS\n"), std::string::npos);
    ASSERT_NE(b.find("#design\trandom\n"), std::string::npos);
    ASSERT_NE(a.find("#group\tsec1\tMLE\t"), std::string::npos);
    ASSERT_NE(b.find("#group\tsec1\tLS-M\t"), std::string::npos);

    const ToolRun run = run_tool("meta", {"-burden", "T1", "-ofile", (scratch / "meta.txt").string(), "-table",
                                          (scratch / "meta.tsv").string(), (scratch / "tds" / "summary.txt.gz").string(),
                                          (scratch / "random" / "summary.txt").string()},
                                 scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> results = lines_of(read_file(scratch / "meta.txt"));
    ASSERT_GE(results.size(), 3u);
    EXPECT_EQ(results[0], "\t------\t------\tsec1_META\t------\t------");

    const SummaryRows ra = summary_rows(a, "sec1"), rb = summary_rows(b, "sec1");
    int checked = 0;
    for (std::size_t r = 2; r < results.size(); ++r) {
        const std::vector<std::string> f = split(results[r]);
        if (f[1] == "NA") continue;
        double expected = 0;
        std::set<std::string> variants;
        for (const auto& [id, row] : ra.at(f[0])) variants.insert(id);
        for (const auto& [id, row] : rb.at(f[0])) variants.insert(id);
        for (const std::string& id : variants) {
            double U = 0, V = 0, weighted = 0, called = 0;
            for (const SummaryRows* rows : {&ra, &rb}) {
                const auto& gene = rows->at(f[0]);
                const auto it = gene.find(id);
                if (it == gene.end()) continue;
                U += it->second.U;
                V += it->second.V;
                weighted += it->second.f * it->second.called;
                called += it->second.called;
            }
            if (V > 0 && weighted / called < 0.01) expected += U;
        }
        EXPECT_NEAR(std::stod(f[1]), expected, 1e-8 * std::fabs(expected) + 1e-12) << f[0];
        ++checked;
    }
    EXPECT_GT(checked, 3);

    const int n = group_subjects(a, "sec1") + group_subjects(b, "sec1");
    const std::vector<std::string> table = lines_of(read_file(scratch / "meta.tsv"));
    ASSERT_GE(table.size(), 2u);
    const std::vector<std::string> row = split(table[1]);
    EXPECT_EQ(row[6], std::to_string(n));
    EXPECT_EQ(row[7], "sec1");
    EXPECT_EQ(row[8], "META");
    EXPECT_EQ(row[9], "T1");
    // A gene row: no alleles; the summary files do not give a gene's carriers.
    ASSERT_EQ(row.size(), 19u);
    EXPECT_EQ(row[14] + row[15] + row[16] + row[17] + row[18], "NANANANANA");
}

// A file of another format version is refused with its name; studies that
// differ in -log combine with a warning.
TEST(MetaTool, FormatVersionAndLogChecks) {
    ScratchDir scratch;
    const fs::path dir = scratch / "study";
    copy_study(reference_study("tds"), dir);
    ASSERT_EQ(run_program(dir, "-burden SKAT -meta summary.txt"), 0);
    const std::string text = read_file(dir / "summary.txt");
    ASSERT_NE(text.find("#format\t2\n"), std::string::npos);

    std::string other = text;
    other.replace(other.find("#format\t2\n"), 10, "#format\t3\n");
    const std::string otherPath = (scratch / "version3.txt").string();
    write_file(otherPath, other);
    ToolRun run = run_tool("meta", {"-burden", "SKAT", "-ofile", (scratch / "out.txt").string(),
                                    (dir / "summary.txt").string(), otherPath},
                           scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: '" + otherPath + "' is a summary file of format version 3; this program reads format "
                       "versions 1 and 2.\n");

    // Format 1 gives the same results, without a warning where no allele turns.
    const std::string version1 = (scratch / "version1.txt").string();
    write_file(version1, as_format_1(text));
    run = run_tool("meta", {"-burden", "SKAT", "-ofile", (scratch / "out1.txt").string(), version1}, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Warning"), std::string::npos) << run.out;
    run = run_tool("meta", {"-burden", "SKAT", "-ofile", (scratch / "out2.txt").string(), (dir / "summary.txt").string()},
                   scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(scratch / "out1.txt"), read_file(scratch / "out2.txt"));

    const std::string notSummary = (dir / "output.txt").string();
    run = run_tool("meta", {"-burden", "SKAT", "-ofile", (scratch / "out.txt").string(), notSummary}, scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: '" + notSummary + "' is not a summary file written with -meta.\n");

    std::string logged = text;
    logged.replace(logged.find("#log\tno\n"), 8, "#log\tyes\n");
    const std::string loggedPath = (scratch / "logged.txt").string();
    write_file(loggedPath, logged);
    run = run_tool("meta", {"-burden", "SKAT", "-ofile", (scratch / "out.txt").string(), (dir / "summary.txt").string(),
                            loggedPath},
                   scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Warning: the studies differ in -log: '" + loggedPath + "' analysed the logarithm"),
              std::string::npos)
        << run.out;
}

// One file given twice (by one name, through a symbolic link) or two files
// of the same content (a copy, a bgzip copy) count as two studies: a warning
// names them, before the analysis. A file that opens as another does (the
// same header and first row) but differs further on is another study.
TEST(MetaTool, WarnsOnAStudyGivenTwice) {
    ScratchDir scratch;
    const fs::path dir = scratch / "study";
    copy_study(reference_study("tds"), dir);
    ASSERT_EQ(run_program(dir, "-burden SKAT -meta summary.txt"), 0);
    const std::string A = (dir / "summary.txt").string();
    fs::create_symlink(A, scratch / "link.txt");
    fs::copy_file(A, scratch / "copy.txt");
    const std::string text = read_file(A);
    BGZF* gz = bgzf_open((scratch / "copy.txt.gz").c_str(), "w");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(bgzf_write(gz, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(bgzf_close(gz), 0);
    std::vector<std::string> lines = lines_of(text);
    std::vector<std::string> last = split(lines.back());
    last[kU] = "0.125";
    lines.back() = join(last);
    std::string changed;
    for (const std::string& line : lines) changed += line + "\n";
    write_file(scratch / "changed.txt", changed);
    const std::string link = (scratch / "link.txt").string(), copy = (scratch / "copy.txt").string();
    const std::string gzCopy = (scratch / "copy.txt.gz").string(), other = (scratch / "changed.txt").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{A, A}, "Warning: '" + A + "' is the same file as '" + A + "'; it counts as a second study.\n"},
        {{A, link}, "Warning: '" + link + "' is the same file as '" + A + "'; it counts as a second study.\n"},
        {{A, copy}, "Warning: '" + copy + "' has the same content as '" + A + "'; it counts as a second study.\n"},
        {{other, A, gzCopy},
         "Warning: '" + gzCopy + "' has the same content as '" + A + "'; it counts as a second study.\n"},
        {{A, other}, ""},
    };
    for (const auto& [files, warning] : cases) {
        std::vector<std::string> args = {"-burden", "SKAT", "-ofile", (scratch / "out.txt").string()};
        args.insert(args.end(), files.begin(), files.end());
        const ToolRun run = run_tool("meta", args, scratch);
        EXPECT_EQ(run.status, 0) << run.err;
        if (warning.empty()) EXPECT_EQ(run.out.find("Warning"), std::string::npos) << run.out;
        else EXPECT_EQ(run.out.substr(0, warning.size()), warning) << run.out;
    }
}

// The rows of a summary file of the genes that `keep` takes, under its header.
template <typename Keep>
std::string summary_of_genes(const std::string& text, Keep keep) {
    std::string out;
    for (const std::string& line : lines_of(text))
        if (line.empty() || line[0] == '#' || keep(split(line)[0])) out += line + "\n";
    return out;
}

// Genes that only some studies have: the files are read in step, and each
// gene's results are those of the studies that have it, in gene order. The
// genes of one summary file (two traits, marginal and conditional blocks)
// split between two files, every other gene in each, give the whole file's
// results file and table byte for byte; split into overlapping parts, a gene
// of both parts gets the row of the whole file given twice, a gene of one
// part the row of the whole file alone.
TEST(MetaTool, GenesOfSomeStudiesCombineInGeneOrder) {
    ScratchDir scratch;
    const fs::path dir = scratch / "study";
    copy_study(reference_study("tds"), dir);
    ASSERT_EQ(run_program(dir, "-nsec 2 -method LS -burden T1 -meta summary.txt"), 0);
    const std::string whole = (dir / "summary.txt").string();
    const std::string text = read_file(whole);
    std::vector<std::string> genes;  // in file order
    for (const std::string& line : lines_of(text))
        if (!line.empty() && line[0] != '#' && (genes.empty() || genes.back() != split(line)[0]))
            genes.push_back(split(line)[0]);
    ASSERT_GE(genes.size(), 12u);
    auto place = [&](const std::string& gene) {
        return static_cast<std::size_t>(std::find(genes.begin(), genes.end(), gene) - genes.begin());
    };
    auto part = [&](const std::string& name, auto keep) {
        write_file(scratch / name, summary_of_genes(text, keep));
        return (scratch / name).string();
    };
    const std::string even = part("even.txt", [&](const std::string& g) { return place(g) % 2 == 0; });
    const std::string odd = part("odd.txt", [&](const std::string& g) { return place(g) % 2 == 1; });
    const std::size_t n = genes.size();
    const std::string low = part("low.txt", [&](const std::string& g) { return place(g) < 2 * n / 3; });
    const std::string high = part("high.txt", [&](const std::string& g) { return place(g) >= n / 3; });
    auto meta = [&](const std::vector<std::string>& files, const std::string& out) {
        std::vector<std::string> args = {"-burden", "SKAT", "-ofile", (scratch / (out + ".txt")).string(), "-table",
                                         (scratch / (out + ".tsv")).string()};
        args.insert(args.end(), files.begin(), files.end());
        const ToolRun run = run_tool("meta", args, scratch);
        EXPECT_EQ(run.status, 0) << run.err;
    };
    meta({whole}, "whole");
    meta({odd, even}, "split");
    meta({whole, whole}, "twice");
    meta({low, high}, "overlap");
    EXPECT_GT(lines_of(read_file(scratch / "whole.txt")).size(), 10u);
    EXPECT_NE(read_file(scratch / "whole.txt").find("sec2_LS-C_META"), std::string::npos);
    EXPECT_EQ(read_file(scratch / "split.txt"), read_file(scratch / "whole.txt"));
    EXPECT_EQ(read_file(scratch / "split.tsv"), read_file(scratch / "whole.tsv"));

    std::map<std::string, std::string> alone, twice;
    const std::vector<std::string> wholeRows = lines_of(read_file(scratch / "whole.txt"));
    for (std::size_t r = 2; r < wholeRows.size(); ++r) alone[split(wholeRows[r])[0]] = wholeRows[r];
    const std::vector<std::string> twiceRows = lines_of(read_file(scratch / "twice.txt"));
    for (std::size_t r = 2; r < twiceRows.size(); ++r) twice[split(twiceRows[r])[0]] = twiceRows[r];
    std::string expected = wholeRows[0] + "\n" + wholeRows[1] + "\n";
    int both = 0;
    for (const auto& [gene, row] : alone) {  // byte order
        const bool inBoth = place(gene) >= n / 3 && place(gene) < 2 * n / 3;
        both += inBoth ? 1 : 0;
        expected += (inBoth ? twice.at(gene) : row) + "\n";
    }
    EXPECT_GT(both, 2);
    EXPECT_EQ(read_file(scratch / "overlap.txt"), expected);
}

// A value out of range, a block given twice or two genes out of order stop
// tools/meta with the file and line, and no output is put under its name (a
// variance of 1e308 made ACAT-O take 70 times its time).
TEST(MetaTool, StopsAtABadSummaryFile) {
    ScratchDir scratch;
    const fs::path dir = scratch / "study";
    copy_study(reference_study("tds"), dir);
    ASSERT_EQ(run_program(dir, "-burden SKAT -meta summary.txt"), 0);
    std::vector<std::string> lines = lines_of(read_file(dir / "summary.txt"));
    const std::size_t first = 12;  // the first row (0-based)
    ASSERT_NE(lines[first][0], '#');
    ASSERT_EQ(lines[first - 1].substr(0, 5), "#gene");
    auto text = [](const std::vector<std::string>& rows) {
        std::string t;
        for (const std::string& line : rows) t += line + "\n";
        return t;
    };
    std::vector<std::string> huge = lines;
    std::vector<std::string> f = split(huge[first]);
    f.back() = "1e308";
    huge[first] = join(f);
    // The first gene's block again at the end.
    std::vector<std::string> twice = lines;
    std::size_t second = first;  // the second gene's first row
    for (; split(lines[second])[0] == split(lines[first])[0]; ++second) twice.push_back(lines[second]);
    // The first two genes the other way round.
    std::size_t third = second;
    while (split(lines[third])[0] == split(lines[second])[0]) ++third;
    std::vector<std::string> swapped(lines.begin(), lines.begin() + first);
    swapped.insert(swapped.end(), lines.begin() + second, lines.begin() + third);
    swapped.insert(swapped.end(), lines.begin() + first, lines.begin() + second);
    swapped.insert(swapped.end(), lines.begin() + third, lines.end());
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {huge, "Error: line 13 of 'FILE': V '1e308' is out of range: a score or covariance is at most 1e50 in size.\n"},
        {twice, "Error: line " + std::to_string(lines.size() + 1) + " of 'FILE': a second block of gene " +
                    split(lines[first])[0] + ", trait y1, method MLE (the first begins on line 13).\n"},
        {swapped, "Error: line " + std::to_string(third - second + first + 1) + " of 'FILE': gene " +
                      split(lines[first])[0] + " comes after gene " + split(lines[second])[0] +
                      " (line 13); a summary file holds its genes in byte order, as -meta writes them.\n"},
    };
    for (const auto& [rows, message] : cases) {
        const std::string path = (scratch / "bad.txt").string();
        write_file(path, text(rows));
        const ToolRun run = run_tool("meta", {"-burden", "ACATO", "-ofile", (scratch / "out.txt").string(), path}, scratch);
        EXPECT_EQ(run.status, 1);
        std::string want = message;
        want.replace(want.find("FILE"), 4, path);
        EXPECT_EQ(run.err, want);
        EXPECT_FALSE(fs::exists(scratch / "out.txt"));
    }
}

// The summary files of three -chunk parts (bgzip), merged, equal one whole
// run's; the whole run's bgzip file holds the same text as its plain one.
TEST(MetaTool, ChunkPartsMergeIntoTheWholeRun) {
    ScratchDir scratch;
    const fs::path dir = scratch / "study";
    copy_study(reference_study("tds"), dir);
    ASSERT_EQ(run_program(dir, "-nsec 2 -method LS -burden VT -meta whole.txt"), 0);
    ASSERT_EQ(run_program(dir, "-nsec 2 -method LS -burden VT -meta whole.txt.gz -ofile o.txt"), 0);
    std::vector<std::string> parts = {"-o", (scratch / "merged.txt").string()};
    for (int k = 1; k <= 3; ++k) {
        const std::string part = "part" + std::to_string(k) + ".txt.gz";
        ASSERT_EQ(run_program(dir, "-nsec 2 -method LS -burden VT -chunk " + std::to_string(k) +
                                       "/3 -ofile o" + std::to_string(k) + ".txt -meta " + part),
                  0);
        parts.push_back((dir / part).string());
    }
    const ToolRun run = run_tool("merge", parts, scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string whole = read_file(dir / "whole.txt");
    EXPECT_GT(lines_of(whole).size(), 20u);
    EXPECT_EQ(read_file(scratch / "merged.txt"), whole);
    EXPECT_EQ(read_any(dir / "whole.txt.gz"), whole);
    EXPECT_NE(read_file(dir / "whole.txt.gz"), whole);  // compressed
}

// -meta writes the additive model's scores only, per gene.
TEST(MetaOption, RefusesOtherModelsAndRunsWithoutBurden) {
    ScratchDir scratch;
    const fs::path dir = scratch / "study";
    copy_study(reference_study("tds"), dir);
    EXPECT_EQ(run_program(dir, "-burden T1 -dominant -meta s.txt"), 1);
    EXPECT_NE(read_file(dir / "console.txt")
                  .find("Error: -meta writes summary statistics of the additive model only; leave out -dominant."),
              std::string::npos);
    EXPECT_EQ(run_program(dir, "-burden SKAT -recessive -meta s.txt"), 1);
    EXPECT_NE(read_file(dir / "console.txt").find("leave out -recessive."), std::string::npos);
    EXPECT_EQ(run_program(dir, "-meta s.txt"), 1);
    EXPECT_NE(read_file(dir / "console.txt").find("Error: -meta needs -burden"), std::string::npos);
}

// -meta writes the carriers of either allele: among the trait's subjects
// with a call, those of at least one counted allele and those of at most one
// (at least one of the other allele), counted here from the genotype and
// phenotype files; under the likelihood test of the primary trait (every
// sequenced subject), of a secondary trait with missing values, and under
// least squares of a secondary trait with missing values.
TEST(MetaOption, SummaryFileCountsTheCarriersOfBothAlleles) {
    struct Case {
        const char* study;
        const char* options;
        const char* trait;
        std::size_t column;  // of the trait in the phenotype file
    };
    const std::vector<Case> cases = {
        {"tds", "", "y1", 0}, {"tds", "-nsec 1", "sec1", 1}, {"random3", "-sampling random -nsec 1", "sec1", 0}};
    for (const Case& c : cases) {
        ScratchDir scratch;
        const fs::path dir = scratch / "study";
        copy_study(reference_study(c.study), dir);
        ASSERT_EQ(run_program(dir, std::string(c.options) + " -burden SKAT -meta summary.txt"), 0) << c.study;
        // The trait's subjects: the phenotype file's lines (after its header) with a value.
        const std::vector<std::string> pheno = lines_of(read_file(dir / "pheno_seq.txt"));
        std::vector<char> analysed;
        for (std::size_t r = 1; r < pheno.size(); ++r) {
            const std::string value = split(pheno[r])[c.column];
            analysed.push_back(value != "NA" && value != "-999" ? 1 : 0);
        }
        std::map<std::string, std::pair<int, int>> expected;  // variant -> carriers, other carriers
        for (const std::string& line : lines_of(read_file(dir / "geno.txt"))) {
            const std::vector<std::string> f = split(line);
            ASSERT_EQ(f.size(), analysed.size() + 1) << c.study;
            std::pair<int, int> counts{0, 0};
            for (std::size_t i = 0; i < analysed.size(); ++i) {
                if (!analysed[i] || f[i + 1] == "NA") continue;
                const double x = std::stod(f[i + 1]);
                if (x == -999) continue;  // the other missing code
                counts.first += x >= 1 ? 1 : 0;
                counts.second += x <= 1 ? 1 : 0;
            }
            // An ID on two lines is left out here (the gene takes the first line that passes its filters).
            if (!expected.try_emplace(f[0], counts).second) expected[f[0]] = {-1, -1};
        }
        int rows = 0;
        for (const std::string& line : lines_of(read_file(dir / "summary.txt"))) {
            if (line.empty() || line[0] == '#') continue;
            const std::vector<std::string> f = split(line);
            if (f[1] != c.trait) continue;
            const std::pair<int, int>& want = expected.at(f[3]);
            if (want.first < 0) continue;
            EXPECT_EQ(std::stoi(f[kCarriers]), want.first) << c.study << " " << f[3];
            EXPECT_EQ(std::stoi(f[kOtherCarriers]), want.second) << c.study << " " << f[3];
            ++rows;
        }
        EXPECT_GT(rows, 20) << c.study;
    }
}
