// Rounding of the primary trait, distinct values and ranks.
#pragma once

#include "numeric/containers.h"

// The input rounded to the largest number of significant digits (1..9, as
// printf "%.*le" with 0..8 digits after the point) that leaves at most
// maxDistinct distinct values, and the number of distinct values left.
struct RoundedValues {
    DVector values;     // n entries
    long distinct = 0;
};
RoundedValues roundToDistinctLimit(long maxDistinct, long n, const DVector& input);

// Distinct values in ascending order and the position of each input value
// among them.
struct DistinctValues {
    DVector values;  // values[0 .. count-1] used (n entries allocated)
    int count = 0;
    IVector index;   // n entries: input i is values[index[i]]
};
DistinctValues distinctValues(int n, const DVector& v);

// 1-based ascending ranks; ties ranked in input order. O(n log n) (stable sort).
DVector stableRanks(int n, const DVector& values);
