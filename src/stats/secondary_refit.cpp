/*
 * Computes the derivative D of a secondary score with respect to the primary coefficients, and the
 * delta-method term D1' P D2 that the engine adds to two scores' covariance. Under Refit, the
 * constructor forms once per gene the parts every column shares: u_c'W0 G0, row e0 of G0, and
 * u_c'r. Then of() combines them with one column's W0'S, u'S and score U. Under Fixed, only the
 * scalars are stored and of() scales u'S.
 */
#include "stats/secondary_refit.h"

#include <cstddef>

SecondaryScoreDerivative::SecondaryScoreDerivative(SecondaryVariance variance,
                                                   const SecondaryNullView& null,
                                                   const PrimaryDesignView& primary)
    : variance_(variance),
      n2_(null.n2),
      k0_(static_cast<int>(null.z2.cols()) + 1),
      np_(static_cast<int>(primary.z1.cols()) + 1),
      alpha_(null.alpha),
      sigma2_(null.sigma2) {
    // Fixed needs only alpha and sigma2, so the shared vectors stay empty and of() must take its
    // Fixed branch.
    if (variance_ == SecondaryVariance::Fixed) return;
    const int p2 = k0_ - 1;
    // Row-major index into an np x k0 array: with k0 = 3, (c = 1, e = 2) is 5.
    const auto at = [](int row, int col, int cols) {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col);
    };
    // u_c'W0 and u_c'r.
    std::vector<double> uW0(static_cast<std::size_t>(np_ * k0_), 0.0);
    ur_.assign(static_cast<std::size_t>(np_), 0.0);
    for (int i = 0; i < n2_; ++i) {
        for (int c = 0; c < np_; ++c) {
            // A zero entry adds nothing to any of the three sums, so it is skipped.
            const double u = c == 0 ? primary.g1[i] : primary.z1[i][c - 1];
            if (u == 0.0) continue;
            uW0[at(c, 0, k0_)] += u * null.yw[i];
            for (int d = 0; d < p2; ++d) uW0[at(c, d + 1, k0_)] += u * null.z2[i][d];
            ur_[static_cast<std::size_t>(c)] += u * null.r[i];
        }
    }
    uW0G0_.assign(static_cast<std::size_t>(np_ * k0_), 0.0);
    for (int c = 0; c < np_; ++c)
        for (int e = 0; e < k0_; ++e) {
            double sum = 0.0;
            // Premultiplying by G0 here leaves of() one dot product with W0'S per primary column.
            for (int d = 0; d < k0_; ++d) sum += uW0[at(c, d, k0_)] * null.invA(static_cast<std::size_t>(d), static_cast<std::size_t>(e));
            uW0G0_[at(c, e, k0_)] = sum;
        }
    g0Row0_.assign(static_cast<std::size_t>(k0_), 0.0);
    for (int e = 0; e < k0_; ++e) g0Row0_[static_cast<std::size_t>(e)] = null.invA(0, static_cast<std::size_t>(e));
}

std::vector<double> SecondaryScoreDerivative::of(const std::vector<double>& w0S,
                                                 const std::vector<double>& uS, double U) const {
    std::vector<double> D(static_cast<std::size_t>(np_));
    if (variance_ == SecondaryVariance::Fixed) {
        const double ratio = alpha_ / sigma2_;
        for (int c = 0; c < np_; ++c) D[static_cast<std::size_t>(c)] = ratio * uS[static_cast<std::size_t>(c)];
        return D;
    }
    // (G0 W0'S)_0: the yw coefficient of S regressed on W0.
    double g0S0 = 0.0;
    for (int e = 0; e < k0_; ++e) g0S0 += g0Row0_[static_cast<std::size_t>(e)] * w0S[static_cast<std::size_t>(e)];
    for (int c = 0; c < np_; ++c) {
        const auto cc = static_cast<std::size_t>(c);
        double projected = 0.0;
        for (int e = 0; e < k0_; ++e)
            projected += uW0G0_[cc * static_cast<std::size_t>(k0_) + static_cast<std::size_t>(e)] *
                         w0S[static_cast<std::size_t>(e)];
        // The first quotient is S'dr_c / sigma2; the second subtracts U dsigma2_c / sigma2, the
        // change through sigma2.
        D[cc] = (alpha_ * (uS[cc] - projected) + g0S0 * ur_[cc]) / sigma2_ -
                U * (2.0 / n2_) * alpha_ * ur_[cc] / sigma2_;
    }
    return D;
}

// P must have at least size(D1) rows and columns, and D2 at least size(D1) entries.
double primaryDeltaTerm(const std::vector<double>& D1, const DMatrix& P, const std::vector<double>& D2) {
    double sum = 0.0;
    const int np = static_cast<int>(D1.size());
    for (int a = 0; a < np; ++a)
        for (int b = 0; b < np; ++b)
            sum += D1[static_cast<std::size_t>(a)] * P[a][b] * D2[static_cast<std::size_t>(b)];
    return sum;
}
