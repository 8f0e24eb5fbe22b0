// Subject scores of the columns of the multi-score tests (VT thresholds,
// single variants for SKAT, weight vectors for Tmax) under the genetic
// models, with the per-subject minor-allele counts that the column checks
// use. A genotype below -0.1 is missing and is filled in from q = 1 - the
// observed minor-allele frequency.
#pragma once

#include "numeric/containers.h"

// Expected minor-allele count of a genotype: x itself, or 2 (1 - q) when missing.
double additiveGenotype(double x, double q);

// VT column: the variants with maf_hat[j] <= threshold. MODEL 2 dominant, 3
// recessive (through getS_REC_impute), anything else additive. mac[i] sums
// the genotypes >= 1 of those variants, truncated to int after each addition.
void vtColumn(int MODEL, int nsub, int N_SNP, const DMatrix& x, const DVector& maf_hat,
              double threshold, const DVector& q, DVector& S, IVector& mac);

// Codings of a single-variant (SKAT) column. They differ between the
// routine families at non-integer genotypes:
//   Primary:     dominant 1 if x > 0.5, recessive 1 if x > 1.5 (both families);
//   SecondaryEM: dominant 1 if x >= 1,  recessive 1 if x >= 2;
//   SecondaryLS: as Primary.
// Missing: dominant 1 - q^2, recessive (1 - q)^2, additive 2 (1 - q).
enum class SkatCoding { Primary, SecondaryEM, SecondaryLS };
// mac[i] = (int) x[i][c] when x[i][c] >= 1, else 0.
void skatColumn(SkatCoding coding, int MODEL, int nsub, int c, const DMatrix& x, const DVector& q,
                DVector& S, IVector& mac);

// Weighted column k of wt (additive): S[i] = sum_j g_ij wt[k][j]; mac as for
// VT over the variants with |wt[k][j]| > 1e-10.
void weightColumn(int nsub, int N_SNP, int k, const DMatrix& x, const DMatrix& wt,
                  const DVector& q, DVector& S, IVector& mac);

// Model argument of checkWarning2 for a column: 1 (recessive counting rule)
// when MODEL is 3, else 0.
inline int checkModel(int MODEL) { return MODEL == 3 ? 1 : 0; }

// Resizes a caller array to 0 .. size-1 when it is too small.
void ensureSize(DVector& v, int size);
void ensureSize(IVector& v, int size);
void ensureSize(DMatrix& m, int rows, int cols);
