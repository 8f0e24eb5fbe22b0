// Gene-level p-values of a score vector: maximum of standardised scores
// (multivariate normal) and the SKAT quadratic form (Davies).
#pragma once

#include "numeric/containers.h"

// method 1: max |U_i / sqrt(V_ii)|; method 2: SKAT Q = sum weight_i U_i^2.
// pvalue -999.0 when no score has positive variance. inform > 0 when the
// p-value may not be accurate.
void QUAV_metaPval_v2(int method, int n_thresh, const DVector& U, const DMatrix& V,
                      const DVector& weight, double& T, double& pvalue, int& inform);
void SKAT(int m, const DVector& S, const DMatrix& covS, const DVector& weight, double& T,
          double& T_pvalue, int& errorInd);
// Sigma 1-based [1..N_WT][1..N_WT].
double mvn_pvalue(int N_WT, double wstat_max, const DMatrix& Sigma, int& inform);
