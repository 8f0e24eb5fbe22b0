// Upper tail and upper quantile of a positive mixture of non-central
// chi-square variables with one degree of freedom,
//   Q = sum_k lambda_k X_k,  X_k ~ chi2_1(delta_k),  lambda_k > 0, delta_k >= 0,
// with a relative error control that holds from the bulk (tails near 1) far
// into the tail (1e-300).
//
// Method: inversion of the moment generating function M along a contour
// through the saddlepoint s of M(t) exp(-t c) / t on (0, 1 / (2 max lambda))
// (Rice 1980, Helstrom 1983):
//   P(Q > c) = (1 / pi) Im int_0^inf e^{i phi} M(t) exp(-t c) / t du,
//   t = s + u e^{i phi}.
// The ray leaves the saddle at the angle phi = 3 pi / 8, steeper when large
// non-centralities call for it: it descends from the saddle and, unlike the
// vertical line, has an exponentially decaying integrand, so that a globally
// adaptive Gauss-Kronrod rule over a finite (logarithmically mapped) range
// finds the integral to a relative accuracy. Nothing is computed as 1 minus a
// number close to 1, so small tails keep their digits. The work is bounded
// (at most kMixtureTailIntervals intervals per tail, a few hundred integrand
// evaluations in practice, each O(number of terms)).
#pragma once

#include <span>

inline constexpr int kMixtureTailIntervals = 400;

struct MixtureTail {
    double tail = 0;     // P(Q > c)
    double logTail = 0;  // log P(Q > c), finite also where `tail` underflows
    // The integral met its tolerance (and the tail is in [0, 1]).
    bool accurate = true;
};

// P(Q > c) to about relTol relative. `delta` is empty (all 0) or has one
// entry per lambda. Without terms, Q is 0.
MixtureTail mixtureUpperTail(std::span<const double> lambda, std::span<const double> delta,
                             double c, double relTol = 1e-9);

struct MixtureQuantile {
    double q = 0;
    bool accurate = true;  // every tail met its tolerance and the root was found
};

// The q with P(Q > q) = p of the central mixture (delta all 0), for p in
// (0, 1): a safeguarded secant search on log P(Q > q), to about 1e-9 of the
// tail's relative value.
MixtureQuantile mixtureUpperQuantile(std::span<const double> lambda, double p);
