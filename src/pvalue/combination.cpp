// Combination of a score vector into a gene-level statistic and p-value:
// the maximum statistic through the multivariate normal law of the
// standardised scores, and SKAT's quadratic form through Davies' method.
#include "pvalue/combination.h"

#include <gsl/gsl_eigen.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "pvalue/chisq_tail.h"
#include "pvalue/mixture_tail.h"
#include "pvalue/mvn_exceedance.h"
#include "pvalue/qfc.h"

namespace {

constexpr int kDaviesLimit = 1000000000;
constexpr double kDaviesAccuracy = 1e-8;
// Largest dimension of the multivariate normal method.
constexpr int kMaxMvnDimension = 20;
// Accuracy asked of the exceedance: 3 standard errors within 0.5 % of the
// p-value (5e-9 absolute deep in the tail), half the promised 1 % (or 1e-8).
constexpr double kDirectRelative = 0.005;
constexpr double kDirectAbsolute = 5e-9;
// Work cap of the exceedance (lattice points times integrand dimension);
// deterministic, so the result does not depend on the machine.
constexpr long long kDirectWork = 20000000LL;
// A Davies distribution function this far below 0 is rounding (its accuracy
// is 1e-8); the p-value is then 1.
constexpr double kPvalueAboveOneSlack = 1e-6;
// Below this (by the saddlepoint estimate) Davies' sum no longer resolves an
// upper tail: its round-off test reports fault 2 from about 1e-12 down (the
// values it returns there are multiples of the double's rounding, 1.1e-16,
// up to 25 % off near 1e-14), and its work grows to seconds per call as the
// accuracy asked of it shrinks with the tail. Such tails go to the contour
// inversion at once.
constexpr double kDaviesTailReach = 1e-12;

bool defined_pvalue(double p) { return p > 0 && p <= 1; }

// Eigenvalues of the symmetric m x m matrix (row-major), by ascending
// absolute value.
std::vector<double> symmetric_eigenvalues(std::vector<double>& k, int m) {
    gsl_matrix_view kview = gsl_matrix_view_array(k.data(), m, m);
    gsl_vector* eval = gsl_vector_alloc(m);
    gsl_matrix* evec = gsl_matrix_alloc(m, m);
    gsl_eigen_symmv_workspace* w = gsl_eigen_symmv_alloc(m);
    gsl_eigen_symmv(&kview.matrix, eval, evec, w);
    gsl_eigen_symmv_free(w);
    gsl_eigen_symmv_sort(eval, evec, GSL_EIGEN_SORT_ABS_ASC);
    std::vector<double> values(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) values[i] = gsl_vector_get(eval, i);
    gsl_vector_free(eval);
    gsl_matrix_free(evec);
    return values;
}

PvalueStatus status_of(MvnAccuracy accuracy) {
    switch (accuracy) {
    case MvnAccuracy::Established: return PvalueStatus::Accurate;
    case MvnAccuracy::UnknownLargeP: return PvalueStatus::AccuracyUnknownLargeP;
    case MvnAccuracy::UnknownModerateP: return PvalueStatus::AccuracyUnknownModerateP;
    case MvnAccuracy::UnknownSmallP: return PvalueStatus::AccuracyUnknownSmallP;
    }
    return PvalueStatus::AccuracyUnknownSmallP;
}

// The scores with positive variance.
std::vector<int> usable_scores(int n, const DMatrix& V) {
    std::vector<int> usable;
    for (int i = 0; i < n; ++i)
        if (V[i][i] > 0) usable.push_back(i);
    return usable;
}

}  // namespace

GenePvalue maxScorePvalue(int n, const DVector& U, const DMatrix& V) {
    GenePvalue out;
    const std::vector<int> usable = usable_scores(n, V);
    const int k = static_cast<int>(usable.size());
    double T = 0;
    for (int a = 0; a < k; ++a) {
        const int i = usable[a];
        const double z = std::fabs(U[i] / std::sqrt(V[i][i]));
        if (a == 0 || z > T) T = z;
    }
    out.statistic = T;
    if (k == 0) {
        out.status = PvalueStatus::NoUsableScore;
        return out;
    }
    DMatrix Rm = dmatrix(1, k, 1, k);
    for (int a = 1; a <= k; ++a) {
        const int i = usable[a - 1];
        for (int b = 1; b <= k; ++b) {
            const int j = usable[b - 1];
            Rm[a][b] = a == b ? 1.0 : V[i][j] / std::sqrt(V[i][i] * V[j][j]);
        }
    }
    // A later score perfectly and positively correlated with an earlier one
    // adds nothing to the maximum.
    std::vector<int> keep(static_cast<std::size_t>(k) + 1, 1);
    for (int a = 1; a <= k; ++a)
        for (int b = a + 1; b <= k; ++b)
            if (std::fabs(Rm[a][b] - 1) < 1e-10) keep[b] = 0;
    std::vector<int> kept;
    for (int a = 1; a <= k; ++a)
        if (keep[a]) kept.push_back(a);
    const int k2 = static_cast<int>(kept.size());
    DMatrix Rk = dmatrix(1, k2, 1, k2);
    for (int a = 1; a <= k2; ++a)
        for (int b = 1; b <= k2; ++b) Rk[a][b] = Rm[kept[a - 1]][kept[b - 1]];

    const MvnPvalue mvn = maxAbsNormalPvalue(k2, T, Rk);
    double p = mvn.pvalue;
    const double requested = mvn.requestedError;
    out.status = status_of(mvn.accuracy);

    // The maximum of k2 scores exceeds T at least as often as the largest one
    // and at most k2 times as often (Bonferroni).
    const double lo = std::erfc(T / std::sqrt(2.0));
    const double hi = std::min(1.0, k2 * lo);
    if (std::isnan(p) || p < lo || p > hi) {
        const bool beyond = std::isnan(p) || (p < lo ? lo - p : p - hi) > requested;
        p = std::isnan(p) ? hi : (p < lo ? lo : hi);
        if (beyond && out.accurate()) out.status = PvalueStatus::ClampedToBounds;
    }
    if (!defined_pvalue(p)) {
        if (out.accurate()) out.status = PvalueStatus::ClampedToBounds;
        return out;
    }
    out.pvalue = p;
    return out;
}

GenePvalue quadraticFormPvalue(int m, const DVector& S, const DMatrix& covS,
                               const DVector& weight) {
    GenePvalue out;
    double Q = 0;
    for (int i = 0; i < m; ++i) Q += weight[i] * S[i] * S[i];
    out.statistic = Q;

    std::vector<double> kmat(static_cast<std::size_t>(m) * m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            kmat[static_cast<std::size_t>(i) * m + j] =
                std::sqrt(weight[i]) * std::sqrt(weight[j]) * covS[i][j];
    const std::vector<double> eigen = symmetric_eigenvalues(kmat, m);

    int nonneg = 0;
    double sum = 0;
    for (const double e : eigen) {
        if (e >= 0) {
            ++nonneg;
            sum += e;
        }
    }
    if (nonneg == 0) {
        out.status = PvalueStatus::AllEigenvaluesNegative;
        return out;
    }
    // Eigenvalues below 1e-5 of the mean are rounding noise of a singular
    // covariance.
    const double cut = (sum / nonneg) / 100000;
    std::vector<double> lambda;
    for (const double e : eigen)
        if (e > cut) lambda.push_back(e);
    const int r = static_cast<int>(lambda.size());

    const std::vector<double> nc(lambda.size(), 0.0);
    const std::vector<int> df(lambda.size(), 1);
    const DaviesResult davies = qfc({lambda, nc, df, 0.0}, Q, {kDaviesLimit, kDaviesAccuracy});
    // Davies' upper tail, where the inversion gave one (round-off flagged or not).
    std::optional<double> p;
    if (davies.cdf) p = 1 - *davies.cdf;
    if (davies.fault == DaviesFault::None && *p >= kSkatSmallPvalue &&
        *p <= 1 + kPvalueAboveOneSlack) {
        out.pvalue = std::min(*p, 1.0);
        return out;
    }
    if (r == 0) {
        out.status = PvalueStatus::NoPositiveEigenvalue;
        return out;
    }
    // 1 - (distribution function to 1e-8) has no digits left here: take the
    // upper tail itself, where Davies resolves it (one term: exactly).
    if (p && *p < kSkatSmallPvalue &&
        (r == 1 || chisq_mix_saddlepoint_tail(lambda, Q) >= kDaviesTailReach)) {
        const ChisqMixTail tail = chisq_mix_upper_tail(lambda, Q);
        if (tail.fault == DaviesFault::None && tail.tail && defined_pvalue(*tail.tail)) {
            out.pvalue = *tail.tail;
            return out;
        }
    }
    // Davies failed, reported round-off, or is out of its reach: the tail by
    // contour inversion, to 1e-9 of itself.
    const MixtureTail exact = mixtureUpperTail(lambda, {}, Q);
    if (!defined_pvalue(exact.tail)) {
        out.status = PvalueStatus::PvalueOutOfRange;
        return out;
    }
    out.pvalue = exact.tail;
    if (!exact.accurate) out.status = PvalueStatus::MixtureTailNotAccurate;
    return out;
}

GenePvalue skatPvalue(int n, const DVector& U, const DMatrix& V, const DVector& weight) {
    const std::vector<int> usable = usable_scores(n, V);
    const int k = static_cast<int>(usable.size());
    if (k == 0) {
        GenePvalue none;
        none.status = PvalueStatus::NoUsableScore;
        return none;
    }
    DVector S = dvector(0, k - 1);
    DVector w = dvector(0, k - 1);
    DMatrix covS = dmatrix(0, k - 1, 0, k - 1);
    for (int a = 0; a < k; ++a) {
        S[a] = U[usable[a]];
        w[a] = weight[usable[a]];
        for (int b = 0; b < k; ++b) covS[a][b] = V[usable[a]][usable[b]];
    }
    return quadraticFormPvalue(k, S, covS, w);
}

namespace {

// Accuracy not established, for a p-value of this size (the stage whose
// accuracy promise covers it).
MvnAccuracy unknown_at(double p) {
    return p >= 0.1      ? MvnAccuracy::UnknownLargeP
           : p >= 0.0001 ? MvnAccuracy::UnknownModerateP
                         : MvnAccuracy::UnknownSmallP;
}

}  // namespace

MvnPvalue maxAbsNormalPvalue(int n, double t, const DMatrix& Sigma) {
    MvnPvalue out;
    if (n < 1 || n > kMaxMvnDimension || std::isnan(t)) {
        // Beyond the method: no estimate (the caller falls back on the
        // bounds).
        out.pvalue = std::isnan(t) ? t : 1;
        out.accuracy = MvnAccuracy::UnknownLargeP;
        out.requestedError = 1;
        return out;
    }
    // The exceedance as a sum of tail rectangles, each integrated with its
    // tail variable first: every term is of its own size, so the lattice
    // rule's sampling error is relative to the p-value and the refinement
    // stops as soon as the p-value's size is met. (The box probability,
    // integrated adaptively, needs an absolute error far below p for a small
    // p, and its error estimate cannot see the thin slabs near the faces of
    // the cube that carry the answer for strongly correlated scores at a
    // large threshold.)
    std::vector<double> correl;
    correl.reserve(static_cast<std::size_t>(n) * (n - 1) / 2);
    for (int i = 2; i <= n; ++i)
        for (int j = 1; j < i; ++j) correl.push_back(Sigma[i][j]);
    const ExceedanceEstimate direct =
        max_abs_exceedance(n, t, correl, kDirectAbsolute, kDirectRelative, kDirectWork);
    out.pvalue = direct.value;
    out.requestedError =
        std::max({kDirectAbsolute, kDirectRelative * std::fabs(direct.value), direct.error});
    if (!direct.converged) out.accuracy = unknown_at(direct.value);
    return out;
}

std::string_view pvalueStatusName(PvalueStatus status) {
    switch (status) {
    case PvalueStatus::Accurate: return "accurate";
    case PvalueStatus::AccuracyUnknownLargeP: return "accuracy-unknown-p>=0.1";
    case PvalueStatus::AccuracyUnknownModerateP: return "accuracy-unknown-p>=1e-4";
    case PvalueStatus::AccuracyUnknownSmallP: return "accuracy-unknown-p<1e-4";
    case PvalueStatus::ClampedToBounds: return "clamped-to-bounds";
    case PvalueStatus::PvalueOutOfRange: return "p-value-out-of-range";
    case PvalueStatus::MixtureTailNotAccurate: return "mixture-tail-not-accurate";
    case PvalueStatus::AllEigenvaluesNegative: return "all-eigenvalues-negative";
    case PvalueStatus::NoPositiveEigenvalue: return "no-positive-eigenvalue";
    case PvalueStatus::NoUsableScore: return "no-usable-score";
    }
    return "unknown";
}
