/*
 * Checks that the primary-trait routines scoring many columns at once (kernel, threshold and
 * weighted-burden forms, with or without non-sequenced subjects) give, column by column, the
 * numbers of the one-column score test, and that a null model fitted once and reused gives the
 * same numbers bit for bit. makeStudy builds a seeded random study and groups its outcomes through
 * groupSample. Each test then compares the outputs collected in Outputs with primaryScoreTest,
 * linearScoreTest or a residual covariance written out in full. Columns the routines drop must
 * come back as zero scores with zero rows and columns of the covariance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/errors.h"
#include "stats/column_scores.h"
#include "stats/least_squares.h"
#include "stats/multi_prim.h"
#include "stats/score_mle_prim.h"
#include "stats/tds_problem.h"

namespace {

// Sequenced subjects with genotypes at N_SNP rare variants (the last one
// monomorphic), covariates with intercept, and rounded non-sequenced values.
struct Study {
    // n counts the sequenced plus the non-sequenced subjects; n10, c10 and y10 are filled by
    // groupSample from both sets of outcomes; x holds one row of allele counts per sequenced
    // subject.
    int n = 0, n10 = 0, n1 = 0, p = 0, N_SNP = 0;
    IVector c10;
    DVector y10;
    DMatrix z, x;
    DVector q, maf;
};

// The generator is seeded, so the same arguments always give the same study, and tests can rely on
// which variants are kept or dropped.
Study makeStudy(int n1, int nNonSeq, int p, int N_SNP, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd;
    std::uniform_real_distribution<double> unif;
    Study S;
    S.n1 = n1;
    S.p = p;
    S.N_SNP = N_SNP;
    S.x = dmatrix(0, n1 - 1, 0, N_SNP - 1);
    S.z = dmatrix(0, n1 - 1, 0, p - 1);
    S.q = dvector(0, N_SNP - 1);
    S.maf = dvector(0, N_SNP - 1);
    // Minor allele frequencies rise by 0.03 per variant: 0.02, 0.05, 0.08, 0.11, 0.14 for five
    // variants, which is what the VT thresholds below select against.
    for (int j = 0; j < N_SNP; ++j) S.maf[j] = 0.02 + 0.03 * j;
    std::vector<double> y(static_cast<std::size_t>(n1));
    for (int i = 0; i < n1; ++i) {
        S.z[i][0] = 1.0;
        for (int d = 1; d < p; ++d) S.z[i][d] = nd(rng);
        double g = 0.0;
        for (int j = 0; j < N_SNP; ++j) {
            double a = 0;
            // Each comparison yields 0 or 1, so a is 0, 1 or 2; the last variant is never drawn
            // and stays 0 for everyone, making it monomorphic.
            if (j + 1 < N_SNP) a = (unif(rng) < 2 * S.maf[j]) + (unif(rng) < S.maf[j] * S.maf[j] * 4);
            // About 5% of subjects get -999 at variant 1, overriding the drawn count.
            if (j == 1 && unif(rng) < 0.05) a = -999;  // some missing genotypes
            S.x[i][j] = a;
            // Only positive counts enter the burden, so -999 adds nothing to the outcome.
            if (a > 0) g += a;
        }
        // The outcome carries the burden effect 0.3 and a covariate effect 0.4 when p > 1, with
        // noise standard deviation 1.5 for even subjects and 2.5 for odd ones.
        y[static_cast<std::size_t>(i)] = 0.2 + 0.3 * g + (p > 1 ? 0.4 * S.z[i][1] : 0.0) + nd(rng) * (1.5 + (i % 2));
    }
    // Major allele frequencies are estimated from the drawn genotypes, after all rows are filled.
    for (int j = 0; j < N_SNP; ++j) S.q[j] = majorFrequency(S.x, n1, j);
    std::vector<double> nonSeq;
    // Rounding to multiples of 1/3 makes many non-sequenced values repeat.
    for (int k = 0; k < nNonSeq; ++k) nonSeq.push_back(std::round(nd(rng) * 0.8 * 3.0) / 3.0);
    S.n = n1 + nNonSeq;
    groupSample(y, nonSeq, S.n10, S.c10, S.y10);
    return S;
}

// The primary-coded column k for MODEL; the minor allele counts skatColumn also fills are
// discarded.
DVector column(const Study& S, int k, int MODEL) {
    DVector g = dvector(0, S.n1 - 1);
    IVector mac = ivector(0, S.n1 - 1);
    skatColumn(SkatCoding::Primary, MODEL, S.n1, k, S.x, S.q, g, mac);
    return g;
}

// n_work and conv start at -1, so a routine that does not set them leaves a visible value.
struct Outputs {
    IVector mac, mai;
    int n_work = -1, conv = -1;
    DVector U;
    DMatrix cov;
};

// Relative difference with the denominator floored at 1e-12, so a reference of 0 turns any nonzero
// value into a large difference.
double relDiff(double a, double b) { return std::fabs(a - b) / std::max(1e-12, std::fabs(b)); }

}  // namespace

TEST(EMPrimSKAT, EachColumnMatchesTheSingleScoreTest) {
    const Study S = makeStudy(60, 300, 2, 5, 11);
    for (int MODEL : {1, 2}) {
        Outputs o;
        EM_prim_SKAT(MODEL, S.n, S.n10, S.n1, S.p, S.N_SNP, S.c10, S.y10, S.x, S.z, S.q, 1, o.mac,
                     o.mai, o.n_work, o.U, o.cov, o.conv);
        // Five variants with the last monomorphic leave four columns.
        EXPECT_EQ(o.n_work, 4) << "the monomorphic variant is dropped";
        EXPECT_GT(o.conv, 0);
        for (int k = 0; k < 4; ++k) {
            const ScoreTestResult r = primaryScoreTest(TdsSample{S.n, S.n10, S.n1, S.c10, S.y10, S.z, S.p}, column(S, k, MODEL));
            const double U = r.U, V = r.V;
            // conv equals the iteration count of the one-column test's EM fit, so both fit the
            // same null model the same way.
            EXPECT_EQ(r.em->iterations, o.conv);
            EXPECT_LT(relDiff(o.U[k], U), 1e-8) << "MODEL " << MODEL << " column " << k;
            EXPECT_LT(relDiff(o.cov[k][k], V), 1e-8) << "MODEL " << MODEL << " column " << k;
        }
        // The dropped column: zero score, zero row and column.
        EXPECT_EQ(o.U[4], 0.0);
        // Row and column 4 of the 5 x 5 covariance must both be zero.
        for (int l = 0; l < 5; ++l) {
            EXPECT_EQ(o.cov[4][l], 0.0);
            EXPECT_EQ(o.cov[l][4], 0.0);
        }
        EXPECT_EQ(o.mai[4], 0);
        // Covariances are symmetric and the matrix positive definite on the kept block.
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < k; ++l) {
                EXPECT_EQ(o.cov[k][l], o.cov[l][k]);
                // Each 2 x 2 principal minor of the kept block must be positive.
                EXPECT_LT(o.cov[k][l] * o.cov[k][l], o.cov[k][k] * o.cov[l][l]);
            }
    }
}

// With one threshold the VT routine yields a single burden column, which must match the one-column
// test of the summed additive genotypes.
TEST(EMPrimVT, OneThresholdEqualsTheBurdenScoreTest) {
    const Study S = makeStudy(50, 200, 3, 4, 5);
    DVector thresh = dvector(0, 0);
    // Frequencies 0.02 and 0.05 fall below 0.06, while 0.08 and 0.11 do not.
    thresh[0] = 0.06;  // variants 0 and 1
    Outputs o;
    EM_prim_VTtest_fixThresh2(1, S.n, S.n10, S.n1, S.p, S.N_SNP, S.c10, S.y10, S.x, S.z, 1, thresh,
                              S.maf, S.q, 1, o.mac, o.mai, o.n_work, o.U, o.cov, o.conv);
    DVector g = dvector(0, S.n1 - 1);
    // The reference burden sums the additive codes of the two variants under the threshold.
    for (int i = 0; i < S.n1; ++i)
        g[i] = additiveGenotype(S.x[i][0], S.q[0]) + additiveGenotype(S.x[i][1], S.q[1]);
    const ScoreTestResult r = primaryScoreTest(TdsSample{S.n, S.n10, S.n1, S.c10, S.y10, S.z, S.p}, g);
    const double U = r.U, V = r.V;
    ASSERT_EQ(o.n_work, 1);
    EXPECT_LT(relDiff(o.U[0], U), 1e-8);
    EXPECT_LT(relDiff(o.cov[0][0], V), 1e-8);
}

// Three weighted burdens are scored three ways: the null fitted inside the call, a
// PrimMultiNullModel fitted once, and a PrimNullInfo fitted once.
TEST(EMPrimMULTI, ReusedNullModelGivesTheSameNumbersAndDroppedColumnsDoNotMatter) {
    const Study S = makeStudy(40, 150, 2, 4, 23);
    DMatrix wt = dmatrix(0, 2, 0, S.N_SNP - 1);
    for (int j = 0; j < S.N_SNP; ++j) {
        wt[0][j] = 1.0;
        // Row 1 weights only the monomorphic variant, so its burden is zero for everyone and the
        // column is dropped.
        wt[1][j] = j == S.N_SNP - 1 ? 1.0 : 0.0;  // only the monomorphic variant: dropped
        wt[2][j] = 1.0 / (1 + j);
    }
    Outputs a, b;
    EM_prim_MULTI(S.n, S.n10, S.n1, S.p, S.N_SNP, S.c10, S.y10, S.x, S.z, 3, wt, S.q, 1, a.mac,
                  a.mai, a.n_work, a.U, a.cov, a.conv);
    PrimMultiNullModel null_model;
    fitPrimMultiNullModel(S.n, S.n10, S.n1, S.p, S.c10, S.y10, S.z, null_model);
    EM_prim_MULTI(null_model, S.z, S.N_SNP, S.x, 3, wt, S.q, 1, b.mac, b.mai, b.n_work, b.U, b.cov, b.conv);
    Outputs legacy;
    PrimNullInfo info;
    fitPrimNullInfo(S.n, S.n10, S.n1, S.p, S.c10, S.y10, S.z, info);
    EM_prim_MULTI(info, S.z, S.N_SNP, S.x, 3, wt, S.q, 1, legacy.mac, legacy.mai, legacy.n_work,
                  legacy.U, legacy.cov, legacy.conv);
    // Of the three weight rows only rows 0 and 2 survive.
    EXPECT_EQ(legacy.n_work, 2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.U[k], legacy.U[k]);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(a.cov[k][l], legacy.cov[k][l]);
    }
    EXPECT_EQ(a.n_work, 2);
    EXPECT_EQ(b.n_work, 2);
    EXPECT_EQ(a.conv, b.conv);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.U[k], b.U[k]);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(a.cov[k][l], b.cov[k][l]);
    }
    // Scoring the two kept columns alone gives the same entries.
    DMatrix wt2 = dmatrix(0, 1, 0, S.N_SNP - 1);
    for (int j = 0; j < S.N_SNP; ++j) {
        wt2[0][j] = wt[0][j];
        wt2[1][j] = wt[2][j];
    }
    Outputs c;
    EM_prim_MULTI(null_model, S.z, S.N_SNP, S.x, 2, wt2, S.q, 1, c.mac, c.mai, c.n_work, c.U, c.cov, c.conv);
    EXPECT_EQ(c.U[0], a.U[0]);
    EXPECT_EQ(c.U[1], a.U[2]);
    EXPECT_EQ(c.cov[0][1], a.cov[0][2]);
    EXPECT_EQ(c.cov[1][1], a.cov[2][2]);
    EXPECT_EQ(a.U[1], 0.0);
    EXPECT_EQ(a.cov[1][1], 0.0);
}

// Two VT columns that are both dropped must still leave a fitted null model, with conv > 0.
TEST(EMPrimVT, AllColumnsDroppedStillFitsTheNullModel) {
    const Study S = makeStudy(30, 100, 2, 3, 3);
    DVector thresh = dvector(0, 1);
    // 0.001 is under the smallest frequency 0.02, so no variant enters column 0.
    thresh[0] = 0.001;  // below every frequency: single-valued
    thresh[1] = 0.06;
    Outputs o;
    // A carrier bound above every column's carrier count.
    EM_prim_VTtest_fixThresh2(1, S.n, S.n10, S.n1, S.p, S.N_SNP, S.c10, S.y10, S.x, S.z, 2, thresh,
                              S.maf, S.q, 1000, o.mac, o.mai, o.n_work, o.U, o.cov, o.conv);
    EXPECT_EQ(o.n_work, 0);
    EXPECT_GT(o.conv, 0);
    // The empty column has no minor alleles, while the column at 0.06 has some and is dropped only
    // by the carrier bound of 1000.
    EXPECT_EQ(o.mai[0], 0);
    EXPECT_GT(o.mai[1], 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(o.U[k], 0.0);
        for (int l = 0; l < 2; ++l) EXPECT_EQ(o.cov[k][l], 0.0);
    }
}

// Least squares, with the n1 x n1 residual covariance written out as the
// reference for the covariance.
TEST(LSPrim, ScoresAndCovarianceAgainstTheResidualCovariance) {
    // No non-sequenced subjects, so the least-squares form applies and y10 is used as the n1
    // outcomes.
    const Study S = makeStudy(45, 0, 3, 5, 8);
    const int n1 = S.n1, p = S.p;
    for (int MODEL : {1, 2, 3}) {
        Outputs o;
        EM_prim_SKAT_naive(MODEL, n1, p, S.N_SNP, S.y10, S.x, S.z, S.N_SNP, S.q, 1, o.mac, o.mai,
                           o.n_work, o.U, o.cov);
        const LeastSquaresNullFit null = fitLeastSquaresNull(n1, p, S.y10, S.z);
        const DMatrix& Iz = null.inverseCrossProduct;
        const double s2hat = null.errorVariance;
        // The variance estimate rescaled by n1 / (n1 - p); for n1 = 45 and p = 3 that is 45/42
        // times s2hat.
        const double s2 = n1 * s2hat / (n1 - p);
        DMatrix cov_res = dmatrix(0, n1 - 1, 0, n1 - 1);
        for (int i = 0; i < n1; ++i)
            for (int k = 0; k < n1; ++k) {
                double h = 0;
                for (int d = 0; d < p; ++d)
                    for (int f = 0; f < p; ++f) h += S.z[i][d] * Iz[d][f] * S.z[k][f];
                // Residual covariance (I - H) s2, where H is the hat matrix Z (Z'Z)^-1 Z' built
                // from the inverse cross product.
                cov_res[i][k] = ((i == k ? 1.0 : 0.0) - h) * s2;
            }
        int kept = 0;
        for (int k = 0; k < S.N_SNP; ++k) {
            const DVector Sk = column(S, k, MODEL);
            // A zero diagonal marks a column dropped by the routine's checks.
            if (o.cov[k][k] == 0.0) {  // dropped by the checks (monomorphic, too few carriers)
                // Only the monomorphic last variant may be dropped, except under MODEL 3, where a
                // column with no minor alleles is dropped too.
                EXPECT_TRUE(k == S.N_SNP - 1 || (MODEL == 3 && o.mai[k] < 1)) << k;
                EXPECT_EQ(o.U[k], 0.0);
                for (int l = 0; l < S.N_SNP; ++l) EXPECT_EQ(o.cov[k][l], 0.0);
                continue;
            }
            ++kept;
            const LinearScore ls = linearScoreTest(n1, p, S.y10, Sk, S.z);
            const double stat_U = ls.U, stat_V = ls.V, errVar = ls.errorVariance;
            // The routine's score is the linear score divided by the error variance.
            EXPECT_LT(relDiff(o.U[k], stat_U / errVar), 1e-10);
            // The single-score variance times n1 / (n1 - p).
            EXPECT_LT(relDiff(o.cov[k][k], stat_V / (errVar * errVar) * n1 / (n1 - p)), 1e-10);
            for (int l = 0; l < S.N_SNP; ++l) {
                if (o.cov[l][l] == 0.0) continue;
                const DVector Sl = column(S, l, MODEL);
                double ref = 0;
                for (int i = 0; i < n1; ++i)
                    for (int i2 = 0; i2 < n1; ++i2) ref += Sk[i] * cov_res[i][i2] * Sl[i2];
                // Reference covariance Sk' cov_res Sl over s2hat squared; the tolerance below
                // scales with the two columns' standard deviations.
                ref /= s2hat * s2hat;
                EXPECT_NEAR(o.cov[k][l], ref, 1e-10 * std::sqrt(o.cov[k][k] * o.cov[l][l]))
                    << "MODEL " << MODEL << " [" << k << "][" << l << "]";
            }
        }
        EXPECT_EQ(o.n_work, kept);
        // Outside MODEL 3 exactly the monomorphic variant is dropped.
        if (MODEL != 3) {
            EXPECT_EQ(kept, S.N_SNP - 1);
        }
    }
}

// The least-squares VT routine with the null fitted inside the call and with a fit reused must
// agree bit for bit.
TEST(LSPrim, ReusedNullFitAndVTColumns) {
    const Study S = makeStudy(35, 0, 2, 4, 9);
    DVector thresh = dvector(0, 2);
    // 0.03 keeps only variant 0 (0.02); 0.2 keeps every variant, the monomorphic one adding
    // nothing.
    thresh[0] = 0.03;
    thresh[1] = 0.001;  // empty column
    thresh[2] = 0.2;
    Outputs a, b;
    EM_prim_VTtest_naive_fixThresh2(2, S.n1, S.p, S.N_SNP, S.y10, S.x, S.z, 3, thresh, S.maf, S.q, 1,
                                    a.mac, a.mai, a.n_work, a.U, a.cov);
    LsNullFit fit;
    fitPrimLsNull(S.n1, S.p, S.y10, S.z, fit);
    EM_prim_VTtest_naive_fixThresh2(fit, S.z, 2, S.N_SNP, S.x, 3, thresh, S.maf, S.q, 1, b.mac,
                                    b.mai, b.n_work, b.U, b.cov);
    // The empty column is dropped, leaving two.
    EXPECT_EQ(a.n_work, 2);
    EXPECT_EQ(b.n_work, 2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.U[k], b.U[k]);
        EXPECT_EQ(a.mai[k], b.mai[k]);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(a.cov[k][l], b.cov[k][l]);
    }
    EXPECT_EQ(a.U[1], 0.0);
    EXPECT_EQ(a.cov[1][2], 0.0);
    // The two kept columns share variant 0, so their covariance is nonzero.
    EXPECT_NE(a.cov[0][2], 0.0);
}

// A reused null model replays what a refit would do: its warning on every call, and its stored
// failure as a thrown NumericalExit.
TEST(EMPrimNullModel, ReplaysTheWarningAndExitsWhereARefitWould) {
    const Study S = makeStudy(30, 100, 2, 3, 41);
    PrimMultiNullModel null_model;
    fitPrimMultiNullModel(S.n, S.n10, S.n1, S.p, S.c10, S.y10, S.z, null_model);
    ASSERT_FALSE(null_model.failure);
    Outputs o;
    // A fit that reached the iteration limit: the warning comes with every call.
    null_model.info.fit.em.converged = false;
    testing::internal::CaptureStdout();
    EM_prim_SKAT(null_model, S.z, 1, S.N_SNP, S.x, S.q, 1, o.mac, o.mai, o.n_work, o.U, o.cov, o.conv);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nEM_quan Warning: EM iteration NOT converge!\n");
    null_model.info.fit.em.converged = true;

    // A failure of the factorisation stops the call only when a column needs it.
    null_model.failure = NumericalExit(NumericalExit::Kind::NrError, NumericalExit::Stream::Stderr,
                                       "report\n", "Sigmatrix in ludcmp");
    // With a carrier bound of 100000 every column is dropped, so the failed factorisation is never
    // needed and nothing is thrown.
    EM_prim_SKAT(null_model, S.z, 1, S.N_SNP, S.x, S.q, 100000, o.mac, o.mai, o.n_work, o.U, o.cov, o.conv);
    EXPECT_EQ(o.n_work, 0);
    // With a bound of 1 a column is kept and needs the factorisation, so the stored failure is
    // thrown.
    EXPECT_THROW(EM_prim_SKAT(null_model, S.z, 1, S.N_SNP, S.x, S.q, 1, o.mac, o.mai, o.n_work, o.U,
                              o.cov, o.conv),
                 NumericalExit);
    // A failure of the fit stops every call at once.
    null_model.failedInFit = true;
    // failedInFit makes the call throw even though every column is dropped.
    EXPECT_THROW(EM_prim_SKAT(null_model, S.z, 1, S.N_SNP, S.x, S.q, 100000, o.mac, o.mai, o.n_work,
                              o.U, o.cov, o.conv),
                 NumericalExit);
}
