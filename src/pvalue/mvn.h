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

#include "numeric/containers.h"
#include "pvalue/mvn_transform.h"

// How hard to work: at most `maxpts` integrand evaluations, for an error
// within max(abseps, releps * |value|).
struct MvnRequest {
    int maxpts;
    double abseps;
    double releps;
};

// value: the probability; error: its estimated absolute error. inform: 0
// error within the request, 1 budget `maxpts` used up, 2 n outside 1..20 or
// a budget too small for one application of the cubature rule (value 0,
// error 1).
struct MvnEstimate {
    double value = 0;
    double error = 0;
    int inform = 0;
};

// The method on standardised limits (pvalue/mvn_transform.h).
MvnEstimate sadmvn(const StandardRectangle& rectangle, const MvnRequest& request);

// A rectangle under a general normal law, X ~ N(mu, Sigma) with n variables:
// lower, upper, mu and infin at 1..n; Sigma at [1..n][1..n].
struct MvnRectangle {
    int n;
    const DVector& lower;
    const DVector& upper;
    const IVector& infin;
    const DVector& mu;
    const DMatrix& Sigma;
};

// Front end: P(lower <= X <= upper), standardised and given to sadmvn with
// relative tolerance 0.
MvnEstimate mvnRectangleProbability(const MvnRectangle& rectangle, int maxpts, double abseps);
