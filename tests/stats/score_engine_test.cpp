/*
 * Tests the score engines behind the rare-variant tests: a likelihood engine whose null model is
 * fitted by EM over sequenced and non-sequenced subjects, and a least-squares engine over
 * sequenced subjects only. makeStudy builds a synthetic study, its genotypes are coded into
 * columns (one per variant, variable-threshold sums, or weight rows), and each ScoreSet is
 * compared with single-column score tests or an explicit residual covariance. Further cases cover
 * reusing one null model across genes, zero rows for dropped columns, and how warnings and
 * failures travel in the result status instead of being printed.
 */
#include <gtest/gtest.h>

#include <span>

#include <cmath>
#include <random>
#include <vector>

#include "base/errors.h"
#include "support/least_squares_reference.h"
#include "stats/coded_columns.h"
#include "stats/least_squares.h"
#include "stats/least_squares_engine.h"
#include "stats/primary_likelihood_engine.h"
#include "stats/score_engine.h"
#include "stats/tds_problem.h"

namespace {

// Used wherever the null is to carry the K-column form alone.
constexpr PrimaryScoreForms kColumnsOnly{false, true};

// A container's elements as a span, for the coding routines.
template <class V>
auto sp(V& v) {
    return std::span(v.data(), v.size());
}

// Sequenced subjects with genotypes at N_SNP rare variants (the last one
// monomorphic), covariates with intercept, and rounded non-sequenced values.
struct Study {
    // n is sequenced plus non-sequenced subjects; n10, c10 and y10 are filled by groupSample.
    int n = 0, n10 = 0, n1 = 0, p = 0, N_SNP = 0;
    IVector c10;
    DVector y10;
    DMatrix z, x;
    DVector q, maf;
};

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
    // Gives 0.02, 0.05, 0.08, 0.11, 0.14 for five variants; the variable-threshold cutoffs below
    // are placed between these.
    for (int j = 0; j < N_SNP; ++j) S.maf[j] = 0.02 + 0.03 * j;
    std::vector<double> y(static_cast<std::size_t>(n1));
    for (int i = 0; i < n1; ++i) {
        S.z[i][0] = 1.0;
        for (int d = 1; d < p; ++d) S.z[i][d] = nd(rng);
        double g = 0.0;
        for (int j = 0; j < N_SNP; ++j) {
            double a = 0;
            // Counts 0 to 2 from two draws; the last variant keeps 0 and so is monomorphic.
            if (j + 1 < N_SNP) a = (unif(rng) < 2 * S.maf[j]) + (unif(rng) < S.maf[j] * S.maf[j] * 4);
            // Overwrites the count drawn for variant 1, so some subjects have it missing.
            if (j == 1 && unif(rng) < 0.05) a = kMissingGenotype;  // some missing genotypes
            S.x[i][j] = a;
            // Only positive counts enter the genetic effect.
            if (a > 0) g += a;
        }
        // Noise standard deviation is 1.5 for even subjects and 2.5 for odd ones.
        y[static_cast<std::size_t>(i)] = 0.2 + 0.3 * g + (p > 1 ? 0.4 * S.z[i][1] : 0.0) + nd(rng) * (1.5 + (i % 2));
    }
    // Frequencies are taken after every genotype is drawn, so they see the missing codes.
    for (int j = 0; j < N_SNP; ++j) S.q[j] = majorFrequency(S.x, n1, j);
    std::vector<double> nonSeq;
    // Rounds to multiples of 1/3, so non-sequenced values repeat and groupSample has ties to
    // group.
    for (int k = 0; k < nNonSeq; ++k) nonSeq.push_back(std::round(nd(rng) * 0.8 * 3.0) / 3.0);
    S.n = n1 + nNonSeq;
    groupSample(y, nonSeq, S.n10, S.c10, S.y10);
    return S;
}

GenotypeColumns genotypesOf(const Study& S) { return GenotypeColumns(S.x, S.n1, S.N_SNP, S.q, S.n1); }

TdsSample sampleOf(const Study& S) { return TdsSample{S.n, S.n10, S.n1, S.c10, S.y10, S.z, S.p}; }

DVector column(const Study& S, int k, GeneticModel model) {
    DVector g = dvector(0, S.n1 - 1);
    IVector mac = ivector(0, S.n1 - 1);
    // The carrier counts written alongside the column are not used.
    skatColumn(SkatCoding::Primary, model, genotypesOf(S), k, sp(g), sp(mac));
    return g;
}

// Likelihood scores with a null model fitted for the call.
ScoreSet likelihoodScores(const Study& S, const CodedColumns& columns, int minCarriers) {
    // A fresh engine per call fits the null model again each time.
    return PrimaryLikelihoodEngine(sampleOf(S)).score(columns, SampleKey{}, minCarriers);
}

// The least-squares engine of the primary trait on S.z.
LeastSquaresEngine leastSquaresEngine(const Study& S) {
    const LsModel primary[] = {LsModel::Primary};
    return LeastSquaresEngine(lsFrameOf(S.n1, S.y10, S.z), primary);
}

ScoreSet leastSquaresScores(const Study& S, const CodedColumns& columns, int minCarriers) {
    return leastSquaresEngine(S).score(columns, LsModel::Primary, minCarriers);
}

DVector vec(std::initializer_list<double> v) {
    DVector out = dvector(0, static_cast<std::int64_t>(v.size()) - 1);
    std::int64_t j = 0;
    for (double x : v) out[j++] = x;
    return out;
}

// The 1e-12 floor keeps a zero reference from dividing by zero.
double relDiff(double a, double b) { return std::fabs(a - b) / std::max(1e-12, std::fabs(b)); }

}  // namespace

TEST(EMPrimSKAT, EachColumnMatchesTheSingleScoreTest) {
    // 60 sequenced and 300 non-sequenced subjects, intercept plus one covariate, five variants.
    const Study S = makeStudy(60, 300, 2, 5, 11);
    for (GeneticModel model : {GeneticModel::Additive, GeneticModel::Dominant}) {
        const ScoreSet o =
            likelihoodScores(S, codeVariantColumns(SkatCoding::Primary, model, genotypesOf(S)), 1);
        const int MODEL = static_cast<int>(model);
        EXPECT_EQ(o.usableColumns, 4) << "the monomorphic variant is dropped";
        ASSERT_TRUE(o.em);
        EXPECT_GT(o.em->iterations, 0);
        EXPECT_TRUE(o.status.warnings.empty());
        EXPECT_FALSE(o.status.failure);
        for (int k = 0; k < 4; ++k) {
            const ScoreTestResult single =
                PrimaryLikelihoodEngine(sampleOf(S)).scoreOne(column(S, k, model), SampleKey{});
            const double U = single.U, V = single.V;
            ASSERT_TRUE(single.em);
            EXPECT_EQ(single.em->iterations, o.em->iterations);
            EXPECT_LT(relDiff(o.U[k], U), 1e-8) << "MODEL " << MODEL << " column " << k;
            EXPECT_LT(relDiff(o.V[k][k], V), 1e-8) << "MODEL " << MODEL << " column " << k;
        }
        // The dropped column: zero score, zero row and column.
        EXPECT_EQ(o.U[4], 0.0);
        for (int l = 0; l < 5; ++l) {
            EXPECT_EQ(o.V[4][l], 0.0);
            EXPECT_EQ(o.V[l][4], 0.0);
        }
        EXPECT_EQ(o.carrierCounts[4], 0);
        // Covariances are symmetric and the matrix positive definite on the kept block.
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < k; ++l) {
                EXPECT_EQ(o.V[k][l], o.V[l][k]);
                // A strict Cauchy-Schwarz inequality for every pair, so each 2x2 principal minor
                // is positive.
                EXPECT_LT(o.V[k][l] * o.V[k][l], o.V[k][k] * o.V[l][l]);
            }
    }
}

TEST(EMPrimVT, OneThresholdEqualsTheBurdenScoreTest) {
    const Study S = makeStudy(50, 200, 3, 4, 5);
    const DVector thresh = vec({0.06});  // variants 0 and 1
    const ScoreSet o = likelihoodScores(
        S, codeVtColumns(GeneticModel::Additive, genotypesOf(S), S.maf, thresh, 1), 1);
    DVector g = dvector(0, S.n1 - 1);
    for (int i = 0; i < S.n1; ++i)
        g[i] = additiveGenotype(S.x[i][0], S.q[0]) + additiveGenotype(S.x[i][1], S.q[1]);
    const ScoreTestResult single = PrimaryLikelihoodEngine(sampleOf(S)).scoreOne(g, SampleKey{});
    const double U = single.U, V = single.V;
    ASSERT_EQ(o.usableColumns, 1);
    EXPECT_LT(relDiff(o.U[0], U), 1e-8);
    EXPECT_LT(relDiff(o.V[0][0], V), 1e-8);
}

TEST(EMPrimMULTI, ReusedNullModelGivesTheSameNumbersAndDroppedColumnsDoNotMatter) {
    const Study S = makeStudy(40, 150, 2, 4, 23);
    DMatrix wt = dmatrix(0, 2, 0, S.N_SNP - 1);
    for (int j = 0; j < S.N_SNP; ++j) {
        wt[0][j] = 1.0;
        // Row 2 decreases weights with variant index; row 1 touches only the monomorphic variant.
        wt[1][j] = j == S.N_SNP - 1 ? 1.0 : 0.0;  // only the monomorphic variant: dropped
        wt[2][j] = 1.0 / (1 + j);
    }
    const CodedColumns columns = codeWeightColumns(genotypesOf(S), wt, 3);
    const ScoreSet a = likelihoodScores(S, columns, 1);
    // The same null model scoring another gene first, then this one.
    const PrimaryLikelihoodEngine engine(sampleOf(S));
    // Scoring a different gene first must leave the engine's null unchanged, so b equals a bit for
    // bit.
    const ScoreSet other = engine.score(
        codeVariantColumns(SkatCoding::Primary, GeneticModel::Dominant, genotypesOf(S)), SampleKey{}, 1);
    EXPECT_GT(other.usableColumns, 0);
    const ScoreSet b = engine.score(columns, SampleKey{}, 1);
    EXPECT_EQ(a.usableColumns, 2);
    EXPECT_EQ(b.usableColumns, 2);
    EXPECT_EQ(a.em->iterations, b.em->iterations);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.U[k], b.U[k]);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(a.V[k][l], b.V[k][l]);
    }
    // Scoring the two kept columns alone gives the same entries.
    DMatrix wt2 = dmatrix(0, 1, 0, S.N_SNP - 1);
    for (int j = 0; j < S.N_SNP; ++j) {
        wt2[0][j] = wt[0][j];
        wt2[1][j] = wt[2][j];
    }
    // Rows 0 and 2 scored without the dropped row give the same entries, so a dropped column does
    // not disturb the others.
    const ScoreSet c = engine.score(codeWeightColumns(genotypesOf(S), wt2, 2), SampleKey{}, 1);
    EXPECT_EQ(c.U[0], a.U[0]);
    EXPECT_EQ(c.U[1], a.U[2]);
    EXPECT_EQ(c.V[0][1], a.V[0][2]);
    EXPECT_EQ(c.V[1][1], a.V[2][2]);
    EXPECT_EQ(a.U[1], 0.0);
    EXPECT_EQ(a.V[1][1], 0.0);
}

TEST(EMPrimVT, AllColumnsDroppedStillFitsTheNullModel) {
    const Study S = makeStudy(30, 100, 2, 3, 3);
    const DVector thresh = vec({0.001, 0.06});  // the first below every frequency: single-valued
    // A carrier bound above every column's carrier count.
    const ScoreSet o = likelihoodScores(
        S, codeVtColumns(GeneticModel::Additive, genotypesOf(S), S.maf, thresh, 2), 1000);
    EXPECT_EQ(o.usableColumns, 0);
    ASSERT_TRUE(o.em);
    EXPECT_GT(o.em->iterations, 0);
    // The 0.001 column sums no variants and so has no carriers.
    EXPECT_EQ(o.carrierCounts[0], 0);
    EXPECT_GT(o.carrierCounts[1], 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(o.U[k], 0.0);
        for (int l = 0; l < 2; ++l) EXPECT_EQ(o.V[k][l], 0.0);
    }
}

// Least squares, with the n1 x n1 residual covariance written out as the
// reference for the covariance.
TEST(LSPrim, ScoresAndCovarianceAgainstTheResidualCovariance) {
    // No non-sequenced subjects, so least squares and the residual covariance cover the same n1
    // subjects.
    const Study S = makeStudy(45, 0, 3, 5, 8);
    const int n1 = S.n1, p = S.p;
    for (GeneticModel model : {GeneticModel::Additive, GeneticModel::Dominant, GeneticModel::Recessive}) {
        const int MODEL = static_cast<int>(model);
        const ScoreSet o =
            leastSquaresScores(S, codeVariantColumns(SkatCoding::Primary, model, genotypesOf(S)), 1);
        EXPECT_FALSE(o.em);
        const LeastSquaresNullFit nullFit = nullFitOf(n1, p, S.y10, S.z);
        const double s2hat = nullFit.errorVariance;
        const Matrix& Iz = nullFit.inverseCrossProduct;
        // s2 rescales the fitted error variance to an n1 - p denominator.
        const double s2 = n1 * s2hat / (n1 - p);
        DMatrix cov_res = dmatrix(0, n1 - 1, 0, n1 - 1);
        for (int i = 0; i < n1; ++i)
            for (int k = 0; k < n1; ++k) {
                double h = 0;
                for (int d = 0; d < p; ++d)
                    for (int f = 0; f < p; ++f) h += S.z[i][d] * Iz(d, f) * S.z[k][f];
                // Residual covariance (I - H) s2 with H = Z (Z'Z)^-1 Z'.
                cov_res[i][k] = ((i == k ? 1.0 : 0.0) - h) * s2;
            }
        int kept = 0;
        for (int k = 0; k < S.N_SNP; ++k) {
            const DVector Sk = column(S, k, model);
            // A zero diagonal marks a column the engine dropped.
            if (o.V[k][k] == 0.0) {  // dropped by the checks (monomorphic, too few carriers)
                // Only the monomorphic last variant, or a recessive column without carriers, may
                // be dropped.
                EXPECT_TRUE(k == S.N_SNP - 1 || (model == GeneticModel::Recessive && o.carrierCounts[static_cast<std::size_t>(k)] < 1)) << k;
                EXPECT_EQ(o.U[k], 0.0);
                for (int l = 0; l < S.N_SNP; ++l) EXPECT_EQ(o.V[k][l], 0.0);
                continue;
            }
            ++kept;
            const LinearScore single = linearScoreTest(n1, p, S.y10, Sk, S.z);
            const double stat_U = single.U, stat_V = single.V, errVar = single.errorVariance;
            // The engine's score is the single-test score divided by its error variance.
            EXPECT_LT(relDiff(o.U[k], stat_U / errVar), 1e-10);
            // The single-score variance times n1 / (n1 - p).
            EXPECT_LT(relDiff(o.V[k][k], stat_V / (errVar * errVar) * n1 / (n1 - p)), 1e-10);
            for (int l = 0; l < S.N_SNP; ++l) {
                if (o.V[l][l] == 0.0) continue;
                const DVector Sl = column(S, l, model);
                double ref = 0;
                for (int i = 0; i < n1; ++i)
                    for (int i2 = 0; i2 < n1; ++i2) ref += Sk[i] * cov_res[i][i2] * Sl[i2];
                // Divided by s2hat squared to match the scaling of the scores.
                ref /= s2hat * s2hat;
                // The tolerance scales with the two standard deviations, so large and small
                // entries are held to the same relative error.
                EXPECT_NEAR(o.V[k][l], ref, 1e-10 * std::sqrt(o.V[k][k] * o.V[l][l]))
                    << "MODEL " << MODEL << " [" << k << "][" << l << "]";
            }
        }
        EXPECT_EQ(o.usableColumns, kept);
        if (model != GeneticModel::Recessive) {
            // Additive and dominant coding keep every polymorphic variant.
            EXPECT_EQ(kept, S.N_SNP - 1);
        }
    }
}

TEST(LSPrim, ReusedNullFitAndVTColumns) {
    const Study S = makeStudy(35, 0, 2, 4, 9);
    const DVector thresh = vec({0.03, 0.001 /* empty column */, 0.2});
    const CodedColumns columns = codeVtColumns(GeneticModel::Dominant, genotypesOf(S), S.maf, thresh, 3);
    const ScoreSet a = leastSquaresScores(S, columns, 1);
    const LeastSquaresEngine engine = leastSquaresEngine(S);
    const ScoreSet other = engine.score(
        codeVariantColumns(SkatCoding::Primary, GeneticModel::Additive, genotypesOf(S)), LsModel::Primary, 1);
    EXPECT_GT(other.usableColumns, 0);
    // The null fit is reused after another gene and must give identical numbers.
    const ScoreSet b = engine.score(columns, LsModel::Primary, 1);
    EXPECT_EQ(a.usableColumns, 2);
    EXPECT_EQ(b.usableColumns, 2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.U[k], b.U[k]);
        EXPECT_EQ(a.carrierCounts[static_cast<std::size_t>(k)], b.carrierCounts[static_cast<std::size_t>(k)]);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(a.V[k][l], b.V[k][l]);
    }
    EXPECT_EQ(a.U[1], 0.0);
    // The empty column's row is zero, while the two kept columns still covary.
    EXPECT_EQ(a.V[1][2], 0.0);
    EXPECT_NE(a.V[0][2], 0.0);
}

TEST(EMPrimNullModel, ReportsTheOutcomeAndStopsWhereARefitWould) {
    const Study S = makeStudy(30, 100, 2, 3, 41);
    PrimaryNull null_model = PrimaryLikelihoodEngine::buildNull(sampleOf(S), kColumnsOnly, 1e-4, 1);
    ASSERT_FALSE(null_model.emFailure || null_model.infoFailure);
    const CodedColumns columns = codeVariantColumns(SkatCoding::Primary, GeneticModel::Additive, genotypesOf(S));
    // A fit that reached the iteration limit: the warning comes with every
    // score set, as data; the engine prints nothing.
    null_model.em->converged = false;
    // Stdout is captured so as to show the engine prints nothing.
    testing::internal::CaptureStdout();
    // Two genes, each carrying the same warning.
    for (int gene = 0; gene < 2; ++gene) {
        const ScoreSet o = PrimaryLikelihoodEngine::scoreAt(null_model, columns, 1);
        ASSERT_EQ(o.status.warnings.size(), 1u);
        EXPECT_EQ(o.status.warnings[0], StatsWarning::EmNotConverged);
        EXPECT_FALSE(o.em->converged);
        EXPECT_FALSE(o.status.failure);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    null_model.em->converged = true;

    // A failure of the factorisation stops the scoring only when a column needs it.
    null_model.infoFailure = NumericalExit(NumericalExit::Kind::NrError, NumericalExit::Stream::Stderr,
                                       "report\n", "Sigmatrix in ludcmp");
    // A carrier bound no column can meet drops every column, so the factorisation is never needed
    // and no failure is reported.
    const ScoreSet none = PrimaryLikelihoodEngine::scoreAt(null_model, columns, 100000);
    EXPECT_EQ(none.usableColumns, 0);
    EXPECT_FALSE(none.status.failure);
    // With one carrier enough, a kept column needs the factorisation and the stored failure
    // surfaces with its detail, alongside the fit's outcome.
    const ScoreSet stopped = PrimaryLikelihoodEngine::scoreAt(null_model, columns, 1);
    ASSERT_TRUE(stopped.status.failure);
    EXPECT_EQ(stopped.status.failure->detail(), "Sigmatrix in ludcmp");
    ASSERT_TRUE(stopped.em);
    // A failure of the fit stops every call at once, before any outcome of the fit.
    null_model.emFailure = null_model.infoFailure;
    null_model.em.reset();
    const ScoreSet early = PrimaryLikelihoodEngine::scoreAt(null_model, columns, 100000);
    EXPECT_TRUE(early.status.failure);
    EXPECT_FALSE(early.em);
    EXPECT_TRUE(early.status.warnings.empty());
}

TEST(EMPrimNullModel, ACodingStopComesAfterTheWarningAndTheChecksBeforeIt) {
    Study S = makeStudy(30, 100, 2, 3, 41);
    PrimaryNull null_model = PrimaryLikelihoodEngine::buildNull(sampleOf(S), kColumnsOnly, 1e-4, 1);
    null_model.em->converged = false;
    // Subject 0: a non-integer count with a missing genotype in the second column.
    S.x[0][0] = 0.6;
    S.x[0][1] = kMissingGenotype;
    // The 0.001 cutoff selects no variant; 0.1 takes in every variant, including subject 0's
    // non-integer count.
    const DVector thresh = vec({0.001, 0.1});
    const CodedColumns columns = codeVtColumns(GeneticModel::Recessive, genotypesOf(S), S.maf, thresh, 2);
    ASSERT_TRUE(columns.failure);
    // Coding failed, yet scoring still reports the convergence warning before the stop.
    const ScoreSet o = PrimaryLikelihoodEngine::scoreAt(null_model, columns, 1);
    ASSERT_EQ(o.status.warnings.size(), 1u);
    ASSERT_TRUE(o.status.failure);
    EXPECT_EQ(o.status.failure->kind(), NumericalExit::Kind::RecessiveType);
    // The first column's carrier count was recorded before the second column stopped the scoring.
    EXPECT_EQ(o.carrierCounts[0], 0);  // the first column was checked
}

// The null of an engine that builds both forms (one EM; the K-column form
// takes over the one-column form's support solver) scores as the null of an
// engine with the K-column form alone, bit for bit: structured and whole
// nuisance block, and an EM that stops (a design column of zeros) stops the
// scores alike.
TEST(EMPrimNullModel, SharedWithTheSingleScoreFormIsTheFitMadeAgain) {
    for (const int n1 : {12, 60}) {
        const Study S = makeStudy(n1, 200, 2, 4, 29);
        const PrimaryLikelihoodEngine both(sampleOf(S));
        const PrimaryLikelihoodEngine alone(sampleOf(S), 1, kColumnsOnly);
        // The one-column form is structured only for 60 sequenced subjects, so both the structured
        // and the whole nuisance block are exercised.
        ASSERT_EQ(both.null(SampleKey{})->one.structured, n1 == 60);
        const CodedColumns columns = codeVariantColumns(SkatCoding::Primary, GeneticModel::Additive, genotypesOf(S));
        const ScoreSet a = both.score(columns, SampleKey{}, 1);
        const ScoreSet b = alone.score(columns, SampleKey{}, 1);
        ASSERT_GT(b.usableColumns, 1);
        EXPECT_EQ(a.usableColumns, b.usableColumns);
        ASSERT_TRUE(a.em && b.em);
        EXPECT_EQ(a.em->iterations, b.em->iterations);
        for (int k = 0; k < S.N_SNP; ++k) {
            EXPECT_EQ(a.U[k], b.U[k]);
            for (int l = 0; l < S.N_SNP; ++l) EXPECT_EQ(a.V[k][l], b.V[k][l]);
        }
    }
    Study S = makeStudy(30, 100, 2, 3, 41);
    // A covariate column of zeros makes the EM fit stop.
    for (int i = 0; i < S.n1; ++i) S.z[i][1] = 0.0;
    const PrimaryNull derived = PrimaryLikelihoodEngine::buildNull(sampleOf(S), PrimaryScoreForms{}, 1e-4, 1);
    const PrimaryNull fitted = PrimaryLikelihoodEngine::buildNull(sampleOf(S), kColumnsOnly, 1e-4, 1);
    ASSERT_TRUE(fitted.emFailure);
    ASSERT_TRUE(derived.emFailure);
    EXPECT_FALSE(derived.em);
    // Building both forms gives the same EM failure as the K-column form alone, and no fit
    // outcome.
    EXPECT_EQ(derived.emFailure->detail(), fitted.emFailure->detail());
}
