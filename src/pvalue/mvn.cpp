// Genz's `sadmvn` (Genz 1992, "Numerical computation of multivariate normal
// probabilities").
#include "pvalue/mvn.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pvalue/adapt.h"
#include "pvalue/mvn_transform.h"

void sadmvn(int n, std::span<const double> lower, std::span<const double> upper,
            std::span<const int> infin, std::span<const double> correl, int maxpts,
            double fabseps, double releps, double& error, double& value, int& inform) {
    if (n < 1 || n > 20) {
        value = 0;
        error = 1;
        inform = 2;
        return;
    }
    const MvnProblem problem(n, lower, upper, infin, correl);
    inform = 0;
    const int m = n - problem.infis();
    if (m == 0) {
        value = 1;
        error = 0;
        return;
    }
    if (m == 1) {
        value = problem.e() - problem.d();
        error = 2.000000033724767e-16;
        return;
    }
    const int k = m - 1;
    const CubatureIntegrand f = [&problem](int ndim, const double* w) {
        return problem.integrand(ndim, w);
    };
    CubatureWork work;
    double fabsest = 1, finest = 0;
    int mincls = 1;
    adapt(k, mincls, 0, f, fabseps, releps, work, fabsest, finest, inform);
    const int rulcls = mincls;
    long long maxcls = std::min<long long>(10LL * rulcls, maxpts);
    mincls = 0;
    adapt(k, mincls, static_cast<int>(maxcls), f, fabseps, releps, work, fabsest, finest, inform);
    long long totcls = mincls;
    value = finest;
    error = fabsest;
    if (inform == 2) return;
    if (error <= std::max(fabseps, releps * std::fabs(value))) return;
    do {
        const double oldval = value;
        maxcls = std::max<long long>(2LL * rulcls, std::min<long long>(3 * maxcls / 2, maxpts - totcls));
        mincls = -1;
        adapt(k, mincls, static_cast<int>(maxcls), f, fabseps, releps, work, fabsest, finest,
              inform);
        if (inform == 2) break;
        totcls += mincls;
        value = finest;
        error = std::fabs(value - oldval) +
                std::sqrt(rulcls * fabsest * fabsest / static_cast<double>(totcls));
        if (error <= std::max(fabseps, releps * std::fabs(value))) {
            inform = 0;
            return;
        }
    } while (maxpts - totcls > 2LL * rulcls);
}

double mymvn(int maxpts, double abseps, int n, const DVector& lower, const DVector& upper,
             const IVector& infin, const DVector& mu, const DMatrix& Sigma, double& error,
             int& inform) {
    if (n < 1 || n > 20) {
        error = 1;
        inform = 2;
        return 0;
    }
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
    double value = 0;
    sadmvn(n, a, b, codes, correl, maxpts, abseps, 0.0, error, value, inform);
    return value;
}
