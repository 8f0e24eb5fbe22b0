// Crout LU with implicit partial pivoting (Numerical Recipes in C, 2nd ed.,
// 2.3) and the Cholesky factorisation, zero-based. The LU keeps ludcmp's,
// lubksb's, invv's and Determinant's operations in their order (linalg.cpp).
#include "numeric/factorization.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace {

constexpr double kTinyPivot = 1.0e-40;

}  // namespace

LuFactorization::LuFactorization(Matrix a) : lu_(std::move(a)) {
    assert(lu_.rows() == lu_.cols());
    const std::size_t n = lu_.rows();
    Matrix& m = lu_;
    // Implicit scaling: each row by its largest magnitude.
    std::vector<double> scale(n);
    for (std::size_t i = 0; i < n; i++) {
        double big = 0.0;
        for (std::size_t j = 0; j < n; j++) {
            const double temp = std::fabs(m(i, j));
            if (temp > big) big = temp;
        }
        if (big == 0.0) {
            // A row of zeros: the matrix is kept as given.
            status_ = FactorStatus::Singular;
            sign_ = 0.0;
            return;
        }
        scale[i] = 1.0 / big;
    }
    pivot_.assign(n, 0);
    for (std::size_t j = 0; j < n; j++) {
        for (std::size_t i = 0; i < j; i++) {
            double sum = m(i, j);
            for (std::size_t k = 0; k < i; k++) sum -= m(i, k) * m(k, j);
            m(i, j) = sum;
        }
        double big = 0.0;
        std::size_t imax = j;
        for (std::size_t i = j; i < n; i++) {
            double sum = m(i, j);
            for (std::size_t k = 0; k < j; k++) sum -= m(i, k) * m(k, j);
            m(i, j) = sum;
            const double dum = scale[i] * std::fabs(sum);
            // >=: among equal scaled magnitudes the last row wins.
            if (dum >= big) {
                big = dum;
                imax = i;
            }
        }
        if (j != imax) {
            for (std::size_t k = 0; k < n; k++) std::swap(m(imax, k), m(j, k));
            sign_ = -sign_;
            scale[imax] = scale[j];
        }
        pivot_[j] = imax;
        if (m(j, j) == 0.0) m(j, j) = kTinyPivot;
        if (j + 1 != n) {
            const double dum = 1.0 / m(j, j);
            for (std::size_t i = j + 1; i < n; i++) m(i, j) *= dum;
        }
    }
}

void LuFactorization::solve(std::span<double> b) const {
    assert(status_ == FactorStatus::Ok && b.size() == order());
    const std::size_t n = order();
    const Matrix& m = lu_;
    // Forward substitution, starting at the first non-zero entry of b.
    std::size_t first = n;  // none yet
    for (std::size_t i = 0; i < n; i++) {
        const std::size_t ip = pivot_[i];
        double sum = b[ip];
        b[ip] = b[i];
        if (first < n) {
            for (std::size_t j = first; j < i; j++) sum -= m(i, j) * b[j];
        } else if (sum != 0.0) {
            first = i;
        }
        b[i] = sum;
    }
    for (std::size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (std::size_t j = i + 1; j < n; j++) sum -= m(i, j) * b[j];
        b[i] = sum / m(i, i);
    }
}

Matrix LuFactorization::inverse() const {
    assert(status_ == FactorStatus::Ok);
    const std::size_t n = order();
    Matrix inv(n, n);
    std::vector<double> col(n);
    for (std::size_t j = 0; j < n; j++) {
        std::fill(col.begin(), col.end(), 0.0);
        col[j] = 1.0;
        solve(col);
        for (std::size_t i = 0; i < n; i++) inv(i, j) = col[i];
    }
    return inv;
}

double LuFactorization::determinant() const {
    // When Singular, sign_ is 0 and lu_ the matrix as given, as Determinant
    // multiplies them.
    double d = sign_;
    for (std::size_t j = 0; j < order(); j++) d *= lu_(j, j);
    return d;
}

CholeskyFactorization::CholeskyFactorization(Matrix a) : l_(std::move(a)) {
    assert(l_.rows() == l_.cols());
    const std::size_t n = l_.rows();
    Matrix& m = l_;
    for (std::size_t j = 0; j < n; j++) {
        double pivot = m(j, j);
        for (std::size_t k = 0; k < j; k++) pivot -= m(j, k) * m(j, k);
        if (!(pivot > 0.0)) {
            status_ = FactorStatus::NotPositiveDefinite;
            failedPivot_ = j;
            return;
        }
        const double root = std::sqrt(pivot);
        m(j, j) = root;
        for (std::size_t i = j + 1; i < n; i++) {
            double sum = m(i, j);
            for (std::size_t k = 0; k < j; k++) sum -= m(i, k) * m(j, k);
            m(i, j) = sum / root;
        }
        for (std::size_t k = j + 1; k < n; k++) m(j, k) = 0.0;
    }
}

void CholeskyFactorization::solve(std::span<double> b) const {
    assert(status_ == FactorStatus::Ok && b.size() == order());
    const std::size_t n = order();
    const Matrix& m = l_;
    for (std::size_t i = 0; i < n; i++) {  // L y = b
        double sum = b[i];
        for (std::size_t k = 0; k < i; k++) sum -= m(i, k) * b[k];
        b[i] = sum / m(i, i);
    }
    for (std::size_t i = n; i-- > 0;) {  // L' x = y
        double sum = b[i];
        for (std::size_t k = i + 1; k < n; k++) sum -= m(k, i) * b[k];
        b[i] = sum / m(i, i);
    }
}
