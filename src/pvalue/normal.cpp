// The normal distribution functions beneath the multivariate normal methods
// (Genz's Fortran MVNDST and SADMVN): Hart's normal function, AS 241 and the
// bivariate method of Drezner and Wesolowsky as modified by Genz.
#include "pvalue/normal.h"

#include <algorithm>
#include <array>
#include <cmath>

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
    // The rule has n = 2 * Half points. Only one half of the nodes is stored, since the rule is
    // symmetric.
    constexpr int n = 2 * Half;
    LegendreRule<Half> rule;
    const long double pi = 3.141592653589793238462643383279502884L;
    // P_n(t) by the three-term recurrence, and its derivative.
    auto legendre = [](long double t, long double& dp) {
        // After the loop, p1 is P_n(t) and p0 is P_{n-1}(t). The derivative follows from (t^2 - 1)
        // P_n' = n (t P_n - P_{n-1}).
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
        // The start cos(pi (i + 0.75) / (n + 0.5)) lies near the i-th largest root. Its angle
        // stays below pi / 2 for i < Half, so t converges to a positive root. Newton stops once a
        // step is below 1e-19 or after 100 steps.
        long double t = std::cos(pi * (i + 0.75L) / (n + 0.5L));
        long double dp = 0;
        for (int iter = 0; iter < 100; ++iter) {
            const long double step = legendre(t, dp) / dp;
            t -= step;
            if (std::fabs(step) < 1e-19L) break;
        }
        // The derivative is recomputed at the final t for the weight 2 / ((1 - t^2) P_n'(t)^2).
        legendre(t, dp);
        // Storing -t puts the node in (-1, 0).
        rule.x[i] = static_cast<double>(-t);
        rule.w[i] = static_cast<double>(2 / ((1 - t * t) * dp * dp));
    }
    return rule;
}

// Each rule is computed once, on first use, and shared afterwards. C++ runs the initialisation of
// a function-local static only once, even across threads.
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
double bivariateNormalUpperWith(const LegendreRule<Half>& rule, double h, double k, double r) {
    const std::array<double, Half>& x = rule.x;
    const std::array<double, Half>& w = rule.w;
    double hk = h * k;
    double bvn = 0;
    // For smaller |r|, the integral runs over the arcsine of the correlation. (x + 1) / 2 and (1 -
    // x) / 2 send each stored node and its mirror into (0, 1), scaled by asin(r), and the
    // independent product Phi(-h) Phi(-k) is added.
    if (std::fabs(r) < 0.925000011920929) {
        const double hs = (h * h + k * k) / 2;
        const double asr = std::asin(r);
        for (int i = 0; i < Half; ++i) {
            double sn = std::sin(asr * (x[i] + 1) / 2);
            bvn += w[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
            sn = std::sin(asr * (1 - x[i]) / 2);
            bvn += w[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
        }
        return bvn * asr / 12.566370614359172 + normalCdf(-h) * normalCdf(-k);
    }
    // For |r| near 1, a negative correlation is handled as a positive one by flipping k and hk;
    // the last line undoes the flip.
    if (r < 0) {
        k = -k;
        hk = -hk;
    }
    // At |r| exactly 1, no correction is computed and bvn stays 0. So r = 1 gives Phi(-max(h, k)),
    // and r = -1 gives max(0, Phi(-h) - Phi(-k)) with k flipped.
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
            bvn = bvn - std::exp(-hk / 2) * 2.5066282746310002 * normalCdf(-b / a) * b *
                            (1 - c * bs * (1 - d * bs / 5) / 3);
        }
        a = a / 2;
        // The same node mapping as above covers both halves of the correction integral, with the
        // series term exp(...) (1 + c xs (1 + d xs)) subtracted at every node.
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
    if (r > 0) return bvn + normalCdf(-std::max(h, k));
    return -bvn + std::max(0.0, normalCdf(-h) - normalCdf(-k));
}

}  // namespace

double normalCdf(double z) {
    // Phi(-|z|) is computed first and then reflected for z > 0. Below |z| = 7.07 it is a rational
    // function times exp(-z^2 / 2), above that a continued fraction, and beyond 37 it is 0. So
    // normalCdf(-40) is exactly 0 and normalCdf(40) exactly 1.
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
    // The reflection 1 - p loses the relative accuracy of the upper tail, so small upper tails are
    // better taken as normalCdf(-z).
    if (z > 0) p = 1 - p;
    return p;
}

double normalQuantile(double p) {
    // q = p - 1/2. The central branch covers |q| <= 0.425, that is p in [0.075, 0.925], with a
    // rational function in r = 0.180625 - q^2.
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
    // The tails use r = sqrt(-ln min(p, 1 - p)), split at r = 5. Any p with min(p, 1 - p) <= 0
    // gives magnitude 9, signed by q, so p = 0 returns -9.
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

double bivariateNormalUpper(double h, double k, double r) {
    // The rule size grows with |r|: 6 points below 0.3, 12 below 0.75 and 20 otherwise.
    if (std::fabs(r) < 0.30000001192092896) return bivariateNormalUpperWith(rule6(), h, k, r);
    if (std::fabs(r) < 0.75) return bivariateNormalUpperWith(rule12(), h, k, r);
    return bivariateNormalUpperWith(rule20(), h, k, r);
}

double bivariateNormalBox(double lower1, double lower2, double upper1, double upper2, int infin1,
                          int infin2, double r) {
    // Lower limits enter directly as P(X > a), upper limits through symmetry as P(-X > -b), and a
    // mixed pair flips the sign of r. For example, codes (2, 1) give U(a1, a2) - U(b1, a2) = P(a1
    // < X <= b1, Y > a2). Code pairs not listed return 1.
    const double a1 = lower1, a2 = lower2, b1 = upper1, b2 = upper2;
    const int c1 = infin1, c2 = infin2;
    // A reference to bivariateNormalUpper, used only to shorten the expressions below.
    double (&u)(double, double, double) = bivariateNormalUpper;
    if (c1 == 2 && c2 == 2) return u(a1, a2, r) - u(b1, a2, r) - u(a1, b2, r) + u(b1, b2, r);
    if (c1 == 2 && c2 == 1) return u(a1, a2, r) - u(b1, a2, r);
    if (c1 == 1 && c2 == 2) return u(a1, a2, r) - u(a1, b2, r);
    if (c1 == 2 && c2 == 0) return u(-b1, -b2, r) - u(-a1, -b2, r);
    if (c1 == 0 && c2 == 2) return u(-b1, -b2, r) - u(-b1, -a2, r);
    if (c1 == 1 && c2 == 0) return u(a1, -b2, -r);
    if (c1 == 0 && c2 == 1) return u(-b1, a2, -r);
    if (c1 == 1 && c2 == 1) return u(a1, a2, r);
    if (c1 == 0 && c2 == 0) return u(-b1, -b2, r);
    return 1;
}
