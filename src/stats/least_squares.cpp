// Least-squares fits and score statistics of the primary trait. The
// cross-product matrix is inverted through its LU factorisation; variances
// divide by N.
#include "stats/least_squares.h"

#include <cassert>
#include <cmath>
#include <utility>

// Both passes weight each entry by its count, and the divisor is the total count rather than the
// count less one. For example, freq {2, 1} and x {0, 3} give total 3, mean 1, ss = 2·1 + 1·4 = 6
// and variance 2. With no entries, or every count zero, total is 0 and the result is NaN.
double countWeightedVariance(std::span<const int> freq, std::span<const double> x) {
    assert(freq.size() == x.size());
    double total = 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); i++) {
        total += freq[i];
        sum += freq[i] * x[i];
    }
    const double mean = sum / total;
    double ss = 0.0;
    for (std::size_t i = 0; i < x.size(); i++) ss += freq[i] * (x[i] - mean) * (x[i] - mean);
    return ss / total;
}

// One pass over the subjects builds z'z and z'y, and z'z is LU-factorised. gamma = (z'z)^-1 z'y
// then gives the residuals and RSS / N. The inverse is kept in the result because lsColumnScores
// reuses it as Iz for every column set scored against this fit.
LeastSquaresNullFit fitLeastSquaresNull(std::span<const double> y, ConstMatrixView z) {
    assert(y.size() == z.rows);
    const std::size_t N = z.rows;
    const std::size_t D = z.cols;
    // z'z and z'y, each sum over the subjects in order.
    Matrix crossProduct(D, D);
    std::vector<double> zy(D, 0.0);
    for (std::size_t i = 0; i < N; i++) {
        const std::span<const double> row = z.row(i);
        for (std::size_t a = 0; a < D; a++) {
            zy[a] += y[i] * row[a];
            for (std::size_t b = 0; b < D; b++) crossProduct(a, b) += row[a] * row[b];
        }
    }
    const LuFactorization lu(std::move(crossProduct));
    LeastSquaresNullFit out;
    out.status = lu.status();
    // A failed factorisation returns before the inverse is formed, so residuals stay empty and
    // errorVariance stays 0.
    if (out.status != FactorStatus::Ok) return out;
    out.inverseCrossProduct = lu.inverse();
    const Matrix& Iz = out.inverseCrossProduct;
    std::vector<double> gamma(D, 0.0);
    for (std::size_t d = 0; d < D; d++)
        for (std::size_t e = 0; e < D; e++) gamma[d] += Iz(d, e) * zy[e];
    out.residuals.resize(N);
    double ss = 0.0;
    for (std::size_t i = 0; i < N; i++) {
        const std::span<const double> row = z.row(i);
        double fit = 0.0;
        for (std::size_t d = 0; d < D; d++) fit += gamma[d] * row[d];
        out.residuals[i] = y[i] - fit;
        ss += out.residuals[i] * out.residuals[i];
    }
    // The divisor is N, not N - D. lsColumnScores rescales it to RSS / (N - p) where it needs
    // that.
    out.errorVariance = ss / N;
    return out;
}
