// Efficient scores and information of tested design columns at the null EM
// fit of the primary trait under trait-dependent sampling (Louis' formula for
// the observed information, support probabilities constrained to sum to 1).
//
// The nuisance block F22 of the information (covariate coefficients, residual
// variance, support probabilities) depends only on the null fit and the
// covariates, not on the tested columns: it is factorised once and reused,
// and no matrix of order n1 + p + columns + 1 is formed.
//
// Its support-probability block is a diagonal plus a matrix of rank n0 + 1
// (one term per distinct non-sequenced value and one from the constraint), so
// when useStructuredSupport(n0, n1) it is solved by the Woodbury identity
// (SupportBlockSolver) and a Schur complement on the p + 1 other parameters:
// O(n1 n0^2) to factorise, memory O(n1 n0), O(n1 n0) per solve. Otherwise
// F22 is formed (order n1 + p) and LU-factorised: O(n1^3), O((n1 + p)^2) per
// solve.
#pragma once

#include <vector>

#include "numeric/containers.h"
#include "numeric/matrix.h"
#include "stats/em_tds.h"
#include "stats/support_solver.h"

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

    // Nuisance parameters in the order: covariates, sigma^2 (the p + 1 "head"
    // parameters), free support probabilities q_0 .. q_{n1-2}.
    bool structured = false;
    // Dense: LU factors of F22, 1-based, order p + n1.
    DMatrix F22;
    IVector indx;
    // Structured: the support block M solved by the Woodbury identity.
    SupportBlockSolver support;
    DMatrix headSupport;                 // F22 head-support block B, (p + 1) x (n1 - 1)
    DMatrix supportSolvedHead;           // M^-1 B', (n1 - 1) x (p + 1)
    DMatrix schur;                       // LU of A - B M^-1 B', 1-based, order p + 1
    IVector schurIndx;
};

// Automatic: structured exactly when useStructuredSupport(n0, n1).
enum class NuisanceMethod { Automatic, Dense, Structured };

// The covariate columns are sample.z[i][firstColumn .. firstColumn + p - 1]
// with p = sample.p; fit is the EM fit on those covariates. `support`, when
// given, is the support-block solver of this fit (SupportBlockSolver of its
// phi0, q and counts, built elsewhere), taken over instead of built again.
PrimNullInfo buildPrimNullInfo(const TdsSample& sample, const TdsFit& fit, int firstColumn = 0,
                               NuisanceMethod method = NuisanceMethod::Automatic,
                               const SupportBlockSolver* support = nullptr);

// Replaces g[1 .. p + n1] by F22^-1 g.
void solveNuisance(const PrimNullInfo& info, DVector& g);

// Score U[k] and efficient information cov[k][l] of the columns k of X
// (n1 x ncol) with active[k] != 0; other entries are left untouched.
void primEfficientScores(const PrimNullInfo& info, int ncol, const ColumnMatrix& X,
                         const std::vector<char>& active, DVector& U, DMatrix& cov);
