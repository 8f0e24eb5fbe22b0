// Multivariate normal rectangle probabilities (Genz's subregion-adaptive
// method `sadmvn`) and the normal functions beneath them.
//
// The variables are reordered by smallest expected probability and
// transformed through the Cholesky factor so that the probability becomes an
// integral over the unit cube of dimension m - 1 (m = constrained variables),
// evaluated by the adaptive cubature; one or two constrained variables are
// done in closed form. Limit codes (`infin`): < 0 unbounded, 0 (-inf, upper],
// 1 [lower, inf), 2 [lower, upper]. Up to 20 variables.
#pragma once

#include <span>

#include "numeric/containers.h"

// Normal distribution function, Hart's rational approximation 5666
// (about 1e-15 relative in the lower tail; 0 below -37).
double phi_(double z);
// Inverse normal, Wichura (1988) AS 241 PPND16 (about 1e-16 relative);
// +-9 at p = 1 and p = 0.
double phinv_(double p);
// P(X > h, Y > k) for a standard bivariate normal with correlation r:
// Drezner and Wesolowsky (1990) with Genz's double-precision modifications.
double bvnu_(double h, double k, double r);
// Probability of the box given by limits (a1, b1), (a2, b2) and codes
// (c1, c2) under correlation r.
double bvn_(double a1, double a2, double b1, double b2, int c1, int c2, double r);

// The method on standardised limits: lower, upper and infin are read at
// 0..n-1 (variable i + 1), correl is the packed strict lower triangle
// (for 1-based i > j, element (i-1)(i-2)/2 + j-1). inform: 0 error within
// max(fabseps, releps*|value|), 1 budget `maxpts` used up, 2 n outside 1..20.
void sadmvn(int n, std::span<const double> lower, std::span<const double> upper,
            std::span<const int> infin, std::span<const double> correl, int maxpts,
            double fabseps, double releps, double& error, double& value, int& inform);

// Front end: P(lower <= X <= upper) for X ~ N(mu, Sigma). lower, upper, mu,
// infin at 1..n; Sigma at [1..n][1..n]. Relative tolerance 0.
double mymvn(int maxpts, double abseps, int n, const DVector& lower, const DVector& upper,
             const IVector& infin, const DVector& mu, const DMatrix& Sigma, double& error,
             int& inform);
