/*
 * Checks the exact text of the output files' headers and fields, the detail-file names and the
 * list of files a run writes. The `layout` helper fills a `Settings` and a `Study`, then passes
 * both to `makeRunLayout`. The header functions read only that layout, while the row, pair and
 * detail helpers are called on plain values. Every check compares whole strings, tabs included.
 */
#include "output/output_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "numeric/containers.h"
#include "base/errors.h"
#include "output/gene_output.h"

namespace {

// The layout of a run of test `test` (the multi-score ones: SKAT; the
// single-score ones: T1) with `nsec` secondary traits: by likelihood, by
// least squares with the conditional test (case-control sampling), or by
// least squares without it (random sampling).
RunLayout layout(bool multi, bool mle, bool conditional, int nsec, TestId test = TestId::None) {
    Settings settings;
    // An explicit test overrides `multi`; `multi` only picks the default, SKAT or T1.
    settings.burdenType = test != TestId::None ? test : (multi ? TestId::SKAT : TestId::T1);
    // Likelihood always means the TDS design, so `conditional` only matters for least squares.
    settings.design = mle ? Design::TDS : (conditional ? Design::CaseControl : Design::Random);
    settings.methodOption = mle ? Method::Likelihood : Method::LeastSquares;
    settings.N_SEC = nsec;
    Study study;
    study.pheno.traitHeader = {"y1", "bmi", "ldl"};
    // Keeps the primary trait plus `nsec` secondary ones: nsec 0 leaves only y1, while nsec 2
    // keeps y1, bmi and ldl.
    study.pheno.traitHeader.resize(static_cast<std::size_t>(nsec) + 1);
    return makeRunLayout(settings, study);
}

}  // namespace

// Primary runs title y1, and secondary runs title each trait from bmi on. Conditional least
// squares doubles each trait into LS-M and LS-C groups. Single-score groups span five columns with
// the title in the third; multi-score groups span two.
TEST(OutputFiles, ResultsHeadersForEveryCombination) {
    struct Case {
        bool multi, mle, cond;
        int nsec;
        const char* expected;
    } cases[] = {
        {false, true, false, 0, "\t------\t------\ty1_MLE\t------\t------\nID\tU\tV\tP-value\tBeta_est\tBeta_se\n"},
        {false, false, false, 0, "\t------\t------\ty1_LS\t------\t------\nID\tU\tV\tP-value\tBeta_est\tBeta_se\n"},
        {false, true, false, 1, "\t------\t------\tbmi_MLE\t------\t------\nID\tU\tV\tP-value\tBeta_est\tBeta_se\n"},
        {false, false, false, 1, "\t------\t------\tbmi_LS-M\t------\t------\nID\tU\tV\tP-value\tBeta_est\tBeta_se\n"},
        {false, false, true, 1,
         "\t------\t------\tbmi_LS-M\t------\t------\t------\t------\tbmi_LS-C\t------\t------\nID"
         "\tU\tV\tP-value\tBeta_est\tBeta_se\tU\tV\tP-value\tBeta_est\tBeta_se\n"},
        {true, true, false, 0, "\ty1_MLE\t------\nID\tStatistic\tP-value\n"},
        {true, false, false, 0, "\ty1_LS\t------\nID\tStatistic\tP-value\n"},
        {true, true, false, 2, "\tbmi_MLE\t------\tldl_MLE\t------\nID\tStatistic\tP-value\tStatistic\tP-value\n"},
        {true, false, false, 1, "\tbmi_LS-M\t------\nID\tStatistic\tP-value\n"},
        {true, false, true, 1, "\tbmi_LS-M\t------\tbmi_LS-C\t------\nID\tStatistic\tP-value\tStatistic\tP-value\n"},
    };
    // The streamed flags name the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(resultsHeader(layout(c.multi, c.mle, c.cond, c.nsec)), c.expected)
            << c.multi << c.mle << c.cond << c.nsec;
}

// The omnibus tests keep the multi-score layout and add their columns to
// every test group, with the title line's filler above them.
TEST(OutputFiles, OmnibusGroupsAddTheirColumns) {
    // ACATV and plain SKAT add no columns.
    EXPECT_TRUE(multiGroupExtras(BurdenType::ACATV).empty());
    EXPECT_TRUE(multiGroupExtras(BurdenType::SKAT).empty());
    // SKATO extends its one group by Rho, P_Burden and P_SKAT, with a filler for each in the title
    // line.
    EXPECT_EQ(resultsHeader(layout(true, true, false, 0, TestId::SKATO)), "\ty1_MLE\t------\t------\t------\t------\n"
                                      "ID\tStatistic\tP-value\tRho\tP_Burden\tP_SKAT\n");
    // Two secondary traits under conditional LS give four groups (bmi M/C, ldl M/C), each of five
    // columns.
    const RunLayout conditional = layout(true, false, true, 2, TestId::ACATO);
    const std::string group = "\tStatistic\tP-value\tP_Burden\tP_SKAT\tP_ACATV";
    EXPECT_EQ(resultsHeader(conditional),
              "\tbmi_LS-M\t------\t------\t------\t------\tbmi_LS-C\t------\t------\t------\t------"
              "\tldl_LS-M\t------\t------\t------\t------\tldl_LS-C\t------\t------\t------\t------\nID" +
                  group + group + group + group + "\n");
    // Rho is printed with two decimals, and an absent value prints as NA.
    EXPECT_EQ(multiRho(0.04), "\t0.04");
    EXPECT_EQ(multiRho(1.0), "\t1.00");
    EXPECT_EQ(multiRho(std::nullopt), "\tNA");
    // Part p-values use four-decimal scientific notation; zero prints as NA, the same as an absent
    // value.
    EXPECT_EQ(multiPartPvalue(1.25e-7), "\t1.2500E-07");
    EXPECT_EQ(multiPartPvalue(0.0), "\tNA");
    EXPECT_EQ(multiPartPvalue(std::nullopt), "\tNA");
    EXPECT_EQ(accuracyWarning("G1", "SKAT-O"),
              "GENE G1 Warning: The asymptotic SKAT-O p-value may not be accurate.\n");
}

TEST(OutputFiles, CcTwoSecondaryTraitsHaveTwentyColumns) {
    std::string header = resultsHeader(layout(false, false, true, 2));
    std::string second = header.substr(header.find('\n') + 1);
    // Two traits times two groups times five columns gives 20 tabs after ID.
    EXPECT_EQ(std::count(second.begin(), second.end(), '\t'), 20);
    EXPECT_EQ(naFields(10) + naFields(10), std::string(naFields(20)));
}

TEST(OutputFiles, LogHeaders) {
    // The log titles carry the bare trait name, with one MAC and WARN pair per trait.
    EXPECT_EQ(logHeader(layout(false, true, false, 0)), "\ty1\t------\nID\tMAC\tWARN\n");
    EXPECT_EQ(logHeader(layout(false, false, true, 2)),
              "\tbmi\t------\tldl\t------\nID\tMAC\tWARN\tMAC\tWARN\n");
}

TEST(OutputFiles, RowFieldsUseThePrintedPrecision) {
    // U and V get nine decimals; the p-value, estimate and standard error get four.
    EXPECT_EQ(singleGroup(12.5, 40.25, 0.0487, 0.31, 0.157),
              "\t1.250000000E+01\t4.025000000E+01\t4.8700E-02\t3.1000E-01\t1.5700E-01");
    // An undefined group blanks U, V and the p-value but still prints the estimate and standard
    // error.
    EXPECT_EQ(singleGroupUndefined(-1.5, 2e-300), "\tNA\tNA\tNA\t-1.5000E+00\t2.0000E-300");
    // The trailing tab leaves the WARN field empty.
    EXPECT_EQ(logCount(12), "\t12\t");
    EXPECT_EQ(naFields(5), "\tNA\tNA\tNA\tNA\tNA");
}

TEST(OutputFiles, GeneLevelPvalueOutsideTheUnitIntervalIsNA) {
    // A p-value of exactly 1.0 is still printed. Zero, negatives, values above 1 and NaN become
    // NA, while the statistic is always printed.
    EXPECT_EQ(multiPair(3.5, 0.25), "\t3.500000000E+00\t2.5000E-01");
    EXPECT_EQ(multiPair(3.5, 1.0), "\t3.500000000E+00\t1.0000E+00");
    for (double bad : {2.0, -999.0, 0.0, -1e-9, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(multiPair(3.5, bad), "\t3.500000000E+00\tNA") << bad;
    EXPECT_EQ(multiNAPair(), "\tNA\tNA");
}

TEST(OutputFiles, DetailLines) {
    // The frequency is printed with six decimals, the count as an integer and the statistic with
    // nine decimals.
    EXPECT_EQ(detailLeadVT("G", 0.0095833333, 8, 2.5), "G\t9.583333E-03\t8\t2.500000000E+00");
    EXPECT_EQ(detailLeadSKAT("G", "1:100", 0.01, 3, -1.0), "G\t1:100\t1.000000E-02\t3\t-1.000000000E+00");
    EXPECT_EQ(detailLeadTmax("G", 78, 0.0), "G\t78\t0.000000000E+00");
    // Fills a 3x3 matrix indexed 0..2 with `cov[i][j] = 1 + i + j`, so row 1 holds 2, 3, 4.
    DMatrix cov = dmatrix(0, 2, 0, 2);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) cov[i][j] = 1 + i + j;
    // With the flag false, row 1 prints 2 and 3, then a literal 0 in place of its last value, 4.
    EXPECT_EQ(detailCovRow(cov, 1, 3, false), "\t2.000000000E+00\t3.000000000E+00\t0");
    EXPECT_EQ(detailCovRow(cov, 0, 3, true), "\t1.000000000E+00\t2.000000000E+00\t3.000000000E+00");
}

TEST(OutputFiles, DetailFileNameAppendsTheTraitAndNeutralisesSeparators) {
    // The trait is appended with no separator.
    EXPECT_EQ(detailFileName("output.txt", "BMI"), "output.txtBMI");
    // Only '/' is replaced, so "../a/b" becomes ".._a_b" with its dots kept.
    EXPECT_EQ(detailFileName("out/res", "../a/b"), "out/res.._a_b");
    std::string longName(3000, 'x');
    // Nothing is truncated: 1 + 3000 characters.
    EXPECT_EQ(detailFileName("o", longName).size(), 3001u);
    // A compressed results file's detail file is compressed too: ".gz" stays last.
    EXPECT_EQ(detailFileName("output.txt.gz", "BMI"), "output.txtBMI.gz");
    // The separator is still replaced when ".gz" is moved after the trait.
    EXPECT_EQ(detailFileName("res.gz", "a/b"), "resa_b.gz");
}

// The files a run writes, in the order they are created: the results file,
// the log file of the single-score tests or a detail file per analysed trait
// of the multi-score tests, then the table and the summary file when asked for.
TEST(OutputFiles, FileNamesOfTheRunLayout) {
    Study study;
    study.pheno.traitHeader = {"y1", "bmi", "ldl"};
    struct Case {
        TestId test;
        int nsec;
        bool table, meta;
        std::vector<std::string> names;
    } cases[] = {
        {TestId::T1, 0, false, false, {"out.txt", "run.log"}},
        {TestId::None, 2, true, true, {"out.txt", "run.log", "t.tsv", "s.meta"}},
        {TestId::SKAT, 0, false, true, {"out.txt", "out.txty1", "s.meta"}},
        {TestId::VT, 2, true, false, {"out.txt", "out.txtbmi", "out.txtldl", "t.tsv"}},
    };
    // Random sampling throughout, so only the test, the trait count and the optional files vary.
    for (const Case& c : cases) {
        Settings settings;
        settings.burdenType = c.test;
        settings.design = Design::Random;
        settings.N_SEC = c.nsec;
        settings.outFileOption = "out.txt";
        settings.logFileOption = "run.log";
        if (c.table) settings.tableFile = "t.tsv";
        if (c.meta) settings.summaryFile = "s.meta";
        // TestId::None with two traits still writes run.log; SKAT and VT write one detail file per
        // analysed trait, which for nsec 0 is y1 alone.
        EXPECT_EQ(outputFileNames(makeRunLayout(settings, study), settings), c.names) << c.names[1];
    }
}
