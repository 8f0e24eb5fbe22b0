// Tail of the maximum of correlated standard normals, P(max_i |X_i| > t),
// computed directly rather than as 1 - P(box).
//
// With the box B_i = {|X_j| <= t for j < i},
//   P(max_i |X_i| > t) = sum_i P(|X_i| > t, B_i) = 2 sum_i P(X_i < -t, B_i)
// (the law and the box are symmetric). Every term is a rectangle probability
// whose first variable lives in its own tail, so its separated-variables
// integrand (Genz 1992) is smooth and of the term's own size: no thin
// feature carries the answer, as it does in the box integrand when the
// scores are strongly correlated and t is large. The terms with three or more
// variables are integrated together by a randomized rank-1 lattice rule
// (Richtmyer generators sqrt(prime), baker's transform, antithetic pairs)
// with a fixed set of random shifts drawn from a fixed seed, so the result is
// reproducible bit for bit; the error is 3 standard errors over the shifts.
#pragma once

#include <span>

struct ExceedanceEstimate {
    double value = 0;
    double error = 0;        // 3 standard errors over the random shifts
    bool converged = false;  // error <= max(abseps, releps * value) reached
    long long work = 0;      // integrand variables evaluated (cost measure)
};

// n >= 1 standard normals with packed correlations `correl` (strict lower
// triangle row by row, as in StandardRectangle). The lattice is refined until the error
// meets max(abseps, releps * value) or `max_work` (points times integrand
// dimension, summed over terms) is spent.
ExceedanceEstimate max_abs_exceedance(int n, double t, std::span<const double> correl,
                                      double abseps, double releps, long long max_work);
