// Genz's `sadmvn` (Genz 1992, "Numerical computation of multivariate normal
// probabilities") and its front end for a general mean and covariance.
#include "pvalue/mvn.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pvalue/adapt.h"
#include "pvalue/mvn_transform.h"

// Estimates the probability of a standardised rectangle. It refuses n outside 1..20 (value 0,
// error 1, inform 2) and skips integration when m is 0 or 1. Otherwise it integrates k = m - 1
// dimensions with adapt: one fresh call, then continued calls that share the same work state.
MvnEstimate sadmvn(const StandardRectangle& rectangle, const MvnRequest& request) {
    const int n = rectangle.size();
    const int maxpts = request.maxpts;
    const double fabseps = request.abseps, releps = request.releps;
    MvnEstimate out;
    if (n < 1 || n > 20) {
        out.value = 0;
        out.error = 1;
        out.inform = 2;
        return out;
    }
    const MvnProblem problem(rectangle);
    out.inform = 0;
    const int m = n - problem.infis();
    // With m at 0 the probability is 1 exactly; with m at 1 it is e minus d, given a fixed
    // rounding-level error.
    if (m == 0) {
        out.value = 1;
        out.error = 0;
        return out;
    }
    if (m == 1) {
        out.value = problem.e() - problem.d();
        out.error = 2.000000033724767e-16;
        return out;
    }
    const int k = m - 1;
    const CubatureIntegrand f = [&problem](int ndim, const double* w) {
        return problem.integrand(ndim, w);
    };
    CubatureWork work;
    const int rulcls = adapt_rulcls(k);
    // The first call may use at most ten rule applications of rulcls points, and never more than
    // maxpts.
    long long maxcls = std::min<long long>(10LL * rulcls, maxpts);
    const CubatureResult fresh = adapt({k, 0, static_cast<int>(maxcls), fabseps, releps}, f, work);
    out.inform = fresh.inform;
    long long totcls = fresh.evaluations;
    if (fresh.inform == 2) {
        // Refused: nothing integrated.
        out.value = 0;
        out.error = 1;
        return out;
    }
    out.value = fresh.value;
    out.error = fresh.error;
    if (out.error <= std::max(fabseps, releps * std::fabs(out.value))) return out;
    do {
        const double oldval = out.value;
        // Each continuation raises the budget by half, limited to what is left of maxpts, but
        // never below two rule applications.
        maxcls = std::max<long long>(2LL * rulcls, std::min<long long>(3 * maxcls / 2, maxpts - totcls));
        const CubatureResult more =
            adapt({k, -1, static_cast<int>(maxcls), fabseps, releps}, f, work);
        out.inform = more.inform;
        if (more.inform == 2) break;
        totcls += more.evaluations;
        out.value = more.value;
        // The error adds the change from the previous value to the rule's error scaled by
        // sqrt(rulcls / totcls). For example, rulcls 100, totcls 400 and error 0.02 give 0.01 plus
        // the change.
        out.error = std::fabs(out.value - oldval) +
                    std::sqrt(rulcls * more.error * more.error / static_cast<double>(totcls));
        if (out.error <= std::max(fabseps, releps * std::fabs(out.value))) {
            out.inform = 0;
            return out;
        }
    } while (maxpts - totcls > 2LL * rulcls);
    // Reached when the budget ran out or a continuation was refused; inform keeps the last call's
    // code.
    return out;
}

MvnEstimate mvnRectangleProbability(const MvnRectangle& rectangle, int maxpts, double abseps) {
    const int n = rectangle.n;
    const DVector& lower = rectangle.lower;
    const DVector& upper = rectangle.upper;
    const IVector& infin = rectangle.infin;
    const DVector& mu = rectangle.mu;
    const DMatrix& Sigma = rectangle.Sigma;
    if (n < 1 || n > 20) {
        MvnEstimate refused;
        refused.value = 0;
        refused.error = 1;
        refused.inform = 2;
        return refused;
    }
    // A bound stays 0 where its code gives no finite limit. Codes 1 and 2 read lower, codes 0 and
    // 2 read upper, and correl packs the lower triangle row by row.
    std::vector<double> a(n, 0.0), b(n, 0.0), correl;
    std::vector<int> codes(n);
    correl.reserve(static_cast<std::size_t>(n) * (n - 1) / 2);
    for (int j = 1; j <= n; ++j) {
        codes[j - 1] = infin[j];
        const double sd = std::sqrt(Sigma[j][j]);
        if (codes[j - 1] == 1 || codes[j - 1] == 2) a[j - 1] = (lower[j] - mu[j]) / sd;
        if (codes[j - 1] == 0 || codes[j - 1] == 2) b[j - 1] = (upper[j] - mu[j]) / sd;
        for (int k = 1; k < j; ++k) correl.push_back(Sigma[j][k] / std::sqrt(Sigma[j][j] * Sigma[k][k]));
    }
    // A relative tolerance of 0 leaves abseps as the only stopping test.
    return sadmvn({a, b, codes, correl}, {maxpts, abseps, 0.0});
}
