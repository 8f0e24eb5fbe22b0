#include "analysis/gene_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/wait.h>

#include "input/genotype_reader.h"
#include "output/output_files.h"
#include "support/temp_files.h"

namespace {

// Genotype lines: ID, called genotypes, minor-allele count, constant flag.
struct Line {
    const char* id;
    double avc, mac;
    int singular;
};

Study makeStudy(const std::vector<Line>& lines, int ncol,
                const std::vector<std::tuple<const char*, const char*, double, int>>& rows) {
    Study s;
    s.pheno.n1 = 10;
    s.pheno.CRC_LB = 8;  // -CR 0.8
    for (const Line& l : lines) {
        s.geno.geno_snpID.push_back(l.id);
        s.geno.geno_AVC.push_back(l.avc);
        s.geno.geno_MAC.push_back(l.mac);
        s.geno.geno_maf.push_back(l.avc > 0 ? l.mac / (2 * l.avc) : 0);
        s.geno.geno_singular.push_back(l.singular);
    }
    s.geno.N_SNP_ALL = static_cast<int>(lines.size());
    s.map.ncol = ncol;
    s.map.frequencies = ncol == 2 ? FrequencySource::Observed : FrequencySource::Mapping;
    s.map.vtFlags = ncol == 4;
    for (const auto& [gene, snp, maf, flag] : rows) {
        s.map.map_geneID.push_back(gene);
        s.map.map_snpID.push_back(snp);
        if (ncol >= 3) s.map.map_maf.push_back(maf);
        if (ncol == 4) s.map.map_thresh.push_back(flag);
    }
    s.map.map_NROW = static_cast<int>(rows.size());
    return s;
}

std::vector<int> linesOf(const std::vector<SelectedVariant>& sel) {
    std::vector<int> out;
    for (const auto& v : sel) out.push_back(v.line);
    return out;
}

const std::vector<Line> kLines = {
    {"a", 10, 1, 0},  // 0
    {"b", 7, 1, 0},   // 1: below the call-rate bound
    {"b", 9, 2, 0},   // 2: same ID, passes
    {"c", 10, 0, 1},  // 3: monomorphic (all 0)
    {"d", 10, 3, 0},  // 4: observed frequency 0.15
    {"e", 10, 1, 0},  // 5
};

}  // namespace

TEST(GeneSelection, ThreeColumnRules) {
    Settings st;
    st.burdenType = BurdenType::T1;
    st.mafOption = 0.05;
    Study s = makeStudy(kLines, 3,
                        {{"G", "e", 0.01, 0}, {"G", "b", 0.02, 0}, {"G", "a", 0.06, 0},
                         {"G", "c", 0.01, 0}, {"G", "x", 0.01, 0}, {"G", "d", 0.0, 0},
                         {"G", "e", 0.03, 0}});
    VariantIndex index(s.geno.geno_snpID);
    auto sel = selectGeneVariants(st, s, index, 0, s.map.map_NROW);
    // a: above the bound; c: monomorphic; x: not in the file; d: frequency 0.
    EXPECT_EQ(linesOf(sel), (std::vector<int>{2, 5}));  // genotype-file order
    EXPECT_EQ(sel[0].genek, 0.02);
    EXPECT_EQ(sel[1].genek, 0.03);  // named twice: selected once, the later row's frequency
}

TEST(GeneSelection, TwoColumnRulesUseObservedFrequency) {
    Settings st;
    st.burdenType = BurdenType::MB;
    st.mafOption = 0.12;  // d (0.15) is above it, b's second line (2/18) below
    Study s = makeStudy(kLines, 2, {{"G", "a", 0, 0}, {"G", "c", 0, 0}, {"G", "d", 0, 0}, {"G", "b", 0, 0}});
    VariantIndex index(s.geno.geno_snpID);
    auto sel = selectGeneVariants(st, s, index, 0, s.map.map_NROW);
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 2}));
    EXPECT_EQ(sel[0].genek, 0.05);
    EXPECT_EQ(sel[1].genek, 2.0 / 18.0);
}

TEST(GeneSelection, SkatAndExternalThresholdsKeepMonomorphicVariants) {
    Settings st;
    st.burdenType = BurdenType::SKAT;
    st.mafOption = 0.05;
    Study s = makeStudy(kLines, 3, {{"G", "c", 0.01, 0}, {"G", "a", 0.02, 0}});
    VariantIndex index(s.geno.geno_snpID);
    EXPECT_EQ(linesOf(selectGeneVariants(st, s, index, 0, 2)), (std::vector<int>{0, 3}));

    // SKAT without a frequency column: the observed frequency, within the bound.
    Study s2 = makeStudy(kLines, 2, {{"G", "c", 0, 0}, {"G", "a", 0, 0}, {"G", "d", 0, 0}});
    VariantIndex index2(s2.geno.geno_snpID);
    EXPECT_EQ(linesOf(selectGeneVariants(st, s2, index2, 0, 3)), (std::vector<int>{0}));

    st.burdenType = BurdenType::VT;
    Study s4 = makeStudy(kLines, 4, {{"G", "c", 0.01, 1}, {"G", "a", 0.02, 0}, {"G", "c", 0.01, 1}});
    VariantIndex index4(s4.geno.geno_snpID);
    auto sel = selectGeneVariants(st, s4, index4, 0, 3);
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 3}));
    EXPECT_FALSE(sel[0].thresh_flag);
    EXPECT_TRUE(sel[1].thresh_flag);
}

// The summary statistics take the selection rule without the frequency bound:
// common variants too, never a monomorphic one or one below the call rate;
// the mapping file's frequency and flag, or the observed frequency.
TEST(GeneSelection, SummaryVariantsHaveNoFrequencyBound) {
    Study s = makeStudy(kLines, 4,
                        {{"G", "e", 0.01, 1}, {"G", "b", 0.02, 0}, {"G", "a", 0.6, 1},
                         {"G", "c", 0.01, 1}, {"G", "x", 0.01, 0}, {"G", "d", 0.0, 0}});
    VariantIndex index(s.geno.geno_snpID);
    auto sel = selectSummaryVariants(s, index, 0, s.map.map_NROW);
    // c: monomorphic; x: not in the file; d: mapping frequency 0.
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 2, 5}));
    EXPECT_EQ(sel[0].genek, 0.6);
    EXPECT_TRUE(sel[0].thresh_flag);
    EXPECT_FALSE(sel[1].thresh_flag);

    Study s2 = makeStudy(kLines, 2, {{"G", "d", 0, 0}, {"G", "c", 0, 0}, {"G", "b", 0, 0}});
    VariantIndex index2(s2.geno.geno_snpID);
    auto sel2 = selectSummaryVariants(s2, index2, 0, 3);
    ASSERT_EQ(linesOf(sel2), (std::vector<int>{2, 4}));
    EXPECT_EQ(sel2[1].genek, 0.15);
}

// Rows of a regions file name their variant by index: a repeated ID selects
// the very variant in the region, a row naming none selects nothing, and the
// two-column rules apply.
TEST(GeneSelection, RegionRowsNameTheirVariantsDirectly) {
    Settings st;
    st.burdenType = BurdenType::T1;
    st.mafOption = 0.12;
    Study s = makeStudy(kLines, 2, {{"G", "b", 0, 0}, {"G", "b", 0, 0}, {"G", "c", 0, 0}, {"G", "d", 0, 0},
                                    {"G", "a", 0, 0}, {"G", "", 0, 0}});
    s.map.map_variant = {2, 1, 3, 4, 0, -1};  // b's second line, then its first (below the call rate)
    VariantIndex index(s.geno.geno_snpID);
    auto sel = selectGeneVariants(st, s, index, 0, s.map.map_NROW);
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 2}));  // c monomorphic, d above -MAF
    EXPECT_EQ(sel[1].genek, 2.0 / 18.0);
    s.map.map_variant = {1, 1, 3, 3, 3, -1};
    EXPECT_TRUE(selectGeneVariants(st, s, index, 0, s.map.map_NROW).empty());
}

TEST(GeneSelection, GeneRegionFromTheRegionsFileOrTheVariants) {
    Study s = makeStudy(kLines, 2, {});
    const std::vector<SelectedVariant> sel = {{1, 0, 0}, {2, 0, 0}, {4, 0, 0}};
    EXPECT_FALSE(geneRegion(s, 0, sel).has_value());  // text genotypes
    s.geno.chrom = {"1", "1", "1", "2", "1", "1"};
    s.geno.pos = {10, 500, 300, 40, 400, 900};
    const auto span = geneRegion(s, 0, sel);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->chrom, "1");
    EXPECT_EQ(span->start, 300);
    EXPECT_EQ(span->end, 500);
    EXPECT_FALSE(geneRegion(s, 0, {{1, 0, 0}, {3, 0, 0}}).has_value());  // two chromosomes
    s.map.geneRegion = {GenomicRegion{"7", 1, 2}, std::nullopt};
    EXPECT_EQ(geneRegion(s, 0, sel)->chrom, "7");
    EXPECT_FALSE(geneRegion(s, 1, sel).has_value());
}

// ---- Whole runs on a small hand-made study ----

namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
};

ProgramRun runIn(const ScratchDir& dir, const std::string& args) {
    const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) +
                                "' " + args + " > stdout.txt 2>&1";
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readWholeFile(dir.file("stdout.txt"))};
}

const double kY[8] = {1.2, 0.3, -0.5, 2.1, 0.0, -1.1, 0.8, 1.5};
const double kAge[8] = {50, 61, 45, 70, 55, 48, 66, 59};

void writeSmallStudy(const ScratchDir& dir) {
    std::string pheno = "y1\tage\n";
    for (int i = 0; i < 8; ++i) pheno += formatDouble("%g", kY[i]) + "\t" + formatDouble("%g", kAge[i]) + "\n";
    dir.write("pheno_seq.txt", pheno);
    dir.write("geno.txt",
              "v1\t0.7\t0\t0\t0\t1\t0\t0\t0\n"
              "v2\tNA\t0\t1\t0\t0\t0\t0\t0\n"
              "v3\t0\t2\t0\t0\t0\t2\t0\t0\n"
              "v4\t0\t1\t0\t1\t0\t0\t0\t0\n");
    dir.write("mapping.txt",
              "G2\tv4\t0.009\nG1\tv1\t0.005\nG3\tv4\t0.2\nG1\tv2\t0.004\nG2\tv3\t0.008\n");
}

// Least squares of y on the columns `cols` (each 8 long): coefficients, the
// residual sum of squares and the first diagonal entry of (X'X)^-1.
void leastSquares(const std::vector<std::vector<double>>& cols, std::vector<double>& beta, double& rss,
                  double& inv00) {
    const std::size_t k = cols.size();
    // Augmented [X'X | X'y | e_0] solved by Gauss-Jordan elimination.
    std::vector<std::vector<double>> a(k, std::vector<double>(k + 2, 0.0));
    for (std::size_t r = 0; r < k; ++r) {
        for (std::size_t c = 0; c < k; ++c)
            for (int i = 0; i < 8; ++i) a[r][c] += cols[r][i] * cols[c][i];
        for (int i = 0; i < 8; ++i) a[r][k] += cols[r][i] * kY[i];
        a[r][k + 1] = r == 0 ? 1.0 : 0.0;
    }
    for (std::size_t c = 0; c < k; ++c) {
        for (std::size_t r = 0; r < k; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (std::size_t j = 0; j < k + 2; ++j) a[r][j] -= f * a[c][j];
        }
    }
    beta.assign(k, 0.0);
    for (std::size_t r = 0; r < k; ++r) beta[r] = a[r][k] / a[r][r];
    inv00 = a[0][k + 1] / a[0][0];
    rss = 0;
    for (int i = 0; i < 8; ++i) {
        double fit = 0;
        for (std::size_t r = 0; r < k; ++r) fit += beta[r] * cols[r][i];
        rss += (kY[i] - fit) * (kY[i] - fit);
    }
}

}  // namespace

TEST(GeneLoopRun, RecessiveT1ReportsNonIntegerGeneAndTestsTheNext) {
    ScratchDir dir;
    writeSmallStudy(dir);
    ProgramRun run = runIn(dir, "-burden T1 -recessive -method LS");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\n||---- GENE G1 ----||\nGENE G1 Warning: the statistics of this gene could "
                           "not be computed (non-integer genotype under the recessive model).\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n||---- GENE G3 ----||\n*********** Skip ***********\n"), std::string::npos);

    // G2: recessive score 1 for subjects 1 (2 + 1 alleles) and 5 (2 alleles).
    const std::vector<double> S = {0, 1, 0, 0, 0, 1, 0, 0};
    const std::vector<double> one(8, 1.0), age(kAge, kAge + 8);
    std::vector<double> beta;
    double rssNull, rssFull, rssS, inv00, dummy;
    leastSquares({one, age}, beta, rssNull, dummy);
    std::vector<double> e(8);
    for (int i = 0; i < 8; ++i) e[i] = kY[i] - beta[0] - beta[1] * kAge[i];
    double U = 0;
    for (int i = 0; i < 8; ++i) U += e[i] * S[i];
    const double sigma2 = rssNull / 8;
    {
        // Residual sum of squares of S on (1, age): regress S instead of y.
        double mS = 0, mA = 0;
        for (int i = 0; i < 8; ++i) mS += S[i] / 8, mA += kAge[i] / 8;
        double sAA = 0, sAS = 0, sSS = 0;
        for (int i = 0; i < 8; ++i) {
            sAA += (kAge[i] - mA) * (kAge[i] - mA);
            sAS += (kAge[i] - mA) * (S[i] - mS);
            sSS += (S[i] - mS) * (S[i] - mS);
        }
        rssS = sSS - sAS * sAS / sAA;
    }
    const double V = sigma2 * rssS;
    leastSquares({S, one, age}, beta, rssFull, inv00);
    const double T = U / std::sqrt(V);
    const double p = std::erfc(std::fabs(T) / std::sqrt(2.0));
    const std::string g2 = "G2" + singleGroup(U / sigma2, V / (sigma2 * sigma2), p, beta[0],
                                              std::sqrt(rssFull / 8 * inv00)) + "\n";

    const std::string results = readWholeFile(dir.file("output.txt"));
    EXPECT_EQ(results,
              "\t------\t------\ty1_LS\t------\t------\nID\tU\tV\tP-value\tBeta_est\tBeta_se\n"
              "G1\tNA\tNA\tNA\tNA\tNA\n" + g2);
    EXPECT_EQ(readWholeFile(dir.file("log.out")),
              "\ty1\t------\nID\tMAC\tWARN\nG1\t0\tNon-integer_genotype,\nG2\t2\t.\n");
}

TEST(GeneLoopRun, UnwritableResultsFileStopsTheRun) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ScratchDir dir;
    writeSmallStudy(dir);
    ProgramRun run = runIn(dir, "-burden T1 -method LS -ofile /dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error: cannot write '/dev/full'.\n\nTindleharrow was stopped due to error(s) listed above.\n"),
              std::string::npos)
        << run.out;
}

TEST(GeneLoopRun, CustomizedTestCombinesAtMostNineteenScores) {
    ScratchDir dir;
    writeSmallStudy(dir);
    dir.write("mapping.txt", "G1\tv3\t0.01\nG1\tv4\t0.01\nG2\tv3\t0.01\nG2\tv4\t0.02\nG4\tv4\t0.01\n");
    auto weights = [](const char* gene, const char* snp, int count, double step) {
        std::string line = std::string(gene) + "\t" + snp;
        for (int k = 0; k < count; ++k) line += "\t" + formatDouble("%g", 1 + step * k);
        return line + "\n";
    };
    dir.write("wfile.txt", weights("G1", "v3", 19, 0.0) + weights("G1", "v4", 19, 0.5) +
                               weights("G2", "v3", 20, 0.0) + weights("G2", "v4", 20, 0.5));
    ProgramRun run = runIn(dir, "-burden customized -method LS -wfile wfile.txt");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string results = readWholeFile(dir.file("output.txt"));
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = results.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(results.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u) << results;  // G4 has no weights: no row
    EXPECT_EQ(lines[1], "ID\tStatistic\tP-value");
    EXPECT_EQ(lines[2].rfind("G1\t", 0), 0u);
    EXPECT_EQ(lines[2].find("NA"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "G2\tNA\tNA");
    const std::string detail = readWholeFile(dir.file("output.txty1"));
    EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), 39);
    EXPECT_EQ(readWholeFile(dir.file("log.out")), "");  // no log file in this family
}
