/*
 * End-to-end tests that run the built program in a scratch directory on a small study written
 * there: eight subjects with trait y1 and covariate age, four variant lines and an unsorted
 * three-column mapping file. Each test runs the binary through the shell, then checks its exit
 * status, its console text and the files it writes. The recessive T1 case recomputes G2's expected
 * results row with an independent least-squares fit and formats it with singleGroup, so the file
 * comparison can be exact.
 */
#include "analysis/gene_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/wait.h>

#include "output/output_files.h"
#include "support/temp_files.h"

namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
};

ProgramRun runIn(const ScratchDir& dir, const std::string& args) {
    const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) +
                                "' " + args + " > stdout.txt 2>&1";
    // The status is the program's exit code, or -1 when it did not exit normally, as after a
    // signal. Standard output and standard error are merged into stdout.txt, which is read back.
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readWholeFile(dir.file("stdout.txt"))};
}

// Shared by writeSmallStudy and leastSquares, which fits only this y.
const double kY[8] = {1.2, 0.3, -0.5, 2.1, 0.0, -1.1, 0.8, 1.5};
const double kAge[8] = {50, 61, 45, 70, 55, 48, 66, 59};

void writeSmallStudy(const ScratchDir& dir) {
    std::string pheno = "y1\tage\n";
    for (int i = 0; i < 8; ++i) pheno += formatDouble("%g", kY[i]) + "\t" + formatDouble("%g", kAge[i]) + "\n";
    dir.write("pheno_seq.txt", pheno);
    // After its ID, each variant has eight genotypes: v1's 0.7 is not an integer, and v2 has a
    // missing one.
    dir.write("geno.txt",
              "v1\t0.7\t0\t0\t0\t1\t0\t0\t0\n"
              "v2\tNA\t0\t1\t0\t0\t0\t0\t0\n"
              "v3\t0\t2\t0\t0\t0\t2\t0\t0\n"
              "v4\t0\t1\t0\t1\t0\t0\t0\t0\n");
    // The rows are out of gene order, and G3's only variant has frequency 0.2. The recessive test
    // expects G3 to be skipped and G1 and G2 to be analysed.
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
        // After elimination, a[0][k+1] / a[0][0] is entry (0,0) of (X'X)^-1, which gives the first
        // coefficient's standard error.
        a[r][k + 1] = r == 0 ? 1.0 : 0.0;
    }
    // Eliminates without row swaps, so every pivot a[c][c] must stay nonzero; the left block ends
    // up diagonal.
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
    // G1 holds v1, whose 0.7 is not an integer, so its statistics fail under -recessive but the
    // run goes on to the next gene.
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
    // The error variance divides by n = 8, not by n minus the two coefficients, as SummaryGroup
    // records for T1.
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
        // For S regressed on 1 and age, the residual sum of squares is Sss - Sas² / Saa from
        // centred sums; times sigma2, it gives the score variance V.
        rssS = sSS - sAS * sAS / sAA;
    }
    const double V = sigma2 * rssS;
    // S goes first, so beta[0] and inv00 belong to it: Beta_est, and its standard error
    // sqrt(rssFull / 8 × inv00).
    leastSquares({S, one, age}, beta, rssFull, inv00);
    const double T = U / std::sqrt(V);
    // Two-sided normal p-value: erfc(|T| / √2) equals 2(1 - Φ(|T|)).
    const double p = std::erfc(std::fabs(T) / std::sqrt(2.0));
    // The row reports U and V divided by sigma2 and by sigma2 squared.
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
    // /dev/full opens but fails every write. That failure must show up as exit status 1 and the
    // error message.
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
    // Builds one weight line: gene, variant, then count weights 1, 1 + step, 1 + 2 step and so on.
    // G1 gets 19 columns per variant and G2 gets 20.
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
    // Expects two header lines and rows for G1 and G2; G2, with 20 weight columns, is expected to
    // be all NA.
    ASSERT_EQ(lines.size(), 4u) << results;  // G4 has no weights: no row
    EXPECT_EQ(lines[1], "ID\tStatistic\tP-value");
    EXPECT_EQ(lines[2].rfind("G1\t", 0), 0u);
    EXPECT_EQ(lines[2].find("NA"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "G2\tNA\tNA");
    // The detail file's name is the results file name with the trait name appended.
    const std::string detail = readWholeFile(dir.file("output.txty1"));
    EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), 39);
    EXPECT_EQ(readWholeFile(dir.file("log.out")), "");  // no log file in this family
}
