// Efficient scores and information of tested design columns at the null EM
// fit of the primary trait under trait-dependent sampling (Louis' formula for
// the observed information, support probabilities constrained to sum to 1).
//
// The nuisance block of the information (covariate coefficients, residual
// variance, support probabilities) depends only on the null fit and the
// covariates, not on the tested columns: it is built and LU-factorised once
// and reused. Each tested column then costs O(n0 n1 + (n1 + p)^2) instead of
// the O((n1 + p)^3) of inverting the whole information per gene; no matrix of
// order n1 + p + columns + 1 is formed.
#pragma once

#include <vector>

#include "numeric/containers.h"
#include "stats/em_tds.h"

// The null fit with the quantities of Louis' formula that do not depend on
// the tested columns.
struct PrimNullInfo {
    int n = 0, n10 = 0, n1 = 0, p = 0;
    TdsFit fit;
    std::vector<double> y10, c;          // trait values and their counts (n10)
    std::vector<double> e;               // y_i - mu_i (n1)
    std::vector<double> wq, ws;          // per-point weights of the eta-eta and eta-sigma^2 entries
    std::vector<double> R1;              // n1
    std::vector<double> vs;              // sigma^2 entry of the expected score of each trait value (n10)
    struct Column {
        std::vector<double> X;   // design column (n1)
        std::vector<double> v;   // eta entry of the expected score of each trait value (n10)
        std::vector<double> hv;  // sum_t v[n1+t] phi0[t][a] / c[n1+t] (n1)
    };
    std::vector<Column> zcols;           // the p covariate columns
    DMatrix F22;                         // LU factors of the nuisance information, 1-based
    IVector indx;
};

// z supplies the covariate columns z[i][col0 .. col0+p-1]; fit is the EM fit
// on those covariates.
void buildPrimNullInfo(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                       const TdsFit& fit, const DMatrix& z, int col0, PrimNullInfo& info);

// Score U[k] and efficient information cov[k][l] of the columns k of X
// (n1 x ncol) with active[k] != 0; other entries are left untouched.
void primEfficientScores(const PrimNullInfo& info, int ncol, const DMatrix& X,
                         const std::vector<char>& active, DVector& U, DMatrix& cov);
