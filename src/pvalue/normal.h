// Univariate and bivariate normal distribution functions, shared by the
// multivariate normal rectangle method (pvalue/mvn.h) and its variable
// transform (pvalue/mvn_transform.h).
#pragma once

// Standard normal distribution function Phi(z): Hart's rational approximation
// 5666 (about 1e-15 relative in the lower tail; 0 below -37).
double normalCdf(double z);
// Standard normal quantile Phi^-1(p): Wichura (1988) AS 241 PPND16 (about
// 1e-16 relative); +-9 at p = 1 and p = 0.
double normalQuantile(double p);
// P(X > h, Y > k) for a standard bivariate normal with correlation r:
// Drezner and Wesolowsky (1990) with Genz's double-precision modifications.
double bivariateNormalUpper(double h, double k, double r);
// Probability of the box with lower limits (lower1, lower2), upper limits
// (upper1, upper2) and limit codes (infin1, infin2) (as for sadmvn: 0
// (-inf, upper], 1 [lower, inf), 2 [lower, upper]) under correlation r, by
// inclusion-exclusion over bivariateNormalUpper.
double bivariateNormalBox(double lower1, double lower2, double upper1, double upper2, int infin1,
                          int infin2, double r);
