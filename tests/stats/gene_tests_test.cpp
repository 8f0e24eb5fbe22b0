#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "stats/gene_tests.h"
#include "stats/score_engine.h"
#include "support/omnibus_fixtures.h"

namespace {

// Score set with independent columns of the given scores and variances (a
// zero variance is a dropped column).
ScoreSet diagonalScores(const std::vector<double>& U, const std::vector<double>& V) {
    const int K = static_cast<int>(U.size());
    ScoreSet s = emptyScoreSet(K);
    for (int k = 0; k < K; ++k) {
        s.U[k] = U[static_cast<std::size_t>(k)];
        s.V[k][k] = V[static_cast<std::size_t>(k)];
        if (V[static_cast<std::size_t>(k)] > 0) ++s.usableColumns;
    }
    return s;
}

double twoSidedNormal(double t) { return std::erfc(t / std::sqrt(2.0)); }

// The score set and frequencies of a fixture gene, as an engine hands them
// over: every column kept, except those with a score variance of 0.
struct FixtureGene {
    ScoreSet scores;
    DVector maf;
};
FixtureGene fixtureGene(const omnibus_fixtures::Problem& p) {
    const int K = static_cast<int>(p.U.size());
    FixtureGene g{emptyScoreSet(K), dvector(0, K - 1)};
    for (int i = 0; i < K; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        g.scores.U[i] = p.U[ii];
        for (int j = 0; j < K; ++j) g.scores.V[i][j] = p.V[ii][static_cast<std::size_t>(j)];
        g.scores.carrierCounts[ii] = p.mac[ii];
        g.maf[i] = p.maf[ii];
        if (p.V[ii][ii] > 0) ++g.scores.usableColumns;
    }
    return g;
}

// The accuracy the reference runs allow the program's SKAT p-value (Davies):
// 0.01 absolute above 0.1, 1 % down to 1e-4, then 1e-8 or 2 %.
double skatTolerance(double p) {
    if (p > 0.1) return 0.01;
    if (p > 1e-4) return 0.01 * p;
    return std::max(1e-8, 0.02 * p);
}

}  // namespace

// One usable column: VT, Tmax and SKAT all reduce to the two-sided normal
// test of U / sqrt(V), across p-values from 0.6 down to 1e-9.
TEST(GeneTests, OneColumnGivesTheTwoSidedNormalPvalue) {
    for (double z : {0.5, 2.0, 4.0, 6.0}) {
        const double V = 2.5;
        const ScoreSet s = diagonalScores({0.0, -z * std::sqrt(V)}, {0.0, V});
        const double expected = twoSidedNormal(z);
        for (const GeneTestResult& r : {vtTest(s), tmaxTest(s)}) {
            ASSERT_TRUE(r.statistic);
            EXPECT_NEAR(*r.statistic, z * z, 1e-12 * z * z);
            ASSERT_TRUE(r.pvalue) << z;
            EXPECT_NEAR(*r.pvalue, expected, 0.01 * expected) << z;
            EXPECT_FALSE(r.estimate);
            EXPECT_FALSE(r.standardError);
        }
        // SKAT weighs the column by the Beta(1, 25) density at its
        // frequency, 25 (1 - f)^24.
        DVector maf = dvector(0, 1);
        maf[0] = 0.2;
        maf[1] = 0.01;
        const double w = 25.0 * std::pow(0.99, 24);
        const GeneTestResult skat = skatTest(s, maf);
        ASSERT_TRUE(skat.statistic);
        EXPECT_NEAR(*skat.statistic, w * w * z * z * V, 1e-12 * w * w * z * z * V);
        ASSERT_TRUE(skat.pvalue) << z;
        EXPECT_NEAR(*skat.pvalue, expected, 0.01 * expected + 1e-12) << z;
        EXPECT_FALSE(skat.noPositiveEigenvalue);
    }
}

// The single score test: P(chi2_1 > T^2) is the two-sided normal tail of T,
// from 0.6 down to 1e-15, and undefined when T is not finite.
TEST(GeneTests, SingleScorePvalueIsTheTwoSidedNormalTail) {
    for (double T : {0.5, -2.0, 4.0, 8.0}) {
        const std::optional<double> p = singleScorePvalue(T);
        ASSERT_TRUE(p) << T;
        EXPECT_NEAR(*p, twoSidedNormal(std::fabs(T)), 1e-9 * twoSidedNormal(std::fabs(T))) << T;
    }
    EXPECT_FALSE(singleScorePvalue(std::nan("")));
    EXPECT_FALSE(singleScorePvalue(INFINITY));
}

// A finite T whose square overflows: the gamma routine's report ends the run
// on standard output, word for word.
TEST(GeneTests, SingleScorePvalueStopsWithTheGammaReport) {
    try {
        singleScorePvalue(1e200);
        FAIL() << "expected NumericalExit";
    } catch (const NumericalExit& e) {
        EXPECT_EQ(e.kind(), NumericalExit::Kind::Gamma);
        EXPECT_EQ(e.stream(), NumericalExit::Stream::Stdout);
        EXPECT_STREQ(e.what(), "A too large, ITMAX too small\n");
    }
}

// Independent columns: P(max |Z_k| > t) = 1 - (1 - 2 Phi(-t))^K.
TEST(GeneTests, VtOfIndependentColumnsIsTheMaximumOfNormals) {
    const ScoreSet s = diagonalScores({1.0, -6.0, 2.0}, {1.0, 4.0, 16.0});
    const GeneTestResult r = vtTest(s);
    ASSERT_TRUE(r.statistic);
    EXPECT_DOUBLE_EQ(*r.statistic, 9.0);  // (6 / 2)^2
    const double single = twoSidedNormal(3.0);
    const double expected = 1.0 - std::pow(1.0 - single, 3);
    ASSERT_TRUE(r.pvalue);
    EXPECT_NEAR(*r.pvalue, expected, 0.01 * expected);
    EXPECT_FALSE(r.accuracyWarning);
}

TEST(GeneTests, NoPvalueWithoutUsableColumnsOrWithTooManyForTmax) {
    const GeneTestResult none = vtTest(diagonalScores({0.0, 0.0}, {0.0, 0.0}));
    EXPECT_FALSE(none.statistic);
    EXPECT_FALSE(none.pvalue);
    EXPECT_EQ(none.noPvalue, NoPvalueReason::NoUsableColumn);
    EXPECT_FALSE(none.accuracyWarning);
    DVector maf = dvector(0, 1);
    maf.fill(0.01);
    EXPECT_EQ(skatTest(diagonalScores({0.0, 0.0}, {0.0, 0.0}), maf).noPvalue, NoPvalueReason::NoUsableColumn);

    std::vector<double> U(kTmaxMaxColumns + 1, 0.1), V(kTmaxMaxColumns + 1, 1.0);
    const GeneTestResult many = tmaxTest(diagonalScores(U, V));
    EXPECT_FALSE(many.statistic);
    EXPECT_EQ(many.noPvalue, NoPvalueReason::TooManyColumns);
    EXPECT_FALSE(many.accuracyWarning);
    U.pop_back();
    V.pop_back();
    const GeneTestResult most = tmaxTest(diagonalScores(U, V));
    EXPECT_TRUE(most.statistic);
    EXPECT_FALSE(most.noPvalue.has_value() && *most.noPvalue == NoPvalueReason::TooManyColumns);
}

// The omnibus tests of every reference gene (TDS likelihood primary, TDS
// least-squares marginal secondary, case-control) and of the synthetic tail
// genes, against an independent implementation: burden and single-variant
// parts exact, SKAT within its own accuracy, SKAT-O within 2 % (5 % below
// 1e-8), ACAT-V and ACAT-O as closed forms of those.
TEST(GeneTests, OmnibusTestsAgainstReferenceValues) {
    std::vector<omnibus_fixtures::Problem> problems =
        omnibus_fixtures::reference_genes(TINDLE_FIXTURES "/omnibus", TINDLE_FIXTURES "/reference/expected");
    for (const auto& p : omnibus_fixtures::tail_cases(TINDLE_FIXTURES "/omnibus")) problems.push_back(p);
    ASSERT_EQ(problems.size(), 74u);
    for (const omnibus_fixtures::Problem& p : problems) {
        const FixtureGene g = fixtureGene(p);
        const double pBurden = p.expected.at("p_burden"), pSkat = p.expected.at("p_skat");
        const double pSkato = p.expected.at("p_skato"), pAcatv = p.expected.at("p_acatv");
        const double pAcato = p.expected.at("p_acato");
        // Printed to 7 digits in expected.tsv.
        const double printed = p.label.rfind("case", 0) == 0 ? 1e-9 : 1e-6;

        const GeneTestResult skato = skatoTest(g.scores, g.maf);
        ASSERT_TRUE(skato.pvalue && skato.statistic) << p.label;
        EXPECT_FALSE(skato.accuracyWarning) << p.label;
        EXPECT_NEAR(*skato.pvalue / pSkato, 1, pSkato >= 1e-8 ? 0.02 : 0.05) << p.label;
        EXPECT_NEAR(*skato.pvalue / pSkato, 1, 1e-5) << p.label;
        EXPECT_EQ(*skato.parts.rho, p.expected.at("rho_min")) << p.label;
        EXPECT_NEAR(*skato.parts.pBurden / pBurden, 1, printed) << p.label;
        EXPECT_NEAR(*skato.parts.pSkat, pSkat, skatTolerance(pSkat)) << p.label;
        EXPECT_LE(*skato.statistic, std::min(pBurden, pSkat) * (1 + 1e-6)) << p.label;

        const GeneTestResult acatv = acatvTest(g.scores, g.maf);
        ASSERT_TRUE(acatv.pvalue) << p.label;
        EXPECT_FALSE(acatv.accuracyWarning) << p.label;
        EXPECT_NEAR(*acatv.pvalue / pAcatv, 1, printed) << p.label;

        const GeneTestResult acato = acatoTest(g.scores, g.maf);
        ASSERT_TRUE(acato.pvalue) << p.label;
        EXPECT_FALSE(acato.accuracyWarning) << p.label;
        // One sixth of it comes through each SKAT p-value.
        EXPECT_NEAR(*acato.pvalue / pAcato, 1, std::max(printed, 0.01)) << p.label;
        EXPECT_NEAR(*acato.parts.pBurden / pBurden, 1, printed) << p.label;
        EXPECT_NEAR(*acato.parts.pAcatv / pAcatv, 1, printed) << p.label;
        EXPECT_NEAR(*acato.parts.pSkat, pSkat, skatTolerance(pSkat)) << p.label;
    }
}

// One gene, one SKAT p-value: SKAT-O's P_SKAT and ACAT-O's SKAT part are the
// SKAT test's own p-value to the bit (with the squared Beta(1, 25) weights
// the runner gives it), also far below the reach of Davies' method, where
// they once came from two differently rounded inversions (2.7756E-15 beside
// 2.7200E-15) and went without the warning SKAT printed. The synthetic
// genes and their scores scaled up, from p near 1 to 1e-100; at scale 1
// against the independent values.
TEST(GeneTests, OneSkatPvaluePerGeneAtEveryMagnitude) {
    int deep = 0;
    for (const omnibus_fixtures::Problem& p : omnibus_fixtures::tail_cases(TINDLE_FIXTURES "/omnibus")) {
        for (const double scale : {1.0, 3.0}) {
            // (Case 2 at scale 1, p 1e-12, is in OmnibusTestsAgainstReferenceValues:
            // Davies' method takes seconds there.)
            if (p.label == "case 2" && scale == 1.0) continue;
            FixtureGene g = fixtureGene(p);
            const int K = static_cast<int>(p.U.size());
            for (int i = 0; i < K; ++i) g.scores.U[i] *= scale;
            const std::string label = p.label + " scale " + std::to_string(scale);
            const GeneTestResult skat = skatTest(g.scores, g.maf);
            ASSERT_TRUE(skat.pvalue) << label;
            EXPECT_FALSE(skat.accuracyWarning) << label;
            if (scale == 1.0) {
                const double exact = p.expected.at("p_skat");
                EXPECT_NEAR(*skat.pvalue, exact, skatTolerance(exact)) << label;
            }
            if (*skat.pvalue < 1e-13) ++deep;
            const GeneTestResult skato = skatoTest(g.scores, g.maf);
            const GeneTestResult acato = acatoTest(g.scores, g.maf);
            EXPECT_EQ(skato.parts.pSkat, skat.pvalue) << label;
            EXPECT_EQ(acato.parts.pSkat, skat.pvalue) << label;
            if (*skat.pvalue > 1e-300) {
                EXPECT_FALSE(skato.accuracyWarning) << label;
                EXPECT_FALSE(acato.accuracyWarning) << label;
            }
        }
    }
    EXPECT_GT(deep, 5);
}

// ACAT-O passes on the accuracy of the parts it uses: here ACAT-V leaves out
// the burden of its rare variants, whose scores cancel (a variance of 0),
// and warns; ACAT-O, which combines that ACAT-V p-value, warns with it.
TEST(GeneTests, AcatoWarnsWhereAPartItUsesMayNotBeAccurate) {
    ScoreSet s = emptyScoreSet(3);
    const double U[3] = {1.2, -0.4, 2.5};
    const double V[3][3] = {{1.0, -1.0, 0.0}, {-1.0, 1.0, 0.0}, {0.0, 0.0, 2.0}};
    const int carriers[3] = {4, 4, 30};
    DVector maf = dvector(0, 2);
    for (int i = 0; i < 3; ++i) {
        s.U[i] = U[i];
        for (int j = 0; j < 3; ++j) s.V[i][j] = V[i][j];
        s.carrierCounts[static_cast<std::size_t>(i)] = carriers[i];
        maf[i] = i < 2 ? 0.004 : 0.03;
    }
    s.usableColumns = 3;
    const GeneTestResult acatv = acatvTest(s, maf);
    ASSERT_TRUE(acatv.pvalue);
    EXPECT_TRUE(acatv.accuracyWarning);
    const GeneTestResult acato = acatoTest(s, maf);
    ASSERT_TRUE(acato.pvalue);
    EXPECT_EQ(acato.parts.pAcatv, acatv.pvalue);
    EXPECT_TRUE(acato.accuracyWarning);
}
