// Upper tail of a positive linear combination of independent one-degree-of-
// freedom chi-square variables, P(sum_j lambda_j X_j > q), with an error
// controlled relative to the tail (for the small p-values where 1 minus a
// distribution function computed to an absolute accuracy loses every digit).
//
// One term: the exact tail erfc(sqrt(q / (2 lambda))). Several terms: Davies'
// method (AS 155) on the negated form, P(-Q < -q), with its absolute accuracy
// set to 1e-3 of a saddlepoint first estimate (refined once more if the
// result falls outside a factor 2 of it): about 0.2 % relative down to 1e-12,
// where Davies' round-off test starts to report fault 2, and a few per cent
// to 1e-14. Where the inversion no longer resolves the tail (result <= 0 or
// beyond a factor 4 of the estimate) the saddlepoint estimate is returned
// with fault 2. All lambda_j must be > 0.
#pragma once

#include <span>

// tail: P(sum_j lambda_j X_j > q). ifault: Davies' code of the last
// inversion (0 for one term; pvalue/qfc.h). With faults 1, 3, 4 or 5 the
// saddlepoint estimate is returned with that code; 3 with a tail of 0 when
// no estimate exists.
struct ChisqMixTail {
    double tail = 0;
    int ifault = 0;
};
ChisqMixTail chisq_mix_upper_tail(std::span<const double> lambda, double q);

// Lugannani-Rice saddlepoint approximation of the same tail for q above the
// mean sum_j lambda_j (a few per cent relative); 0 when undefined.
double chisq_mix_saddlepoint_tail(std::span<const double> lambda, double q);
