// VT frequency thresholds of a gene.
#pragma once

#include "numeric/containers.h"

// Thresholds (frequencies of the gene's own variants, in variant order) with a
// cumulative minor-allele count of at least MAC_LB, shrunk to at most 10.
void getThresh(int n, int N_SNP, const DVector& maf, const DVector& num_minor, int MAC_LB,
               int& n_thresh, DVector& thresh);
// Keeps the frequencies that survive rounding to 3, 2, 1 significant digits.
void shrinkVT(int N_UNIQ, const DVector& thresh, const IVector& rank, int& N_UNIQ2,
              IVector& index_vt);
// Rounds v[0..M-1] in place to DIG significant digits (truncation to DIG + 1, then half up).
void sigDigit(int M, DVector& v, int DIG);
