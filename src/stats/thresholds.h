// VT frequency thresholds of a gene.
#pragma once

#include "numeric/containers.h"

struct VtThresholds {
    int count = 0;
    DVector values;  // the first `count` entries, 0-based
};

// Thresholds (frequencies of the gene's own variants, in variant order) with a
// cumulative minor-allele count of at least MAC_LB, merged by significant
// digits to at most 10.
VtThresholds vtThresholds(int N_SNP, const DVector& maf, const DVector& num_minor, int MAC_LB);
// Keeps, of N_UNIQ distinct frequencies (thresh, with their 0-based ascending
// ranks), the largest of each group of values equal after rounding to 3, 2,
// then 1 significant digits until at most 10 groups remain: keep[i] = 1 or 0.
// Returns the number kept.
int mergeThresholdsBySignificantDigits(int N_UNIQ, const DVector& thresh, const IVector& rank,
                                       IVector& keep);
// Rounds v[0..M-1] in place to DIG significant digits (truncation to DIG + 1, then half up).
void roundSignificantDigits(int M, DVector& v, int DIG);
