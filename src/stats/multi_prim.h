// Multi-column score vectors of the primary trait (VT thresholds, SKAT
// variants, Tmax weight vectors): likelihood versions under trait-dependent
// sampling and least-squares versions.
#pragma once

#include "numeric/containers.h"
#include "stats/em_tds.h"

// Score vector and covariance of the first m1 columns of SZ (n1 x m: tested
// columns, then the p covariates) at the null fit `fit` (design z, m - m1 columns).
void getUCOV_prim(int n, int n10, int n1, int m, int m1, const TdsFit& fit, const DVector& y10,
                  const IVector& c10, const DMatrix& SZ, DVector& U, DMatrix& cov);

void EM_prim_VTtest_fixThresh2(int MODEL, int n, int n10, int n1, int p, int N_SNP,
                               const IVector& c10, const DVector& y10, const DMatrix& x,
                               const DMatrix& z, int N_UNIQ, const DVector& thresh,
                               const DVector& maf_hat, const DVector& q, int MAI_LB,
                               IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                               DMatrix& cov, int& EMconvergeN);
void EM_prim_VTtest_naive_fixThresh2(int MODEL, int n1, int p, int N_SNP, const DVector& y10,
                                     const DMatrix& x, const DMatrix& z, int N_UNIQ,
                                     const DVector& thresh, const DVector& maf_hat,
                                     const DVector& q, int MAI_LB, IVector& mac_thresh,
                                     IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov);
void EM_prim_SKAT(int MODEL, int n, int n10, int n1, int p, int N_SNP, const IVector& c10,
                  const DVector& y10, const DMatrix& x, const DMatrix& z, const DVector& q,
                  int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                  DMatrix& cov, int& EMconvergeN);
void EM_prim_SKAT_naive(int MODEL, int n1, int p, int N_SNP, const DVector& y10, const DMatrix& x,
                        const DMatrix& z, int N_UNIQ, const DVector& q, int MAI_LB,
                        IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                        DMatrix& cov);
// wt: n_weight x N_SNP.
void EM_prim_MULTI(int n, int n10, int n1, int p, int N_SNP, const IVector& c10,
                   const DVector& y10, const DMatrix& x, const DMatrix& z, int n_weight,
                   const DMatrix& wt, const DVector& q, int MAI_LB, IVector& mac_thresh,
                   IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov, int& EMconvergeN);
void EM_prim_MULTI_naive(int n1, int p, int N_SNP, const DVector& y10, const DMatrix& x,
                         const DMatrix& z, int n_weight, const DMatrix& wt, const DVector& q,
                         int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work,
                         DVector& U, DMatrix& cov);
