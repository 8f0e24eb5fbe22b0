// The support-probability block of the constrained information of the
// primary-trait likelihood under trait-dependent sampling, solved without
// forming it.
//
// With the free support probabilities q_0 .. q_{n1-2} (sum q = 1 expresses
// the last one, q_l, by the others), the block is
//     J_BB = Delta + G' M G,
// Delta = diag(1 / q_a^2), G of n0 + 1 rows: row t = phi0[t][a] / q_a -
// phi0[t][l] / q_l for each distinct non-sequenced value t, and a row of ones
// for the eliminated probability; M = diag(1 / c_t, 1 / q_l^2). By the
// Woodbury identity
//     J_BB^-1 = Delta^-1 - Delta^-1 G' H^-1 G Delta^-1,
//     H = M^-1 + G Delta^-1 G'  (order n0 + 1, LU-factorised once).
// Building costs O(n1 n0^2) and memory O(n1 n0); a solve O(n1 n0 + n0^2).
// The solver keeps phi0[t][a] / q_a (the rows of G before the last entry is
// taken off, which the likelihood scores need as well) and forms G's entries
// from it as it goes.
//
// The structured form pays when H is smaller than J_BB: the likelihood
// routines use it exactly when useStructuredSupport(n0, n1), and otherwise
// form and factorise the whole nuisance block.
#pragma once

#include <span>
#include <vector>

#include "numeric/factorization.h"
#include "numeric/matrix.h"

// The one rule: n0 + 1 < n1 - 1 (H smaller than J_BB).
bool useStructuredSupport(int n0, int n1);

class SupportBlockSolver {
public:
    SupportBlockSolver() = default;
    // phi0: the E-step's expected counts (n0 x n1: distinct non-sequenced
    // value by support point), q: the n1 support probabilities, counts: the
    // n0 counts c_t of the non-sequenced values. n1 >= 2. A row of zeros in
    // H throws NumericalExit ("Sigmatrix in ludcmp").
    SupportBlockSolver(ConstMatrixView phi0, std::span<const double> q, std::span<const int> counts);

    // n1 - 1, the order of J_BB.
    int size() const { return nB_; }
    // out = J_BB^-1 b (size() entries each); out may be b itself.
    void solve(std::span<const double> b, std::span<double> out) const;
    // phi0[t][i] / q_i (n0 x n1).
    ConstMatrixView phiByQ() const { return view(phiByQ_); }

private:
    int nB_ = 0, nG_ = 0;
    // n0 x n1; row t of G is phiByQ_ row t less its last entry (entries 0 ..
    // nB - 1), row n0 of G is all ones.
    Matrix phiByQ_;
    std::vector<double> invDelta_;  // q_a^2
    LuFactorization H_{Matrix()};
};
