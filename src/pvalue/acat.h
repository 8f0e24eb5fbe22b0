// Cauchy combination of p-values, ACAT (Liu and Xie, JASA 2020; Liu et al.,
// AJHG 2019): T = sum_i a_i tan((0.5 - p_i) pi) with weights a_i summing to 1,
// and the combined p-value 0.5 - arctan(T) / pi, the Cauchy upper tail.
//
// Both are evaluated in forms that keep the digits of small p-values:
// tan((0.5 - p) pi) as 1 / tan(p pi) for p < 0.5 (1 / (p pi) below 1e-15),
// and the tail as arctan(1 / T) / pi for T > 0 (1 / (T pi) above 1e15); the
// literal forms round 0.5 - p and 0.5 - arctan(T) / pi (0.3 % lost at 1e-14).
// A p-value of exactly 1 (a term of -infinity) is left out unless all are 1,
// and the weights of the others are rescaled to sum to 1.
#pragma once

#include <optional>
#include <span>

struct AcatPvalue {
    double statistic = 0;
    double pvalue = 1;
};

// p-values in (0, 1] and positive weights, one each. Empty when there is no
// p-value, or one outside (0, 1] or a weight that is not positive.
std::optional<AcatPvalue> acatPvalue(std::span<const double> pvalues, std::span<const double> weights);
