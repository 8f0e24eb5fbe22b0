// Regularized upper incomplete gamma (Numerical Recipes in C, 2nd ed., 6.1-6.2).
// Accuracy about EPS relative; valid for a > 0, x >= 0 within ITMAX terms.
#include "numeric/gamma.h"

#include <cmath>

namespace {

// This bounds both the series and the continued fraction; reaching it gives SeriesTooShort or
// FractionTooShort instead of a value.
constexpr int ITMAX = 100;
constexpr double EPS = 2.2204460492503e-16;
// Any Lentz denominator smaller than this in magnitude is replaced by it, so 1/d and an/c never
// divide by zero.
constexpr double FPMIN = 1.00208e-292;

// Leaves value empty, so a failure shows both in value and in failure.
GammaResult failed(GammaFailure failure) { return {std::nullopt, failure}; }

}  // namespace

std::string_view gammaFailureText(GammaFailure failure) {
    switch (failure) {
        case GammaFailure::None: return "";
        case GammaFailure::InvalidArguments: return "Invalid arguments in routine gammp";
        case GammaFailure::NegativeX: return "x less than 0 in routine gser";
        case GammaFailure::SeriesTooShort: return "a too large, ITMAX too small in routine gser";
        case GammaFailure::FractionTooShort: return "A too large, ITMAX too small";
    }
    return "";
}

GammaResult gammq(double a, double x) {
    // For x < a + 1 the series for P converges quickly and Q is taken as 1 - P; otherwise the
    // continued fraction gives Q directly. For example, a = 2 and x = 1 give 1 < 3, so the series
    // is used.
    if (x < 0.0 || a <= 0.0) return failed(GammaFailure::InvalidArguments);
    if (x < a + 1.0) {
        GammaResult series = gser(a, x);
        // A failed series keeps its empty value and its failure code unchanged.
        if (series.value) series.value = 1.0 - *series.value;
        return series;
    }
    return gcf(a, x);
}

GammaResult gser(double a, double x) {
    const double gln = gammln(a);
    // x = 0 gives P = 0 exactly, so gammq returns Q = 1. NegativeX can only reach a direct caller,
    // since gammq rejects x < 0 first.
    if (x <= 0.0) {
        if (x < 0.0) return failed(GammaFailure::NegativeX);
        return {0.0, GammaFailure::None};
    }
    double ap = a;
    double del = 1.0 / a;
    double sum = del;
    // Each term is the previous one times x/(a+n). The loop stops once the newest term falls below
    // EPS relative to the running sum, which is then scaled by exp(-x + a ln x - ln Gamma(a)).
    for (int n = 1; n <= ITMAX; n++) {
        ++ap;
        del *= x / ap;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * EPS)
            return {sum * std::exp(-x + a * std::log(x) - gln), GammaFailure::None};
    }
    return failed(GammaFailure::SeriesTooShort);
}

GammaResult gcf(double a, double x) {
    const double gln = gammln(a);
    double b = x + 1.0 - a;
    double c = 1.0 / FPMIN;
    double d = 1.0 / b;
    double h = d;
    int i;
    // A break on convergence leaves i <= ITMAX, while running through every term leaves i = ITMAX
    // + 1, which is caught below.
    for (i = 1; i <= ITMAX; i++) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < FPMIN) d = FPMIN;
        c = b + an / c;
        if (std::fabs(c) < FPMIN) c = FPMIN;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < EPS) break;
    }
    if (i > ITMAX) return failed(GammaFailure::FractionTooShort);
    return {std::exp(-x + a * std::log(x) - gln) * h, GammaFailure::None};
}

// Lanczos approximation, six terms; |error| < 2e-10 for xx > 0.
double gammln(double xx) {
    static constexpr double cof[6] = {76.18009172947146,     -86.50532032941678,
                                      24.01409824083091,     -1.231739572450155,
                                      0.001208650973866179,  -5.395239384953e-6};
    double x = xx;
    double y = xx;
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    // y is incremented before each division, so term j divides by xx + j + 1.
    for (int j = 0; j <= 5; j++) ser += cof[j] / ++y;
    return -tmp + std::log(2.5066282746310005 * ser / x);
}
