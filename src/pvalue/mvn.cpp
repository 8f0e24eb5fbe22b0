// Genz's `sadmvn` (Genz 1992, "Numerical computation of multivariate normal
// probabilities"), with Hart's normal function, AS 241 and the bivariate
// method of Drezner and Wesolowsky as modified by Genz.
#include "pvalue/mvn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pvalue/adapt.h"
#include "pvalue/mvn_transform.h"

namespace {

// Gauss-Legendre nodes in (-1, 0) and weights of an npts-point rule
// (npts even), by Newton's iteration on the Legendre polynomial.
template <int Half>
struct LegendreRule {
    std::array<double, Half> x{};
    std::array<double, Half> w{};
};

template <int Half>
LegendreRule<Half> legendre_rule() {
    constexpr int n = 2 * Half;
    LegendreRule<Half> rule;
    const long double pi = 3.141592653589793238462643383279502884L;
    // P_n(t) by the three-term recurrence, and its derivative.
    auto legendre = [](long double t, long double& dp) {
        long double p0 = 1, p1 = t;
        for (int j = 2; j <= n; ++j) {
            const long double p2 = ((2 * j - 1) * t * p1 - (j - 1) * p0) / j;
            p0 = p1;
            p1 = p2;
        }
        dp = n * (t * p1 - p0) / (t * t - 1);
        return p1;
    };
    for (int i = 0; i < Half; ++i) {
        long double t = std::cos(pi * (i + 0.75L) / (n + 0.5L));
        long double dp = 0;
        for (int iter = 0; iter < 100; ++iter) {
            const long double step = legendre(t, dp) / dp;
            t -= step;
            if (std::fabs(step) < 1e-19L) break;
        }
        legendre(t, dp);
        rule.x[i] = static_cast<double>(-t);
        rule.w[i] = static_cast<double>(2 / ((1 - t * t) * dp * dp));
    }
    return rule;
}

const LegendreRule<3>& rule6() {
    static const LegendreRule<3> rule = legendre_rule<3>();
    return rule;
}
const LegendreRule<6>& rule12() {
    static const LegendreRule<6> rule = legendre_rule<6>();
    return rule;
}
const LegendreRule<10>& rule20() {
    static const LegendreRule<10> rule = legendre_rule<10>();
    return rule;
}

template <int Half>
double bvnu_with(const LegendreRule<Half>& rule, double h, double k, double r) {
    const std::array<double, Half>& x = rule.x;
    const std::array<double, Half>& w = rule.w;
    double hk = h * k;
    double bvn = 0;
    if (std::fabs(r) < 0.925000011920929) {
        const double hs = (h * h + k * k) / 2;
        const double asr = std::asin(r);
        for (int i = 0; i < Half; ++i) {
            double sn = std::sin(asr * (x[i] + 1) / 2);
            bvn += w[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
            sn = std::sin(asr * (1 - x[i]) / 2);
            bvn += w[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
        }
        return bvn * asr / 12.566370614359172 + phi_(-h) * phi_(-k);
    }
    if (r < 0) {
        k = -k;
        hk = -hk;
    }
    if (std::fabs(r) < 1) {
        const double as = (1 - r) * (1 + r);
        double a = std::sqrt(as);
        const double bs = (h - k) * (h - k);
        const double c = (4 - hk) / 8;
        const double d = (12 - hk) / 16;
        bvn = a * std::exp(-(bs / as + hk) / 2) *
              (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5);
        if (hk > -160) {
            const double b = std::sqrt(bs);
            bvn = bvn - std::exp(-hk / 2) * 2.5066282746310002 * phi_(-b / a) * b *
                            (1 - c * bs * (1 - d * bs / 5) / 3);
        }
        a = a / 2;
        for (int i = 0; i < Half; ++i) {
            double xs = (a * (x[i] + 1)) * (a * (x[i] + 1));
            double rs = std::sqrt(1 - xs);
            bvn += a * w[i] *
                   (std::exp(-bs / (2 * xs) - hk / (1 + rs)) / rs -
                    std::exp(-(bs / xs + hk) / 2) * (1 + c * xs * (1 + d * xs)));
            xs = as * (1 - x[i]) * (1 - x[i]) / 4;
            rs = std::sqrt(1 - xs);
            bvn += a * w[i] * std::exp(-(bs / xs + hk) / 2) *
                   (std::exp(-hk * (1 - rs) / (2 * (1 + rs))) / rs - (1 + c * xs * (1 + d * xs)));
        }
        bvn = -bvn / 6.283185307179586;
    }
    if (r > 0) return bvn + phi_(-std::max(h, k));
    return -bvn + std::max(0.0, phi_(-h) - phi_(-k));
}

}  // namespace

double phi_(double z) {
    const double zabs = std::fabs(z);
    double p;
    if (zabs > 37) {
        p = 0;
    } else {
        const double expntl = std::exp(-zabs * zabs / 2);
        if (zabs < 7.071067811865475) {
            const double num =
                ((((((0.03526249659989109 * zabs + 0.7003830644436881) * zabs + 6.37396220353165) *
                         zabs +
                     33.912866078383) *
                        zabs +
                    112.0792914978709) *
                       zabs +
                   221.2135961699311) *
                      zabs +
                  220.2068679123761);
            const double den =
                (((((((0.08838834764831845 * zabs + 1.755667163182642) * zabs + 16.06417757920695) *
                          zabs +
                      86.78073220294608) *
                         zabs +
                     296.5642487796737) *
                        zabs +
                    637.3336333788311) *
                       zabs +
                   793.8265125199484) *
                      zabs +
                  440.4137358247522);
            p = expntl * num / den;
        } else {
            p = expntl / (zabs + 1 / (zabs + 2 / (zabs + 3 / (zabs + 4 / (zabs + 0.65))))) /
                2.506628274631001;
        }
    }
    if (z > 0) p = 1 - p;
    return p;
}

double phinv_(double p) {
    const double q = (2 * p - 1) / 2;
    double result;
    if (std::fabs(q) <= 0.425) {
        const double r = 0.180625 - q * q;
        result = q *
                 (((((((2509.0809287301226727 * r + 33430.575583588128105) * r +
                       67265.770927008700853) *
                          r +
                      45921.953931549871457) *
                         r +
                     13731.693765509461125) *
                        r +
                    1971.5909503065514427) *
                       r +
                   133.14166789178437745) *
                      r +
                  3.387132872796366608) /
                 (((((((5226.495278852545925 * r + 28729.085735721942674) * r +
                       39307.89580009271061) *
                          r +
                      21213.794301586595867) *
                         r +
                     5394.1960214247511077) *
                        r +
                    687.1870074920579083) *
                       r +
                   42.313330701600911252) *
                      r +
                  1);
        return result;
    }
    double r = std::min(p, 1 - p);
    if (r > 0) {
        r = std::sqrt(-std::log(r));
        if (r <= 5) {
            r -= 1.6;
            result = (((((((7.7454501427834140764e-4 * r + 0.0227238449892691845833) * r +
                           0.24178072517745061177) *
                              r +
                          1.27045825245236838258) *
                             r +
                         3.64784832476320460504) *
                            r +
                        5.7694972214606914055) *
                           r +
                       4.6303378461565452959) *
                          r +
                      1.42343711074968357734) /
                     (((((((1.05075007164441684324e-9 * r + 5.475938084995344946e-4) * r +
                           0.0151986665636164571966) *
                              r +
                          0.14810397642748007459) *
                             r +
                         0.68976733498510000455) *
                            r +
                        1.6763848301838038494) *
                           r +
                       2.05319162663775882187) *
                          r +
                      1);
        } else {
            r -= 5;
            result = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r +
                           0.0012426609473880784386) *
                              r +
                          0.026532189526576123093) *
                             r +
                         0.29656057182850489123) *
                            r +
                        1.7848265399172913358) *
                           r +
                       5.4637849111641143699) *
                          r +
                      6.6579046435011037772) /
                     (((((((2.04426310338993978564e-15 * r + 1.4215117583164458887e-7) * r +
                           1.8463183175100546818e-5) *
                              r +
                          7.868691311456132591e-4) *
                             r +
                         0.0148753612908506148525) *
                            r +
                        0.13692988092273580531) *
                           r +
                       0.59983220655588793769) *
                          r +
                      1);
        }
    } else {
        result = 9;
    }
    if (q < 0) result = -result;
    return result;
}

double bvnu_(double h, double k, double r) {
    if (std::fabs(r) < 0.30000001192092896) return bvnu_with(rule6(), h, k, r);
    if (std::fabs(r) < 0.75) return bvnu_with(rule12(), h, k, r);
    return bvnu_with(rule20(), h, k, r);
}

double bvn_(double a1, double a2, double b1, double b2, int c1, int c2, double r) {
    if (c1 == 2 && c2 == 2)
        return bvnu_(a1, a2, r) - bvnu_(b1, a2, r) - bvnu_(a1, b2, r) + bvnu_(b1, b2, r);
    if (c1 == 2 && c2 == 1) return bvnu_(a1, a2, r) - bvnu_(b1, a2, r);
    if (c1 == 1 && c2 == 2) return bvnu_(a1, a2, r) - bvnu_(a1, b2, r);
    if (c1 == 2 && c2 == 0) return bvnu_(-b1, -b2, r) - bvnu_(-a1, -b2, r);
    if (c1 == 0 && c2 == 2) return bvnu_(-b1, -b2, r) - bvnu_(-b1, -a2, r);
    if (c1 == 1 && c2 == 0) return bvnu_(a1, -b2, -r);
    if (c1 == 0 && c2 == 1) return bvnu_(-b1, a2, -r);
    if (c1 == 1 && c2 == 1) return bvnu_(a1, a2, r);
    if (c1 == 0 && c2 == 0) return bvnu_(-b1, -b2, r);
    return 1;
}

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
