/*
 * Reference least-squares fits built directly from subject rows. nullFitOf wraps
 * fitLeastSquaresNull and turns a failed factorisation into a singular-matrix exit.
 * linearScoreTest takes residuals, the inverse cross-product and the error variance from that null
 * fit and forms U, V and T. linearEffectEstimate instead refits with S as an extra first column
 * and inverts the full cross-product matrix.
 */
#include "support/least_squares_reference.h"

#include <cmath>
#include <cstddef>
#include <span>

#include "base/errors.h"
#include "numeric/linalg.h"
#include "numeric/matrix.h"

namespace {

// (X'X)^-1 and X'y for X_i = (S[i], z[i][0..D-1]), returned 1-based as invv
// leaves it.
void crossProductsWithScore(int N, int D, const DVector& y, const DVector& S, const DMatrix& z, DMatrix& inv,
                            DVector& Xy) {
    // K counts the S column plus the D columns of z. The matrix is allocated one larger for
    // 1-based use.
    const int K = D + 1;
    inv = dmatrix(0, K, 0, K);
    Xy = dvector(0, K - 1);
    DVector row = dvector(0, K - 1);
    for (int i = 0; i < N; i++) {
        row[0] = S[i];
        for (int d = 0; d < D; d++) row[d + 1] = z[i][d];
        for (int a = 0; a < K; a++) {
            Xy[a] += y[i] * row[a];
            for (int b = 0; b < K; b++) inv[a + 1][b + 1] += row[a] * row[b];
        }
    }
    invv(inv, K);
}

}  // namespace

LeastSquaresNullFit nullFitOf(int N, int D, const DVector& y, const DMatrix& z) {
    const auto n = static_cast<std::size_t>(N);
    LeastSquaresNullFit fit = fitLeastSquaresNull(std::span<const double>(y.data(), n),
                                                  view(z).block(0, 0, n, static_cast<std::size_t>(D)));
    if (fit.status != FactorStatus::Ok) throw NumericalExit::singularMatrix();
    return fit;
}

LinearScore linearScoreTest(int N, int D, const DVector& y, const DVector& S, const DMatrix& z) {
    const LeastSquaresNullFit null = nullFitOf(N, D, y, z);
    const std::vector<double>& e = null.residuals;
    const Matrix& Iz = null.inverseCrossProduct;
    const double sigma2 = null.errorVariance;

    DVector SZ = dvector(0, D - 1);
    double V1 = 0.0;
    double U = 0.0;
    for (int i = 0; i < N; i++) {
        // SZ accumulates z'S, used in the projection term of V.
        for (int d = 0; d < D; d++) SZ[d] += S[i] * z[i][d];
        V1 += S[i] * S[i];
        U += e[i] * S[i];
    }
    double quad = 0.0;
    for (int d = 0; d < D; d++)
        for (int f = 0; f < D; f++) quad += SZ[d] * Iz(d, f) * SZ[f];
    // Removes the part of S'S explained by z, then scales by the null error variance.
    const double V = (V1 - quad) * sigma2;
    LinearScore out;
    out.U = U;
    out.V = V;
    out.T = U / std::sqrt(V);
    out.errorVariance = sigma2;
    return out;
}

EffectEstimate linearEffectEstimate(int N, int D, const DVector& y, const DVector& S, const DMatrix& z) {
    DMatrix inv;
    DVector Xy;
    crossProductsWithScore(N, D, y, S, z, inv, Xy);
    const int K = D + 1;
    DVector beta = dvector(0, K - 1);
    for (int a = 0; a < K; a++)
        for (int b = 0; b < K; b++) beta[a] += inv[a + 1][b + 1] * Xy[b];
    double rss = 0.0;
    for (int i = 0; i < N; i++) {
        double fit = beta[0] * S[i];
        for (int d = 0; d < D; d++) fit += beta[d + 1] * z[i][d];
        const double r = y[i] - fit;
        rss += r * r;
    }
    // S is column 0, so its variance entry sits at the 1-based position [1][1]. The standard error
    // is sqrt(RSS / N times that entry).
    return EffectEstimate{beta[0], std::sqrt(rss / N * inv[1][1])};
}
