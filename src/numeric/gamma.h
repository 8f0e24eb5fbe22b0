// Regularized upper incomplete gamma Q(a, x) and the chi-square tail.
//
// Series for x < a + 1, modified Lentz continued fraction otherwise, with the
// six-term Lanczos ln-gamma (Numerical Recipes, 2nd ed., 6.1-6.2).
// P(chi2_k > s) = gammq(k / 2, s / 2). A failure comes back as a
// GammaFailure; gammaFailureText gives the routine's one-line report, which
// the caller that ends the run writes to standard output.
#pragma once

#include <optional>
#include <string_view>

enum class GammaFailure {
    None,
    InvalidArguments,      // x < 0 or a <= 0
    NegativeX,             // the series asked for x < 0
    SeriesTooShort,        // the series did not converge within its terms
    FractionTooShort,      // the continued fraction did not converge within its terms
};

// The routine's report for `failure` (no line break); empty for None.
std::string_view gammaFailureText(GammaFailure failure);

// value: absent exactly when failure is not None.
struct GammaResult {
    std::optional<double> value;
    GammaFailure failure = GammaFailure::None;
};

// Q(a, x).
GammaResult gammq(double a, double x);
// The series for P(a, x) and the continued fraction for Q(a, x).
GammaResult gser(double a, double x);
GammaResult gcf(double a, double x);
double gammln(double xx);
