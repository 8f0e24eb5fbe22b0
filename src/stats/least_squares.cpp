// Least-squares fits and score statistics of the primary trait. Cross-product
// matrices are inverted by invv in 1-based copies; variances divide by N.
#include "stats/least_squares.h"

#include <cmath>

#include "numeric/linalg.h"

namespace {

// (z'z)^-1 and z'y, returned 1-based as invv leaves it.
void crossProducts(int N, int D, const DVector& y, const DMatrix& z, DMatrix& inv, DVector& Xy) {
    const int K = D;
    inv = dmatrix(0, K, 0, K);
    Xy = dvector(0, K - 1);
    DVector row = dvector(0, K - 1);
    for (int i = 0; i < N; i++) {
        for (int d = 0; d < D; d++) row[d] = z[i][d];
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
    crossProducts(N, D, y, z, inv, YZ);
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
