/*
 * Runs the simulate tool as a child process, each time into its own temporary directory, and reads
 * back the tab-separated study files it writes. The tests check the files' shapes and how they
 * agree with one another, that a seed reproduces its output byte for byte, and the statistics of
 * the draws: Hardy-Weinberg proportions, the missing rate and the causal effects. TempDir supplies
 * the per-test path. runSimulate builds the shell command and returns its exit code. table and
 * split turn each output into rows of fields, which isNumber and num then read. Each test runs the
 * tool before it reads any output.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A path under the system temp directory, made unique by the tag and the process ID so that
// parallel test processes never share it. The constructor only removes leftovers from an earlier
// run with the same name, and the destructor removes the whole tree.
class TempDir {
public:
    explicit TempDir(const std::string& tag)
        : path_(fs::temp_directory_path() / ("simulate_test_" + tag + "_" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // The sub path is appended with filesystem semantics, so str("a/") ends in a separator and
    // callers can concatenate file names onto it as plain text.
    std::string str(const std::string& sub = "") const { return (path_ / sub).string(); }

private:
    fs::path path_;
};

// The tool path and -out are wrapped in single quotes so a temp path with spaces stays one shell
// word. args is spliced in unquoted so its options split into separate words. All output is
// discarded.
int runSimulate(const std::string& out, const std::string& args) {
    const std::string cmd =
        std::string("'") + TINDLE_TOOLS_DIR + "/simulate' -out '" + out + "' " + args + " > /dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    // A child that did not exit normally, for example one killed by a signal, yields -1, so a
    // crash never reads as status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the file in binary mode so the comparisons are byte for byte. A missing file gives an
// empty string, which the seed test catches with its non-empty check.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every tab ends a field, so "a\t\tb" gives three fields with an empty middle one, a trailing tab
// gives a trailing empty field, and an empty line gives one empty field. The substr with npos
// takes the rest of the line.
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

// One row per line, with no special handling of header lines; the tests index past the header
// themselves.
std::vector<std::vector<std::string>> table(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) rows.push_back(split(line));
    return rows;
}

// The whole string must parse and the value must be finite. "NA", "1.5x" and "" are all rejected,
// and "inf" and "nan" are rejected by the isfinite test.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return *end == '\0' && std::isfinite(v);
}

// Does no checking: text that does not parse gives 0, so callers check isNumber first where the
// field may be "NA".
double num(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The seven files a two-phase (default design) run writes. The seed and VCF tests compare runs
// file by file over this list.
const char* const kStudyFiles[] = {"pheno_seq.txt", "pheno_nonseq.txt", "cov.txt", "geno.txt",
                                   "mapping.txt",   "wfile.txt",        "causal.txt"};

}  // namespace

// Two runs with seed 7 must match byte for byte in every file, and each file must be non-empty.
// Seed 8 must change at least the genotypes and the sequenced phenotypes.
TEST(Simulate, SameSeedGivesSameFilesOtherSeedOtherFiles) {
    TempDir dir("seed");
    const std::string args = "-seq 50 -nonseq 100 -genes 8 -mapcols 4 -wcols 4";
    ASSERT_EQ(runSimulate(dir.str("a"), args + " -seed 7"), 0);
    ASSERT_EQ(runSimulate(dir.str("b"), args + " -seed 7"), 0);
    ASSERT_EQ(runSimulate(dir.str("c"), args + " -seed 8"), 0);
    for (const char* name : kStudyFiles) {
        const std::string a = slurp(dir.str("a/") + name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, slurp(dir.str("b/") + name)) << name;
    }
    EXPECT_NE(slurp(dir.str("a/geno.txt")), slurp(dir.str("c/geno.txt")));
    EXPECT_NE(slurp(dir.str("a/pheno_seq.txt")), slurp(dir.str("c/pheno_seq.txt")));
}

TEST(Simulate, TdsStudyFilesAreConsistent) {
    TempDir dir("tds");
    // n1 sequenced and n0 non-sequenced subjects, matching -seq 60 -nonseq 140.
    const long n1 = 60, n0 = 140;
    ASSERT_EQ(runSimulate(dir.str(), "-seq 60 -nonseq 140 -genes 12 -minvar 2 -maxvar 6 -nsec 3 "
                                     "-mapcols 4 -wcols 5 -seed 3"),
              0);

    const auto pheno = table(dir.str("pheno_seq.txt"));
    // A header row plus one row per sequenced subject: the primary trait, three secondary traits
    // (-nsec 3), age and sex.
    ASSERT_EQ(pheno.size(), static_cast<std::size_t>(n1 + 1));
    EXPECT_EQ(pheno[0], (std::vector<std::string>{"y1", "sec1", "sec2", "sec3", "age", "sex"}));
    std::vector<double> seqPrimary;
    int missingValues = 0;
    for (std::size_t i = 1; i < pheno.size(); ++i) {
        ASSERT_EQ(pheno[i].size(), 6u) << "line " << i + 1;
        ASSERT_TRUE(isNumber(pheno[i][0])) << "the primary trait is never missing";
        seqPrimary.push_back(num(pheno[i][0]));
        for (std::size_t j = 1; j < 6; ++j) {
            if (pheno[i][j] == "NA") ++missingValues;
            else EXPECT_TRUE(isNumber(pheno[i][j])) << pheno[i][j];
        }
        EXPECT_TRUE(pheno[i][5] == "0" || pheno[i][5] == "1" || pheno[i][5] == "NA") << pheno[i][5];
    }
    // Among the 60 × 5 = 300 non-primary fields, some but fewer than 60 must be NA.
    EXPECT_GT(missingValues, 0);
    EXPECT_LT(missingValues, 60);

    const auto nonseq = table(dir.str("pheno_nonseq.txt"));
    // pheno_nonseq.txt has no header: exactly n0 rows, each a single numeric primary value.
    ASSERT_EQ(nonseq.size(), static_cast<std::size_t>(n0));
    std::vector<double> nonseqPrimary;
    for (const auto& row : nonseq) {
        ASSERT_EQ(row.size(), 1u);
        ASSERT_TRUE(isNumber(row[0]));
        nonseqPrimary.push_back(num(row[0]));
    }

    // Trait-dependent sampling: half the sequenced subjects lie at or below every
    // non-sequenced value, the other half at or above.
    std::sort(seqPrimary.begin(), seqPrimary.end());
    const auto [lo, hi] = std::minmax_element(nonseqPrimary.begin(), nonseqPrimary.end());
    // With n1 = 60, sorted indices 29 and 30 are the two halves' edges. seqPrimary[29] must not
    // exceed the smallest non-sequenced value, and seqPrimary[30] must not fall below the largest.
    EXPECT_LE(seqPrimary[n1 / 2 - 1], *lo);
    EXPECT_GE(seqPrimary[n1 / 2], *hi);

    const auto cov = table(dir.str("cov.txt"));
    // Each of the four rows holds two 0/1 fields.
    ASSERT_EQ(cov.size(), 4u);  // primary + 3 secondary traits
    for (const auto& row : cov) {
        ASSERT_EQ(row.size(), 2u);  // one field per covariate column
        for (const auto& f : row) EXPECT_TRUE(f == "0" || f == "1");
    }

    std::set<std::string> variantIds;
    for (const auto& row : table(dir.str("geno.txt"))) {
        // Each genotype row is a variant ID followed by one field per sequenced subject, 61 fields
        // in all. The IDs must be unique.
        ASSERT_EQ(row.size(), static_cast<std::size_t>(n1 + 1));
        EXPECT_TRUE(variantIds.insert(row[0]).second) << "repeated variant " << row[0];
        for (std::size_t j = 1; j < row.size(); ++j)
            ASSERT_TRUE(row[j] == "0" || row[j] == "1" || row[j] == "2" || row[j] == "NA") << row[j];
    }

    const auto mapping = table(dir.str("mapping.txt"));
    std::map<std::string, int> geneSizes;
    std::set<std::pair<std::string, std::string>> mapped;
    // Each mapping row is gene, variant, frequency and a 0/1 field. The frequency must lie
    // strictly between 0 and 0.5, and every variant must exist in geno.txt.
    for (const auto& row : mapping) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_TRUE(variantIds.count(row[1])) << row[1];
        ASSERT_TRUE(isNumber(row[2]));
        EXPECT_GT(num(row[2]), 0.0);
        EXPECT_LT(num(row[2]), 0.5);
        EXPECT_TRUE(row[3] == "0" || row[3] == "1");
        ++geneSizes[row[0]];
        mapped.insert({row[0], row[1]});
    }
    EXPECT_EQ(mapping.size(), variantIds.size());
    // Twelve genes (-genes 12), each with 2 to 6 variants, matching -minvar 2 and -maxvar 6.
    EXPECT_EQ(geneSizes.size(), 12u);
    for (const auto& [gene, size] : geneSizes) {
        EXPECT_GE(size, 2) << gene;
        EXPECT_LE(size, 6) << gene;
    }

    const auto weights = table(dir.str("wfile.txt"));
    // wfile.txt follows mapping.txt row for row: the same gene and variant, then five positive
    // weights for -wcols 5.
    ASSERT_EQ(weights.size(), mapping.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        ASSERT_EQ(weights[i].size(), 7u);
        EXPECT_EQ(weights[i][0], mapping[i][0]);
        EXPECT_EQ(weights[i][1], mapping[i][1]);
        for (std::size_t k = 2; k < 7; ++k) EXPECT_GT(num(weights[i][k]), 0.0);
    }

    const auto causal = table(dir.str("causal.txt"));
    EXPECT_FALSE(causal.empty());
    // Each causal row must name a (gene, variant) pair that mapping.txt holds.
    for (const auto& row : causal) EXPECT_TRUE(mapped.count({row[0], row[1]})) << row[0] << " " << row[1];
}

TEST(Simulate, CaseControlAndRandomDesigns) {
    TempDir dir("designs");
    // Case-control design with 41 sequenced subjects and no non-sequenced file.
    ASSERT_EQ(runSimulate(dir.str("cc"), "-design CC -seq 41 -nonseq 200 -nsec 1 -genes 3 -mapcols 2 -wcols 1"), 0);
    const auto cc = table(dir.str("cc/pheno_seq.txt"));
    ASSERT_EQ(cc.size(), 42u);
    EXPECT_EQ(cc[0], (std::vector<std::string>{"status", "sec1", "age", "sex"}));
    int cases = 0;
    for (std::size_t i = 1; i < cc.size(); ++i) {
        ASSERT_EQ(cc[i].size(), 4u);
        ASSERT_TRUE(cc[i][0] == "0" || cc[i][0] == "1") << cc[i][0];
        cases += cc[i][0] == "1";
    }
    // 41 is odd, so 21 cases and 20 controls.
    EXPECT_EQ(cases, 21);  // the odd one out is a case
    EXPECT_FALSE(fs::exists(dir.str("cc/pheno_nonseq.txt")));
    // The mapping rows have 2 fields for -mapcols 2, and the weight rows have gene, variant and
    // one weight for -wcols 1. cov.txt has one row for status and one for sec1.
    for (const auto& row : table(dir.str("cc/mapping.txt"))) EXPECT_EQ(row.size(), 2u);
    for (const auto& row : table(dir.str("cc/wfile.txt"))) EXPECT_EQ(row.size(), 3u);
    EXPECT_EQ(table(dir.str("cc/cov.txt")).size(), 2u);

    // The random design has no primary trait column, so the header is sec1, age and sex. Every
    // genotype row is an ID plus 30 subjects.
    ASSERT_EQ(runSimulate(dir.str("random"), "-design random -seq 30 -nsec 1 -genes 3"), 0);
    const auto random = table(dir.str("random/pheno_seq.txt"));
    ASSERT_EQ(random.size(), 31u);
    EXPECT_EQ(random[0], (std::vector<std::string>{"sec1", "age", "sex"}));
    for (const auto& row : random) EXPECT_EQ(row.size(), 3u);
    EXPECT_FALSE(fs::exists(dir.str("random/pheno_nonseq.txt")));
    for (const auto& row : table(dir.str("random/geno.txt"))) EXPECT_EQ(row.size(), 31u);
}

// Without selection (random sampling, no effect) the genotypes must follow
// Hardy-Weinberg proportions at the mapping file's frequencies, with the
// requested mean missing rate.
TEST(Simulate, GenotypesFollowHardyWeinbergAtMappedFrequencies) {
    TempDir dir("hwe");
    // With random sampling and -effect 0 nothing selects on genotype, so the counts should match
    // the expectations built from the mapped frequencies.
    ASSERT_EQ(runSimulate(dir.str(), "-design random -seq 2000 -nsec 1 -genes 40 -minvar 5 -maxvar 10 "
                                     "-effect 0 -missing 0.02 -seed 11"),
              0);
    std::map<std::string, double> maf;
    for (const auto& row : table(dir.str("mapping.txt"))) maf[row[1]] = num(row[2]);

    double called = 0, missing = 0;
    // Pooled over all variants: observed against expected heterozygotes 2nq(1-q), alternate
    // homozygotes nq², and allele count 2nq with binomial variance 2nq(1-q).
    double het = 0, expHet = 0, homAlt = 0, expHomAlt = 0, mac = 0, expMac = 0, varMac = 0;
    for (const auto& row : table(dir.str("geno.txt"))) {
        ASSERT_TRUE(maf.count(row[0]));
        const double q = maf[row[0]];
        double n = 0, c1 = 0, c2 = 0;
        for (std::size_t j = 1; j < row.size(); ++j) {
            // The comma expression counts n, c1 and c2 only for called genotypes, so missing calls
            // shrink n for that variant.
            if (row[j] == "NA") ++missing;
            else ++n, c1 += row[j] == "1", c2 += row[j] == "2";
        }
        called += n;
        het += c1, expHet += n * 2 * q * (1 - q);
        homAlt += c2, expHomAlt += n * q * q;
        mac += c1 + 2 * c2, expMac += 2 * n * q, varMac += 2 * n * q * (1 - q);
    }
    // The bounds are four standard deviations. Hom-alt also allows +2, because its expectation is
    // small for rare variants.
    EXPECT_NEAR(het, expHet, 4 * std::sqrt(expHet));
    EXPECT_NEAR(homAlt, expHomAlt, 4 * std::sqrt(expHomAlt) + 2);
    EXPECT_NEAR(mac, expMac, 4 * std::sqrt(varMac));
    const double missingRate = missing / (missing + called);
    // The missing rate must be 0.02 ± 0.006.
    EXPECT_GT(missingRate, 0.014);
    EXPECT_LT(missingRate, 0.026);
}

// The primary trait carries the causal variants' effects.
TEST(Simulate, PrimaryTraitFollowsCausalVariants) {
    TempDir dir("effect");
    ASSERT_EQ(runSimulate(dir.str(), "-seq 400 -nonseq 400 -genes 10 -causal 10 -minvar 10 -maxvar 20 "
                                     "-effect 1 -seed 5"),
              0);
    std::map<std::string, double> effect;
    // Effect per variant ID, taken from causal.txt's third column.
    for (const auto& row : table(dir.str("causal.txt"))) effect[row[1]] = num(row[2]);
    ASSERT_GT(effect.size(), 20u);

    const auto pheno = table(dir.str("pheno_seq.txt"));
    const std::size_t n = pheno.size() - 1;
    // Genetic score of each sequenced subject: genotype column j belongs to phenotype row j, after
    // the header. A missing genotype adds nothing.
    std::vector<double> score(n, 0.0);
    for (const auto& row : table(dir.str("geno.txt"))) {
        if (!effect.count(row[0])) continue;
        for (std::size_t j = 1; j < row.size(); ++j)
            if (row[j] != "NA") score[j - 1] += effect[row[0]] * num(row[j]);
    }
    // Pearson correlation of the primary trait with the score, computed from running sums with
    // moments divided by n.
    double sy = 0, ss = 0, syy = 0, sss = 0, sys = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double y = num(pheno[i + 1][0]);
        sy += y, ss += score[i], syy += y * y, sss += score[i] * score[i], sys += y * score[i];
    }
    const double cov = sys / n - sy / n * ss / n;
    const double corr = cov / std::sqrt((syy / n - sy / n * sy / n) * (sss / n - ss / n * ss / n));
    EXPECT_GT(corr, 0.2);
}

// -causalmaf: in the causal genes every variant below the frequency acts,
// each raising the trait by the effect, and no other; the variants and
// their frequencies are those of the run without it.
TEST(Simulate, CausalMafMakesTheRareVariantsActInOneDirection) {
    // Both runs use the same arguments and seed. The only difference is -causalmaf 0.01.
    TempDir plain("causalmaf_plain"), rare("causalmaf");
    const std::string args = "-seq 100 -nonseq 300 -genes 6 -causal 3 -minvar 6 -maxvar 12 -effect 1.5 -seed 9";
    ASSERT_EQ(runSimulate(plain.str(), args), 0);
    ASSERT_EQ(runSimulate(rare.str(), args + " -causalmaf 0.01"), 0);
    // Identical mapping files show that -causalmaf leaves the variants and their frequencies
    // unchanged.
    EXPECT_EQ(slurp(rare.str("mapping.txt")), slurp(plain.str("mapping.txt")));
    std::set<std::string> causalGenes;
    for (const auto& row : table(plain.str("causal.txt"))) causalGenes.insert(row[0]);
    ASSERT_EQ(causalGenes.size(), 3u);
    std::set<std::pair<std::string, std::string>> expected, got;
    // Expected causal set: every variant with frequency below 0.01 in the three genes the plain
    // run made causal.
    for (const auto& row : table(rare.str("mapping.txt")))
        if (causalGenes.count(row[0]) && num(row[2]) < 0.01) expected.insert({row[0], row[1]});
    for (const auto& row : table(rare.str("causal.txt"))) {
        got.insert({row[0], row[1]});
        // Every effect is printed with four decimals at the +1.5 given by -effect.
        EXPECT_EQ(row[2], "1.5000") << row[1];
    }
    EXPECT_GT(expected.size(), 3u);
    EXPECT_EQ(got, expected);
}

// -vcf changes no draw: the text files are those of the run without it
// (pheno_seq.txt gains the ID column), and the VCF holds geno.txt's
// genotypes, its samples shuffled among the extra ones, REF the minor allele
// of some variants.
TEST(Simulate, VcfHoldsTheTextGenotypes) {
    TempDir dir("vcf");
    const std::string args = "-seq 40 -nonseq 80 -genes 5 -minvar 3 -maxvar 8 -nsec 1 -seed 9";
    ASSERT_EQ(runSimulate(dir.str("text"), args), 0);
    ASSERT_EQ(runSimulate(dir.str("vcf"), args + " -vcf vcf -vcfextra 4"), 0);
    // Every file except pheno_seq.txt must be byte-identical to the text-only run's.
    for (const char* name : kStudyFiles) {
        if (std::string(name) != "pheno_seq.txt") {
            EXPECT_EQ(slurp(dir.str("vcf/") + name), slurp(dir.str("text/") + name)) << name;
        }
    }
    const auto plain = table(dir.str("text/pheno_seq.txt"));
    const auto withIDs = table(dir.str("vcf/pheno_seq.txt"));
    ASSERT_EQ(withIDs.size(), plain.size());
    EXPECT_EQ(withIDs[0][0], "iid");
    // Row i of pheno_seq.txt and column i of geno.txt are the same subject, since column 0 of
    // geno.txt holds the variant ID.
    std::map<std::string, std::size_t> subject;  // ID -> column of geno.txt
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(std::vector<std::string>(withIDs[i].begin() + 1, withIDs[i].end()), plain[i]);
        if (i > 0) {
            EXPECT_TRUE(subject.emplace(withIDs[i][0], i).second) << "repeated ID " << withIDs[i][0];
        }
    }

    const auto geno = table(dir.str("vcf/geno.txt"));
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> samples;
    for (auto& row : table(dir.str("vcf/geno.vcf"))) {
        if (row[0].rfind("##", 0) == 0) continue;
        if (row[0] == "#CHROM") samples.assign(row.begin() + 9, row.end());
        else records.push_back(row);
    }
    // 40 sequenced subjects plus the 4 from -vcfextra.
    ASSERT_EQ(samples.size(), 44u);
    std::vector<std::size_t> order;
    for (const std::string& name : samples)
        if (subject.count(name)) order.push_back(subject[name]);
    ASSERT_EQ(order.size(), 40u);
    // The subjects' geno.txt columns taken in VCF sample order must not be ascending, which shows
    // the samples were shuffled.
    EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));

    // One record per geno.txt row, in the same order. The ID equals CHROM:POS.
    ASSERT_EQ(records.size(), geno.size());
    int refMinor = 0;
    for (std::size_t v = 0; v < records.size(); ++v) {
        const auto& rec = records[v];
        ASSERT_EQ(rec.size(), 9 + samples.size());
        EXPECT_EQ(rec[2], geno[v][0]);
        EXPECT_EQ(rec[0] + ":" + rec[1], geno[v][0]);
        EXPECT_EQ(rec[8], "GT:DS");
        // The ALT count of every sequenced subject, or 2 minus it throughout.
        bool same = true, flipped = true;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (!subject.count(samples[k])) continue;
            const std::string& call = rec[9 + k];
            const std::string& text = geno[v][subject[samples[k]]];
            if (text == "NA") {
                EXPECT_EQ(call, "./.:.");
                continue;
            }
            // A call reads "a/b:DS": characters 0 and 2 are the alleles, and everything from index
            // 4 is the dosage, which must equal the ALT count.
            const int alt = (call[0] == '1') + (call[2] == '1');
            EXPECT_EQ(call.substr(4), std::to_string(alt));
            same = same && alt == std::stoi(text);
            flipped = flipped && alt == 2 - std::stoi(text);
        }
        EXPECT_TRUE(same || flipped) << geno[v][0];
        // Records where the VCF ALT count is 2 minus the text count are those with REF as the
        // minor allele. There must be at least one, and fewer than half of all records.
        refMinor += !same;
    }
    EXPECT_GT(refMinor, 0);
    EXPECT_LT(refMinor, static_cast<int>(records.size()) / 2);
}

TEST(Simulate, RefusesBadOptions) {
    TempDir dir("bad");
    // Each case must end with a non-zero status. These include an out-of-range count, a
    // non-integer, an unknown option and a missing value.
    const char* const cases[] = {"-mapcols 5",  "-mapcols 1", "-wcols 0",  "-wcols 102",        "-design tds",
                                 "-design random -nsec 0",    "-seq abc",  "-seq 2.5",          "-bogus 1",
                                 "-minvar 5 -maxvar 4",       "-nsec -1",  "-missing 0.9",      "-seed",
                                 "-seclink value",            "-secgenetic x", "-vcf vcf.bgz",
                                 "-vcfextra 2",               "-vcf bcf -vcfextra -1", "-causalmaf 0",
                                 "-causalmaf 0.6"};
    for (const char* args : cases) EXPECT_NE(runSimulate(dir.str(), args), 0) << args;
    // Without -out the tool must also fail.
    const std::string noOut = std::string("'") + TINDLE_TOOLS_DIR + "/simulate' -seq 10 > /dev/null 2>&1";
    EXPECT_NE(std::system(noOut.c_str()), 0);
}
