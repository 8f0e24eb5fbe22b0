// Score sets formed from the per-variant scores U and covariance V of a
// gene: a choice of their columns, and weighted sums of them (a burden, a
// VT column), as the meta-analysis forms its tests from the summed scores.
// And the least-squares divisor of a covariance.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "numeric/containers.h"
#include "stats/score_set.h"

// The columns of U (m entries) and V (m x m) at the positions `columns`, in
// that order; every selected column with positive variance is usable. No
// counts are filled in.
ScoreSet selectColumns(const DVector& U, const DMatrix& V, std::span<const std::size_t> columns);

// Column c of the result is sum_a weights[c][a] U_{used[a]}, with covariance
// weights[c]' V weights[d] over the positions `used`. A column without
// positive variance is dropped (its score and covariance row set to 0), as
// the engines drop one; usableColumns counts the others. No counts are
// filled in.
ScoreSet weightedSums(const DVector& U, const DMatrix& V, std::span<const std::size_t> used,
                      const std::vector<std::vector<double>>& weights);

// Least squares: the factor (n - coefficients) / n on a covariance whose
// error variance was estimated with n - coefficients degrees of freedom,
// that turns it into one estimated with n, as the T1, T5 and MB tests of the
// program estimate it. 1 without a coefficient count or without subjects.
double divisorNFactor(int subjects, std::optional<int> coefficients);
// The same factor for a least-squares score set's scale: 1 when its error
// variance already has divisor n.
double divisorNFactor(const LsScale& scale);
