// Regularized upper incomplete gamma Q(a, x) and the chi-square tail.
//
// Series for x < a + 1, modified Lentz continued fraction otherwise, with the
// six-term Lanczos ln-gamma (Numerical Recipes, 2nd ed., 6.1-6.2).
// P(chi2_k > s) = gammq(k / 2, s / 2). Failures throw NumericalExit with the
// routine's one-line message for standard output.
#pragma once

double gammq(double a, double x);
void gser(double& gamser, double a, double x, double& gln);
void gcf(double& gammcf, double a, double x, double& gln);
double gammln(double xx);
