// Multi-column score vectors of a secondary trait: likelihood versions under
// trait-dependent sampling (primary fit by EM, secondary least squares on the
// primary residual) and least-squares versions.
#pragma once

#include "numeric/containers.h"

// Likelihood version taking thresh, maf_hat and N_UNIQ on top of the shared inputs. It returns
// mac_thresh, mai_thresh, n_work, U, cov and EMconvergeN through non-const references. Until a
// strong definition is linked, the weak definition in pending_stubs.cpp throws instead of filling
// them.
void EM_sec_VTtest_fixThresh2_v2(int MODEL, int n, int n10, int n1, int n2, int p1, int p2,
                                 int N_SNP, const IVector& c10, const DVector& y10,
                                 const DVector& y2, const DMatrix& x, const DMatrix& z1,
                                 const DMatrix& z2, int N_UNIQ, const DVector& thresh,
                                 const DVector& maf_hat, const DVector& q, int MAI_LB,
                                 IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                                 DMatrix& cov, int& EMconvergeN);
// Same parameter list as EM_sec_VTtest_fixThresh2_v2 but without thresh and maf_hat. It writes the
// same six outputs through references.
void EM_sec_SKAT2_v2(int MODEL, int n, int n10, int n1, int n2, int p1, int p2, int N_SNP,
                     const IVector& c10, const DVector& y10, const DVector& y2, const DMatrix& x,
                     const DMatrix& z1, const DMatrix& z2, int N_UNIQ, const DVector& q,
                     int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work,
                     DVector& U, DMatrix& cov, int& EMconvergeN);
// Takes n_weight and the matrix wt where the other two likelihood versions take MODEL, N_UNIQ and
// threshold inputs. The outputs are unchanged, including EMconvergeN.
void EM_sec_MULTI(int n, int n10, int n1, int n2, int p1, int p2, int N_SNP, const IVector& c10,
                  const DVector& y10, const DVector& y2, const DMatrix& x, const DMatrix& z1,
                  const DMatrix& z2, int n_weight, const DMatrix& wt, const DVector& q,
                  int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work, DVector& U,
                  DMatrix& cov, int& EMconvergeN);

// Least-squares counterpart of EM_sec_VTtest_fixThresh2_v2. It takes n2, p and a single z in place
// of n, n10, n1, c10, p1, p2, z1 and z2. It reports no EMconvergeN.
void EM_sec_VTtest_naive_fixThresh2(int MODEL, int n2, int p, int N_SNP, const DVector& y10,
                                    const DVector& y2, const DMatrix& x, const DMatrix& z,
                                    int N_UNIQ, const DVector& thresh, const DVector& maf_hat,
                                    const DVector& q, int MAI_LB, IVector& mac_thresh,
                                    IVector& mai_thresh, int& n_work, DVector& U, DMatrix& cov);
// Least-squares counterpart of EM_sec_SKAT2_v2, with the same reduced inputs as
// EM_sec_VTtest_naive_fixThresh2. Its five outputs are written through references.
void EM_sec_SKAT_naive(int MODEL, int n2, int p, int N_SNP, const DVector& y10, const DVector& y2,
                       const DMatrix& x, const DMatrix& z, int N_UNIQ, const DVector& q,
                       int MAI_LB, IVector& mac_thresh, IVector& mai_thresh, int& n_work,
                       DVector& U, DMatrix& cov);
// Least-squares counterpart of EM_sec_MULTI, taking n_weight and wt. It has no MODEL and no
// EMconvergeN.
void EM_sec_MULTI_naive(int n2, int p, int N_SNP, const DVector& y10, const DVector& y2,
                        const DMatrix& x, const DMatrix& z, int n_weight, const DMatrix& wt,
                        const DVector& q, int MAI_LB, IVector& mac_thresh, IVector& mai_thresh,
                        int& n_work, DVector& U, DMatrix& cov);

// Covariance of the scores of two columns (subject scores S1, S2) in the
// likelihood family; inv_A is 1-based (order p2 + 1), Omega1 the primary
// fit's covariance.
double EM_sec_v2_cov(int n2, int p1, int p2, const DVector& yw, const DMatrix& z1,
                     const DMatrix& z2, const DMatrix& inv_A, const DVector& S0,
                     const DVector& S1, const DVector& S2, double R_sigma22_tilt, double R_alpha,
                     const DMatrix& Omega1);
