// SKAT-O p-value (Lee, Wu and Lin, Biostatistics 2012) of weighted scores
// S ~ N(0, Phi) under the null, computed exactly rather than by the paper's
// moment-matched approximation.
//
// For rho in kSkatoRhos, Q_rho = (1 - rho) S'S + rho (1'S)^2, and p_rho is the
// upper tail of Q_rho's own chi-square mixture (eigenvalues of
// K^{1/2} Phi K^{1/2}, K = (1 - rho) I + rho 11'), by pvalue/mixture_tail.h;
// rho = 1 is the burden test (1'S)^2 / 1'Phi1 against chi2_1. The statistic
// is T = min p_rho and the p-value P(min_rho p_rho <= T).
//
// With eta0 = 1'S / sqrt(1'Phi1) (its square chi2_1) and S = R + a eta0,
// a = Phi1 / sqrt(1'Phi1), R independent of eta0 with covariance
// Phi_R = Phi - Phi11'Phi / 1'Phi1, "some Q_rho reaches its (1 - T) quantile
// q_rho" is "S'S >= min_{rho<1} (q_rho - rho 1'Phi1 x) / (1 - rho)" given
// eta0^2 = x, for x below the burden quantile x_1 (beyond it the burden test
// alone rejects). Given eta0 = sqrt(x), S'S is exactly
//   sum_k lambda_k chi2_1(c_k^2 x / lambda_k) + d x
// (lambda_k, e_k the eigenpairs of Phi_R, c_k = e_k'a, d the part of a'a in
// Phi_R's null space), so
//   p = T + int_0^{x_1} P(S'S >= threshold(x) | x) f_{chi2_1}(x) dx,
// integrated adaptively in sqrt(x) between the kinks of the threshold, where
// it is 1 exactly once the threshold is below d x. Each q_rho is the exact
// quantile of its mixture. The result is kept within [T, min(1, 8 T)] (the
// union bound over the eight tests).
#pragma once

#include <array>
#include <optional>

#include "numeric/containers.h"

inline constexpr std::array<double, 8> kSkatoRhos = {0.0, 0.01, 0.04, 0.09, 0.16, 0.25, 0.5, 1.0};

struct SkatoPvalue {
    std::array<std::optional<double>, 8> perRho;  // p_rho; empty where undefined
    std::optional<double> minimum;                // T = min p_rho, when all are defined
    std::optional<double> rho;                    // the smallest rho with p_rho = T
    std::optional<double> pvalue;                 // in [T, min(1, 8 T)], never 0
    // Every tail, quantile and integral met its tolerance and the integral
    // stayed within the bounds.
    bool accurate = true;
};

// m weighted scores S (0-based) and their covariance Phi ([0..m-1][0..m-1]).
SkatoPvalue skatoPvalue(int m, const DVector& S, const DMatrix& Phi);

// The burden test of the same scores, (1'S)^2 / 1'Phi1 against chi2_1 (the
// rho = 1 test); empty when 1'Phi1 is 0 up to rounding (below 1e-10 of the
// trace of Phi).
std::optional<double> burdenPvalue(int m, const DVector& S, const DMatrix& Phi);

// P(chi2_1 > x), for x >= 0, to full relative precision in the tail.
double chisq1Upper(double x);
