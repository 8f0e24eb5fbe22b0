// Combination of a score vector into a gene-level statistic and p-value:
// the maximum statistic through the multivariate normal law of the
// standardised scores, and SKAT's quadratic form through Davies' method.
#include "pvalue/combination.h"

#include <gsl/gsl_eigen.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/console_sink.h"
#include "pvalue/chisq_tail.h"
#include "pvalue/mvn.h"
#include "pvalue/mvn_exceedance.h"
#include "pvalue/qfc.h"

namespace {

constexpr int kDaviesLimit = 1000000000;
constexpr double kDaviesAccuracy = 1e-8;
constexpr long long kMaxIntegrationPoints = 1000000000LL;
// Largest dimension of the multivariate normal method.
constexpr int kMaxMvnDimension = 20;
// Accuracy asked of the direct exceedance: 3 standard errors within 0.5 % of
// the p-value (5e-9 absolute deep in the tail), so that the returned p-value,
// whether the adaptive one that agrees with it or its own, is within 1 % (or
// 1e-8).
constexpr double kCheckRelative = 0.005;
constexpr double kCheckAbsolute = 5e-9;
// Work cap of the direct exceedance (lattice points times integrand
// dimension); deterministic, so the result does not depend on the machine.
constexpr long long kCheckWork = 20000000LL;
// A Davies distribution function this far below 0 is rounding (its accuracy
// is 1e-8); the p-value is then 1.
constexpr double kPvalueAboveOneSlack = 1e-6;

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

void maximum_statistic(int n_thresh, const DVector& U, const DMatrix& V, double& T,
                       double& pvalue, int& inform) {
    inform = 0;
    std::vector<int> usable;
    for (int i = 0; i < n_thresh; ++i)
        if (V[i][i] > 0) usable.push_back(i);
    const int k = static_cast<int>(usable.size());
    T = 0;
    for (int a = 0; a < k; ++a) {
        const int i = usable[a];
        const double z = std::fabs(U[i] / std::sqrt(V[i][i]));
        if (a == 0 || z > T) T = z;
    }
    if (k == 0) {
        pvalue = kUndefinedPvalue;
        return;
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

    double requested = 0;
    double p = mvn_pvalue(k2, T, Rk, inform, requested);

    // The maximum of k2 scores exceeds T at least as often as the largest one
    // and at most k2 times as often (Bonferroni).
    const double lo = std::erfc(T / std::sqrt(2.0));
    const double hi = std::min(1.0, k2 * lo);
    if (std::isnan(p) || p < lo || p > hi) {
        const bool beyond = std::isnan(p) || (p < lo ? lo - p : p - hi) > requested;
        p = std::isnan(p) ? hi : (p < lo ? lo : hi);
        if (beyond && inform == 0) inform = kInformBoundClamp;
    }
    if (!defined_pvalue(p)) {
        p = kUndefinedPvalue;
        if (inform == 0) inform = kInformBoundClamp;
    }
    pvalue = p;
}

}  // namespace

void SKAT(int m, const DVector& S, const DMatrix& covS, const DVector& weight, double& T,
          double& T_pvalue, int& errorInd) {
    double Q = 0;
    for (int i = 0; i < m; ++i) Q += weight[i] * S[i] * S[i];
    T = Q;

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
        consoleWrite("No Eigenvalue is bigger than 0!!");
        T_pvalue = kUndefinedPvalue;
        errorInd = kInformNoEigenvalue;
        return;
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
    const int ifault = davies.ifault;
    double p = 1 - davies.cdf;
    errorInd = ifault;
    if (ifault == 1 || ifault == 3 || ifault == 4 || ifault == 5) {
        T_pvalue = kUndefinedPvalue;
        return;
    }
    if (p >= kSkatSmallPvalue) {
        if (p > 1 && p <= 1 + kPvalueAboveOneSlack) p = 1;
        if (p > 1) {
            T_pvalue = kUndefinedPvalue;
            if (errorInd == 0) errorInd = 1;
            return;
        }
        T_pvalue = p;
        return;
    }
    // 1 - (distribution function to 1e-8) has no digits left here: take the
    // upper tail itself.
    if (r == 0) {
        T_pvalue = kUndefinedPvalue;
        errorInd = kInformNoEigenvalue;
        return;
    }
    const ChisqMixTail tail = chisq_mix_upper_tail(lambda, Q);
    p = tail.tail;
    errorInd = tail.ifault;
    if (!defined_pvalue(p)) {
        p = kUndefinedPvalue;
        if (errorInd == 0) errorInd = 1;
    }
    T_pvalue = p;
}

void QUAV_metaPval_v2(int method, int n_thresh, const DVector& U, const DMatrix& V,
                      const DVector& weight, double& T, double& pvalue, int& inform) {
    if (method == 1) {
        maximum_statistic(n_thresh, U, V, T, pvalue, inform);
        return;
    }
    std::vector<int> usable;
    for (int i = 0; i < n_thresh; ++i)
        if (V[i][i] > 0) usable.push_back(i);
    const int k = static_cast<int>(usable.size());
    if (k == 0) {
        pvalue = kUndefinedPvalue;
        return;
    }
    DVector S = dvector(0, k - 1);
    DVector w = dvector(0, k - 1);
    DMatrix covS = dmatrix(0, k - 1, 0, k - 1);
    for (int a = 0; a < k; ++a) {
        S[a] = U[usable[a]];
        w[a] = weight[usable[a]];
        for (int b = 0; b < k; ++b) covS[a][b] = V[usable[a]][usable[b]];
    }
    SKAT(k, S, covS, w, T, pvalue, inform);
}

namespace {

// The three stages of adaptive integrations of the box probability; p is
// 1 - box. Returns the stage that failed (0 none); `requested` is the error
// requested of the integration whose result is returned.
double adaptive_stages(int N_WT, double wstat_max, const DMatrix& Sigma, int& failed,
                       double& requested) {
    const long long maxpts = 5000LL * N_WT * N_WT * N_WT;
    DVector lower = dvector(1, N_WT), upper = dvector(1, N_WT), mu = dvector(1, N_WT);
    IVector infin = ivector(1, N_WT);
    for (int g = 1; g <= N_WT; ++g) {
        lower[g] = -wstat_max;
        upper[g] = wstat_max;
        infin[g] = 2;
        mu[g] = 0;
    }
    double p = 1;
    failed = 0;
    // Up to three integrations, each with twice the budget of the one before.
    auto integrate = [&](double e) {
        int info = 0;
        long long pts = maxpts;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                pts *= 2;
                if (pts > kMaxIntegrationPoints) break;
            }
            const int budget = static_cast<int>(std::min<long long>(pts, 2147483647LL));
            const MvnEstimate box =
                mvnRectangleProbability({N_WT, lower, upper, infin, mu, Sigma}, budget, e);
            p = 1 - box.value;
            info = box.inform;
            requested = e;
            if (info == 0) break;
        }
        return info;
    };
    if (integrate(0.01) != 0) {
        failed = 1;
        return p;
    }
    if (p < 0.1) {
        // 1 % of the p-value; a p-value at or below 0 from the coarse pass
        // has no such scale, so the finest request is used.
        const double e = p > 0 ? p / 100 : 1e-8;
        if (integrate(e) != 0) {
            failed = 2;
            return p;
        }
        if (p < 0.0001 && e != 1e-8) {
            if (integrate(1e-8) != 0) failed = 3;
        }
    }
    return p;
}

// Stage whose accuracy promise covers a p-value of this size.
int stage_of(double p) { return p >= 0.1 ? 1 : p >= 0.0001 ? 2 : 3; }

}  // namespace

double mvn_pvalue(int N_WT, double wstat_max, const DMatrix& Sigma, int& inform,
                  double& requested_error) {
    int failed = 0;
    double requested = 0;
    const double adaptive = adaptive_stages(N_WT, wstat_max, Sigma, failed, requested);
    requested_error = requested;
    if (N_WT < 1 || N_WT > kMaxMvnDimension || std::isnan(wstat_max)) {
        if (failed != 0) inform = failed;
        return adaptive;
    }
    // The adaptive rule's error estimate cannot see a thin feature it has not
    // sampled, and the box integrand of strongly correlated scores at a large
    // threshold is exactly that: it differs from 1 only in slabs near the
    // edges of the cube, so the result can be far too small with inform 0.
    // The exceedance is therefore also computed directly, as a sum of tail
    // rectangles by a randomized lattice rule whose error is a sampling
    // error; the adaptive result stands when it agrees with it.
    std::vector<double> correl;
    correl.reserve(static_cast<std::size_t>(N_WT) * (N_WT - 1) / 2);
    for (int i = 2; i <= N_WT; ++i)
        for (int j = 1; j < i; ++j) correl.push_back(Sigma[i][j]);
    const ExceedanceEstimate direct =
        max_abs_exceedance(N_WT, wstat_max, correl, kCheckAbsolute, kCheckRelative, kCheckWork);
    // Agreement within 0.5 % (or the direct error where that is larger):
    // the adaptive result is then within 1 % of the truth, and is kept.
    const double agree = std::max(kCheckRelative * direct.value, direct.error);
    if (failed == 0 && !std::isnan(adaptive) && std::fabs(adaptive - direct.value) <= agree) {
        if (!direct.converged) inform = stage_of(adaptive);
        return adaptive;
    }
    requested_error = std::max(kCheckAbsolute, agree);
    if (!direct.converged) inform = stage_of(direct.value);
    return direct.value;
}

double mvn_pvalue(int N_WT, double wstat_max, const DMatrix& Sigma, int& inform) {
    double requested = 0;
    return mvn_pvalue(N_WT, wstat_max, Sigma, inform, requested);
}
