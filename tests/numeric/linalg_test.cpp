/*
 * Tests the 1-based dense routines on DMatrix storage from dmatrix, whose index bounds are
 * inclusive. invv inverts in place, Determinant returns the determinant, ludcmp and ludcmp2 factor
 * in place with the row order in indx, and lubksb solves with that factorization. A zero row makes
 * invv throw NumericalExit, while Determinant returns 0 for it.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/errors.h"
#include "numeric/linalg.h"

namespace {

// Fills a[1..n][1..n] from rows. base 1 allocates bounds 0..n, which leaves row and column 0
// spare, and any other base allocates exactly 1..n.
DMatrix square(std::initializer_list<std::initializer_list<double>> rows, int base = 1) {
    const int n = static_cast<int>(rows.size());
    DMatrix a = dmatrix(base == 1 ? 0 : 1, n, base == 1 ? 0 : 1, n);
    int i = 1;
    for (auto& r : rows) {
        int j = 1;
        for (double v : r) a[i][j++] = v;
        ++i;
    }
    return a;
}

}  // namespace

TEST(Linalg, InvvTwoByTwo) {
    DMatrix a = square({{4, 7}, {2, 6}});
    a[0][0] = 99;  // the spare row and column are neither read nor written
    invv(a, 2);
    // det = 4*6 - 7*2 = 10, so the inverse is [[6, -7], [-2, 4]] / 10.
    EXPECT_NEAR(a[1][1], 0.6, 1e-15);
    EXPECT_NEAR(a[1][2], -0.7, 1e-15);
    EXPECT_NEAR(a[2][1], -0.2, 1e-15);
    EXPECT_NEAR(a[2][2], 0.4, 1e-15);
    EXPECT_EQ(a[0][0], 99);
}

TEST(Linalg, InvvRandomMatrixTimesOriginalIsIdentity) {
    std::mt19937 rng(7);
    std::normal_distribution<double> nd;
    const int n = 6;
    DMatrix a = dmatrix(0, n, 0, n), b = dmatrix(0, n, 0, n);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) a[i][j] = b[i][j] = nd(rng);
    invv(b, n);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            double s = 0;
            for (int k = 1; k <= n; k++) s += a[i][k] * b[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
}

TEST(Linalg, InvvZeroRowIsFatal) {
    DMatrix a = square({{1, 2}, {0, 0}});
    try {
        invv(a, 2);
        FAIL() << "expected NumericalExit";
    } catch (const NumericalExit& e) {
        EXPECT_EQ(e.kind(), NumericalExit::Kind::NrError);
        EXPECT_EQ(e.stream(), NumericalExit::Stream::Stderr);
        EXPECT_EQ(e.detail(), "Sigmatrix in ludcmp");
        EXPECT_EQ(e.cause(), NumericalExit::Cause::SingularMatrix);
        EXPECT_STREQ(e.what(),
                     "Numerical Recipes run-time error...\nSigmatrix in ludcmp\n...now exiting to system...\n");
    }
}

TEST(Linalg, DeterminantCases) {
    DMatrix swap = square({{0, 1}, {1, 0}});
    EXPECT_EQ(Determinant(swap, 2), -1.0);

    DMatrix zero = square({{1, 2, 3}, {0, 0, 0}, {4, 5, 7}}, 0);
    EXPECT_EQ(Determinant(zero, 3), 0.0);
    EXPECT_EQ(zero[1][2], 2.0);  // left unchanged
    EXPECT_EQ(zero[3][3], 7.0);

    // Singular without a zero row: the zero pivot becomes 1e-40.
    DMatrix sing = square({{1, 2}, {2, 4}});
    // The pivot comes from row 2 (one swap, d = -1), and U22 = 2 - 0.5*4 = 0 becomes 1e-40, so det
    // = -1 * 2 * 1e-40.
    EXPECT_EQ(Determinant(sing, 2), -2e-40);

    DMatrix gen = square({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}});
    // This tridiagonal matrix has determinant n + 1 = 4.
    EXPECT_NEAR(Determinant(gen, 3), 4.0, 1e-14);
}

// Both rows offer 1 in column 1 and the later row wins, so indx[1] = 2 and the single swap gives d
// = -1.
TEST(Linalg, PivotTieTakesLastRow) {
    DMatrix a = square({{1, 0}, {1, 1}});
    IVector indx = ivector(1, 2);
    double d = 0;
    ludcmp2(a, 2, indx, d);
    EXPECT_EQ(indx[1], 2);
    EXPECT_EQ(d, -1.0);
    // Row (1, 1) moved up; L21 = 1, U22 = -1.
    EXPECT_EQ(a[1][1], 1.0);
    EXPECT_EQ(a[1][2], 1.0);
    EXPECT_EQ(a[2][1], 1.0);
    EXPECT_EQ(a[2][2], -1.0);
}

TEST(Linalg, LubksbSolvesWithLeadingZerosInRightHandSide) {
    // b = e3 makes the solution the third column of the inverse; ludcmp overwrites a, so the check
    // multiplies with the copy m.
    DMatrix a = square({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}});
    IVector indx = ivector(1, 3);
    ludcmp(a, 3, indx);
    DVector b = dvector(1, 3);
    b[1] = 0;
    b[2] = 0;
    b[3] = 1;
    lubksb(a, 3, indx, b);
    const double m[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
    for (int i = 0; i < 3; i++) {
        double s = 0;
        for (int j = 0; j < 3; j++) s += m[i][j] * b[j + 1];
        EXPECT_NEAR(s, i == 2 ? 1.0 : 0.0, 1e-15);
    }
}
