// The results table: its row format, the plain and bgzip-compressed file, and
// whole runs whose tables are checked row by row against the results file of
// the same run and against counts made here from the study's own files.
#include "output/results_table.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "support/bgzf_text.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out = split(text, '\n');
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

bool isMissing(const std::string& field) { return field.rfind("NA", 0) == 0 || field == "-999"; }

struct ProgramRun {
    int status = -1;
    std::string console;
};

ProgramRun runIn(const ScratchDir& dir, const std::string& options) {
    const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " +
                                options + " > console.txt 2> stderr.txt";
    const int raw = std::system(command.c_str());
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.console = readWholeFile(dir.file("console.txt"));
    return r;
}

// The number after "#<what> = " on the console.
int consoleCount(const std::string& console, const std::string& what) {
    const std::string key = "#" + what + " = ";
    const std::size_t at = console.find(key);
    return at == std::string::npos ? -1 : std::atoi(console.c_str() + at + key.size());
}

// The columns of the sequenced-subject phenotype file by header name.
std::map<std::string, std::vector<std::string>> phenotypeColumns(const std::string& path) {
    const std::vector<std::string> rows = lines(readWholeFile(path));
    const std::vector<std::string> names = split(rows.at(0), '\t');
    std::map<std::string, std::vector<std::string>> columns;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> fields = split(rows[r], '\t');
        for (std::size_t c = 0; c < names.size(); ++c) columns[names[c]].push_back(fields.at(c));
    }
    return columns;
}

struct TableCase {
    const char* study;
    const char* options;
};

}  // namespace

TEST(ResultsTable, RowsShowTheRegionAndNAForAbsentValues) {
    const TableUnit unit{"GENE7", GenomicRegion{"chr2", 1000, 2500}, 3};
    std::vector<TableTest> tests = {
        {"bmi", TableMethod::LSMarginal, 148, 9, 1.25, 4.87e-2, -0.31, 0.157},
        {"bmi", TableMethod::LSConditional, 148, 9, std::nullopt, std::nullopt, 0.5, 0.25},
        {"ldl", TableMethod::MLE, 145, 8, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"ldl", TableMethod::LS, 145, 8, std::nan(""), 1.0, HUGE_VAL, 2e-300},
    };
    tests[0].carriers = tests[1].carriers = 7;
    tests[2].carriers = 0;
    EXPECT_EQ(tableRows(unit, tests, "T1"),
              "GENE7\tchr2\t1000\t2500\t3\t9\t148\tbmi\tLS-M\tT1\t1.250000000E+00\t4.8700E-02\t-3.1000E-01\t1.5700E-01"
              "\t7\tNA\tNA\tNA\tNA\n"
              "GENE7\tchr2\t1000\t2500\t3\t9\t148\tbmi\tLS-C\tT1\tNA\tNA\t5.0000E-01\t2.5000E-01\t7\tNA\tNA\tNA\tNA\n"
              "GENE7\tchr2\t1000\t2500\t3\t8\t145\tldl\tMLE\tT1\tNA\tNA\tNA\tNA\t0\tNA\tNA\tNA\tNA\n"
              "GENE7\tchr2\t1000\t2500\t3\t8\t145\tldl\tLS\tT1\tNA\t1.0000E+00\tNA\t2.0000E-300\tNA\tNA\tNA\tNA\tNA\n");
    // A variant row: its alleles, the counted one and its frequency; a
    // record whose other alleles are counted has no counted allele.
    const TableUnit variant{"rs7", GenomicRegion{"1", 700, 700}, 1, TableAlleles{"A", "C", "A"}};
    TableTest single = tests[0];
    single.frequency = 9.0 / 296;
    EXPECT_EQ(tableRows(variant, {single}, tableTestName(BurdenType::None)),
              "rs7\t1\t700\t700\t1\t9\t148\tbmi\tLS-M\tvariant\t1.250000000E+00\t4.8700E-02\t-3.1000E-01\t1.5700E-01"
              "\t7\tA\tC\tA\t3.0405E-02\n");
    const TableUnit other{"1:700:A:T", GenomicRegion{"1", 700, 700}, 1, TableAlleles{"A", "T", std::nullopt}};
    EXPECT_EQ(tableRows(other, {single}, tableTestName(BurdenType::None)),
              "1:700:A:T\t1\t700\t700\t1\t9\t148\tbmi\tLS-M\tvariant\t1.250000000E+00\t4.8700E-02\t-3.1000E-01"
              "\t1.5700E-01\t7\tA\tT\tNA\t3.0405E-02\n");
    const TableUnit text{"rs8", std::nullopt, 1};
    EXPECT_EQ(tableRows(text, {tests[2]}, tableTestName(BurdenType::None)),
              "rs8\tNA\tNA\tNA\t1\t8\t145\tldl\tMLE\tvariant\tNA\tNA\tNA\tNA\t0\tNA\tNA\tNA\tNA\n");
    EXPECT_STREQ(tableTestName(BurdenType::Customized), "customized");
    // The columns of earlier versions keep their places; the new ones follow.
    EXPECT_STREQ(kTableHeader,
                 "gene\tchrom\tstart\tend\tn_variants\tmac\tn\ttrait\tmethod\ttest\tstatistic\tp\tbeta\tse\t"
                 "carriers\tref\talt\tcounted\tfreq\n");
}

// The same rows plain and bgzip-compressed (by the ".gz" ending); a table
// that cannot be created stops the run with its name and the reason.
TEST(ResultsTable, FileIsPlainOrBgzipByItsName) {
    ScratchDir dir;
    const TableUnit unit{"G1", std::nullopt, 2};
    const std::vector<TableTest> tests = {{"y", TableMethod::MLE, 10, 3, 0.5, 0.6171, 0.1, 0.2}};
    const std::string expected = std::string(kTableHeader) + tableRows(unit, tests, "SKAT");
    for (const std::string name : {"table.txt", "table.txt.gz"}) {
        SCOPED_TRACE(name);
        TableFile table(dir.file(name), BurdenType::SKAT);
        table.append(unit, tests);
        table.close();
        const std::string raw = readWholeFile(dir.file(name));
        const bool gz = name.back() == 'z';
        EXPECT_EQ(raw.size() >= 2 && raw[0] == '\x1f' && raw[1] == '\x8b', gz);
        EXPECT_EQ(readAny(dir.file(name)), expected);
        if (gz) {
            BGZF* f = bgzf_open(dir.file(name).c_str(), "r");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(bgzf_compression(f), 2);  // bgzip, not plain gzip
            EXPECT_EQ(bgzf_check_EOF(f), 1);   // ends with the end-of-file block
            bgzf_close(f);
        } else {
            EXPECT_EQ(raw, expected);
        }
    }
    const std::string unwritable = dir.file("no_such_dir/table.txt");
    try {
        TableFile table(unwritable, BurdenType::T1);
        FAIL() << "created " << unwritable;
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "Error: cannot create '" + unwritable + "': No such file or directory.");
    }
}

// Whole runs on the reference studies with two threads: every test group of
// every results row has its table row, in order, with the same p-value,
// estimate and standard error as printed there, U / sqrt(V) (single score) or
// the same statistic (multi score); n is the subjects with the trait (and,
// without a burden, the genotype), and without a burden mac, carriers and
// the counted allele's frequency are counted here from the genotype file; a
// tested burden's carriers are the log's MAC. A text genotype file names no
// alleles. The console's counts agree with the table.
TEST(ResultsTable, RowsFollowTheResultsFileOfTheSameRun) {
    const TableCase cases[] = {
        {"tds", "-burden T1 -method LS"},                   // LS primary
        {"tds", "-burden T1 -method LS -nsec 2"},           // LS marginal and conditional
        {"tds", "-burden T5"},                              // MLE primary
        {"tds", "-burden MB -nsec 2"},                      // MLE secondary
        {"tds", "-MAC 2"},                                  // no burden, MLE primary
        {"tds", "-method LS -nsec 1 -recessive"},           // no burden, LS secondary
        {"tds", "-method LS -dominant -recessive"},         // dominant wins; -recessive counts the carriers
        {"cc", "-sampling CC -nsec 2 -burden T5 -dominant"},
        {"random3", "-sampling random -nsec 1 -burden T1 -recessive"},
        {"tds", "-burden VT -method LS"},
        {"tds", "-burden VT -nsec 2"},
        {"tds", "-burden SKAT"},
        {"tds", "-burden SKAT -method LS -nsec 2"},
        {"tds", "-burden customized -wfile wfile.txt"},
        {"tds", "-burden customized -wfile wfile.txt -nsec 2"},
        {"cc", "-sampling CC -nsec 2 -burden SKAT"},
        {"random", "-sampling random -nsec 1 -burden VT"},
        {"random3", "-sampling random -nsec 1 -burden SKAT"},
    };
    for (const TableCase& c : cases) {
        const std::string options = c.options;
        SCOPED_TRACE(options);
        ScratchDir dir;
        dir.copyFrom(fs::path(TINDLE_FIXTURES) / "reference" / "studies" / c.study);
        const ProgramRun run = runIn(dir, options + " -threads 2 -table table.txt.gz");
        ASSERT_EQ(run.status, 0) << run.console;

        const bool burden = options.find("-burden") != std::string::npos;
        const bool multi = options.find("VT") != std::string::npos || options.find("SKAT") != std::string::npos ||
                           options.find("customized") != std::string::npos;
        std::string test = "variant";
        if (burden) {
            const std::size_t at = options.find("-burden ") + 8;
            test = options.substr(at, options.find(' ', at) - at);
        }
        const auto pheno = phenotypeColumns(dir.file("pheno_seq.txt"));
        const std::size_t n1 = pheno.begin()->second.size();
        // Without a burden the rows follow the genotype lines (an ID may stand twice).
        std::vector<std::vector<std::string>> genotypes;
        if (!burden)
            for (const std::string& line : lines(readWholeFile(dir.file("geno.txt")))) genotypes.push_back(split(line, '\t'));

        const std::vector<std::string> results = lines(readWholeFile(dir.file("output.txt")));
        // The log of the single-score tests: the traits of its groups, then
        // per row a MAC and a WARN field per trait.
        const std::vector<std::string> log = multi ? std::vector<std::string>{} : lines(readWholeFile(dir.file("log.out")));
        std::vector<std::string> logTraits;
        if (!multi)
            for (const std::string& title : split(log.at(0), '\t'))
                if (!title.empty() && title != "------") logTraits.push_back(title);
        std::vector<std::string> groups;  // "trait_method" titles, left to right
        for (const std::string& title : split(results.at(0), '\t'))
            if (!title.empty() && title != "------") groups.push_back(title);
        const std::size_t width = multi ? 2 : 5;

        const std::vector<std::string> table = lines(readAny(dir.file("table.txt.gz")));
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(table[0] + "\n", kTableHeader);
        ASSERT_EQ(table.size() - 1, (results.size() - 2) * groups.size());

        int withoutPvalue = 0;
        std::size_t t = 1;
        for (std::size_t r = 2; r < results.size(); ++r) {
            const std::vector<std::string> row = split(results[r], '\t');
            ASSERT_EQ(row.size(), 1 + width * groups.size());
            bool pvalueMissing = false;
            for (std::size_t g = 0; g < groups.size(); ++g, ++t) {
                const std::vector<std::string> tr = split(table[t], '\t');
                SCOPED_TRACE(table[t]);
                ASSERT_EQ(tr.size(), 19u);
                EXPECT_EQ(tr[15] + tr[16] + tr[17], "NANANA");
                const std::string& trait = groups[g].substr(0, groups[g].rfind('_'));
                EXPECT_EQ(tr[0], row[0]);
                EXPECT_EQ(tr[1] + tr[2] + tr[3], "NANANA");
                EXPECT_EQ(tr[7], trait);
                EXPECT_EQ(tr[8], groups[g].substr(groups[g].rfind('_') + 1));
                EXPECT_EQ(tr[9], test);
                const std::string* f = &row[1 + width * g];
                if (multi) {
                    EXPECT_EQ(tr[10], f[0]);
                    EXPECT_EQ(tr[11], f[1]);
                    EXPECT_EQ(tr[12] + tr[13], "NANA");
                } else {
                    if (f[0] == "NA") {
                        EXPECT_EQ(tr[10], "NA");
                    } else {
                        const double expected = std::stod(f[0]) / std::sqrt(std::stod(f[1]));
                        EXPECT_NEAR(std::stod(tr[10]), expected, 1e-8 * std::fabs(expected) + 1e-12);
                    }
                    EXPECT_EQ(tr[11], f[2]);
                    EXPECT_EQ(tr[12], f[3]);
                    EXPECT_EQ(tr[13], f[4]);
                }
                if (tr[11] == "NA") pvalueMissing = true;

                // Subjects with the trait, and without a burden with the genotype.
                const std::vector<std::string>& values = pheno.at(trait);
                const bool recessive = options.find("-recessive") != std::string::npos;
                int n = 0, mac = 0, carriers = 0;
                double alleles = 0;
                for (std::size_t i = 0; i < n1; ++i) {
                    if (isMissing(values[i])) continue;
                    if (!burden) {
                        ASSERT_EQ(genotypes.at(r - 2).at(0), row[0]);
                        const std::string& g = genotypes.at(r - 2).at(i + 1);
                        if (isMissing(g)) continue;
                        const double x = std::stod(g);
                        alleles += x;
                        const int own = x >= 1.0 ? static_cast<int>(x) : 0;
                        mac += own;
                        if (own >= (recessive ? 2 : 1)) ++carriers;
                    }
                    ++n;
                }
                EXPECT_EQ(std::stoi(tr[6]), n);
                EXPECT_LE(std::stoi(tr[14]), std::min(n, std::stoi(tr[5])));
                if (!burden) {
                    EXPECT_EQ(tr[4], "1");
                    EXPECT_EQ(std::stoi(tr[5]), mac);
                    EXPECT_EQ(std::stoi(tr[14]), carriers);
                    EXPECT_NEAR(std::stod(tr[18]), alleles / (2.0 * n), 5e-5 * alleles / (2.0 * n));
                } else {
                    EXPECT_EQ(tr[18], "NA");
                }
                if (burden && !multi && tr[11] != "NA") {
                    const std::size_t k = static_cast<std::size_t>(
                        std::find(logTraits.begin(), logTraits.end(), trait) - logTraits.begin());
                    ASSERT_LT(k, logTraits.size());
                    const std::vector<std::string> logRow = split(log.at(r), '\t');
                    ASSERT_EQ(logRow.at(0), row[0]);
                    EXPECT_EQ(tr[14], logRow.at(1 + 2 * k));
                }
                if (burden && tr[4] == "0") {
                    // A recessive T1 gene without rare variants is still reported.
                    EXPECT_EQ(tr[5], "0");
                }
            }
            if (pvalueMissing) ++withoutPvalue;
        }
        const int tested = static_cast<int>(results.size()) - 2;
        const std::string unit = burden ? "Genes" : "Variants";
        EXPECT_EQ(consoleCount(run.console, unit + " tested"), tested);
        EXPECT_EQ(consoleCount(run.console, unit + " without a p-value"), withoutPvalue);
        if (burden) {
            EXPECT_EQ(consoleCount(run.console, unit + " skipped"), consoleCount(run.console, "GENE") - tested);
        }
        EXPECT_NE(run.console.find("Files written:\n        -- output.txt\n"), std::string::npos);
        EXPECT_NE(run.console.find("        -- table.txt.gz\n"), std::string::npos);
    }
}

// The gene columns of a six-subject study, counted by hand: the second
// subject lacks sec1, rs3 is monomorphic (left out of the burdens, kept by
// SKAT), rs2 and rs4 each miss one genotype. Besides the first ten columns,
// the carriers (subjects with a minor allele at the variants used) and,
// without a burden, the counted allele's frequency among the subjects.
TEST(ResultsTable, VariantsAllelesAndSubjectsOfAHandCheckedStudy) {
    struct Case {
        const char* options;
        const char* rows;     // the first ten columns of every row
        const char* carriers; // carriers and freq of every row
    };
    const Case cases[] = {
        {"-burden MB -MAF 0.6 -nsec 1",
         "GENE1\tNA\tNA\tNA\t2\t3\t5\tsec1\tMLE\tMB\n"
         "GENE2\tNA\tNA\tNA\t1\t1\t5\tsec1\tMLE\tMB\n",
         "2 NA\n1 NA\n"},
        // Without sec1's condition: all six subjects.
        {"-burden MB -MAF 0.6",
         "GENE1\tNA\tNA\tNA\t2\t4\t6\ty\tMLE\tMB\n"
         "GENE2\tNA\tNA\tNA\t1\t1\t6\ty\tMLE\tMB\n",
         "3 NA\n1 NA\n"},
        {"-burden SKAT -MAF 0.6 -nsec 1 -method LS",
         "GENE1\tNA\tNA\tNA\t2\t3\t5\tsec1\tLS-M\tSKAT\n"
         "GENE1\tNA\tNA\tNA\t2\t3\t5\tsec1\tLS-C\tSKAT\n"
         "GENE2\tNA\tNA\tNA\t2\t6\t5\tsec1\tLS-M\tSKAT\n"
         "GENE2\tNA\tNA\tNA\t2\t6\t5\tsec1\tLS-C\tSKAT\n",
         "2 NA\n2 NA\n5 NA\n5 NA\n"},
        // Thresholds 0.25 and 0.1 in GENE1, 0.1 in GENE2.
        {"-burden VT -MAF 0.6 -nsec 1 -method LS -sampling CC",
         "GENE1\tNA\tNA\tNA\t2\t3\t5\tsec1\tLS-M\tVT\n"
         "GENE1\tNA\tNA\tNA\t2\t3\t5\tsec1\tLS-C\tVT\n"
         "GENE2\tNA\tNA\tNA\t1\t1\t5\tsec1\tLS-M\tVT\n"
         "GENE2\tNA\tNA\tNA\t1\t1\t5\tsec1\tLS-C\tVT\n",
         "2 NA\n2 NA\n1 NA\n1 NA\n"},
        // rs2 has no weight in any column.
        {"-burden customized -wfile wfile.txt -MAF 0.6 -nsec 1",
         "GENE1\tNA\tNA\tNA\t1\t2\t5\tsec1\tMLE\tcustomized\n"
         "GENE2\tNA\tNA\tNA\t1\t1\t5\tsec1\tMLE\tcustomized\n",
         "1 NA\n1 NA\n"},
        // Without a burden, a subject without the genotype is left out too.
        {"-nsec 1",
         "rs1\tNA\tNA\tNA\t1\t2\t5\tsec1\tMLE\tvariant\n"
         "rs2\tNA\tNA\tNA\t1\t1\t4\tsec1\tMLE\tvariant\n"
         "rs3\tNA\tNA\tNA\t1\t5\t5\tsec1\tMLE\tvariant\n"
         "rs4\tNA\tNA\tNA\t1\t1\t4\tsec1\tMLE\tvariant\n",
         "1 2.0000E-01\n1 1.2500E-01\n5 5.0000E-01\n1 1.2500E-01\n"},
        // Recessive: a carrier needs two minor alleles.
        {"-recessive",
         "rs1\tNA\tNA\tNA\t1\t3\t6\ty\tMLE\tvariant\n"
         "rs2\tNA\tNA\tNA\t1\t1\t5\ty\tMLE\tvariant\n"
         "rs3\tNA\tNA\tNA\t1\t6\t6\ty\tMLE\tvariant\n"
         "rs4\tNA\tNA\tNA\t1\t1\t5\ty\tMLE\tvariant\n",
         "1 2.5000E-01\n0 1.0000E-01\n0 5.0000E-01\n0 1.0000E-01\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ScratchDir dir;
        dir.copyFrom(fs::path(TINDLE_FIXTURES) / "app" / "small");
        if (std::string(c.options).find("-sampling CC") != std::string::npos)
            dir.write("pheno_seq.txt", "y\tsec1\tage\tsex\n1\t0.3\t45.1\t1\n0\tNA\t38.0\t0\n1\t1.1\tNA\t1\n"
                                       "0\t-0.2\t51.3\t0\n1\t0.8\t47.9\tNA\n0\t0.05\t42.2\t1\n");
        dir.write("wfile.txt", "GENE1\trs1\t1\t0.5\nGENE1\trs2\t0\t0\nGENE2\trs4\t1\t2\n");
        const ProgramRun run = runIn(dir, std::string(c.options) + " -table table.txt");
        ASSERT_EQ(run.status, 0) << run.console;
        std::string firstColumns, carriers;
        const std::vector<std::string> table = lines(readWholeFile(dir.file("table.txt")));
        for (std::size_t r = 1; r < table.size(); ++r) {
            const std::vector<std::string> fields = split(table[r], '\t');
            for (std::size_t k = 0; k < 10; ++k) firstColumns += fields.at(k) + (k < 9 ? "\t" : "\n");
            carriers += fields.at(14) + " " + fields.at(18) + "\n";
        }
        EXPECT_EQ(firstColumns, c.rows);
        EXPECT_EQ(carriers, c.carriers);
    }
}

// Variant rows of a VCF run (tests/fixtures/vcf/study.vcf) name the record's
// alleles and the one counted: ALT, or REF where ALT is carried by more than
// half of the subjects' alleles (rs3, rsX); the frequency is the counted
// allele's among the subjects analysed (s1..s5, those with a call). rsX's
// haploid calls are not checked for their frequency.
TEST(ResultsTable, VariantRowsOfAVcfNameTheCountedAllele) {
    ScratchDir dir;
    dir.copyFrom(fs::path(TINDLE_FIXTURES) / "vcf");
    dir.write("pheno_seq.txt", "iid\tsec1\tage\ns1\t0.5\t40\ns2\t-0.3\t50\ns3\t1.2\t45\ns4\t0.1\t38\ns5\t-0.8\t61\n");
    const ProgramRun run = runIn(dir, "-sampling random -nsec 1 -id iid -vcf study.vcf -table table.txt");
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string expected =
        "rs1 1 100 100 A G G 2.5000E-01\n"
        "1:200:C:T 1 200 200 C T T 2.5000E-01\n"
        "1:200:C:G 1 200 200 C G G 3.7500E-01\n"
        "rs3 1 300 300 G A G 1.0000E-01\n"
        "rsX X 400 400 T C T *\n"
        "rs5 1 500 500 A T T 5.0000E-01\n"
        "1:700:A:C 1 700 700 A C C 2.0000E-01\n"
        "1:700:A:T 1 700 700 A T T 2.0000E-01\n";
    std::string got;
    const std::vector<std::string> table = lines(readWholeFile(dir.file("table.txt")));
    for (std::size_t r = 1; r < table.size(); ++r) {
        const std::vector<std::string> f = split(table[r], '\t');
        ASSERT_EQ(f.size(), 19u);
        got += f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[15] + " " + f[16] + " " + f[17] + " " +
               (f[0] == "rsX" ? "*" : f[18]) + "\n";
    }
    EXPECT_EQ(got, expected);
}
