// Least-squares fits and score statistics of the primary trait. Cross-product
// matrices are inverted by invv in 1-based copies; variances divide by N.
#include "stats/least_squares.h"

#include <cmath>

#include "numeric/linalg.h"

namespace {

// (X'X)^-1 and X'y for the design X_i = (lead[i] if given, z[i][0..D-1]),
// returned 1-based as invv leaves it.
void crossProducts(int N, int D, const DVector& y, const DVector* lead, const DMatrix& z,
                   DMatrix& inv, DVector& Xy) {
    const int off = lead ? 1 : 0;
    const int K = D + off;
    inv = dmatrix(0, K, 0, K);
    Xy = dvector(0, K - 1);
    DVector row = dvector(0, K - 1);
    for (int i = 0; i < N; i++) {
        if (lead) row[0] = (*lead)[i];
        for (int d = 0; d < D; d++) row[d + off] = z[i][d];
        for (int a = 0; a < K; a++) {
            Xy[a] += y[i] * row[a];
            for (int b = 0; b < K; b++) inv[a + 1][b + 1] += row[a] * row[b];
        }
    }
    invv(inv, K);
}

}  // namespace

double countWeightedVariance(int n, const IVector& freq, const DVector& x) {
    double total = 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; i++) {
        total += freq[i];
        sum += freq[i] * x[i];
    }
    const double mean = sum / total;
    double ss = 0.0;
    for (int i = 0; i < n; i++) ss += freq[i] * (x[i] - mean) * (x[i] - mean);
    return ss / total;
}

LeastSquaresNullFit fitLeastSquaresNull(int N, int D, const DVector& y, const DMatrix& z) {
    LeastSquaresNullFit out;
    out.residuals = dvector(0, N - 1);
    out.inverseCrossProduct = dmatrix(0, D - 1, 0, D - 1);
    DVector& centerY = out.residuals;
    DMatrix& Iz = out.inverseCrossProduct;
    DMatrix inv;
    DVector YZ;
    crossProducts(N, D, y, nullptr, z, inv, YZ);
    DVector gamma = dvector(0, D - 1);
    for (int d = 0; d < D; d++) {
        for (int e = 0; e < D; e++) {
            Iz[d][e] = inv[d + 1][e + 1];
            gamma[d] += inv[d + 1][e + 1] * YZ[e];
        }
    }
    double ss = 0.0;
    for (int i = 0; i < N; i++) {
        double fit = 0.0;
        for (int d = 0; d < D; d++) fit += gamma[d] * z[i][d];
        centerY[i] = y[i] - fit;
        ss += centerY[i] * centerY[i];
    }
    out.errorVariance = ss / N;
    return out;
}

LinearScore linearScoreTest(int N, int D, const DVector& y, const DVector& S, const DMatrix& z) {
    const LeastSquaresNullFit null = fitLeastSquaresNull(N, D, y, z);
    const DVector& e = null.residuals;
    const DMatrix& Iz = null.inverseCrossProduct;
    const double sigma2 = null.errorVariance;

    DVector SZ = dvector(0, D - 1);
    double V1 = 0.0;
    double U = 0.0;
    for (int i = 0; i < N; i++) {
        for (int d = 0; d < D; d++) SZ[d] += S[i] * z[i][d];
        V1 += S[i] * S[i];
        U += e[i] * S[i];
    }
    double quad = 0.0;
    for (int d = 0; d < D; d++)
        for (int f = 0; f < D; f++) quad += SZ[d] * Iz[d][f] * SZ[f];
    const double V = (V1 - quad) * sigma2;
    LinearScore out;
    out.U = U;
    out.V = V;
    out.T = U / std::sqrt(V);
    out.errorVariance = sigma2;
    return out;
}

EffectEstimate linearEffectEstimate(int N, int D, const DVector& y, const DVector& S,
                                    const DMatrix& z) {
    DMatrix inv;
    DVector Xy;
    crossProducts(N, D, y, &S, z, inv, Xy);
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
    return EffectEstimate{beta[0], std::sqrt(rss / N * inv[1][1])};
}
