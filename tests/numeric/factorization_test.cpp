/*
 * Checks the zero-based LuFactorization against the one-based ludcmp, lubksb, invv and Determinant
 * routines bit for bit, and checks it and CholeskyFactorization against GSL within a relative
 * tolerance. The same case list feeds both LU tests: cases flagged not regular are compared only
 * bit for bit. Further tests check the failure reports: Singular for a zero row, and
 * NotPositiveDefinite with the index of the failing pivot.
 */
#include <gtest/gtest.h>

#include <gsl/gsl_linalg.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/factorization.h"
#include "numeric/linalg.h"

namespace {

struct Case {
    std::string name;
    std::vector<std::vector<double>> a;
    std::vector<double> b;
    bool regular;  // well conditioned: checked against GSL too
};

// Entries are standard normal draws from a seeded mt19937, so each seed always gives the same
// matrix.
std::vector<std::vector<double>> randomMatrix(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd;
    std::vector<std::vector<double>> a(n, std::vector<double>(n));
    for (auto& row : a)
        for (double& v : row) v = nd(rng);
    return a;
}

std::vector<Case> luCases() {
    return {
        {"two by two", {{4, 7}, {2, 6}}, {1, 2}, true},
        {"random six by six", randomMatrix(6, 7), {0.3, -1.2, 2.5, 0.0, 1.1, -0.7}, true},
        // Every row has the same scaled magnitude in column 0: the last is the pivot.
        {"pivot tie", {{1, 0, 0}, {1, 0.5, 0}, {1, 1, 1}}, {1, 2, 3}, true},
        // The forward substitution starts at the first non-zero entry.
        {"leading zeros in b", {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}}, {0, 0, 1}, true},
        {"rows of very different scale", {{1e-9, 2e-9, 0}, {3, 1, 4e6}, {5, 9, 2}}, {1, 0, -2}, true},
        // Singular without a zero row: the zero pivot becomes 1e-40.
        {"tiny pivot", {{1, 2}, {2, 4}}, {1, 2}, false},
    };
}

// Treats the input as square and takes both dimensions from its number of rows.
Matrix toMatrix(const std::vector<std::vector<double>>& a) {
    Matrix m(a.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j) m(i, j) = a[i][j];
    return m;
}

DMatrix toOneBased(const std::vector<std::vector<double>>& a) {
    const int n = static_cast<int>(a.size());
    // Allocates indices 0..n in both directions so that the one-based routines can use 1..n,
    // leaving row 0 and column 0 unused.
    DMatrix m = dmatrix(0, n, 0, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i + 1][j + 1] = a[i][j];
    return m;
}

::testing::AssertionResult sameBits(double x, double y) {
    // Comparing bit patterns is stricter than ==: 0.0 and -0.0 differ here, which matters for the
    // signed-zero determinants below.
    if (std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << x << " and " << y << " differ in their bits";
}

}  // namespace

// The LU object does ludcmp's, lubksb's, invv's and Determinant's operations
// in their order: solutions, inverses and determinants are the same bits.
TEST(LuFactorization, EqualsTheOneBasedRoutinesBitForBit) {
    for (const Case& c : luCases()) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.a.size());
        const LuFactorization lu(toMatrix(c.a));
        ASSERT_EQ(lu.status(), FactorStatus::Ok);

        // ludcmp overwrites a with its factors and indx with the row permutation, and lubksb then
        // overwrites x with the solution. This is why the inverse and the determinant each start
        // from a fresh copy.
        DMatrix a = toOneBased(c.a);
        IVector indx = ivector(1, n);
        ludcmp(a, n, indx);
        DVector x = dvector(1, n);
        for (int i = 0; i < n; ++i) x[i + 1] = c.b[i];
        lubksb(a, n, indx, x);
        std::vector<double> y = c.b;
        lu.solve(y);
        for (int i = 0; i < n; ++i) EXPECT_TRUE(sameBits(y[i], x[i + 1])) << "solution " << i;

        DMatrix inv = toOneBased(c.a);
        invv(inv, n);
        const Matrix inverse = lu.inverse();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) EXPECT_TRUE(sameBits(inverse(i, j), inv[i + 1][j + 1])) << i << "," << j;

        DMatrix d = toOneBased(c.a);
        EXPECT_TRUE(sameBits(lu.determinant(), Determinant(d, n)));
    }
}

// The independent check: solutions against GSL's LU, and the Cholesky
// factorisation's against GSL's, on well-conditioned matrices.
TEST(LuFactorization, SolvesAsGsl) {
    for (const Case& c : luCases()) {
        // The tiny-pivot case is skipped, because its 1e-40 pivot gives a result that GSL is not
        // expected to reproduce.
        if (!c.regular) continue;
        SCOPED_TRACE(c.name);
        const std::size_t n = c.a.size();
        std::vector<double> flat;
        for (const auto& row : c.a) flat.insert(flat.end(), row.begin(), row.end());
        // The view wraps flat without copying it, so gsl_linalg_LU_decomp overwrites this
        // flattened copy rather than c.a.
        gsl_matrix_view A = gsl_matrix_view_array(flat.data(), n, n);
        gsl_permutation* perm = gsl_permutation_alloc(n);
        int signum = 0;
        ASSERT_EQ(gsl_linalg_LU_decomp(&A.matrix, perm, &signum), 0);
        std::vector<double> bv = c.b, xv(n);
        gsl_vector_view B = gsl_vector_view_array(bv.data(), n), X = gsl_vector_view_array(xv.data(), n);
        ASSERT_EQ(gsl_linalg_LU_solve(&A.matrix, perm, &B.vector, &X.vector), 0);
        const double det = gsl_linalg_LU_det(&A.matrix, signum);
        gsl_permutation_free(perm);

        const LuFactorization lu(toMatrix(c.a));
        std::vector<double> y = c.b;
        lu.solve(y);
        double scale = 0.0;
        // The tolerance scales with the largest component of GSL's solution: with a largest |x| of
        // 2.5 it is 2.5e-12. An all-zero solution would demand exact equality.
        for (double v : xv) scale = std::max(scale, std::fabs(v));
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(y[i], xv[i], 1e-12 * scale) << i;
        EXPECT_NEAR(lu.determinant(), det, 1e-12 * std::fabs(det));
    }
}

TEST(CholeskyFactorization, SolvesAsGsl) {
    // B'B + I (random), a 2 x 2 and a 1 x 1.
    std::vector<std::vector<std::vector<double>>> matrices = {{{4, 2}, {2, 3}}, {{2.5}}};
    const auto b = randomMatrix(6, 11);
    std::vector<std::vector<double>> spd(6, std::vector<double>(6));
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            for (int k = 0; k < 6; ++k) spd[i][j] += b[k][i] * b[k][j];
            if (i == j) spd[i][j] += 1.0;
        }
    matrices.push_back(spd);
    for (const auto& a : matrices) {
        const std::size_t n = a.size();
        SCOPED_TRACE(n);
        std::vector<double> flat;
        for (const auto& row : a) flat.insert(flat.end(), row.begin(), row.end());
        gsl_matrix_view A = gsl_matrix_view_array(flat.data(), n, n);
        ASSERT_EQ(gsl_linalg_cholesky_decomp1(&A.matrix), 0);
        std::vector<double> rhs(n), xv(n);
        // The right-hand side runs 1, 0.5, 0, -0.5, and so on, so the 1 x 1 case solves with 1.
        for (std::size_t i = 0; i < n; ++i) rhs[i] = 1.0 - 0.5 * static_cast<double>(i);
        gsl_vector_view B = gsl_vector_view_array(rhs.data(), n), X = gsl_vector_view_array(xv.data(), n);
        ASSERT_EQ(gsl_linalg_cholesky_solve(&A.matrix, &B.vector, &X.vector), 0);

        const CholeskyFactorization chol(toMatrix(a));
        ASSERT_EQ(chol.status(), FactorStatus::Ok);
        // A successful factorisation reports no failed pivot.
        EXPECT_FALSE(chol.failedPivot());
        std::vector<double> y = rhs;
        chol.solve(y);
        double scale = 0.0;
        for (double v : xv) scale = std::max(scale, std::fabs(v));
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(y[i], xv[i], 1e-12 * scale) << i;
    }
}

// A row of zeros is Singular (where ludcmp stops the program), with
// Determinant's value (a signed zero) as its determinant.
TEST(LuFactorization, ZeroRowIsSingular) {
    for (const auto& a : std::vector<std::vector<std::vector<double>>>{{{1, 2}, {0, 0}}, {{-1, 2}, {0, 0}},
                                                                       {{0, 0, 0}, {1, 2, 3}, {4, 5, 7}}}) {
        const LuFactorization lu(toMatrix(a));
        EXPECT_EQ(lu.status(), FactorStatus::Singular);
        const int n = static_cast<int>(a.size());
        DMatrix d = toOneBased(a);
        // Bit equality also requires the same sign of zero as Determinant, while the == check
        // below accepts either zero.
        EXPECT_TRUE(sameBits(lu.determinant(), Determinant(d, n)));
        EXPECT_EQ(lu.determinant(), 0.0);
    }
    // A matrix of order 0 has nothing to factor and is reported Ok, not Singular.
    EXPECT_EQ(LuFactorization(Matrix()).status(), FactorStatus::Ok);  // order 0
}

TEST(CholeskyFactorization, ReportsTheFirstPivotThatIsNotPositive) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Indefinite {
        std::vector<std::vector<double>> a;
        std::size_t pivot;
    };
    // The pivot index is zero-based. For {{1,2},{2,1}} the second pivot is 1 - 2*2/1 = -3. For the
    // semi-definite matrix it is 1 - 2*2/4 = 0, so zero counts as not positive. A NaN pivot is
    // also expected to fail.
    for (const Indefinite& c : std::vector<Indefinite>{
             {{{1, 2}, {2, 1}}, 1},                       // indefinite
             {{{-1, 0}, {0, 1}}, 0},                      // negative leading entry
             {{{4, 2, 0}, {2, 1, 0}, {0, 0, 1}}, 1},      // semi-definite: a zero pivot
             {{{1, 0, 0}, {0, 2, 0}, {0, 0, nan}}, 2}}) {  // not a number
        const CholeskyFactorization chol(toMatrix(c.a));
        EXPECT_EQ(chol.status(), FactorStatus::NotPositiveDefinite);
        ASSERT_TRUE(chol.failedPivot());
        EXPECT_EQ(*chol.failedPivot(), c.pivot);
    }
}
