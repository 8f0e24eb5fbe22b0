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

#include <optional>
#include <span>

#include "pvalue/qfc.h"

// tail: P(sum_j lambda_j X_j > q). fault: Davies' fault of the last
// inversion (None for one term). With faults other than None and RoundOff
// the saddlepoint estimate is returned with that fault; no tail, with
// InvalidParameters, when no estimate exists either, and none where the
// tail is not small and the inversion failed.
struct ChisqMixTail {
    std::optional<double> tail;
    DaviesFault fault = DaviesFault::None;
};
ChisqMixTail chisq_mix_upper_tail(std::span<const double> lambda, double q);

// Lugannani-Rice saddlepoint approximation of the same tail for q above the
// mean sum_j lambda_j (a few per cent relative); 0 when undefined.
double chisq_mix_saddlepoint_tail(std::span<const double> lambda, double q);
