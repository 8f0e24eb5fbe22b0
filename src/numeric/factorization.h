// Factorisations of small dense square matrices, as objects that report their
// status instead of ending the program.
//
// LuFactorization: Crout's method with partial pivoting on implicitly scaled
// rows (Numerical Recipes in C, 2nd ed., 2.3), zero-based. Its operations
// are those of ludcmp, lubksb, invv and Determinant (numeric/linalg.h) in the
// same order, so its results equal theirs bit for bit: among rows of equal
// scaled magnitude the last is taken as pivot, and a zero pivot is replaced
// by 1e-40. Singular means a row of zeros (the case where ludcmp stops the
// program); a matrix singular otherwise factorises with a 1e-40 pivot.
//
// CholeskyFactorization: A = L L' for a symmetric positive definite A
// (column by column, reading the lower triangle of A). A pivot that is not
// positive (or not a number) stops it with NotPositiveDefinite at that row.
//
// solve, inverse and determinant require status() == Ok (asserted in debug
// builds), except determinant, which is 0 when Singular.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "numeric/matrix.h"

enum class FactorStatus { Ok, Singular, NotPositiveDefinite };

class LuFactorization {
public:
    explicit LuFactorization(Matrix a);
    FactorStatus status() const { return status_; }
    std::size_t order() const { return lu_.rows(); }
    // b (order() entries) is replaced by the solution of A x = b.
    void solve(std::span<double> b) const;
    // A^-1, solved column by column.
    Matrix inverse() const;
    // det A: the permutation's sign times the product of the pivots.
    double determinant() const;

private:
    Matrix lu_;                      // L below the diagonal (unit diagonal implied), U on and above
    std::vector<std::size_t> pivot_; // row exchanged with row j at step j
    double sign_ = 1.0;              // sign of the permutation; 0 when Singular
    FactorStatus status_ = FactorStatus::Ok;
};

class CholeskyFactorization {
public:
    explicit CholeskyFactorization(Matrix a);
    FactorStatus status() const { return status_; }
    // The row whose pivot was not positive, when NotPositiveDefinite.
    std::optional<std::size_t> failedPivot() const { return failedPivot_; }
    std::size_t order() const { return l_.rows(); }
    // b (order() entries) is replaced by the solution of A x = b.
    void solve(std::span<double> b) const;

private:
    Matrix l_;  // L on and below the diagonal
    FactorStatus status_ = FactorStatus::Ok;
    std::optional<std::size_t> failedPivot_;
};
