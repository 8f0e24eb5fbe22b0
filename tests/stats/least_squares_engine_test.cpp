#include "stats/least_squares_engine.h"

#include <gtest/gtest.h>
#include <gsl/gsl_multifit.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "numeric/linalg.h"
#include "stats/score_set_ops.h"
#include "support/least_squares_reference.h"

namespace {

// A study of 60 subjects (score vectors indexed by study row): an intercept
// and two covariates, the primary trait y1 and a secondary trait y2 that
// every fifth subject lacks.
struct Data {
    static constexpr int kSubjects = 60;
    std::vector<std::vector<double>> cov;  // per subject: 1, c1, c2
    std::vector<double> y1, y2;
    std::vector<bool> hasY2;
    std::vector<DVector> scores;           // columns by study row
    std::vector<IVector> macs;
};

Data makeData() {
    std::mt19937 rng(20261217);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Data d;
    for (int i = 0; i < Data::kSubjects; ++i) {
        const double c1 = normal(rng), c2 = unit(rng) < 0.5 ? 1.0 : 0.0;
        d.cov.push_back({1.0, c1, c2});
        d.y1.push_back(0.5 + 0.8 * c1 - 0.3 * c2 + normal(rng));
        d.y2.push_back(1.0 - 0.4 * c1 + 0.6 * d.y1.back() + normal(rng));
        d.hasY2.push_back(i % 5 != 3);
    }
    // Three genotype-like columns: a rare variant, a common one, a burden.
    const double freq[] = {0.06, 0.3, 0.15};
    for (double f : freq) {
        DVector s = dvector(0, Data::kSubjects - 1);
        IVector m = ivector(0, Data::kSubjects - 1);
        for (int i = 0; i < Data::kSubjects; ++i) {
            const int g = (unit(rng) < f) + (unit(rng) < f);
            s[i] = g;
            m[i] = g;
        }
        d.scores.push_back(s);
        d.macs.push_back(m);
    }
    return d;
}

// The frame of the primary trait over every subject, or of the secondary
// trait (with the primary trait to condition on) over those that have it;
// `leftOut` subjects (study rows) are not in the frame.
LsFrame frameOf(const Data& d, bool secondary, const std::vector<int>& leftOut = {}) {
    LsFrame f;
    f.covariates = 3;
    f.width = secondary ? 5 : 4;
    for (int i = 0; i < Data::kSubjects; ++i) {
        if (secondary && !d.hasY2[static_cast<std::size_t>(i)]) continue;
        bool out = false;
        for (int o : leftOut) out = out || o == i;
        if (out) continue;
        f.rows.push_back(i);
        const auto& c = d.cov[static_cast<std::size_t>(i)];
        f.columns.insert(f.columns.end(), c.begin(), c.end());
        f.columns.push_back(secondary ? d.y2[static_cast<std::size_t>(i)] : d.y1[static_cast<std::size_t>(i)]);
        if (secondary) f.columns.push_back(d.y1[static_cast<std::size_t>(i)]);
    }
    f.trait = 3;
    // The secondary trait uses the first covariate only.
    f.design = secondary ? std::vector<int>{0, 1} : std::vector<int>{0, 1, 2};
    if (secondary) f.conditioning = 4;
    return f;
}

const LsModel kAll[] = {LsModel::Primary, LsModel::Marginal, LsModel::Conditional};

LeastSquaresEngine engineFor(const Data& d, LsModel model, const std::vector<int>& leftOut = {}) {
    const bool secondary = model != LsModel::Primary;
    return LeastSquaresEngine(frameOf(d, secondary, leftOut),
                              secondary ? std::span<const LsModel>(kAll + 1, 2) : std::span<const LsModel>(kAll, 1));
}

// The columns `which` over the frame's subjects, in its order.
CodedColumns codedFor(const Data& d, const LeastSquaresEngine& engine, const std::vector<int>& which) {
    CodedColumns c(static_cast<int>(which.size()), engine.subjects());
    for (std::size_t k = 0; k < which.size(); ++k) {
        for (int a = 0; a < c.subjects; ++a) {
            const int i = engine.rows()[static_cast<std::size_t>(a)];
            c.scores(static_cast<std::size_t>(a), k) = d.scores[static_cast<std::size_t>(which[k])][i];
            c.minorAlleles(static_cast<std::size_t>(a), k) = d.macs[static_cast<std::size_t>(which[k])][i];
        }
    }
    return c;
}

double relDiff(double a, double b) { return std::fabs(a - b) / std::max(1e-300, std::fabs(b)); }

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const char* nameOf(LsModel m) {
    return m == LsModel::Primary ? "primary" : m == LsModel::Marginal ? "marginal" : "conditional";
}

// Least squares of y on the columns X by GSL: coefficients, residuals and (X'X)^-1.
struct GslFit {
    std::vector<double> coef, residuals;
    std::vector<std::vector<double>> inverse;
    double rss = 0;
};
GslFit gslFit(const std::vector<std::vector<double>>& X, const std::vector<double>& y) {
    const std::size_t n = y.size(), k = X[0].size();
    gsl_matrix* gx = gsl_matrix_alloc(n, k);
    gsl_vector* gy = gsl_vector_alloc(n);
    gsl_vector* w = gsl_vector_alloc(n);
    gsl_vector* c = gsl_vector_alloc(k);
    gsl_vector* r = gsl_vector_alloc(n);
    gsl_matrix* cov = gsl_matrix_alloc(k, k);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < k; ++j) gsl_matrix_set(gx, i, j, X[i][j]);
        gsl_vector_set(gy, i, y[i]);
        gsl_vector_set(w, i, 1.0);
    }
    gsl_multifit_linear_workspace* ws = gsl_multifit_linear_alloc(n, k);
    GslFit f;
    gsl_multifit_wlinear(gx, w, gy, c, cov, &f.rss, ws);  // unit weights: cov = (X'X)^-1
    gsl_multifit_linear_residuals(gx, gy, c, r);
    f.coef.resize(k);
    f.inverse.assign(k, std::vector<double>(k));
    for (std::size_t a = 0; a < k; ++a) {
        f.coef[a] = gsl_vector_get(c, a);
        for (std::size_t b = 0; b < k; ++b) f.inverse[a][b] = gsl_matrix_get(cov, a, b);
    }
    for (std::size_t i = 0; i < n; ++i) f.residuals.push_back(gsl_vector_get(r, i));
    gsl_multifit_linear_free(ws);
    gsl_matrix_free(gx);
    gsl_matrix_free(cov);
    gsl_vector_free(gy);
    gsl_vector_free(w);
    gsl_vector_free(c);
    gsl_vector_free(r);
    return f;
}

// The model's design and trait over the frame's subjects, as GSL takes them.
void designOf(const Data& d, const LeastSquaresEngine& engine, LsModel model,
              std::vector<std::vector<double>>& X, std::vector<double>& y) {
    for (int i : engine.rows()) {
        const auto& c = d.cov[static_cast<std::size_t>(i)];
        const auto ii = static_cast<std::size_t>(i);
        if (model == LsModel::Primary) {
            X.push_back({c[0], c[1], c[2]});
            y.push_back(d.y1[ii]);
        } else {
            X.push_back({c[0], c[1]});
            if (model == LsModel::Conditional) X.back().push_back(d.y1[ii]);
            y.push_back(d.y2[ii]);
        }
    }
}

// The scan's one-column path equals `score` of the same column over the
// same subjects once its variance is put on the divisor n, for every model,
// with and without subjects left out (a missing score).
TEST(LeastSquaresEngine, ScanPathEqualsTheColumnScoresOnDivisorN) {
    const Data d = makeData();
    struct Case {
        LsModel model;
        std::vector<int> leftOut;  // study rows without a score
    };
    const Case cases[] = {
        {LsModel::Primary, {}},    {LsModel::Primary, {0, 7, 41}},
        {LsModel::Marginal, {}},   {LsModel::Marginal, {2, 3, 30}},  // 3 lacks y2 anyway
        {LsModel::Conditional, {}}, {LsModel::Conditional, {11, 59}},
    };
    for (const Case& c : cases) {
        const LeastSquaresEngine whole = engineFor(d, c.model);
        const LeastSquaresEngine kept = engineFor(d, c.model, c.leftOut);
        IVector leftOut = ivector(0, Data::kSubjects - 1);
        for (int i : c.leftOut) leftOut[i] = 1;
        for (int k = 0; k < 3; ++k) {
            const std::string where = std::string(nameOf(c.model)) + " left out " +
                                      std::to_string(c.leftOut.size()) + " column " + std::to_string(k);
            ScanScore column = whole.scan(d.scores[static_cast<std::size_t>(k)], d.macs[static_cast<std::size_t>(k)], leftOut);
            ASSERT_EQ(column.subjects(), kept.subjects()) << where;
            const ScoreTestResult one = whole.scoreOne(column, c.model);
            const ScoreSet set = kept.score(codedFor(d, kept, {k}), c.model, 1);
            ASSERT_EQ(set.usableColumns, 1) << where;
            ASSERT_TRUE(set.ls.has_value());
            EXPECT_EQ(set.ls->n, kept.subjects());
            EXPECT_LT(relDiff(one.U, set.U[0]), 1e-12) << where;
            EXPECT_LT(relDiff(one.V, set.V[0][0] * divisorNFactor(*set.ls)), 1e-12) << where;
            EXPECT_LT(relDiff(one.T, set.U[0] / std::sqrt(set.V[0][0] * divisorNFactor(*set.ls))), 1e-12) << where;
        }
    }
}

// The scan's path is the straightforward per-column computation bit for
// bit (linearScoreTest and linearEffectEstimate on the subjects kept, U and V
// then divided by the error variance and its square), for every model, with
// and without subjects left out.
TEST(LeastSquaresEngine, ScanPathIsThePlainComputationBitForBit) {
    const Data d = makeData();
    const std::vector<int> leftOuts[] = {{}, {5, 6, 33}};
    for (LsModel model : kAll) {
        const LeastSquaresEngine engine = engineFor(d, model);
        for (const std::vector<int>& out : leftOuts) {
            IVector leftOut = ivector(0, Data::kSubjects - 1);
            for (int i : out) leftOut[i] = 1;
            const LeastSquaresEngine kept = engineFor(d, model, out);
            std::vector<std::vector<double>> X;
            std::vector<double> y;
            designOf(d, kept, model, X, y);
            const int n = static_cast<int>(y.size());
            const int D = static_cast<int>(X[0].size());
            DMatrix z = dmatrix(0, n - 1, 0, D - 1);
            DVector yv = dvector(0, n - 1);
            for (int i = 0; i < n; ++i) {
                yv[i] = y[static_cast<std::size_t>(i)];
                for (int e = 0; e < D; ++e) z[i][e] = X[static_cast<std::size_t>(i)][static_cast<std::size_t>(e)];
            }
            for (std::size_t k = 0; k < d.scores.size(); ++k) {
                const std::string where = std::string(nameOf(model)) + " left out " + std::to_string(out.size()) +
                                          " column " + std::to_string(k);
                DVector S = dvector(0, n - 1);
                for (int a = 0; a < n; ++a) S[a] = d.scores[k][kept.rows()[static_cast<std::size_t>(a)]];
                const LinearScore ref = linearScoreTest(n, D, yv, S, z);
                const EffectEstimate refEffect = linearEffectEstimate(n, D, yv, S, z);
                ScanScore column = engine.scan(d.scores[k], d.macs[k], leftOut);
                const ScoreTestResult one = engine.scoreOne(column, model);
                const EffectEstimate effect = engine.effect(column, model);
                EXPECT_TRUE(sameBits(one.U, ref.U / ref.errorVariance)) << where;
                EXPECT_TRUE(sameBits(one.V, ref.V / (ref.errorVariance * ref.errorVariance))) << where;
                EXPECT_TRUE(sameBits(one.T, ref.T)) << where;
                EXPECT_TRUE(sameBits(effect.estimate, refEffect.estimate)) << where;
                EXPECT_TRUE(sameBits(effect.standardError, refEffect.standardError)) << where;
            }
        }
    }
}

// U, V (both paths) and the effect estimate against GSL's least-squares
// solves of the trait and of each column on the model's design.
TEST(LeastSquaresEngine, ScoresAgainstDirectLeastSquaresSolves) {
    const Data d = makeData();
    for (LsModel model : kAll) {
        const LeastSquaresEngine engine = engineFor(d, model);
        std::vector<std::vector<double>> X;
        std::vector<double> y;
        designOf(d, engine, model, X, y);
        const int n = static_cast<int>(y.size());
        const int D = static_cast<int>(X[0].size());
        const GslFit null = gslFit(X, y);
        const double sigma2 = null.rss / n;
        const double s2 = null.rss / (n - D);

        const ScoreSet set = engine.score(codedFor(d, engine, {0, 1, 2}), model, 1);
        ASSERT_EQ(set.usableColumns, 3) << nameOf(model);
        EXPECT_EQ(set.ls->coefficients, D);
        EXPECT_EQ(set.ls->divisor, LsVarianceDivisor::NMinusCoefficients);
        std::vector<std::vector<double>> S(3), R(3);  // columns and their residuals on the design
        for (int k = 0; k < 3; ++k)
            for (int i : engine.rows()) S[static_cast<std::size_t>(k)].push_back(d.scores[static_cast<std::size_t>(k)][i]);
        for (int k = 0; k < 3; ++k) R[static_cast<std::size_t>(k)] = gslFit(X, S[static_cast<std::size_t>(k)]).residuals;
        IVector none = ivector(0, Data::kSubjects - 1);
        for (int k = 0; k < 3; ++k) {
            const auto kk = static_cast<std::size_t>(k);
            double u = 0;
            for (int i = 0; i < n; ++i) u += null.residuals[static_cast<std::size_t>(i)] * S[kk][static_cast<std::size_t>(i)];
            EXPECT_LT(relDiff(set.U[k], u / sigma2), 1e-9) << nameOf(model) << " U " << k;
            for (int l = 0; l < 3; ++l) {
                double rr = 0;
                for (int i = 0; i < n; ++i) rr += R[kk][static_cast<std::size_t>(i)] * R[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)];
                EXPECT_NEAR(set.V[k][l], s2 * rr / (sigma2 * sigma2), 1e-9 * std::sqrt(set.V[k][k] * set.V[l][l]))
                    << nameOf(model) << " V " << k << " " << l;
            }
            // The scan: divisor n, and the coefficient of the column in y ~ (S, design).
            ScanScore column = engine.scan(d.scores[kk], d.macs[kk], none);
            const ScoreTestResult one = engine.scoreOne(column, model);
            double rr = 0;
            for (int i = 0; i < n; ++i) rr += R[kk][static_cast<std::size_t>(i)] * R[kk][static_cast<std::size_t>(i)];
            EXPECT_LT(relDiff(one.U, u / sigma2), 1e-9) << nameOf(model) << " scan U " << k;
            EXPECT_LT(relDiff(one.V, rr / sigma2), 1e-9) << nameOf(model) << " scan V " << k;
            std::vector<std::vector<double>> XS = X;
            for (int i = 0; i < n; ++i) XS[static_cast<std::size_t>(i)].insert(XS[static_cast<std::size_t>(i)].begin(), S[kk][static_cast<std::size_t>(i)]);
            const GslFit full = gslFit(XS, y);
            const EffectEstimate effect = engine.effect(column, model);
            EXPECT_LT(relDiff(effect.estimate, full.coef[0]), 1e-9) << nameOf(model) << " beta " << k;
            EXPECT_LT(relDiff(effect.standardError, std::sqrt(full.rss / n * full.inverse[0][0])), 1e-9)
                << nameOf(model) << " se " << k;
        }
    }
}

// The report of the LU decomposition of a matrix with a row of zeros.
NumericalExit reportOfASingularMatrix() {
    DMatrix a = dmatrix(1, 2, 1, 2);
    a[1][1] = 1.0;
    try {
        invv(a, 2);
    } catch (const NumericalExit& e) {
        return e;
    }
    throw std::logic_error("invv inverted a singular matrix");
}

void expectTheReportOfASingularMatrix(const NumericalExit& got, const std::string& where) {
    const NumericalExit want = reportOfASingularMatrix();
    EXPECT_EQ(std::string(got.what()), std::string(want.what())) << where;
    EXPECT_EQ(got.detail(), want.detail()) << where;
    EXPECT_EQ(got.cause(), NumericalExit::Cause::SingularMatrix) << where;
    EXPECT_EQ(got.kind(), want.kind()) << where;
    EXPECT_EQ(got.stream(), want.stream()) << where;
}

// A design with a zero column (a singular cross-product matrix): the engine
// is built, and the stop comes back where a score needs the fit: the
// primary model's before its checks, a secondary model's not when no column
// passes them. The stop is the program's report of a singular matrix.
TEST(LeastSquaresEngine, SingularDesignStopsWhereTheFitIsNeeded) {
    Data d = makeData();
    for (auto& c : d.cov) c[2] = 0.0;
    const LeastSquaresEngine primary = engineFor(d, LsModel::Primary);
    const ScoreSet p = primary.score(codedFor(d, primary, {0}), LsModel::Primary, 1000);
    ASSERT_TRUE(p.status.failure.has_value());
    expectTheReportOfASingularMatrix(*p.status.failure, "score");
    IVector none = ivector(0, Data::kSubjects - 1);
    ScanScore column = primary.scan(d.scores[0], d.macs[0], none);
    try {
        primary.scoreOne(column, LsModel::Primary);
        ADD_FAILURE() << "scoreOne of a singular design did not stop";
    } catch (const NumericalExit& e) {
        expectTheReportOfASingularMatrix(e, "scoreOne");
    }

    LsFrame frame = frameOf(d, true);
    frame.design = {0, 1, 2};
    const LsModel marginal[] = {LsModel::Marginal};
    const LeastSquaresEngine secondary(frame, marginal);
    const ScoreSet s = secondary.score(codedFor(d, secondary, {0, 1}), LsModel::Marginal, 1000);
    EXPECT_FALSE(s.status.failure.has_value());
    EXPECT_EQ(s.usableColumns, 0);
}

// A score of zeros throughout leaves the null fit sound (its variance is 0)
// but makes the cross-product matrix of the effect estimate singular: the
// estimate stops with the program's report of a singular matrix.
TEST(LeastSquaresEngine, AnEffectWithASingularSystemStops) {
    Data d = makeData();
    d.scores[0].fill(0.0);
    const LeastSquaresEngine engine = engineFor(d, LsModel::Primary);
    IVector none = ivector(0, Data::kSubjects - 1);
    ScanScore column = engine.scan(d.scores[0], d.macs[0], none);
    EXPECT_EQ(engine.scoreOne(column, LsModel::Primary).V, 0.0);
    try {
        engine.effect(column, LsModel::Primary);
        ADD_FAILURE() << "the effect of a score of zeros did not stop";
    } catch (const NumericalExit& e) {
        expectTheReportOfASingularMatrix(e, "effect");
    }
}

// One engine scoring from two threads at once gives the numbers an engine
// gives alone: what it forms on first use (the products a score with a
// subject left out sums) is formed once, whichever thread comes first.
TEST(LeastSquaresEngine, TwoThreadsScoreOneEngineAlike) {
    const Data d = makeData();
    const LeastSquaresEngine single = engineFor(d, LsModel::Conditional);
    const LeastSquaresEngine shared = engineFor(d, LsModel::Conditional);
    IVector leftOut = ivector(0, Data::kSubjects - 1);
    leftOut[12] = 1;
    struct Numbers {
        std::vector<double> values;
    };
    auto run = [&](const LeastSquaresEngine& engine) {
        Numbers out;
        for (int round = 1; round <= 20; ++round) {
            for (LsModel model : {LsModel::Marginal, LsModel::Conditional}) {
                const ScoreSet set = engine.score(codedFor(d, engine, {0, 1, 2}), model, 1);
                for (int k = 0; k < 3; ++k) {
                    out.values.push_back(set.U[k]);
                    for (int l = 0; l < 3; ++l) out.values.push_back(set.V[k][l]);
                }
                for (int k = 0; k < 3; ++k) {
                    const auto kk = static_cast<std::size_t>(k);
                    ScanScore column = engine.scan(d.scores[kk], d.macs[kk], round % 2 ? leftOut : ivector(0, Data::kSubjects - 1));
                    const ScoreTestResult one = engine.scoreOne(column, model);
                    const EffectEstimate e = engine.effect(column, model);
                    out.values.insert(out.values.end(), {one.U, one.V, one.T, e.estimate, e.standardError});
                }
            }
        }
        return out;
    };
    const Numbers alone = run(single);
    Numbers a, b;
    std::thread first([&] { a = run(shared); });
    std::thread second([&] { b = run(shared); });
    first.join();
    second.join();
    ASSERT_EQ(a.values.size(), alone.values.size());
    ASSERT_EQ(b.values.size(), alone.values.size());
    for (std::size_t i = 0; i < alone.values.size(); ++i) {
        EXPECT_TRUE(sameBits(a.values[i], alone.values[i])) << i;
        EXPECT_TRUE(sameBits(b.values[i], alone.values[i])) << i;
    }
}

}  // namespace
