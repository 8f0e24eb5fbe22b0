// Rounding of the primary trait, distinct values and ranks.
#pragma once

#include "numeric/containers.h"

// Rounds to the largest number of significant digits (1..8) leaving at most
// nq_upper distinct values; reports the count in nq_result_p.
void autoround2(long nq_upper, long n, const DVector& input, DVector& result, long& nq_result_p);
// Distinct values in ascending order and the position of each input value.
void unique_vector(int n, const DVector& v, DVector& v_unique, int& n_unique, IVector& index_unique);
// 1-based ascending ranks; ties ranked in input order. O(n log n) (stable sort).
void bubbleRank_noTie(int arrayLen, const DVector& Array, DVector& rank);
