// Multi-column score vectors of the primary trait (VT thresholds, SKAT
// variants, Tmax weight vectors): likelihood versions under trait-dependent
// sampling and least-squares versions.
#pragma once

#include <optional>

#include "numeric/containers.h"
#include "base/errors.h"
#include "stats/em_tds.h"
#include "stats/multi_ls.h"
#include "stats/prim_information.h"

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

// The null models depend only on the analysis sample (primary trait,
// covariates, non-sequenced values), not on the gene: a runner that tests many
// genes on the same sample fits them once and passes them to the overloads
// below, which give the same results as the routines above:
//
//     PrimMultiNullModel null_model;
//     fitPrimMultiNullModel(n, n10, n1, p, c10, y10, z, null_model);
//     for each gene (same n, n10, n1, p, c10, y10, z):
//         EM_prim_SKAT(null_model, z, MODEL, N_SNP, x, q, ...);
//
// Likelihood null model: the EM fit on z and its factorised nuisance
// information. Fitting prints nothing and throws nothing: each overload call
// prints the EM warning when the fit did not converge and rethrows a
// numerical exit met while fitting (before the warning) or while factorising
// (after the columns, when one of them survives the checks), exactly where a
// call of the routines above would, so that the console and the files are
// the same either way. The heavy work (EM, O(n1 n0^2) factorisation) is done
// once instead of once per gene.
struct PrimMultiNullModel {
    int n1 = 0, p = 0;
    PrimNullInfo info;
    std::optional<NumericalExit> failure;
    bool failedInFit = false;
};
void fitPrimMultiNullModel(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                           const DMatrix& z, PrimMultiNullModel& null_model);
// Earlier form of the same, kept for its callers: fitPrimNullInfo prints the
// EM warning (and throws a numerical exit) when it fits, and the overloads
// taking a PrimNullInfo print nothing; a caller that reuses the model prints
// the warning itself for the later genes.
void fitPrimNullInfo(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                     const DMatrix& z, PrimNullInfo& null_model);
void EM_prim_VTtest_fixThresh2(const PrimNullInfo& null_model, const DMatrix& z, int MODEL,
                               int N_SNP, const DMatrix& x, int N_UNIQ, const DVector& thresh,
                               const DVector& maf_hat, const DVector& q, int MAI_LB,
                               IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                               DMatrix& cov, int& EMconvergeN);
void EM_prim_SKAT(const PrimNullInfo& null_model, const DMatrix& z, int MODEL, int N_SNP,
                  const DMatrix& x, const DVector& q, int MAI_LB, IVector& mac_thresh,
                  IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov, int& EMconvergeN);
void EM_prim_MULTI(const PrimNullInfo& null_model, const DMatrix& z, int N_SNP, const DMatrix& x,
                   int n_weight, const DMatrix& wt, const DVector& q, int MAI_LB,
                   IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                   DMatrix& cov, int& EMconvergeN);

// Least-squares null model: the fit of y10[0 .. n1-1] on z.
void fitPrimLsNull(int n1, int p, const DVector& y10, const DMatrix& z, LsNullFit& null_model);

void EM_prim_VTtest_fixThresh2(const PrimMultiNullModel& null_model, const DMatrix& z, int MODEL,
                               int N_SNP, const DMatrix& x, int N_UNIQ, const DVector& thresh,
                               const DVector& maf_hat, const DVector& q, int MAI_LB,
                               IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                               DMatrix& cov, int& EMconvergeN);
void EM_prim_SKAT(const PrimMultiNullModel& null_model, const DMatrix& z, int MODEL, int N_SNP,
                  const DMatrix& x, const DVector& q, int MAI_LB, IVector& mac_thresh,
                  IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov, int& EMconvergeN);
void EM_prim_MULTI(const PrimMultiNullModel& null_model, const DMatrix& z, int N_SNP, const DMatrix& x,
                   int n_weight, const DMatrix& wt, const DVector& q, int MAI_LB,
                   IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                   DMatrix& cov, int& EMconvergeN);
void EM_prim_VTtest_naive_fixThresh2(const LsNullFit& null_model, const DMatrix& z, int MODEL,
                                     int N_SNP, const DMatrix& x, int N_UNIQ,
                                     const DVector& thresh, const DVector& maf_hat,
                                     const DVector& q, int MAI_LB, IVector& mac_thresh,
                                     IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov);
void EM_prim_SKAT_naive(const LsNullFit& null_model, const DMatrix& z, int MODEL, int N_SNP,
                        const DMatrix& x, int N_UNIQ, const DVector& q, int MAI_LB,
                        IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                        DMatrix& cov);
void EM_prim_MULTI_naive(const LsNullFit& null_model, const DMatrix& z, int N_SNP,
                         const DMatrix& x, int n_weight, const DMatrix& wt, const DVector& q,
                         int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work,
                         DVector& U, DMatrix& cov);
