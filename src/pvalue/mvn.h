// Multivariate normal rectangle probabilities (Genz's subregion-adaptive
// method `sadmvn`); the normal functions beneath them are in pvalue/normal.h.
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
