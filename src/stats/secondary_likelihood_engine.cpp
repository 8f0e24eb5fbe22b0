// Score engine of a secondary trait's likelihood scores.
#include "stats/secondary_likelihood_engine.h"

#include <span>
#include <vector>

#include "base/errors.h"
#include "numeric/matrix.h"
#include "stats/em_tds.h"
#include "stats/secondary_refit.h"

namespace {

// Cross products of one column's scores with the secondary null design
// (yw, z2) and with the primary design (S0, z1), over the n2 subjects.
struct SecProjection {
    std::vector<double> a;  // p2 + 1
    std::vector<double> b;  // p1 + 1
};

SecProjection secProjection(int n2, int p1, int p2, std::span<const double> yw, const DMatrix& z1,
                            const DMatrix& z2, const DVector& S0, std::span<const double> S) {
    SecProjection pr;
    pr.a.assign(static_cast<std::size_t>(p2 + 1), 0.0);
    pr.b.assign(static_cast<std::size_t>(p1 + 1), 0.0);
    for (int i = 0; i < n2; ++i) {
        const double s = S[i];
        pr.a[0] += s * yw[i];
        for (int d = 0; d < p2; ++d) pr.a[static_cast<std::size_t>(d + 1)] += s * z2[i][d];
        pr.b[0] += s * S0[i];
        for (int d = 0; d < p1; ++d) pr.b[static_cast<std::size_t>(d + 1)] += s * z1[i][d];
    }
    return pr;
}

// The fits every column score of one gene shares.
struct SecondaryNull {
    const DMatrix* primCov = nullptr;  // covariance of the primary estimates (S0 coefficient, z1 coefficients, ...)
    std::vector<double> yw;            // primary residual, n2
    Matrix invA;                       // inverse of W0'W0, W0 = (yw, z2)
    std::vector<double> r;             // secondary residual, n2
    double sigma22 = 0.0;              // RSS / n2 of the secondary null fit
    double alpha = 0.0;                // coefficient of yw
};

// a1' invA a2 over the null design's p2 + 1 entries.
double nullQuadratic(int p2, const SecProjection& s1, const SecProjection& s2, const Matrix& invA) {
    double adjust = 0.0;
    for (std::size_t d = 0; d <= static_cast<std::size_t>(p2); ++d)
        for (std::size_t e = 0; e <= static_cast<std::size_t>(p2); ++e) adjust += s1.a[d] * invA(d, e) * s2.a[e];
    return adjust;
}

// Covariance of the scores of two columns given their cross product t.
double secCovariance(int p1, int p2, double t, const SecProjection& s1, const SecProjection& s2,
                     const SecondaryNull& null) {
    const double adjust = nullQuadratic(p2, s1, s2, null.invA);
    const DMatrix& primCov = *null.primCov;
    double primary = 0.0;
    for (int d = 0; d <= p1; ++d)
        for (int e = 0; e <= p1; ++e)
            primary += s1.b[static_cast<std::size_t>(d)] * primCov[d][e] * s2.b[static_cast<std::size_t>(e)];
    const double ratio = null.alpha / null.sigma22;
    return (t - adjust) / null.sigma22 + ratio * ratio * primary;
}

// The same with the primary term from the refitted derivatives D1, D2.
double secCovarianceRefit(int p2, double t, const SecProjection& s1, const SecProjection& s2,
                          const std::vector<double>& D1, const std::vector<double>& D2,
                          const SecondaryNull& null) {
    const double adjust = nullQuadratic(p2, s1, s2, null.invA);
    return (t - adjust) / null.sigma22 + primaryDeltaTerm(D1, *null.primCov, D2);
}

double crossProduct(int n2, std::span<const double> S1, std::span<const double> S2) {
    double t = 0.0;
    for (int i = 0; i < n2; ++i) t += S1[i] * S2[i];
    return t;
}

// Secondary null fit on (yw, z2) from the primary fit on (S0, z1). Records
// the EM outcome and warning in `out`; a failure of the primary fit (after
// its outcome when the EM ran) or a singular null design leaves the failure
// in `out` and no fit.
std::optional<SecondaryNull> fitSecondaryNull(const PrimaryFullFit& fit, const SecondaryLikelihoodSample& sample,
                                              const DVector& S0, ScoreSet& out) {
    const TdsSample& prim = sample.primary;
    const DMatrix& z1 = prim.z;
    const DMatrix& z2 = sample.z2;
    const int n2 = sample.n2;
    const int p1 = static_cast<int>(z1.cols());
    const int p2 = static_cast<int>(z2.cols());

    // A stop of the EM itself comes before its outcome; a stop of the
    // covariance after the outcome and its warning.
    if (!fit.em) {
        out.status.fail(*fit.status.failure);
        return std::nullopt;
    }
    out.em = *fit.em;
    if (!fit.em->converged) out.status.warn(StatsWarning::EmNotConverged);
    if (fit.status.failure) {
        out.status.fail(*fit.status.failure);
        return std::nullopt;
    }

    SecondaryNull null;
    null.primCov = &fit.covariance;
    null.yw.resize(static_cast<std::size_t>(n2));
    for (int i = 0; i < n2; ++i) {
        double f = fit.estimate[0] * S0[i];
        for (int j = 0; j < p1; ++j) f += fit.estimate[j + 1] * z1[i][j];
        null.yw[static_cast<std::size_t>(i)] = prim.y10[i] - f;
    }

    // Secondary null fit on W0_i = (yw_i, z2_i).
    std::optional<SecondaryLeastSquares> fitted = fitSecondaryLeastSquares(sample, null.yw, nullptr);
    if (!fitted) {
        out.status.fail(NumericalExit::singularMatrix());
        return std::nullopt;
    }
    null.invA = std::move(fitted->invA);
    const std::vector<double>& est = fitted->coef;
    null.r.resize(static_cast<std::size_t>(n2));
    double rss = 0.0;
    for (int i = 0; i < n2; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        double f = est[0] * null.yw[ii];
        for (int j = 0; j < p2; ++j) f += est[static_cast<std::size_t>(j + 1)] * z2[i][j];
        null.r[ii] = sample.y2[i] - f;
        rss += null.r[ii] * null.r[ii];
    }
    null.sigma22 = rss / n2;
    null.alpha = est[0];
    return null;
}

}  // namespace

std::shared_ptr<const PrimaryFullFit> SecondaryLikelihoodEngine::fitGene(const DVector& g1) const {
    // The fit's sample is the full design (g1, z): the key of the shared fits.
    FullDesignKey key{withBurdenColumn(sample_.primary, g1)};
    if (fits_) return fits_->get(key, [&key](int) { return fitPrimaryFullDesign(key.sample); });
    return std::make_shared<const PrimaryFullFit>(fitPrimaryFullDesign(key.sample));
}

ScoreSet SecondaryLikelihoodEngine::score(const std::optional<DVector>& g1, const CodedColumns& columns,
                                          int minCarriers) const {
    if (!g1) return emptyScoreSet(columns.count);
    return score(*fitGene(*g1), *g1, columns, minCarriers);
}

SecondaryTestResult SecondaryLikelihoodEngine::scoreOne(const PrimaryFullFit& fit, const DVector& g1,
                                                        const DVector& g2) const {
    return secondaryBurdenScore(fit, sample_, g1, g2);
}

ScoreSet SecondaryLikelihoodEngine::score(const PrimaryFullFit& primaryFit, const DVector& S0,
                                          const CodedColumns& columns, int minCarriers) const {
    const SecondaryLikelihoodSample& sample = sample_;
    const int ncol = columns.count;
    ScoreSet out = emptyScoreSet(ncol);
    const int n2 = sample.n2;
    const int p1 = static_cast<int>(sample.primary.z.cols());
    const int p2 = static_cast<int>(sample.z2.cols());
    const std::optional<SecondaryNull> fitted = fitSecondaryNull(primaryFit, sample, S0, out);
    if (!fitted) return out;
    const SecondaryNull& null = *fitted;
    // A coding failure of the columns stops at its column (checkColumns).
    try {
        std::vector<char> kept = checkColumns(columns, n2, sample.z2, minCarriers, out);
        const bool refit = sample.variance == SecondaryVariance::Refit;
        const SecondaryScoreDerivative derivative(
            sample.variance, SecondaryNullView{n2, null.yw, sample.z2, null.r, null.invA, null.alpha, null.sigma22},
            PrimaryDesignView{S0, sample.primary.z});

        std::vector<SecProjection> proj(static_cast<std::size_t>(ncol));
        std::vector<std::vector<double>> D(static_cast<std::size_t>(ncol));
        auto covariance = [&](std::size_t k, std::size_t l, double t) {
            return refit ? secCovarianceRefit(p2, t, proj[k], proj[l], D[k], D[l], null)
                         : secCovariance(p1, p2, t, proj[k], proj[l], null);
        };
        for (int k = 0; k < ncol; ++k) {
            const auto kk = static_cast<std::size_t>(k);
            if (!kept[kk]) continue;
            const std::span<const double> S = columns.column(k);
            double u = 0.0;
            for (int i = 0; i < n2; ++i) u += null.r[static_cast<std::size_t>(i)] * S[i];
            out.U[k] = u / null.sigma22;
            proj[kk] = secProjection(n2, p1, p2, null.yw, sample.primary.z, sample.z2, S0, S);
            if (refit) D[kk] = derivative.of(proj[kk].a, proj[kk].b, out.U[k]);
            out.V[k][k] = covariance(kk, kk, crossProduct(n2, S, S));
            if (out.V[k][k] <= 0.0) {
                out.V[k][k] = 0.0;
                out.U[k] = 0.0;
                kept[kk] = 0;
            }
        }
        out.usableColumns = countRetained(kept);
        if (out.usableColumns == 0) return out;
        for (int k = 0; k < ncol; ++k) {
            if (!kept[static_cast<std::size_t>(k)]) continue;
            for (int l = k + 1; l < ncol; ++l) {
                if (!kept[static_cast<std::size_t>(l)]) continue;
                const auto kk = static_cast<std::size_t>(k), ll = static_cast<std::size_t>(l);
                out.V[k][l] = out.V[l][k] =
                    covariance(kk, ll, crossProduct(n2, columns.column(k), columns.column(l)));
            }
        }
    } catch (const NumericalExit& e) {
        out.status.fail(e);
    }
    return out;
}
